/*
 * Talks to the recorder by reading and writing raw sectors of its drive inside a fixed window.
 * Every transfer runs through Timed, which publishes its start time for a watchdog thread. A
 * transfer that outlasts the reply bound marks the transport stalled, which fires the stall
 * handler once and fails every later transfer until OpenDrive clears the mark. Command blocks and
 * bulk data share window_pointer_, which advances by whole sectors moved and wraps from the window
 * end to its start. OpenLink must come first: it resets the pointer, opens the drive and sends the
 * hello block.
 */
#include "link/sector_transport.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "link/protocol.h"
#include "platform/aligned_buffer.h"
#include "platform/byte_order.h"
#include "platform/thread_name.h"
#include "platform/trace.h"

namespace lyr {

using namespace protocol;

// Adds the buffer up as 16-bit words read with GetU16 and returns the negated 32-bit sum; an odd
// last byte is left out. Example: words 1 and 2 give 0xFFFFFFFD.
uint32_t BlockChecksum(const void* buffer, uint32_t length) {
  const auto* p = static_cast<const uint8_t*>(buffer);
  uint32_t sum = 0;
  for (uint32_t i = 0; i + 1 < length; i += 2) sum += GetU16(p + i);
  return 0u - sum;
}

namespace {

// steady_clock is used so that changes to the wall clock cannot trip or hide the bound.
int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// The default opener opens the path as a raw drive; the other constructor lets tests supply their
// own opener.
SectorTransport::SectorTransport()
    : SectorTransport([](const std::string& path) { return OpenRawDrive(path); }) {}
SectorTransport::SectorTransport(DriveOpener opener) : opener_(std::move(opener)) {}

SectorTransport::~SectorTransport() {
  // The watchdog is joined first because its thread reads this object's members.
  StopWatchdog();
  CloseDrive();
}

int SectorTransport::OpenDrive(const std::string& path) {
  // Reopening clears stalled_, so a stalled link can be tried again. The watchdog starts before
  // the open because the open itself runs under the bound.
  CloseDrive();
  stalled_ = false;
  StartWatchdog();
  // Opening a served stand-in asks its server too: it has the same bound.
  RawDriveOpenResult r = Error{};
  // If the opener succeeded but too late, Timed still returns false with r.ok(); that case is
  // recorded as no answer, and the late drive is dropped with r.
  if (!Timed([&] { return (r = opener_(path)).ok(); })) {
    open_error_ =
        r.ok() ? Error::Code(kErrorConnectionUnavail, "open " + path + ": no answer in time") : r.error();
    return -1;
  }
  open_error_ = Error{};
  drive_ = std::move(r).value();
  return 0;
}

void SectorTransport::SetStallHandler(std::function<void()> handler) {
  std::lock_guard lock(watch_mutex_);
  stall_handler_ = std::move(handler);
}

void SectorTransport::MarkStalled() {
  // exchange lets only the first caller go on, so the handler runs once per stall even when the
  // watchdog and a returning transfer both notice. The handler is copied under the lock and called
  // outside it.
  if (stalled_.exchange(true)) return;
  Trace("transport: no reply within %lld ms; the link is given up\n",
        static_cast<long long>(reply_bound_ns_.load() / 1000000));
  std::function<void()> handler;
  {
    std::lock_guard lock(watch_mutex_);
    handler = stall_handler_;
  }
  if (handler) handler();
}

// Runs one transfer under the reply bound: the clock starts here and the
// watchdog looks at it; a transfer that comes back late fails.
template <typename Io>
bool SectorTransport::Timed(Io io) {
  // Once stalled, no I/O is attempted at all.
  if (stalled_) return false;
  const int64_t start = NowNs();
  transfer_start_ns_.store(start, std::memory_order_relaxed);
  const bool ok = io();
  // A zero start tells the watchdog that no transfer is in flight.
  transfer_start_ns_.store(0, std::memory_order_relaxed);
  const int64_t bound = reply_bound_ns_.load(std::memory_order_relaxed);
  // A bound of zero or less disables the check. A transfer that finished after the bound returns
  // false even if it succeeded.
  if (bound > 0 && NowNs() - start > bound) MarkStalled();
  return ok && !stalled_;
}

void SectorTransport::StartWatchdog() {
  std::lock_guard lock(watch_mutex_);
  // There is one watchdog per object, so later opens reuse the running thread.
  if (watchdog_.joinable()) return;
  watch_stop_ = false;
  try {
    watchdog_ = std::thread(&SectorTransport::WatchdogMain, this);
  } catch (const std::system_error&) {
    // Without the thread a stuck transfer is still failed when it returns.
    Trace("transport: no watchdog thread\n");
  }
}

void SectorTransport::StopWatchdog() {
  {
    std::lock_guard lock(watch_mutex_);
    // watch_stop_ is set under the mutex so the watchdog's wait predicate cannot miss it.
    watch_stop_ = true;
  }
  watch_wake_.notify_all();
  if (watchdog_.joinable()) watchdog_.join();
}

void SectorTransport::WatchdogMain() {
  NameThisThread("lyr-watchdog");
  std::unique_lock lock(watch_mutex_);
  while (!watch_stop_) {
    // Looks an eighth of the bound apart (within 10 ms to 1 s): the
    // transfers themselves never wait for it.
    const int64_t bound = reply_bound_ns_.load(std::memory_order_relaxed);
    // Example: a bound of 2 s gives 250 ms; 40 ms gives 5, which is clamped to 10; a bound of 0
    // polls every 10 ms and never fires.
    const int64_t step_ms = std::clamp<int64_t>(bound / 8 / 1000000, 10, 1000);
    watch_wake_.wait_for(lock, std::chrono::milliseconds(step_ms), [&] { return watch_stop_; });
    if (watch_stop_) break;
    const int64_t start = transfer_start_ns_.load(std::memory_order_relaxed);
    if (bound > 0 && start != 0 && NowNs() - start > bound && !stalled_) {
      // The lock is released around MarkStalled because it takes watch_mutex_ itself.
      lock.unlock();
      MarkStalled();
      lock.lock();
    }
  }
}

void SectorTransport::CloseDrive() { drive_.reset(); }

int SectorTransport::OpenLink(const std::string& path) {
  // The pointer is reset before the open, so the hello block goes to the window start.
  window_pointer_ = kWindowStart;
  if (OpenDrive(path) != 0) return -1;
  AlignedBuffer hello(kBlockSize);
  PutU16(hello.data() + kOffGroup, kGroupRecorder);
  PutU16(hello.data() + kOffCode, kCodeHello);
  // The hello block is zero except for its group and code, and it counts as sent only when the
  // whole block is written.
  return SendCommandBlock(hello.data(), kBlockSize) == kBlockSize ? 0 : -1;
}

int SectorTransport::WriteSectors(uint32_t sector, const void* buffer, uint32_t length, uint32_t* written) {
  if (!drive_) return -1;
  if (length == 0) return 0;
  *written = 0;
  // Never write outside the window: a raw disk opened by mistake keeps its
  // partition table and file system.
  const uint64_t end_sector = static_cast<uint64_t>(sector) + (length + kSectorSize - 1) / kSectorSize;
  // The end is rounded up to whole sectors, so a length one byte past a sector covers the next
  // sector too.
  if (sector < kWindowStart || end_sector > kWindowEnd) {
    Trace("transport: refused write of %u bytes at sector %u outside the window\n", length, sector);
    return -1;
  }
  size_t done = 0;
  const bool ok = Timed(
      [&] { return drive_->WriteAt(static_cast<uint64_t>(sector) * kSectorSize, buffer, length, &done); });
  // What came after the bound belongs to no exchange: nothing counts as moved.
  *written = stalled_ ? 0 : static_cast<uint32_t>(done);
  return ok ? 0 : -1;
}

int SectorTransport::ReadSectors(uint32_t sector, void* buffer, uint32_t length, uint32_t* read) {
  if (!drive_) return -1;
  if (length == 0) return 0;
  *read = 0;
  size_t done = 0;
  const bool ok = Timed(
      [&] { return drive_->ReadAt(static_cast<uint64_t>(sector) * kSectorSize, buffer, length, &done); });
  *read = stalled_ ? 0 : static_cast<uint32_t>(done);
  return ok ? 0 : -1;
}

void SectorTransport::InitBlockHeader(uint8_t* block) {
  PutU32(block + kOffTag, kBlockTag);
  PutU32(block + kOffChecksum, 0);
  // The pointer wraps before the position is stored, so the block records the sector it will
  // actually be written to.
  if (window_pointer_ >= kWindowEnd) window_pointer_ = kWindowStart;
  PutU32(block + kOffPosition, window_pointer_);
}

uint32_t SectorTransport::SendCommandBlock(uint8_t* block, uint32_t length) {
  if (!drive_) return 0;
  InitBlockHeader(block);
  // The checksum covers the whole length while the checksum field is still zero.
  PutU32(block + kOffChecksum, BlockChecksum(block, length));
  uint32_t written = 0;
  if (WriteSectors(window_pointer_, block, length, &written) != 0) return 0;
  // The pointer advances only by whole sectors, so a partial last sector is not counted.
  window_pointer_ += written / kSectorSize;
  return written;
}

// Splits a transfer so that no piece crosses kWindowEndByte. Example: with the pointer two sectors
// short of the end and five sectors' worth asked, two sectors move, the pointer wraps, then three
// move from the window start.
template <typename Transfer>
uint32_t SectorTransport::Bulk(uint32_t length, Transfer transfer) {
  uint32_t total = 0;
  while (total < length) {
    uint32_t piece = length - total;
    const uint64_t start_byte = static_cast<uint64_t>(window_pointer_) * kSectorSize;
    if (start_byte + piece > kWindowEndByte) {
      piece = start_byte < kWindowEndByte ? static_cast<uint32_t>(kWindowEndByte - start_byte) : 0;
    }
    if (piece == 0) {
      // The pointer stands at the window end (a command block filled its
      // last sector): the data follows from the window start.
      window_pointer_ = kWindowStart;
      continue;
    }
    uint32_t moved = 0;
    const bool ok = transfer(window_pointer_, total, piece, &moved) == 0;
    window_pointer_ += moved / kSectorSize;
    if (window_pointer_ >= kWindowEnd) window_pointer_ = kWindowStart;
    total += moved;
    // A failure or a short piece ends the loop; the total still includes the bytes that piece
    // moved.
    if (!ok || moved != piece) break;
  }
  return total;
}

uint32_t SectorTransport::BulkRead(void* buffer, uint32_t length) {
  // A null buffer or a zero length moves nothing.
  if (length == 0 || buffer == nullptr) return 0;
  auto* out = static_cast<uint8_t*>(buffer);
  return Bulk(length, [&](uint32_t sector, uint32_t offset, uint32_t piece, uint32_t* moved) {
    return ReadSectors(sector, out + offset, piece, moved);
  });
}

uint32_t SectorTransport::BulkWrite(const void* buffer, uint32_t length) {
  if (length == 0 || buffer == nullptr) return 0;
  const auto* in = static_cast<const uint8_t*>(buffer);
  return Bulk(length, [&](uint32_t sector, uint32_t offset, uint32_t piece, uint32_t* moved) {
    return WriteSectors(sector, in + offset, piece, moved);
  });
}

bool SectorTransport::BulkReadWhole(void* buffer, uint32_t length) {
  // The Whole variants succeed only when every requested byte moved.
  return BulkRead(buffer, length) == length;
}

bool SectorTransport::BulkWriteWhole(const void* buffer, uint32_t length) {
  return BulkWrite(buffer, length) == length;
}

}  // namespace lyr
