/*
 * Finds the program's own path, the temporary folder and the user's roaming configuration folder
 * as UTF-8 text, giving an empty string when a path cannot be found ("." for the temporary
 * folder).
 */
#include <windows.h>
// After windows.h:
#include <knownfolders.h>
#include <shlobj.h>

#include <cstdlib>

#include "platform/program_folders.h"
#include "platform/host_files.h"
#include "platform/win32/wide_path.h"

namespace lyr {

std::string ExecutablePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    // A result that fills the whole buffer was truncated.
    if (n < path.size()) {
      path.resize(n);
      return Utf8Text(path);
    }
    // Truncated: long paths need a bigger buffer.
    if (path.size() >= 32768) return {};
    path.resize(path.size() * 2);
  }
}

std::string TemporaryFilesFolder() {
  wchar_t path[MAX_PATH + 2];
  const DWORD n = ::GetTempPathW(MAX_PATH + 2, path);
  // A result above the buffer size is the size needed, not a path.
  if (n == 0 || n > MAX_PATH + 1) return ".";
  std::wstring folder(path, n);
  // A root such as "C:\" keeps its separator.
  if (folder.size() > 3 && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
  return Utf8Text(folder);
}

std::string UserConfigHome() {
  PWSTR folder = nullptr;
  std::string home;
  if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, &folder)))
    home = Utf8Text(folder);
  ::CoTaskMemFree(folder);
  if (!home.empty()) return home;
  // A profile the shell cannot name: the environment may still say.
  const wchar_t* appdata = ::_wgetenv(L"APPDATA");
  return appdata != nullptr ? Utf8Text(appdata) : std::string();
}

}  // namespace lyr
