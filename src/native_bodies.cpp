#include "native_bodies.hpp"

#include "voice/pulse_capture.hpp"
#include "voice/voice_bodies.hpp"

namespace kv {

CommandBodies native_command_bodies() {
  CommandBodies bodies = unavailable_bodies();
  install_voice_bodies(bodies, std::make_shared<VoiceRecorder>(pulse_capture_backend(), system_clock()));
  return bodies;
}

}  // namespace kv
