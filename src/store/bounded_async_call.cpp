/*
 * Turns an asynchronous GLib call into a blocking one by iterating the given context on the
 * calling thread. Two timers on that context bound the wait: one cancels the call, the later one
 * ends the loop without an answer. The completion callback owns its own reference to the shared
 * state, so it can still run after the waiting function has returned.
 */
#include "store/bounded_async_call.hpp"

#include <memory>

namespace kv {
namespace {

// How long a cancelled call may take to report its cancellation.
constexpr guint kCancelGraceMs = 250;

struct Pending {
  AsyncResultPtr result;
};

// Owns one reference to the pending state, so an abandoned call that
// completes later (when the context runs again) still has somewhere to land.
using PendingRef = std::shared_ptr<Pending>;

void on_ready(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PendingRef> pending(static_cast<PendingRef*>(data));
  (*pending)->result.reset(G_ASYNC_RESULT(g_object_ref(result)));
}

struct Timers {
  GCancellable* cancellable;
  bool gave_up = false;
};

gboolean on_time_limit(gpointer data) {
  g_cancellable_cancel(static_cast<Timers*>(data)->cancellable);
  return G_SOURCE_REMOVE;
}

gboolean on_grace_over(gpointer data) {
  static_cast<Timers*>(data)->gave_up = true;
  return G_SOURCE_REMOVE;
}

using SourcePtr = std::unique_ptr<GSource, decltype(&g_source_unref)>;

SourcePtr attach_timer(GMainContext* context, guint ms, GSourceFunc fn, Timers* timers) {
  SourcePtr source(g_timeout_source_new(ms), &g_source_unref);
  g_source_set_callback(source.get(), fn, timers, nullptr);
  g_source_attach(source.get(), context);
  return source;
}

}  // namespace

AsyncResultPtr run_bounded_async_call(GMainContext* context, std::chrono::milliseconds time_limit,
                                      const std::function<void(GCancellable*, GAsyncReadyCallback, gpointer)>& start) {
  GObjectPtr<GCancellable> cancellable(g_cancellable_new());
  Timers timers{cancellable.get()};
  auto pending = std::make_shared<Pending>();
  g_main_context_push_thread_default(context);
  auto limit = attach_timer(context, static_cast<guint>(time_limit.count()), on_time_limit, &timers);
  // Counted from the start, not from the cancellation: a limit of 5000 ms cancels at 5000 and
  // gives up at 5250.
  auto grace = attach_timer(context, static_cast<guint>(time_limit.count()) + kCancelGraceMs, on_grace_over, &timers);
  start(cancellable.get(), on_ready, std::make_unique<PendingRef>(pending).release());
  while (!pending->result && !timers.gave_up) g_main_context_iteration(context, TRUE);
  // Both timers point at the local Timers, so they must leave the context before this frame ends.
  g_source_destroy(limit.get());
  g_source_destroy(grace.get());
  g_main_context_pop_thread_default(context);
  return std::move(pending->result);
}

// Each iteration blocks until a source is dispatched, so whatever makes `done` true must arrive
// through this context.
void run_until(GMainContext* context, const std::function<bool()>& done) {
  g_main_context_push_thread_default(context);
  while (!done()) g_main_context_iteration(context, TRUE);
  g_main_context_pop_thread_default(context);
}

}  // namespace kv
