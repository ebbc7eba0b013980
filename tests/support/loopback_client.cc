/*
 * A blocking TCP client for tests on 127.0.0.1. The constructor either connects or leaves the
 * descriptor at -1. send writes every byte, finish_sending half-closes the socket, and read_to_end
 * collects data until the peer closes. The two free helpers each build a client for a single
 * exchange and let its destructor close the socket.
 */
#include "support/loopback_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace brenk::test {

LoopbackClient::LoopbackClient(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  // A failed connect closes the new socket, so fd_ stays -1 and connected() reports false.
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    fd_ = fd;
  } else if (fd >= 0) {
    ::close(fd);
  }
}

LoopbackClient::~LoopbackClient() {
  if (fd_ >= 0) ::close(fd_);
}

void LoopbackClient::send(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    // An interrupted call is retried. Any other error, or a send of zero bytes, ends the loop with
    // the rest left unsent.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void LoopbackClient::finish_sending() { ::shutdown(fd_, SHUT_WR); }

std::optional<std::string> LoopbackClient::read_to_end() {
  std::string out;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return out;
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

bool loopback_port_open(int port) { return LoopbackClient(port).connected(); }

std::string loopback_request(int port, std::string_view request) {
  LoopbackClient client(port);
  client.send(request);
  // A reset connection, or a client that never connected, gives an empty string.
  return client.read_to_end().value_or("");
}

}  // namespace brenk::test
