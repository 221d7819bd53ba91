#pragma once

#include <memory>
#include <optional>
#include <string>

#include "voice/capture_backend.hpp"

namespace kv {

// Captures from the PulseAudio server's default source through libpulse's
// asynchronous API on a threaded main loop. `server` overrides the server
// address (PULSE_SERVER and the client configuration otherwise).
std::shared_ptr<CaptureBackend> pulse_capture_backend(std::optional<std::string> server = std::nullopt);

}  // namespace kv
