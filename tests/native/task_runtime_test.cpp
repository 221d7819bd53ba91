#include "shell/task_runtime.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

namespace kv {
namespace {

// A store reply that a worker finishes after the window's loop has ended
// must not run on that worker (it would touch the web view being torn down).
TEST(TaskRuntime, AReplyPostedWhileNoLoopRunsIsNeverRunOnTheWorker) {
  TaskRuntime runtime = glib_task_runtime();
  std::atomic<int> runs{0};
  std::optional<std::thread::id> ran_on;
  std::thread worker([&] {
    runtime.post_to_main([&] {
      ++runs;
      ran_on = std::this_thread::get_id();
    });
  });
  worker.join();
  EXPECT_EQ(runs.load(), 0);

  // Only the thread that iterates the main context runs it.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_EQ(runs.load(), 1);
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}

}  // namespace
}  // namespace kv
