/*
 * Starts system programs by name, without a shell, and either collects their output or lets them
 * run on. run_and_wait sends both output streams into pipes, reads them until they close or the
 * deadline passes, then reaps the child and cleans the text. start_and_forget leaves the reaping
 * to a detached thread. Both build the argument and environment arrays from strings they keep
 * alive across the spawn.
 */
#include "bridges/program_runner.hpp"

#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <system_error>
#include <thread>

#include "common/gobject_ptr.hpp"
#include "common/unicode_trim.hpp"
#include "common/web_process_environment.hpp"

namespace kv {
namespace {

std::string system_text(int error) { return std::generic_category().message(error); }

class Pipe {
 public:
  // Close-on-exec keeps the pipe's own descriptors out of started programs; the copies that dup2
  // makes as 1 and 2 do not carry the flag and stay open.
  Pipe() {
    if (::pipe2(fds_, O_CLOEXEC) != 0) fds_[0] = fds_[1] = -1;
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  ~Pipe() {
    close_read();
    close_write();
  }
  bool ok() const { return fds_[0] >= 0; }
  int read_end() const { return fds_[0]; }
  int write_end() const { return fds_[1]; }
  void close_read() { close_fd(fds_[0]); }
  void close_write() { close_fd(fds_[1]); }

 private:
  // Setting -1 makes a second close harmless, so the destructor can follow an explicit
  // close_write.
  static void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  int fds_[2];
};

class SpawnActions {
 public:
  SpawnActions() { posix_spawn_file_actions_init(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

// posix_spawnp wants mutable, null-terminated arrays of C texts.
std::vector<char*> c_texts(const std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (const auto& text : texts) pointers.push_back(const_cast<char*>(text.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

// The pointers borrow from `program` and `args`, which must stay unchanged until the spawn
// returns.
std::vector<char*> argv_of(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// Repair comes before trimming, so the trimmer is given valid UTF-8.
std::string decode_output(const std::string& bytes) {
  GCharPtr valid(g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size())));
  return std::string(trim_unicode_whitespace(valid.get()));
}

// A signal can interrupt the wait, which is then taken up again.
int wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

}  // namespace

std::string timed_out_text(const std::string& program) { return program + " did not finish in time"; }

Result<std::string> run_and_wait(const std::string& program, const std::vector<std::string>& args,
                                 std::optional<std::chrono::milliseconds> time_limit) {
  Pipe out;
  Pipe err;
  if (!out.ok() || !err.ok()) return Result<std::string>::failure(system_text(errno));
  SpawnActions actions;
  posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(actions.get(), out.write_end(), 1);
  posix_spawn_file_actions_adddup2(actions.get(), err.write_end(), 2);
  auto argv = argv_of(program, args);
  const auto environment = environment_for_programs();
  auto envp = c_texts(environment);
  pid_t pid = 0;
  // posix_spawnp returns its error code directly, so the text is made from `rc`, not errno.
  int rc = posix_spawnp(&pid, program.c_str(), actions.get(), nullptr, argv.data(), envp.data());
  if (rc != 0) return Result<std::string>::failure(system_text(rc));
  // While the host held a write end open, reading would never reach end of file and the loop below
  // would not finish.
  out.close_write();
  err.close_write();

  const auto deadline = time_limit ? std::optional(std::chrono::steady_clock::now() + *time_limit) : std::nullopt;
  std::string output;
  pollfd fds[2] = {{out.read_end(), POLLIN, 0}, {err.read_end(), POLLIN, 0}};
  char buffer[4096];
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    int wait_ms = -1;
    if (deadline) {
      // The remainder is cut to whole milliseconds: 0.6 ms left counts as 0 and ends the run.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        ::kill(pid, SIGKILL);
        // The killed child still has to be reaped, or it would remain as a zombie.
        wait_for(pid);
        return Result<std::string>::failure(timed_out_text(program));
      }
      wait_ms = static_cast<int>(left.count());
    }
    if (::poll(fds, 2, wait_ms) < 0 && errno != EINTR) break;
    for (auto& fd : fds) {
      if (fd.fd < 0 || fd.revents == 0) continue;
      ssize_t n = ::read(fd.fd, buffer, sizeof buffer);
      if (n > 0) {
        // Standard error is drained so the program never blocks on it, and dropped.
        if (&fd == &fds[0]) output.append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        // poll skips negative descriptors, so a finished stream drops out, and the loop ends once
        // both are -1.
        fd.fd = -1;
      }
    }
  }
  // The exit status is not looked at: a program that ends with an error code still yields its
  // output.
  wait_for(pid);
  return decode_output(output);
}

Status start_and_forget(const std::string& program, const std::vector<std::string>& args) {
  auto argv = argv_of(program, args);
  const auto environment = environment_for_programs();
  auto envp = c_texts(environment);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), envp.data());
  if (rc != 0) return Status::failure(system_text(rc));
  std::thread([pid] { wait_for(pid); }).detach();
  return ok_status();
}

}  // namespace kv
