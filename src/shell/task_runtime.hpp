#pragma once

#include "host/command_router.hpp"

namespace kv {

// Worker threads for commands that wait, with results handed back to the
// GLib main loop.
TaskRuntime glib_task_runtime();

}  // namespace kv
