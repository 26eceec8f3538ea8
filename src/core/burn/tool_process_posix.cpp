/*
 * Runs a pipeline of tool commands on POSIX. Start spawns each command with posix_spawnp, links
 * each stdout to the next stdin, and puts every child into the process group of the first; every
 * stderr and the last stdout go into one pipe that ReadAvailable drains without blocking. ExitCode
 * reaps without blocking and records one code per child. Interrupt and Stop signal the whole
 * group, and Stop also reaps and closes, so a new Start can follow. The Fd guard closes what Start
 * opened on any early return; setting its fd to -1 hands the descriptor on.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "burn/tool_process.h"
#include "platform/trace.h"

// Passed to posix_spawnp, so the children get this process's environment.
extern char** environ;

namespace lyr::burn {
namespace {

// Closes what it holds unless released.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

Status ToolProcess::Start(const std::vector<std::vector<std::string>>& commands) {
  if (Exists()) return Error::Code(kErrorInvalidParameter, "a tool is still running");
  if (commands.empty()) return Error::Code(kErrorInvalidParameter, "no command");
  int out[2];
  // O_CLOEXEC keeps every pipe end out of the children except the copies dup2 places on 0, 1 and
  // 2, so a stray writer cannot hold off end of file.
  if (::pipe2(out, O_CLOEXEC) != 0) return Error::Os(errno, "pipe");
  Fd out_read{out[0]}, out_write{out[1]};
  Fd null_in{::open("/dev/null", O_RDONLY | O_CLOEXEC)};
  if (null_in.fd < 0) return Error::Os(errno, "open /dev/null");

  // The /dev/null descriptor becomes the first child's input; each pass below closes it and
  // replaces it with the link's read end.
  Fd input{null_in.fd};
  null_in.fd = -1;
  pid_t group = 0;
  std::vector<pid_t> pids;
  // Kills and reaps the children already started, so a failed Start leaves no process behind, then
  // returns the error.
  auto fail = [&](Error e) {
    for (pid_t pid : pids) ::kill(pid, SIGKILL);
    for (pid_t pid : pids) {
      int status;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }
    return e;
  };
  for (size_t i = 0; i < commands.size(); ++i) {
    const auto& argv_text = commands[i];
    if (argv_text.empty()) return fail(Error::Code(kErrorInvalidParameter, "empty command"));
    Fd link_read, link_write;
    const bool last = i + 1 == commands.size();
    if (!last) {
      int link[2];
      if (::pipe2(link, O_CLOEXEC) != 0) return fail(Error::Os(errno, "pipe"));
      link_read.fd = link[0];
      link_write.fd = link[1];
    }
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_adddup2(&actions, input.fd, 0);
    posix_spawn_file_actions_adddup2(&actions, last ? out_write.fd : link_write.fd, 1);
    posix_spawn_file_actions_adddup2(&actions, out_write.fd, 2);
    // Every child of this pipeline in one group, with the default handling
    // of the signals a cancel and a broken pipe send.
    sigset_t defaults, empty;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGTERM);
    sigemptyset(&empty);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    // With group 0 the first child starts a new group whose id is its pid; later children join
    // that group, because `group` is set after the first spawn.
    posix_spawnattr_setpgroup(&attr, group);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    // An empty mask keeps this process's blocked signals from being inherited, so SIGINT and
    // SIGTERM can reach the tools.
    posix_spawnattr_setsigmask(&attr, &empty);

    std::vector<char*> argv;
    for (const std::string& a : argv_text) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // posix_spawnp returns the error number itself rather than setting errno.
    if (rc != 0) return fail(Error::Os(rc, "start " + argv_text[0], kErrorFileNotFound));
    Trace("burn: started %s (pid %d)\n", argv_text[0].c_str(), static_cast<int>(pid));
    if (group == 0) group = pid;
    pids.push_back(pid);
    ::close(input.fd);
    input.fd = link_read.fd;
    link_read.fd = -1;
  }
  // Only this program's read end is made nonblocking; the children's ends stay as they were.
  // out_write closes on return, so end of file comes once every child has closed its copy.
  const int flags = ::fcntl(out_read.fd, F_GETFL);
  ::fcntl(out_read.fd, F_SETFL, flags | O_NONBLOCK);
  pids_ = std::move(pids);
  codes_.assign(pids_.size(), -1);
  group_ = group;
  out_fd_ = out_read.fd;
  out_read.fd = -1;
  eof_ = false;
  return {};
}

size_t ToolProcess::ReadAvailable(std::string* text) {
  size_t total = 0;
  if (out_fd_ < 0 || eof_) return 0;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(out_fd_, buffer, sizeof buffer);
    if (n > 0) {
      text->append(buffer, static_cast<size_t>(n));
      total += static_cast<size_t>(n);
      continue;
    }
    // 0 means every writer has closed; -1 with EAGAIN ends the pass with what was read.
    if (n == 0) eof_ = true;
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  return total;
}

int ToolProcess::ExitCode(int still_active) {
  bool running = false;
  for (size_t i = 0; i < pids_.size(); ++i) {
    if (codes_[i] >= 0) continue;
    int status = 0;
    const pid_t r = ::waitpid(pids_[i], &status, WNOHANG);
    if (r == pids_[i]) {
      // A child ended by a signal reports 128 plus the signal number: for example, SIGKILL (9)
      // gives 137.
      codes_[i] = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    } else if (r < 0 && errno == ECHILD) {
      // ECHILD means the pid can no longer be waited for; 127 marks that child as ended so the
      // pipeline can finish.
      codes_[i] = 127;
    } else {
      running = true;
    }
  }
  // For example, codes {141, 0} give 141: the last command succeeded, but the first command's
  // failure is still reported.
  return running ? still_active : PipelineExitCode(still_active);
}

void ToolProcess::WaitForOutput(int ms) const {
  if (out_fd_ < 0 || eof_) {
    ::usleep(static_cast<useconds_t>(ms) * 1000);
    return;
  }
  pollfd fd{out_fd_, POLLIN, 0};
  ::poll(&fd, 1, ms);
}

// Signals go to the group only while one of its children is unreaped: until
// then its number cannot have passed to another group.
void ToolProcess::Interrupt() const {
  if (group_ > 0 && Unreaped()) ::kill(-group_, SIGINT);
}

void ToolProcess::Stop() {
  // SIGKILL to the negative group id reaches every child, including ones that ignored an earlier
  // SIGINT.
  if (group_ > 0 && Unreaped()) ::kill(-group_, SIGKILL);
  for (size_t i = 0; i < pids_.size(); ++i) {
    if (codes_[i] >= 0) continue;
    int status;
    // A blocking wait, so Stop returns only after every unreaped child has ended.
    while (::waitpid(pids_[i], &status, 0) < 0 && errno == EINTR) {
    }
  }
  pids_.clear();
  codes_.clear();
  group_ = 0;
  if (out_fd_ >= 0) ::close(out_fd_);
  out_fd_ = -1;
  eof_ = false;
}

}  // namespace lyr::burn
