#include "store/bounded_async_call.hpp"

namespace kv {
namespace {

struct Pending {
  AsyncResultPtr result;
  GCancellable* cancellable = nullptr;
};

void on_ready(GObject*, GAsyncResult* result, gpointer data) {
  static_cast<Pending*>(data)->result.reset(G_ASYNC_RESULT(g_object_ref(result)));
}

gboolean on_time_limit(gpointer data) {
  g_cancellable_cancel(static_cast<Pending*>(data)->cancellable);
  return G_SOURCE_REMOVE;
}

}  // namespace

AsyncResultPtr run_bounded_async_call(GMainContext* context, std::chrono::milliseconds time_limit,
                                      const std::function<void(GCancellable*, GAsyncReadyCallback, gpointer)>& start) {
  GObjectPtr<GCancellable> cancellable(g_cancellable_new());
  Pending pending;
  pending.cancellable = cancellable.get();
  g_main_context_push_thread_default(context);
  std::unique_ptr<GSource, decltype(&g_source_unref)> timer(
      g_timeout_source_new(static_cast<guint>(time_limit.count())), &g_source_unref);
  g_source_set_callback(timer.get(), on_time_limit, &pending, nullptr);
  g_source_attach(timer.get(), context);
  start(cancellable.get(), on_ready, &pending);
  while (!pending.result) g_main_context_iteration(context, TRUE);
  g_source_destroy(timer.get());
  g_main_context_pop_thread_default(context);
  return std::move(pending.result);
}

}  // namespace kv
