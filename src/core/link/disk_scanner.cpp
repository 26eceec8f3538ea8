/*
 * Decides which USB disks are recorders and whether a device the user names is one.
 * MatchRecorderInstance parses a disk's instance path. FindRecorders runs that match over every
 * disk ListUsbDisks reports under a sysfs root. FindRecorderAt and CheckRecorderDevice compare a
 * given path's device identity against that list. Nothing is cached, so each call walks the tree
 * again.
 */
#include "link/disk_scanner.h"

#include <cstdlib>
#include <optional>

namespace lyr {
namespace {

// Longest instance path the matching looks at (the registry value's buffer
// of 256 bytes with its terminator).
constexpr size_t kInstancePathMax = 255;

// Upper-cases ASCII only, so the result does not depend on the C locale; every byte outside 'a' to
// 'z' passes through unchanged.
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

std::string DefaultSysfsRoot() {
  const char* root = std::getenv("LYR_SYSFS_ROOT");
  // An empty value counts as unset, so setting LYR_SYSFS_ROOT to nothing still gives "/sys".
  return (root != nullptr && root[0] != '\0') ? std::string(root) : std::string("/sys");
}

bool MatchRecorderInstance(std::string_view instance_path, std::string* device_id) {
  // Upper case first: every comparison below then ignores case.
  std::string text(instance_path.substr(0, kInstancePathMax));
  for (char& c : text) c = Upper(c);
  // The expected shape is the bus word, a backslash, then '&'-separated fields of which the second
  // and third are the vendor and product words, then a backslash before the serial. For example,
  // "USBSTOR\DISK&VEN_X&PROD_Y&REV_1\ABC&0" gives vendor "VEN_X", product "PROD_Y" and serial
  // "ABC".
  const size_t slash = text.find('\\');
  if (slash == std::string::npos || std::string_view(text).substr(0, slash) != "USBSTOR") return false;
  const size_t a1 = text.find('&', slash);
  if (a1 == std::string::npos) return false;
  const size_t a2 = text.find('&', a1 + 2);
  if (a2 == std::string::npos) return false;
  const size_t a3 = text.find('&', a2 + 2);
  if (a3 == std::string::npos) return false;
  const std::string_view vendor = std::string_view(text).substr(a1 + 1, a2 - a1 - 1);
  const std::string_view product = std::string_view(text).substr(a2 + 1, a3 - a2 - 1);
  if (vendor != "VEN_KVB" && vendor != "VEN_DOVRA") return false;  // "Ven_KVB", "Ven_Dovra"
  if (product != "PROD_BELVANIX") return false;                    // "Prod_Belvanix"
  const size_t id_start = text.find('\\', a3);
  if (id_start == std::string::npos) return false;
  // With no further '&', the serial runs to the end of the text, which may have been cut at 255
  // characters.
  const size_t id_end = text.find('&', id_start + 1);
  *device_id =
      text.substr(id_start + 1, id_end == std::string::npos ? std::string::npos : id_end - id_start - 1);
  return true;
}

std::vector<RecorderEntry> FindRecorders(const std::string& sysfs_root) {
  std::vector<RecorderEntry> found;
  // Entries keep ListUsbDisks's order, and a disk whose instance path fails the match is skipped.
  for (UsbDisk& disk : ListUsbDisks(sysfs_root)) {
    std::string id;
    if (!MatchRecorderInstance(disk.instance_path, &id)) continue;
    found.push_back(RecorderEntry{disk.node, id, disk.instance_path, disk.vendor, disk.product});
  }
  return found;
}

std::optional<RecorderEntry> FindRecorderAt(const std::string& path, const std::string& sysfs_root) {
  const auto target = IdentifyDevice(path);
  // A path that cannot be identified, or is neither a disk nor a file, never matches. A match
  // needs both the kind and the id to be equal, so a block device and a file cannot match each
  // other.
  if (!target || target.value().kind == DeviceIdentity::Kind::Other) return std::nullopt;
  for (RecorderEntry& entry : FindRecorders(sysfs_root)) {
    const auto node = IdentifyDevice(entry.node);
    // An entry whose node cannot be identified is skipped. The first entry that matches is
    // returned, moved out of the temporary list.
    if (node && node.value().kind == target.value().kind && node.value().id == target.value().id)
      return std::move(entry);
  }
  return std::nullopt;
}

Status CheckRecorderDevice(const std::string& path, const std::string& sysfs_root) {
  // If the path cannot be identified, LYR_TRY_ASSIGN returns that error from here.
  LYR_TRY_ASSIGN(const DeviceIdentity device, IdentifyDevice(path));
  if (device.kind == DeviceIdentity::Kind::File) {
    // Only the stand-in's own mount type qualifies: a file that another FUSE
    // file system serves is someone's data.
    const std::string type = FileSystemTypeOf(path);
    // Only the exact type passes. Any other type beginning with "fuse" gets a message that names
    // it, so the user sees which file system held the file.
    if (type == std::string("fuse.") + kStandInSubtype) return {};
    if (type.rfind("fuse", 0) == 0)
      return Error::Code(kErrorBadDevice,
                         "a file on a " + type + " file system, not a served stand-in recorder's disk");
    return Error::Code(kErrorBadDevice, "a plain file, not a served stand-in recorder's disk");
  }
  if (device.kind != DeviceIdentity::Kind::Disk)
    return Error::Code(kErrorBadDevice, "neither a disk nor a stand-in recorder's disk");
  for (const UsbDisk& disk : ListUsbDisks(sysfs_root)) {
    // Disks are matched by device number, and the first listed disk with that number decides: a
    // recorder passes, while any other vendor and product fail with both named.
    if (disk.dev != device.id) continue;
    std::string id;
    if (MatchRecorderInstance(disk.instance_path, &id)) return {};
    return Error::Code(kErrorBadDevice, "a USB disk of vendor \"" + disk.vendor + "\" and product \"" +
                                            disk.product + "\", not a recorder");
  }
  // Partitions, internal disks, loop devices: nothing the scanner lists.
  return Error::Code(kErrorBadDevice, "not a whole USB disk");
}

}  // namespace lyr
