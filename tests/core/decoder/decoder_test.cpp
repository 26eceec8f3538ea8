/*
 * Exercises the Layer II decoder on streams made by the test encoder wrapper from generated tones
 * and square waves. Frames() splits a stream at the lengths the decoder itself consumes. The tests
 * then feed those frames one at a time to AudioDecoderDecode, or feed a whole stream to
 * DecodeLayer2Stream through a reader callback and a sink callback. They check mono-to-stereo
 * output, a lower sample rate, refusal of bad headers and partial frames, clipping, buffer bounds
 * under corruption, and skipping of junk. They also check the table bounds the 32-bit synthesis
 * relies on, and that each vector synthesis kernel matches the reference exactly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "core/playback/twolame_encoder.h"
#include "decoder/audio_decoder.h"
#include "decoder/decoder_tables.h"
#include "decoder/layer2_stream.h"
#include "decoder/synthesis.h"

namespace lyr {
namespace {

using test::EncoderSettings;
using test::StreamMode;

using DecoderPtr = std::unique_ptr<AudioDecoder, void (*)(AudioDecoder*)>;
// The deleter ties each decoder to AudioDecoderDestroy, so it is freed even when an ASSERT macro
// returns early from a test.
DecoderPtr NewDecoder() { return DecoderPtr(AudioDecoderCreate(), AudioDecoderDestroy); }

constexpr double kPi = 3.14159265358979323846;

// Channel ch carries a sine at 440·(ch+1) Hz, so stereo channels differ (440 and 880 Hz); samples
// are interleaved at i*channels+ch. For example, 0.2 s at 48000 Hz gives n = 9600 sample frames.
std::vector<int16_t> Tone(int rate, int channels, double seconds, double amplitude) {
  const int n = static_cast<int>(seconds * rate);
  std::vector<int16_t> pcm(static_cast<size_t>(n * channels));
  for (int i = 0; i < n; ++i) {
    for (int ch = 0; ch < channels; ++ch) {
      const double f = 440.0 * (ch + 1);
      pcm[static_cast<size_t>(i * channels + ch)] =
          static_cast<int16_t>(std::lround(amplitude * 32767 * std::sin(2 * kPi * f * i / rate)));
    }
  }
  return pcm;
}

// The frames of a stream, split at the lengths the decoder consumes.
std::vector<std::vector<uint8_t>> Frames(const std::vector<uint8_t>& stream) {
  std::vector<std::vector<uint8_t>> frames;
  DecoderPtr d = NewDecoder();
  // One frame's output, counted in 16-bit samples rather than bytes.
  std::vector<int16_t> pcm(kAudioDecoderFrameOutputBytes / 2);
  size_t at = 0;
  while (at < stream.size()) {
    size_t produced = 0;
    // Each successful call consumes exactly one frame and returns its length. A zero return, from
    // a bad header or a frame cut off at the end, stops the split, so trailing bytes that do not
    // form a whole frame are dropped.
    const size_t used =
        AudioDecoderDecode(d.get(), stream.data() + at, stream.size() - at, pcm.data(), &produced);
    if (used == 0) break;
    frames.emplace_back(stream.begin() + static_cast<long>(at),
                        stream.begin() + static_cast<long>(at + used));
    at += used;
  }
  return frames;
}

std::vector<uint8_t> Encode(int rate, StreamMode mode, int kbits, const std::vector<int16_t>& pcm) {
  std::vector<uint8_t> stream = test::EncodeLayer2(pcm, EncoderSettings{rate, mode, kbits, false, false});
  // An empty stream is flagged here but still returned, so the caller fails on its own frame-count
  // assertion.
  EXPECT_FALSE(stream.empty());
  return stream;
}

TEST(AudioDecoder, SingleChannelFrameFillsBothChannels) {
  const auto frames = Frames(Encode(48000, StreamMode::kSingleChannel, 96, Tone(48000, 1, 0.2, 0.5)));
  ASSERT_GE(frames.size(), 5u);
  DecoderPtr d = NewDecoder();
  std::vector<int16_t> pcm(kAudioDecoderFrameOutputBytes / 2);
  bool heard = false;
  for (const auto& frame : frames) {
    size_t produced = 0;
    ASSERT_EQ(AudioDecoderDecode(d.get(), frame.data(), frame.size(), pcm.data(), &produced), frame.size());
    // 4608 bytes is 1152 samples × 2 channels × 2 bytes. Even mono input is written as interleaved
    // stereo.
    ASSERT_EQ(produced, 4608u);
    for (size_t i = 0; i < pcm.size(); i += 2) ASSERT_EQ(pcm[i], pcm[i + 1]) << "sample " << i / 2;
    // Silent output would also have equal channels, so the test additionally requires some sample
    // above 10000 to prove the tone came through.
    heard = heard || *std::max_element(pcm.begin(), pcm.end()) > 10000;
  }
  EXPECT_TRUE(heard);
}

TEST(AudioDecoder, LowerSamplingFrequencyFrameDecodes) {
  const auto frames = Frames(Encode(24000, StreamMode::kJointStereo, 64, Tone(24000, 2, 0.3, 0.5)));
  ASSERT_GE(frames.size(), 5u);
  // At 24000 Hz and 64 kbit/s, a frame is 144·64000/24000 = 384 bytes; the division is exact, so
  // no padding byte varies the length.
  EXPECT_EQ(frames[1].size(), 144u * 64000 / 24000);
}

TEST(AudioDecoder, RefusesWhatItCannotDecode) {
  const auto frames = Frames(Encode(48000, StreamMode::kStereo, 192, Tone(48000, 2, 0.1, 0.3)));
  ASSERT_FALSE(frames.empty());
  const std::vector<uint8_t>& good = frames[0];
  // 144·192000/48000 = 576 bytes for a 192 kbit/s, 48 kHz frame.
  ASSERT_EQ(good.size(), 576u);
  struct Change {
    const char* what;
    int byte;
    uint8_t mask, value;
  };
  // Each change overwrites the header bits under its mask. In byte 2, the top nibble is the
  // bit-rate index and bits 2–3 are the sample-rate index. In byte 1, bits 1–2 are the layer, bits
  // 3–4 the version, and the top three bits the end of the sync word.
  const Change changes[] = {
      {"sample-rate index 3", 2, 0x0C, 0x0C},
      {"free format", 2, 0xF0, 0x00},
      {"bit-rate index 15", 2, 0xF0, 0xF0},
      {"Layer III", 1, 0x06, 0x02},
      {"Layer I", 1, 0x06, 0x06},
      {"reserved layer", 1, 0x06, 0x00},
      {"reserved version", 1, 0x18, 0x08},
      {"no sync", 1, 0xE0, 0xC0},
  };
  DecoderPtr d = NewDecoder();
  std::vector<int16_t> pcm(kAudioDecoderFrameOutputBytes / 2);
  for (const Change& c : changes) {
    std::vector<uint8_t> frame = good;
    frame[static_cast<size_t>(c.byte)] =
        static_cast<uint8_t>((frame[static_cast<size_t>(c.byte)] & ~c.mask) | c.value);
    // Starting produced at 99 shows that a refused frame sets it back to zero rather than leaving
    // it untouched.
    size_t produced = 99;
    EXPECT_EQ(AudioDecoderDecode(d.get(), frame.data(), frame.size(), pcm.data(), &produced), 0u) << c.what;
    EXPECT_EQ(produced, 0u) << c.what;
  }
  // Only the first part of a frame: nothing consumed; the whole frame decodes.
  size_t produced = 99;
  // A frame one byte short and a bare 3-byte header both consume nothing, which tells a streaming
  // caller to wait for more input. The same decoder then decodes the whole frame, so a refusal
  // leaves it usable.
  EXPECT_EQ(AudioDecoderDecode(d.get(), good.data(), good.size() - 1, pcm.data(), &produced), 0u);
  EXPECT_EQ(produced, 0u);
  EXPECT_EQ(AudioDecoderDecode(d.get(), good.data(), 3, pcm.data(), &produced), 0u);
  EXPECT_EQ(AudioDecoderDecode(d.get(), good.data(), good.size(), pcm.data(), &produced), 576u);
  EXPECT_EQ(produced, 4608u);
}

TEST(AudioDecoder, FullScaleSquareWaveClipsWithoutWrapping) {
  const int rate = 48000;
  std::vector<int16_t> pcm(static_cast<size_t>(rate / 2) * 2);
  // Index i/2 is the stereo sample frame; the sign flips every 240 of them, giving a 480-sample
  // period, which is 100 Hz at 48000 Hz.
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = ((i / 2) / 240) % 2 ? -32768 : 32767;  // 100 Hz
  const std::vector<uint8_t> stream = Encode(rate, StreamMode::kStereo, 384, pcm);
  std::vector<int16_t> out;
  DecodeLayer2Stream(
      [&, at = size_t{0}](uint8_t* buffer, size_t capacity) mutable {
        const size_t n = std::min(capacity, stream.size() - at);
        std::memcpy(buffer, stream.data() + at, n);
        at += n;
        return n;
      },
      [&](const int16_t* s, size_t bytes) { out.insert(out.end(), s, s + bytes / 2); });
  // Coding delay and the edges keep the output from matching the input length exactly, so only
  // more than half is required.
  ASSERT_GT(out.size(), pcm.size() / 2);
  EXPECT_EQ(*std::max_element(out.begin(), out.end()), 32767);
  EXPECT_EQ(*std::min_element(out.begin(), out.end()), -32768);
  // A wrapped sample would have the wrong sign inside a half period. Find
  // the coding delay (modulo the period) first, then look away from the edges.
  auto input_sign = [&](long i) { return ((i / 240) % 2) ? -1 : 1; };
  // For each candidate delay d from 0 to 1999, count how many left-channel samples 4000–7999 share
  // their sign with the input shifted by d; the d with the most agreements is taken as the delay.
  long delay = 0, best = -1;
  for (long d = 0; d < 2000; ++d) {
    long agree = 0;
    for (long i = 4000; i < 8000; ++i)
      agree += (out[static_cast<size_t>(2 * i)] > 0 ? 1 : -1) == input_sign(i - d);
    if (agree > best) best = agree, delay = d;
  }
  // Starting at 2000 keeps i - delay at 1 or more, so the % gives a phase in 0..239. Only phases
  // 30–210 are checked, away from the ringing near each transition. A sample that wrapped past
  // full scale would show the opposite sign there.
  for (long i = 2000; 2 * i < static_cast<long>(out.size()); ++i) {  // past the start-up silence
    const long phase = (i - delay) % 240;
    if (phase < 30 || phase > 210) continue;
    for (int ch = 0; ch < 2; ++ch) {
      const int16_t v = out[static_cast<size_t>(2 * i + ch)];
      ASSERT_EQ(v > 0 ? 1 : -1, input_sign(i - delay)) << "sample " << i << " channel " << ch << ": " << v;
    }
  }
}

TEST(AudioDecoder, CorruptFramesStayInsideTheirBuffers) {
  std::vector<std::vector<uint8_t>> valid;
  for (const auto& s : {Encode(48000, StreamMode::kStereo, 384, Tone(48000, 2, 0.1, 0.5)),
                        Encode(44100, StreamMode::kJointStereo, 64, Tone(44100, 2, 0.1, 0.5)),
                        Encode(32000, StreamMode::kSingleChannel, 32, Tone(32000, 1, 0.1, 0.5)),
                        Encode(16000, StreamMode::kDualChannel, 160, Tone(16000, 2, 0.2, 0.5))}) {
    const auto frames = Frames(s);
    ASSERT_GE(frames.size(), 2u);
    // From each stream, frame 1 is kept as a valid template, not frame 0.
    valid.push_back(frames[1]);
  }
  // A frame whose every field asks for the most bits reads far past its end.
  std::vector<uint8_t> greedy(96, 0xFF);
  // Bytes 0–1 give the sync, MPEG-1, Layer II and no CRC. Byte 2 = 0x14 selects bit-rate index 1
  // and sample-rate index 1, i.e. 32 kbit/s at 48 kHz, so the frame is 144·32000/48000 = 96 bytes,
  // matching the buffer.
  greedy[0] = 0xFF, greedy[1] = 0xFD, greedy[2] = 0x14, greedy[3] = 0x00;  // 32 kbit/s, 48 kHz
  valid.push_back(greedy);

  std::mt19937 random(1234);
  DecoderPtr d = NewDecoder();
  // Sixteen extra guard samples preset to 0x5555 reveal any write beyond one frame's output.
  std::vector<int16_t> pcm(kAudioDecoderFrameOutputBytes / 2 + 16, 0x5555);
  for (int round = 0; round < 400; ++round) {
    std::vector<uint8_t> frame = valid[static_cast<size_t>(round) % valid.size()];
    // Header bytes 0–3 are never touched, so the frame length stays the same. Every third round
    // rewrites the whole body; the other rounds rewrite about one byte in eight.
    for (size_t i = 4; i < frame.size(); ++i) {
      if (round % 3 == 0 || random() % 8 == 0) frame[i] = static_cast<uint8_t>(random());
    }
    // Exact-size heap copy so that any read past the frame is caught.
    std::unique_ptr<uint8_t[]> input(new uint8_t[frame.size()]);
    std::memcpy(input.get(), frame.data(), frame.size());
    size_t produced = 0;
    // Even a corrupt body must consume the whole frame and yield a full frame of output.
    ASSERT_EQ(AudioDecoderDecode(d.get(), input.get(), frame.size(), pcm.data(), &produced), frame.size());
    ASSERT_EQ(produced, 4608u);
    for (size_t i = pcm.size() - 16; i < pcm.size(); ++i)
      ASSERT_EQ(pcm[i], 0x5555) << "wrote past the output";
  }
}

TEST(AudioDecoder, StreamDecodeSkipsWhatIsNotAFrame) {
  const std::vector<uint8_t> clean = Encode(48000, StreamMode::kJointStereo, 128, Tone(48000, 2, 0.5, 0.4));
  const auto frames = Frames(clean);
  ASSERT_GE(frames.size(), 10u);
  auto decode = [](const std::vector<uint8_t>& stream) {
    std::vector<int16_t> out;
    size_t at = 0;
    const Layer2StreamResult r = DecodeLayer2Stream(
        [&](uint8_t* buffer, size_t capacity) {
          // Capping each read at 1000 bytes makes frames straddle read boundaries, so the stream
          // decoder must carry partial frames between reads.
          const size_t n = std::min<size_t>({capacity, stream.size() - at, 1000});  // short reads too
          std::memcpy(buffer, stream.data() + at, n);
          at += n;
          return n;
        },
        [&](const int16_t* s, size_t bytes) { out.insert(out.end(), s, s + bytes / 2); });
    return std::make_pair(r, out);
  };
  const auto [clean_result, clean_pcm] = decode(clean);
  EXPECT_EQ(clean_result.frames, frames.size());
  EXPECT_EQ(clean_result.sample_rate, 48000u);

  // Junk before the first frame and between frames (with a stray sync word),
  // a frame of another sample rate, and a cut-off frame at the end.
  const auto other_rate = Frames(Encode(32000, StreamMode::kJointStereo, 128, Tone(32000, 2, 0.1, 0.4)));
  // Five bytes of junk come before the first frame.
  std::vector<uint8_t> dirty = {0x00, 0xFF, 0x12, 0xFF, 0xFB};
  for (size_t i = 0; i < frames.size(); ++i) {
    dirty.insert(dirty.end(), frames[i].begin(), frames[i].end());
    if (i == 3) dirty.insert(dirty.end(), {0xFF, 0xFF, 0x00, 0x13});
    if (i == 6) dirty.insert(dirty.end(), other_rate[1].begin(), other_rate[1].end());
  }
  dirty.insert(dirty.end(), frames[2].begin(), frames[2].begin() + 100);
  const auto [dirty_result, dirty_pcm] = decode(dirty);
  EXPECT_EQ(dirty_result.frames, frames.size());
  // Skipped bytes: the 5 leading bytes, the 4 after frame 3, the whole frame at 32000 Hz (its rate
  // differs from the first frame's 48000), and the 100-byte cut-off tail. The PCM must still equal
  // the clean run exactly.
  EXPECT_EQ(dirty_result.skipped_bytes, 5u + 4u + other_rate[1].size() + 100u);
  EXPECT_EQ(dirty_pcm, clean_pcm);
}

// The bounds that let the synthesis keep its sums in 32 bits.
TEST(DecoderTables, SamplesAndWindowStayWithinTheirBounds) {
  // The largest requantized sample must stay below 1.15·2^24, and each output's windowing taps
  // must sum in magnitude below 11·65536/4 = 180224.
  const decoder::DecoderTables& t = decoder::GetDecoderTables();
  int64_t largest = 0;
  for (int c = 0; c < decoder::kQuantClassCount; ++c) {
    const decoder::QuantClass& q = decoder::kQuantClasses[c];
    // Ungrouped classes can carry the all-ones code, one step past full scale.
    const int64_t numerator = q.grouped ? q.levels - 1 : q.levels + 1;
    for (const decoder::Requantizer& r : t.requant[c]) {
      largest = std::max(largest, (numerator * r.mult + r.round) >> r.shift);
    }
  }
  EXPECT_LT(largest, static_cast<int64_t>(1.15 * (1 << 24)));
  for (int j = 0; j < 32; ++j) {
    int64_t sum = 0;
    // The window is laid out as 16 ages of 32 outputs; this sums column j across the ages.
    for (int age = 0; age < 16; ++age) sum += std::abs(t.window[32 * age + j]);
    EXPECT_LT(sum, 11 * 65536 / 4) << "output " << j;
  }
}

// Each vector kernel gives exactly the reference's output, on random values
// and on values at the bounds. A kernel this processor cannot run is skipped,
// and says so.
class SynthesisKernels : public ::testing::TestWithParam<const char*> {};

TEST_P(SynthesisKernels, AgreeWithTheReference) {
  decoder::SynthesisKernel kernels[8];
  // Kernel 0 must be the reference. The parameter selects a kernel by name among the others, and
  // the test is skipped when the processor does not offer it.
  const int available = std::min(decoder::AvailableSynthesisKernels(kernels, 8), 8);
  ASSERT_GE(available, 1);
  ASSERT_STREQ(kernels[0].name, "reference");
  const decoder::SynthesisKernel* tested = nullptr;
  for (int k = 1; k < available; ++k) {
    if (std::strcmp(kernels[k].name, GetParam()) == 0) tested = &kernels[k];
  }
  if (tested == nullptr) GTEST_SKIP() << "no " << GetParam() << " kernel on this processor";
  const decoder::DecoderTables& t = decoder::GetDecoderTables();
  constexpr int32_t kSampleBound = static_cast<int32_t>(1.15 * (1 << 24));
  constexpr int32_t kValueBound = static_cast<int32_t>(1.15 * (1 << 29));
  std::mt19937 random(99);

  for (int round = 0; round < 200; ++round) {
    // The value mix cycles with round % 4: uniform over [-bound, bound], exactly ±bound, small
    // values within ±1000, or one of -bound, 0, bound.
    auto pick = [&](int32_t bound) {
      switch (round % 4) {
        case 0:
          return static_cast<int32_t>(random() % (2u * static_cast<uint32_t>(bound) + 1)) - bound;
        case 1:
          return random() % 2 ? bound : -bound;
        case 2:
          return static_cast<int32_t>(random() % 2001) - 1000;
        default:
          return static_cast<int32_t>(random() % 3) * bound - bound;
      }
    };
    decoder::SubbandSamples samples;
    for (auto& row : samples.value)
      for (int32_t& v : row) v = pick(kSampleBound);
    int32_t expected_matrix[32][decoder::kBlocksPerFrame];
    // The reference runs each stage (matrix, transpose, expand) on the previous stage's output, so
    // a mismatch below points to the first stage that differs.
    kernels[0].matrix(samples, expected_matrix);
    int32_t expected_blocks[decoder::kBlocksPerFrame][32];
    kernels[0].transpose(expected_matrix, expected_blocks);
    std::vector<float> expected_expanded(decoder::kBlocksPerFrame * 64);
    kernels[0].expand(expected_blocks, expected_expanded.data());

    // Of the history only the values the matrixing can give, as floats.
    std::vector<float> history(17 * 64);
    for (float& v : history) v = static_cast<float>(pick(kValueBound));
    // The window stage reads from block 15 of the 17 blocks of 64 history values.
    const float* block = history.data() + 15 * 64;
    int16_t expected_pcm[32];
    kernels[0].window(block, t.window_float, expected_pcm);

    int32_t matrix[32][decoder::kBlocksPerFrame];
    tested->matrix(samples, matrix);
    // memcmp demands bit-identical results, so even a rounding difference in a float stage fails.
    ASSERT_EQ(std::memcmp(matrix, expected_matrix, sizeof matrix), 0) << "round " << round;
    int32_t blocks[decoder::kBlocksPerFrame][32];
    tested->transpose(matrix, blocks);
    ASSERT_EQ(std::memcmp(blocks, expected_blocks, sizeof blocks), 0) << "round " << round;
    std::vector<float> expanded(expected_expanded.size());
    tested->expand(blocks, expanded.data());
    ASSERT_EQ(std::memcmp(expanded.data(), expected_expanded.data(), expanded.size() * sizeof(float)), 0)
        << "round " << round;
    int16_t pcm[32];
    tested->window(block, t.window_float, pcm);
    ASSERT_EQ(std::memcmp(pcm, expected_pcm, sizeof pcm), 0) << "round " << round;
  }
}

// The instantiation prefix is Vector, and each test is named after its kernel parameter, e.g.
// avx2.
INSTANTIATE_TEST_SUITE_P(Vector, SynthesisKernels, ::testing::Values("avx2", "avx512"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return info.param; });

}  // namespace
}  // namespace lyr
