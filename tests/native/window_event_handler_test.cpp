/*
 * Checks when a window event locks the vault and what the lock does to a running recording. Each
 * test gives the handler the flags and sample buffer of an AudioRecorderState, sends it events
 * with a fake window, and reads the effects back through that state and the recorded emissions. A
 * lock requests the release of the microphone, ends the recording, empties the buffer and emits
 * one event.
 */
#include "host/window_event_handler.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "host/audio_recorder_state.hpp"

namespace kv {
namespace {

// Answers the handler's queries with preset values; an empty optional stands for a query that
// failed.
struct FakeWindow : WindowQuery {
  std::optional<bool> minimized;
  std::optional<bool> visible;
  std::optional<bool> is_minimized() const override { return minimized; }
  std::optional<bool> is_visible() const override { return visible; }
};

// Focus loss locks if the window is known to be minimised or known not to be visible. A failed
// query proves neither, so two failed ones do not lock, while one clear answer is enough whatever
// the other says.
TEST(WindowEventHandler, LocksOnlyWhenFocusIsLostWhileMinimisedOrHidden) {
  const std::nullopt_t failed = std::nullopt;
  struct Case {
    WindowEventKind event;
    std::optional<bool> minimized;
    std::optional<bool> visible;
    bool locks;
  };
  const Case cases[] = {
      {WindowEventKind::FocusLost, true, true, true},     {WindowEventKind::FocusLost, true, failed, true},
      {WindowEventKind::FocusLost, false, false, true},   {WindowEventKind::FocusLost, failed, false, true},
      {WindowEventKind::FocusLost, false, true, false},  // another application took the focus
      {WindowEventKind::FocusLost, false, failed, false}, {WindowEventKind::FocusLost, failed, failed, false},
      {WindowEventKind::FocusGained, true, false, false}, {WindowEventKind::Resized, true, false, false},
      {WindowEventKind::Moved, true, false, false},       {WindowEventKind::CloseRequested, true, false, false},
  };
  for (const auto& c : cases) {
    // Each case gets its own state, because a lock changes the flags and the buffer for good.
    auto state = AudioRecorderState::create(MonoClock::now());
    state->is_recording->store(true);
    state->samples->with_lock([](std::vector<float>& s) { s = {0.5f, -0.25f}; });
    std::vector<std::pair<std::string, std::string>> emitted;
    WindowEventHandler handler(state->release_requested, state->is_recording, state->samples,
                               [&](const std::string& e, const std::string& p) { emitted.emplace_back(e, p); });
    FakeWindow window;
    window.minimized = c.minimized;
    window.visible = c.visible;
    handler.on_event(window, c.event);

    std::size_t left = 0;
    state->samples->with_lock([&](std::vector<float>& s) { left = s.size(); });
    EXPECT_EQ(state->release_requested->load(), c.locks);
    EXPECT_EQ(state->is_recording->load(), !c.locks);
    // Without a lock the recording goes on, so both samples must still be there.
    EXPECT_EQ(left, c.locks ? 0u : 2u);
    if (c.locks) {
      ASSERT_EQ(emitted.size(), 1u);
      EXPECT_EQ(emitted[0].first, "kv://lock-vault");
      EXPECT_EQ(emitted[0].second, "minimized");
    } else {
      EXPECT_TRUE(emitted.empty());
    }
  }
}

// The handler keeps no memory of an earlier lock, so a second focus loss emits again. It also does
// so with no recording running and with a buffer it cannot clear, since the vault must lock in
// either case.
TEST(WindowEventHandler, EveryQualifyingFocusLossSignalsAgainAndABrokenLockKeepsTheSamples) {
  auto state = AudioRecorderState::create(MonoClock::now());
  // The samples go in before the lock is broken, as the buffer cannot be filled normally
  // afterwards.
  state->samples->with_lock([](std::vector<float>& s) { s = {0.5f}; });
  state->samples->poison();
  int emitted = 0;
  WindowEventHandler handler(state->release_requested, state->is_recording, state->samples,
                             [&](const std::string&, const std::string&) { ++emitted; });
  FakeWindow window;
  window.minimized = true;
  handler.on_event(window, WindowEventKind::FocusLost);
  handler.on_event(window, WindowEventKind::FocusLost);
  EXPECT_EQ(emitted, 2);
  EXPECT_TRUE(state->release_requested->load());
  EXPECT_TRUE(state->samples->poisoned());
}

}  // namespace
}  // namespace kv
