#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app_config.hpp"
#include "common/result.hpp"
#include "host/command_types.hpp"
#include "host/window_event_handler.hpp"
#include "shell/page_exports.hpp"

namespace kv {

// Told to the page, with the system's reason, when an export chosen in the
// save dialog could not be written.
inline constexpr const char* kExportFailedEvent = "kv://export-failed";

// Told to the page at every Escape, which a frame with the focus (the PDF
// viewer's) keeps from the page's own key listeners.
inline constexpr const char* kEscapeKeyEvent = "kv://escape-key";

// Delivers host events to the page of the window, once it exists.
class EventHub {
 public:
  using Sink = std::function<void(const std::string& event, const std::string& payload)>;
  void attach(Sink sink) { sink_ = std::move(sink); }
  void emit(const std::string& event, const std::string& payload) const {
    if (sink_) sink_(event, payload);
  }

 private:
  Sink sink_;
};

using CommandHandler = std::function<bool(CommandCall)>;
using WindowEventCallback = std::function<void(const WindowQuery&, WindowEventKind)>;

struct ShellOptions {
  bool automation = false;
  // Runs when the page starts loading anew or its web process ends, so that
  // nothing the old page started (the microphone) goes on without it.
  std::function<void()> on_page_reset;
  // Attached to the window's downloads once it exists; must outlive the shell.
  PageExports* exports = nullptr;
};

// The desktop web-view shell: one GTK window with a WebKit view serving the
// embedded client, the command bridge and host events.
class Shell {
 public:
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // Opens the display and builds the window; an error when that fails.
  static Result<std::unique_ptr<Shell>> build(const ApplicationContext& context, CommandHandler commands,
                                              WindowEventCallback window_events, EventHub& events,
                                              ShellOptions options);

  // Runs the application until its window is closed; when another
  // instance already runs, raises that one's window instead. The exit status.
  int run();

  struct Impl;
  explicit Shell(std::unique_ptr<Impl> impl);

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace kv
