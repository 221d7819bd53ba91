// Entry of the native host: creates the shared state, installs the window
// handler and the command router, builds the context on the start-up thread
// and runs the window until it is closed.
#include <cstdio>
#include <optional>

#include "app_config.hpp"
#include "embedded_assets.hpp"
#include "host/app_handle.hpp"
#include "host/audio_recorder_state.hpp"
#include "host/command_router.hpp"
#include "host/managed_state.hpp"
#include "host/security_state.hpp"
#include "host/startup_thread.hpp"
#include "host/window_event_handler.hpp"
#include "native_bodies.hpp"
#include "shell/shell.hpp"
#include "shell/task_runtime.hpp"

#ifndef KV_AUTOMATION
// Off unless the build defines it; main turns it into the first of the shell options.
#define KV_AUTOMATION 0
#endif

namespace {

constexpr int kFatalExit = 101;

// Prints the reason and hands back the exit code, so main can report and return in one statement.
int fatal(const char* what, const std::string& detail) {
  std::fprintf(stderr, "%s: %s\n", what, detail.c_str());
  return kFatalExit;
}

}  // namespace

// The locals are declared in dependency order. The shell's callbacks hold references to the
// router, window handler, events and exports, so those must be declared before the shell and are
// destroyed after it.
int main() {
  using namespace kv;

  auto recorder = AudioRecorderState::create(MonoClock::now());
  // Copies of the recorder's shared pointers: the window handler acts on the same flags and buffer
  // as the voice commands.
  auto release_requested = recorder->release_requested;
  auto is_recording = recorder->is_recording;
  auto samples = recorder->samples;

  StateRegistry states;
  states.manage(std::make_shared<SecurityState>());
  states.manage(recorder);

  EventHub events;
  WindowEventHandler window_handler(
      release_requested, is_recording, samples,
      [&events](const std::string& event, const std::string& payload) { events.emit(event, payload); });

  std::optional<ApplicationContext> context;
  // The call waits for the thread, so the reference to the local stays valid, and on success the
  // optional is filled before it is read below.
  auto built = run_on_startup_thread([&context] { context = generated_context(embedded_asset_table()); });
  if (!built) return fatal("failed to create the application context", built.error());

  AppHandle app = make_app_handle(context->config.identifier);
  CommandBodies bodies = native_command_bodies(app);
  // Copied now because the bodies are moved into the router further down; the shell needs this one
  // as well.
  auto cancel_voice = bodies.voice_record_cancel;
  PageExports exports;
  // Replaces the default that does nothing, now that there are exports to cancel.
  bodies.exports_cancel = [&exports] { exports.cancel(); };
  CommandRouter router(app, states, std::move(bodies), glib_task_runtime());

  auto shell = Shell::build(
      *context, [&router](CommandCall call) { return router.route(std::move(call)); },
      [&window_handler](const WindowQuery& window, WindowEventKind kind) { window_handler.on_event(window, kind); },
      events, ShellOptions{KV_AUTOMATION != 0, [cancel_voice, recorder] { cancel_voice(*recorder); }, &exports});
  if (!shell) return fatal("error while running Kestravale Desktop", shell.error());
  return shell.value()->run();
}
