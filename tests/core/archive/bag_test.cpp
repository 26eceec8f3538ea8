/*
 * Exercises the bag builder end to end. It checks the exact text of a finished bag's tag files,
 * their SHA-256 lines in the tag manifest, and that VerifyArchive accepts the result. It also
 * covers numbered suffixes for taken names, an unfinished bag that stays under its hidden
 * ".incomplete" name, and refusal of bag names and payload paths that would leave the bag.
 * Manifest path encoding is checked in both directions. Expected digests come from the project's
 * own SHA-256 routines, not from fixed strings.
 */
#include "archive/bag.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "archive/sha256.h"
#include "archive/verify.h"
#include "core/archive/archive_fixture.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using lyr_test::ReadText;

// A single Update call with a non-null digest pointer both feeds the text and finishes the hash.
std::string Sha256(const std::string& text) {
  lyr::Sha256Context* c = lyr::Sha256Create();
  lyr::Sha256Digest d{};
  lyr::Sha256Update(c, text.data(), static_cast<uint32_t>(text.size()), d.data());
  lyr::Sha256Free(c);
  return lyr::Sha256DigestText(d.data());
}

TEST(Bag, FinishedBagHasEveryTagFileAndVerifies) {
  lyr_test::TempDir dir;
  auto bag = lyr::BagBuilder::Begin(dir.path().string(), "SN-1_20261211");
  ASSERT_TRUE(bag.ok()) << bag.error().Message();
  lyr_test::AddFile(bag.value(), "one.wav", std::string(1000, 'x'));
  lyr_test::AddFile(bag.value(), "take 100%.wav", "yz");
  ASSERT_TRUE(bag.value()
                  .Finish({{"Source-Organization", "Archive"},
                           {"Payload-Oxum", "1.1"},  // the builder's own: ignored
                           {"Internal-Sender-Description", "clock +3 s\nfirmware 2.01"}})
                  .ok());

  const fs::path folder = dir / "SN-1_20261211";
  EXPECT_EQ(bag.value().Folder(), folder.string());
  EXPECT_FALSE(fs::exists(dir / ".SN-1_20261211.incomplete"));
  EXPECT_EQ(ReadText(folder / "bagit.txt"), "BagIt-Version: 1.0\nTag-File-Character-Encoding: UTF-8\n");
  const std::string info = ReadText(folder / "bag-info.txt");
  // The caller's Payload-Oxum is dropped in favour of the builder's own, which comes last after
  // Bagging-Date. Its value is total bytes then file count: 1000 + 2 = 1002 bytes in 2 files. The
  // second line of a multi-line value is indented by two spaces.
  EXPECT_TRUE(std::regex_match(info, std::regex("Source-Organization: Archive\n"
                                                "Internal-Sender-Description: clock \\+3 s\n  firmware 2.01\n"
                                                "Bagging-Date: \\d{4}-\\d\\d-\\d\\d\n"
                                                "Payload-Oxum: 1002.2\n")))
      << info;
  const std::string manifest = ReadText(folder / "manifest-sha256.txt");
  EXPECT_NE(manifest.find(Sha256(std::string(1000, 'x')) + "  data/one.wav\n"), std::string::npos);
  // A "%" in a payload name is written as "%25" in both payload manifests.
  EXPECT_NE(manifest.find("  data/take 100%25.wav\n"), std::string::npos) << manifest;
  EXPECT_NE(ReadText(folder / "manifest-sha1.txt").find("  data/take 100%25.wav\n"), std::string::npos);
  // The tag manifest vouches for every other tag file.
  const std::string tags = ReadText(folder / "tagmanifest-sha256.txt");
  // The tag manifest lists all four other tag files, each with the SHA-256 of its exact bytes.
  for (const char* name : {"bagit.txt", "bag-info.txt", "manifest-sha256.txt", "manifest-sha1.txt"}) {
    EXPECT_NE(tags.find(Sha256(ReadText(folder / name)) + "  " + name + "\n"), std::string::npos) << name;
  }

  lyr::SilentReporter silent;
  auto check = lyr::VerifyArchive(folder.string(), silent);
  ASSERT_TRUE(check.ok()) << check.error().Message();
  EXPECT_TRUE(check.value().ok());
  EXPECT_EQ(check.value().bags, 1u);
  // The 2 payload files and the 4 tag files give 6 checked files.
  EXPECT_EQ(check.value().files, 2u + 4u);  // payload and tag files
}

TEST(Bag, TakenNameGetsTheNextSuffix) {
  lyr_test::TempDir dir;
  lyr_test::MakeBag(dir.path(), "bag");
  // The first bag keeps the plain name, and later bags asking for it get "_2" and then "_3".
  EXPECT_EQ(lyr_test::MakeBag(dir.path(), "bag"), (dir / "bag_2").string());
  EXPECT_EQ(lyr_test::MakeBag(dir.path(), "bag"), (dir / "bag_3").string());
  EXPECT_TRUE(fs::exists(dir / "bag" / "data" / "sub" / "c.wav"));
}

// A bag that never finished keeps its temporary name and no bagit.txt;
// its folder is not taken over by the next run and the archive check names it.
TEST(Bag, UnfinishedBagNeverLooksComplete) {
  lyr_test::TempDir dir;
  {
    auto bag = lyr::BagBuilder::Begin(dir.path().string(), "SN-2");
    ASSERT_TRUE(bag.ok());
    lyr_test::AddFile(bag.value(), "a.wav", "partial evidence");
  }
  // The builder went out of scope without Finish, so its folder keeps the hidden temporary name.
  const fs::path left = dir / ".SN-2.incomplete";
  EXPECT_TRUE(fs::exists(left / "data" / "a.wav"));
  EXPECT_FALSE(fs::exists(left / "bagit.txt"));
  EXPECT_FALSE(fs::exists(dir / "SN-2"));
  // Begin refuses the same name while the leftover ".incomplete" folder is there.
  EXPECT_FALSE(lyr::BagBuilder::Begin(dir.path().string(), "SN-2").ok());

  lyr_test::MakeBag(dir.path(), "SN-3");
  lyr::SilentReporter silent;
  auto check = lyr::VerifyArchive(dir.path().string(), silent);
  ASSERT_TRUE(check.ok());
  // The finished SN-3 bag adds no problem; only the leftover folder is reported, as Unfinished.
  ASSERT_EQ(check.value().problems.size(), 1u);
  EXPECT_EQ(check.value().problems[0].kind, lyr::ArchiveProblem::Kind::Unfinished);
  EXPECT_EQ(check.value().problems[0].folder, left.string());

  auto again = lyr::BagBuilder::Begin(dir.path().string(), "SN-4");
  ASSERT_TRUE(again.ok());
  // Abandon deletes the temporary folder immediately.
  again.value().Abandon();
  EXPECT_FALSE(fs::exists(dir / ".SN-4.incomplete"));
}

TEST(Bag, RefusesNamesAndPayloadPathsThatLeaveTheBag) {
  lyr_test::TempDir dir;
  // Empty names, dot names, hidden names and names holding either path separator are all refused.
  for (const char* name : {"", ".", "..", ".hidden", "a/b", "a\\b"}) {
    EXPECT_FALSE(lyr::BagBuilder::Begin(dir.path().string(), name).ok()) << name;
  }
  auto bag = lyr::BagBuilder::Begin(dir.path().string(), "b");
  ASSERT_TRUE(bag.ok());
  lyr_test::AddFile(bag.value(), "a.wav", "abc");
  lyr::FileDigests digests{std::string(40, '0'), std::string(64, '0')};
  // Absolute paths, ".." steps, empty segments, "./" and backslashes are refused before the file
  // or digests are looked at.
  for (const char* path : {"", "/etc/passwd", "../a.wav", "x/../../a.wav", "x//a.wav", "./a.wav", "a\\b"}) {
    EXPECT_FALSE(bag.value().AddPayload(path, 3, digests).ok()) << path;
  }
  EXPECT_FALSE(bag.value().AddPayload("a.wav", 3, digests).ok());  // given twice
  lyr_test::WriteText(fs::path(bag.value().PayloadFolder()) / "d.wav", "abcd");
  // d.wav holds 4 bytes while 3 are claimed, so the size check alone rejects it.
  EXPECT_FALSE(bag.value().AddPayload("d.wav", 3, digests).ok());  // size is not the file's
}

TEST(Bag, ManifestPathsEncodeCrLfAndPercent) {
  // Each case must round-trip: only CR, LF and "%" are escaped, and a literal "%0A" in a name
  // becomes "%250A" so that it cannot decode to a newline.
  const struct {
    const char* path;
    const char* encoded;
  } cases[] = {
      {"data/a b.wav", "data/a b.wav"},
      {"data/100%.wav", "data/100%25.wav"},
      {"data/a\nb\r.wav", "data/a%0Ab%0D.wav"},
      {"data/%0A", "data/%250A"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lyr::EncodeManifestPath(c.path), c.encoded);
    std::string back;
    ASSERT_TRUE(lyr::DecodeManifestPath(c.encoded, &back));
    EXPECT_EQ(back, c.path);
  }
  std::string out;
  // Lowercase hex digits decode as well.
  EXPECT_TRUE(lyr::DecodeManifestPath("data/%0a", &out));
  EXPECT_EQ(out, "data/\n");
  // A truncated escape or non-hex digits make decoding fail.
  for (const char* bad : {"data/%", "data/%2", "data/%zz"})
    EXPECT_FALSE(lyr::DecodeManifestPath(bad, &out)) << bad;
}

}  // namespace
