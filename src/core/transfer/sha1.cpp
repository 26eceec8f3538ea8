/*
 * SHA-1 hashing with a portable compressor and one built on the x86 SHA extensions; Sha1Init picks
 * the engine per context from a cached CPUID check. Sha1Update buffers partial 64-byte blocks in
 * the context, compresses whole blocks straight from the input, and keeps the 64-bit bit length.
 * Given a digest buffer, it also pads and finishes. DigestFileText reads a regular file in large
 * chunks and feeds 4096-byte pieces with progress and cancel checks. It passes the last piece with
 * the digest buffer, so a single call ends the message.
 */
#include "transfer/sha1.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>

#include "platform/file_io.h"
#include "platform/file_system.h"
// Set only on x86, where the extension engine and its CPUID check are compiled.
#define LYR_SHA1_X86 1
#endif

namespace lyr {
namespace {

// The standard SHA-1 initial hash values.
constexpr uint32_t kInitialState[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
constexpr uint32_t kPiece = 4096;  // progress and cancel step of a file's digest
// A file's digest reads this much at a time: 4 KiB reads cost more in system
// calls than the hashing of them.
constexpr uint32_t kReadSize = 1 << 20;

// n must be between 1 and 31; the callers pass 1, 5 and 30.
inline uint32_t Rol(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Bytes 01 02 03 04 give 0x01020304.
inline uint32_t LoadBigEndian(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

// Rounds unrolled over rotating variable names; the schedule is computed on
// the fly in the first 16 words of the context's schedule.
#define LYR_SHA1_W(t) \
  (w[(t)&15] = Rol(w[((t) + 13) & 15] ^ w[((t) + 8) & 15] ^ w[((t) + 2) & 15] ^ w[(t)&15], 1))
// F1 is the choose function of rounds 0–19, F2 the parity of rounds 20–39 and 60–79, and F3 the
// majority of rounds 40–59.
#define LYR_SHA1_F1(b, c, d) ((d) ^ ((b) & ((c) ^ (d))))
#define LYR_SHA1_F2(b, c, d) ((b) ^ (c) ^ (d))
#define LYR_SHA1_F3(b, c, d) (((b) & (c)) | ((d) & ((b) | (c))))
// Adds into e and rotates b in place. The next call passes the names shifted by one, so the old e
// serves as the new a and no values are moved.
#define LYR_SHA1_ROUND(a, b, c, d, e, f, k, wt) \
  do {                                          \
    e += Rol(a, 5) + f(b, c, d) + (k) + (wt);   \
    b = Rol(b, 30);                             \
  } while (0)
// Five rounds rotate the names back to their starting order, so every group of five begins again
// with a.
#define LYR_SHA1_FIVE(f, k, t, W)                  \
  LYR_SHA1_ROUND(a, b, c, d, e, f, k, W((t) + 0)); \
  LYR_SHA1_ROUND(e, a, b, c, d, f, k, W((t) + 1)); \
  LYR_SHA1_ROUND(d, e, a, b, c, f, k, W((t) + 2)); \
  LYR_SHA1_ROUND(c, d, e, a, b, f, k, W((t) + 3)); \
  LYR_SHA1_ROUND(b, c, d, e, a, f, k, W((t) + 4))
// Rounds 0–15 use the loaded words unchanged.
#define LYR_SHA1_LOADED(t) w[t]

// The schedule is a ring of 16 words: LYR_SHA1_W(t) replaces w[t&15] with
// Rol(w[t-3]^w[t-8]^w[t-14]^w[t-16], 1), because (t+13)&15 equals (t-3)&15. At t=16, w[0] becomes
// Rol(w[13]^w[8]^w[2]^w[0], 1).
void CompressPortable(Sha1Context* ctx, const uint8_t* data, size_t blocks) {
  uint32_t* w = ctx->schedule;
  for (; blocks > 0; --blocks, data += 64) {
    for (int t = 0; t < 16; ++t) w[t] = LoadBigEndian(data + 4 * t);
    uint32_t a = ctx->state[0], b = ctx->state[1], c = ctx->state[2], d = ctx->state[3], e = ctx->state[4];
    LYR_SHA1_FIVE(LYR_SHA1_F1, 0x5A827999, 0, LYR_SHA1_LOADED);
    LYR_SHA1_FIVE(LYR_SHA1_F1, 0x5A827999, 5, LYR_SHA1_LOADED);
    LYR_SHA1_FIVE(LYR_SHA1_F1, 0x5A827999, 10, LYR_SHA1_LOADED);
    // Rounds 15–19 are written singly because FIVE takes one word macro, and 15 uses a loaded word
    // while 16–19 need new ones.
    LYR_SHA1_ROUND(a, b, c, d, e, LYR_SHA1_F1, 0x5A827999, w[15]);
    LYR_SHA1_ROUND(e, a, b, c, d, LYR_SHA1_F1, 0x5A827999, LYR_SHA1_W(16));
    LYR_SHA1_ROUND(d, e, a, b, c, LYR_SHA1_F1, 0x5A827999, LYR_SHA1_W(17));
    LYR_SHA1_ROUND(c, d, e, a, b, LYR_SHA1_F1, 0x5A827999, LYR_SHA1_W(18));
    LYR_SHA1_ROUND(b, c, d, e, a, LYR_SHA1_F1, 0x5A827999, LYR_SHA1_W(19));
    LYR_SHA1_FIVE(LYR_SHA1_F2, 0x6ED9EBA1, 20, LYR_SHA1_W);
    LYR_SHA1_FIVE(LYR_SHA1_F2, 0x6ED9EBA1, 25, LYR_SHA1_W);
    LYR_SHA1_FIVE(LYR_SHA1_F2, 0x6ED9EBA1, 30, LYR_SHA1_W);
    LYR_SHA1_FIVE(LYR_SHA1_F2, 0x6ED9EBA1, 35, LYR_SHA1_W);
    LYR_SHA1_FIVE(LYR_SHA1_F3, 0x8F1BBCDC, 40, LYR_SHA1_W);
    LYR_SHA1_FIVE(LYR_SHA1_F3, 0x8F1BBCDC, 45, LYR_SHA1_W);
    LYR_SHA1_FIVE(LYR_SHA1_F3, 0x8F1BBCDC, 50, LYR_SHA1_W);
    LYR_SHA1_FIVE(LYR_SHA1_F3, 0x8F1BBCDC, 55, LYR_SHA1_W);
    LYR_SHA1_FIVE(LYR_SHA1_F2, 0xCA62C1D6, 60, LYR_SHA1_W);
    LYR_SHA1_FIVE(LYR_SHA1_F2, 0xCA62C1D6, 65, LYR_SHA1_W);
    LYR_SHA1_FIVE(LYR_SHA1_F2, 0xCA62C1D6, 70, LYR_SHA1_W);
    LYR_SHA1_FIVE(LYR_SHA1_F2, 0xCA62C1D6, 75, LYR_SHA1_W);
    // Each block's result is added to the state it started from.
    ctx->state[0] += a;
    ctx->state[1] += b;
    ctx->state[2] += c;
    ctx->state[3] += d;
    ctx->state[4] += e;
  }
}

#ifdef LYR_SHA1_X86
// Only these functions may use the SHA, SSE4.1 and SSSE3 instructions. Compress calls them only
// for the ShaExtensions engine, which is set only after the processor check.
#define LYR_SHA_TARGET __attribute__((target("sha,sse4.1,ssse3")))

// Four rounds per step: groups [B, E) of the 20, all with round function F.
// w[j & 3] holds the schedule words 4j..4j+3 once computed; `prev` is the
// ABCD before the previous group, whose A rotated becomes this group's E.
template <int F, int B, int E>
LYR_SHA_TARGET __attribute__((always_inline)) inline void ShaGroups(__m128i (&w)[4], __m128i& abcd,
                                                                    __m128i& prev) {
#pragma GCC unroll 5
  // Each group is four rounds. From group 4 on, the group's words are computed from the four
  // previous groups, held in a ring of four registers. F selects the stage's function and
  // constant.
  for (int j = B; j < E; ++j) {
    if (j >= 4) {
      w[j & 3] = _mm_sha1msg2_epu32(
          _mm_xor_si128(_mm_sha1msg1_epu32(w[j & 3], w[(j + 1) & 3]), w[(j + 2) & 3]), w[(j + 3) & 3]);
    }
    // This group's E comes from the A of the ABCD two groups back, plus the group's words.
    const __m128i e = _mm_sha1nexte_epu32(prev, w[j & 3]);
    prev = abcd;
    abcd = _mm_sha1rnds4_epu32(abcd, e, F);
  }
}

// The state stays in registers across all blocks and is stored back once at the end; E sits in the
// top lane.
LYR_SHA_TARGET void CompressShaExtensions(Sha1Context* c, const uint8_t* data, size_t blocks) {
  const __m128i byte_swap = _mm_set_epi64x(0x0001020304050607LL, 0x08090A0B0C0D0E0FLL);
  __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(c->state)), 0x1B);
  __m128i e0 = _mm_set_epi32(static_cast<int>(c->state[4]), 0, 0, 0);
  for (; blocks > 0; --blocks, data += 64) {
    // Saved for the feed-forward addition after the block.
    const __m128i abcd_save = abcd;
    const __m128i e0_save = e0;
    __m128i w[4];
    for (int i = 0; i < 4; ++i) {
      w[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * i)), byte_swap);
    }
    __m128i prev = abcd;
    // Group 0 has no earlier ABCD, so its E is the saved E plus w[0], added directly.
    abcd = _mm_sha1rnds4_epu32(abcd, _mm_add_epi32(e0, w[0]), 0);
    // With group 0, these make 20 groups of four rounds: five groups for each of the four stages.
    ShaGroups<0, 1, 5>(w, abcd, prev);
    ShaGroups<1, 5, 10>(w, abcd, prev);
    ShaGroups<2, 10, 15>(w, abcd, prev);
    ShaGroups<3, 15, 20>(w, abcd, prev);
    // The final E is derived from the last saved ABCD and added to the block's starting E.
    e0 = _mm_sha1nexte_epu32(prev, e0_save);
    abcd = _mm_add_epi32(abcd, abcd_save);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(c->state), _mm_shuffle_epi32(abcd, 0x1B));
  c->state[4] = static_cast<uint32_t>(_mm_extract_epi32(e0, 3));
}

// Requires SSSE3 and SSE4.1 from leaf 1 and SHA from leaf 7 subleaf 0. A leaf the processor lacks
// gives false.
bool ProcessorHasShaExtensions() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
  const bool ssse3 = (ecx & (1u << 9)) != 0;
  const bool sse41 = (ecx & (1u << 19)) != 0;
  if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return false;
  const bool sha = (ebx & (1u << 29)) != 0;
  return ssse3 && sse41 && sha;
}
#endif

void Compress(Sha1Context* c, const uint8_t* data, size_t blocks) {
#ifdef LYR_SHA1_X86
  if (c->engine == Sha1Engine::ShaExtensions) {
    CompressShaExtensions(c, data, blocks);
    return;
  }
#endif
  CompressPortable(c, data, blocks);
}

// The bit count is held as two 32-bit halves and summed in 64 bits, so the carry reaches
// length_high. 4096 bytes add 32768 bits.
void AddLength(Sha1Context* c, uint32_t bytes) {
  const uint64_t bits =
      (static_cast<uint64_t>(c->length_high) << 32 | c->length_low) + (uint64_t{bytes} << 3);
  c->length_low = static_cast<uint32_t>(bits);
  c->length_high = static_cast<uint32_t>(bits >> 32);
}

// fill must be below 64 on entry, which Sha1Update keeps.
void Finish(Sha1Context* c, uint8_t* digest) {
  uint8_t tail[8];
  for (int i = 0; i < 4; ++i) {
    tail[i] = static_cast<uint8_t>(c->length_high >> (24 - 8 * i));
    tail[4 + i] = static_cast<uint8_t>(c->length_low >> (24 - 8 * i));
  }
  // The 0x80 byte must be followed by the 8 length bytes within the same block.
  c->block[c->fill++] = 0x80;
  // A fill of 55 becomes 56 and the length still fits. A fill of 56 becomes 57, which needs an
  // extra padded block.
  if (c->fill > 56) {
    std::memset(c->block + c->fill, 0, 64 - c->fill);
    Compress(c, c->block, 1);
    c->fill = 0;
  }
  std::memset(c->block + c->fill, 0, 56 - c->fill);
  std::memcpy(c->block + 56, tail, 8);
  Compress(c, c->block, 1);
  c->fill = 0;
  // Each state word is written most significant byte first.
  for (int i = 0; i < 5; ++i) {
    for (int k = 0; k < 4; ++k) digest[4 * i + k] = static_cast<uint8_t>(c->state[i] >> (24 - 8 * k));
  }
}

}  // namespace

// The CPUID check runs once and is cached. Off x86, only Portable is available.
bool Sha1EngineAvailable(Sha1Engine engine) {
  if (engine == Sha1Engine::Portable) return true;
#ifdef LYR_SHA1_X86
  static const bool available = ProcessorHasShaExtensions();
  return available;
#else
  return false;
#endif
}

// Returns null when allocation fails.
Sha1Context* Sha1Create() {
  auto* c = new (std::nothrow) Sha1Context;
  if (c != nullptr) Sha1Init(c);
  return c;
}

void Sha1Init(Sha1Context* c) {
  std::memcpy(c->state, kInitialState, sizeof kInitialState);
  std::memset(c->schedule, 0, sizeof c->schedule);
  std::memset(c->block, 0, sizeof c->block);
  c->fill = 0;
  c->length_low = 0;
  c->length_high = 0;
  // The extension engine is chosen when available, otherwise the portable one.
  c->engine =
      Sha1EngineAvailable(Sha1Engine::ShaExtensions) ? Sha1Engine::ShaExtensions : Sha1Engine::Portable;
}

void Sha1Free(Sha1Context* c) { delete c; }

// An unavailable engine returns false and leaves the current engine in place.
bool Sha1SelectEngine(Sha1Context* c, Sha1Engine engine) {
  if (!Sha1EngineAvailable(engine)) return false;
  c->engine = engine;
  return true;
}

// Returns length unchanged. Example: with fill 60 and 100 new bytes, 4 bytes complete the buffered
// block, one whole block is compressed from the input, and the last 32 bytes stay with fill 32.
uint32_t Sha1Update(Sha1Context* c, const void* data, uint32_t length, uint8_t* digest) {
  const auto* p = static_cast<const uint8_t*>(data);
  AddLength(c, length);
  uint32_t left = length;
  if (c->fill > 0) {
    const uint32_t take = std::min(left, 64 - c->fill);
    std::memcpy(c->block + c->fill, p, take);
    c->fill += take;
    p += take;
    left -= take;
    if (c->fill == 64) {
      Compress(c, c->block, 1);
      c->fill = 0;
    }
  }
  // Whole blocks are compressed from the caller's memory without copying.
  if (left >= 64) {
    Compress(c, p, left / 64);
    p += left / 64 * 64;
    left %= 64;
  }
  if (left > 0) {
    std::memcpy(c->block, p, left);
    c->fill = left;
  }
  if (digest != nullptr) Finish(c, digest);
  return length;
}

// Two lowercase hex digits per byte, high half first: 0xA5 gives "a5".
std::string Sha1DigestText(const uint8_t* digest) {
  static const char kHex[] = "0123456789abcdef";
  std::string text(2 * kSha1DigestSize, '0');
  for (size_t i = 0; i < kSha1DigestSize; ++i) {
    text[2 * i] = kHex[digest[i] >> 4];
    text[2 * i + 1] = kHex[digest[i] & 15];
  }
  return text;
}

namespace {

// Owns a read-only descriptor. A failed open leaves it negative, with open's errno for the caller.
class FileReader {
 public:
  explicit FileReader(const std::string& path) : fd_(OpenFile(path, O_RDONLY)) {}
  ~FileReader() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;
  int fd() const { return fd_; }
  // Reads exactly `length` bytes, going on after short reads; a file that
  // ends early (cut while it was read) is an I/O error.
  Status ReadFull(uint8_t* buffer, size_t length, const std::string& path) {
    while (length > 0) {
      const ssize_t n = ::read(fd_, buffer, length);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return Error::Os(errno, path);
      if (n == 0) return Error::Os(EIO, path + " (shorter than when it was opened)");
      buffer += n;
      length -= static_cast<size_t>(n);
    }
    return {};
  }

 private:
  int fd_;
};

// Frees the context on every return; the context is null if allocation failed.
struct ContextOwner {
  Sha1Context* context = Sha1Create();
  ~ContextOwner() { Sha1Free(context); }
};

}  // namespace

// Hashes only regular files and stops at the size seen when the file was opened. A file that
// shrinks while being read gives an I/O error.
Result<std::string> DigestFileText(JobReporter& window, const std::string& path, uint32_t index,
                                   uint32_t count) {
  FileReader file(path);
  if (file.fd() < 0) return Error::Os(errno, path);
  FileFacts facts;
  if (DescriptorFacts(file.fd(), &facts) != 0) return Error::Os(errno, path);
  if (facts.kind != FileKind::Regular) return Error::Os(EINVAL, path + " (not a regular file)");
  AdviseSequentialRead(file.fd());
  const uint64_t length = facts.size;
  ContextOwner owner;
  if (owner.context == nullptr) return Error::Code(kErrorNotEnoughMemory, "SHA-1 of " + path);

  GatedReporter reporter(window);
  // A count of 0 is treated as 1 to avoid dividing by zero.
  const double n = count == 0 ? 1 : count;
  // The last piece is the one that finishes the message; a length that is a
  // whole number of pieces ends with a full piece.
  uint64_t full = length / kPiece;
  uint32_t rest = static_cast<uint32_t>(length % kPiece);
  if (rest == 0 && full > 0) {
    --full;
    rest = kPiece;
  }
  // Pieces are taken from a buffer filled kReadSize bytes at a time (the
  // last read holds what is left); kReadSize is whole pieces, so every piece
  // lies within one read.
  std::vector<uint8_t> buffer(static_cast<size_t>(std::min<uint64_t>(length, kReadSize)));
  uint64_t unread = length;
  size_t at = 0, filled = 0;
  // When the buffer is used up, it is refilled from the file with the lesser of the unread bytes
  // and its size.
  auto next_piece = [&](uint32_t size) -> Result<const uint8_t*> {
    if (at == filled) {
      filled = static_cast<size_t>(std::min<uint64_t>(unread, buffer.size()));
      LYR_TRY(file.ReadFull(buffer.data(), filled, path));
      unread -= filled;
      at = 0;
    }
    const uint8_t* piece = buffer.data() + at;
    at += size;
    return piece;
  };
  for (uint64_t k = 0; k < full; ++k) {
    reporter.SetStatus("SHA1 Generating");
    // With index 1 and count 4, halfway through gives 0.5*50/4 + 1.5*100/4 = 43.
    reporter.SetProgress(static_cast<int>(static_cast<double>(k) * 50 / static_cast<double>(full) / n +
                                          (index + 0.5) * 100 / n));
    reporter.SetFileProgress(static_cast<int>(k * 100 / full));
    LYR_TRY_ASSIGN(const uint8_t* piece, next_piece(kPiece));
    Sha1Update(owner.context, piece, kPiece);
    // Cancel is checked after each piece, and the partial hash is discarded.
    if (reporter.CancelRequested()) return Error::Code(kErrorCancelled, "SHA-1 of " + path);
  }
  reporter.SetStatus("SHA1 Generating");
  reporter.SetProgress(static_cast<int>((index + 1) * 100 / n));
  reporter.SetFileProgress(100);
  // A non-null pointer for an empty last piece, so an empty file still finishes with the digest of
  // the empty message.
  static constexpr uint8_t kNothing[1] = {};
  const uint8_t* last = kNothing;
  if (rest > 0) {
    LYR_TRY_ASSIGN(last, next_piece(rest));
  }
  Sha1Digest digest;
  Sha1Update(owner.context, last, rest, digest.data());
  return Sha1DigestText(digest.data());
}

// Keeps only success or failure; the error detail is dropped. digest_text may be null.
bool DigestFile(JobReporter& window, const std::string& path, uint32_t index, uint32_t count,
                std::string* digest_text) {
  Result<std::string> digest = DigestFileText(window, path, index, count);
  if (!digest) return false;
  if (digest_text != nullptr) *digest_text = std::move(digest).value();
  return true;
}

}  // namespace lyr
