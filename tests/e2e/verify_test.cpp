// lyrctl verify on archives made by the bag writer and by hand.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "core/archive/archive_fixture.h"
#include "e2e/e2e_support.h"

namespace {

namespace fs = std::filesystem;

TEST(LyrctlVerify, ExitStatusTellsAMatchAMismatchAndNothingToCheck) {
  lyr_test::TempDir dir;
  // Makes a bag in the temp folder. The first run checks that it verifies cleanly and counts 7
  // files.
  const fs::path bag = lyr_test::MakeBag(dir.path(), "SN-1");
  auto ok = lyr_test::Run({lyr_test::LyrctlPath(), "verify", dir.path().string()});
  EXPECT_EQ(ok.exit_code, 0) << ok.err;
  EXPECT_NE(ok.out.find("1 bag(s), 0 flat folder(s): 7 files"), std::string::npos) << ok.out;

  std::string text = lyr_test::ReadText(bag / "data/b.mp2");
  // Changing the first byte keeps the size the same, so only the checksum shows the change.
  text[0] = 'X';
  lyr_test::WriteText(bag / "data/b.mp2", text);
  // An empty file that is not in the manifest is reported as extra.
  lyr_test::WriteText(bag / "data/new.wav", "");
  auto bad = lyr_test::Run({lyr_test::LyrctlPath(), "verify", dir.path().string()});
  EXPECT_EQ(bad.exit_code, 4);
  EXPECT_NE(bad.out.find("changed    " + (bag / "data/b.mp2").string() + ": sha256 "), std::string::npos)
      << bad.out;
  EXPECT_NE(bad.out.find("extra      " + (bag / "data/new.wav").string()), std::string::npos) << bad.out;
  // The summary counts three problems, though only two of the report lines are checked here.
  EXPECT_NE(bad.err.find("lyrctl: 3 problem(s) in"), std::string::npos) << bad.err;

  auto json = lyr_test::Run({lyr_test::LyrctlPath(), "--json", "verify", bag.string()});
  EXPECT_EQ(json.exit_code, 4);
  const auto j = nlohmann::json::parse(json.out);
  EXPECT_EQ(j["ok"], false);
  ASSERT_EQ(j["problems"].size(), 3u);
  // In the JSON report, the extra file is the first problem, and its path is relative to the bag.
  EXPECT_EQ(j["problems"][0]["kind"], "extra");
  EXPECT_EQ(j["problems"][0]["path"], "data/new.wav");
  EXPECT_TRUE(json.err.find('\r') == std::string::npos);  // no progress without a terminal

  fs::create_directory(dir / "empty");
  auto none = lyr_test::Run({lyr_test::LyrctlPath(), "verify", (dir / "empty").string()});
  // An empty folder holds no bag and no files, so verify prints nothing and exits with 1.
  EXPECT_EQ(none.exit_code, 1);
  EXPECT_EQ(none.out, "");
}

}  // namespace
