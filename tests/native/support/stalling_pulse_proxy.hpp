/*
 * Relays one client connection to a loopback TCP port on a background thread. The constructor
 * opens the Unix socket and starts the thread, which waits in serve() for a client, connects
 * upstream and then loops in relay(). Client bytes go through forward_client(), which cuts them
 * into packets so that one request can be recognised; server bytes are copied back unparsed. The
 * destructor wakes the thread through a pipe and joins it before closing the descriptors.
 */
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace kv::testing {

// Stands between a PulseAudio client (on a Unix socket) and a real server (on
// loopback TCP) and passes everything through until the client asks for a
// record stream: that request, and all the client sends after it, never
// reaches the server. The client then waits for a stream the server never
// confirms. (Over TCP the server offers no shared memory, so every byte goes
// through here.)
class StallingPulseProxy {
 public:
  StallingPulseProxy(std::string path, std::uint16_t upstream_port)
      : path_(std::move(path)), upstream_port_(upstream_port), listener_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
    sockaddr_un address = address_of(path_);
    // The chain stops at the first failure, so the pipe is made only for a socket that listens,
    // and the thread starts only when both exist.
    listening_ = listener_ >= 0 && ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                 ::listen(listener_, 4) == 0 && ::pipe(stop_) == 0;
    if (listening_) thread_ = std::thread([this] { serve(); });
  }
  StallingPulseProxy(const StallingPulseProxy&) = delete;
  StallingPulseProxy& operator=(const StallingPulseProxy&) = delete;
  // The stop byte is never read, so the pipe stays readable and ends whichever poll comes next, in
  // serve() or in relay().
  ~StallingPulseProxy() {
    if (thread_.joinable()) {
      (void)!::write(stop_[1], "x", 1);
      thread_.join();
    }
    for (int fd : {listener_, stop_[0], stop_[1]}) {
      if (fd >= 0) ::close(fd);
    }
    ::unlink(path_.c_str());
  }

  bool listening() const { return listening_; }
  const std::string& path() const { return path_; }
  // Whether a record stream request was held back.
  bool stalled() const { return stalled_; }

 private:
  // Each packet starts with this header: payload length in bytes 0 to 3, channel in bytes 4 to 7.
  // A command's payload opens with a tag byte and a four-byte command number.
  static constexpr std::size_t kHeader = 20;
  static constexpr std::uint32_t kControlChannel = 0xFFFFFFFFu;
  static constexpr std::uint32_t kCreateRecordStream = 5;
  static constexpr char kU32Tag = 'L';

  static sockaddr_un address_of(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    return address;
  }

  // Needs four bytes from `at` on. The unsigned cast stops a byte such as 0x80 from being
  // sign-extended over the higher bits. Bytes 00 00 01 2C give 300.
  static std::uint32_t big_endian(const std::vector<char>& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
  }

  // send() may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer into a
  // false return instead of a SIGPIPE that would end the test process.
  static bool send_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
      ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
      if (sent <= 0) return false;
      data += sent;
      size -= static_cast<std::size_t>(sent);
    }
    return true;
  }

  // Forwards whole packets of the client; false when the server is gone.
  bool forward_client(std::vector<char>& pending, int server) {
    while (!stalled_ && pending.size() >= kHeader) {
      const std::size_t size = kHeader + big_endian(pending, 0);
      // An incomplete packet stays in `pending` for the next read: a length field of 10 means 30
      // bytes in all, so 25 bytes wait.
      if (pending.size() < size) return true;
      // The size check keeps the tag and command number read below inside this packet.
      const bool command = big_endian(pending, 4) == kControlChannel && size >= kHeader + 5;
      if (command && pending[kHeader] == kU32Tag && big_endian(pending, kHeader + 1) == kCreateRecordStream) {
        stalled_ = true;
        break;
      }
      if (!send_all(server, pending.data(), size)) return false;
      pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(size));
    }
    // Once stalled, later client bytes are still received but dropped here, so the buffer does not
    // grow.
    if (stalled_) pending.clear();
    return true;
  }

  void relay(int client, int server) {
    std::vector<char> pending;
    char chunk[65536];
    for (;;) {
      pollfd fds[3] = {{client, POLLIN, 0}, {server, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      // Without a timeout, only traffic, a hang-up or the stop pipe ends the wait.
      if (::poll(fds, 3, -1) < 0 || fds[2].revents) return;
      if (fds[0].revents) {
        ssize_t got = ::recv(client, chunk, sizeof chunk, 0);
        if (got <= 0) return;
        pending.insert(pending.end(), chunk, chunk + got);
        if (!forward_client(pending, server)) return;
      }
      if (fds[1].revents) {
        ssize_t got = ::recv(server, chunk, sizeof chunk, 0);
        if (got <= 0 || !send_all(client, chunk, static_cast<std::size_t>(got))) return;
      }
    }
  }

  void serve() {
    pollfd fds[2] = {{listener_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) <= 0 || fds[1].revents) return;
    int client = ::accept(listener_, nullptr, nullptr);
    int server = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(upstream_port_);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (client >= 0 && server >= 0 && ::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      relay(client, server);
    }
    if (client >= 0) ::close(client);
    if (server >= 0) ::close(server);
  }

  std::string path_;
  std::uint16_t upstream_port_;
  int listener_;
  int stop_[2] = {-1, -1};
  bool listening_ = false;
  // Written by the relay thread while the test reads it through stalled().
  std::atomic<bool> stalled_{false};
  std::thread thread_;
};

}  // namespace kv::testing
