/*
 * Implements DiskWatch on Linux by polling two descriptors together: an eventfd that Wake
 * increments from any thread, and the descriptor of a ChangeSource that StartMonitor builds on the
 * waiting thread. When either becomes readable, Wait reads the eventfd to reset it or drains the
 * change source, then returns true. When the source has no descriptor, Wait polls only the eventfd
 * in slices no longer than kListingPoll and compares the block folder's listing after each empty
 * slice. StopMonitor drops the source, after which Wait returns only on wakes and timeouts.
 */
#include <libudev.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/disk_watch.h"
#include "platform/trace.h"

namespace lyr {

namespace fs = std::filesystem;

namespace {

// Longest poll slice in listing mode: a change is seen at most about a second late, and a negative
// or longer timeout is cut into slices of this length.
constexpr std::chrono::milliseconds kListingPoll{1000};

// The disks' change source: a udev monitor for the real /sys, inotify on the
// block folder of any other tree, and, where neither can be had, a
// comparison of the block folder's listing.
class ChangeSource {
 public:
  // The source is chosen once. udev is used only when the root resolves to /sys itself, since its
  // events describe the running kernel and not another tree; any other root gets inotify on
  // ROOT/block.
  explicit ChangeSource(const std::string& root) : block_dir_(fs::path(root) / "block") {
    std::error_code ec;
    // A root that cannot be resolved sets ec and yields an empty path, so it takes the inotify
    // branch.
    if (fs::canonical(root, ec) == "/sys" && !ec) {
      OpenUdev();
    } else {
      inotify_fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
      // A failed watch, such as on a missing block folder, closes the inotify descriptor so that
      // fd() reports -1 and the listing fallback takes over.
      if (inotify_fd_ >= 0 &&
          ::inotify_add_watch(inotify_fd_, block_dir_.c_str(),
                              IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB |
                                  IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF) < 0) {
        ::close(inotify_fd_);
        inotify_fd_ = -1;
      }
    }
    // Each failure ends here: no udev, no monitor, no inotify. The baseline listing is taken now,
    // so the first comparison reports only changes made after the start.
    if (fd() < 0) {
      Trace("watcher: no monitor for %s, polling its listing\n", block_dir_.c_str());
      listing_ = Listing();
    }
  }
  ~ChangeSource() {
    if (monitor_ != nullptr) udev_monitor_unref(monitor_);
    if (udev_ != nullptr) udev_unref(udev_);
    if (inotify_fd_ >= 0) ::close(inotify_fd_);
  }
  ChangeSource(const ChangeSource&) = delete;
  ChangeSource& operator=(const ChangeSource&) = delete;

  // The descriptor Wait polls, or -1 in listing mode.
  int fd() const {
    if (monitor_ != nullptr) return udev_monitor_get_fd(monitor_);
    return inotify_fd_;
  }

  // Consumes what the monitor has queued.
  void Drain() {
    // The loop ends at the first null; the devices are only released, because Wait needs to know
    // only that something changed.
    if (monitor_ != nullptr) {
      while (udev_device* dev = udev_monitor_receive_device(monitor_)) udev_device_unref(dev);
      return;
    }
    if (inotify_fd_ < 0) return;
    // The buffer is aligned for inotify_event so that the cast below holds. Each record is a
    // header followed by ev->len name bytes, hence the step size. Reads repeat until the
    // nonblocking descriptor returns 0 or -1.
    alignas(inotify_event) char buffer[4096];
    bool lost = false;
    for (;;) {
      const ssize_t n = ::read(inotify_fd_, buffer, sizeof buffer);
      if (n <= 0) break;
      for (ssize_t off = 0; off + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
        const auto* ev = reinterpret_cast<const inotify_event*>(buffer + off);
        // IN_IGNORED comes when the watch is removed, and the self events when the folder is
        // deleted or moved; after any of these the watch no longer sees ROOT/block.
        if (ev->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) lost = true;
        off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
      }
    }
    // Once the descriptor is closed, fd() returns -1 and Wait switches to listing slices; the
    // listing taken here is their baseline.
    if (lost) {
      // The folder itself went away: fall back to comparing listings.
      ::close(inotify_fd_);
      inotify_fd_ = -1;
      listing_ = Listing();
    }
  }

  // For the listing fallback: true when the block folder changed.
  bool ListingChanged() {
    // Only listing mode compares; while a descriptor exists the answer is false.
    if (fd() >= 0) return false;
    std::vector<std::string> now = Listing();
    if (now == listing_) return false;
    listing_ = std::move(now);
    return true;
  }

 private:
  // Any failure leaves monitor_ null and fd() at -1; udev_ may stay set and is released by the
  // destructor.
  void OpenUdev() {
    udev_ = udev_new();
    if (udev_ == nullptr) return;
    // Without a udev daemon nobody relays the kernel's events.
    const char* source = ::access("/run/udev/control", F_OK) == 0 ? "udev" : "kernel";
    monitor_ = udev_monitor_new_from_netlink(udev_, source);
    // Matching devtype "disk" keeps partitions from waking the waiter.
    if (monitor_ == nullptr ||
        udev_monitor_filter_add_match_subsystem_devtype(monitor_, "block", "disk") < 0 ||
        udev_monitor_enable_receiving(monitor_) < 0) {
      if (monitor_ != nullptr) udev_monitor_unref(monitor_);
      monitor_ = nullptr;
    }
  }

  // Entries are "name->link target", so a disk replaced under the same name whose link points
  // elsewhere still counts as a change; a non-link entry gets an empty target. Sorting removes
  // directory order, and an unreadable folder gives an empty list.
  std::vector<std::string> Listing() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(block_dir_, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code target_ec;
      names.push_back(it->path().filename().string() + "->" +
                      fs::read_symlink(it->path(), target_ec).string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path block_dir_;
  udev* udev_ = nullptr;
  udev_monitor* monitor_ = nullptr;
  int inotify_fd_ = -1;
  std::vector<std::string> listing_;
};

}  // namespace

class DiskWatch::Impl {
 public:
  // The eventfd is nonblocking, so reads that empty it never stall. If eventfd fails, wake_fd is
  // -1: Usable reports false and Wake does nothing.
  explicit Impl(std::string root)
      : root(std::move(root)), wake_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~Impl() {
    if (wake_fd >= 0) ::close(wake_fd);
  }
  std::string root;
  int wake_fd;  // eventfd: a wake from another thread
  std::unique_ptr<ChangeSource> source;
};

DiskWatch::DiskWatch(std::string sysfs_root) : impl_(std::make_unique<Impl>(std::move(sysfs_root))) {}
DiskWatch::~DiskWatch() = default;

bool DiskWatch::Usable() const { return impl_->wake_fd >= 0; }

void DiskWatch::Wake() {
  if (impl_->wake_fd < 0) return;
  const uint64_t one = 1;
  // Only EINTR is retried; any other write failure is ignored.
  while (::write(impl_->wake_fd, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

// One read returns the sum of pending wakes and resets the counter; the next read fails and ends
// the loop.
void DiskWatch::ClearWakes() {
  uint64_t drained;
  while (impl_->wake_fd >= 0 && ::read(impl_->wake_fd, &drained, sizeof drained) > 0) {
  }
}

// Replaces any earlier source, so a second StartMonitor begins with a fresh listing.
void DiskWatch::StartMonitor() { impl_->source = std::make_unique<ChangeSource>(impl_->root); }
void DiskWatch::StopMonitor() { impl_->source.reset(); }

bool DiskWatch::Wait(std::chrono::milliseconds timeout) {
  ChangeSource* source = impl_->source.get();
  for (;;) {
    // The descriptor is fetched again each turn because Drain may close inotify and switch to
    // listing mode partway through a wait.
    const int source_fd = source != nullptr ? source->fd() : -1;
    // With source_fd at -1, poll is given only the first entry.
    pollfd fds[2] = {{impl_->wake_fd, POLLIN, 0}, {source_fd, POLLIN, 0}};
    const bool listing = source != nullptr && source_fd < 0;
    std::chrono::milliseconds slice = timeout;
    // Example: in listing mode, a 2500 ms timeout polls 1000, 1000 and then 500 ms, comparing
    // after each; -1 polls 1000 ms slices without end. Outside listing mode the slice is the whole
    // timeout, and a negative one blocks.
    if (listing && (slice.count() < 0 || slice > kListingPoll)) slice = kListingPoll;
    const int n = ::poll(fds, source_fd >= 0 ? 2 : 1, static_cast<int>(slice.count()));
    // A signal restarts the same slice.
    if (n < 0 && errno == EINTR) continue;
    if (n > 0) {
      bool change = false;
      if (fds[0].revents & POLLIN) {
        uint64_t count;
        // Reading resets the counter, so later waits do not return for the same wake; a failed
        // read counts as no change.
        change = ::read(impl_->wake_fd, &count, sizeof count) > 0;
      }
      // Any revents, POLLERR or POLLHUP included, is drained and counts as a change.
      if (source_fd >= 0 && fds[1].revents) {
        source->Drain();
        change = true;
      }
      if (change) return true;
      // Nothing to report, so polling resumes without charging this slice to the timeout.
      continue;
    }
    if (listing && source->ListingChanged()) return true;
    if (timeout.count() >= 0) {
      // Outside listing mode the slice equals the timeout, so the first empty poll ends the wait.
      timeout -= slice;
      if (timeout.count() <= 0) return false;
    }
  }
}

}  // namespace lyr
