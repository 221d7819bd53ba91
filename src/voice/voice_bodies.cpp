/*
 * Connects the voice commands to one recorder by storing a lambda for each in the command table.
 */
#include "voice/voice_bodies.hpp"

namespace kv {

void install_voice_bodies(CommandBodies& bodies, std::shared_ptr<VoiceRecorder> recorder) {
  // Each lambda holds its own shared_ptr, so the recorder lives as long as one of them does.
  bodies.voice_record_start = [recorder](AudioRecorderState& state) { return recorder->start(state); };
  bodies.voice_record_level = [recorder](AudioRecorderState& state) { return Result<float>(recorder->level(state)); };
  bodies.voice_record_stop = [recorder](AudioRecorderState& state) { return recorder->stop(state); };
  bodies.voice_record_cancel = [recorder](AudioRecorderState& state) { return recorder->cancel(state); };
  bodies.voice_call_pull_chunk = [recorder](AudioRecorderState& state) { return recorder->pull_chunk(state); };
}

}  // namespace kv
