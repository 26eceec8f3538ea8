// Windows sends drive arrivals only to windows (WM_DEVICECHANGE); a core
// thread has none, so it compares the set of CD-ROM drive letters once a
// second instead. Cheap: GetDriveType reads no disc.
#include <windows.h>

#include <cstdint>
#include <system_error>

#include "burn/drive_watcher.h"
#include "platform/thread_name.h"
#include "platform/trace.h"

namespace lyr::burn {
namespace {

constexpr auto kLookInterval = std::chrono::seconds(1);

uint32_t OpticalDriveLetters() {
  uint32_t found = 0;
  const DWORD present = ::GetLogicalDrives();
  for (int i = 0; i < 26; ++i) {
    if ((present & (1u << i)) == 0) continue;
    const wchar_t root[] = {static_cast<wchar_t>(L'A' + i), L':', L'\\', 0};
    if (::GetDriveTypeW(root) == DRIVE_CDROM) found |= 1u << i;
  }
  return found;
}

}  // namespace

int OpticalDriveWatcher::Start(Report report) {
  if (thread_.joinable()) return 1;
  report_ = std::move(report);
  stop_ = false;
  wake_.ResetEvent();
  try {
    thread_ = std::thread(&OpticalDriveWatcher::ThreadMain, this, -1, nullptr);
  } catch (const std::system_error&) {
    return 0;
  }
  return 1;
}

void OpticalDriveWatcher::Stop() {
  if (!thread_.joinable()) return;
  stop_ = true;
  wake_.Set();
  thread_.join();
}

void OpticalDriveWatcher::ThreadMain(int, void*) {
  NameThisThread("lyr-drive-watch");
  uint32_t known = OpticalDriveLetters();
  while (!stop_) {
    if (wake_.Wait(std::chrono::duration_cast<std::chrono::milliseconds>(kLookInterval)) || stop_) return;
    const uint32_t now = OpticalDriveLetters();
    if (now == known) continue;
    known = now;
    Trace("burn: an optical drive arrived or left\n");
    if (report_) report_();
  }
}

}  // namespace lyr::burn
