#include "host/serial_lane.hpp"

#include <system_error>

namespace kv {

SerialLane::~SerialLane() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  if (worker_.joinable()) worker_.join();
}

Status SerialLane::post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  if (!worker_.joinable()) {
    try {
      worker_ = std::thread([this] { run(); });
    } catch (const std::system_error& e) {
      return Status::failure(e.what());
    }
  }
  tasks_.push_back(std::move(task));
  wake_.notify_one();
  return ok_status();
}

void SerialLane::run() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
}

}  // namespace kv
