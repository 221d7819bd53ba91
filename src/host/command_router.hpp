#pragma once

#include <functional>
#include <memory>

#include "host/command_bodies.hpp"
#include "host/managed_state.hpp"

namespace kv {

// Runs work away from the main thread, and hands results back to it. A
// failure to start the work is the system's text.
struct TaskRuntime {
  // A new worker for one task that may wait for the user.
  std::function<Status(std::function<void()>)> spawn;
  std::function<void(std::function<void()>)> post_to_main;
  // One worker for the store and PIN commands, in the order they came (their
  // read-modify-writes of the keystore and the keyring calls stay off the
  // main thread). Without it those commands run where they are routed.
  std::function<Status(std::function<void()>)> in_order;
};

// Serves the 14 native commands by exact name.
class CommandRouter {
 public:
  CommandRouter(AppHandle app, const StateRegistry& states, CommandBodies bodies, TaskRuntime runtime);

  // True when the name is one of ours (the call is, or will be, replied to);
  // false leaves the call unreplied for the shell to answer.
  bool route(CommandCall call) const;

 private:
  AppHandle app_;
  const StateRegistry& states_;
  std::shared_ptr<const CommandBodies> bodies_;
  TaskRuntime runtime_;
};

}  // namespace kv
