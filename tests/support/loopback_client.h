// A plain TCP client on 127.0.0.1 for tests that play the browser against a loopback listener.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brenk::test {

class LoopbackClient {
 public:
  // Connects to 127.0.0.1:port; `connected()` tells whether it worked.
  explicit LoopbackClient(int port);
  ~LoopbackClient();
  LoopbackClient(const LoopbackClient&) = delete;
  LoopbackClient& operator=(const LoopbackClient&) = delete;

  bool connected() const { return fd_ >= 0; }
  void send(std::string_view bytes);
  void finish_sending();  // half-close: the peer reads the end
  // Everything until the peer closes; none when the connection was reset.
  std::optional<std::string> read_to_end();

 private:
  int fd_ = -1;
};

// Whether anything accepts connections on 127.0.0.1:port.
bool loopback_port_open(int port);

// The one answer a loopback redirect request gets: the raw bytes until the peer closes.
std::string loopback_request(int port, std::string_view request);

}  // namespace brenk::test
