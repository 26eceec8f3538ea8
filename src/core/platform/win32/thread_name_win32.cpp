#include <windows.h>

#include <string>

#include "platform/thread_name.h"

namespace lyr {

// SetThreadDescription came with Windows 10 1607; older systems keep the
// thread unnamed.
void NameThisThread(const char* name) {
  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  // Through void (*)(): the cast the compilers accept between function types.
  static const auto set_description = reinterpret_cast<SetDescription>(reinterpret_cast<void (*)()>(
      ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
  if (set_description == nullptr) return;
  const std::wstring wide(name, name + std::char_traits<char>::length(name));
  set_description(::GetCurrentThread(), wide.c_str());
}

}  // namespace lyr
