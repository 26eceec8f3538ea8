// The disk watch's wake channel and the trace and folder back ends, on
// every platform (Windows under Wine: no USB disk ever arrives there, so
// arrivals are tested on Linux only, in the discovery tests).
#include "platform/disk_watch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/program_folders.h"
#include "platform/trace.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

TEST(DiskWatch, WakesAreKeptUntilWaitedForOrCleared) {
  lyr_test::TempDir dir;
  std::filesystem::create_directories(dir / "block");
  lyr::DiskWatch watch(dir.path().string());
  ASSERT_TRUE(watch.Usable());
  watch.StartMonitor();
  EXPECT_FALSE(watch.Wait(50ms));
  // A wake before the wait is not lost...
  watch.Wake();
  EXPECT_TRUE(watch.Wait(5s));
  // ...and counts once.
  EXPECT_FALSE(watch.Wait(20ms));
  watch.Wake();
  watch.ClearWakes();
  EXPECT_FALSE(watch.Wait(20ms));
  // A wake from another thread ends a wait without a timeout.
  std::thread waker([&] {
    std::this_thread::sleep_for(50ms);
    watch.Wake();
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(watch.Wait(-1ms));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  waker.join();
  watch.StopMonitor();
}

TEST(Trace, FormatsSizesAndLongTextsWhole) {
  lyr::SetTraceEnabled(true);
  testing::internal::CaptureStderr();
  lyr::Trace("%zu bytes at %lld\n", size_t{4096}, -5LL);
  const std::string long_text(3000, 'x');
  lyr::Trace("[%s]\n", long_text.c_str());
  lyr::SetTraceEnabled(false);
  lyr::Trace("hidden\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "4096 bytes at -5\n[" + long_text + "]\n");
}

TEST(ProgramFolders, NameTheProgramAndAnAbsoluteSettingsFolder) {
  const std::filesystem::path exe = lyr::ExecutablePath();
  EXPECT_TRUE(exe.is_absolute()) << exe;
  EXPECT_TRUE(std::filesystem::exists(exe)) << exe;
#ifdef _WIN32
  // %APPDATA% of Wine's (or the user's) profile.
  const std::filesystem::path home = lyr::UserConfigHome();
  EXPECT_TRUE(home.is_absolute()) << home;
#else
  const struct {
    const char* xdg;
    const char* home;
    const char* expected;
  } cases[] = {{"/cfg", "/home/u", "/cfg"},
               {nullptr, "/home/u", "/home/u/.config"},
               {"relative", "/home/u", "/home/u/.config"},
               {"", "/home/u", "/home/u/.config"},
               {nullptr, "relative", ""},
               {nullptr, nullptr, ""}};
  for (const auto& c : cases) EXPECT_EQ(lyr::XdgConfigHome(c.xdg, c.home), c.expected);
#endif
}

}  // namespace
