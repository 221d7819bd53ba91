/*
 * Finds the default microphone of a PulseAudio server and records from it. The backend connects,
 * asks for the name of the default source and then for its details, and hands the connection to a
 * device that opens streams over it. The library runs on its own loop thread, so each wait here
 * follows one pattern: hold the loop lock, check the state, sleep until a callback or a timer
 * signals, and check again. Shared ownership keeps the connection alive until the last device or
 * stream lets go.
 */
#include "voice/pulse_capture.hpp"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <utility>

namespace kv {
namespace {

constexpr const char* kClientName = "Kestravale Desktop";
constexpr const char* kStreamName = "Microfono";
// Short fragments keep the level meter and call chunks lively.
constexpr pa_usec_t kFragmentUsec = 20'000;

// Holds the main loop's lock for a scope; the loop's callbacks never run meanwhile.
class LoopLock {
 public:
  // For threads other than the loop's own, whose callbacks already run with the lock held. A wait
  // on the loop gives the lock up until it wakes, and callbacks do run then.
  explicit LoopLock(pa_threaded_mainloop* loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
  ~LoopLock() { pa_threaded_mainloop_unlock(loop_); }
  LoopLock(const LoopLock&) = delete;
  LoopLock& operator=(const LoopLock&) = delete;

 private:
  pa_threaded_mainloop* loop_;
};

// The 0 means that the signalling callback does not wait for the woken thread to acknowledge. A
// signal carries no reason, so a waiter has to recheck its condition.
void signal_loop(pa_threaded_mainloop* loop) { pa_threaded_mainloop_signal(loop, 0); }

using Deadline = std::chrono::steady_clock::time_point;

// An absolute point in time, so several waits given the same deadline share one allowance instead
// of each getting the full limit.
Deadline deadline_after(std::chrono::milliseconds limit) { return std::chrono::steady_clock::now() + limit; }

// A time limit for waits on the running loop: when `deadline` passes, the
// loop is woken and `passed()` turns true. Made and destroyed with the loop locked.
class LoopDeadline {
 public:
  // The deadline is on the steady clock but the loop's timer takes time of day, so the span left
  // is measured and added to the current time: 300 ms left means now plus 300,000 microseconds.
  // The clamp to zero keeps a deadline already past from becoming a huge unsigned span; the timer
  // then fires at once.
  LoopDeadline(pa_threaded_mainloop* loop, Deadline deadline) : loop_(loop), api_(pa_threaded_mainloop_get_api(loop)) {
    const auto left =
        std::max(std::chrono::microseconds(0),
                 std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now()));
    timeval when{};
    pa_gettimeofday(&when);
    pa_timeval_add(&when, static_cast<pa_usec_t>(left.count()));
    event_ = api_->time_new(api_, &when, &LoopDeadline::on_time, this);
  }
  // The event holds a pointer to this object, so it must be freed before the object goes; copying
  // is deleted for the same reason.
  ~LoopDeadline() { api_->time_free(event_); }
  LoopDeadline(const LoopDeadline&) = delete;
  LoopDeadline& operator=(const LoopDeadline&) = delete;

  bool passed() const { return passed_; }

 private:
  // Runs on the loop thread with the lock held, and waiters read the flag under the same lock, so
  // a plain bool is enough.
  static void on_time(pa_mainloop_api*, pa_time_event*, const timeval*, void* self_ptr) {
    auto* self = static_cast<LoopDeadline*>(self_ptr);
    self->passed_ = true;
    signal_loop(self->loop_);
  }

  pa_threaded_mainloop* loop_;
  pa_mainloop_api* api_;
  pa_time_event* event_ = nullptr;
  bool passed_ = false;
};

constexpr const char* kNoAnswerText = "the sound server did not answer in time";

// One connection to the server: its main loop thread and its context.
class PulseConnection {
 public:
  // Waits until `deadline` at most for the server to accept the client: a
  // server that accepts the connection and never answers must not hold the window.
  static Result<std::shared_ptr<PulseConnection>> connect(const std::optional<std::string>& server, Deadline deadline) {
    using Reply = Result<std::shared_ptr<PulseConnection>>;
    // The destructor copes with a half-built connection, so the early returns below can simply
    // drop it. The constructor is private, which rules out make_shared.
    auto connection = std::shared_ptr<PulseConnection>(new PulseConnection());
    connection->loop_ = pa_threaded_mainloop_new();
    if (connection->loop_ == nullptr) return Reply::failure("cannot create the audio main loop");
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(connection->loop_);
    connection->context_ = pa_context_new(api, kClientName);
    if (connection->context_ == nullptr) return Reply::failure("cannot create the audio context");
    // No loop thread exists until pa_threaded_mainloop_start, so this setup needs no lock. The
    // callback only wakes the waiter, which reads the state itself.
    pa_context_set_state_callback(
        connection->context_, [](pa_context*, void* loop) { signal_loop(static_cast<pa_threaded_mainloop*>(loop)); },
        connection->loop_);
    // Without a server name PulseAudio picks its default; the flag keeps it from starting a server
    // when none is running.
    if (pa_context_connect(connection->context_, server ? server->c_str() : nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) <
        0) {
      return Reply::failure(connection->error_text());
    }
    if (pa_threaded_mainloop_start(connection->loop_) < 0) return Reply::failure("cannot start the audio main loop");
    connection->running_ = true;

    // Locals are destroyed in reverse order: the timer is freed under the lock, then the lock is
    // released, and only then may a failed connection be torn down, which stops the loop.
    LoopLock lock(connection->loop_);
    LoopDeadline time_up(connection->loop_, deadline);
    for (;;) {
      // The state is checked before the first wait because a change may have been signalled before
      // the lock was taken. It is also checked before the timer, so a connection that becomes
      // ready at the last moment still counts.
      pa_context_state_t state = pa_context_get_state(connection->context_);
      if (state == PA_CONTEXT_READY) break;
      if (!PA_CONTEXT_IS_GOOD(state)) return Reply::failure(connection->error_text());
      if (time_up.passed()) return Reply::failure(kNoAnswerText);
      pa_threaded_mainloop_wait(connection->loop_);
    }
    return connection;
  }

  // The context is released under the lock while the loop still runs, with its callback removed
  // first so that disconnecting does not call it. The lock must be dropped before the stop, which
  // waits for the loop thread to end. For that reason the last reference must not be let go on the
  // loop thread or with the lock held.
  ~PulseConnection() {
    if (context_ != nullptr) {
      if (running_) pa_threaded_mainloop_lock(loop_);
      pa_context_set_state_callback(context_, nullptr, nullptr);
      pa_context_disconnect(context_);
      pa_context_unref(context_);
      if (running_) pa_threaded_mainloop_unlock(loop_);
    }
    if (loop_ != nullptr) {
      if (running_) pa_threaded_mainloop_stop(loop_);
      pa_threaded_mainloop_free(loop_);
    }
  }

  PulseConnection(const PulseConnection&) = delete;
  PulseConnection& operator=(const PulseConnection&) = delete;

  pa_threaded_mainloop* loop() const { return loop_; }
  pa_context* context() const { return context_; }
  std::string error_text() const { return pa_strerror(pa_context_errno(context_)); }

  // Waits, with the loop locked, until the operation has run its callback or
  // `deadline` has passed; an operation still running then is cancelled (its
  // callback never runs) and false returned.
  bool finish(pa_operation* operation, Deadline deadline) const {
    // PulseAudio returns no operation when the request could not be issued, which counts as
    // unanswered.
    if (operation == nullptr) return false;
    LoopDeadline time_up(loop_, deadline);
    while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING && !time_up.passed()) {
      pa_threaded_mainloop_wait(loop_);
    }
    // The operation's state decides, not the timer, so a reply that arrives just as time runs out
    // is accepted. Cancelling matters because the callback data is on the caller's stack: a late
    // reply would write to a frame that is gone.
    bool done = pa_operation_get_state(operation) == PA_OPERATION_DONE;
    if (!done) pa_operation_cancel(operation);
    pa_operation_unref(operation);
    return done;
  }

 private:
  PulseConnection() = default;
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  bool running_ = false;
};

class PulseStream final : public CaptureStream {
 public:
  PulseStream(std::shared_ptr<PulseConnection> connection, BufferCallback on_buffer, ErrorNotice on_error)
      : connection_(std::move(connection)), on_buffer_(std::move(on_buffer)), on_error_(std::move(on_error)) {}

  // Holding the lock means no callback is midway, and both are removed before it is released, so
  // none can reach a destroyed object. connection_ is let go after this body, when the lock is
  // already free, as ending the connection requires.
  ~PulseStream() override {
    if (stream_ == nullptr) return;
    LoopLock lock(connection_->loop());
    pa_stream_set_read_callback(stream_, nullptr, nullptr);
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
  }

  PulseStream(const PulseStream&) = delete;
  PulseStream& operator=(const PulseStream&) = delete;

  // Creates the record stream on `source` and waits until it runs, or until
  // `deadline`: a server that never confirms the stream fails the open.
  Status connect(const std::string& source, const CaptureConfig& config, Deadline deadline) {
    LoopLock lock(connection_->loop());
    pa_sample_spec spec{};
    // default_config yields only these two formats; the server converts when the source's own
    // differs.
    spec.format = config.format == SampleFormat::kSigned16 ? PA_SAMPLE_S16NE : PA_SAMPLE_FLOAT32NE;
    spec.rate = config.sample_rate;
    spec.channels = static_cast<std::uint8_t>(config.channels);
    stream_ = pa_stream_new(connection_->context(), kStreamName, &spec, nullptr);
    if (stream_ == nullptr) return Status::failure(connection_->error_text());
    pa_stream_set_state_callback(stream_, &PulseStream::on_state, this);
    pa_stream_set_read_callback(stream_, &PulseStream::on_readable, this);

    pa_buffer_attr attr{};
    // The value -1 leaves a setting to the server. For recording only maxlength and fragsize
    // count; the other three concern playback.
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = static_cast<std::uint32_t>(-1);
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = static_cast<std::uint32_t>(-1);
    // At 48,000 Hz, mono float, 20 ms is 960 frames of 4 bytes, or 3,840 bytes per fragment.
    attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(kFragmentUsec, &spec));
    // Not moved elsewhere when the source goes away: the fallback could be a
    // monitor of the speakers, which is no microphone.
    auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
    if (pa_stream_connect_record(stream_, source.c_str(), &attr, flags) < 0) {
      return Status::failure(connection_->error_text());
    }
    LoopDeadline time_up(connection_->loop(), deadline);
    for (;;) {
      pa_stream_state_t state = pa_stream_get_state(stream_);
      if (state == PA_STREAM_READY) break;
      if (!PA_STREAM_IS_GOOD(state)) return Status::failure(connection_->error_text());
      if (time_up.passed()) return Status::failure(kNoAnswerText);
      pa_threaded_mainloop_wait(connection_->loop());
    }
    // Set only once the stream is ready, so a failure while opening is told by the returned Status
    // and on_error_ is kept for later ones.
    running_ = true;
    return ok_status();
  }

 private:
  static void on_state(pa_stream* stream, void* self_ptr) {
    auto* self = static_cast<PulseStream*>(self_ptr);
    // Clearing running_ before the notice makes sure that a failure is reported once, even if
    // further state changes follow.
    if (self->running_ && !PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) {
      self->running_ = false;
      self->on_error_(self->connection_->error_text());
    }
    signal_loop(self->connection_->loop());
  }

  static void on_readable(pa_stream* stream, std::size_t, void* self_ptr) {
    auto* self = static_cast<PulseStream*>(self_ptr);
    // Several fragments may be queued by the time this runs, so it reads until none is left.
    while (pa_stream_readable_size(stream) > 0) {
      const void* data = nullptr;
      std::size_t bytes = 0;
      // A peek that yields zero bytes found an empty buffer, and there is then no fragment to
      // drop.
      if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) return;
      // No data with a size is a hole in the stream: nothing to capture.
      if (data != nullptr) self->on_buffer_(std::span(static_cast<const std::byte*>(data), bytes));
      // Holes are dropped too, or the next peek would return the same one again. The data is valid
      // only up to this call, so on_buffer_ must finish with it or copy it.
      pa_stream_drop(stream);
    }
  }

  std::shared_ptr<PulseConnection> connection_;
  BufferCallback on_buffer_;
  ErrorNotice on_error_;
  pa_stream* stream_ = nullptr;
  bool running_ = false;
};

// Keeps the source by name as the probe found it, so a later change of the system default does not
// redirect this device.
class PulseDevice final : public CaptureDevice {
 public:
  PulseDevice(std::shared_ptr<PulseConnection> connection, std::string source, pa_sample_spec spec,
              std::chrono::milliseconds open_limit)
      : connection_(std::move(connection)), source_(std::move(source)), spec_(spec), open_limit_(open_limit) {}

  Result<CaptureConfig> default_config() override {
    if (!pa_sample_spec_valid(&spec_)) return Result<CaptureConfig>::failure("invalid sample format of " + source_);
    CaptureConfig config;
    config.channels = spec_.channels;
    config.sample_rate = spec_.rate;
    // Native 16-bit input stays 16-bit; everything else is asked for as float.
    config.format = spec_.format == PA_SAMPLE_S16NE ? SampleFormat::kSigned16 : SampleFormat::kFloat32;
    return config;
  }

  Result<std::unique_ptr<CaptureStream>> open(const CaptureConfig& config, BufferCallback on_buffer,
                                              ErrorNotice on_error) override {
    using Reply = Result<std::unique_ptr<CaptureStream>>;
    auto stream = std::make_unique<PulseStream>(connection_, std::move(on_buffer), std::move(on_error));
    // Each open gets the full limit afresh, whatever time the search for the device took.
    Status connected = stream->connect(source_, config, deadline_after(open_limit_));
    // Returning here destroys the stream object, which disconnects a half-open stream.
    if (!connected) return Reply::failure(connected.error());
    return Reply(std::move(stream));
  }

 private:
  std::shared_ptr<PulseConnection> connection_;
  std::string source_;
  pa_sample_spec spec_;
  std::chrono::milliseconds open_limit_;
};

// Written by the reply callback on the loop thread and read by the waiting thread once finish
// returns, both under the loop lock.
struct SourceLookup {
  pa_threaded_mainloop* loop = nullptr;
  bool found = false;
  bool is_monitor = false;
  pa_sample_spec spec{};
};

struct ServerLookup {
  pa_threaded_mainloop* loop = nullptr;
  std::string default_source;
};

class PulseBackend final : public CaptureBackend {
 public:
  PulseBackend(std::optional<std::string> server, std::chrono::milliseconds limit)
      : server_(std::move(server)), limit_(limit) {}

  std::shared_ptr<CaptureDevice> default_input() override {
    // One deadline for the whole search: connection and both queries.
    const Deadline deadline = deadline_after(limit_);
    auto connected = PulseConnection::connect(server_, deadline);
    if (!connected) return nullptr;
    std::shared_ptr<PulseConnection> connection = connected.value();
    // Declared after both references to the connection, so on an early return the lock is released
    // before the last of them goes and the loop is stopped.
    LoopLock lock(connection->loop());

    ServerLookup server{connection->loop(), {}};
    bool answered = connection->finish(pa_context_get_server_info(
                                           connection->context(),
                                           [](pa_context*, const pa_server_info* info, void* data) {
                                             auto* lookup = static_cast<ServerLookup*>(data);
                                             // A failed query arrives as a null info and leaves
                                             // the name empty, which the check after the wait
                                             // treats as no device. The name is copied because the
                                             // info lasts only for the callback.
                                             if (info != nullptr && info->default_source_name != nullptr)
                                               lookup->default_source = info->default_source_name;
                                             signal_loop(lookup->loop);
                                           },
                                           &server),
                                       deadline);
    if (!answered || server.default_source.empty()) return nullptr;

    SourceLookup source{connection->loop()};
    answered = connection->finish(pa_context_get_source_info_by_name(
                                      connection->context(), server.default_source.c_str(),
                                      [](pa_context*, const pa_source_info* info, int, void* data) {
                                        auto* lookup = static_cast<SourceLookup*>(data);
                                        // PulseAudio calls this once for the source and again with
                                        // a null info to end the list, so only a real entry sets
                                        // found.
                                        if (info != nullptr) {
                                          lookup->found = true;
                                          lookup->is_monitor = info->monitor_of_sink != PA_INVALID_INDEX;
                                          lookup->spec = info->sample_spec;
                                        }
                                        signal_loop(lookup->loop);
                                      },
                                      &source),
                                  deadline);
    // A monitor source records what the speakers play: not a microphone.
    if (!answered || !source.found || source.is_monitor) return nullptr;
    // The limit is passed on as a duration, since the deadline above covers only the search.
    return std::make_shared<PulseDevice>(std::move(connection), server.default_source, source.spec, limit_);
  }

 private:
  std::optional<std::string> server_;
  std::chrono::milliseconds limit_;
};

}  // namespace

// Contacts no server yet: each default_input call makes its own connection, so a server started
// later can still be found.
std::shared_ptr<CaptureBackend> pulse_capture_backend(std::optional<std::string> server,
                                                      std::chrono::milliseconds limit) {
  return std::make_shared<PulseBackend>(std::move(server), limit);
}

}  // namespace kv
