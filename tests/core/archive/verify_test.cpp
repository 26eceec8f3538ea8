#include "archive/verify.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/archive/archive_fixture.h"
#include "core/transfer/test_reporter.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Kind = lyr::ArchiveProblem::Kind;
using lyr_test::ReadText;
using lyr_test::WriteText;

// "kind path" of every problem, in the order found.
std::vector<std::string> Problems(const lyr::ArchiveCheck& check) {
  std::vector<std::string> out;
  for (const auto& p : check.problems)
    out.push_back(std::string(lyr::ArchiveProblemKindName(p.kind)) + " " + p.path);
  return out;
}

lyr::ArchiveCheck Verify(const fs::path& dir) {
  lyr::SilentReporter silent;
  auto check = lyr::VerifyArchive(dir.string(), silent);
  if (!check.ok()) throw std::runtime_error(check.error().Message());
  return check.value();
}

void Replace(const fs::path& path, const std::string& from, const std::string& to) {
  std::string text = ReadText(path);
  text.replace(text.find(from), from.size(), to);
  WriteText(path, text);
}

TEST(VerifyBag, FindsEveryChangeToAFinishedBag) {
  const struct {
    const char* what;
    std::function<void(const fs::path&)> damage;
    std::vector<std::string> problems;
  } cases[] = {
      {"nothing", [](const fs::path&) {}, {}},
      {"a changed byte",
       [](const fs::path& bag) { Replace(bag / "data/sub/c.wav", "c", "C"); },
       {"changed data/sub/c.wav"}},
      {"a missing file",
       [](const fs::path& bag) { fs::remove(bag / "data/b.mp2"); },
       {"missing data/b.mp2", "wrong-oxum bag-info.txt"}},
      {"an extra file",
       [](const fs::path& bag) { WriteText(bag / "data/sub/x.wav", ""); },
       {"extra data/sub/x.wav", "wrong-oxum bag-info.txt"}},
      {"a file of the same length swapped in",
       [](const fs::path& bag) {
         fs::remove(bag / "data/b.mp2");
         WriteText(bag / "data/e.mp2", "eeee");
       },
       {"extra data/e.mp2", "missing data/b.mp2"}},
      {"a wrong Oxum",
       [](const fs::path& bag) {
         Replace(bag / "bag-info.txt", "Payload-Oxum: 75004.3", "Payload-Oxum: 75004.4");
       },
       {"wrong-oxum bag-info.txt", "changed bag-info.txt"}},
      {"a manifest edited to match a changed file",
       [](const fs::path& bag) { Replace(bag / "manifest-sha1.txt", "data/a.wav", "data/A.wav"); },
#ifdef _WIN32
       // Windows' file names ignore case: A.wav is a.wav there.
       {"malformed data/A.wav", "malformed data/a.wav", "changed manifest-sha1.txt"}},
#else
       {"malformed data/A.wav", "malformed data/a.wav", "missing data/A.wav", "changed manifest-sha1.txt"}},
#endif
      {"no bagit.txt", [](const fs::path& bag) { fs::remove(bag / "bagit.txt"); }, {}},
  };
  for (const auto& c : cases) {
    lyr_test::TempDir dir;
    const fs::path bag = lyr_test::MakeBag(dir.path(), "bag");
    c.damage(bag);
    if (fs::exists(bag / "bagit.txt")) {
      EXPECT_EQ(Problems(Verify(bag)), c.problems) << c.what;
    } else {
      // No longer a bag: from its parent it is a folder with nothing to check.
      lyr::SilentReporter silent;
      EXPECT_FALSE(lyr::VerifyArchive(dir.path().string(), silent).ok()) << c.what;
    }
  }
}

TEST(VerifyBag, ChangedFileNamesBothDigests) {
  lyr_test::TempDir dir;
  const fs::path bag = lyr_test::MakeBag(dir.path(), "bag");
  Replace(bag / "data/a.wav", "a", "b");
  const auto check = Verify(bag);
  ASSERT_EQ(check.problems.size(), 1u);
  EXPECT_EQ(check.problems[0].folder, bag.string());
  EXPECT_NE(check.problems[0].detail.find("sha256"), std::string::npos);
  EXPECT_NE(check.problems[0].detail.find("sha1"), std::string::npos);
}

TEST(VerifyArchive, ChecksEachBagAndTheFlatManifestOfAnArchive) {
  lyr_test::TempDir dir;
  lyr_test::MakeBag(dir.path(), "one");
  const fs::path two = lyr_test::MakeBag(dir.path(), "two");
  Replace(two / "data/a.wav", "a", "b");
  // The flat layout beside them: sha1sum's escaped form for a backslash.
  WriteText(dir / "rec1.wav", "abc");
  WriteText(dir / "rec1.txt", "a9993e364706816aba3e25717850c26c9cd0d89d");  // the copy's own digest file
  WriteText(dir / "stray.wav", "?");
  WriteText(dir / "custody.log", "{}\n");
#ifdef _WIN32
  // A backslash is no part of a file name on Windows.
  const std::string backslash_line;
#else
  WriteText(dir / "a\\b.wav", "");
  const std::string backslash_line = "\\da39a3ee5e6b4b0d3255bfef95601890afd80709  a\\\\b.wav\n";
#endif
  WriteText(dir / "manifest.sha1", "a9993e364706816aba3e25717850c26c9cd0d89d  rec1.wav\n" + backslash_line +
                                       "da39a3ee5e6b4b0d3255bfef95601890afd80709 *gone.wav\n");

  lyr_test::TestReporter reporter;
  auto check = lyr::VerifyArchive(dir.path().string(), reporter);
  ASSERT_TRUE(check.ok()) << check.error().Message();
  EXPECT_EQ(check.value().bags, 2u);
  EXPECT_EQ(check.value().flat_folders, 1u);
  EXPECT_EQ(Problems(check.value()),
            (std::vector<std::string>{"extra stray.wav", "missing gone.wav", "changed data/a.wav"}));
  EXPECT_EQ(check.value().problems[2].folder, two.string());
  EXPECT_EQ(reporter.progress.back(), 100);
}

TEST(VerifyArchive, NothingToCheckAndCancel) {
  lyr_test::TempDir dir;
  lyr::SilentReporter silent;
  EXPECT_FALSE(lyr::VerifyArchive(dir.path().string(), silent).ok());
  EXPECT_FALSE(lyr::VerifyArchive((dir / "none").string(), silent).ok());

  lyr_test::MakeBag(dir.path(), "bag");
  lyr_test::TestReporter cancelling;
  cancelling.cancel = true;
  auto cancelled = lyr::VerifyArchive(dir.path().string(), cancelling);
  ASSERT_FALSE(cancelled.ok());
  EXPECT_EQ(cancelled.error().code, lyr::kErrorCancelled);
}

}  // namespace
