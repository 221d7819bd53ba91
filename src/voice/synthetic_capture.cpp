/*
 * Acts as a microphone driven by its caller. default_input hands out a Device, whose open stores
 * the callbacks in the shared source and returns a Stream; deliver then runs the buffer callback
 * on the calling thread, and destroying the Stream clears both callbacks. One mutex guards this
 * state, and Device and Stream share ownership of the source, so it outlives them.
 */
#include "voice/synthetic_capture.hpp"

namespace kv {

class SyntheticCapture::Stream final : public CaptureStream {
 public:
  explicit Stream(std::shared_ptr<SyntheticCapture> source) : source_(std::move(source)) {}
  ~Stream() override {
    std::function<void()> hook;
    {
      std::lock_guard lock(source_->mutex_);
      source_->stream_open_ = false;
      // The callbacks and what they captured are destroyed under the lock, so those destructors
      // must not call into the source.
      source_->on_buffer_ = nullptr;
      source_->on_error_ = nullptr;
      ++source_->closes_;
      // Copied so it can run after the lock is released: the mutex is not recursive, and the hook
      // may call closes() or stream_open().
      hook = source_->close_hook_;
    }
    if (hook) hook();
  }

 private:
  std::shared_ptr<SyntheticCapture> source_;
};

class SyntheticCapture::Device final : public CaptureDevice {
 public:
  explicit Device(std::shared_ptr<SyntheticCapture> source) : source_(std::move(source)) {}

  Result<CaptureConfig> default_config() override {
    std::lock_guard lock(source_->mutex_);
    if (source_->config_error_) return Result<CaptureConfig>::failure(*source_->config_error_);
    return source_->config_;
  }

  Result<std::unique_ptr<CaptureStream>> open(const CaptureConfig& config, BufferCallback on_buffer,
                                              ErrorNotice on_error) override {
    using Reply = Result<std::unique_ptr<CaptureStream>>;
    std::lock_guard lock(source_->mutex_);
    // A refused open changes nothing, so opens_ counts successes only.
    if (source_->open_error_) return Reply::failure(*source_->open_error_);
    ++source_->opens_;
    source_->stream_open_ = true;
    source_->last_open_config_ = config;
    source_->on_buffer_ = std::move(on_buffer);
    source_->on_error_ = std::move(on_error);
    return Reply(std::make_unique<Stream>(source_));
  }

 private:
  std::shared_ptr<SyntheticCapture> source_;
};

SyntheticCapture::SyntheticCapture(CaptureConfig config) : config_(config) {}

std::shared_ptr<CaptureDevice> SyntheticCapture::default_input() {
  std::lock_guard lock(mutex_);
  // Counted before the presence check, so a search that finds no device counts too.
  ++probes_;
  if (!present_) return nullptr;
  // shared_from_this needs the source to be owned by a shared_ptr already and throws otherwise.
  return std::make_shared<Device>(shared_from_this());
}

void SyntheticCapture::set_device_present(bool present) {
  std::lock_guard lock(mutex_);
  present_ = present;
}

void SyntheticCapture::set_config_error(std::optional<std::string> text) {
  std::lock_guard lock(mutex_);
  config_error_ = std::move(text);
}

void SyntheticCapture::set_open_error(std::optional<std::string> text) {
  std::lock_guard lock(mutex_);
  open_error_ = std::move(text);
}

void SyntheticCapture::on_close(std::function<void()> hook) {
  std::lock_guard lock(mutex_);
  close_hook_ = std::move(hook);
}

// The lock is held through the callback, as an audio layer holds its own: a
// stream being closed waits for a buffer in flight.
bool SyntheticCapture::deliver(std::span<const std::byte> data) {
  std::lock_guard lock(mutex_);
  if (!on_buffer_) return false;
  // The callback must not call the source's methods or destroy the stream, since both take this
  // lock.
  on_buffer_(data);
  return true;
}

// The values go out as raw bytes without conversion, so the receiver must expect floats.
bool SyntheticCapture::deliver_floats(std::span<const float> values) { return deliver(std::as_bytes(values)); }

bool SyntheticCapture::deliver_signed16(std::span<const std::int16_t> values) { return deliver(std::as_bytes(values)); }

void SyntheticCapture::fail_stream(const std::string& description) {
  std::lock_guard lock(mutex_);
  if (on_error_) on_error_(description);
  // Only the buffer callback is cleared: deliver returns false from now on, while stream_open()
  // stays true until the Stream is destroyed.
  on_buffer_ = nullptr;
}

int SyntheticCapture::probes() const {
  std::lock_guard lock(mutex_);
  return probes_;
}

int SyntheticCapture::opens() const {
  std::lock_guard lock(mutex_);
  return opens_;
}

int SyntheticCapture::closes() const {
  std::lock_guard lock(mutex_);
  return closes_;
}

bool SyntheticCapture::stream_open() const {
  std::lock_guard lock(mutex_);
  return stream_open_;
}

std::optional<CaptureConfig> SyntheticCapture::last_open_config() const {
  std::lock_guard lock(mutex_);
  return last_open_config_;
}

}  // namespace kv
