#pragma once
// Child processes for the burner tools: started from argument vectors (never
// through a shell), one pipeline at a time, grouped so that a cancel reaches
// every one of them. Their standard output and standard error come back
// through one pipe read without blocking.
//
// tool_process_posix.cpp: posix_spawn, one process group, signals.
// tool_process_win32.cpp: CreateProcessW, one job object, console breaks.
#ifndef _WIN32
#include <sys/types.h>
#endif

#include <string>
#include <vector>

#include "platform/result.h"

namespace lyr::burn {

class ToolProcess {
 public:
  ToolProcess() = default;
  ~ToolProcess();  // Stop
  ToolProcess(const ToolProcess&) = delete;
  ToolProcess& operator=(const ToolProcess&) = delete;

  // Starts the commands as a pipeline: the standard output of each goes to
  // the standard input of the next; the last one's standard output and every
  // one's standard error go to the output pipe; the first reads nothing.
  Status Start(const std::vector<std::vector<std::string>>& commands);
  bool Exists() const { return !codes_.empty(); }

  // One pass: appends what is available to `text` and returns its byte count.
  size_t ReadAvailable(std::string* text);
  // Reaps what has ended. The exit code of the pipeline once every child has
  // ended (the last command's, or else the first non-zero one; 128 + the
  // signal for a child a signal ended; on Windows the code Windows reports),
  // `still_active` while one runs.
  int ExitCode(int still_active);
  // Waits up to `ms` for output or the end of a child.
  void WaitForOutput(int ms) const;

  // Asks every child to end as the user's interrupt key would: SIGINT to the
  // group; on Windows a Ctrl+Break to each child's console process group.
  void Interrupt() const;
  void Stop();  // ends what still runs, reaps it, closes the pipe

 private:
  bool Unreaped() const;
  // What ExitCode reports once every child has ended.
  int PipelineExitCode(int still_active) const;

  std::vector<int> codes_;  // one per child, -1 while running
  bool eof_ = false;
#ifdef _WIN32
  std::vector<void*> processes_;  // process handles
  std::vector<unsigned long> ids_;
  void* job_ = nullptr;       // the job object holding every child
  void* out_read_ = nullptr;  // the output pipe's read end
#else
  std::vector<pid_t> pids_;
  pid_t group_ = 0;
  int out_fd_ = -1;
#endif
};

#ifdef _WIN32
// One argument quoted for a Windows command line, so that the C runtime's
// parser gives it back unchanged (the program name excepted).
std::wstring QuoteWindowsArgument(const std::wstring& arg);
#endif

}  // namespace lyr::burn
