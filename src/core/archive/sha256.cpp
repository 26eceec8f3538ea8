/*
 * Implements SHA-256 over an incremental context. Sha256Update buffers bytes until a 64-byte block
 * is whole and hands whole blocks to Compress; given a digest pointer, it also pads the message
 * and writes the result. Compress sends blocks either to portable code or to code built on x86 SHA
 * instructions, chosen per context in Sha256Init from a processor check. Both paths read and write
 * the same eight state words in A..H order, so they give the same state after every block.
 */
#include "archive/sha256.h"

#include <algorithm>
#include <cstring>
#include <new>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define LYR_SHA256_X86 1
#endif

namespace lyr {
namespace {

constexpr uint32_t kInitialState[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                       0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// Aligned to 16 bytes because the SHA-instruction path reads four of these constants at a time
// with an aligned load.
alignas(16) constexpr uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// Valid for n from 1 to 31, since n of 0 would shift by 32, which C++ leaves undefined. Every
// caller passes a constant in that range.
inline uint32_t Ror(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

inline uint32_t LoadBigEndian(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

// Processes `blocks` consecutive 64-byte blocks. Each block is expanded into a 64-word schedule:
// the first 16 words are the block read big-endian, and the rest are derived from earlier words.
void CompressPortable(Sha256Context* ctx, const uint8_t* data, size_t blocks) {
  uint32_t w[64];
  for (; blocks > 0; --blocks, data += 64) {
    for (int t = 0; t < 16; ++t) w[t] = LoadBigEndian(data + 4 * t);
    for (int t = 16; t < 64; ++t) {
      const uint32_t s0 = Ror(w[t - 15], 7) ^ Ror(w[t - 15], 18) ^ (w[t - 15] >> 3);
      const uint32_t s1 = Ror(w[t - 2], 17) ^ Ror(w[t - 2], 19) ^ (w[t - 2] >> 10);
      w[t] = w[t - 16] + s0 + w[t - 7] + s1;
    }
    uint32_t a = ctx->state[0], b = ctx->state[1], c = ctx->state[2], d = ctx->state[3];
    uint32_t e = ctx->state[4], f = ctx->state[5], g = ctx->state[6], h = ctx->state[7];
    for (int t = 0; t < 64; ++t) {
      const uint32_t t1 = h + (Ror(e, 6) ^ Ror(e, 11) ^ Ror(e, 25)) + ((e & f) ^ (~e & g)) + kRound[t] + w[t];
      const uint32_t t2 = (Ror(a, 2) ^ Ror(a, 13) ^ Ror(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
      h = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = b;
      b = a;
      a = t1 + t2;
    }
    ctx->state[0] += a;
    ctx->state[1] += b;
    ctx->state[2] += c;
    ctx->state[3] += d;
    ctx->state[4] += e;
    ctx->state[5] += f;
    ctx->state[6] += g;
    ctx->state[7] += h;
  }
}

#ifdef LYR_SHA256_X86
#define LYR_SHA_TARGET __attribute__((target("sha,sse4.1,ssse3")))

// The instructions keep the state as ABEF and CDGH and take two rounds at a
// time; m[j & 3] holds the schedule words 4j..4j+3 of group j.
LYR_SHA_TARGET void CompressShaExtensions(Sha256Context* c, const uint8_t* data, size_t blocks) {
  // Reverses the bytes within each 32-bit lane, so the block's big-endian words load in the
  // processor's order.
  const __m128i byte_swap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
  __m128i tmp = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(c->state)), 0xB1);
  __m128i state1 = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(c->state + 4)), 0x1B);
  __m128i state0 = _mm_alignr_epi8(tmp, state1, 8);  // ABEF
  state1 = _mm_blend_epi16(state1, tmp, 0xF0);       // CDGH
  for (; blocks > 0; --blocks, data += 64) {
    const __m128i abef_save = state0;
    const __m128i cdgh_save = state1;
    __m128i m[4];
#pragma GCC unroll 16
    // Each pass runs four rounds: two with the low half of msg, then, after the shuffle, two with
    // its high half, so 16 passes make 64 rounds. Schedule words are produced in m, a ring of four
    // groups, while the rounds consume them.
    for (int g = 0; g < 16; ++g) {
      if (g < 4) {
        m[g] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * g)), byte_swap);
      }
      __m128i msg = _mm_add_epi32(m[g & 3], _mm_load_si128(reinterpret_cast<const __m128i*>(kRound + 4 * g)));
      state1 = _mm_sha256rnds2_epu32(state1, state0, msg);
      // Passes 3 to 14 complete groups 4 to 15, each one pass before the pass that uses it.
      if (g >= 3 && g < 15) {
        const int next = (g + 1) & 3;
        m[next] = _mm_sha256msg2_epu32(_mm_add_epi32(m[next], _mm_alignr_epi8(m[g & 3], m[(g + 3) & 3], 4)),
                                       m[g & 3]);
      }
      msg = _mm_shuffle_epi32(msg, 0x0E);
      state0 = _mm_sha256rnds2_epu32(state0, state1, msg);
      // Passes 1 to 12 begin groups 4 to 15 in the slot of the group used one pass earlier, which
      // is no longer needed.
      if (g >= 1 && g <= 12) m[(g + 3) & 3] = _mm_sha256msg1_epu32(m[(g + 3) & 3], m[g & 3]);
    }
    state0 = _mm_add_epi32(state0, abef_save);
    state1 = _mm_add_epi32(state1, cdgh_save);
  }
  tmp = _mm_shuffle_epi32(state0, 0x1B);        // FEBA
  state1 = _mm_shuffle_epi32(state1, 0xB1);     // DCHG
  state0 = _mm_blend_epi16(tmp, state1, 0xF0);  // DCBA
  state1 = _mm_alignr_epi8(state1, tmp, 8);     // HGFE
  _mm_storeu_si128(reinterpret_cast<__m128i*>(c->state), state0);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(c->state + 4), state1);
}

bool ProcessorHasShaExtensions() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  // CPUID leaf 1 reports SSSE3 in ECX bit 9 and SSE4.1 in ECX bit 19; leaf 7, subleaf 0 reports
  // SHA in EBX bit 29. All three are required, matching the target attribute of the SHA path.
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
  const bool ssse3 = (ecx & (1u << 9)) != 0;
  const bool sse41 = (ecx & (1u << 19)) != 0;
  if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return false;
  const bool sha = (ebx & (1u << 29)) != 0;
  return ssse3 && sse41 && sha;
}
#endif

void Compress(Sha256Context* c, const uint8_t* data, size_t blocks) {
#ifdef LYR_SHA256_X86
  if (c->engine == Sha256Engine::ShaExtensions) {
    CompressShaExtensions(c, data, blocks);
    return;
  }
#endif
  CompressPortable(c, data, blocks);
}

// Appends 0x80, then zeros, then the bit length as a 64-bit big-endian number in the block's last
// eight bytes. If the 0x80 lands past byte 56, an extra block is needed: 55 waiting bytes give
// fill 56 and one block, while 56 give fill 57 and two blocks. This relies on fill being below 64,
// which Update keeps.
void Finish(Sha256Context* c, uint8_t* digest) {
  uint8_t tail[8];
  for (int i = 0; i < 8; ++i) tail[i] = static_cast<uint8_t>(c->length_bits >> (56 - 8 * i));
  c->block[c->fill++] = 0x80;
  if (c->fill > 56) {
    std::memset(c->block + c->fill, 0, 64 - c->fill);
    Compress(c, c->block, 1);
    c->fill = 0;
  }
  std::memset(c->block + c->fill, 0, 56 - c->fill);
  std::memcpy(c->block + 56, tail, 8);
  Compress(c, c->block, 1);
  c->fill = 0;
  for (int i = 0; i < 8; ++i) {
    for (int k = 0; k < 4; ++k) digest[4 * i + k] = static_cast<uint8_t>(c->state[i] >> (24 - 8 * k));
  }
}

}  // namespace

bool Sha256EngineAvailable(Sha256Engine engine) {
  if (engine == Sha256Engine::Portable) return true;
#ifdef LYR_SHA256_X86
  static const bool available = ProcessorHasShaExtensions();
  return available;
#else
  return false;
#endif
}

Sha256Context* Sha256Create() {
  auto* c = new (std::nothrow) Sha256Context;
  if (c != nullptr) Sha256Init(c);
  return c;
}

void Sha256Init(Sha256Context* c) {
  std::memcpy(c->state, kInitialState, sizeof kInitialState);
  std::memset(c->block, 0, sizeof c->block);
  c->fill = 0;
  c->length_bits = 0;
  c->engine = Sha256EngineAvailable(Sha256Engine::ShaExtensions) ? Sha256Engine::ShaExtensions
                                                                 : Sha256Engine::Portable;
}

void Sha256Free(Sha256Context* c) { delete c; }

bool Sha256SelectEngine(Sha256Context* c, Sha256Engine engine) {
  if (!Sha256EngineAvailable(engine)) return false;
  c->engine = engine;
  return true;
}

uint32_t Sha256Update(Sha256Context* c, const void* data, uint32_t length, uint8_t* digest) {
  const auto* p = static_cast<const uint8_t*>(data);
  c->length_bits += uint64_t{length} << 3;
  uint32_t left = length;
  // First tops up a partly filled block; if this call's bytes do not complete it, `left` reaches
  // zero and the later steps do nothing. Example: fill 10 and length 200 take 54 to finish the
  // block, compress 128 bytes straight from `data` as two blocks, and keep the last 18.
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
  if (left >= 64) {
    Compress(c, p, left / 64);
    p += left / 64 * 64;
    left %= 64;
  }
  if (left > 0) {
    std::memcpy(c->block, p, left);
    c->fill = left;
  }
  // Finishing leaves the final state and length in the context, so another message needs
  // Sha256Init first.
  if (digest != nullptr) Finish(c, digest);
  return length;
}

std::string Sha256DigestText(const uint8_t* digest) {
  static const char kHex[] = "0123456789abcdef";
  std::string text(2 * kSha256DigestSize, '0');
  for (size_t i = 0; i < kSha256DigestSize; ++i) {
    text[2 * i] = kHex[digest[i] >> 4];
    text[2 * i + 1] = kHex[digest[i] & 15];
  }
  return text;
}

}  // namespace lyr
