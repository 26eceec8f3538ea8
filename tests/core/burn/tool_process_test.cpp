// ToolProcess against this test program itself, started again as a small
// child (LYR_TOOL_PROCESS_CHILD set): it echoes its arguments, copies its
// input, fails with a code or hangs, so that both back ends are held to the
// same behaviour without any outside program.
#include "burn/tool_process.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/program_folders.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h:
#include <shellapi.h>

#include "platform/win32/wide_path.h"
#else
#include <unistd.h>

#include <fstream>
#include <iterator>
#endif

namespace {

constexpr const char* kChildVariable = "LYR_TOOL_PROCESS_CHILD";
constexpr int kStillActive = 259;

// The arguments as the child received them, in UTF-8.
std::vector<std::string> OwnArguments() {
  std::vector<std::string> args;
#ifdef _WIN32
  int n = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &n);
  for (int i = 0; i < n; ++i) args.push_back(lyr::Utf8Text(wide[i]));
  ::LocalFree(wide);
#else
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (size_t at = 0; at < all.size();) {
    const size_t end = all.find('\0', at);
    args.push_back(all.substr(at, end - at));
    at = end + 1;
  }
#endif
  return args;
}

// echo ARG...: one argument a line; cat: input to output; exit N: a line on
// stderr, then code N; hang: until ended.
int RunAsChild() {
#ifdef _WIN32
  ::_setmode(::_fileno(stdin), _O_BINARY);
  ::_setmode(::_fileno(stdout), _O_BINARY);
  ::_setmode(::_fileno(stderr), _O_BINARY);
#endif
  const std::vector<std::string> args = OwnArguments();
  const std::string role = args.size() > 1 ? args[1] : "";
  if (role == "echo") {
    for (size_t i = 2; i < args.size(); ++i) std::printf("%s\n", args[i].c_str());
    return 0;
  }
  if (role == "cat") {
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0;) std::fwrite(buffer, 1, n, stdout);
    return 0;
  }
  if (role == "exit" && args.size() > 2) {
    std::fprintf(stderr, "failing with %s\n", args[2].c_str());
    return std::atoi(args[2].c_str());
  }
  if (role == "hang") {
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  return 100;
}

const bool kChildRan = [] {
  if (std::getenv(kChildVariable) == nullptr) return false;
  const int code = RunAsChild();
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}();

void SetChildVariable(bool on) {
#ifdef _WIN32
  ::_putenv_s(kChildVariable, on ? "1" : "");
#else
  if (on)
    ::setenv(kChildVariable, "1", 1);
  else
    ::unsetenv(kChildVariable);
#endif
}

class ToolProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(kChildRan);
    self_ = lyr::ExecutablePath();
    ASSERT_FALSE(self_.empty());
    SetChildVariable(true);
  }
  void TearDown() override { SetChildVariable(false); }

  std::vector<std::string> Child(std::vector<std::string> args) {
    args.insert(args.begin(), self_);
    return args;
  }

  // Runs to the end; the pipeline's exit code and everything it printed.
  int RunAll(const std::vector<std::vector<std::string>>& commands, std::string* out) {
    lyr::burn::ToolProcess process;
    const lyr::Status started = process.Start(commands);
    EXPECT_TRUE(started) << (started ? "" : started.error().Message());
    if (!started) return -1;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
      const int code = process.ExitCode(kStillActive);
      const size_t got = process.ReadAvailable(out);
      if (code != kStillActive && got == 0) return code;
      if (std::chrono::steady_clock::now() > until) return -2;
      process.WaitForOutput(20);
    }
  }

  std::string self_;
};

TEST_F(ToolProcessTest, ArgumentsArriveAsGivenWithoutAShell) {
  const std::vector<std::string> args = {
      "plain",       "two words",  "",         "tab\there", "\"quoted\"", "say \"hi\" now",
      "back\\slash", "trailing\\", "a\\\\\"b", "\\\\",      "$(touch x)", "|",
      ";",           "& echo no",  "%PATH%",   "^",         "*.wav",      "Ünïcödé €"};
  std::vector<std::string> argv = Child({"echo"});
  argv.insert(argv.end(), args.begin(), args.end());
  std::string out;
  ASSERT_EQ(RunAll({argv}, &out), 0);
  std::string expected;
  for (const auto& a : args) expected += a + "\n";
  EXPECT_EQ(out, expected);
}

TEST_F(ToolProcessTest, PipelineFeedsEachIntoTheNextAndReportsTheRightCode) {
  struct Case {
    std::vector<std::string> first, second;
    int code;
    std::string out;
  };
  const std::vector<Case> cases = {
      {{"echo", "one", "two"}, {"cat"}, 0, "one\ntwo\n"},
      // The last command's failure wins; an earlier one shows when the last succeeded.
      {{"exit", "3"}, {"cat"}, 3, "failing with 3\n"},
      {{"echo", "x"}, {"exit", "5"}, 5, "failing with 5\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first[0] + " | " + c.second[0]);
    std::string out;
    EXPECT_EQ(RunAll({Child(c.first), Child(c.second)}, &out), c.code);
    EXPECT_EQ(out, c.out);
  }
  // Both standard error streams reach the one pipe, in either order.
  std::string out;
  EXPECT_EQ(RunAll({Child({"exit", "3"}), Child({"exit", "5"})}, &out), 5);
  EXPECT_TRUE(out == "failing with 3\nfailing with 5\n" || out == "failing with 5\nfailing with 3\n") << out;
}

TEST_F(ToolProcessTest, StartRefusesAMissingProgramAndASecondPipeline) {
  lyr::burn::ToolProcess process;
  const lyr::Status missing = process.Start({{self_ + "-no-such-program"}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, lyr::kErrorFileNotFound);
  EXPECT_FALSE(process.Exists());

  ASSERT_TRUE(process.Start({Child({"hang"})}));
  EXPECT_FALSE(process.Start({Child({"echo"})}));  // one pipeline at a time
  process.Stop();
  EXPECT_FALSE(process.Exists());
}

TEST_F(ToolProcessTest, InterruptAndStopEndEveryChildOfThePipeline) {
  for (const bool interrupt : {true, false}) {
    SCOPED_TRACE(interrupt ? "Interrupt" : "Stop");
#ifdef _WIN32
    // A console break reaches only children sharing this program's console;
    // without one (a service, a test run without a terminal) the caller
    // stops the pipeline after its grace time.
    if (interrupt && ::GetConsoleWindow() == nullptr) continue;
#endif
    lyr::burn::ToolProcess process;
    ASSERT_TRUE(process.Start({Child({"hang"}), Child({"hang"})}));
    EXPECT_EQ(process.ExitCode(kStillActive), kStillActive);
    const auto asked = std::chrono::steady_clock::now();
    if (interrupt) {
      process.Interrupt();
      int code = kStillActive;
      while ((code = process.ExitCode(kStillActive)) == kStillActive &&
             std::chrono::steady_clock::now() - asked < std::chrono::seconds(10))
        process.WaitForOutput(20);
      EXPECT_NE(code, kStillActive);
      EXPECT_NE(code, 0);
    }
    process.Stop();
    EXPECT_FALSE(process.Exists());
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(10));
  }
}

#ifdef _WIN32
// What CommandLineToArgvW reads back from the quoted form.
TEST(QuoteWindowsArgument, ParsesBackToTheSameArgument) {
  for (const std::wstring arg : {L"", L"plain", L"two words", L"\"", L"a\\b", L"a\\\\\"b", L"end\\",
                                 L"end\\\\", L" lead", L"tab\there", L"\\\"\\", L"Ünï €"}) {
    const std::wstring line = L"prog " + lyr::burn::QuoteWindowsArgument(arg);
    int n = 0;
    wchar_t** parsed = ::CommandLineToArgvW(line.c_str(), &n);
    ASSERT_EQ(n, 2) << lyr::Utf8Text(line);
    EXPECT_EQ(std::wstring(parsed[1]), arg) << lyr::Utf8Text(line);
    ::LocalFree(parsed);
  }
}
#endif

}  // namespace
