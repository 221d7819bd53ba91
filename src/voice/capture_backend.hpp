#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "common/result.hpp"
#include "voice/sample_conversion.hpp"

namespace kv {

// How a stream is opened: interleaved frames of `channels` values at `sample_rate`.
struct CaptureConfig {
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  SampleFormat format = SampleFormat::kFloat32;
};

// Called on the audio thread with each captured buffer, in the stream's format.
using BufferCallback = std::function<void(std::span<const std::byte> data)>;
// Called on the audio thread when a running stream fails (device gone, server lost).
using ErrorNotice = std::function<void(const std::string& description)>;

// An open input stream; capture stops and the device is let go when it is destroyed.
// No callback runs once the destructor has returned.
class CaptureStream {
 public:
  virtual ~CaptureStream() = default;
};

// The default input device, found by a probe.
class CaptureDevice {
 public:
  virtual ~CaptureDevice() = default;
  // The device's own configuration; the failure text of the audio layer otherwise.
  virtual Result<CaptureConfig> default_config() = 0;
  // Builds and starts a capture stream; the audio layer's text when it cannot.
  virtual Result<std::unique_ptr<CaptureStream>> open(const CaptureConfig& config, BufferCallback on_buffer,
                                                      ErrorNotice on_error) = 0;
};

// Finds the system's default input device.
class CaptureBackend {
 public:
  virtual ~CaptureBackend() = default;
  // Null when the system has no usable microphone.
  virtual std::shared_ptr<CaptureDevice> default_input() = 0;
};

}  // namespace kv
