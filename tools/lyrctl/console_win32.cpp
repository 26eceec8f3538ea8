#include <windows.h>
// After windows.h:
#include <shellapi.h>

#include <algorithm>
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
  // The live lines redraw themselves with "\r" and "ESC [ K", which a
  // console takes as commands only when asked to (Windows 10 and later).
  for (const DWORD stream : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    const HANDLE handle = ::GetStdHandle(stream);
    DWORD mode = 0;
    if (handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode) != 0)
      ::SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  }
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

struct KeyReader::Saved {
  HANDLE input = nullptr;
  DWORD mode = 0;
  bool active = false;
};

KeyReader::KeyReader() : saved_(std::make_unique<Saved>()) {
  saved_->input = ::GetStdHandle(STD_INPUT_HANDLE);
  if (saved_->input == nullptr || saved_->input == INVALID_HANDLE_VALUE ||
      ::GetConsoleMode(saved_->input, &saved_->mode) == 0)
    return;
  // Keys one by one and unechoed; Ctrl+C still reaches the control handler.
  const DWORD keys =
      (saved_->mode & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT)) | ENABLE_PROCESSED_INPUT;
  saved_->active = ::SetConsoleMode(saved_->input, keys) != 0;
}

KeyReader::~KeyReader() {
  if (saved_->active) ::SetConsoleMode(saved_->input, saved_->mode);
}

bool KeyReader::active() const { return saved_->active; }

int KeyReader::Next(std::chrono::milliseconds timeout) {
  if (!saved_->active) return kNoKey;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    const DWORD wait = static_cast<DWORD>(std::max<long long>(0, left.count()));
    if (::WaitForSingleObject(saved_->input, wait) != WAIT_OBJECT_0) return kNoKey;
    // Mouse, focus and size events and key releases are read and passed over.
    INPUT_RECORD record{};
    DWORD read = 0;
    if (::ReadConsoleInputW(saved_->input, &record, 1, &read) == 0 || read == 0) return kNoKey;
    if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) {
      const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
      if (key.wVirtualKeyCode == VK_LEFT) return kLeftArrow;
      if (key.wVirtualKeyCode == VK_RIGHT) return kRightArrow;
      const wchar_t c = key.uChar.UnicodeChar;
      if (c != 0 && c < 128) return static_cast<int>(c);
    }
    if (wait == 0) return kNoKey;
  }
}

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
