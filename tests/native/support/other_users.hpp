#pragma once

#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

namespace kv::testing {

// Users other than the one running the tests. Files are given to them by
// number: no account needs to exist for the kernel to tell owners apart.
inline constexpr uid_t kPlainUser = 4242;
inline constexpr uid_t kOtherUser = 4343;
inline constexpr uid_t kFolderOwner = 4444;

inline bool can_give_files_away() { return geteuid() == 0; }

// Gives `path` (not a link it may be) to `uid`.
inline void give(const std::filesystem::path& path, uid_t uid) {
  if (lchown(path.c_str(), uid, uid) != 0)
    throw std::filesystem::filesystem_error("lchown", path, {errno, std::generic_category()});
}

// Runs `body` as a user without root's rights and returns what it returned:
// here when the tests already run as one, else in a child process that
// becomes kPlainUser (the fixture's files must then be kPlainUser's).
inline std::string as_plain_user(const std::function<std::string()>& body) {
  if (!can_give_files_away()) return body();
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return "no pipe";
  const pid_t child = fork();
  if (child == 0) {
    close(pipe_ends[0]);
    std::string said = "cannot become the plain user";
    if (setgroups(0, nullptr) == 0 && setgid(kPlainUser) == 0 && setuid(kPlainUser) == 0) said = body();
    const char* at = said.data();
    std::size_t left = said.size();
    while (left > 0) {
      const ssize_t put = write(pipe_ends[1], at, left);
      if (put <= 0) break;
      at += put;
      left -= static_cast<std::size_t>(put);
    }
    _exit(0);
  }
  close(pipe_ends[1]);
  std::string heard;
  char chunk[512];
  for (ssize_t got; (got = read(pipe_ends[0], chunk, sizeof chunk)) > 0;)
    heard.append(chunk, static_cast<std::size_t>(got));
  close(pipe_ends[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return heard;
}

}  // namespace kv::testing
