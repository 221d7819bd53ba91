/*
 * Runs posted tasks one after another on a lazily started thread. The mutex guards the queue and
 * its flags; `wake` signals work or stopping, and `ended` tells the destructor that the worker has
 * finished.
 */
#include "host/serial_lane.hpp"

#include <system_error>

namespace kv {

SerialLane::~SerialLane() {
  // Declared outside the locked block, so the dropped tasks are destroyed after the mutex is
  // released.
  std::deque<std::function<void()>> dropped;
  bool ended = true;
  {
    std::unique_lock lock(queue_->mutex);
    queue_->stopping = true;
    queue_->wake.notify_one();
    if (worker_.joinable()) ended = queue_->ended.wait_for(lock, grace_, [this] { return queue_->done; });
    // Whatever has not started by now never runs.
    dropped.swap(queue_->tasks);
  }
  if (!worker_.joinable()) return;
  if (ended) {
    worker_.join();
  } else {
    worker_.detach();
  }
}

Status SerialLane::post(std::function<void()> task) {
  std::lock_guard lock(queue_->mutex);
  if (!worker_.joinable()) {
    try {
      worker_ = std::thread([queue = queue_] { run(queue); });
    } catch (const std::system_error& e) {
      return Status::failure(e.what());
    }
  }
  queue_->tasks.push_back(std::move(task));
  queue_->wake.notify_one();
  return ok_status();
}

void SerialLane::run(const std::shared_ptr<Queue>& queue) {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(queue->mutex);
      queue->wake.wait(lock, [&] { return queue->stopping || !queue->tasks.empty(); });
      // Stopping alone does not end the loop: tasks still queued run first.
      if (queue->tasks.empty()) {
        queue->done = true;
        queue->ended.notify_all();
        return;
      }
      task = std::move(queue->tasks.front());
      queue->tasks.pop_front();
    }
    // Runs unlocked, so post() does not wait for a long task.
    task();
  }
}

}  // namespace kv
