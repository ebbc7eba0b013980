// An HTTP/2 server over TLS on loopback (ALPN "h2", the test certificate) that answers with the
// handlers of HttpsServer: the status line, header lines and body of the reply's raw text, after
// its delay. Each stream waits on its own, so one slow answer holds no other on the connection.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "support/https_server.h"

namespace brenk::test {

class H2Server {
 public:
  explicit H2Server(Handler handler);
  ~H2Server();
  H2Server(const H2Server&) = delete;
  H2Server& operator=(const H2Server&) = delete;

  std::string base_url() const;  // "https://127.0.0.1:{port}"
  int connections() const;       // TCP connections accepted so far
  std::vector<ReceivedRequest> requests() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace brenk::test
