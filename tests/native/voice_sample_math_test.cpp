/*
 * Checks the arithmetic between captured buffers and the encoded note, without a recorder or a
 * clock. The tests follow the order of the data: device samples become floats, channels are mixed
 * to mono and measured, chunks are appended to a bounded buffer, and the result is downsampled,
 * drawn as 36 bars and written as 16-bit PCM, WAV and base64. The expected values are worked out
 * by hand, so a change in rounding, scaling or clamping shows up as an exact mismatch.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "voice/audio_encoding.hpp"
#include "voice/downsample.hpp"
#include "voice/sample_conversion.hpp"
#include "voice/waveform.hpp"

namespace kv {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// Signed values are divided by 32768. Unsigned ones are first shifted so that 32768 is silence:
// 49152 - 32768 = 16384, which gives 0.5.
TEST(VoiceSampleConversion, IntegerSamplesToFloat) {
  EXPECT_EQ(sample_from_signed16(-32768), -1.0f);
  EXPECT_EQ(sample_from_signed16(16384), 0.5f);
  EXPECT_EQ(sample_from_signed16(0), 0.0f);
  EXPECT_EQ(sample_from_unsigned16(0), -1.0f);
  EXPECT_EQ(sample_from_unsigned16(32768), 0.0f);
  EXPECT_EQ(sample_from_unsigned16(49152), 0.5f);
}

// Positive values scale by 32767 and negative ones by 32768, so both ends of the 16-bit range are
// reached without overflow. The fraction is cut towards zero: 0.5 gives 16383.5 and then 16383,
// and -0.00001 gives 0. NaN and the infinities become silence and are not clamped to an end.
TEST(VoiceSampleConversion, FloatToSigned16ClampsScalesAndTruncates) {
  struct Case {
    float in;
    std::int16_t out;
  };
  for (Case c : {Case{-1.0f, -32768}, Case{1.0f, 32767}, Case{0.5f, 16383}, Case{1.5f, 32767}, Case{-1.5f, -32768},
                 Case{-0.25f, -8192}, Case{0.0f, 0}, Case{-0.00001f, 0}, Case{kNaN, 0}, Case{kInfinity, 0},
                 Case{-kInfinity, 0}}) {
    EXPECT_EQ(sample_to_signed16(c.in), c.out) << c.in;
  }
}

// The level is held as an integer, with 120 for silence and 1000 as the top value here. It is 0
// only when no mono sample comes out, for empty input or a channel count of zero, which must not
// lead to a division.
TEST(VoiceMonoMix, MixesGroupsAndMeasuresLevel) {
  struct Case {
    std::vector<float> values;
    std::uint16_t channels;
    std::vector<float> mono;
    std::uint32_t level;
  };
  const Case cases[] = {
      {{0.5f, -0.5f, 1.0f, 1.0f}, 2, {0.0f, 1.0f}, 1000},
      {{0.0f, 0.0f, 0.0f}, 1, {0.0f, 0.0f, 0.0f}, 120},
      // A short last group is still divided by the channel count.
      {{0.5f, 0.5f, 0.4f}, 2, {0.5f, 0.2f}, 1000},
      {{0.02f, 0.02f}, 1, {0.02f, 0.02f}, 130},
      {{}, 2, {}, 0},
      {{0.5f}, 0, {}, 0},
      // A broken source's NaN and infinities are silence.
      {{kNaN, kNaN}, 2, {0.0f}, 120},
      {{kInfinity, 0.5f, -kInfinity, kNaN}, 2, {0.25f, 0.0f}, 1000},
  };
  for (const Case& c : cases) {
    std::vector<float> mono;
    EXPECT_EQ(mix_to_mono(c.values, c.channels, mono), c.level);
    EXPECT_EQ(mono, c.mono);
  }
}

// The limit is compared with the size before the append, not after it. At 3,119,999 samples a
// chunk of 512 is still taken whole, giving 3,120,511, and the next one is dropped whole.
TEST(VoiceMonoMix, BufferBoundAppendsOneChunkPastTheLimitThenDrops) {
  Guarded<std::vector<float>> samples;
  std::atomic<std::uint32_t> level{150};
  samples.with_lock([](std::vector<float>& v) {
    // The memory is reserved before the fill, as the bound is meant to be tested on a buffer that
    // already has its room.
    v.reserve(kSampleBufferReserve);
    v.assign(kSampleBufferAppendLimit, 0.0f);
  });
  ASSERT_EQ(kSampleBufferAppendLimit, 3'119'999u);

  std::vector<float> loud(512, 1.0f);
  push_mono_chunk(loud, 1, samples, level);
  std::size_t size = 0;
  samples.with_lock([&](std::vector<float>& v) { size = v.size(); });
  EXPECT_EQ(size, 3'120'511u);
  EXPECT_EQ(level.load(), 1000u);

  std::vector<float> silent(512, 0.0f);
  push_mono_chunk(silent, 1, samples, level);
  samples.with_lock([&](std::vector<float>& v) { size = v.size(); });
  EXPECT_EQ(size, 3'120'511u);
  EXPECT_EQ(level.load(), 120u) << "the level follows the audio even when the chunk is dropped";
}

// The level does not depend on the buffer's lock, so the meter keeps moving when the samples can
// no longer be stored.
TEST(VoiceMonoMix, BrokenLockDropsTheChunkButKeepsTheLevel) {
  Guarded<std::vector<float>> samples;
  samples.poison();
  std::atomic<std::uint32_t> level{150};
  std::vector<float> loud(16, 1.0f);
  push_mono_chunk(loud, 1, samples, level);
  EXPECT_EQ(level.load(), 1000u);
}

// Three samples added to three exceed the four reserved, so the append has to grow the buffer and
// must lose neither the old samples nor the new.
TEST(VoiceMonoMix, AppendBeyondTheReserveKeepsEverySample) {
  std::vector<float> buffer;
  buffer.reserve(4);
  buffer.assign({1, 2, 3});
  std::vector<float> chunk{4, 5, 6};
  append_samples(buffer, chunk);
  EXPECT_EQ(buffer, (std::vector<float>{1, 2, 3, 4, 5, 6}));
}

// Each sample equals its own index, so the mean of a window tells which samples went into it.
std::vector<float> ramp(std::size_t n) {
  std::vector<float> values(n);
  for (std::size_t i = 0; i < n; ++i) values[i] = static_cast<float>(i);
  return values;
}

TEST(VoiceDownsample, WindowMeansAndRounding) {
  struct Case {
    std::size_t n;
    std::uint32_t in;
    std::uint32_t out;
    std::size_t expected_size;
  };
  for (Case c : {Case{100, 48000, 12000, 25}, Case{101, 48000, 12000, 25}, Case{102, 48000, 12000, 26},
                 Case{1, 48000, 12000, 0}, Case{2, 48000, 12000, 1}, Case{300, 48000, 8000, 50},
                 Case{0, 48000, 12000, 0}, Case{7, 8000, 12000, 7}, Case{7, 12000, 12000, 7}}) {
    EXPECT_EQ(downsample_mono(ramp(c.n), c.in, c.out).size(), c.expected_size) << c.n << " at " << c.in;
  }

  auto quarter = downsample_mono(ramp(100), 48000, 12000);
  // Window j holds samples 4j to 4j + 3, whose mean is 4j + 1.5.
  for (std::size_t j = 0; j < quarter.size(); ++j) EXPECT_EQ(quarter[j], 4.0f * j + 1.5f);
  auto rounded_up = downsample_mono(ramp(102), 48000, 12000);
  EXPECT_EQ(rounded_up.back(), 100.5f) << "the last window holds samples 100 and 101";
}

TEST(VoiceDownsample, NoResamplingWhenTheTargetIsNotLower) {
  std::vector<float> src{0.1f, -0.2f, 0.3f};
  EXPECT_EQ(downsample_mono(src, 8000, 12000), src);
  EXPECT_EQ(downsample_mono(src, 8000, 8000), src);
}

TEST(VoiceDownsample, SixteenKilohertzUsesWindowsOfOneOrTwo) {
  // Ratio 4/3: windows [0,1) [1,3) [3,4) [4,5) [5,7) [7,8) ...
  auto out = downsample_mono(ramp(8), 16000, 12000);
  // Window edges are multiples of 4/3 rounded to the nearest index: 1.33 gives 1, 2.67 gives 3,
  // 5.33 gives 5. Eight samples thus make six outputs, and the second is the mean of 1 and 2.
  EXPECT_EQ(out, (std::vector<float>{0.0f, 1.5f, 3.0f, 4.0f, 5.5f, 7.0f}));
}

TEST(VoiceWaveform, BarsFromTheWorkedExamples) {
  std::vector<float> halves(72, 0.1f);
  std::fill(halves.begin(), halves.begin() + 36, 0.5f);
  auto bars = compute_waveform_bars(halves);
  for (std::size_t i = 0; i < 36; ++i) EXPECT_EQ(bars[i], i < 18 ? 1.0f : 0.2f) << i;

  for (float bar : compute_waveform_bars(std::vector<float>(500, 0.0f))) EXPECT_EQ(bar, 0.12f);
  for (float bar : compute_waveform_bars({})) EXPECT_EQ(bar, 0.15f);

  auto short_recording = compute_waveform_bars(std::vector<float>(10, 0.5f));
  for (std::size_t i = 0; i < 36; ++i) EXPECT_EQ(short_recording[i], i < 10 ? 1.0f : 0.3f) << i;
}

TEST(VoiceWaveform, SamplesBehindTheLastBarAreNotShown) {
  // 73 samples: chunk 2, the last sample (loud) falls outside bar 35.
  std::vector<float> values(73, 0.25f);
  // The loud sample must not affect the scale either: if it counted as the peak, each bar would
  // show 0.25.
  values.back() = 1.0f;
  for (float bar : compute_waveform_bars(values)) EXPECT_EQ(bar, 1.0f);
}

// The first size is 36 + 4 = 40. The rate 12000 is 0x2EE0 and the byte rate 24000 is 0x5DC0, both
// with the low byte first, and the samples 16383 and -32768 end the file as FF 3F 00 80.
TEST(VoiceWav, HeaderBytesAndSamples) {
  std::vector<float> samples{0.5f, -1.0f};
  auto wav = build_wav(samples, 12000);
  const std::vector<std::uint8_t> expected{'R',  'I',  'F', 'F', 40,   0,    0, 0, 'W',  'A',  'V',  'E',
                                           'f',  'm',  't', ' ', 16,   0,    0, 0, 1,    0,    1,    0,
                                           0xE0, 0x2E, 0,   0,   0xC0, 0x5D, 0, 0, 2,    0,    16,   0,
                                           'd',  'a',  't', 'a', 4,    0,    0, 0, 0xFF, 0x3F, 0x00, 0x80};
  EXPECT_EQ(wav, expected);

  auto at_8k = build_wav(std::vector<float>(1000, 0.0f), 8000);
  ASSERT_EQ(at_8k.size(), 44u + 2000u);
  // Reads a little-endian number. The top byte is widened to unsigned before the shift, since
  // shifting it as an int could reach the sign bit.
  auto u32 = [&](std::size_t at) {
    return at_8k[at] | at_8k[at + 1] << 8 | at_8k[at + 2] << 16 | static_cast<std::uint32_t>(at_8k[at + 3]) << 24;
  };
  EXPECT_EQ(u32(4), 2036u);
  EXPECT_EQ(u32(24), 8000u);
  EXPECT_EQ(u32(28), 16000u);
  EXPECT_EQ(u32(40), 2000u);
}

TEST(VoiceWav, RawPcmIsLittleEndianWithNoHeader) {
  std::vector<float> samples{1.5f, -0.25f};
  EXPECT_EQ(pcm16_bytes(samples), (std::vector<std::uint8_t>{0xFF, 0x7F, 0x00, 0xE0}));
}

TEST(VoiceBase64, StandardAlphabetWithPadding) {
  auto encode = [](std::string text) {
    return base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  };
  EXPECT_EQ(encode(""), "");
  EXPECT_EQ(encode("f"), "Zg==");
  EXPECT_EQ(encode("fo"), "Zm8=");
  EXPECT_EQ(encode("foo"), "Zm9v");
  EXPECT_EQ(encode("foobar"), "Zm9vYmFy");
  // These bytes split into the six-bit values 62, 63, 62, 63, the two places where the standard
  // alphabet differs from the URL-safe one.
  std::vector<std::uint8_t> high{0xFB, 0xFF, 0xBF};
  EXPECT_EQ(base64_encode(high), "+/+/");
}

}  // namespace
}  // namespace kv
