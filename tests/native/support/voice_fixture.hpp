/*
 * Gives voice tests a recorder whose microphone and clock they drive by hand, plus decoders for
 * the base64 and WAV data it replies with. A test delivers samples with speak(), runs recorder
 * calls against the shared state, and looks at the result through buffered() or the decoders.
 * TearDown() then checks that no capture thread or stream is left.
 */
#pragma once

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fake_clock.hpp"
#include "voice/synthetic_capture.hpp"
#include "voice/voice_recorder.hpp"

namespace kv::testing {

using namespace std::chrono_literals;

inline std::vector<std::uint8_t> base64_decode(const std::string& text) {
  std::vector<std::uint8_t> bytes(text.size() / 4 * 3 + 3);
  int n =
      EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return {};
  // EVP_DecodeBlock counts padding as zero bytes, so they are taken off here: "QQ==" decodes to 3
  // bytes, of which 1 is kept. Invalid input has already returned an empty vector.
  std::size_t padding = 0;
  if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
  bytes.resize(static_cast<std::size_t>(n) - padding);
  return bytes;
}

// Little-endian: E0 2E 00 00 gives 12000. The top byte is widened first so that its shift cannot
// reach an int's sign bit.
inline std::uint32_t read_u32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

// `from` skips a header, such as the 44 bytes of a WAV. An odd last byte is ignored.
inline std::vector<std::int16_t> read_pcm16(const std::vector<std::uint8_t>& bytes, std::size_t from) {
  std::vector<std::int16_t> samples;
  for (std::size_t i = from; i + 1 < bytes.size(); i += 2) {
    samples.push_back(static_cast<std::int16_t>(bytes[i] | bytes[i + 1] << 8));
  }
  return samples;
}

// A recorder on a synthetic microphone and simulated time; every test ends
// with the capture thread closed.
class VoiceRecorderFixture : public ::testing::Test {
 protected:
  explicit VoiceRecorderFixture(CaptureConfig config = {1, 48000, SampleFormat::kFloat32})
      : mic(std::make_shared<SyntheticCapture>(config)) {}

  void TearDown() override {
    mic->on_close(nullptr);
    recorder.cancel(*state);
    clock->advance(7s);
    EXPECT_EQ(clock->live_threads(), 0);
    EXPECT_FALSE(mic->stream_open());
  }

  bool speak(std::size_t count, float value) {
    std::vector<float> values(count, value);
    return mic->deliver_floats(values);
  }

  std::size_t buffered() {
    std::size_t size = 0;
    state->samples->with_lock([&](std::vector<float>& values) { size = values.size(); });
    return size;
  }

  // Declaration order matters: the state takes its start time from the clock, and the recorder is
  // built from both mic and clock.
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  std::shared_ptr<SyntheticCapture> mic;
  std::shared_ptr<AudioRecorderState> state = AudioRecorderState::create(clock->now());
  VoiceRecorder recorder{mic, clock};
};

}  // namespace kv::testing
