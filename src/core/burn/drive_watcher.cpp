/*
 * Shared parts of the drive watcher: the sr-plus-digits name test ("sr0" passes, "sr" and "sda" do
 * not) and a destructor that stops the watcher.
 */
#include "burn/drive_watcher.h"

namespace lyr::burn {

bool IsOpticalDriveName(std::string_view name) {
  if (name.size() < 3 || name.substr(0, 2) != "sr") return false;
  for (char c : name.substr(2))
    if (c < '0' || c > '9') return false;
  return true;
}

OpticalDriveWatcher::OpticalDriveWatcher(std::string sysfs_root) : root_(std::move(sysfs_root)) {}

OpticalDriveWatcher::~OpticalDriveWatcher() { Stop(); }

}  // namespace lyr::burn
