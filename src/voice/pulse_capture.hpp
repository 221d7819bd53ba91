#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "voice/capture_backend.hpp"

namespace kv {

// Captures from the PulseAudio server's default source through libpulse's
// asynchronous API on a threaded main loop. `server` overrides the server
// address (PULSE_SERVER and the client configuration otherwise). The
// connection and each query of the server wait at most `limit`, like the
// stream open; a server that does not answer in time means no microphone.
std::shared_ptr<CaptureBackend> pulse_capture_backend(std::optional<std::string> server = std::nullopt,
                                                      std::chrono::milliseconds limit = std::chrono::seconds(5));

}  // namespace kv
