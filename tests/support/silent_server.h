// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A socket that takes connections (the kernel queues them) but never reads
// or writes: a sound server that has stopped answering. It tells whether a
// client has tried it.

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>

class SilentServer {
 public:
  explicit SilentServer(const std::string& path) : fd_(socket(AF_UNIX, SOCK_STREAM, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    listening_ =
        fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(fd_, 8) == 0;
  }
  ~SilentServer() {
    if (fd_ >= 0) close(fd_);
  }
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;
  bool listening() const { return listening_; }
  // True once a client has connected (its connection waits in the queue).
  bool connectedTo() const {
    pollfd waiting{fd_, POLLIN, 0};
    return listening_ && poll(&waiting, 1, 0) == 1;
  }

 private:
  int fd_;
  bool listening_ = false;
};
