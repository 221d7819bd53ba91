/*
 * Finds the keystore's path, reads it whole, replaces it by way of a synced temporary file, locks
 * it between processes and moves an unreadable one out of the way. The functions share no state. A
 * caller that changes the keystore takes the lock, reads, then writes, and keeps the lock object
 * alive until the write has returned. System call errors come back as the system's text in a
 * Result or Status.
 */
#include "store/keystore_file.hpp"

#include <fcntl.h>
#include <glib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <system_error>

#include "common/file_descriptor.hpp"

namespace kv {
namespace {

constexpr const char* kFileName = "kv_keystore.json";

std::string system_text(int error) { return std::generic_category().message(error); }

}  // namespace

Result<std::filesystem::path> vault_store_path(const AppHandle& app) {
  auto dir = app.config_dir();
  if (!dir) return dir;
  if (g_mkdir_with_parents(dir.value().c_str(), 0700) != 0) {
    return Result<std::filesystem::path>::failure(system_text(errno));
  }
  return dir.value() / kFileName;
}

Result<std::optional<std::string>> read_file_bytes(const std::filesystem::path& file) {
  using Read = Result<std::optional<std::string>>;
  Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    // A missing file is a success without a value, while an empty file gives an empty string.
    // Callers depend on the difference, as an empty string is not a valid keystore.
    if (errno == ENOENT) return std::optional<std::string>();
    return Read::failure(system_text(errno));
  }
  std::string bytes;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Read::failure(system_text(errno));
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return std::optional<std::string>(std::move(bytes));
}

Status replace_file_atomically(const std::filesystem::path& file, std::string_view bytes) {
  // The six X's are overwritten in place, so `temp` then holds the real name for the unlink and
  // the rename. Staying in the same directory matters because rename cannot cross file systems.
  std::string temp = file.string() + ".XXXXXX";
  // mkstemp creates the file 0600 and opens it exclusively.
  Fd fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (fd.get() < 0) return Status::failure(system_text(errno));
  // The error code is passed by value, so the unlink cannot overwrite errno before its text is
  // made.
  auto fail = [&temp](int error) {
    ::unlink(temp.c_str());
    return Status::failure(system_text(error));
  };
  if (::fchmod(fd.get(), 0600) != 0) return fail(errno);
  if (auto written = write_all(fd.get(), bytes); !written) {
    ::unlink(temp.c_str());
    return written;
  }
  // The data must reach the disk before the rename; otherwise a crash could leave the final name
  // on an incomplete file.
  if (::fsync(fd.get()) != 0) return fail(errno);
  if (fd.close() != 0) return fail(errno);
  if (::rename(temp.c_str(), file.c_str()) != 0) return fail(errno);
  // The new content is in place; a failed directory sync only loosens
  // durability, so it is not reported as a failed write.
  Fd dir(::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
  ::chmod(file.c_str(), 0600);
  return ok_status();
}

Result<KeystoreLock> KeystoreLock::acquire(const std::filesystem::path& file) {
  const std::string name = file.string() + ".lock";
  int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return Result<KeystoreLock>::failure(system_text(errno));
  // Owning the descriptor before the wait means a failed flock still closes it on return.
  KeystoreLock lock(fd);
  // Waits without a time limit for another holder; a signal only restarts the wait.
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) return Result<KeystoreLock>::failure(system_text(errno));
  }
  return Result<KeystoreLock>(std::move(lock));
}

// Closing the descriptor releases the lock. A moved-from object holds -1 and closes nothing.
KeystoreLock::~KeystoreLock() {
  if (fd_ >= 0) ::close(fd_);
}

Status move_aside(const std::filesystem::path& file) {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
  std::string target = file.string() + ".unreadable-" + stamp;
  // Rename would silently replace an existing target, so a free name is sought: a second file
  // moved within the same second ends in "-1", a third in "-2".
  for (int n = 1; ::access(target.c_str(), F_OK) == 0; ++n) {
    target = file.string() + ".unreadable-" + stamp + "-" + std::to_string(n);
  }
  if (::rename(file.c_str(), target.c_str()) != 0) return Status::failure(system_text(errno));
  return ok_status();
}

}  // namespace kv
