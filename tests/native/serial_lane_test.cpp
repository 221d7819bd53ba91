/*
 * Checks, with real threads, that a SerialLane runs posted tasks in posting order, and what its
 * destructor does with a task still running and one still queued. Each test first parks the lane
 * on a task that waits for a Gate, so whatever is posted next has to queue. It then opens the
 * gate, or lets the lane go out of scope.
 */
#include "host/serial_lane.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kv {
namespace {

using namespace std::chrono_literals;

// What a task does while it runs; shared, since a task left behind outlives the test's lane.
struct Gate {
  std::atomic<bool> started{false};
  std::atomic<bool> open{false};
  std::atomic<bool> finished{false};
};

// Returns once the task is running, so a later post surely queues behind it instead of racing it.
void post_waiting_task(SerialLane& lane, const std::shared_ptr<Gate>& gate) {
  ASSERT_TRUE(lane.post([gate] {
    gate->started = true;
    while (!gate->open) std::this_thread::sleep_for(5ms);
    gate->finished = true;
  }));
  while (!gate->started) std::this_thread::sleep_for(5ms);
}

TEST(SerialLane, TasksRunInTheOrderTheyCame) {
  std::mutex mutex;
  std::vector<int> order;
  auto ran = [&] {
    std::lock_guard lock(mutex);
    return order.size();
  };
  // Declared after the mutex and the vector, so it is destroyed before them: its tasks hold
  // references to both.
  SerialLane lane;
  auto gate = std::make_shared<Gate>();
  post_waiting_task(lane, gate);
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(lane.post([&, i] {
      std::lock_guard lock(mutex);
      order.push_back(i);
    }));
  }
  gate->open = true;
  while (ran() < 3) std::this_thread::sleep_for(5ms);
  std::lock_guard lock(mutex);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

TEST(SerialLane, AtTheEndTheQueueStillRunsWhenItSoonFinishes) {
  auto gate = std::make_shared<Gate>();
  auto queued = std::make_shared<std::atomic<bool>>(false);
  {
    // The gate opens after about 50 ms, far inside the 10 s limit, so the destructor can wait for
    // both tasks.
    SerialLane lane(10s);
    post_waiting_task(lane, gate);
    ASSERT_TRUE(lane.post([queued] { *queued = true; }));
    std::thread([gate] {
      std::this_thread::sleep_for(50ms);
      gate->open = true;
    }).detach();
  }
  EXPECT_TRUE(gate->finished);
  EXPECT_TRUE(*queued) << "a write the page asked for before the end still lands";
}

TEST(SerialLane, AtTheEndQueuedTasksAreDroppedAndATaskWaitingOnTheUserIsLeftBehind) {
  auto gate = std::make_shared<Gate>();
  auto queued = std::make_shared<std::atomic<bool>>(false);
  std::weak_ptr<std::atomic<bool>> queued_alive = queued;
  {
    SerialLane lane(50ms);
    post_waiting_task(lane, gate);
    ASSERT_TRUE(lane.post([queued] { *queued = true; }));
    // From here the queued lambda holds the last strong reference, so the weak pointer expires
    // just when that lambda is destroyed.
    queued.reset();
  }
  // The lane is gone while its task still waits, and the queued task was
  // dropped there and then, never to run.
  EXPECT_FALSE(gate->finished);
  EXPECT_TRUE(queued_alive.expired());
  gate->open = true;
  while (!gate->finished) std::this_thread::sleep_for(5ms);
}

}  // namespace
}  // namespace kv
