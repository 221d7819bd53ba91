// Records from a real PulseAudio server: the test session's server with a
// sine source as the default microphone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "host/command_router.hpp"
#include "support/silent_socket.hpp"
#include "support/stalling_pulse_proxy.hpp"
#include "support/voice_fixture.hpp"
#include "voice/pulse_capture.hpp"
#include "voice/voice_bodies.hpp"

namespace kv::testing {
namespace {

// Runs a command; its trimmed output, or nullopt when it fails.
std::optional<std::string> run(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen((command + " 2>/dev/null").c_str(), "r"), pclose);
  if (!pipe) return std::nullopt;
  std::string out;
  std::array<char, 256> chunk;
  while (std::fgets(chunk.data(), chunk.size(), pipe.get()) != nullptr) out += chunk.data();
  if (pclose(pipe.release()) != 0) return std::nullopt;
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// The frequency, in steps of 5 Hz up to 3 kHz, with the most energy.
double dominant_frequency(const std::vector<std::int16_t>& samples, double rate) {
  double best = 0.0;
  double best_power = -1.0;
  for (double f = 50.0; f <= 3000.0; f += 5.0) {
    double re = 0.0;
    double im = 0.0;
    double step = 2.0 * std::numbers::pi * f / rate;
    for (std::size_t i = 0; i < samples.size(); ++i) {
      re += samples[i] * std::cos(step * i);
      im += samples[i] * std::sin(step * i);
    }
    double power = re * re + im * im;
    if (power > best_power) {
      best_power = power;
      best = f;
    }
  }
  return best;
}

class Router {
 public:
  explicit Router(std::shared_ptr<CaptureBackend> backend)
      : state_(AudioRecorderState::create(MonoClock::now())),
        router_(make_router(std::move(backend), states_, state_)) {}

  CommandReply call(const std::string& name) {
    CommandReply reply;
    EXPECT_TRUE(router_.route(CommandCall{name, {}, [&](CommandReply r) { reply = std::move(r); }}));
    return reply;
  }

  AudioRecorderState& state() { return *state_; }

 private:
  static CommandRouter make_router(std::shared_ptr<CaptureBackend> backend, StateRegistry& states,
                                   std::shared_ptr<AudioRecorderState> state) {
    states.manage(state);
    CommandBodies bodies = unavailable_bodies();
    install_voice_bodies(bodies, std::make_shared<VoiceRecorder>(std::move(backend), system_clock()));
    return CommandRouter(AppHandle{}, states, std::move(bodies), TaskRuntime{});
  }

  StateRegistry states_;
  std::shared_ptr<AudioRecorderState> state_;
  CommandRouter router_;
};

// A loopback port nobody listens on right now.
std::uint16_t free_loopback_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(fd);
  return ntohs(address.sin_port);
}

bool wait_until(const std::function<bool()>& done, std::chrono::seconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// Feeds a pipe source with a sine tone at the pace of real time, in 10 ms
// chunks, until destroyed or until the source goes away.
class ToneWriter {
 public:
  ToneWriter(std::string fifo, bool float32, std::uint32_t rate, int channels, double frequency)
      : thread_([=, this] { feed(fifo, float32, rate, channels, frequency); }) {}
  ~ToneWriter() {
    stop_ = true;
    thread_.join();
  }

 private:
  void feed(const std::string& fifo, bool float32, std::uint32_t rate, int channels, double frequency) {
    int fd = ::open(fifo.c_str(), O_WRONLY);
    if (fd < 0) return;
    std::uint32_t frames = rate / 100;
    std::vector<std::uint8_t> chunk;
    auto next = std::chrono::steady_clock::now();
    for (std::uint64_t frame = 0; !stop_;) {
      chunk.clear();
      for (std::uint32_t i = 0; i < frames; ++i, ++frame) {
        double value = 0.5 * std::sin(2.0 * std::numbers::pi * frequency * frame / rate);
        for (int c = 0; c < channels; ++c) {
          if (float32) {
            float sample = static_cast<float>(value);
            auto* bytes = reinterpret_cast<const std::uint8_t*>(&sample);
            chunk.insert(chunk.end(), bytes, bytes + 4);
          } else {
            auto sample = static_cast<std::int16_t>(value * 32767);
            chunk.push_back(static_cast<std::uint8_t>(sample));
            chunk.push_back(static_cast<std::uint8_t>(sample >> 8));
          }
        }
      }
      if (::write(fd, chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size())) break;
      next += std::chrono::milliseconds(10);
      std::this_thread::sleep_until(next);
    }
    ::close(fd);
  }

  std::atomic<bool> stop_{false};
  std::thread thread_;
};

struct PipeFormat {
  const char* pulse_format;
  bool float32;
  std::uint32_t rate;
  int channels;
};

// The only test that changes the server's default source, so parallel test
// processes never see each other's microphone.
TEST(VoicePulseAudio, RecordsTheDefaultMicrophoneThroughTheRouter) {
  auto sources = run("pactl list short sources");
  if (!sources || sources->find("kv_null.monitor") == std::string::npos) {
    GTEST_SKIP() << "not inside the test session's PulseAudio server (scripts/desktop-session.sh)";
  }
  // Leaves the server as it was, whichever way the test ends.
  struct Restore {
    std::string source = run("pactl get-default-source").value_or("kv_null.monitor");
    ~Restore() {
      run("pactl unload-module module-pipe-source");
      run("pactl set-default-source " + source);
    }
  } restore;
  std::signal(SIGPIPE, SIG_IGN);
  char dir_template[] = "/tmp/kv-voice-XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  const std::string fifo = std::string(dir_template) + "/mic.fifo";

  Router router(pulse_capture_backend());
  run("pactl set-default-source kv_null.monitor");
  CommandReply refused = router.call("voice_record_start");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.text, "Nessun microfono rilevato sul sistema.") << "a monitor source is no microphone";

  // 16-bit stereo stays 16-bit; 32-bit float mono at 44.1 kHz is taken as float.
  for (PipeFormat format : {PipeFormat{"s16le", false, 48000, 2}, PipeFormat{"float32le", true, 44100, 1}}) {
    SCOPED_TRACE(format.pulse_format);
    auto module =
        run("pactl load-module module-pipe-source source_name=kv_mic file=" + fifo + " format=" + format.pulse_format +
            " rate=" + std::to_string(format.rate) + " channels=" + std::to_string(format.channels));
    ASSERT_TRUE(module);
    ASSERT_TRUE(run("pactl set-default-source kv_mic"));
    auto writer = std::make_unique<ToneWriter>(fifo, format.float32, format.rate, format.channels, 440.0);

    // A voice note: a 12000 Hz WAV with the tone and the length of the recording.
    CommandReply started = router.call("voice_record_start");
    ASSERT_TRUE(started.ok) << started.text;
    EXPECT_EQ(started.text, "null");
    CommandReply level = router.call("voice_record_level");
    EXPECT_TRUE(level.ok);
    EXPECT_LE(Json::parse(level.text).get<double>(), 1.0);
    EXPECT_EQ(router.state().sample_rate->load(), format.rate);
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    CommandReply stopped = router.call("voice_record_stop");
    ASSERT_TRUE(stopped.ok) << stopped.text;
    auto reply = Json::parse(stopped.text);
    EXPECT_EQ(reply["duration_sec"], 2);
    EXPECT_EQ(reply["waveform"].size(), 36u);
    auto wav = base64_decode(reply["wav_base64"].get<std::string>());
    ASSERT_GT(wav.size(), 44u);
    EXPECT_EQ(read_u32(wav, 24), 12000u);
    auto samples = read_pcm16(wav, 44);
    EXPECT_NEAR(samples.size() / 12000.0, 2.0, 0.25);
    EXPECT_NEAR(dominant_frequency(samples, 12000.0), 440.0, 10.0);

    // A call: the warm stream is reused and a pull drains 8000 Hz PCM.
    ASSERT_TRUE(router.call("voice_record_start").ok);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    CommandReply pulled = router.call("voice_call_pull_chunk");
    ASSERT_TRUE(pulled.ok) << pulled.text;
    auto chunk = Json::parse(pulled.text);
    EXPECT_GT(chunk["rms_level"].get<double>(), 0.12);
    auto pcm = read_pcm16(base64_decode(chunk["pcm_base64"].get<std::string>()), 0);
    EXPECT_NEAR(pcm.size() / 8000.0, 0.5, 0.2);
    EXPECT_NEAR(dominant_frequency(pcm, 8000.0), 440.0, 10.0);

    // The microphone goes away mid-recording: what was captured is kept, and
    // the capture thread lets the dead stream go by the keep-alive rule.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(run("pactl unload-module " + *module));
    writer.reset();
    CommandReply after_loss = router.call("voice_record_stop");
    EXPECT_TRUE(after_loss.ok) << after_loss.text;
    EXPECT_TRUE(wait_until([&] { return !router.state().capture_thread_alive->load(); }, std::chrono::seconds(10)));
    EXPECT_FALSE(router.state().is_recording->load());
  }
  EXPECT_EQ(router.call("voice_record_start").text, "Nessun microfono rilevato sul sistema.");

  // A server that never confirms the record stream: the start ends with its
  // error well within the settle wait, and no capture thread stays behind.
  const std::uint16_t port = free_loopback_port();
  auto quiet = run("pactl load-module module-null-source source_name=kv_quiet_mic");
  auto anonymous = run("pactl load-module module-native-protocol-tcp listen=127.0.0.1 auth-anonymous=1 port=" +
                       std::to_string(port));
  ASSERT_TRUE(quiet && anonymous);
  ASSERT_TRUE(run("pactl set-default-source kv_quiet_mic"));
  {
    StallingPulseProxy proxy(std::string(dir_template) + "/proxy", port);
    ASSERT_TRUE(proxy.listening());
    Router stalled(pulse_capture_backend("unix:" + proxy.path(), std::chrono::milliseconds(1000)));
    const auto began = std::chrono::steady_clock::now();
    CommandReply reply = stalled.call("voice_record_start");
    const auto took = std::chrono::steady_clock::now() - began;
    EXPECT_TRUE(proxy.stalled()) << "the stream request reached the proxy";
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.text, "Impossibile avviare l'acquisizione dal microfono: the sound server did not answer in time");
    EXPECT_LT(took, kStartLimit) << "the window is never held past the settle wait";
    EXPECT_FALSE(stalled.state().capture_thread_alive->load());
    EXPECT_FALSE(stalled.state().is_recording->load());
  }
  run("pactl unload-module " + *anonymous);
  run("pactl unload-module " + *quiet);

  std::filesystem::remove_all(dir_template);
}

TEST(VoicePulseAudio, NoServerMeansNoMicrophone) {
  Router router(pulse_capture_backend("unix:/nonexistent/kv-no-pulse-server"));
  CommandReply refused = router.call("voice_record_start");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.text, "Nessun microfono rilevato sul sistema.");
  EXPECT_FALSE(router.state().is_recording->load());
  EXPECT_FALSE(router.state().capture_thread_alive->load());
  EXPECT_EQ(router.call("voice_record_stop").text, "Nessun campione audio registrato dal microfono.");
}

// A server socket that accepts the connection and never says a word: the
// start gives up after its time limit with the no-microphone error.
TEST(VoicePulseAudio, ServerThatNeverAnswersMeansNoMicrophone) {
  char dir_template[] = "/tmp/kv-silent-pulse-XXXXXX";
  ASSERT_NE(::mkdtemp(dir_template), nullptr);
  SilentSocket server(std::string(dir_template) + "/native");
  ASSERT_TRUE(server.listening());
  Router router(pulse_capture_backend("unix:" + server.path(), std::chrono::milliseconds(300)));
  CommandReply refused = router.call("voice_record_start");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.text, "Nessun microfono rilevato sul sistema.");
  EXPECT_FALSE(router.state().capture_thread_alive->load());
  std::filesystem::remove_all(dir_template);
}

}  // namespace
}  // namespace kv::testing
