/*
 * Checks the SHA-256 code on every engine the processor offers against published test vectors, fed
 * whole and in chunks that cross block edges. It compares the processor engine with the portable
 * one for every message length up to 700 bytes. It also tests DigestFileBoth, which makes SHA-1
 * and SHA-256 from one read of a file, for its digests, progress, status text, errors on a missing
 * path or a folder, and cancellation. Digest is the shared driver: it passes the digest buffer
 * only with the last chunk, and that call finishes the hash.
 */
#include "archive/sha256.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "archive/file_digests.h"
#include "core/transfer/test_reporter.h"
#include "support/temp_dir.h"
#include "transfer/sha1.h"

namespace {

using lyr::Sha256Engine;

// The do-while loop still makes one zero-byte Update for an empty message, and that call finishes
// the hash. Each Update must report the byte count it was given.
std::string Digest(Sha256Engine engine, const std::string& message, size_t chunk) {
  lyr::Sha256Context* c = lyr::Sha256Create();
  EXPECT_TRUE(lyr::Sha256SelectEngine(c, engine));
  lyr::Sha256Digest d{};
  size_t pos = 0;
  do {
    // A chunk larger than what remains is clipped, so a chunk of 1 << 30 feeds the whole message
    // in one call.
    const size_t n = std::min(chunk, message.size() - pos);
    const bool last = pos + n == message.size();
    EXPECT_EQ(lyr::Sha256Update(c, message.data() + pos, static_cast<uint32_t>(n), last ? d.data() : nullptr),
              n);
    pos += n;
  } while (pos < message.size());
  lyr::Sha256Free(c);
  return lyr::Sha256DigestText(d.data());
}

std::vector<Sha256Engine> Engines() {
  std::vector<Sha256Engine> engines{Sha256Engine::Portable};
  // The portable engine is always tested; the SHA-extensions engine only when
  // Sha256EngineAvailable reports it.
  if (lyr::Sha256EngineAvailable(Sha256Engine::ShaExtensions)) engines.push_back(Sha256Engine::ShaExtensions);
  return engines;
}

TEST(Sha256, FipsVectorsOnEveryEngine) {
  const struct {
    std::string message;
    const char* digest;
  } vectors[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopq"
       "rstnopq"
       "rstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (Sha256Engine engine : Engines()) {
    for (const auto& v : vectors) {
      // Whole, and in pieces that straddle the 64-byte blocks.
      for (size_t chunk : {size_t{1} << 30, size_t{1}, size_t{55}, size_t{63}, size_t{65}, size_t{4097}}) {
        // Feeding the million-byte message one byte at a time is skipped, keeping the run short.
        if (chunk == 1 && v.message.size() > 1000) continue;
        EXPECT_EQ(Digest(engine, v.message, chunk), v.digest)
            << "engine " << static_cast<int>(engine) << " chunk " << chunk << " length " << v.message.size();
      }
    }
  }
}

// Every tail length around the padding's 55/56/64-byte edges, over several blocks.
TEST(Sha256, ProcessorEngineAgreesWithPortableOnAllTailLengths) {
  if (!lyr::Sha256EngineAvailable(Sha256Engine::ShaExtensions)) GTEST_SKIP() << "no SHA instructions here";
  // The fixed seed gives the same bytes on every run, so a failing length can be reproduced.
  std::mt19937 random(11);
  std::string data(700, '\0');
  for (char& ch : data) ch = static_cast<char>(random());
  // Lengths 0 to 700 with 100-byte chunks pass through every tail length, including 55, 56 and 64,
  // at several block counts.
  for (size_t length = 0; length <= data.size(); ++length) {
    const std::string m = data.substr(0, length);
    ASSERT_EQ(Digest(Sha256Engine::ShaExtensions, m, 100), Digest(Sha256Engine::Portable, m, 100)) << length;
  }
}

class DigestFileBothTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, size_t size) {
    content_.resize(size);
    // Each byte depends on its position, so a read that skipped or repeated a span would change
    // the digest.
    for (size_t i = 0; i < size; ++i) content_[i] = static_cast<char>(i * 7 + i / 251);
    const auto path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << content_;
    return path;
  }
  std::string ExpectedSha1() const {
    lyr::Sha1Context* c = lyr::Sha1Create();
    lyr::Sha1Digest d{};
    lyr::Sha1Update(c, content_.data(), static_cast<uint32_t>(content_.size()), d.data());
    lyr::Sha1Free(c);
    return lyr::Sha1DigestText(d.data());
  }

  lyr_test::TempDir dir_;
  std::string content_;
};

// Both digests from the one read, right where a piece, a read or the file ends.
TEST_F(DigestFileBothTest, BothDigestsAcrossPieceAndReadBoundaries) {
  for (size_t size :
       {size_t{0}, size_t{4096}, size_t{4097}, size_t{1} << 20, (size_t{2} << 20) + 3 * 4096 + 5}) {
    lyr_test::TestReporter reporter;
    auto digests = lyr::DigestFileBoth(reporter, Write("a.wav", size), 1, 2);
    ASSERT_TRUE(digests.ok()) << size;
    EXPECT_EQ(digests.value().sha1, ExpectedSha1()) << size;
    // A chunk of size + 1 hashes the whole content in one Update, giving a reference independent
    // of the file reader.
    EXPECT_EQ(digests.value().sha256, Digest(Sha256Engine::Portable, content_, content_.size() + 1)) << size;
    // The second half of file 2's share of the bar, ending full.
    EXPECT_GE(reporter.progress.front(), 75) << size;
    EXPECT_EQ(reporter.progress.back(), 100) << size;
    EXPECT_EQ(reporter.file_progress.back(), 100) << size;
    EXPECT_EQ(reporter.Events("status"), std::vector<std::string>{"status SHA1 Generating"}) << size;
  }
}

TEST_F(DigestFileBothTest, MissingFileFolderAndCancel) {
  lyr_test::TestReporter reporter;
  auto missing = lyr::DigestFileBoth(reporter, (dir_ / "missing.wav").string(), 0, 1);
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().Message().find("missing.wav"), std::string::npos);
  // A folder path fails as well.
  EXPECT_FALSE(lyr::DigestFileBoth(reporter, dir_.path().string(), 0, 1).ok());

  const std::string path = Write("big.wav", 100 * 4096);
  lyr_test::TestReporter cancelling;
  cancelling.on_event = [&](const std::string& e) {
    // Cancel is raised once file progress reaches 3, so the digest stops there and ends with
    // kErrorCancelled.
    if (e == "file 3") cancelling.cancel = true;
  };
  auto cancelled = lyr::DigestFileBoth(cancelling, path, 0, 1);
  ASSERT_FALSE(cancelled.ok());
  EXPECT_EQ(cancelled.error().code, lyr::kErrorCancelled);
  EXPECT_EQ(cancelling.file_progress.back(), 3);
}

}  // namespace
