#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "common/result.hpp"

namespace kv {

// One worker thread that runs tasks in the order they were posted, so the
// commands it carries keep the page's order while the main thread stays free.
// The thread starts with the first task; the destructor lets the queued tasks
// finish and joins it.
class SerialLane {
 public:
  SerialLane() = default;
  SerialLane(const SerialLane&) = delete;
  SerialLane& operator=(const SerialLane&) = delete;
  ~SerialLane();

  // Fails with the system's text when the worker thread cannot be created;
  // the task is then dropped unrun.
  Status post(std::function<void()> task);

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  std::thread worker_;
};

}  // namespace kv
