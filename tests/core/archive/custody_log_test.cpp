/*
 * Tests the custody log, which writes one JSON object per line to custody.log. It covers recording
 * names of any bytes, recovery from a torn last line, whole lines under concurrent appenders, and
 * failure at Open for a folder that does not exist. Entry fills every field with fixed values, so
 * only the name varies between lines. ParseLines parses each line as a separate document, so a
 * torn or merged line makes the parse throw and the test fail.
 */
#include "archive/custody_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/archive/archive_fixture.h"
#include "support/temp_dir.h"

namespace {

using lyr_test::ReadText;

std::vector<nlohmann::json> ParseLines(const std::string& text) {
  std::vector<nlohmann::json> out;
  std::istringstream in(text);
  // nlohmann::json::parse throws on any line that is not complete JSON.
  for (std::string line; std::getline(in, line);) out.push_back(nlohmann::json::parse(line));
  return out;
}

lyr::CustodyEntry Entry(const std::string& name) {
  lyr::CustodyEntry e;
  e.host = "station";
  e.user = "archivist";
  e.program_version = "1.2";
  e.recorder_serial = "SN-1";
  e.firmware = "2.01";
  e.recording_name = name;
  e.recording_time = "2026-12-10 09:15:00";
  e.file_path = "/srv/archive/bag/data/" + name + ".wav";
  // 5,000,000,000 exceeds 2^32 − 1, so this checks that the size is written without truncation to
  // 32 bits.
  e.size = 5000000000ull;
  e.sha256 = std::string(64, 'a');
  e.sha1 = std::string(40, 'b');
  e.second_read = "match";
  e.deleted = true;
  return e;
}

TEST(CustodyLog, LinesAreJsonWhateverTheNames) {
  // Control characters, quotes and backslashes must round-trip. Bytes that are not valid UTF-8
  // come back as U+FFFD: one replacement for each lone Latin-1 byte, two for a cut two-byte
  // remnant, and three for an encoded surrogate.
  const struct {
    std::string name, parsed;
  } cases[] = {
      {"plain", "plain"},
      {"say \"hi\" \\ back", "say \"hi\" \\ back"},
      {"line\nbreak\ttab\x01\x1f", "line\nbreak\ttab\x01\x1f"},
      {"Gr\xc3\xb6\xc3\x9f"
       "e \xe2\x82\xac \xf0\x9f\x8e\x99",
       "Gr\xc3\xb6\xc3\x9f"
       "e \xe2\x82\xac \xf0\x9f\x8e\x99"},
      {"latin1 \xe9t\xe9", "latin1 \xef\xbf\xbdt\xef\xbf\xbd"},  // bytes that are no UTF-8
      {"cut \xe2\x82", "cut \xef\xbf\xbd\xef\xbf\xbd"},
      {"surrogate \xed\xa0\x80", "surrogate \xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
  };
  lyr_test::TempDir dir;
  auto log = lyr::CustodyLog::Open(dir.path().string());
  ASSERT_TRUE(log.ok()) << log.error().Message();
  for (const auto& c : cases) ASSERT_TRUE(log.value().Append(Entry(c.name)).ok());

  const std::string text = ReadText(dir / "custody.log");
  const auto lines = ParseLines(text);
  ASSERT_EQ(lines.size(), std::size(cases));
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i]["recording_name"], cases[i].parsed) << i;
  }
  const auto& first = lines[0];
  EXPECT_TRUE(
      std::regex_match(first["time"].get<std::string>(), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));
  EXPECT_EQ(first["size"], 5000000000ull);
  EXPECT_EQ(first["deleted"], true);
  EXPECT_EQ(first["recorder_serial"], "SN-1");
  EXPECT_EQ(first["second_read"], "match");
  for (const char* key :
       {"host", "user", "program_version", "firmware", "recording_time", "file", "sha256", "sha1"}) {
    EXPECT_TRUE(first.contains(key)) << key;
  }
}

// A crash mid-line leaves a torn last line: the next run cuts it and what
// was whole before stays byte for byte.
TEST(CustodyLog, TornLastLineIsCutAndNothingWholeIsRewritten) {
  lyr_test::TempDir dir;
  {
    auto log = lyr::CustodyLog::Open(dir.path().string());
    ASSERT_TRUE(log.ok());
    ASSERT_TRUE(log.value().Append(Entry("one")).ok());
  }
  const std::string whole = ReadText(dir / "custody.log");
  // A half-written object with no newline is appended, as a crash during a write would leave it.
  lyr_test::WriteText(dir / "custody.log", whole + "{\"time\":\"2026-");

  auto log = lyr::CustodyLog::Open(dir.path().string());
  ASSERT_TRUE(log.ok());
  ASSERT_TRUE(log.value().Append(Entry("two")).ok());
  const std::string text = ReadText(dir / "custody.log");
  // The whole first line is kept byte for byte, and the new entry follows it.
  EXPECT_EQ(text.substr(0, whole.size()), whole);
  const auto lines = ParseLines(text);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1]["recording_name"], "two");
}

TEST(CustodyLog, WorkersAppendingAtOnceKeepEveryLineWhole) {
  lyr_test::TempDir dir;
  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w) {
    // Each thread opens its own CustodyLog on the same folder, so lines must stay whole across
    // separate handles. The four threads write 25 lines each, 100 in all.
    workers.emplace_back([&, w] {
      auto log = lyr::CustodyLog::Open(dir.path().string());
      ASSERT_TRUE(log.ok());
      for (int i = 0; i < 25; ++i) ASSERT_TRUE(log.value().Append(Entry(std::to_string(w * 100 + i))).ok());
    });
  }
  for (auto& t : workers) t.join();
  EXPECT_EQ(ParseLines(ReadText(dir / "custody.log")).size(), 100u);
}

TEST(CustodyLog, FolderThatCannotHoldTheLogFailsAtOpen) {
  lyr_test::TempDir dir;
  // The folder does not exist, so Open itself reports the failure before any Append.
  EXPECT_FALSE(lyr::CustodyLog::Open((dir / "missing").string()).ok());
}

}  // namespace
