/*
 * Supplies loopback sockets, a per-process test authority and server certificate made with the
 * openssl command line, and reply builders. HttpsServer's acceptor thread starts a worker per
 * connection that parses HTTP/1.1 requests one after another, records each, asks the handler, and
 * carries out the reply's delay, reset, chunks, stall and close. Workers share the mutex-guarded
 * stop flag, descriptor list and request log with the destructor, which wakes them through the
 * condition variable. Http2Server runs nghttpd as a child process.
 */
#include "support/https_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "support/temp_dir.h"

// The current environment, passed on to the spawned nghttpd.
extern char** environ;

namespace brenk::test {

namespace {

// The command's output is discarded, and a non-zero status throws.
void run(const std::string& command) {
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0)
    throw std::runtime_error("failed: " + command);
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Binding to port 0 lets the system pick a free port. The socket is closed again so that nghttpd
// can bind that port.
int free_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

bool port_open(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

}  // namespace

// addr is zeroed, so the port is 0 and the system chooses one, which getsockname then reads back.
std::pair<int, int> listen_on_loopback() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 128) != 0) {
    throw std::runtime_error("test server cannot listen");
  }
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  return {fd, ntohs(addr.sin_port)};
}

const TestCertificates& test_certificates() {
  static const TestCertificates certs = [] {
    // Never deleted, so its destructor never runs and the files stay as long as the process.
    static TempDir* dir = new TempDir();
    auto d = dir->path();
    auto p = [&](const char* name) { return (d / name).string(); };
    run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout " +
        p("ca.key") + " -out " + p("ca.pem") +
        " -subj '/CN=BRENK test authority' -days 2 -addext basicConstraints=critical,CA:TRUE"
        " -addext keyUsage=critical,keyCertSign,cRLSign");
    run("openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout " +
        p("server.key") + " -out " + p("server.csr") +
        " -subj /CN=localhost -addext subjectAltName=DNS:localhost,IP:127.0.0.1");
    run("openssl x509 -req -in " + p("server.csr") + " -CA " + p("ca.pem") + " -CAkey " +
        p("ca.key") + " -CAcreateserial -days 2 -copy_extensions copyall -out " + p("server.pem"));
    return TestCertificates{d / "ca.pem", d / "server.pem", d / "server.key"};
  }();
  return certs;
}

// reply(404, {{"a", "b"}}, "hi") gives "HTTP/1.1 404 X\r\na: b\r\ncontent-length: 2\r\n\r\nhi".
ServerReply reply(int status, std::vector<std::pair<std::string, std::string>> headers,
                  std::string body) {
  std::string raw = "HTTP/1.1 " + std::to_string(status) + " X\r\n";
  for (const auto& [n, v] : headers) raw += n + ": " + v + "\r\n";
  raw += "content-length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  return ServerReply{std::move(raw)};
}

ServerReply chunked_reply(std::uint64_t size, std::atomic<std::uint64_t>& made) {
  made = 0;
  ServerReply out{"HTTP/1.1 200 X\r\ntransfer-encoding: chunked\r\n\r\n"};
  // `made` is captured by reference and must outlive the reply. Each call yields min(size - made,
  // 1 MiB) bytes, so a size of 2 MiB + 5 gives 1 MiB, 1 MiB, 5, then an empty piece that serve
  // frames as the final chunk.
  out.chunks = [size, &made] {
    std::uint64_t n = std::min<std::uint64_t>(size - made, 1 << 20);
    made += n;
    return std::string(n, 'g');
  };
  return out;
}

struct HttpsServer::Impl {
  Handler handler;
  SSL_CTX* ctx = nullptr;  // none: plain HTTP
  int listen_fd = -1;
  int port = 0;
  std::thread acceptor;
  mutable std::mutex mutex;
  std::condition_variable stopped_cv;
  bool stopping = false;
  // Connections still being served, so the destructor can shut them down and wake their blocked
  // reads.
  std::vector<int> client_fds;
  std::vector<std::thread> workers;
  std::vector<ReceivedRequest> received;
  std::atomic<int> accepted{0};
  std::atomic<int> ended{0};

  void serve(int fd) {
    SSL* ssl = nullptr;
    if (ctx) {
      ssl = SSL_new(ctx);
      SSL_set_fd(ssl, fd);
    }
    if (!ssl || SSL_accept(ssl) == 1) {
      std::string buffer;
      // Reads more into the buffer; false when the peer is gone.
      auto read_more = [&] {
        char chunk[16384];
        int n = ssl ? SSL_read(ssl, chunk, sizeof chunk)
                    : static_cast<int>(recv(fd, chunk, sizeof chunk, 0));
        if (n > 0) buffer.append(chunk, n);
        return n > 0;
      };
      for (bool open = true; open;) {
        std::size_t end;
        while (open && (end = buffer.find("\r\n\r\n")) == std::string::npos) open = read_more();
        if (!open) break;
        ReceivedRequest req;
        std::string head = buffer.substr(0, end);
        buffer.erase(0, end + 4);
        std::size_t line_end = head.find("\r\n");
        std::string first = head.substr(0, line_end);
        req.method = first.substr(0, first.find(' '));
        // The target is the text between the first and the last space, so "GET /x?y HTTP/1.1"
        // gives "/x?y".
        req.target = first.substr(first.find(' ') + 1, first.rfind(' ') - first.find(' ') - 1);
        std::size_t length = 0;
        for (std::size_t pos = line_end; pos != std::string::npos && pos < head.size();) {
          std::size_t next = head.find("\r\n", pos + 2);
          std::string line =
              head.substr(pos + 2, next == std::string::npos ? std::string::npos : next - pos - 2);
          pos = next;
          auto colon = line.find(':');
          if (colon == std::string::npos) continue;
          std::string value = line.substr(colon + 1);
          while (!value.empty() && value.front() == ' ') value.erase(0, 1);
          req.headers.emplace_back(line.substr(0, colon), value);
          // The name is matched in any case. Without this header the body is taken as empty.
          if (lower(line.substr(0, colon)) == "content-length") length = std::stoul(value);
        }
        while (open && buffer.size() < length) open = read_more();
        if (!open) break;
        req.body = buffer.substr(0, length);
        buffer.erase(0, length);
        {
          std::lock_guard lock(mutex);
          received.push_back(req);
        }
        ServerReply r = handler(req);
        // If the peer closes or the server stops during the delay, the connection ends without an
        // answer.
        if (r.delay.count() > 0 && !wait_while_open(fd, r.delay)) break;
        if (r.reset) {
          linger l{1, 0};
          // A zero linger timeout makes the close below send a reset instead of a normal close.
          setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
          break;
        }
        // False when the peer is gone.
        auto write_all = [&](std::string_view data) {
          for (std::size_t off = 0; off < data.size();) {
            // Writes go in pieces of at most 1 MiB, since SSL_write and the cast take int sizes.
            // MSG_NOSIGNAL keeps a vanished plain-HTTP peer from raising SIGPIPE.
            int size = static_cast<int>(std::min<std::size_t>(data.size() - off, 1 << 20));
            int n = ssl ? SSL_write(ssl, data.data() + off, size)
                        : static_cast<int>(send(fd, data.data() + off, size, MSG_NOSIGNAL));
            if (n <= 0) return false;
            off += n;
          }
          return true;
        };
        bool sent = write_all(r.raw);
        // Each piece is made only after the previous one was written, so production follows the
        // peer's pace.
        while (sent && r.chunks) {
          std::string piece = r.chunks();
          if (!r.framed) {
            if (piece.empty()) break;
            sent = write_all(piece);
            continue;
          }
          char size[20];
          // The size line is hex: 1048576 bytes gives "100000\r\n". An empty piece writes
          // "0\r\n\r\n", the closing chunk.
          snprintf(size, sizeof size, "%zx\r\n", piece.size());
          sent = write_all(size + piece + "\r\n");
          if (piece.empty()) break;
        }
        if (r.stall) {
          // Holds the connection for up to 60 seconds, unless the peer closes or the server stops,
          // and then ends it.
          wait_while_open(fd, std::chrono::seconds(60));
          break;
        }
        if (r.close) break;
      }
      if (ssl) SSL_shutdown(ssl);
    }
    if (ssl) SSL_free(ssl);
    {
      std::lock_guard lock(mutex);
      // The descriptor leaves the list before it is closed, so the destructor never shuts down a
      // number the system has given to a new socket.
      std::erase(client_fds, fd);
    }
    close(fd);
    ++ended;
  }

  // Waits `d` unless the server stops or the peer closes the connection first; true when the
  // whole wait passed.
  bool wait_while_open(int fd, std::chrono::milliseconds d) {
    auto until = std::chrono::steady_clock::now() + d;
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          until - std::chrono::steady_clock::now());
      if (left.count() <= 0) return true;
      if (wait_for_stop(std::min(left, std::chrono::milliseconds(20)))) return false;
      // POLLRDHUP reports the peer's close without reading any pending data.
      pollfd p{fd, POLLRDHUP, 0};
      if (poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR))) return false;
    }
  }

  // True when the server stopped during the wait.
  bool wait_for_stop(std::chrono::milliseconds d) {
    std::unique_lock lock(mutex);
    return stopped_cv.wait_for(lock, d, [this] { return stopping; });
  }

  void accept_loop() {
    for (;;) {
      int fd = accept(listen_fd, nullptr, nullptr);
      // The lock is held while registering, so the destructor either finds this descriptor in
      // client_fds or this loop sees `stopping`.
      std::lock_guard lock(mutex);
      if (fd < 0 || stopping) {
        if (fd >= 0) close(fd);
        return;
      }
      ++accepted;
      // Answers go out at once, not held back until the peer acknowledges the previous write.
      int one = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      client_fds.push_back(fd);
      workers.emplace_back([this, fd] { serve(fd); });
    }
  }
};

HttpsServer::HttpsServer(Handler handler, bool tls) : impl_(std::make_unique<Impl>()) {
  // SSL_write on a socket the peer closed would raise SIGPIPE, so the signal is ignored for the
  // whole process.
  signal(SIGPIPE, SIG_IGN);
  impl_->handler = std::move(handler);
  if (tls) {
    const auto& certs = test_certificates();
    impl_->ctx = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate_chain_file(impl_->ctx, certs.cert_file.c_str());
    SSL_CTX_use_PrivateKey_file(impl_->ctx, certs.key_file.c_str(), SSL_FILETYPE_PEM);
  }
  std::tie(impl_->listen_fd, impl_->port) = listen_on_loopback();
  impl_->acceptor = std::thread([this] { impl_->accept_loop(); });
}

HttpsServer::~HttpsServer() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
    for (int fd : impl_->client_fds) shutdown(fd, SHUT_RDWR);
  }
  impl_->stopped_cv.notify_all();
  shutdown(impl_->listen_fd, SHUT_RDWR);
  impl_->acceptor.join();
  for (auto& w : impl_->workers) w.join();
  close(impl_->listen_fd);
  if (impl_->ctx) SSL_CTX_free(impl_->ctx);
}

std::string HttpsServer::base_url() const {
  return (impl_->ctx ? "https" : "http") + std::string("://127.0.0.1:") +
         std::to_string(impl_->port);
}
int HttpsServer::port() const { return impl_->port; }
int HttpsServer::connections() const { return impl_->accepted.load(); }
// Incremented only after the descriptor is closed.
int HttpsServer::closed() const { return impl_->ended.load(); }
std::vector<ReceivedRequest> HttpsServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->received;
}

Http2Server::Http2Server(const std::filesystem::path& htdocs) {
  // When nghttpd is missing, pid_ stays -1 and running() is false.
  if (access("/usr/sbin/nghttpd", X_OK) != 0) return;
  const auto& certs = test_certificates();
  port_ = free_port();
  std::string dir = "--htdocs=" + htdocs.string(), port = std::to_string(port_);
  std::string key = certs.key_file.string(), cert = certs.cert_file.string();
  char* argv[] = {const_cast<char*>("nghttpd"),
                  const_cast<char*>("--echo-upload"),
                  const_cast<char*>("--address=127.0.0.1"),
                  dir.data(),
                  port.data(),
                  key.data(),
                  cert.data(),
                  nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's stdout and stderr go to /dev/null.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  if (posix_spawn(&pid, "/usr/sbin/nghttpd", &actions, nullptr, argv, environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  pid_ = pid;
  // Waits up to 200 × 10 ms, two seconds, for the port to accept connections, and carries on even
  // if it never does.
  for (int i = 0; pid_ > 0 && i < 200 && !port_open(port_); ++i) usleep(10'000);
}

Http2Server::~Http2Server() {
  if (pid_ > 0) {
    // The child is reaped after the signal so it leaves no zombie.
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

std::string Http2Server::base_url() const { return "https://127.0.0.1:" + std::to_string(port_); }

}  // namespace brenk::test
