/*
 * Runs the voice recorder's commands against a synthetic microphone and a fake clock, so that
 * recording, stopping and the late close of the stream happen at chosen milliseconds. A typical
 * test starts the recorder, advances the clock, delivers samples and stops, then reads the
 * returned WAV, the flags in the shared state and the microphone's counters. Stop and cancel end
 * the recording but leave the stream open for about six seconds; a start within that time reuses
 * it, and a later one opens a new stream. Time and audio are separate inputs: advancing the clock
 * delivers no samples, and a stop normally keeps no more audio than the elapsed time allows, so
 * the tests advance the clock before they stop.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "host/window_event_handler.hpp"
#include "support/voice_fixture.hpp"

namespace kv::testing {
namespace {

using VoiceRecorderState = VoiceRecorderFixture;

TEST_F(VoiceRecorderState, StartCaptureStopGivesTheWavAtTwelveKilohertz) {
  ASSERT_TRUE(recorder.start(*state));
  // No buffer has arrived yet, so this is the resting level and not a measurement.
  EXPECT_EQ(recorder.level(*state), 0.15f);
  EXPECT_EQ(mic->probes(), 1);
  EXPECT_EQ(mic->opens(), 1);
  EXPECT_TRUE(state->is_recording->load());
  EXPECT_TRUE(state->capture_thread_alive->load());
  EXPECT_EQ(state->sample_rate->load(), 48000u);

  // The clock has to move before the stop, because the stop trims audio that does not fit in the
  // elapsed time. Here 2400 ms plus the stop's 45 ms wait allow 117360 samples, and the 115200
  // delivered all stay.
  clock->advance(2400ms);
  ASSERT_TRUE(speak(48000 * 12 / 5, 0.5f));
  EXPECT_EQ(recorder.level(*state), 1.0f);

  auto stopped = recorder.stop(*state);
  ASSERT_TRUE(stopped) << stopped.error();
  // 115200 samples at 48 kHz are 2.4 s, which rounds to 2.
  EXPECT_EQ(stopped.value().duration_sec, 2u);
  for (float bar : stopped.value().waveform) EXPECT_EQ(bar, 1.0f);

  auto wav = base64_decode(stopped.value().wav_base64);
  ASSERT_GE(wav.size(), 44u);
  // WAV header fields: offset 24 holds the sample rate, 28 the bytes per second (12000 samples of
  // two bytes), 40 the size of the data and 4 the size of all that follows the first eight bytes.
  EXPECT_EQ(read_u32(wav, 24), 12000u);
  EXPECT_EQ(read_u32(wav, 28), 24000u);
  EXPECT_EQ(read_u32(wav, 40), 2u * 28800u) << "a quarter of the captured samples";
  EXPECT_EQ(read_u32(wav, 4), read_u32(wav, 40) + 36);
  auto pcm = read_pcm16(wav, 44);
  ASSERT_EQ(pcm.size(), 28800u);
  // 0.5 * 32767 is 16383.5, and the conversion truncates.
  EXPECT_EQ(pcm.front(), 16383);

  // Warm: recording off, the stream kept open, the buffer empty.
  EXPECT_FALSE(state->is_recording->load());
  EXPECT_TRUE(state->release_requested->load());
  EXPECT_TRUE(state->capture_thread_alive->load());
  EXPECT_TRUE(mic->stream_open());
  EXPECT_EQ(buffered(), 0u);
  // The first stop took the samples with it, so a second one has nothing to encode and fails,
  // though the stream is still open.
  EXPECT_EQ(recorder.stop(*state).error(), "Nessun campione audio registrato dal microfono.");
}

// The stop sets its flags before it finds that there is nothing to return, so even a failed stop
// leaves the recorder released and not recording. It does not touch the device either.
TEST_F(VoiceRecorderState, StopWithoutStartEndsRecordingAndReportsNoSamples) {
  auto stopped = recorder.stop(*state);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error(), "Nessun campione audio registrato dal microfono.");
  EXPECT_TRUE(state->release_requested->load());
  EXPECT_FALSE(state->is_recording->load());
  EXPECT_EQ(mic->probes(), 0);
}

TEST_F(VoiceRecorderState, QuickRestartReusesTheOpenStream) {
  ASSERT_TRUE(recorder.start(*state));
  speak(480, 0.3f);
  ASSERT_TRUE(recorder.cancel(*state));
  EXPECT_EQ(buffered(), 0u);

  // Three seconds are well inside the warm time, so the capture thread and its stream are still
  // there for the second start.
  clock->advance(3s);
  speak(480, 0.3f);
  EXPECT_EQ(buffered(), 0u) << "a warm stream's buffers are ignored";
  // The warm stream adds nothing, so stale samples are put in by hand to show that the start
  // itself clears the buffer.
  state->samples->with_lock([](std::vector<float>& values) { values.assign(10, 0.7f); });

  ASSERT_TRUE(recorder.start(*state));
  EXPECT_EQ(buffered(), 0u) << "the start empties the buffer";
  EXPECT_EQ(mic->probes(), 1) << "no new device query";
  EXPECT_EQ(mic->opens(), 1) << "no new stream";
  EXPECT_EQ(clock->live_threads(), 1);

  clock->advance(1s);
  speak(4800, 0.2f);
  auto stopped = recorder.stop(*state);
  ASSERT_TRUE(stopped);
  // Only 4800 samples, 0.1 s, were delivered, but a note with any audio counts as at least one
  // second.
  EXPECT_EQ(stopped.value().duration_sec, 1u);
}

TEST_F(VoiceRecorderState, StreamClosesAtTheFirstCheckSixWholeSecondsAfterTheStop) {
  std::atomic<long long> closed_at_ms{-1};
  mic->on_close([&] { closed_at_ms = clock->elapsed().count(); });
  ASSERT_TRUE(recorder.start(*state));
  clock->advance(1000ms);
  speak(480, 0.1f);
  ASSERT_TRUE(recorder.stop(*state));  // last audio at 1000 ms; the stop itself waits 45 ms

  // This brings the clock to 6945 ms: 1000 before the stop, 45 inside it and 5900 here. Counted
  // from 1000 ms, six whole seconds have not yet passed.
  clock->advance(5900ms);
  EXPECT_TRUE(mic->stream_open()) << "still warm at " << clock->elapsed().count() << " ms";
  clock->advance(100ms);
  // The close comes 6000 ms after the last audio and not after the stop returned at 1045 ms, which
  // would give 7045.
  EXPECT_EQ(closed_at_ms.load(), 7000);
  EXPECT_EQ(mic->closes(), 1);
  EXPECT_FALSE(state->capture_thread_alive->load());
  EXPECT_FALSE(state->is_recording->load());

  // Idle again: the next start queries the device and opens a new stream.
  ASSERT_TRUE(recorder.start(*state));
  EXPECT_EQ(mic->probes(), 2);
  EXPECT_EQ(mic->opens(), 2);
}

// No audio arrives in this test, so there is no last buffer to count from. The stream is still
// held at 5960 ms and gone once 6000 ms have been advanced.
TEST_F(VoiceRecorderState, StreamAgeHoldsTheCloseAfterAQuickStop) {
  ASSERT_TRUE(recorder.start(*state));
  ASSERT_TRUE(recorder.cancel(*state));
  clock->advance(5960ms);
  EXPECT_TRUE(mic->stream_open());
  clock->advance(40ms);
  EXPECT_FALSE(mic->stream_open());
}

TEST_F(VoiceRecorderState, StartRacingTheCloseIsNotLost) {
  ASSERT_TRUE(recorder.start(*state));
  ASSERT_TRUE(recorder.cancel(*state));

  // The start lands after the capture thread decided to close, while it
  // still counts as alive.
  std::atomic<int> racing_starts{0};
  // The callback runs inside the close, which puts the start exactly in the gap between the
  // decision to close and the end of the thread. The counter limits this to the first close, so a
  // later close would not start another recording.
  mic->on_close([&] {
    if (racing_starts++ == 0) {
      EXPECT_TRUE(recorder.start(*state));
    }
  });
  clock->advance(7s);
  // The callback refers to a local counter, so it is removed before that counter goes out of
  // scope.
  mic->on_close(nullptr);

  EXPECT_EQ(racing_starts.load(), 1);
  EXPECT_TRUE(state->is_recording->load());
  EXPECT_TRUE(state->capture_thread_alive->load());
  EXPECT_TRUE(mic->stream_open());
  // The first stream did close, so the start that raced it is served by a second one. A single
  // live thread shows that the two captures do not overlap.
  EXPECT_EQ(mic->opens(), 2);
  EXPECT_EQ(clock->live_threads(), 1);

  clock->advance(1s);
  ASSERT_TRUE(speak(4800, 0.4f));
  auto stopped = recorder.stop(*state);
  ASSERT_TRUE(stopped) << stopped.error();
}

// One way for a start to fail: arrange sets the cause on the microphone or the clock, and error is
// the exact text the start must return. The name becomes part of the test's name, so it must be
// unique and hold only letters, digits and underscores.
struct StartFailure {
  const char* name;
  std::function<void(SyntheticCapture&, FakeClock&)> arrange;
  std::string error;
};

// GoogleTest finds this overload by argument lookup and prints the name; without it a failure
// would show the raw bytes of the struct.
void PrintTo(const StartFailure& failure, std::ostream* out) { *out << failure.name; }

class VoiceRecorderStartFailure : public VoiceRecorderFixture, public ::testing::WithParamInterface<StartFailure> {};

TEST_P(VoiceRecorderStartFailure, LeavesTheRecorderIdleWithAnEmptyBuffer) {
  GetParam().arrange(*mic, *clock);
  // Old samples are planted first, because a start that fails must still empty the buffer.
  // Otherwise the stop further down would return them as a note.
  state->samples->with_lock([](std::vector<float>& values) { values.assign(100, 0.5f); });

  Status started = recorder.start(*state);
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), GetParam().error);
  EXPECT_FALSE(state->is_recording->load());
  EXPECT_FALSE(state->capture_thread_alive->load());
  EXPECT_EQ(buffered(), 0u);
  clock->advance(0ms);
  EXPECT_EQ(clock->live_threads(), 0);
  EXPECT_EQ(recorder.stop(*state).error(), kNoSamplesText);

  // Nothing stale is left behind: once the cause is gone a start opens a stream.
  mic->set_device_present(true);
  mic->set_config_error(std::nullopt);
  mic->set_open_error(std::nullopt);
  clock->refuse_spawn(false);
  ASSERT_TRUE(recorder.start(*state));
  EXPECT_TRUE(mic->stream_open());
}

// Each row breaks one step of the start. A stream that does not open and a thread that cannot be
// created share the same message prefix, and the detail after it comes from the failing step.
INSTANTIATE_TEST_SUITE_P(
    Table, VoiceRecorderStartFailure,
    ::testing::Values(
        StartFailure{"NoDevice", [](SyntheticCapture& mic, FakeClock&) { mic.set_device_present(false); },
                     "Nessun microfono rilevato sul sistema."},
        StartFailure{"NoConfiguration",
                     [](SyntheticCapture& mic, FakeClock&) { mic.set_config_error("Invalid sample format"); },
                     "Impossibile leggere la configurazione del microfono: Invalid sample format"},
        StartFailure{"StreamDoesNotOpen",
                     [](SyntheticCapture& mic, FakeClock&) { mic.set_open_error("Access denied"); },
                     "Impossibile avviare l'acquisizione dal microfono: Access denied"},
        StartFailure{"NoThread", [](SyntheticCapture&, FakeClock& clock) { clock.refuse_spawn(true); },
                     "Impossibile avviare l'acquisizione dal microfono: Resource temporarily unavailable"}),
    [](const ::testing::TestParamInfo<StartFailure>& info) { return info.param.name; });

// A stereo 16-bit device whose own rate, 96 kHz, lies above the highest capture rate, so the
// stream must be opened at 48 kHz with channels and format unchanged.
class VoiceRecorderSixteenBit : public VoiceRecorderFixture {
 protected:
  VoiceRecorderSixteenBit() : VoiceRecorderFixture({2, 96000, SampleFormat::kSigned16}) {}
};

TEST_F(VoiceRecorderSixteenBit, ConvertsMixesAndClampsTheRate) {
  ASSERT_TRUE(recorder.start(*state));
  auto opened = mic->last_open_config();
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->sample_rate, 48000u);
  EXPECT_EQ(opened->channels, 2);
  EXPECT_EQ(opened->format, SampleFormat::kSigned16);
  EXPECT_EQ(state->sample_rate->load(), 48000u);

  // Three stereo frames. Each value is divided by 32768 and each pair averaged: (0.5 + 0.5) / 2 =
  // 0.5, (-1 - 1) / 2 = -1 and (0 + 0.5) / 2 = 0.25.
  std::vector<std::int16_t> stereo{16384, 16384, -32768, -32768, 0, 16384};
  ASSERT_TRUE(mic->deliver_signed16(stereo));
  std::vector<float> mono;
  state->samples->with_lock([&](std::vector<float>& values) { mono = values; });
  EXPECT_EQ(mono, (std::vector<float>{0.5f, -1.0f, 0.25f}));
}

// A device rate of 4 kHz, below the lowest capture rate. The 8 kHz used instead is also below the
// note's usual 12 kHz, so neither the chunks nor the WAV are resampled.
class VoiceRecorderEightKilohertz : public VoiceRecorderFixture {
 protected:
  VoiceRecorderEightKilohertz() : VoiceRecorderFixture({1, 4000, SampleFormat::kFloat32}) {}
};

TEST_F(VoiceRecorderEightKilohertz, KeepsTheCaptureRateAndPullsDisjointChunks) {
  ASSERT_TRUE(recorder.start(*state));
  EXPECT_EQ(mic->last_open_config()->sample_rate, 8000u) << "raised to the lowest capture rate";

  // A pull with nothing buffered is not an error, unlike a stop, so a caller can poll while no
  // audio has come in.
  auto idle_pull = recorder.pull_chunk(*state);
  ASSERT_TRUE(idle_pull);
  EXPECT_EQ(idle_pull.value().pcm_base64, "");
  EXPECT_EQ(idle_pull.value().rms_level, 0.15f);

  std::vector<float> first{1.5f, -0.25f};
  mic->deliver_floats(first);
  auto pulled = recorder.pull_chunk(*state);
  ASSERT_TRUE(pulled);
  // 1.5 is clamped to 32767, bytes FF 7F, and -0.25 becomes -8192, bytes 00 E0.
  EXPECT_EQ(pulled.value().pcm_base64, "/38A4A==") << "the samples as captured, 16-bit little-endian";
  EXPECT_EQ(pulled.value().rms_level, 1.0f);

  std::vector<float> second{0.5f};
  mic->deliver_floats(second);
  auto next = recorder.pull_chunk(*state);
  // Only the new sample comes back, because the first pull removed what it returned.
  EXPECT_EQ(read_pcm16(base64_decode(next.value().pcm_base64), 0), (std::vector<std::int16_t>{16383}));

  clock->advance(1s);
  speak(8000, 0.25f);
  auto stopped = recorder.stop(*state);
  ASSERT_TRUE(stopped);
  auto wav = base64_decode(stopped.value().wav_base64);
  EXPECT_EQ(read_u32(wav, 24), 8000u);
  EXPECT_EQ(read_u32(wav, 28), 16000u);
  // 8000 samples of two bytes each. The three samples pulled earlier are not part of the note.
  EXPECT_EQ(read_u32(wav, 40), 16000u);
}

TEST_F(VoiceRecorderState, CallChunkIsDownsampledToEightKilohertz) {
  ASSERT_TRUE(recorder.start(*state));
  speak(11520, 0.5f);  // 240 ms at 48 kHz
  auto pulled = recorder.pull_chunk(*state);
  ASSERT_TRUE(pulled);
  // Call chunks go down to 8 kHz and not to the note's 12 kHz: 11520 / 6 = 1920 samples of two
  // bytes.
  EXPECT_EQ(base64_decode(pulled.value().pcm_base64).size(), 2u * 1920u);
  EXPECT_EQ(buffered(), 0u);
  EXPECT_TRUE(state->is_recording->load()) << "a pull only drains";
}

TEST_F(VoiceRecorderState, BrokenSampleLockFailsStopAndPull) {
  ASSERT_TRUE(recorder.start(*state));
  state->samples->poison();
  EXPECT_EQ(recorder.stop(*state).error(), "poisoned lock: another task failed inside");
  EXPECT_EQ(recorder.pull_chunk(*state).error(), "poisoned lock: another task failed inside");
  // The flag is cleared although the samples could not be read, so a broken lock does not leave
  // the recorder recording.
  EXPECT_FALSE(state->is_recording->load());
}

// A source that delivers late or in large blocks gives more or less audio than
// the time between start and stop. The note keeps what fits in that time, the
// newest, and its length is that of the audio it keeps.
TEST_F(VoiceRecorderState, DurationIsTheLengthOfTheRecordedAudio) {
  // The length is rounded to the nearest second but is at least 1: 208560 samples are 4.345 s and
  // give 4, 480 are 0.01 s and give 1, and 124800 are 2.6 s and give 3.
  struct Case {
    std::chrono::milliseconds elapsed;
    std::size_t delivered;
    std::size_t kept;
    std::uint32_t seconds;
  };
  // The stop waits 45 ms for buffers on their way: 4300 ms become 4345 ms, 208560 samples at 48 kHz.
  for (Case c : {Case{4300ms, 48000 * 6, 208560, 4u}, Case{5000ms, 48000 * 4, 48000 * 4, 4u},
                 Case{3000ms, 480, 480, 1u}, Case{2600ms, 48000 * 5 / 2 + 4800, 48000 * 5 / 2 + 4800, 3u}}) {
    SCOPED_TRACE(c.elapsed.count());
    ASSERT_TRUE(recorder.start(*state));
    clock->advance(c.elapsed);
    // The surplus goes in first and louder, so it is the oldest audio and can be told apart in the
    // result: 0.9 becomes about 29490 and 0.5 becomes 16383, on either side of the 20000 used
    // below.
    if (c.delivered > c.kept) {
      ASSERT_TRUE(speak(c.delivered - c.kept, 0.9f));
    }
    ASSERT_TRUE(speak(c.kept, 0.5f));
    auto stopped = recorder.stop(*state);
    ASSERT_TRUE(stopped) << stopped.error();
    EXPECT_EQ(stopped.value().duration_sec, c.seconds);
    auto wav = base64_decode(stopped.value().wav_base64);
    EXPECT_EQ(read_u32(wav, 40), 2u * (c.kept / 4));
    auto pcm = read_pcm16(wav, 44);
    // Only the newest audio is kept; the downsampling filter smears the first few samples.
    auto older = std::count_if(pcm.begin(), pcm.end(), [](std::int16_t sample) { return sample > 20000; });
    EXPECT_LE(older, 4);
  }
}

// Without a readable start time the stop cannot tell how much audio fits, so it trims nothing.
// With it, 1045 ms would leave 50160 of the 144000 samples, about one second.
TEST_F(VoiceRecorderState, BrokenStartedAtLockKeepsAllTheAudio) {
  ASSERT_TRUE(recorder.start(*state));
  state->started_at.poison();
  clock->advance(1s);
  speak(48000 * 3, 0.5f);
  EXPECT_EQ(recorder.stop(*state).value().duration_sec, 3u);
}

// A window both minimised and hidden, so losing the focus always counts as a reason to lock.
struct FixedWindow final : WindowQuery {
  std::optional<bool> is_minimized() const override { return true; }
  std::optional<bool> is_visible() const override { return false; }
};

TEST_F(VoiceRecorderState, OddCallOrdersAnswerAndNeverLeakTheMicrophone) {
  EXPECT_EQ(recorder.pull_chunk(*state).value().pcm_base64, "");
  EXPECT_TRUE(recorder.cancel(*state));
  EXPECT_TRUE(recorder.cancel(*state));

  ASSERT_TRUE(recorder.start(*state));
  speak(480, 0.5f);
  // A second start during a recording succeeds and begins afresh: the buffer is emptied and the
  // open stream is kept.
  ASSERT_TRUE(recorder.start(*state));
  EXPECT_EQ(buffered(), 0u);
  EXPECT_EQ(mic->opens(), 1);

  // Minimised while recording: the window handler ends the recording.
  speak(480, 0.5f);
  int lock_events = 0;
  // The handler works on the same flags and buffer as the recorder, so it can end the recording
  // without calling it.
  WindowEventHandler window(state->release_requested, state->is_recording, state->samples,
                            [&](const std::string&, const std::string&) { ++lock_events; });
  window.on_event(FixedWindow{}, WindowEventKind::FocusLost);
  EXPECT_EQ(lock_events, 1);
  EXPECT_FALSE(speak(0, 0.0f) && buffered() > 0);
  // The handler emptied the buffer, so the stop has nothing to return.
  EXPECT_EQ(recorder.stop(*state).error(), kNoSamplesText);
  EXPECT_EQ(recorder.level(*state), 1.0f) << "the level keeps its last value";

  clock->advance(7s);
  EXPECT_FALSE(mic->stream_open());
  EXPECT_EQ(clock->live_threads(), 0);
}

TEST_F(VoiceRecorderState, DeviceLostMidRecordingKeepsWhatWasCaptured) {
  ASSERT_TRUE(recorder.start(*state));
  clock->advance(1s);
  speak(4800, 0.5f);
  mic->fail_stream("device unplugged");
  EXPECT_FALSE(speak(4800, 0.5f));
  auto stopped = recorder.stop(*state);
  ASSERT_TRUE(stopped);
  // The 4800 samples from before the loss, divided by 4, follow the 44 header bytes. The second
  // delivery was refused and adds nothing.
  EXPECT_EQ(base64_decode(stopped.value().wav_base64).size(), 44u + 2u * 1200u);
  clock->advance(7s);
  EXPECT_FALSE(state->capture_thread_alive->load());
}

// Buffers arrive on their own thread while the commands run: the shape of the
// real audio thread, for the thread sanitizer to look at.
TEST_F(VoiceRecorderState, AudioThreadRacesTheCommands) {
  std::atomic<bool> done{false};
  std::thread audio([&] {
    std::vector<float> buffer(960, 0.25f);
    while (!done.load()) mic->deliver_floats(buffer);
  });
  for (int round = 0; round < 25; ++round) {
    ASSERT_TRUE(recorder.start(*state));
    clock->advance(100ms);
    recorder.level(*state);
    ASSERT_TRUE(recorder.pull_chunk(*state));
    clock->advance(100ms);
    // The result is left unchecked: whether a buffer arrived after the pull depends on scheduling,
    // so both a note and the no-samples error are possible.
    recorder.stop(*state);
    // Every fifth round waits beyond the six seconds of warm time, so that closing and reopening
    // the stream also run against the deliveries.
    if (round % 5 == 4) clock->advance(7s);
    recorder.cancel(*state);
  }
  done = true;
  audio.join();
}

}  // namespace
}  // namespace kv::testing
