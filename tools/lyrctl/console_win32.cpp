#include <windows.h>
// After windows.h:
#include <shellapi.h>

#include <atomic>
#include <csignal>
#include <string>
#include <vector>

#include "console.h"
#include "platform/win32/wide_path.h"

namespace lyrctl {
namespace {

// The handler Ctrl+C reaches now; installed objects nest like sigaction's.
struct Handling {
  void (*handler)(int) = nullptr;
  bool terminate = false;
  bool once = false;
};
// The installed object's handling, read on the thread Windows calls the
// handler on.
std::atomic<const Handling*> g_current{nullptr};
std::atomic<bool> g_caught{false};
bool g_routine_installed = false;

BOOL WINAPI OnConsoleControl(DWORD type) {
  const Handling* current = g_current.load();
  if (current == nullptr) return FALSE;
  const Handling now = *current;
  const bool interrupt = type == CTRL_C_EVENT;
  if (!interrupt && !(now.terminate && (type == CTRL_BREAK_EVENT || type == CTRL_CLOSE_EVENT))) return FALSE;
  // Returning FALSE hands the event on to the default handling: the end.
  if (now.once && g_caught.exchange(true)) return FALSE;
  now.handler(interrupt ? SIGINT : SIGTERM);
  return TRUE;
}

HANDLE g_wake = nullptr;

}  // namespace

void PrepareConsole(int& argc, char**& argv) {
  ::SetConsoleOutputCP(CP_UTF8);
  int count = 0;
  LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) return;
  static std::vector<std::string> texts;
  static std::vector<char*> pointers;
  for (int i = 0; i < count; ++i) texts.push_back(lyr::Utf8Text(wide[i]));
  ::LocalFree(wide);
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  argc = count;
  argv = pointers.data();
}

const char* NullDevice() { return "NUL"; }

struct InterruptHandler::Saved {
  Handling mine;
  const Handling* previous = nullptr;
  bool previous_caught = false;
};

InterruptHandler::InterruptHandler(void (*handler)(int), bool terminate, bool once)
    : saved_(std::make_unique<Saved>()) {
  saved_->previous = g_current.load();
  saved_->previous_caught = g_caught;
  g_caught = false;
  saved_->mine = Handling{handler, terminate, once};
  g_current.store(&saved_->mine);
  if (!g_routine_installed) g_routine_installed = ::SetConsoleCtrlHandler(OnConsoleControl, TRUE) != 0;
}

InterruptHandler::~InterruptHandler() {
  g_current.store(saved_->previous);
  g_caught = saved_->previous_caught;
}

struct InterruptsHeld::Saved {};

InterruptsHeld::InterruptsHeld() = default;
InterruptsHeld::~InterruptsHeld() = default;

void OpenWakeSignal() {
  if (g_wake == nullptr) g_wake = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

void RaiseWakeSignal() {
  if (g_wake != nullptr) ::SetEvent(g_wake);
}

void ClearWakeSignal() {
  if (g_wake != nullptr) ::ResetEvent(g_wake);
}

bool WaitForInput() {
  const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  if (g_wake == nullptr) return true;
  const HANDLE handles[2] = {g_wake, input};
  // A console's handle is signalled by any input; the read that follows
  // waits for the whole line.
  const DWORD which = ::WaitForMultipleObjects(2, handles, FALSE, INFINITE);
  return which == WAIT_OBJECT_0 + 1;
}

}  // namespace lyrctl
