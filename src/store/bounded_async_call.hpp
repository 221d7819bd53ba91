#pragma once

#include <gio/gio.h>

#include <chrono>
#include <functional>
#include <optional>

#include "common/gobject_ptr.hpp"

namespace kv {

using AsyncResultPtr = GObjectPtr<GAsyncResult>;

// Starts one asynchronous GLib call on `context` (made the thread's default
// while it runs) and iterates that context until the call completes. When
// `time_limit` passes first, the call is cancelled; a call that does not even
// answer its cancellation soon after is abandoned. The result is null when
// the call did not complete.
AsyncResultPtr run_bounded_async_call(GMainContext* context, std::chrono::milliseconds time_limit,
                                      const std::function<void(GCancellable*, GAsyncReadyCallback, gpointer)>& start);

// Iterates `context` (made the thread's default meanwhile) until `done`
// holds, with no time limit: for a wait on the user, such as an unlock
// prompt, which must never be cut short.
void run_until(GMainContext* context, const std::function<bool()>& done);

}  // namespace kv
