#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "common/result.hpp"

namespace kv {

// One worker thread that runs tasks in the order they were posted, so the
// commands it carries keep the page's order while the main thread stays free.
// The thread starts with the first task. The destructor (the app is ending)
// lets the queue run for at most `grace`, so the page's last writes (a
// sign-out's deletions) still land; then the tasks that have not started are
// dropped, never to run, and a task still running, one that waits on the user
// (the keyring's unlock prompt), is left behind to end with the process.
class SerialLane {
 public:
  explicit SerialLane(std::chrono::milliseconds grace = std::chrono::milliseconds(500)) : grace_(grace) {}
  SerialLane(const SerialLane&) = delete;
  SerialLane& operator=(const SerialLane&) = delete;
  ~SerialLane();

  // Fails with the system's text when the worker thread cannot be created;
  // the task is then dropped unrun.
  Status post(std::function<void()> task);

 private:
  // Shared with the worker, which may outlive the lane.
  struct Queue {
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable ended;
    std::deque<std::function<void()>> tasks;
    bool stopping = false;
    bool done = false;
  };
  static void run(const std::shared_ptr<Queue>& queue);

  std::chrono::milliseconds grace_;
  std::shared_ptr<Queue> queue_ = std::make_shared<Queue>();
  std::thread worker_;
};

}  // namespace kv
