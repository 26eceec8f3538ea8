/*
 * Implements the console helpers on POSIX with termios, poll, sigaction and a self-pipe. KeyReader
 * and the two interrupt classes each save the terminal settings, signal actions or thread mask
 * they change and put them back when destroyed. The wake pipe is shared state: RaiseWakeSignal
 * writes a byte from a signal handler, WaitForInput polls it beside stdin, and ClearWakeSignal
 * drains it. OpenWakeSignal must run first, or the wait watches stdin alone.
 */
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "console.h"

namespace lyrctl {
namespace {

// Written by a cancel, so that a question waiting for the terminal closes at
// once. Never drained while a job runs: a cancel stays seen.
int g_wake_read = -1;
// Both ends stay -1 until OpenWakeSignal succeeds, and every user checks them before touching the
// pipe.
int g_wake_write = -1;

}  // namespace

void PrepareConsole(int&, char**&) {}

const char* NullDevice() { return "/dev/null"; }

struct KeyReader::Saved {
  termios terminal{};
  bool active = false;
};

KeyReader::KeyReader() : saved_(std::make_unique<Saved>()) {
  if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved_->terminal) != 0) return;
  termios raw = saved_->terminal;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  // VMIN and VTIME of zero make read return at once with whatever is there, so Next waits only in
  // poll.
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  saved_->active = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
}

KeyReader::~KeyReader() {
  if (saved_->active) tcsetattr(STDIN_FILENO, TCSANOW, &saved_->terminal);
}

bool KeyReader::active() const { return saved_->active; }

int KeyReader::Next(std::chrono::milliseconds timeout) {
  if (!saved_->active) return kNoKey;
  pollfd p{STDIN_FILENO, POLLIN, 0};
  // A zero timeout or a poll cut short by a signal (-1) both give kNoKey, which is how Ctrl+C ends
  // the wait early.
  if (poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return kNoKey;
  char buf[8];
  const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
  if (n <= 0) return kNoKey;
  // The arrows come as "ESC [ C" and "ESC [ D".
  if (n >= 3 && buf[0] == 27 && buf[1] == '[')
    return buf[2] == 'C' ? kRightArrow : buf[2] == 'D' ? kLeftArrow : kNoKey;
  return static_cast<unsigned char>(buf[0]);
}

struct InterruptHandler::Saved {
  struct sigaction old_int {};
  struct sigaction old_term {};
  bool terminate = false;
};

InterruptHandler::InterruptHandler(void (*handler)(int), bool terminate, bool once)
    : saved_(std::make_unique<Saved>()) {
  struct sigaction action {};
  action.sa_handler = handler;
  // SA_RESETHAND restores the default action as the handler is entered, so a second signal ends
  // the process.
  action.sa_flags = once ? SA_RESETHAND : 0;
  sigemptyset(&action.sa_mask);
  saved_->terminate = terminate;
  sigaction(SIGINT, &action, &saved_->old_int);
  if (terminate) sigaction(SIGTERM, &action, &saved_->old_term);
}

InterruptHandler::~InterruptHandler() {
  sigaction(SIGINT, &saved_->old_int, nullptr);
  if (saved_->terminate) sigaction(SIGTERM, &saved_->old_term, nullptr);
}

struct InterruptsHeld::Saved {
  sigset_t old_mask;
};

InterruptsHeld::InterruptsHeld() : saved_(std::make_unique<Saved>()) {
  sigset_t interrupt;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  sigaddset(&interrupt, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &interrupt, &saved_->old_mask);
}

InterruptsHeld::~InterruptsHeld() { pthread_sigmask(SIG_SETMASK, &saved_->old_mask, nullptr); }

void OpenWakeSignal() {
  if (g_wake_read >= 0) return;
  int fds[2];
  // Non-blocking ends keep the handler's write from blocking on a full pipe and let
  // ClearWakeSignal's loop stop once the pipe is empty.
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
  g_wake_read = fds[0];
  g_wake_write = fds[1];
}

void RaiseWakeSignal() {
  const int saved = errno;
  if (g_wake_write >= 0) {
    [[maybe_unused]] const ssize_t n = ::write(g_wake_write, "!", 1);
  }
  errno = saved;
}

void ClearWakeSignal() {
  char drained[16];
  while (g_wake_read >= 0 && ::read(g_wake_read, drained, sizeof drained) > 0) {
  }
}

bool WaitForInput() {
  for (;;) {
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {g_wake_read, POLLIN, 0}};
    const int ready = ::poll(fds, g_wake_read >= 0 ? 2 : 1, -1);
    if (ready < 0 && errno == EINTR) continue;
    // True only when poll succeeded and the wake pipe stayed quiet; a wake byte wins even when
    // stdin is ready too.
    return ready >= 0 && !(g_wake_read >= 0 && fds[1].revents != 0);
  }
}

}  // namespace lyrctl
