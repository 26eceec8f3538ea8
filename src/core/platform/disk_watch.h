#pragma once
#include <chrono>
#include <memory>
#include <string>

namespace lyr {

// Tells a waiting thread that the system's disks may have changed, or that
// another thread wants it awake (Wake). On Linux a udev monitor watches the
// real /sys, inotify the block folder of any other tree, and where neither
// can be had the block folder's listing is compared once a second; on
// Windows the disk interfaces' arrivals and removals are watched (the list
// of USB disks compared once a second where that is refused).
class DiskWatch {
 public:
  explicit DiskWatch(std::string sysfs_root);
  ~DiskWatch();
  DiskWatch(const DiskWatch&) = delete;
  DiskWatch& operator=(const DiskWatch&) = delete;

  // Whether Wake can reach a waiter (false only when the system refused).
  bool Usable() const;
  // From any thread: the next (or current) Wait returns at once.
  void Wake();
  // Forgets wakes nobody waited for.
  void ClearWakes();

  // Starts and ends watching the disks; Wait watches them only in between.
  // Called on the waiting thread.
  void StartMonitor();
  void StopMonitor();

  // Waits for a wake or a change of the disks (true), or until the timeout
  // passes (false; negative: no timeout).
  bool Wait(std::chrono::milliseconds timeout);

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace lyr
