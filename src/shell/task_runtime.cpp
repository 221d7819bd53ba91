#include "shell/task_runtime.hpp"

#include <glib.h>

#include <memory>
#include <system_error>
#include <thread>

#include "host/serial_lane.hpp"

namespace kv {

TaskRuntime glib_task_runtime() {
  TaskRuntime runtime;
  runtime.spawn = [](std::function<void()> task) {
    try {
      std::thread(std::move(task)).detach();
    } catch (const std::system_error& e) {
      return Status::failure(e.what());
    }
    return ok_status();
  };
  runtime.in_order = [lane = std::make_shared<SerialLane>()](std::function<void()> task) {
    return lane->post(std::move(task));
  };
  runtime.post_to_main = [](std::function<void()> work) {
    // Always queued on the main context, never run here: once the main loop
    // has ended nobody owns the context, and an invoke would then run the
    // reply on this worker while the window is being torn down. Work that
    // arrives after the end simply stays queued and is never run.
    auto holder = std::make_unique<std::function<void()>>(std::move(work));
    std::unique_ptr<GSource, decltype(&g_source_unref)> source(g_idle_source_new(), &g_source_unref);
    g_source_set_priority(source.get(), G_PRIORITY_DEFAULT);
    g_source_set_callback(
        source.get(),
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        holder.release(),
        [](gpointer data) { std::unique_ptr<std::function<void()>>(static_cast<std::function<void()>*>(data)); });
    g_source_attach(source.get(), g_main_context_default());
  };
  return runtime;
}

}  // namespace kv
