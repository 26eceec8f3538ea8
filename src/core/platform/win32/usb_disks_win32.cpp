#include <windows.h>
// After windows.h:
#include <cfgmgr32.h>
#include <initguid.h>
#include <setupapi.h>
#include <winioctl.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/trace.h"
#include "platform/usb_disks.h"
#include "platform/win32/wide_path.h"

namespace lyr {
namespace {

// A handle that only asks questions: no read or write access, so that it
// opens even while another program holds the drive without sharing.
class QueryHandle {
 public:
  explicit QueryHandle(const std::wstring& path)
      : handle_(::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)) {}
  ~QueryHandle() {
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
  }
  QueryHandle(const QueryHandle&) = delete;
  QueryHandle& operator=(const QueryHandle&) = delete;
  bool ok() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

// The number N of the \\.\PhysicalDriveN the handle is, or of the disk that
// holds the volume; -1 when it is no disk. `partition` receives the
// partition's number, 0 for the whole disk.
long DiskNumberOf(HANDLE handle, unsigned long* partition) {
  STORAGE_DEVICE_NUMBER number{};
  DWORD returned = 0;
  if (!::DeviceIoControl(handle, IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &number, sizeof number,
                         &returned, nullptr) ||
      number.DeviceType != FILE_DEVICE_DISK)
    return -1;
  *partition = number.PartitionNumber;
  return static_cast<long>(number.DeviceNumber);
}

// A name in the device namespace with nothing below it ("\\.\PhysicalDrive2",
// "\\.\E:"): a disk or a volume, never a file. Only such names are asked for
// a disk number (Wine answers for plain files too, with their volume's).
bool IsDeviceName(const std::string& path) {
  auto slash = [](char c) { return c == '\\' || c == '/'; };
  if (path.size() < 5 || !slash(path[0]) || !slash(path[1]) || (path[2] != '.' && path[2] != '?') ||
      !slash(path[3]))
    return false;
  return std::none_of(path.begin() + 4, path.end(), slash);
}

struct DevInfoSet {
  HDEVINFO set;
  ~DevInfoSet() {
    if (set != INVALID_HANDLE_VALUE) ::SetupDiDestroyDeviceInfoList(set);
  }
};

}  // namespace

std::vector<UsbDisk> ListUsbDisks(const std::string&) {
  std::vector<std::pair<long, UsbDisk>> found;
  const DevInfoSet info{::SetupDiGetClassDevsW(&GUID_DEVINTERFACE_DISK, nullptr, nullptr,
                                               DIGCF_PRESENT | DIGCF_DEVICEINTERFACE)};
  if (info.set == INVALID_HANDLE_VALUE) {
    Trace("disks: no disk interfaces listed (error %lu)\n", ::GetLastError());
    return {};
  }
  for (DWORD index = 0;; ++index) {
    SP_DEVICE_INTERFACE_DATA iface{};
    iface.cbSize = sizeof iface;
    if (!::SetupDiEnumDeviceInterfaces(info.set, nullptr, &GUID_DEVINTERFACE_DISK, index, &iface)) break;

    DWORD size = 0;
    ::SetupDiGetDeviceInterfaceDetailW(info.set, &iface, nullptr, 0, &size, nullptr);
    if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) continue;
    // The detail has a variable length; DWORD storage keeps it aligned.
    std::vector<DWORD> storage(size / sizeof(DWORD) + 1);
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(storage.data());
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    if (!::SetupDiGetDeviceInterfaceDetailW(info.set, &iface, detail, size, nullptr, &device)) continue;

    wchar_t instance[MAX_DEVICE_ID_LEN + 1] = {};
    if (!::SetupDiGetDeviceInstanceIdW(info.set, &device, instance, MAX_DEVICE_ID_LEN + 1, nullptr)) continue;
    auto disk = ParseUsbInstancePath(Utf8Text(instance));
    if (!disk) continue;  // not on the USB mass storage bus

    const QueryHandle handle(detail->DevicePath);
    unsigned long partition = 0;
    const long number = handle.ok() ? DiskNumberOf(handle.get(), &partition) : -1;
    if (number < 0) {
      Trace("disks: %s has no disk number\n", disk->instance_path.c_str());
      continue;
    }
    disk->dev = std::to_string(number);
    disk->name = "PhysicalDrive" + disk->dev;
    disk->node = "\\\\.\\" + disk->name;
    found.emplace_back(number, std::move(*disk));
  }
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<UsbDisk> disks;
  for (auto& entry : found) disks.push_back(std::move(entry.second));
  return disks;
}

Result<DeviceIdentity> IdentifyDevice(const std::string& path) {
  const std::wstring wide = WidePath(path);
  if (wide.empty()) return Error::Os(EINVAL, path);
  const QueryHandle handle(wide);
  if (!handle.ok()) return Error::Os(ErrnoFromWindowsError(::GetLastError()), path);
  if (IsDeviceName(path)) {
    unsigned long partition = 0;
    const long number = DiskNumberOf(handle.get(), &partition);
    // A volume or partition is not the whole disk.
    if (number >= 0 && partition == 0)
      return DeviceIdentity{DeviceIdentity::Kind::Disk, std::to_string(number)};
    return DeviceIdentity{};
  }
  BY_HANDLE_FILE_INFORMATION file{};
  if (!::GetFileInformationByHandle(handle.get(), &file) ||
      (file.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return DeviceIdentity{};
  const unsigned long long index =
      (static_cast<unsigned long long>(file.nFileIndexHigh) << 32) | file.nFileIndexLow;
  return DeviceIdentity{DeviceIdentity::Kind::File,
                        std::to_string(file.dwVolumeSerialNumber) + "/" + std::to_string(index)};
}

std::string FileSystemTypeOf(const std::string& path) {
  const std::wstring wide = WidePath(path);
  if (wide.empty()) return {};
  const QueryHandle handle(wide);
  wchar_t name[MAX_PATH + 1] = {};
  if (!handle.ok() || !::GetVolumeInformationByHandleW(handle.get(), nullptr, 0, nullptr, nullptr, nullptr,
                                                       name, MAX_PATH + 1))
    return {};
  return Utf8Text(name);
}

}  // namespace lyr
