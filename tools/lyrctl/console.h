#pragma once
#include <chrono>
#include <memory>
#include <string>

namespace lyrctl {

// What lyrctl needs of the console beyond the C library, on each system.

// Sets the console up at start: on Windows UTF-8 output and the command
// line as UTF-8 (`argv` is replaced by it); nothing elsewhere.
void PrepareConsole(int& argc, char**& argv);

// The device named for a discarded stream ("/dev/null", "NUL").
const char* NullDevice();

// The terminal (console) in single-key mode for the life of the object, when
// stdin is one: keys arrive as they are pressed, without echo.
class KeyReader {
 public:
  KeyReader();
  ~KeyReader();
  KeyReader(const KeyReader&) = delete;
  KeyReader& operator=(const KeyReader&) = delete;

  // What Next gives besides a key's character.
  static constexpr int kNoKey = 0;
  static constexpr int kLeftArrow = -1;
  static constexpr int kRightArrow = -2;
  bool active() const;
  // The next key pressed within `timeout`: its character, an arrow, or
  // kNoKey when none came (at once when not active). An interrupt (Ctrl+C)
  // may end the wait early.
  int Next(std::chrono::milliseconds timeout);

 private:
  struct Saved;
  std::unique_ptr<Saved> saved_;
};

// Ctrl+C (and with `terminate` a stop asked by the system: SIGTERM, or on
// Windows Ctrl+Break and closing the console) calls `handler` while the
// object lives; the previous handling comes back when it ends. With `once`
// only the first is caught: the next one ends lyrctl at once.
class InterruptHandler {
 public:
  InterruptHandler(void (*handler)(int), bool terminate, bool once);
  ~InterruptHandler();
  InterruptHandler(const InterruptHandler&) = delete;
  InterruptHandler& operator=(const InterruptHandler&) = delete;

 private:
  struct Saved;
  std::unique_ptr<Saved> saved_;
};

// While the object lives, threads started by the calling thread take no
// interrupt: the calling thread sees them. (Windows calls its handler on a
// thread of its own; nothing to do there.)
class InterruptsHeld {
 public:
  InterruptsHeld();
  ~InterruptsHeld();
  InterruptsHeld(const InterruptsHeld&) = delete;
  InterruptsHeld& operator=(const InterruptsHeld&) = delete;

 private:
  struct Saved;
  std::unique_ptr<Saved> saved_;
};

// A flag a handler may raise, that a wait on the terminal wakes for.
void OpenWakeSignal();
void RaiseWakeSignal();  // safe in a signal handler
void ClearWakeSignal();
// Waits until stdin has input (true) or the wake signal is raised or the
// wait fails (false).
bool WaitForInput();

}  // namespace lyrctl
