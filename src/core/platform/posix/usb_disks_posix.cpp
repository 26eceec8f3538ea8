/*
 * Finds USB disks on Linux by reading a sysfs tree, which may be a fake one. ListUsbDisks resolves
 * the root, lists ROOT/block and passes each name to DescribeDisk. DescribeDisk follows the device
 * link to the SCSI device, climbs to the USB device above it, reads attributes through
 * ReadAttribute and builds the record with DescribeUsbDisk. IdentifyDevice and FileSystemTypeOf
 * work from stat and /proc/self/mountinfo instead, sharing DeviceNumber's major:minor text.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform/usb_disks.h"

namespace lyr {
namespace {

namespace fs = std::filesystem;

// Reads stop at these sizes, so a longer attribute or uevent is cut off there.
constexpr size_t kAttributeMax = 256;
constexpr size_t kUeventMax = 4096;

// The content of a sysfs attribute without its line end, or nothing when the
// file is missing or is no regular file (a fake tree may hold anything).
std::optional<std::string> ReadAttribute(const fs::path& path, size_t limit = kAttributeMax) {
  // O_NONBLOCK keeps the open from hanging on a FIFO; the fstat check then refuses anything but a
  // regular file.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  // The string is sized to the limit first and shrunk to the bytes read; reading stops at end of
  // file or at the limit.
  std::string text(limit, '\0');
  size_t total = 0;
  while (total < limit) {
    const ssize_t n = ::read(fd, text.data() + total, limit - total);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    total += static_cast<size_t>(n);
  }
  ::close(fd);
  // Only trailing CR and LF are removed here; other blanks are left for DescribeUsbDisk to trim.
  text.resize(total);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// The USB device above a SCSI device: the nearest ancestor with an idVendor
// attribute, on a path through a USB bus ("usbN"), inside the tree.
std::optional<fs::path> UsbDeviceOf(const fs::path& scsi_device, const fs::path& root) {
  // Walks up from the SCSI device until it reaches the root or the filesystem root. The first
  // folder holding a regular idVendor file decides the result; no further ancestor is tried.
  for (fs::path p = scsi_device; p.has_relative_path() && p != root; p = p.parent_path()) {
    std::error_code ec;
    if (!fs::is_regular_file(p / "idVendor", ec)) continue;
    const fs::path inside = p.lexically_relative(root);
    // The match must lie under the root, with some path part below it starting with "usb":
    // ROOT/devices/x/usb2/2-1 passes, ROOT/devices/x/2-1 does not.
    if (inside.empty() || *inside.begin() == "..") return std::nullopt;
    for (const fs::path& part : inside)
      if (part.string().rfind("usb", 0) == 0) return p;
    return std::nullopt;
  }
  return std::nullopt;
}

std::string NodeOf(const fs::path& block_dir, const std::string& name) {
  if (const auto uevent = ReadAttribute(block_dir / "uevent", kUeventMax)) {
    std::string_view rest = *uevent;
    while (!rest.empty()) {
      const size_t nl = rest.find('\n');
      const std::string_view line = rest.substr(0, nl);
      rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
      // Only the first DEVNAME line counts. An empty value or one holding a NUL gives /dev/NAME;
      // DEVNAME=sdb gives /dev/sdb, and DEVNAME=/x/img is kept as it is.
      if (line.rfind("DEVNAME=", 0) != 0) continue;
      const std::string_view devname = line.substr(8);
      if (devname.empty() || devname.find('\0') != std::string_view::npos) break;
      if (devname.front() == '/') return std::string(devname);
      return "/dev/" + std::string(devname);
    }
  }
  return "/dev/" + name;
}

std::optional<UsbDisk> DescribeDisk(const fs::path& root, const std::string& name) {
  std::error_code ec;
  const fs::path block_dir = root / "block" / name;
  // Resolving the device link lets the upward walk follow the real device hierarchy; a block entry
  // with no device entry fails here.
  const fs::path scsi = fs::canonical(block_dir / "device", ec);
  if (ec) return std::nullopt;  // no device behind it: loop, ram, zram, ...
  const auto usb = UsbDeviceOf(scsi, root);
  if (!usb) return std::nullopt;
  const auto vendor = ReadAttribute(scsi / "vendor");
  const auto model = ReadAttribute(scsi / "model");
  // Vendor and model are required; a missing revision becomes empty.
  if (!vendor || !model) return std::nullopt;
  const auto rev = ReadAttribute(scsi / "rev");

  UsbDisk disk = DescribeUsbDisk(*vendor, *model, rev.value_or(""),
                                 ReadAttribute(*usb / "serial").value_or(""), usb->filename().string());
  disk.name = name;
  disk.node = NodeOf(block_dir, name);
  disk.dev = ReadAttribute(block_dir / "dev").value_or("");
  return disk;
}

// E.g. major 8, minor 16 gives "8:16", the form of sysfs's dev attribute and of mountinfo's third
// field.
std::string DeviceNumber(dev_t dev) { return std::to_string(major(dev)) + ":" + std::to_string(minor(dev)); }

}  // namespace

std::vector<UsbDisk> ListUsbDisks(const std::string& sysfs_root) {
  std::error_code ec;
  // A canonical root lets UsbDeviceOf compare it with canonical device paths; an unresolvable root
  // gives no disks.
  const fs::path root = fs::canonical(sysfs_root, ec);
  if (ec) return {};
  std::vector<std::string> names;
  for (fs::directory_iterator it(root / "block", ec), end; !ec && it != end; it.increment(ec))
    names.push_back(it->path().filename().string());
  // Shorter names come first, then alphabetical order: sdb, sdc, sdz, sdaa.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
  std::vector<UsbDisk> disks;
  for (const std::string& name : names) {
    if (auto disk = DescribeDisk(root, name)) disks.push_back(std::move(*disk));
  }
  return disks;
}

Result<DeviceIdentity> IdentifyDevice(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Error::Os(errno, path);
  // A block device is identified by the device it is (st_rdev); a regular file by its file system
  // and inode, e.g. "8:1/12345"; anything else gets Kind::Other with an empty id.
  if (S_ISBLK(st.st_mode)) return DeviceIdentity{DeviceIdentity::Kind::Disk, DeviceNumber(st.st_rdev)};
  if (S_ISREG(st.st_mode))
    return DeviceIdentity{DeviceIdentity::Kind::File,
                          DeviceNumber(st.st_dev) + "/" + std::to_string(st.st_ino)};
  return DeviceIdentity{};
}

// From /proc/self/mountinfo: "ID PARENT MAJOR:MINOR ROOT POINT OPTIONS [TAGS] - TYPE ...".
std::string FileSystemTypeOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  std::ifstream mounts("/proc/self/mountinfo");
  // Matched as text against the third field, so both must use the same major:minor form.
  const std::string number = DeviceNumber(st.st_dev);
  std::string type;
  std::string line;
  while (std::getline(mounts, line)) {
    const std::string_view text(line);
    // The third field is the device number.
    const size_t a = text.find(' ');
    const size_t b = a == std::string_view::npos ? a : text.find(' ', a + 1);
    const size_t c = b == std::string_view::npos ? b : text.find(' ', b + 1);
    // Lines with fewer than three fields, or with another device number, are skipped.
    if (c == std::string_view::npos || text.substr(b + 1, c - b - 1) != number) continue;
    // The type follows " - ", which ends the optional tags.
    const size_t dash = text.find(" - ", c);
    if (dash == std::string_view::npos) continue;
    const std::string_view rest = text.substr(dash + 3);
    // Mounts stacked on one another list the top one last; any of them with
    // this number is the same file system.
    type = std::string(rest.substr(0, rest.find(' ')));
  }
  // Empty when no line matched or mountinfo could not be read.
  return type;
}

}  // namespace lyr
