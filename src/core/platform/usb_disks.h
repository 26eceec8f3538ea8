#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace lyr {

// One disk on the USB bus, described the way the Windows disk enumeration
// names it, so that one matching rule serves every platform.
struct UsbDisk {
  std::string name;           // "sdb"; on Windows "PhysicalDrive2"
  std::string instance_path;  // USBSTOR\DISK&VEN_<vendor>&PROD_<product>&REV_<rev>\<serial>&0
  std::string node;           // device node to open ("/dev/sdb", "\\.\PhysicalDrive2")
  std::string vendor;         // SCSI vendor, model and revision as shown in the instance path
  std::string product;
  std::string revision;
  std::string serial;
  std::string dev;  // the disk's number: "major:minor", on Windows "2"; empty when unknown
};

// The USB disks, ordered by name (sdb before sdc before sdaa; PhysicalDrive2
// before PhysicalDrive10).
//
// On Linux the walk goes through ROOT/block: every whole disk whose SCSI
// device sits below a USB device. Vendor, model and revision come from the
// SCSI device's attributes, the serial from the USB device's "serial" (the
// USB device's own name when it has none or an unusable one). The device
// node is named by DEVNAME in ROOT/block/<name>/uevent: an absolute DEVNAME
// is taken as it is (a fake tree names the file that stands in for the disk
// this way), a relative one lies below /dev; without DEVNAME the node is
// /dev/<name>. Disks with missing or unreadable attributes are left out.
//
// On Windows `sysfs_root` is not used: the disk interfaces the system lists,
// those whose device instance lies on the USB mass storage bus (USBSTOR).
std::vector<UsbDisk> ListUsbDisks(const std::string& sysfs_root);

// The instance path built from a disk's SCSI identification and serial: the
// texts trimmed, blanks and other bytes the path cannot carry turned into '_'.
// A serial that cannot name the device gives way to `fallback_serial`.
UsbDisk DescribeUsbDisk(std::string_view vendor, std::string_view product, std::string_view revision,
                        std::string_view serial, std::string_view fallback_serial);

// The parts of a USB mass storage instance path as the system reports it
// ("USBSTOR\DISK&VEN_KVB&PROD_BELVANIX&REV_1.00\0123456789&0"): vendor,
// product, revision and serial filled in, the path kept as given. Nothing
// for a path on another bus or without those parts.
std::optional<UsbDisk> ParseUsbInstancePath(std::string_view instance_path);

// What a path names, so that two spellings of one device compare equal.
struct DeviceIdentity {
  enum class Kind { Disk, File, Other };
  Kind kind = Kind::Other;
  // Disk: its number as UsbDisk::dev has it; File: the file's identity.
  std::string id;
};
// Fails with the system's errno when the path cannot be examined.
Result<DeviceIdentity> IdentifyDevice(const std::string& path);

// The type of the file system holding the file at `path`, as the system
// names it ("ext4", "fuse.sshfs", "NTFS"); empty when unknown.
std::string FileSystemTypeOf(const std::string& path);

}  // namespace lyr
