#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace kv::testing {

// A Unix socket that accepts connections and never says a word: a service
// that hangs after its peer connected.
class SilentSocket {
 public:
  explicit SilentSocket(std::string path) : path_(std::move(path)), fd_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
    listening_ =
        fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd_, 8) == 0;
  }
  SilentSocket(const SilentSocket&) = delete;
  SilentSocket& operator=(const SilentSocket&) = delete;
  ~SilentSocket() {
    if (fd_ >= 0) ::close(fd_);
    ::unlink(path_.c_str());
  }

  bool listening() const { return listening_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  int fd_;
  bool listening_ = false;
};

}  // namespace kv::testing
