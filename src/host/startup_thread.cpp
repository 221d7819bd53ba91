/*
 * Runs a function on a thread with a chosen stack size and waits for it, turning an exception or a
 * failed thread start into an error status.
 */
#include "host/startup_thread.hpp"

#include <pthread.h>

#include <cstring>
#include <exception>
#include <string>

namespace kv {
namespace {

struct StartupJob {
  const std::function<void()>* fn;
  std::string error;
  bool failed = false;
};

void* startup_entry(void* arg) {
  auto* job = static_cast<StartupJob*>(arg);
  // An exception that left the thread's entry function would terminate the process.
  try {
    (*job->fn)();
  } catch (const std::exception& e) {
    job->failed = true;
    job->error = e.what();
  } catch (...) {
    job->failed = true;
    job->error = "unknown failure";
  }
  return nullptr;
}

}  // namespace

Status run_on_startup_thread(const std::function<void()>& fn, std::size_t stack_bytes) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int rc = pthread_attr_setstacksize(&attr, stack_bytes);
  // The job can live on this stack because the join below comes before the return.
  StartupJob job{&fn, {}, false};
  pthread_t thread;
  if (rc == 0) rc = pthread_create(&thread, &attr, startup_entry, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) return Status::failure(std::string("failed to spawn the start-up thread: ") + std::strerror(rc));
  pthread_join(thread, nullptr);
  if (job.failed) return Status::failure(job.error);
  return ok_status();
}

}  // namespace kv
