#pragma once

#include <memory>

#include "host/command_bodies.hpp"
#include "voice/voice_recorder.hpp"

namespace kv {

// Points the five voice command bodies at `recorder`.
void install_voice_bodies(CommandBodies& bodies, std::shared_ptr<VoiceRecorder> recorder);

}  // namespace kv
