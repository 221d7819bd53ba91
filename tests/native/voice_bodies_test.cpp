/*
 * Checks the exact text the voice commands send back, by routing them by name through a real
 * CommandRouter to the fixture's recorder. The fixture supplies the synthetic microphone and the
 * simulated clock, so the samples, and with them the replies, are fixed.
 */
#include "voice/voice_bodies.hpp"

#include <gtest/gtest.h>

#include "host/command_router.hpp"
#include "support/voice_fixture.hpp"

namespace kv::testing {
namespace {

class VoiceRecorderBodies : public VoiceRecorderFixture {
 protected:
  VoiceRecorderBodies() : VoiceRecorderFixture({1, 12000, SampleFormat::kFloat32}) {
    states.manage(state);
    CommandBodies bodies = unavailable_bodies();
    // Non-owning: the fixture owns the recorder and outlives the router.
    install_voice_bodies(bodies, std::shared_ptr<VoiceRecorder>(std::shared_ptr<VoiceRecorder>{}, &recorder));
    router = std::make_unique<CommandRouter>(AppHandle{}, states, std::move(bodies), TaskRuntime{});
  }

  // The reply is read as soon as route() returns, so this suits only commands that answer before
  // then.
  CommandReply call(const std::string& name) {
    CommandReply reply;
    EXPECT_TRUE(router->route(CommandCall{name, {}, [&](CommandReply r) { reply = std::move(r); }}));
    return reply;
  }

  // Declared before the router, which is built from it, and therefore destroyed after it.
  StateRegistry states;
  std::unique_ptr<CommandRouter> router;
};

TEST_F(VoiceRecorderBodies, RepliesAreCompactJsonWithShortFloats) {
  EXPECT_EQ(call("voice_call_pull_chunk").text, R"({"pcm_base64":"","rms_level":0.15})");
  CommandReply started = call("voice_record_start");
  EXPECT_TRUE(started.ok);
  EXPECT_EQ(started.text, "null");
  EXPECT_EQ(call("voice_record_level").text, "0.15");

  // 72 samples over 36 bars make 2 per bar. The loudest bar scales to 1.0, so 18 bars at 0.5 read
  // 1.0 and 18 at 0.1 read 0.2.
  std::vector<float> loud_then_quiet(72, 0.1f);
  std::fill(loud_then_quiet.begin(), loud_then_quiet.begin() + 36, 0.5f);
  mic->deliver_floats(loud_then_quiet);
  CommandReply stopped = call("voice_record_stop");
  ASSERT_TRUE(stopped.ok) << stopped.text;
  std::string bars;
  for (int i = 0; i < 36; ++i) bars += std::string(i ? "," : "") + (i < 18 ? "1.0" : "0.2");
  std::string wav_base64 = Json::parse(stopped.text)["wav_base64"];
  EXPECT_EQ(stopped.text, R"({"wav_base64":")" + wav_base64 + R"(","duration_sec":1,"waveform":[)" + bars + "]}");
  // A 44-byte header plus 72 samples of 2 bytes: at 12000 Hz the sample count is unchanged.
  EXPECT_EQ(base64_decode(wav_base64).size(), 44u + 144u);

  CommandReply again = call("voice_record_stop");
  EXPECT_FALSE(again.ok);
  EXPECT_EQ(again.text, "Nessun campione audio registrato dal microfono.");
  EXPECT_EQ(call("voice_record_cancel").text, "null");
}

}  // namespace
}  // namespace kv::testing
