/*
 * Keeps at most one recorder linked through a RecorderLink and reports changes of connection. The
 * thread started by StartWatcher scans once, then waits on a DiskWatch, debounces the changes it
 * sees and rescans. ScanRecorders compares the fresh FindRecorders list with the current device id
 * and node, then calls ConnectRecorder or Unlink. state_mutex_ guards the discovery fields for
 * readers on other threads, and scan_mutex_ serialises scans with ReleaseDrive. A released
 * recorder stays unlinked until it leaves, shows up on another node, or Reconnect clears the mark.
 */
#include "link/recorder_watcher.h"

#include <algorithm>

#include "platform/thread_name.h"
#include "platform/trace.h"

namespace lyr {

// Members are initialised in declaration order: root_ reads options_, and watch_ is built on
// root_.
RecorderWatcher::RecorderWatcher(RecorderLink& link, WatcherOptions options)
    : link_(link),
      options_(std::move(options)),
      root_(options_.sysfs_root.empty() ? DefaultSysfsRoot() : options_.sysfs_root),
      watch_(root_) {}

RecorderWatcher::~RecorderWatcher() { StopWatcher(); }

int RecorderWatcher::StartWatcher(Report report) {
  // A second start while the thread runs succeeds without doing anything; a watch that is not
  // usable makes the start fail.
  if (thread_.joinable()) return 1;
  if (!watch_.Usable()) return 0;
  {
    std::lock_guard lock(state_mutex_);
    // The state is reset before the thread exists, so no scan can race this reset; the link is
    // reset too, so the first scan starts from an unlinked link.
    current_device_id_.clear();
    current_node_.clear();
    linked_ = false;
    recorders_.clear();
  }
  link_.ResetLinkState();
  watch_.ClearWakes();
  // A previous StopWatcher left stop_ true; clearing it before the launch keeps the new thread
  // from exiting at once.
  stop_ = false;
  report_ = std::move(report);
  try {
    // If creating the thread throws, 0 is returned and report_ stays set without anything calling
    // it.
    thread_ = std::thread(&RecorderWatcher::ThreadMain, this);
  } catch (const std::system_error&) {
    return 0;
  }
  return 1;
}

void RecorderWatcher::StopWatcher() {
  const bool was_running = thread_.joinable();
  if (was_running) {
    // stop_ is set before Wake, so the woken thread's wait() sees it and returns Wake::Stop. The
    // join comes before Unlink, so no scan can link the recorder again afterwards.
    stop_ = true;
    watch_.Wake();
    thread_.join();
  }
  // This also closes a drive linked by a direct ScanRecorders call with no thread running.
  if (was_running || IsLinked()) Unlink();
}

void RecorderWatcher::NotifyChange() { watch_.Wake(); }

void RecorderWatcher::ThreadMain() {
  NameThisThread("lyr-rec-watch");
  watch_.StartMonitor();
  // This guard stops the monitor on every return from ThreadMain, including the Stop returns
  // inside the loop.
  struct StopMonitor {
    DiskWatch& watch;
    ~StopMonitor() { watch.StopMonitor(); }
  } stop_monitor{watch_};
  enum class Wake { Stop, Change, Timeout };
  // Waits for a stop request, a change, or the timeout (negative: none).
  auto wait = [&](std::chrono::milliseconds timeout) {
    const bool woken = watch_.Wait(timeout);
    // stop_ is checked after waking, so a stop request wins over a change that arrived at the same
    // time.
    if (stop_) return Wake::Stop;
    return woken ? Wake::Change : Wake::Timeout;
  };

  RunScan();  // a recorder plugged in before the start is found at once
  while (!stop_) {
    if (wait(std::chrono::milliseconds(-1)) == Wake::Stop) return;
    // Let the disks settle: scan once nothing has changed for a while.
    for (int round = 0; round < options_.max_settle_rounds; ++round) {
      const Wake w = wait(options_.settle);
      if (w == Wake::Stop) return;
      if (w == Wake::Timeout) break;
    }
    RunScan();
  }
}

void RecorderWatcher::RunScan() {
  int status = kStatusNone;
  const int result = ScanRecorders(status);
  // The scan still runs when no report callback is set. A result of 1 reports (0, status), 2
  // reports (1, 0), and 0 reports nothing.
  if (!report_) return;
  if (result == 1) report_(0, status);
  if (result == 2) report_(1, 0);
}

void RecorderWatcher::Unlink() {
  // The drive is closed before linked_ is cleared, and the link is left flagged as refused,
  // without access, with its drive closed.
  link_.CloseDrive();
  {
    std::lock_guard lock(state_mutex_);
    linked_ = false;
  }
  link_.SetRecorderRefused(true);
  link_.SetAccessGranted(false);
  link_.SetDriveOpen(false);
}

void RecorderWatcher::ReleaseDrive() {
  std::lock_guard scan(scan_mutex_);
  if (!IsLinked()) return;
  Unlink();
  std::lock_guard lock(state_mutex_);
  // The key uses the same "id|node" form that ScanRecorders builds. current_device_id_ and
  // current_node_ are kept so the next scan can tell whether the same recorder is still there.
  released_ = current_device_id_ + "|" + current_node_;
  Trace("watcher: recorder %s released\n", current_device_id_.c_str());
}

bool RecorderWatcher::IsReleased() const {
  std::lock_guard lock(state_mutex_);
  return !released_.empty();
}

void RecorderWatcher::Reconnect() {
  {
    std::lock_guard lock(state_mutex_);
    released_.clear();
  }
  NotifyChange();
}

int RecorderWatcher::ScanRecorders(int& status) {
  status = kStatusNone;
  std::lock_guard scan(scan_mutex_);
  std::vector<RecorderEntry> found = FindRecorders(root_);
  std::string current_id, current_node;
  bool linked;
  bool released;
  {
    std::lock_guard lock(state_mutex_);
    // recorders_ is replaced on every scan, even when nothing else changes.
    recorders_ = found;
    current_id = current_device_id_;
    current_node = current_node_;
    linked = linked_;
    // A released recorder that left (or came back on another node) was
    // plugged in anew: it may be linked again.
    if (std::none_of(found.begin(), found.end(),
                     [&](const RecorderEntry& e) { return e.device_id + "|" + e.node == released_; }))
      released_.clear();
    released = !released_.empty();
  }
  // While the recorder stays released, scans neither reopen it nor report anything.
  if (released && !linked) return 0;

  // "No recorder" is reported on every scan that finds none, whether or not anything was linked
  // before.
  if (found.empty()) {
    if (linked) {
      Unlink();
      Trace("watcher: recorder gone\n");
    }
    std::lock_guard lock(state_mutex_);
    current_device_id_.clear();
    current_node_.clear();
    return 1;
  }

  size_t index = 0;
  // The recorder already in use is preferred: when it is on the same node and still linked,
  // nothing happens. Otherwise its entry is used, or entry 0 when it is gone. Example: current id
  // A on node X, scan finds B then A on Y → index 1, relinked on Y.
  const auto same = std::find_if(found.begin(), found.end(), [&](const RecorderEntry& e) {
    return !current_id.empty() && e.device_id == current_id;
  });
  if (same != found.end()) {
    if (same->node == current_node && linked) return 0;
    index = static_cast<size_t>(same - found.begin());
  }
  // ConnectRecorder reads the recorders_ just stored; a -2 (no such entry) is reported as "no
  // recorder" with kStatusNone.
  switch (ConnectRecorder(index)) {
    case 0:
      return 2;
    case -1:
      status = kStatusOpenFailed;
      return 1;
    default:
      return 1;
  }
}

int RecorderWatcher::ConnectRecorder(size_t index) {
  // Any current link is dropped first, so at most one drive is open at a time.
  if (IsLinked()) Unlink();
  RecorderEntry entry;
  {
    std::lock_guard lock(state_mutex_);
    if (index >= recorders_.size()) return -2;
    entry = recorders_[index];
    current_device_id_ = entry.device_id;
    current_node_ = entry.node;
  }
  Trace("watcher: opening recorder %s on %s\n", entry.device_id.c_str(), entry.node.c_str());
  if (link_.OpenLink(entry.node) == 0) {
    {
      std::lock_guard lock(state_mutex_);
      linked_ = true;
    }
    link_.SetDriveOpen(true);
    return 0;
  }
  Trace("watcher: %s did not open: %s\n", entry.node.c_str(), link_.OpenError().Message().c_str());
  // A failure leaves the link in the same state Unlink does and clears the current id and node, so
  // the next scan treats the recorder as new.
  link_.CloseDrive();  // a drive that opened but took no first block
  link_.SetRecorderRefused(true);
  link_.SetAccessGranted(false);
  link_.SetDriveOpen(false);
  std::lock_guard lock(state_mutex_);
  linked_ = false;
  current_device_id_.clear();
  current_node_.clear();
  return -1;
}

std::string RecorderWatcher::GetDeviceId() const {
  std::lock_guard lock(state_mutex_);
  // After ReleaseDrive, current_device_id_ still holds an id while not linked, which is why
  // linked_ is checked here; CurrentNode does no such check.
  return linked_ ? current_device_id_ : std::string();
}

std::string RecorderWatcher::CurrentNode() const {
  std::lock_guard lock(state_mutex_);
  return current_node_;
}

bool RecorderWatcher::IsLinked() const {
  std::lock_guard lock(state_mutex_);
  return linked_;
}

std::vector<RecorderEntry> RecorderWatcher::Recorders() const {
  std::lock_guard lock(state_mutex_);
  return recorders_;
}

}  // namespace lyr
