#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "voice/capture_backend.hpp"

namespace kv {

// A stand-in microphone for tests and benchmarks: the caller plays the audio
// thread by delivering buffers, and can take the device away or make its
// configuration or stream fail. Counts probes, opens and closes.
class SyntheticCapture final : public CaptureBackend, public std::enable_shared_from_this<SyntheticCapture> {
 public:
  explicit SyntheticCapture(CaptureConfig config);

  std::shared_ptr<CaptureDevice> default_input() override;

  void set_device_present(bool present);
  void set_config_error(std::optional<std::string> text);
  void set_open_error(std::optional<std::string> text);
  // Runs on the closing thread right after a stream has been let go.
  void on_close(std::function<void()> hook);

  // Hands one buffer to the open stream's callback; false when no stream is open.
  bool deliver(std::span<const std::byte> data);
  bool deliver_floats(std::span<const float> values);
  bool deliver_signed16(std::span<const std::int16_t> values);
  // Reports a failure of the running stream, which then delivers nothing more.
  void fail_stream(const std::string& description);

  int probes() const;
  int opens() const;
  int closes() const;
  bool stream_open() const;
  std::optional<CaptureConfig> last_open_config() const;

 private:
  class Device;
  class Stream;

  mutable std::mutex mutex_;
  CaptureConfig config_;
  bool present_ = true;
  std::optional<std::string> config_error_;
  std::optional<std::string> open_error_;
  std::function<void()> close_hook_;
  BufferCallback on_buffer_;
  ErrorNotice on_error_;
  bool stream_open_ = false;
  int probes_ = 0;
  int opens_ = 0;
  int closes_ = 0;
  std::optional<CaptureConfig> last_open_config_;
};

}  // namespace kv
