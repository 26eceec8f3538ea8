#include "decoder/synthesis.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "decoder/decoder_tables.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define LYR_DECODER_X86 1
#endif

namespace lyr::decoder {
namespace {

// Bounds that keep every intermediate value of the matrixing inside 32 bits
// (checked by the decoder tests): a requantized subband sample stays below
// 1.15 * 2^24 in magnitude; the matrixing's largest intermediate is at most 51
// times its largest input (< 2^30) and its outputs at most 32 times
// (< 1.15 * 2^29). The windowing sums in float: its 24-bit mantissa keeps the
// error of a sum of 16 terms far below half an output step.

// ---- Matrixing: a 32-point DCT-II, X[m] = sum_k cos((2k+1) m pi / 64) S[k],
// by recursive halving (even outputs from the folded sums, odd outputs from
// the scaled differences), run on all blocks of a frame side by side.

using Row = int32_t[kBlocksPerFrame];

[[gnu::always_inline]] inline int32_t ScaleDifference(int32_t difference, int32_t factor) {
  const int64_t product = int64_t{difference} * factor + (int64_t{1} << (kDctFactorBits - 1));
  // The result fits in 32 bits, so the low bits of a logical shift are exact.
  return static_cast<int32_t>(static_cast<uint64_t>(product) >> kDctFactorBits);
}

template <int N>
[[gnu::always_inline]] inline void Dct(const Row* x, Row* out, int out_stride, const int32_t* factors) {
  const int32_t* f = factors + N / 2 - 1;
  if constexpr (N == 2) {
    for (int t = 0; t < kBlocksPerFrame; ++t) {
      const int32_t a = x[0][t], b = x[1][t];
      out[0][t] = a + b;
      out[out_stride][t] = ScaleDifference(a - b, f[0]);
    }
  } else {
    Row sums[N / 2], differences[N / 2], odd[N / 2];
    for (int k = 0; k < N / 2; ++k) {
      for (int t = 0; t < kBlocksPerFrame; ++t) {
        const int32_t a = x[k][t], b = x[N - 1 - k][t];
        sums[k][t] = a + b;
        differences[k][t] = ScaleDifference(a - b, f[k]);
      }
    }
    Dct<N / 2>(sums, out, 2 * out_stride, factors);
    Dct<N / 2>(differences, odd, 1, factors);
    for (int m = 0; m < N / 2 - 1; ++m) {
      for (int t = 0; t < kBlocksPerFrame; ++t) out[(2 * m + 1) * out_stride][t] = odd[m][t] + odd[m + 1][t];
    }
    std::memcpy(out[(N - 1) * out_stride], odd[N / 2 - 1], sizeof(Row));
  }
}

[[gnu::always_inline]] inline void MatrixBody(const SubbandSamples& in, Row* out) {
  Dct<32>(in.value, out, 1, GetDecoderTables().dct_factors);
}

void MatrixReference(const SubbandSamples& in, Row* out) { MatrixBody(in, out); }

void TransposeReference(const Row* in, int32_t (*out)[kSubbands]) {
  for (int t = 0; t < kBlocksPerFrame; ++t) {
    for (int m = 0; m < kSubbands; ++m) out[t][m] = in[m][t];
  }
}

// The 64 values kept per block from its 32 matrixed values X: the first 32
// are X[16..31], 0, -X[31..17]; the last 32 are -X[16..0], -X[1..15].
[[gnu::always_inline]] inline void ExpandBlock(const int32_t* x, float* v) {
  for (int j = 0; j < 16; ++j) v[j] = static_cast<float>(x[16 + j]);
  v[16] = 0;
  for (int j = 17; j < 32; ++j) v[j] = static_cast<float>(-x[48 - j]);
  for (int j = 0; j <= 16; ++j) v[32 + j] = static_cast<float>(-x[16 - j]);
  for (int j = 17; j < 32; ++j) v[32 + j] = static_cast<float>(-x[j - 16]);
}

void ExpandReference(const int32_t (*in)[kSubbands], float* out) {
  for (int t = 0; t < kBlocksPerFrame; ++t) ExpandBlock(in[t], out + t * kBlockValues);
}

// ---- Windowing.

// Rounds to the nearest sample (ties to even, as the vector conversions do).
[[gnu::always_inline]] inline int16_t Clip(float sum) {
  return static_cast<int16_t>(std::lrint(std::clamp(sum, -32768.0f, 32767.0f)));
}

void WindowReference(const float* block, const float* window, int16_t* out) {
  for (int j = 0; j < kSubbands; ++j) {
    float sum = 0;
    for (int age = 0; age < 16; ++age) {
      const float product = window[32 * age + j] * block[-kBlockValues * age + (age & 1) * 32 + j];
      sum = sum + product;
    }
    out[j] = Clip(sum);
  }
}

#ifdef LYR_DECODER_X86

[[gnu::target("avx2")]] void MatrixAvx2(const SubbandSamples& in, Row* out) { MatrixBody(in, out); }

// 8 x 8 tiles through registers; the last four blocks one by one.
[[gnu::target("avx2")]] void TransposeAvx2(const Row* in, int32_t (*out)[kSubbands]) {
  for (int m0 = 0; m0 < kSubbands; m0 += 8) {
    for (int t0 = 0; t0 + 8 <= kBlocksPerFrame; t0 += 8) {
      __m256i r[8];
      for (int i = 0; i < 8; ++i)
        r[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(&in[m0 + i][t0]));
      __m256i a[8], b[8];
      for (int i = 0; i < 8; i += 2) {
        a[i] = _mm256_unpacklo_epi32(r[i], r[i + 1]);
        a[i + 1] = _mm256_unpackhi_epi32(r[i], r[i + 1]);
      }
      for (int i = 0; i < 8; i += 4) {
        b[i] = _mm256_unpacklo_epi64(a[i], a[i + 2]);
        b[i + 1] = _mm256_unpackhi_epi64(a[i], a[i + 2]);
        b[i + 2] = _mm256_unpacklo_epi64(a[i + 1], a[i + 3]);
        b[i + 3] = _mm256_unpackhi_epi64(a[i + 1], a[i + 3]);
      }
      for (int i = 0; i < 4; ++i) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(&out[t0 + i][m0]),
                            _mm256_permute2x128_si256(b[i], b[i + 4], 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(&out[t0 + 4 + i][m0]),
                            _mm256_permute2x128_si256(b[i], b[i + 4], 0x31));
      }
    }
  }
  for (int t = kBlocksPerFrame / 8 * 8; t < kBlocksPerFrame; ++t) {
    for (int m = 0; m < kSubbands; ++m) out[t][m] = in[m][t];
  }
}

// Eight outputs at a time in each of four sums.
[[gnu::target("avx2")]] void WindowAvx2(const float* block, const float* window, int16_t* out) {
  __m256 sum[4] = {_mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps()};
  for (int age = 0; age < 16; ++age) {
    const float* v = block - kBlockValues * age + (age & 1) * 32;
    const float* w = window + 32 * age;
    for (int q = 0; q < 4; ++q)
      sum[q] = _mm256_add_ps(sum[q], _mm256_mul_ps(_mm256_loadu_ps(w + 8 * q), _mm256_loadu_ps(v + 8 * q)));
  }
  const __m256 low = _mm256_set1_ps(-32768.0f), high = _mm256_set1_ps(32767.0f);
  __m256i rounded[4];
  for (int q = 0; q < 4; ++q)
    rounded[q] = _mm256_cvtps_epi32(_mm256_min_ps(_mm256_max_ps(sum[q], low), high));
  // The pack works per 128-bit lane; the permute puts the samples in order.
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                      _mm256_permute4x64_epi64(_mm256_packs_epi32(rounded[0], rounded[1]), 0xD8));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 16),
                      _mm256_permute4x64_epi64(_mm256_packs_epi32(rounded[2], rounded[3]), 0xD8));
}

[[gnu::target("avx2")]] void ExpandAvx2(const int32_t (*in)[kSubbands], float* out) {
  for (int t = 0; t < kBlocksPerFrame; ++t) ExpandBlock(in[t], out + t * kBlockValues);
}

// GCC 12 takes the intrinsics' deliberately undefined registers for
// uninitialized variables.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

[[gnu::target("avx512f,avx512bw,avx512vl,avx512dq")]] void MatrixAvx512(const SubbandSamples& in, Row* out) {
  MatrixBody(in, out);
}

[[gnu::target("avx512f,avx512bw")]] void WindowAvx512(const float* block, const float* window, int16_t* out) {
  __m512 sum0 = _mm512_setzero_ps(), sum1 = _mm512_setzero_ps();
  for (int age = 0; age < 16; ++age) {
    const float* v = block - kBlockValues * age + (age & 1) * 32;
    const float* w = window + 32 * age;
    sum0 = _mm512_add_ps(sum0, _mm512_mul_ps(_mm512_loadu_ps(w), _mm512_loadu_ps(v)));
    sum1 = _mm512_add_ps(sum1, _mm512_mul_ps(_mm512_loadu_ps(w + 16), _mm512_loadu_ps(v + 16)));
  }
  const __m512 low = _mm512_set1_ps(-32768.0f), high = _mm512_set1_ps(32767.0f);
  const __m512i a = _mm512_cvtps_epi32(_mm512_min_ps(_mm512_max_ps(sum0, low), high));
  const __m512i b = _mm512_cvtps_epi32(_mm512_min_ps(_mm512_max_ps(sum1, low), high));
  const __m512i packed =
      _mm512_permutexvar_epi64(_mm512_setr_epi64(0, 2, 4, 6, 1, 3, 5, 7), _mm512_packs_epi32(a, b));
  _mm512_storeu_si512(out, packed);
}

// A block's 64 values are X[16..31]; 0, -X[31..17]; -X[16..1]; -X[0..15].
// Negating after the conversion is exact, and 0 - x gives float(-0) = +0.
[[gnu::target("avx512f")]] void ExpandAvx512(const int32_t (*in)[kSubbands], float* out) {
  const __m512 zero = _mm512_setzero_ps();
  const __m512i reversed = _mm512_setr_epi32(0, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
  const __m512i down = _mm512_setr_epi32(16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
  for (int t = 0; t < kBlocksPerFrame; ++t) {
    const __m512 low = _mm512_cvtepi32_ps(_mm512_loadu_si512(in[t]));
    const __m512 high = _mm512_cvtepi32_ps(_mm512_loadu_si512(in[t] + 16));
    const __m512 negated_low = _mm512_sub_ps(zero, low);
    const __m512 negated_high = _mm512_sub_ps(zero, high);
    float* v = out + t * kBlockValues;
    _mm512_storeu_ps(v, high);
    _mm512_storeu_ps(v + 16, _mm512_maskz_permutexvar_ps(0xFFFE, reversed, negated_high));
    _mm512_storeu_ps(v + 32, _mm512_permutex2var_ps(negated_low, down, negated_high));
    _mm512_storeu_ps(v + 48, negated_low);
  }
}

#pragma GCC diagnostic pop

#endif  // LYR_DECODER_X86

int ListKernels(SynthesisKernel* out, int capacity) {
  int count = 0;
  auto add = [&](const char* name, WindowKernel window, MatrixKernel matrix, TransposeKernel transpose,
                 ExpandKernel expand) {
    if (count < capacity) out[count] = {name, window, matrix, transpose, expand};
    ++count;
  };
  add("reference", WindowReference, MatrixReference, TransposeReference, ExpandReference);
#ifdef LYR_DECODER_X86
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) add("avx2", WindowAvx2, MatrixAvx2, TransposeAvx2, ExpandAvx2);
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
      __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq")) {
    add("avx512", WindowAvx512, MatrixAvx512, TransposeAvx2, ExpandAvx512);
  }
#endif
  return count;
}

struct KernelList {
  SynthesisKernel kernels[4];
  int count = 0;
  KernelList() { count = std::min(ListKernels(kernels, 4), 4); }
  const SynthesisKernel* Find(const char* name) const {
    for (int i = 0; i < count; ++i)
      if (name != nullptr && std::strcmp(kernels[i].name, name) == 0) return &kernels[i];
    return nullptr;
  }
};

const KernelList& Kernels() {
  static const KernelList list;
  return list;
}

// The fastest kernel, or the one LYR_DECODER_KERNEL names (when this
// processor runs it), until SelectSynthesisKernel picks another.
std::atomic<const SynthesisKernel*>& Selected() {
  static std::atomic<const SynthesisKernel*> selected = [] {
    const KernelList& list = Kernels();
    const SynthesisKernel* named = list.Find(std::getenv("LYR_DECODER_KERNEL"));
    return named != nullptr ? named : &list.kernels[list.count - 1];
  }();
  return selected;
}

const SynthesisKernel& ChosenKernel() { return *Selected().load(std::memory_order_relaxed); }

}  // namespace

int AvailableSynthesisKernels(SynthesisKernel* out, int capacity) { return ListKernels(out, capacity); }

bool SelectSynthesisKernel(const char* name) {
  const SynthesisKernel* kernel = Kernels().Find(name);
  if (kernel == nullptr) return false;
  Selected().store(kernel, std::memory_order_relaxed);
  return true;
}

const char* SelectedSynthesisKernel() { return ChosenKernel().name; }

void SynthesizeFrame(const SubbandSamples* samples, int channels, SynthesisHistory* history, int16_t* out) {
  const DecoderTables& tables = GetDecoderTables();
  const SynthesisKernel& kernel = ChosenKernel();

  for (int ch = 0; ch < channels; ++ch) {
    alignas(64) Row matrixed[kSubbands];
    alignas(64) int32_t blocks[kBlocksPerFrame][kSubbands];
    kernel.matrix(samples[ch], matrixed);
    kernel.transpose(matrixed, blocks);
    kernel.expand(blocks, history[ch].value + kHistoryBlocks * kBlockValues);
  }

  alignas(64) int16_t pcm[2][kSubbands];
  const int right = channels - 1;
  for (int t = 0; t < kBlocksPerFrame; ++t) {
    for (int ch = 0; ch < channels; ++ch) {
      kernel.window(history[ch].value + (kHistoryBlocks + t) * kBlockValues, tables.window_float, pcm[ch]);
    }
    int16_t* o = out + t * kSubbands * 2;
    for (int j = 0; j < kSubbands; ++j) {
      o[2 * j] = pcm[0][j];
      o[2 * j + 1] = pcm[right][j];
    }
  }

  for (int ch = 0; ch < channels; ++ch) {
    std::memmove(history[ch].value, history[ch].value + kBlocksPerFrame * kBlockValues,
                 sizeof(float) * kHistoryBlocks * kBlockValues);
  }
}

}  // namespace lyr::decoder
