/*
 * Keeps one worker thread per plugged-in recorder and copies that recorder's new recordings into
 * the archive. A watch thread scans every 200 ms, starts a worker for each device id without one,
 * and marks workers whose recorder has vanished as Gone. Each worker opens its link, completes the
 * connection, lists the recordings not yet copied and ingests them one by one through a
 * RecorderIngest session, publishing each change of its row to the shared StationCore, which keeps
 * the latest row per serial and forwards it to the observer. Stop must end the watch thread before
 * touching the worker lists, then cancel and join or let go of the workers, and only then clear
 * the observer.
 */
#include "ingest/ingest_station.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "ingest/recorder_ingest.h"
#include "link/disk_scanner.h"
#include "link/link_commands.h"
#include "link/recorder_link.h"
#include "recordings/recording_catalogue.h"
#include "session/connection.h"
#include "settings/recorder_model.h"

namespace lyr {
namespace {

// Pause between scans; Stop cuts it short through the condition variable.
constexpr std::chrono::milliseconds kScanInterval{200};

// Why a recorder could not be brought into use.
std::string ConnectionProblem(ConnectionResult result) {
  // Both access failures share one message; a value not listed here falls through to the generic
  // text after the switch.
  switch (result) {
    case ConnectionResult::kReady:
      return {};
    case ConnectionResult::kNoAnswer:
      return "the recorder does not answer";
    case ConnectionResult::kRefused:
      return "the recorder reports that it must not be used";
    case ConnectionResult::kAccessFailed:
    case ConnectionResult::kAccessLocked:
      return "Access LYR Failed!";
    case ConnectionResult::kNoSettings:
      return "Read data from LYR error!: settings";
    case ConnectionResult::kOldFirmware:
      return "the recorder's firmware is too old: V6.000 or later is needed";
  }
  return "the recorder could not be used";
}

}  // namespace

// What every worker shares with the station; held by the workers too, so
// that one stuck in a transfer the system never returns from can be let go.
struct StationCore {
  IngestOptions options;
  std::mutex mutex;  // rows and observer
  IngestObserver* observer = nullptr;
  // Keyed by serial, so a recorder plugged in again overwrites its earlier session's row instead
  // of adding one.
  std::map<std::string, RecorderIngestRow> rows;  // by serial, the latest session's
  std::shared_ptr<SharedCustodyLog> custody;

  // Storing and notifying under one lock keeps the observer's calls in the order the rows were
  // stored, and since Stop clears the observer under the same lock, no call follows it.
  void Publish(const RecorderIngestRow& row) {
    const std::lock_guard<std::mutex> lock(mutex);
    rows[row.serial] = row;
    if (observer != nullptr) observer->RecorderChanged(row);
  }
  void Told(const RecorderIngestRow& row, const IngestedRecording& done) {
    const std::lock_guard<std::mutex> lock(mutex);
    if (observer != nullptr) observer->RecordingIngested(row, done);
  }
};

// One recorder's session on its own thread, with its own link.
struct Worker final : JobReporter {
  std::shared_ptr<StationCore> core;
  RecorderEntry entry;
  RecorderLink link;
  RecorderIngestRow row;  // the worker's own copy; published on each change
  // Guards row. Change copies the row under this lock and publishes outside it, so this lock is
  // never held while core->mutex is taken.
  std::mutex row_mutex;
  // Set by Stop; gone by Scan when the recorder vanishes; stalled by the link's stall handler;
  // ended last of all by Run, and polled by Join and Scan.
  std::atomic<bool> cancel{false};
  std::atomic<bool> gone{false};
  std::atomic<bool> stalled{false};
  std::atomic<bool> ended{false};
  std::thread thread;

  // JobReporter: the current recording's bar.
  void SetStatus(const std::string&) override {}
  void SetProgress(int) override {}
  void SetFileProgress(int percent) override {
    Change([&] { row.percent = percent; });
  }
  // Every question the session asks is answered no.
  bool Ask(const std::string&, const std::string&) override { return false; }
  void Message(const std::string&, const std::string&, MessageIcon) override {}
  bool CancelRequested() const override { return cancel || gone || stalled; }

  // Publishes only when a compared field differs: SetFileProgress reporting 40 twice publishes
  // once. Serial and device are not compared, since StartWorker sets them before the thread
  // starts.
  template <typename F>
  void Change(F&& change) {
    RecorderIngestRow now;
    {
      const std::lock_guard<std::mutex> lock(row_mutex);
      const RecorderIngestRow before = row;
      change();
      // Gone is the last word: nothing a worker finds afterwards replaces it.
      if (gone) row.state = RecorderIngestState::Gone;
      if (row.percent == before.percent && row.state == before.state && row.done == before.done &&
          row.waiting == before.waiting && row.last_error == before.last_error &&
          row.package == before.package && row.firmware == before.firmware)
        return;
      now = row;
    }
    core->Publish(now);
  }
  void Fail(const std::string& why) {
    Change([&] {
      row.state = RecorderIngestState::Failed;
      row.last_error = why;
    });
  }

  void Run();
  bool RunSession();
};

void Worker::Run() {
  link.ResetLinkState();
  // The bound is captured once; its count divided by 1000 is shown as seconds, so 15000 reads "15
  // s".
  link.SetStallHandler([this, bound = link.ReplyBound()] {
    stalled = true;
    Fail("the recorder does not answer: no reply within " + std::to_string(bound.count() / 1000) + " s");
  });
  if (const Status opened = LinkCommands(link).OpenLink(entry.node); !opened) {
    Fail("cannot open " + entry.node + ": " + opened.error().Message());
  } else {
    link.SetDriveOpen(true);
    RunSession();
    // Released without a command (the recorder stays as the user left it),
    // and its disk closed: other programs may use it while it stays plugged in.
    if (!stalled) (void)LinkCommands(link).ReleaseRecorder(false);
    link.CloseDrive();
  }
  // Set after the drive is closed, so Join and Scan join a thread that has nothing left to do.
  ended = true;
}

// Returns true only when the list was read, the session began and finished, and no recording left
// a problem.
bool Worker::RunSession() {
  RecorderModel model;
  if (const ConnectionResult c = CompleteConnection(link, model); c != ConnectionResult::kReady) {
    Fail(ConnectionProblem(c));
    return false;
  }
  RecorderFacts facts = FactsOf(model, entry.device_id, entry.node);
  Change([&] { row.firmware = facts.firmware; });
  RecordingCatalogue catalogue(link);
  Status listed = RefreshRecordings(catalogue);
  if (listed) {
    // Every row is made visible so FillVisibleRows fills all of them; an empty list skips the
    // fill.
    catalogue.SetVisibleRows(0, catalogue.RowCount());
    if (catalogue.RowCount() != 0) listed = FillVisibleRows(catalogue);
  }
  if (!listed) {
    Fail("Read data from LYR error!: the recordings list");
    return false;
  }
  std::vector<uint32_t> todo;
  for (const RecordingRow& r : catalogue.Rows())
    if (!r.copied) todo.push_back(r.entry);
  RecorderIngest session(link, core->options, std::move(facts), core->custody, core->options.program);
  uint64_t cut = 0;
  if (const Status begun = session.Begin(&cut); !begun) {
    Fail("the archive cannot take the session: " + begun.error().Message());
    return false;
  }
  Change([&] {
    row.waiting = static_cast<uint32_t>(todo.size());
    row.package = session.Package();
    row.state = RecorderIngestState::Copying;
  });
  std::vector<IngestedRecording> results;
  std::string problem;
  // Cancellation is checked between recordings; inside one, the session itself polls
  // CancelRequested.
  for (const uint32_t e : todo) {
    if (CancelRequested()) break;
    Change([&] {
      row.state = RecorderIngestState::Copying;
      row.percent = 0;
    });
    IngestedRecording out;
    const bool ok = session.Ingest(e, *this, out,
                                   [this] { Change([&] { row.state = RecorderIngestState::Verifying; }); });
    // Only the latest problem is kept; a failure without problem text leaves the earlier one in
    // place.
    if (!ok && !out.problem.empty()) problem = out.name + ": " + out.problem;
    results.push_back(out);
    Change([&] {
      row.waiting = row.waiting > 0 ? row.waiting - 1 : 0;
      row.done += out.copied ? 1 : 0;
      if (!problem.empty()) row.last_error = problem;
    });
    // Without a bag each recording is reported as soon as it is done; with a bag all are reported
    // after Finish.
    if (!core->options.bag) core->Told(row, out);
  }
  if (CancelRequested()) {
    // Stopped, unplugged or stalled: an unfinished bag stays as it is,
    // under its temporary name, nothing in it marked or deleted.
    session.Leave();
    // Gone and stalled workers already carry their final state, so only a stop writes "stopped" or
    // the last problem.
    if (!gone && !stalled) Fail(problem.empty() ? "stopped" : problem);
    return false;
  }
  Change([&] { row.state = RecorderIngestState::Verifying; });
  // A failed Finish that gave no text of its own takes the last problem recorded against a
  // recording.
  if (!session.Finish(*this, results, &problem) && problem.empty()) {
    for (const IngestedRecording& r : results)
      if (!r.problem.empty()) problem = r.name + ": " + r.problem;
  }
  if (core->options.bag)
    for (const IngestedRecording& r : results) core->Told(row, r);
  Change([&] {
    row.package = session.Package();
    row.percent = 100;
    row.state = problem.empty() ? RecorderIngestState::Finished : RecorderIngestState::Failed;
    row.last_error = problem;
  });
  return problem.empty();
}

class IngestStation::Impl {
 public:
  Impl(IngestOptions options, IngestObserver& observer) : core_(std::make_shared<StationCore>()) {
    core_->options = std::move(options);
    core_->observer = &observer;
  }

  // A second call while running does nothing; if the custody log cannot be opened, nothing starts
  // and its error is returned.
  Status Start() {
    if (running_) return {};
    LYR_TRY_ASSIGN(core_->custody, SharedCustodyLog::Open(core_->options.archive));
    // The callback holds a raw pointer to the core; Stop clears it before clearing the observer.
    core_->custody->SetTold([core = core_.get()](const std::string& line) {
      // Under the log's own lock; the observer's is taken after it, never before.
      const std::lock_guard<std::mutex> lock(core->mutex);
      if (core->observer != nullptr) core->observer->CustodyAppended(line);
    });
    root_ = core_->options.sysfs_root.empty() ? DefaultSysfsRoot() : core_->options.sysfs_root;
    stop_ = false;
    running_ = true;
    watch_ = std::thread([this] { Watch(); });
    return {};
  }

  // stop_ is set under wake_mutex_ so Watch cannot miss it between its check and its wait. All
  // workers are cancelled before any is joined, so they wind down together.
  void Stop() {
    if (!running_) return;
    {
      const std::lock_guard<std::mutex> lock(wake_mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    watch_.join();
    for (auto& w : workers_) w->cancel = true;
    for (auto& w : retired_) w->cancel = true;
    for (auto& w : workers_) Join(*w);
    for (auto& w : retired_) Join(*w);
    workers_.clear();
    retired_.clear();
    if (core_->custody) core_->custody->SetTold({});
    {
      const std::lock_guard<std::mutex> lock(core_->mutex);
      core_->observer = nullptr;
    }
    running_ = false;
  }

  // Rows come out in serial order, as the map keeps them.
  std::vector<RecorderIngestRow> Rows() const {
    const std::lock_guard<std::mutex> lock(core_->mutex);
    std::vector<RecorderIngestRow> rows;
    for (const auto& [serial, row] : core_->rows) rows.push_back(row);
    return rows;
  }

  ~Impl() { Stop(); }

 private:
  // A worker stuck in a transfer the system does not give back (a stalled
  // link) is let go rather than waited for: it holds what it uses.
  static void Join(Worker& w) {
    // Polls every 10 ms for up to the reply bound plus 2 s. A worker that ended or is not stalled
    // is joined, even if that blocks; only a stalled one still running is detached, and its
    // thread's own shared pointer keeps the Worker and core alive.
    const auto bound = w.link.ReplyBound() + std::chrono::seconds(2);
    const auto until = std::chrono::steady_clock::now() + bound;
    while (!w.ended && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (w.ended || !w.stalled) {
      if (w.thread.joinable()) w.thread.join();
    } else if (w.thread.joinable()) {
      w.thread.detach();
    }
  }

  // The lock is released during Scan so Stop can set stop_ meanwhile; the wait returns at once
  // once stop_ is set.
  void Watch() {
    std::unique_lock<std::mutex> lock(wake_mutex_);
    while (!stop_) {
      lock.unlock();
      Scan();
      lock.lock();
      wake_.wait_for(lock, kScanInterval, [this] { return stop_; });
    }
  }

  // Every recorder plugged in has a worker; one unplugged goes Gone; one
  // plugged in again after that starts a new session.
  void Scan() {
    // The pointers in present point into found, which lives to the end of Scan; a duplicate device
    // id keeps its first entry.
    const std::vector<RecorderEntry> found = FindRecorders(root_);
    std::map<std::string, const RecorderEntry*> present;
    for (const RecorderEntry& e : found) present.emplace(e.device_id, &e);
    for (auto it = workers_.begin(); it != workers_.end();) {
      Worker& w = **it;
      // A worker is kept only while its recorder is present and it is not already Gone.
      if (present.count(w.entry.device_id) != 0 && !w.gone) {
        ++it;
        continue;
      }
      if (!w.gone) {
        w.gone = true;
        // An empty change is enough: Change applies the Gone state once gone is set.
        w.Change([] {});
      }
      if (w.ended) {
        if (w.thread.joinable()) w.thread.join();
      } else {
        // A worker still running moves to retired_ and is checked again on each later scan, so
        // Scan never waits for it.
        retired_.push_back(*it);
      }
      it = workers_.erase(it);
    }
    // Only workers_ is searched, so a recorder plugged in again gets a new worker even while its
    // old one is still in retired_.
    for (const auto& [serial, e] : present) {
      bool served = false;
      for (const auto& w : workers_) served = served || w->entry.device_id == serial;
      if (!served) StartWorker(*e);
    }
    for (auto it = retired_.begin(); it != retired_.end();) {
      if ((*it)->ended) {
        if ((*it)->thread.joinable()) (*it)->thread.join();
        it = retired_.erase(it);
      } else {
        ++it;
      }
    }
  }

  void StartWorker(const RecorderEntry& e) {
    auto w = std::make_shared<Worker>();
    w->core = core_;
    w->entry = e;
    w->row.serial = e.device_id;
    w->row.device = e.node;
    w->row.state = RecorderIngestState::Waiting;
    // The Waiting row is published before the thread starts and replaces any earlier session's row
    // for this serial.
    core_->Publish(w->row);
    w->thread = std::thread([w] { w->Run(); });
    workers_.push_back(std::move(w));
  }

  std::shared_ptr<StationCore> core_;
  std::string root_;
  bool running_ = false;
  std::thread watch_;
  std::mutex wake_mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  // Touched by the watch thread, and by Stop once it has ended.
  std::vector<std::shared_ptr<Worker>> workers_;
  std::vector<std::shared_ptr<Worker>> retired_;
};

IngestStation::IngestStation(IngestOptions options, IngestObserver& observer)
    : impl_(std::make_unique<Impl>(std::move(options), observer)) {}
IngestStation::~IngestStation() { Stop(); }
Status IngestStation::Start() { return impl_->Start(); }
void IngestStation::Stop() { impl_->Stop(); }
std::vector<RecorderIngestRow> IngestStation::Rows() const { return impl_->Rows(); }

}  // namespace lyr
