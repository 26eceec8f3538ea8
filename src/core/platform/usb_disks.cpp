#include "platform/usb_disks.h"

#include <algorithm>

namespace lyr {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// A byte the instance path can carry as it is: printable, not a blank, and
// none of the characters that separate its parts.
bool IsPlainByte(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u > 0x20 && u < 0x7F && c != ',' && c != '&' && c != '\\';
}

// A SCSI identification text as the Windows enumeration shows it: trimmed,
// blanks and other unusable bytes turned into '_'.
std::string InstanceText(std::string_view raw) {
  while (!raw.empty() && IsSpace(raw.front())) raw.remove_prefix(1);
  while (!raw.empty() && IsSpace(raw.back())) raw.remove_suffix(1);
  std::string out(raw);
  for (char& c : out)
    if (!IsPlainByte(c)) c = '_';
  return out;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    const char a = text[i] >= 'a' && text[i] <= 'z' ? static_cast<char>(text[i] - 'a' + 'A') : text[i];
    if (a != prefix[i]) return false;
  }
  return true;
}

}  // namespace

UsbDisk DescribeUsbDisk(std::string_view vendor, std::string_view product, std::string_view revision,
                        std::string_view serial, std::string_view fallback_serial) {
  UsbDisk disk;
  disk.vendor = InstanceText(vendor);
  disk.product = InstanceText(product);
  disk.revision = InstanceText(revision);
  // As Windows makes up an id for a device whose serial is missing or holds
  // bytes it cannot use.
  const bool usable =
      !serial.empty() && serial.size() <= 126 && std::all_of(serial.begin(), serial.end(), IsPlainByte);
  disk.serial = usable ? std::string(serial) : InstanceText(fallback_serial);
  disk.instance_path = "USBSTOR\\DISK&VEN_" + disk.vendor + "&PROD_" + disk.product + "&REV_" +
                       disk.revision + "\\" + disk.serial + "&0";
  return disk;
}

std::optional<UsbDisk> ParseUsbInstancePath(std::string_view instance_path) {
  // BUS\HARDWARE\INSTANCE, the hardware part DISK&VEN_v&PROD_p&REV_r.
  const size_t bus_end = instance_path.find('\\');
  if (bus_end == std::string_view::npos || bus_end != 7 || !StartsWithNoCase(instance_path, "USBSTOR"))
    return std::nullopt;
  const size_t hw_end = instance_path.find('\\', bus_end + 1);
  if (hw_end == std::string_view::npos) return std::nullopt;
  std::string_view hardware = instance_path.substr(bus_end + 1, hw_end - bus_end - 1);
  const std::string_view instance = instance_path.substr(hw_end + 1);

  std::string_view words[4];
  for (std::string_view& word : words) {
    if (hardware.empty()) return std::nullopt;
    const size_t amp = hardware.find('&');
    word = hardware.substr(0, amp);
    hardware = amp == std::string_view::npos ? std::string_view{} : hardware.substr(amp + 1);
  }
  if (!StartsWithNoCase(words[0], "DISK") || words[0].size() != 4 || !StartsWithNoCase(words[1], "VEN_") ||
      !StartsWithNoCase(words[2], "PROD_") || !StartsWithNoCase(words[3], "REV_") || !hardware.empty())
    return std::nullopt;
  // The instance part is the serial and the interface number after its last '&'.
  const size_t last_amp = instance.rfind('&');
  if (last_amp == std::string_view::npos || last_amp == 0) return std::nullopt;

  UsbDisk disk;
  disk.instance_path = std::string(instance_path);
  disk.vendor = std::string(words[1].substr(4));
  disk.product = std::string(words[2].substr(5));
  disk.revision = std::string(words[3].substr(4));
  disk.serial = std::string(instance.substr(0, last_amp));
  return disk;
}

}  // namespace lyr
