// One recorder's ingest against the in-process stand-in: what vouches for a
// copy comes before the copied mark and the delete, and a bag that did not
// complete leaves nothing marked or deleted.
#include "ingest/ingest_steps.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "archive/custody_log.h"
#include "ingest/recorder_ingest.h"
#include "support/emulated_recorder.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Reads the whole file in binary. A file that is absent or empty reads as "", which the
// unfinished-bag test relies on for the custody log.
std::string Text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Writes down what the recorder said of each recording when its line came.
class SpyLedger final : public lyr::IngestLedger {
 public:
  SpyLedger(lyr_test::EmulatedRecorder& rec, bool fail) : rec_(rec), fail_(fail) {}
  // Snapshots the recorder at the moment each line is written: whether the entry is still listed,
  // whether it is already marked copied, and the deleted flag. The line is recorded before a
  // configured failure is returned, so even a failed write is visible to the test.
  lyr::Status Append(const lyr::IngestedRecording& done) override {
    const lyr_emu::StoredRecording* stored = rec_.store().Find(done.entry);
    lines.push_back({done.entry, stored != nullptr && stored->copied, stored != nullptr, done.deleted});
    if (fail_) return lyr::Error::Code(lyr::kErrorIoDevice, "custody.log: disk full");
    return {};
  }
  struct Line {
    uint32_t entry;
    bool marked_then, listed_then, deleted;
  };
  std::vector<Line> lines;

 private:
  lyr_test::EmulatedRecorder& rec_;
  bool fail_;
};

TEST(IngestSteps, TheCustodyLineComesBeforeTheMarkAndAFailedOneKeepsTheRecording) {
  for (const bool ledger_fails : {false, true}) {
    lyr_test::EmulatedRecorder rec;
    const uint32_t entry = rec.AddPcm("LYR0001", 70000);
    auto link = rec.MakeLink();
    lyr_test::TempDir archive;
    lyr::FlatArchive flat(archive.path().string());
    lyr::CopyOptions copy;
    lyr::SilentReporter window;
    lyr::IngestedRecording out;
    // The copy is vouched for by a second read that matches, a 64-character SHA-256 hex digest,
    // and a manifest line of the SHA-1, two spaces, and the file name.
    ASSERT_TRUE(lyr::CopyAndVouch(*link, entry, copy, true, flat, window, out)) << out.problem;
    EXPECT_TRUE(out.verified);
    EXPECT_EQ(out.second_read_result, "match");
    EXPECT_EQ(out.sha256.size(), 64u);
    EXPECT_NE(Text(archive / lyr::kManifestName).find(out.sha1 + "  LYR0001.wav"), std::string::npos);
    SpyLedger ledger(rec, ledger_fails);
    const bool done = lyr::RecordMarkAndDelete(*link, true, ledger, window, out);
    ASSERT_FALSE(ledger.lines.empty());
    // The first line must be written while the recording is still listed and unmarked, proving the
    // custody line comes first.
    EXPECT_FALSE(ledger.lines[0].marked_then) << "marked before its custody line";
    EXPECT_TRUE(ledger.lines[0].listed_then);
    if (ledger_fails) {
      // When the ledger write fails, the step reports failure, and the recording stays on the
      // recorder unmarked.
      EXPECT_FALSE(done);
      EXPECT_NE(out.problem.find("custody log was not written"), std::string::npos) << out.problem;
      ASSERT_NE(rec.store().Find(entry), nullptr) << "deleted without a custody line";
      EXPECT_FALSE(rec.store().Find(entry)->copied);
    } else {
      EXPECT_TRUE(done) << out.problem;
      EXPECT_EQ(rec.store().Find(entry), nullptr);
      // The delete gets a line of its own; nothing before it is rewritten.
      ASSERT_EQ(ledger.lines.size(), 2u);
      EXPECT_TRUE(ledger.lines[1].deleted);
      EXPECT_FALSE(ledger.lines[1].listed_then);
    }
  }
}

// A bag session: the recordings wait for the bag.
struct BagSession {
  lyr_test::EmulatedRecorder rec;
  lyr_test::TempDir archive;
  std::unique_ptr<lyr::RecorderLink> link;
  std::shared_ptr<lyr::SharedCustodyLog> custody;
  std::unique_ptr<lyr::RecorderIngest> session;
  std::vector<uint32_t> entries;
  std::vector<lyr::IngestedRecording> results;

  // Adds two recordings and opens a shared custody log in the archive. It then calls Begin and
  // ingests both entries into one bag session with delete-after-verify on, keeping each result for
  // Finish.
  BagSession() {
    entries = {rec.AddPcm("LYR0001", 50000), rec.AddPcm("LYR0002", 90000)};
    link = rec.MakeLink();
    auto opened = lyr::SharedCustodyLog::Open(archive.path().string());
    EXPECT_TRUE(opened.ok());
    custody = opened.value();
    lyr::IngestOptions options;
    options.archive = archive.path().string();
    options.bag = true;
    options.delete_after_verify = true;
    lyr::RecorderFacts facts{"SER123", "stand-in", "V6.021", 4};
    session = std::make_unique<lyr::RecorderIngest>(*link, options, facts, custody, "lyrctl");
    uint64_t cut = 0;
    EXPECT_TRUE(session->Begin(&cut).ok());
    lyr::SilentReporter window;
    for (uint32_t e : entries) {
      lyr::IngestedRecording out;
      EXPECT_TRUE(session->Ingest(e, window, out)) << out.problem;
      results.push_back(out);
    }
  }
  size_t OnRecorder() {
    size_t n = 0;
    // Counts entries still listed and not yet marked copied; both marking and deleting lower the
    // count.
    for (uint32_t e : entries) n += rec.store().Find(e) != nullptr && !rec.store().Find(e)->copied;
    return n;
  }
};

TEST(RecorderIngest, ABagLeftUnfinishedMarksAndDeletesNothing) {
  BagSession s;
  EXPECT_EQ(s.OnRecorder(), 2u) << "marked or deleted before the bag was complete";
  s.session->Leave();
  EXPECT_EQ(s.OnRecorder(), 2u);
  // Leaving an unfinished bag writes no custody lines.
  EXPECT_EQ(Text(s.archive / lyr::CustodyLog::kFileName), "");
  // Nothing in the archive looks like a finished bag.
  for (const auto& f : fs::directory_iterator(s.archive.path()))
    EXPECT_FALSE(fs::exists(f.path() / "bagit.txt") && f.path().filename().string()[0] != '.') << f.path();
}

TEST(RecorderIngest, AFinishedBagThenRecordsMarksAndDeletes) {
  BagSession s;
  const lyr::SilentReporter window;
  std::string problem;
  // Finish receives the per-recording results gathered in the constructor and does the marking and
  // deleting the earlier test held back.
  ASSERT_TRUE(s.session->Finish(window, s.results, &problem)) << problem;
  EXPECT_EQ(s.OnRecorder(), 0u);
  const fs::path bag = s.session->Package();
  // The package folder name must begin with the recorder serial and an underscore.
  EXPECT_EQ(bag.filename().string().rfind("SER123_", 0), 0u) << bag;
  EXPECT_TRUE(fs::exists(bag / "bagit.txt"));
  const std::string info = Text(bag / "bag-info.txt");
  for (const char* field : {"External-Identifier: SER123", "X-Recorder-Firmware: V6.021",
                            "X-Recorder-Clock-Offset: 4", "Bag-Software-Agent: lyrctl "})
    EXPECT_NE(info.find(field), std::string::npos) << field << "\n" << info;
  // A line for each copy and one for each delete, naming the file in the finished bag.
  std::istringstream lines(Text(s.archive / lyr::CustodyLog::kFileName));
  size_t n = 0;
  for (std::string line; std::getline(lines, line); ++n)
    EXPECT_NE(line.find(bag.filename().string() + "/data/LYR000"), std::string::npos) << line;
  // Four lines in total: a copy line and a delete line for each of the two recordings.
  EXPECT_EQ(n, 4u);
  for (const auto& r : s.results) EXPECT_TRUE(fs::exists(r.file)) << r.file;
}

}  // namespace
