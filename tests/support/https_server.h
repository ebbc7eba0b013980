// A small HTTPS/1.1 server on loopback for tests and benchmarks, with a test certificate
// authority made at run time that only the tests trust.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace brenk::test {

struct TestCertificates {
  std::filesystem::path ca_file;  // PEM of the test authority
  std::filesystem::path cert_file;
  std::filesystem::path key_file;
};
// Made once per process (localhost and 127.0.0.1 as the server's names).
const TestCertificates& test_certificates();

// A socket listening on 127.0.0.1 at a port the system chose, and the port.
std::pair<int, int> listen_on_loopback();

struct ReceivedRequest {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;  // as sent, in order
  std::string body;
};

struct ServerReply {
  std::string raw;                     // written as it is
  std::chrono::milliseconds delay{0};  // before writing
  bool stall = false;                  // after writing, hold the connection (while the peer does)
  bool reset = false;                  // reset the connection instead of answering
  bool close = false;                  // close after writing
  // After `raw` (a head announcing chunked transfer), the body in chunks made as the peer takes
  // them, until an empty one ends it, so a long body never sits in the server's memory.
  std::function<std::string()> chunks = nullptr;
  // False: the chunks go out as they are, after a head with the body's length.
  bool framed = true;
};
using Handler = std::function<ServerReply(const ReceivedRequest&)>;

// "HTTP/1.1 200 X" with a chunked body of `size` bytes, made in pieces of 1 MiB as the peer takes
// them; `made` counts the bytes made so far.
ServerReply chunked_reply(std::uint64_t size, std::atomic<std::uint64_t>& made);

// "HTTP/1.1 {status} X" with these header lines, a content-length and the body.
ServerReply reply(int status, std::vector<std::pair<std::string, std::string>> headers,
                  std::string body);

class HttpsServer {
 public:
  // `tls` false: plain HTTP/1.1.
  explicit HttpsServer(Handler handler, bool tls = true);
  ~HttpsServer();
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;

  std::string base_url() const;  // "https://127.0.0.1:{port}" ("http://" without TLS)
  int port() const;
  int connections() const;  // TCP connections accepted so far
  // Connections that have ended so far: the peer closed them (also while a reply waited for its
  // delay, or while a body was being written), or a reply asked to close.
  int closed() const;
  std::vector<ReceivedRequest> requests() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// nghttpd serving a folder over HTTP/2 with the test certificate; skipped when not installed.
class Http2Server {
 public:
  explicit Http2Server(const std::filesystem::path& htdocs);
  ~Http2Server();
  bool running() const { return pid_ > 0; }
  std::string base_url() const;

 private:
  int pid_ = -1;
  int port_ = 0;
};

}  // namespace brenk::test
