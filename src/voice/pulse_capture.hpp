#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "voice/capture_backend.hpp"

namespace kv {

// The longest any single search or stream open waits for the server: two of
// them fit in the settle wait a recording start may hold the window for.
inline constexpr std::chrono::milliseconds kPulseWaitLimit{1500};

// Captures from the PulseAudio server's default source through libpulse's
// asynchronous API on a threaded main loop. `server` overrides the server
// address (PULSE_SERVER and the client configuration otherwise). Every wait
// on the server has a deadline: the search for the default input (the
// connection and both queries together) ends within `limit`, and so does the
// opening of a stream; a server that does not answer in time means no
// microphone, or a stream that could not be started.
std::shared_ptr<CaptureBackend> pulse_capture_backend(std::optional<std::string> server = std::nullopt,
                                                      std::chrono::milliseconds limit = kPulseWaitLimit);

}  // namespace kv
