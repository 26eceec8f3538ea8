// The tool runner driving the stand-in writer under each of its three names,
// with the real genisoimage as the image maker.
#include "burn/burner_tools.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "burn/drive_watcher.h"
#include "platform/last_error.h"
#include "support/command_output.h"
#include "support/temp_dir.h"

namespace lyr::burn {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using lyr_test::CommandOutput;

// A missing or unreadable file yields an empty string rather than an error; Gone relies on this.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Each write truncates, so a test can replace a state file completely between steps.
void WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// A CD-format WAVE file of `frames` stereo frames.
void WriteCdWave(const fs::path& path, uint32_t frames, int16_t value) {
  // Each stereo frame holds two 16-bit samples, which is 4 bytes.
  const uint32_t data = frames * 4;
  std::string h = "RIFF";
  auto u32 = [&](uint32_t v) {
    // WAVE fields are little-endian, so the low byte is pushed first.
    for (int i = 0; i < 4; ++i) h.push_back(static_cast<char>(v >> (8 * i)));
  };
  auto u16 = [&](uint16_t v) {
    h.push_back(static_cast<char>(v));
    h.push_back(static_cast<char>(v >> 8));
  };
  // The RIFF size counts everything after its own 8 bytes: the 36 header bytes plus the data. For
  // example, 44100 frames give 176400 data bytes and a RIFF size of 176436.
  u32(data + 36);
  h += "WAVEfmt ";
  u32(16);
  u16(1);
  u16(2);
  u32(44100);
  // The byte rate is 44100 frames per second times 4 bytes each.
  u32(176400);
  u16(4);
  u16(16);
  h += "data";
  u32(data);
  // Both channels of every frame carry the same value, which gives frames * 2 samples.
  for (uint32_t i = 0; i < frames * 2; ++i) u16(static_cast<uint16_t>(value));
  WriteFile(path, h);
}

// Pairs the writer program's file name with the kind BurnerTools is expected to detect when it
// runs that program.
struct Persona {
  const char* name;
  WriterKind kind;
};
// Lets gtest show a parameter by its program name.
void PrintTo(const Persona& p, std::ostream* os) { *os << p.name; }

class BurnerToolsTest : public ::testing::TestWithParam<Persona> {
 protected:
  // LYR_BURN_EMU_STATE points the writer program at this test's own state folder. The tests write
  // drives.txt, disc-0,0,0.txt and refused.txt there, and read back calls.log, the burned images
  // and hung.pid.
  void SetUp() override {
    state_ = tmp_ / "state";
    fs::create_directories(state_);
    fs::create_directories(tmp_ / "work");
    ::setenv("LYR_BURN_EMU_STATE", state_.c_str(), 1);
    // Two drives are listed; the tests expect only the one at 0,0,0 to count as a writer.
    WriteFile(state_ / "drives.txt",
              "0,0,0 'HL-DT-ST' 'DVDRAM GH22NS50' 0x1FFF 0x1FEE\n"
              "1,0,0 'hp' 'DVD-ROM SU-108GB' 0x0011 0x0\n");
    // free is counted in 2048-byte blocks, as the first disc-query case shows.
    SetDisc("kind=CD-R\nblank=1\nfree=359849\n");
    // The writer kind is learned from the program given here, which is why Writer() can be
    // compared with the parameter's kind.
    tools_.UseTools(std::string(LYR_BURN_EMU_BIN) + "/" + GetParam().name, "/usr/bin/genisoimage");
    // Generated files such as pathlist.lst go into this folder.
    tools_.SetBurnTempFolder((tmp_ / "work").string());
  }
  void TearDown() override { ::unsetenv("LYR_BURN_EMU_STATE"); }

  // Device 0 in the calls corresponds to the drive at address 0,0,0, and this file describes the
  // disc in it.
  void SetDisc(const std::string& text) { WriteFile(state_ / "disc-0,0,0.txt", text); }

  // Polls every 10 ms until the tool ends; the percentages seen and the
  // error text gathered.
  int PollToEnd(bool audio, std::vector<int>* percents, std::string* errors) {
    // kStillActive means the child has not ended yet; if the deadline passes first, this value is
    // returned.
    int exit_code = kStillActive, percent = 0;
    // The 20 s limit makes a burn that never ends fail the test instead of blocking it.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (exit_code == kStillActive && std::chrono::steady_clock::now() < deadline) {
      std::string error_text;
      const int r = audio ? tools_.PollAudioBurn(&exit_code, &percent, &error_text)
                          : tools_.PollDataBurn(&exit_code, &percent, &error_text);
      // A nonzero poll result means there was no child to poll; -1 keeps that apart from any exit
      // code.
      if (r != 0) return -1;
      *errors += error_text;
      // A percentage is recorded only when it changes, so the vector is the sequence of distinct
      // steps.
      if (percents->empty() || percents->back() != percent) percents->push_back(percent);
      std::this_thread::sleep_for(10ms);
    }
    return exit_code;
  }

  // Track i gets frames + i frames at level 100 * (i + 1), so every track differs in both length
  // and content.
  std::vector<std::string> Tracks(int count, uint32_t frames) {
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) {
      paths.push_back((tmp_ / ("t" + std::to_string(i) + ".wav")).string());
      WriteCdWave(paths.back(), frames + static_cast<uint32_t>(i), static_cast<int16_t>(100 * (i + 1)));
    }
    return paths;
  }

  lyr_test::TempDir tmp_;
  fs::path state_;
  BurnerTools tools_;
};

TEST_P(BurnerToolsTest, LearnsTheWriterAndListsItsDrives) {
  EXPECT_EQ(tools_.Writer(), GetParam().kind);
  ASSERT_EQ(tools_.ScanBurnerDrives(), 0);
  // Only the drive at 0,0,0 is a writer; the drive at 1,0,0 is listed but cannot write.
  ASSERT_EQ(tools_.GetWriterCount(), 1);
  const BURN_DRIVE_INFO writer = tools_.GetWriterInfo(0);
  EXPECT_EQ(writer.device, 0u);
  // rfind with position 0 tests for a prefix; the name joins vendor and model with no space
  // between them.
  EXPECT_EQ(std::string(writer.name).rfind("HL-DT-STDVDRAM GH22NS50", 0), 0u) << writer.name;
  // What each writer can tell: wodim's page 2A has no DVD+ kinds.
  EXPECT_EQ(writer.write_capabilities & (MEDIA_CDR | MEDIA_CDRW | MEDIA_DVDR | MEDIA_DVDRAM),
            MEDIA_CDR | MEDIA_CDRW | MEDIA_DVDR | MEDIA_DVDRAM);
  // DVD+R capability is expected from every writer except wodim.
  EXPECT_EQ((writer.write_capabilities & MEDIA_DVDPLUSR) != 0, GetParam().kind != WriterKind::kWodim);
  EXPECT_EQ(tools_.GetWriterInfo(1).device, 0u);
  // An index of -1 gives an entry whose name is empty.
  EXPECT_EQ(tools_.GetWriterInfo(-1).name[0], '\0');

  uint32_t read = 0, write = 1;
  // A listed drive that cannot write still succeeds, with read capabilities and a write mask of
  // zero.
  EXPECT_EQ(tools_.GetDriveCapabilities(0x10000, &read, &write), 0);  // the reader: listed, no writer
  EXPECT_EQ(write, 0u);
  EXPECT_NE(read & MEDIA_DVDROM, 0u);
  // A device number that matches no listed drive returns 1.
  EXPECT_EQ(tools_.GetDriveCapabilities(0x20000, &read, &write), 1);

  WriteFile(state_ / "drives.txt", "");
  // Rescanning after drives.txt is emptied clears the earlier list rather than keeping it.
  ASSERT_EQ(tools_.ScanBurnerDrives(), 0);
  EXPECT_EQ(tools_.GetWriterCount(), 0);
}

TEST_P(BurnerToolsTest, DiscQueryWithEachWritersOwnCommands) {
  struct Case {
    const char* disc;
    uint32_t kind;
    uint64_t free_bytes;
  } cases[] = {
      {"kind=CD-R\nblank=1\nfree=359849\n", MEDIA_CDR, 359849ull * 2048},
      {"kind=CD-RW\nblank=0\nfree=0\n", MEDIA_CDRW, 0},
      {"kind=CD-R\nblank=0\nfree=0\n", MEDIA_CDROM, 0},  // a full disc
      {"kind=none\n", 0, 0},
      {"kind=DVD+RW\nblank=0\n", MEDIA_DVDPLUSRW, 4700372992ull},
  };
  for (const auto& c : cases) {
    SetDisc(c.disc);
    // The starting values of 99 show that the query writes both outputs, including zeros.
    uint32_t kind = 99;
    uint64_t free_bytes = 99;
    EXPECT_EQ(tools_.QueryDiscInfo(0, &kind, &free_bytes), 0) << c.disc;
    EXPECT_EQ(kind, c.kind) << c.disc;
    EXPECT_EQ(free_bytes, c.free_bytes) << c.disc;
  }
  uint32_t kind;
  uint64_t free_bytes;
  EXPECT_EQ(tools_.QueryDiscInfo(0x20000, &kind, &free_bytes), 1);  // no such drive
  // wodim is never asked for the -minfo it refuses.
  const std::string calls = ReadFile(state_ / "calls.log");
  // The writer records its arguments in calls.log; -minfo appears there exactly when the writer is
  // not wodim.
  EXPECT_EQ(calls.find("-minfo") == std::string::npos, GetParam().kind == WriterKind::kWodim);
}

TEST_P(BurnerToolsTest, QuickBlankFallsBackToOneFullBlank) {
  SetDisc("kind=CD-RW\nblank=0\nfree=0\nfault=blank-needs-all\n");
  // This call fails without any blank=fast or blank=all reaching the log, so both counts below
  // come from the second call: one quick attempt, then one full blank.
  EXPECT_EQ(tools_.BlankDisc(0, 1), 1);
  ASSERT_EQ(tools_.BlankDisc(0, 0), 0);
  const std::string calls = ReadFile(state_ / "calls.log");
  size_t fast = 0, all = 0;
  // Each match moves the search on by one character, so every occurrence is counted once.
  for (size_t at = 0; (at = calls.find("blank=fast", at)) != std::string::npos; ++at) ++fast;
  for (size_t at = 0; (at = calls.find("blank=all", at)) != std::string::npos; ++at) ++all;
  EXPECT_EQ(fast, 1u);
  EXPECT_EQ(all, 1u);
  uint32_t kind;
  uint64_t free_bytes;
  ASSERT_EQ(tools_.QueryDiscInfo(0, &kind, &free_bytes), 0);
  EXPECT_EQ(kind, MEDIA_CDRW);
  // After the full blank the disc reports free space again.
  EXPECT_GT(free_bytes, 0u);
}

TEST_P(BurnerToolsTest, DataBurnWritesTheImageTheMakerBuilt) {
  WriteFile(tmp_ / "one.txt", "first file\n");
  // '=' separates the two sides of a path-list line, so this name tests the escaping.
  WriteFile(tmp_ / "two=2.txt", std::string(300000, 'x'));
  const std::vector<GraftPoint> grafts = {{(tmp_ / "one.txt").string(), "\\Music\\one.txt"},
                                          {(tmp_ / "two=2.txt").string(), "\\two=2.txt"}};
  uint64_t sectors = 0;
  ASSERT_EQ(tools_.EstimateImageSize(grafts, &sectors), 0);
  EXPECT_GT(sectors, 150u);
  // Each line reads disc path = local path. Backslashes in the disc path become slashes, the
  // leading slash is dropped, and '=' is written as "\=" on both sides.
  EXPECT_EQ(ReadFile(tmp_ / "work" / "pathlist.lst"), "Music/one.txt=" + (tmp_ / "one.txt").string() +
                                                          "\ntwo\\=2.txt=" + (tmp_ / "two\\=2.txt").string() +
                                                          "\n");

  // Each image maker, its image piped into the writer.
  for (const char* maker : {"/usr/bin/genisoimage", "/usr/bin/xorrisofs"}) {
    // The writer stays the same and only the image maker changes, so both makers are tested
    // against each writer.
    tools_.UseTools(tools_.WriterPath(), maker);
    SetDisc("kind=CD-R\nblank=1\nfree=359849\n");
    ASSERT_EQ(tools_.EstimateImageSize(grafts, &sectors), 0);
    ASSERT_EQ(tools_.StartDataBurn(0, "", grafts, 0, MEDIA_CDR), 0);
    std::vector<int> percents;
    std::string errors;
    EXPECT_EQ(PollToEnd(false, &percents, &errors), 0) << maker;
    EXPECT_EQ(errors, "") << maker;
    // A successful burn ends at 100 percent.
    EXPECT_EQ(percents.back(), 100);

    const fs::path iso = state_ / "burned" / "0,0,0" / "image.iso";
    EXPECT_EQ(fs::file_size(iso), sectors * 2048) << maker;
    EXPECT_EQ(CommandOutput("isoinfo -J -i '" + iso.string() + "' -x /Music/one.txt"), "first file\n")
        << maker;
    EXPECT_EQ(CommandOutput("isoinfo -J -i '" + iso.string() + "' -x /two=2.txt").size(), 300000u) << maker;
    // With an empty label, the image's volume id reads "CD".
    EXPECT_NE(CommandOutput("isoinfo -d -i '" + iso.string() + "'").find("Volume id: CD\n"),
              std::string::npos);
  }
  const std::string calls = ReadFile(state_ / "calls.log");
  // The CD-R data burn passes -tao to the writer; the DVD-R burn below passes -dao.
  EXPECT_NE(calls.find("-tao\n"), std::string::npos);
}

TEST_P(BurnerToolsTest, UserTextNeverReachesAShell) {
  // Quotes, separators, substitutions and a pipe stay one argument each.
  const std::string label = "a\";touch L;$(touch M)|`x`";
  const std::string name = "b';touch N;$(touch O)|.txt";
  WriteFile(tmp_ / name, "payload");
  const std::vector<GraftPoint> grafts = {{(tmp_ / name).string(), "\\" + name}};
  const fs::path old = fs::current_path();
  // The working folder is switched so that a stray relative touch would create its file here; both
  // folders are checked afterwards.
  fs::current_path(tmp_ / "work");
  ASSERT_EQ(tools_.StartDataBurn(0, label, grafts, 0, MEDIA_DVDR), 0);
  std::vector<int> percents;
  std::string errors;
  EXPECT_EQ(PollToEnd(false, &percents, &errors), 0);
  fs::current_path(old);
  EXPECT_EQ(errors, "");
  for (const char* f : {"L", "M", "N", "O"}) {
    EXPECT_FALSE(fs::exists(tmp_ / "work" / f)) << f;
    EXPECT_FALSE(fs::exists(tmp_ / f)) << f;
  }
  const fs::path iso = state_ / "burned" / "0,0,0" / "image.iso";
  // The whole label, metacharacters included, reaches the volume id unchanged.
  EXPECT_NE(CommandOutput("isoinfo -d -i '" + iso.string() + "'").find("Volume id: " + label + "\n"),
            std::string::npos);
  // (Joliet names turn ';' into '_'.)
  EXPECT_NE(CommandOutput("isoinfo -J -f -i '" + iso.string() + "'").find("/b'_touch N_$(touch O)|.txt"),
            std::string::npos);
  EXPECT_NE(ReadFile(state_ / "calls.log").find("-dao\n"), std::string::npos);
}

TEST_P(BurnerToolsTest, AudioBurnOfFourTracksReportsEachTrack) {
  // track_delay_ms slows the writer down so that each track's progress can be seen by the 10 ms
  // polls.
  SetDisc("kind=CD-R\nblank=1\nfree=359849\ntrack_delay_ms=300\n");
  const auto tracks = Tracks(4, 44100);
  ASSERT_EQ(tools_.StartAudioBurn(0, tracks), 0);
  std::vector<int> percents;
  std::string errors;
  EXPECT_EQ(PollToEnd(true, &percents, &errors), 0);
  EXPECT_EQ(errors, "");
  // Progress advances by whole tracks: with four tracks, each finished track adds 25.
  EXPECT_EQ(percents, (std::vector<int>{0, 25, 50, 75, 100}));
  for (int i = 0; i < 4; ++i) {
    const fs::path track = state_ / "burned" / "0,0,0" / ("track0" + std::to_string(i + 1) + ".cdda");
    const uint64_t bytes = (44100ull + static_cast<uint64_t>(i)) * 4;
    // Track data is rounded up to whole 2352-byte sectors. Track 1 has 176400 bytes, exactly 75
    // sectors; track 2 has 176404 bytes, which rounds up to 76 sectors, or 178752 bytes.
    EXPECT_EQ(fs::file_size(track), (bytes + 2351) / 2352 * 2352) << track;
  }
}

TEST_P(BurnerToolsTest, CancelEndsAHangingBurn) {
  SetDisc("kind=CD-R\nblank=1\nfree=359849\nfault=hang\n");
  ASSERT_EQ(tools_.StartAudioBurn(0, Tracks(2, 4410)), 0);
  int exit_code = 0, percent = 0;
  std::string error_text;
  // The pause gives the burn time to start and reach the hang before the first poll.
  std::this_thread::sleep_for(200ms);
  ASSERT_EQ(tools_.PollAudioBurn(&exit_code, &percent, &error_text), 0);
  EXPECT_EQ(exit_code, kStillActive);
  tools_.InterruptToolProcess();
  std::vector<int> percents;
  std::string errors;
  // A child ended by SIGINT is expected to report exit code 128 + SIGINT.
  EXPECT_EQ(PollToEnd(true, &percents, &errors), 128 + SIGINT);
  EXPECT_NE(errors, "");                                                  // an interrupted burn is no success
  // Once the child has been collected, polling returns 1 because there is no child left.
  EXPECT_EQ(tools_.PollAudioBurn(&exit_code, &percent, &error_text), 1);  // no child any more
}

TEST_P(BurnerToolsTest, InjectedFaultsEndInErrorText) {
  struct Case {
    const char* disc;
    bool audio;
  } cases[] = {
      {"kind=CD-R\nblank=1\nfree=359849\nfault=error-midway\n", true},
      {"kind=CD-R\nblank=1\nfree=359849\nfault=error-midway\n", false},
      {"kind=CD-R\nblank=1\nfree=359849\nfault=fail\n", true},
      {"kind=CD-R\nblank=1\nfree=359849\nfault=fail-silent\n", false},
      {"kind=CD-R\nblank=1\nfree=10\n", true},  // full
      {"kind=none\n", false},
      {"kind=CD-R\nblank=1\nfree=359849\nfault=wrong-disc\n", true},
  };
  WriteFile(tmp_ / "f.bin", std::string(200000, 'y'));
  // Each fault must leave error text behind, and the final percentage still reads 100 even though
  // the burn failed.
  for (const auto& c : cases) {
    SetDisc(c.disc);
    if (c.audio)
      ASSERT_EQ(tools_.StartAudioBurn(0, Tracks(2, 44100)), 0);
    else
      ASSERT_EQ(tools_.StartDataBurn(0, "X", {{(tmp_ / "f.bin").string(), "/f.bin"}}, 0, MEDIA_CDR), 0);
    std::vector<int> percents;
    std::string errors;
    // The exit code is not checked here; the judgement rests on the error text and the last
    // percentage.
    PollToEnd(c.audio, &percents, &errors);
    EXPECT_NE(errors, "") << c.disc;
    EXPECT_EQ(percents.back(), 100) << c.disc;
  }
}

TEST_P(BurnerToolsTest, ARefusedScanFailsWithTheWritersText) {
  // refused.txt lists the options the writer rejects, so the scan fails and the writer's own
  // complaint is kept.
  WriteFile(state_ / "refused.txt", "-scanbus\n");
  EXPECT_EQ(tools_.ScanBurnerDrives(), 1);
  EXPECT_NE(tools_.LastToolError().find("Bad Option: -scanbus."), std::string::npos)
      << tools_.LastToolError();
  // The BurnerDrives wrapper reports the same refusal as kErrorIoDevice.
  const Status scanned = BurnerDrives(tools_).ScanBurnerDrives();
  ASSERT_FALSE(scanned);
  EXPECT_EQ(scanned.error().code, kErrorIoDevice);
}

// The process a hung writer had must be gone, reaped.
bool Gone(const fs::path& pid_file) {
  // The "0" prefix turns an empty or missing pid file into pid 0, which fails the pid > 0 test.
  const pid_t pid = static_cast<pid_t>(std::stol("0" + ReadFile(pid_file)));
  // kill with signal 0 still succeeds on a child that is dead but not yet reaped, so ESRCH shows
  // the process was both ended and collected.
  return pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH;
}

TEST_P(BurnerToolsTest, AHungWriterIsStoppedByTheQueryLimitOrTheCancel) {
  SetDisc("kind=CD-R\nblank=1\nfree=359849\nfault=hang-query\n");
  // The query is allowed 300 ms before the hung writer is stopped; the check below only requires
  // an answer within 5 s.
  tools_.SetQueryLimit(300ms);
  uint32_t kind = 0;
  uint64_t free_bytes = 0;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(tools_.QueryDiscInfo(0, &kind, &free_bytes), 1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_NE(tools_.LastToolError().find("did not answer within"), std::string::npos)
      << tools_.LastToolError();
  EXPECT_TRUE(Gone(state_ / "hung.pid"));

  SetDisc("kind=CD-RW\nblank=0\nfree=0\nfault=hang-blank\n");
  // Removing the pid file keeps the cancel check false until the hanging writer writes the file
  // again, so cancellation fires only once the blank is under way.
  fs::remove(state_ / "hung.pid");
  tools_.SetCancelCheck([&] { return fs::exists(state_ / "hung.pid"); });
  SetLastError(0);
  EXPECT_EQ(tools_.BlankDisc(0, 0), 1);
  // A cancelled blank fails with kErrorCancelled as its last error.
  EXPECT_EQ(GetLastError(), kErrorCancelled);
  EXPECT_TRUE(Gone(state_ / "hung.pid"));
}

// A volume label is counted in characters, and a character that ISO 9660's
// one byte per character cannot hold is refused by name.
TEST(VolumeLabel, CountsCharactersAndRefusesWhatLatin1Lacks) {
  std::string umlauts;
  // kMaxVolumeLabel two-byte characters make twice as many bytes, yet they are accepted because
  // the limit counts characters.
  for (size_t i = 0; i < kMaxVolumeLabel; ++i) umlauts += "\xC3\x84";
  const struct {
    std::string label;
    const char* refusal;  // nullptr: taken
  } cases[] = {
      {"\xC3\x84"
       "BCD",
       nullptr},
      {umlauts, nullptr},
      {std::string(kMaxVolumeLabel, 'L'), nullptr},
      {"", nullptr},
      {umlauts + "A", "The volume label is longer than 32 characters."},
      {"\xE2\x82\xAC", "\"\xE2\x82\xAC\" (U+20AC) is not a character a disc's volume label can hold"},
      {"TAPE \xCE\xA9", "(U+03A9) is not a character a disc's volume label can hold"},
      {"\xF0\x9F\x8E\xB5", "(U+1F3B5)"},
      {"\xC3", "is not UTF-8 text"}};
  for (const auto& c : cases) {
    const Status checked = CheckVolumeLabel(c.label);
    if (c.refusal == nullptr) {
      // On a successful check, context is read only to add detail to the failure message.
      EXPECT_TRUE(checked) << c.label << ": " << checked.error().context;
    } else {
      ASSERT_FALSE(checked) << c.label;
      EXPECT_NE(checked.error().context.find(c.refusal), std::string::npos) << checked.error().context;
    }
  }
}

// The image maker's refusal (a label too long, a folder that is not there)
// reaches the caller in its words; in a burn the writer is never started.
TEST_P(BurnerToolsTest, TheImageMakersRefusalIsSaidAndStartsNoWriter) {
  WriteFile(tmp_ / "f.bin", "data");
  const std::vector<GraftPoint> grafts = {{(tmp_ / "f.bin").string(), "/f.bin"}};
  // The label runs 8 characters over the limit so that the image maker refuses it; no refusal is
  // expected from CheckVolumeLabel first.
  const std::string label(kMaxVolumeLabel + 8, 'L');
  // The burn fails at once with return value 1, and the image maker's words are kept in
  // LastToolError.
  EXPECT_EQ(tools_.StartDataBurn(0, label, grafts, 4, MEDIA_CDR), 1);
  EXPECT_NE(tools_.LastToolError().find("Volume ID string too long"), std::string::npos)
      << tools_.LastToolError();
  // No tsize argument in calls.log shows that the writer was never started.
  EXPECT_EQ(ReadFile(state_ / "calls.log").find("tsize"), std::string::npos);

  const struct {
    std::string label;
    std::string image;
    const char* says;
  } cases[] = {{label, (tmp_ / "x.iso").string(), "Volume ID string too long"},
               {"OK", (tmp_ / "no-such-folder" / "x.iso").string(), "Unable to open disc image file"}};
  for (const auto& c : cases) {
    // Making an image file starts successfully; the refusal arrives only through polling, as a
    // nonzero exit and error text.
    ASSERT_EQ(tools_.StartImageFile(c.label, grafts, c.image), 0);
    std::vector<int> percents;
    std::string errors;
    EXPECT_NE(PollToEnd(false, &percents, &errors), 0);
    EXPECT_NE(errors.find(c.says), std::string::npos) << errors;
  }
}

// Each parameterised test runs once per writer program, and the lambda makes the program's name
// the test's suffix.
INSTANTIATE_TEST_SUITE_P(EachWriter, BurnerToolsTest,
                         ::testing::Values(Persona{"cdrecord", WriterKind::kCdrecord},
                                           Persona{"cdrskin", WriterKind::kCdrskin},
                                           Persona{"wodim", WriterKind::kWodim}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FitDiscNames, ShortensLongNamesKeepingExtensionsAndUniqueness) {
  const std::string n70(70, 'n'), f70(70, 'f');
  // Each é takes two bytes, so the string is 140 bytes long but only 70 characters.
  std::string e70;  // 70 two-byte characters
  for (int i = 0; i < 70; ++i) e70 += "\xC3\xA9";
  struct Case {
    const char* what;
    std::vector<std::string> paths;
    std::vector<std::string> burned;
    size_t reported;
  };
  // Names are cut to 64 characters with the extension kept. In the third case, 60 n's + ".wav"
  // would match the 60 N's when case is ignored, so the name becomes 58 n's + "~1.wav", still 64
  // characters. In the fourth case, 60 é's take 120 bytes.
  const std::vector<Case> cases = {
      {"short names stay", {"/Music/a.wav", "\\b.wav"}, {"/Music/a.wav", "/b.wav"}, 0},
      {"a long folder is shortened alike in every path",
       {"/" + f70 + "/a.wav", "/" + f70 + "/b.wav"},
       {"/" + f70.substr(0, 64) + "/a.wav", "/" + f70.substr(0, 64) + "/b.wav"},
       1},
      {"a name taken as laid out is not given again",
       {"/" + n70 + ".wav", "/" + std::string(60, 'N') + ".wav"},
       {"/" + std::string(58, 'n') + "~1.wav", "/" + std::string(60, 'N') + ".wav"},
       1},
      {"characters, not bytes", {"/" + e70 + ".wav"}, {"/" + e70.substr(0, 120) + ".wav"}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<GraftPoint> grafts;
    // The local side is irrelevant here; only disc paths are fitted.
    for (const auto& p : c.paths) grafts.push_back({"/local", p});
    const auto shortened = FitDiscNames(&grafts);
    // One entry is expected per name that was changed, so a folder shared by two paths is reported
    // once.
    EXPECT_EQ(shortened.size(), c.reported);
    for (size_t i = 0; i < grafts.size(); ++i) EXPECT_EQ(grafts[i].disc_path, c.burned[i]);
  }
}

TEST(BurnerTools, ToolsBesideTheEnvironmentsChoice) {
  lyr_test::TempDir tmp;
  const std::string bin = LYR_BURN_EMU_BIN;
  ::setenv("LYR_CDRECORD", (bin + "/cdrskin").c_str(), 1);
  ::setenv("LYR_MKISOFS", "genisoimage", 1);
  BurnerTools tools;
  tools.InitBurnerTools();
  EXPECT_EQ(tools.Writer(), WriterKind::kCdrskin);
  EXPECT_EQ(tools.WriterPath(), bin + "/cdrskin");
  EXPECT_EQ(tools.ImageMakerPath(), "/usr/bin/genisoimage");
  ::unsetenv("LYR_CDRECORD");
  ::unsetenv("LYR_MKISOFS");

  // Without a child nothing is collected; a program that is not there does not start.
  int exit_code = 0;
  std::string text;
  // With no child running, there is nothing to collect and the call returns 1.
  EXPECT_EQ(tools.CollectToolOutput(&exit_code, &text, true), 1);
  EXPECT_EQ(tools.StartToolProcess({(tmp / "missing").string()}), 1);
  // Each argument reaches echo as it stands, so the shell words are printed literally.
  ASSERT_EQ(tools.StartToolProcess({"/bin/echo", "$(touch x)", "|", ";"}), 0);
  // A second start is refused while the first child has not yet been collected.
  EXPECT_EQ(tools.StartToolProcess({"/bin/true"}), 1);  // one child at a time
  ASSERT_EQ(tools.CollectToolOutput(&exit_code, &text, true), 0);
  EXPECT_EQ(exit_code, 0);
  EXPECT_EQ(text, "$(touch x) | ;\n");
  tools.StopToolProcess();
}

TEST(BurnerTools, PrefersCdrecordThenCdrskinThenWodimByTheirVersionLines) {
  lyr_test::TempDir tmp;
  const std::string emu = std::string(LYR_BURN_EMU_BIN) + "/../lyr-burn-emu";
  auto script = [&](const fs::path& dir, const std::string& name, const std::string& as) {
    fs::create_directories(dir);
    // Each script runs the writer program under the given name through --as=, so a file called
    // cdrecord can answer as wodim.
    WriteFile(dir / name, "#!/bin/sh\nexec '" + emu + "' --as=" + as + " \"$@\"\n");
    fs::permissions(dir / name, fs::perms::owner_all);
  };
  // As on Debian: "cdrecord" is wodim under another name.
  script(tmp / "debian", "cdrecord", "wodim");
  script(tmp / "debian", "cdrskin", "cdrskin");
  script(tmp / "cdrtools", "cdrecord", "cdrecord");
  script(tmp / "cdrtools", "cdrskin", "cdrskin");
  script(tmp / "cdrtools", "wodim", "wodim");
  script(tmp / "wodim-only", "cdrecord", "wodim");
  const std::string path = ::getenv("PATH");
  struct Case {
    const char* folder;
    WriterKind kind;
    const char* name;
  } cases[] = {{"debian", WriterKind::kCdrskin, "cdrskin"},
               {"cdrtools", WriterKind::kCdrecord, "cdrecord"},
               {"wodim-only", WriterKind::kWodim, "cdrecord"}};
  for (const auto& c : cases) {
    ::setenv("PATH", (tmp / c.folder).c_str(), 1);  // only these writers
    BurnerTools tools;
    tools.InitBurnerTools();
    EXPECT_EQ(tools.Writer(), c.kind) << c.folder;
    EXPECT_EQ(tools.WriterPath(), (tmp / c.folder / c.name).string());
  }
  ::setenv("PATH", path.c_str(), 1);
}

TEST(BurnerTools, AProgressLineSplitBetweenTwoReadsIsStillSeen) {
  lyr_test::TempDir tmp;
  const fs::path writer = tmp / "cdrecord";
  // The progress line arrives in two halves 0.4 s apart, so at least one poll sees only the first
  // half.
  WriteFile(writer,
            "#!/bin/sh\n"
            "if [ \"$1\" = -version ]; then echo 'Cdrecord-ProDVD-ProBD-Clone 3.02a09'; exit 0; fi\n"
            "printf 'Track 01: Total bytes read/wr'; sleep 0.4\n"
            "printf 'itten: 4/4 (1 sectors).\\n'; sleep 0.4\n");
  fs::permissions(writer, fs::perms::owner_all);
  BurnerTools tools;
  // An empty image-maker path is enough here because only an audio burn is started.
  tools.UseTools(writer.string(), "");
  ASSERT_EQ(tools.Writer(), WriterKind::kCdrecord);
  ASSERT_EQ(tools.StartAudioBurn(0, {"/a.wav", "/b.wav"}), 0);
  int exit_code = kStillActive, percent = 0;
  std::vector<int> percents;
  std::string errors, error_text;
  while (exit_code == kStillActive) {
    ASSERT_EQ(tools.PollAudioBurn(&exit_code, &percent, &error_text), 0);
    errors += error_text;
    if (percents.empty() || percents.back() != percent) percents.push_back(percent);
    std::this_thread::sleep_for(20ms);
  }
  // Completing track 01 of two gives 50, and the end gives 100; the split line was still
  // recognised as one.
  EXPECT_EQ(percents, (std::vector<int>{0, 50, 100}));
  EXPECT_EQ(errors, "");
}

TEST(OpticalDriveWatcher, ReportsOnlyOpticalDrives) {
  // Only "sr" followed by digits counts as an optical drive name.
  EXPECT_TRUE(IsOpticalDriveName("sr0"));
  EXPECT_TRUE(IsOpticalDriveName("sr12"));
  EXPECT_FALSE(IsOpticalDriveName("sda"));
  EXPECT_FALSE(IsOpticalDriveName("sr"));
  EXPECT_FALSE(IsOpticalDriveName("srx1"));

  lyr_test::TempDir root;
  fs::create_directories(root / "block");
  std::atomic<int> reports{0};
  // The watcher looks at the block folder under the given root, which this test fills by hand.
  OpticalDriveWatcher watcher(root.path().string());
  // Start returns 1 when the watcher has started.
  ASSERT_EQ(watcher.Start([&] { ++reports; }), 1);
  WriteFile(root / "block" / "sdb", "");
  std::this_thread::sleep_for(200ms);
  // Adding a non-optical device gives no report, even after 200 ms.
  EXPECT_EQ(reports.load(), 0);
  WriteFile(root / "block" / "sr1", "");
  for (int i = 0; i < 200 && reports.load() == 0; ++i) std::this_thread::sleep_for(10ms);
  // Adding sr1 gives exactly one report; the loop waits up to about 2 s for it.
  EXPECT_EQ(reports.load(), 1);
  fs::remove(root / "block" / "sr1");
  for (int i = 0; i < 200 && reports.load() == 1; ++i) std::this_thread::sleep_for(10ms);
  // Removing the drive is reported as well, which makes the second report.
  EXPECT_EQ(reports.load(), 2);
  watcher.Stop();
}

}  // namespace
}  // namespace lyr::burn
