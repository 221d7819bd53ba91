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
    auto holder = std::make_unique<std::function<void()>>(std::move(work));
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        holder.release(),
        [](gpointer data) { std::unique_ptr<std::function<void()>>(static_cast<std::function<void()>*>(data)); });
  };
  return runtime;
}

}  // namespace kv
