#pragma once
#include <memory>
#include <string>

namespace lyrctl {

// What lyrctl needs of the console beyond the C library, on each system.

// Sets the console up at start: on Windows UTF-8 output and the command
// line as UTF-8 (`argv` is replaced by it); nothing elsewhere.
void PrepareConsole(int& argc, char**& argv);

// The device named for a discarded stream ("/dev/null", "NUL").
const char* NullDevice();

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
