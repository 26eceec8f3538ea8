#pragma once
#include <array>
#include <cstdint>
#include <string>

namespace lyr {

constexpr size_t kSha256DigestSize = 32;
using Sha256Digest = std::array<uint8_t, kSha256DigestSize>;

// As for SHA-1: the processor's SHA instructions where it has them, portable
// code otherwise; both give the same digests.
enum class Sha256Engine { Portable, ShaExtensions };
bool Sha256EngineAvailable(Sha256Engine engine);

// SHA-256 of FIPS 180-4, one context per message.
struct Sha256Context {
  uint32_t state[8];     // chaining values
  uint8_t block[64];     // bytes waiting for a whole block
  uint32_t fill;         // bytes in `block`
  uint64_t length_bits;  // message length so far
  Sha256Engine engine;
};

// Null when memory is short. A new context is initialised.
Sha256Context* Sha256Create();
// Resets to the empty message, with the fastest engine of this processor.
void Sha256Init(Sha256Context* context);
void Sha256Free(Sha256Context* context);
// Chooses the engine (tests, benchmarks); false when the processor lacks it.
bool Sha256SelectEngine(Sha256Context* context, Sha256Engine engine);

// Adds `length` bytes; with `digest` non-null it also finishes the message
// and writes the 32-byte digest. Returns the number of bytes taken.
uint32_t Sha256Update(Sha256Context* context, const void* data, uint32_t length, uint8_t* digest = nullptr);

// The digest as 64 lowercase hexadecimal digits, no separators, no line end.
std::string Sha256DigestText(const uint8_t* digest);

}  // namespace lyr
