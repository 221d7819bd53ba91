// voice_record_stop on a full 60 s capture at 48 kHz, and one call pull of
// 240 ms, each against copying the same sample bytes in the same run.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "voice/synthetic_capture.hpp"
#include "voice/voice_recorder.hpp"

namespace {

using Millis = std::chrono::duration<double, std::milli>;

constexpr std::size_t kStopSamples = 60 * 48000;
constexpr std::size_t kPullSamples = 48000 * 240 / 1000;

// Median of `runs` timings of `body`; `prepare` runs before each, untimed.
double median_ms(int runs, const std::function<void()>& prepare, const std::function<void()>& body) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    prepare();
    auto start = std::chrono::steady_clock::now();
    body();
    times.push_back(Millis(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

void fill(kv::AudioRecorderState& state, std::size_t count) {
  state.samples->with_lock([&](std::vector<float>& values) {
    values.clear();
    for (std::size_t i = 0; i < count; ++i) values.push_back(static_cast<float>(i % 200) / 200.0f - 0.5f);
  });
}

// The reference: one allocation and copy of the same samples, as the drain does.
double copy_ms(int runs, std::size_t count) {
  std::vector<float> source(count, 0.25f);
  volatile float sink = 0.0f;
  return median_ms(
      runs, [] {},
      [&] {
        std::vector<float> copy(source.begin(), source.end());
        sink = sink + copy[count / 2];
      });
}

}  // namespace

int main() {
  // the short form run by the tests: one timing each, nothing judged
  const bool smoke = std::getenv("KV_BENCH_SMOKE") != nullptr && std::string_view(std::getenv("KV_BENCH_SMOKE")) == "1";
  const int stop_runs = smoke ? 1 : 15;
  const int pull_runs = smoke ? 1 : 201;
  auto state = kv::AudioRecorderState::create(kv::MonoClock::now());
  state->sample_rate->store(48000);
  state->started_at.with_lock(
      [](std::optional<kv::MonoInstant>& started) { started = kv::MonoClock::now() - std::chrono::seconds(60); });
  kv::VoiceRecorder recorder(std::make_shared<kv::SyntheticCapture>(kv::CaptureConfig{1, 48000}), kv::system_clock());

  double stop = median_ms(
      stop_runs, [&] { fill(*state, kStopSamples); }, [&] { recorder.stop(*state); });
  double stop_copy = copy_ms(stop_runs, kStopSamples);
  std::printf("voice_record_stop, 60 s at 48 kHz: %.2f ms (target under 150 ms, 45 ms of it the settle wait)\n", stop);
  std::printf("  reference, copying the same %.1f MiB: %.2f ms; ratio %.1f\n", kStopSamples * sizeof(float) / 1048576.0,
              stop_copy, stop / stop_copy);
  std::printf("  without the settle wait: %.2f ms; ratio %.1f\n", stop - 45.0, (stop - 45.0) / stop_copy);

  double pull = median_ms(
      pull_runs, [&] { fill(*state, kPullSamples); }, [&] { recorder.pull_chunk(*state); });
  double pull_copy = copy_ms(pull_runs, kPullSamples);
  std::printf("voice_call_pull_chunk, 240 ms at 48 kHz: %.3f ms\n", pull);
  std::printf("  reference, copying the same %.1f KiB: %.3f ms; ratio %.1f\n", kPullSamples * sizeof(float) / 1024.0,
              pull_copy, pull / pull_copy);
  return 0;
}
