/*
 * Reacts to one window event, the loss of focus, and only when the window is known to be minimised
 * or known to be not visible. The flags and the sample buffer are shared with the recorder through
 * shared pointers, so changes made here are seen there.
 */
#include "host/window_event_handler.hpp"

#include "host/audio_recorder_state.hpp"

namespace kv {

WindowEventHandler::WindowEventHandler(std::shared_ptr<std::atomic<bool>> release_requested,
                                       std::shared_ptr<std::atomic<bool>> is_recording,
                                       std::shared_ptr<Guarded<std::vector<float>>> samples, Emit emit)
    : release_requested_(std::move(release_requested)),
      is_recording_(std::move(is_recording)),
      samples_(std::move(samples)),
      emit_(std::move(emit)) {}

void WindowEventHandler::on_event(const WindowQuery& window, WindowEventKind event) const {
  if (event != WindowEventKind::FocusLost) return;
  // An unknown minimised state counts as not minimised and leaves the choice to visibility. An
  // unknown visibility does nothing, so a failed query alone never locks.
  if (!window.is_minimized().value_or(false)) {
    auto visible = window.is_visible();
    if (!visible.has_value() || *visible) return;
  }
  release_requested_->exchange(true, std::memory_order_seq_cst);
  // The flags change before the wipe, so the recording is already marked as ended when the buffer
  // is emptied.
  is_recording_->exchange(false, std::memory_order_seq_cst);
  wipe_samples(*samples_);
  emit_(kLockVaultEvent, kLockVaultPayload);
}

}  // namespace kv
