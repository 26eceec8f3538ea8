// The sector transport against a plain file standing in for the raw disk.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <vector>

#include "link/protocol.h"
#include "link/sector_transport.h"
#include "platform/byte_order.h"
#include "platform/file_io.h"
#include "platform/file_system.h"
#include "support/temp_dir.h"

namespace {

using namespace lyr;
using namespace lyr::protocol;

// On Windows the drive is opened without sharing, as a raw disk must be:
// nothing else may open the disk while the transport holds it, so a test
// that reads the disk beside the transport cannot run there.
#ifdef _WIN32
#define SKIP_WHILE_THE_DRIVE_IS_HELD() \
  GTEST_SKIP() << "the drive is held without sharing on Windows: the disk cannot be read beside it"
#else
// Elsewhere the macro is an empty expression statement, so the test body runs and the semicolon
// written after each use still parses.
#define SKIP_WHILE_THE_DRIVE_IS_HELD() (void)0
#endif

// Each test gets its own temporary directory holding a file named "disk" that is exactly as long
// as the window's end byte, so every sector the transport may touch already exists.
class TransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    disk_ = dir_ / "disk";
    // Mode 0600 applies only when the file is created, which SetUp always does in a fresh
    // directory.
    const int fd = OpenFile(disk_.string(), O_CREAT | O_RDWR, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(TruncateDescriptor(fd, kWindowEndByte), 0);  // sparse, 40 GiB
    ::close(fd);
  }

  // ReadFile and WriteFile open a fresh descriptor on each call, so a test that uses them while
  // the transport holds the file must skip on Windows; the bulk-read tests only write before
  // OpenDrive, so they run everywhere.
  std::vector<uint8_t> ReadFile(uint64_t offset, size_t length) {
    std::vector<uint8_t> out(length);
    const int fd = OpenFile(disk_.string(), O_RDONLY);
    // EXPECT rather than ASSERT because the helper returns a value; on a short read the failure is
    // recorded and the unread tail stays zero.
    EXPECT_EQ(ReadFileAt(fd, out.data(), length, offset), static_cast<long long>(length));
    ::close(fd);
    return out;
  }
  void WriteFile(uint64_t offset, const std::vector<uint8_t>& data) {
    const int fd = OpenFile(disk_.string(), O_WRONLY);
    EXPECT_EQ(WriteFileAt(fd, data.data(), data.size(), offset), static_cast<long long>(data.size()));
    ::close(fd);
  }

  lyr_test::TempDir dir_;
  std::filesystem::path disk_;
};

// The hello block lands in sector 2048, which is the window start, and the pointer moves past it.
// The layout checked is a tag in bytes 0–3, the sector number in 4–7, the checksum in 8–11, a zero
// in 12–13 and code 5 in 14–15.
TEST_F(TransportTest, OpenLinkWritesHelloAtWindowStart) {
  SKIP_WHILE_THE_DRIVE_IS_HELD();
  SectorTransport t;
  ASSERT_EQ(t.OpenLink(disk_.string()), 0);
  EXPECT_EQ(t.WindowPointer(), 2049u);
  const auto block = ReadFile(2048ull * 512, 512);
  EXPECT_EQ(std::string(block.begin(), block.begin() + 4), "INFO");
  EXPECT_EQ(GetU32(&block[4]), 2048u);
  EXPECT_EQ(GetU16(&block[12]), 0);
  EXPECT_EQ(GetU16(&block[14]), 5);
  auto zeroed = block;
  PutU32(&zeroed[8], 0);
  // The checksum field is computed as if it held zero, so checking it means zeroing that field in
  // a copy first.
  EXPECT_EQ(GetU32(&block[8]), BlockChecksum(zeroed.data(), 512));
  // The expected value is the negated 32-bit sum of the block's nonzero 16-bit words: the tag's
  // two words, 2048 from the sector field's low half, and the code 5.
  EXPECT_EQ(GetU32(&block[8]), 0u - (0x4E49u + 0x4F46u + 2048u + 5u));
}

// SendCommandBlock stamps the tag, sector number and checksum into the caller's own buffer before
// writing it, which is why block[8] can be read back afterwards.
TEST_F(TransportTest, ChecksumOfHeaderOnlyBlock) {
  SKIP_WHILE_THE_DRIVE_IS_HELD();
  SectorTransport t;
  ASSERT_EQ(t.OpenLink(disk_.string()), 0);
  const uint32_t pointer = 0x01234567 % kWindowEnd;
  t.SetWindowPointer(pointer);
  std::vector<uint8_t> block(512, 0);
  PutU16(&block[12], 1);
  PutU16(&block[14], 4);
  ASSERT_EQ(t.SendCommandBlock(block.data(), 512), 512u);
  // The sector number goes into the sum as two 16-bit halves, low then high, and the two header
  // words 1 and 4 are added beside the tag's words.
  const uint32_t expected = 0u - (0x4E49u + 0x4F46u + (pointer & 0xFFFF) + (pointer >> 16) + 1 + 4);
  EXPECT_EQ(GetU32(&block[8]), expected);
  EXPECT_EQ(ReadFile(uint64_t{pointer} * 512, 512), block);
  EXPECT_EQ(t.WindowPointer(), pointer + 1);
}

// A pointer sitting exactly at kWindowEnd wraps before the write. The block goes to sector 2048,
// carries 2048 as its sector number, and leaves the pointer at 2049.
TEST_F(TransportTest, BlockAtWindowEndWrapsToStart) {
  SKIP_WHILE_THE_DRIVE_IS_HELD();
  SectorTransport t;
  ASSERT_EQ(t.OpenLink(disk_.string()), 0);
  t.SetWindowPointer(kWindowEnd);
  std::vector<uint8_t> block(512, 0);
  ASSERT_EQ(t.SendCommandBlock(block.data(), 512), 512u);
  EXPECT_EQ(GetU32(&block[4]), 2048u);
  EXPECT_EQ(ReadFile(2048ull * 512, 512), block);
  EXPECT_EQ(t.WindowPointer(), 2049u);
}

// The read starts 16 sectors (8192 bytes) before the window end and continues with 112 sectors
// from 2048, so it ends with the pointer at 2048 + 112 = 2160.
TEST_F(TransportTest, BulkReadSplitsAtWindowEnd) {
  std::vector<uint8_t> tail(8192), head(57344);
  // Different byte patterns in the two halves make a read from the wrong place or in the wrong
  // order fail the comparison.
  for (size_t i = 0; i < tail.size(); ++i) tail[i] = static_cast<uint8_t>(i * 7 + 1);
  for (size_t i = 0; i < head.size(); ++i) head[i] = static_cast<uint8_t>(i * 13 + 5);
  WriteFile(kWindowEndByte - 8192, tail);
  WriteFile(2048ull * 512, head);

  SectorTransport t;
  ASSERT_EQ(t.OpenDrive(disk_.string()), 0);
  t.SetWindowPointer(kWindowEnd - 16);
  std::vector<uint8_t> out(65536);
  EXPECT_EQ(t.BulkRead(out.data(), 65536), 65536u);
  EXPECT_EQ(t.WindowPointer(), 2160u);
  EXPECT_TRUE(std::equal(tail.begin(), tail.end(), out.begin()));
  EXPECT_TRUE(std::equal(head.begin(), head.end(), out.begin() + 8192));
}

// A block written into the last sector leaves the pointer at kWindowEnd without wrapping it. The
// following bulk read wraps first, so it reads sector 2048 and leaves the pointer at 2049.
TEST_F(TransportTest, BulkReadAfterBlockInLastSectorStartsAtWindowStart) {
  std::vector<uint8_t> reply(512, 0xA5);
  WriteFile(2048ull * 512, reply);
  SectorTransport t;
  ASSERT_EQ(t.OpenDrive(disk_.string()), 0);
  t.SetWindowPointer(kWindowEnd - 1);
  std::vector<uint8_t> block(512, 0);
  ASSERT_EQ(t.SendCommandBlock(block.data(), 512), 512u);
  EXPECT_EQ(t.WindowPointer(), kWindowEnd);
  std::vector<uint8_t> out(512);
  EXPECT_EQ(t.BulkRead(out.data(), 512), 512u);
  EXPECT_EQ(out, reply);
  EXPECT_EQ(t.WindowPointer(), 2049u);
}

// 9,000,000 × 512 does not fit in 32 bits, so the sector must be widened before multiplying. The
// done count reports bytes: two sectors give 1024.
TEST_F(TransportTest, SectorsBeyondFourGigabytes) {
  SKIP_WHILE_THE_DRIVE_IS_HELD();
  SectorTransport t;
  ASSERT_EQ(t.OpenDrive(disk_.string()), 0);
  const uint32_t sector = 9'000'000;  // byte offset 4,608,000,000
  std::vector<uint8_t> data(1024);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i ^ 0x5A);
  uint32_t done = 0;
  ASSERT_EQ(t.WriteSectors(sector, data.data(), 1024, &done), 0);
  EXPECT_EQ(done, 1024u);
  EXPECT_EQ(ReadFile(uint64_t{sector} * 512, 1024), data);
  std::vector<uint8_t> back(1024);
  ASSERT_EQ(t.ReadSectors(sector, back.data(), 1024, &done), 0);
  EXPECT_EQ(back, data);
}

// Before any open, every transfer reports 0 bytes or -1, and the pointer set beforehand is left as
// it was.
TEST_F(TransportTest, NothingMovesWithoutADrive) {
  SectorTransport t;
  t.SetWindowPointer(3000);
  std::vector<uint8_t> block(512, 0);
  EXPECT_EQ(t.SendCommandBlock(block.data(), 512), 0u);
  EXPECT_EQ(t.BulkRead(block.data(), 512), 0u);
  EXPECT_EQ(t.BulkWrite(block.data(), 512), 0u);
  uint32_t done = 77;
  EXPECT_EQ(t.ReadSectors(3000, block.data(), 512, &done), -1);
  EXPECT_EQ(done, 77u) << "the out count is not touched without a drive";
  EXPECT_EQ(t.WindowPointer(), 3000u);
}

// Writes are accepted only inside [2048, kWindowEnd). Sector 0, a two-sector write starting at
// 2047, and one starting at the last sector all fail, while two sectors from kWindowEnd - 2 fit
// exactly.
TEST_F(TransportTest, NeverWritesOutsideTheWindow) {
  SKIP_WHILE_THE_DRIVE_IS_HELD();
  const std::vector<uint8_t> partition_table(512, 0x55);
  WriteFile(0, partition_table);
  SectorTransport t;
  ASSERT_EQ(t.OpenDrive(disk_.string()), 0);
  std::vector<uint8_t> junk(1024, 0xEE);
  uint32_t done = 0;
  EXPECT_EQ(t.WriteSectors(0, junk.data(), 512, &done), -1);
  EXPECT_EQ(t.WriteSectors(2047, junk.data(), 1024, &done), -1) << "a write reaching below the window";
  EXPECT_EQ(t.WriteSectors(kWindowEnd - 1, junk.data(), 1024, &done), -1) << "a write past the window end";
  EXPECT_EQ(ReadFile(0, 512), partition_table);
  EXPECT_EQ(t.WriteSectors(kWindowEnd - 2, junk.data(), 1024, &done), 0);
}

// A failed open leaves the transport closed and keeps the system's error number for the caller.
TEST_F(TransportTest, OpenFailsForMissingDevice) {
  SectorTransport t;
  EXPECT_EQ(t.OpenLink((dir_ / "no-such-disk").string()), -1);
  EXPECT_FALSE(t.IsOpen());
  EXPECT_EQ(t.OpenError().os_error, ENOENT);
}

}  // namespace
