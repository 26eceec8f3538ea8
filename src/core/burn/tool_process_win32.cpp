// The Windows children: CreateProcessW on a command line quoted by the rules
// the C runtime parses it back with (no cmd.exe in between), every child in
// one job object. The job ends the whole pipeline at once on Stop and takes
// the children along if this program dies.
//
// A cancel is a Ctrl+Break to each child, which starts as the root of a
// console process group of its own: a job object can only terminate, and the
// writer must get the chance to stop the laser and release the drive first.
// Ctrl+C cannot be aimed at one group, and Ctrl+Break in a group of its own
// never reaches this program. Without a console to share the break goes
// nowhere; the caller then stops the pipeline after its grace time.
#include <windows.h>

#include <algorithm>
#include <climits>
#include <vector>

#include "burn/tool_process.h"
#include "platform/trace.h"
#include "platform/win32/wide_path.h"

namespace lyr::burn {

// One argument as CommandLineToArgvW and the C runtime read it back:
// backslashes are literal except before a double quote.
std::wstring QuoteWindowsArgument(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled, and the quote escaped.
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out.push_back(c);
  }
  // Before the closing quote, too.
  out.append(backslashes * 2, L'\\');
  out.push_back(L'"');
  return out;
}

namespace {

struct Handle {
  HANDLE h = nullptr;
  Handle() = default;
  explicit Handle(HANDLE handle) : h(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
  ~Handle() {
    if (h != nullptr) ::CloseHandle(h);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE Release() {
    HANDLE r = h;
    h = nullptr;
    return r;
  }
};

Error LastWindowsError(const std::string& what, uint32_t code = kErrorIoDevice) {
  return Error::Os(ErrnoFromWindowsError(::GetLastError()), what, code);
}

// The program name is read up to the next quote, without escapes: it is
// quoted plainly (a Windows file name holds no quote).
Result<std::wstring> CommandLine(const std::vector<std::string>& argv) {
  std::wstring line;
  for (size_t i = 0; i < argv.size(); ++i) {
    const std::wstring wide = WidePath(argv[i]);
    if (wide.empty() && !argv[i].empty()) return Error::Code(kErrorInvalidParameter, "not UTF-8: " + argv[i]);
    if (i == 0) {
      if (wide.empty() || wide.find(L'"') != std::wstring::npos)
        return Error::Code(kErrorInvalidParameter, "no program name: " + argv[i]);
      line = wide.find_first_of(L" \t") == std::wstring::npos ? wide : L"\"" + wide + L"\"";
    } else {
      line += L' ';
      line += QuoteWindowsArgument(wide);
    }
  }
  // CreateProcessW's limit, with its terminating zero.
  if (line.size() >= 32767) return Error::Code(kErrorInvalidParameter, "command line too long");
  return line;
}

// Starts one child, suspended until it is in the job, inheriting exactly the
// three handles given (made inheritable only for this start, so that no
// other child holds a pipe end it should not).
Result<PROCESS_INFORMATION> StartChild(const std::vector<std::string>& argv, HANDLE job, HANDLE in,
                                       HANDLE out, HANDLE err) {
  auto line = CommandLine(argv);
  if (!line) return line.error();
  HANDLE handles[3] = {in, out, err};
  const size_t count = out == err ? 2 : 3;
  for (size_t i = 0; i < count; ++i)
    ::SetHandleInformation(handles[i], HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);

  SIZE_T size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<unsigned char> storage(size);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
  bool have_attributes = ::InitializeProcThreadAttributeList(attributes, 1, 0, &size) != 0;
  if (have_attributes)
    have_attributes = ::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles,
                                                  count * sizeof(HANDLE), nullptr, nullptr) != 0;
  STARTUPINFOEXW info{};
  info.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  info.StartupInfo.hStdInput = in;
  info.StartupInfo.hStdOutput = out;
  info.StartupInfo.hStdError = err;
  DWORD flags = CREATE_SUSPENDED | CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT;
  if (have_attributes) {
    info.lpAttributeList = attributes;
    flags |= EXTENDED_STARTUPINFO_PRESENT;
    info.StartupInfo.cb = sizeof info;
  } else {
    info.StartupInfo.cb = sizeof info.StartupInfo;
  }
  PROCESS_INFORMATION pi{};
  std::wstring mutable_line = std::move(line).value();
  const BOOL started = ::CreateProcessW(nullptr, mutable_line.data(), nullptr, nullptr, TRUE, flags, nullptr,
                                        nullptr, &info.StartupInfo, &pi);
  const DWORD error = ::GetLastError();
  if (have_attributes) ::DeleteProcThreadAttributeList(attributes);
  for (size_t i = 0; i < count; ++i) ::SetHandleInformation(handles[i], HANDLE_FLAG_INHERIT, 0);
  if (!started) {
    ::SetLastError(error);
    return LastWindowsError("start " + argv[0], kErrorFileNotFound);
  }
  if (!::AssignProcessToJobObject(job, pi.hProcess)) {
    const Error e = LastWindowsError("job for " + argv[0]);
    ::TerminateProcess(pi.hProcess, 1);
    ::WaitForSingleObject(pi.hProcess, INFINITE);
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
    return e;
  }
  ::ResumeThread(pi.hThread);
  ::CloseHandle(pi.hThread);
  pi.hThread = nullptr;
  return pi;
}

}  // namespace

Status ToolProcess::Start(const std::vector<std::vector<std::string>>& commands) {
  if (Exists()) return Error::Code(kErrorInvalidParameter, "a tool is still running");
  if (commands.empty()) return Error::Code(kErrorInvalidParameter, "no command");
  for (const auto& argv : commands)
    if (argv.empty()) return Error::Code(kErrorInvalidParameter, "empty command");

  Handle job(::CreateJobObjectW(nullptr, nullptr));
  if (job.h == nullptr) return LastWindowsError("job object");
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  ::SetInformationJobObject(job.h, JobObjectExtendedLimitInformation, &limits, sizeof limits);

  HANDLE read_end = nullptr, write_end = nullptr;
  if (!::CreatePipe(&read_end, &write_end, nullptr, 0)) return LastWindowsError("pipe");
  Handle out_read(read_end), out_write(write_end);
  Handle input(::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             0, nullptr));
  if (input.h == nullptr) return LastWindowsError("open NUL");

  std::vector<HANDLE> processes;
  std::vector<DWORD> ids;
  auto fail = [&](Error e) {
    ::TerminateJobObject(job.h, 1);
    for (HANDLE p : processes) {
      ::WaitForSingleObject(p, INFINITE);
      ::CloseHandle(p);
    }
    return e;
  };
  for (size_t i = 0; i < commands.size(); ++i) {
    const bool last = i + 1 == commands.size();
    Handle link_read, link_write;
    if (!last) {
      if (!::CreatePipe(&read_end, &write_end, nullptr, 0)) return fail(LastWindowsError("pipe"));
      link_read.h = read_end;
      link_write.h = write_end;
    }
    auto child = StartChild(commands[i], job.h, input.h, last ? out_write.h : link_write.h, out_write.h);
    if (!child) return fail(child.error());
    Trace("burn: started %s (pid %lu)\n", commands[i][0].c_str(), child.value().dwProcessId);
    processes.push_back(child.value().hProcess);
    ids.push_back(child.value().dwProcessId);
    // The next child reads what this one writes; this program keeps no end
    // of the link, so each side sees the other's end.
    ::CloseHandle(input.Release());
    input.h = link_read.Release();
  }
  processes_ = std::move(processes);
  ids_.assign(ids.begin(), ids.end());
  codes_.assign(processes_.size(), -1);
  job_ = job.Release();
  out_read_ = out_read.Release();
  eof_ = false;
  return {};
}

size_t ToolProcess::ReadAvailable(std::string* text) {
  size_t total = 0;
  if (out_read_ == nullptr || eof_) return 0;
  char buffer[65536];
  for (;;) {
    // An anonymous pipe cannot be read without blocking: read only what it holds.
    DWORD available = 0;
    if (!::PeekNamedPipe(out_read_, nullptr, 0, nullptr, &available, nullptr)) {
      // Every writer closed its end.
      eof_ = true;
      break;
    }
    if (available == 0) break;
    DWORD got = 0;
    if (!::ReadFile(out_read_, buffer, std::min<DWORD>(available, sizeof buffer), &got, nullptr) ||
        got == 0) {
      eof_ = true;
      break;
    }
    text->append(buffer, got);
    total += got;
  }
  return total;
}

int ToolProcess::ExitCode(int still_active) {
  bool running = false;
  for (size_t i = 0; i < processes_.size(); ++i) {
    if (codes_[i] >= 0) continue;
    if (::WaitForSingleObject(processes_[i], 0) != WAIT_OBJECT_0) {
      running = true;
      continue;
    }
    DWORD code = 0;
    if (!::GetExitCodeProcess(processes_[i], &code)) code = 127;
    // An NTSTATUS (a crash) does not fit the positive range: keep it non-zero.
    codes_[i] = code <= static_cast<DWORD>(INT_MAX) ? static_cast<int>(code)
                                                    : static_cast<int>(code & 0xFFFF) | 0x100;
  }
  return running ? still_active : PipelineExitCode(still_active);
}

void ToolProcess::WaitForOutput(int ms) const {
  // Neither anonymous pipes nor their events can be waited on: look every
  // few milliseconds, and wake at once when a child ends.
  std::vector<HANDLE> running;
  for (size_t i = 0; i < processes_.size(); ++i)
    if (codes_[i] < 0) running.push_back(processes_[i]);
  const ULONGLONG until = ::GetTickCount64() + static_cast<ULONGLONG>(ms > 0 ? ms : 0);
  for (;;) {
    DWORD available = 0;
    if (out_read_ != nullptr && !eof_ &&
        (!::PeekNamedPipe(out_read_, nullptr, 0, nullptr, &available, nullptr) || available > 0))
      return;
    const ULONGLONG now = ::GetTickCount64();
    if (now >= until) return;
    const DWORD slice = static_cast<DWORD>(std::min<ULONGLONG>(until - now, 5));
    if (running.empty() || running.size() > MAXIMUM_WAIT_OBJECTS) {
      ::Sleep(slice);
    } else if (::WaitForMultipleObjects(static_cast<DWORD>(running.size()), running.data(), FALSE, slice) !=
               WAIT_TIMEOUT) {
      return;
    }
  }
}

void ToolProcess::Interrupt() const {
  for (size_t i = 0; i < ids_.size(); ++i)
    if (codes_[i] < 0 && !::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, ids_[i]))
      Trace("burn: no break for pid %lu (error %lu)\n", ids_[i], ::GetLastError());
}

void ToolProcess::Stop() {
  if (job_ != nullptr && Unreaped()) ::TerminateJobObject(job_, 128 + 9);
  for (size_t i = 0; i < processes_.size(); ++i) {
    if (codes_[i] < 0) ::WaitForSingleObject(processes_[i], INFINITE);
    ::CloseHandle(processes_[i]);
  }
  processes_.clear();
  ids_.clear();
  codes_.clear();
  if (job_ != nullptr) ::CloseHandle(job_);
  job_ = nullptr;
  if (out_read_ != nullptr) ::CloseHandle(out_read_);
  out_read_ = nullptr;
  eof_ = false;
}

}  // namespace lyr::burn
