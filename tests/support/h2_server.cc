/*
 * Serves HTTP/2 over TLS on loopback. An acceptor thread takes each TCP connection, and a worker
 * thread per connection runs a TLS session with an nghttp2 server session over it. The nghttp2
 * callbacks assemble each stream's request. When a stream ends, the handler's raw HTTP/1.1 reply
 * is parsed and queued in `due` by the time it may be sent. The serve loop submits due replies,
 * flushes nghttp2's output, waits at most 20 ms for input and feeds it back to nghttp2. Complete
 * requests are recorded under the mutex for requests().
 */
#include "support/h2_server.h"

#include <fcntl.h>
#include <nghttp2/nghttp2.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <tuple>

namespace brenk::test {

namespace {

using Clock = std::chrono::steady_clock;

// A reply's raw HTTP/1.1 text as status, headers (names in lower case, without those HTTP/2 has
// no place for) and body.
struct H2Reply {
  std::string status;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// With no blank line, the whole text is the head and the body is empty. The status is the three
// characters after the first space, so "HTTP/1.1 404 X" gives "404".
H2Reply from_raw(const std::string& raw) {
  H2Reply out;
  auto head_end = raw.find("\r\n\r\n");
  std::string head = raw.substr(0, head_end);
  out.body = head_end == std::string::npos ? "" : raw.substr(head_end + 4);
  auto line_end = head.find("\r\n");
  std::string first = head.substr(0, line_end);
  out.status = first.substr(first.find(' ') + 1, 3);
  // pos starts at the CRLF ending the status line, and each pass takes the text between pos+2 and
  // the next CRLF. A head with only a status line yields no headers.
  for (std::size_t pos = line_end; pos != std::string::npos && pos < head.size();) {
    std::size_t next = head.find("\r\n", pos + 2);
    std::string line = head.substr(pos + 2, next == std::string::npos ? next : next - pos - 2);
    pos = next;
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // HTTP/2 forbids these connection-specific fields, so they are dropped rather than forwarded.
    if (name == "connection" || name == "transfer-encoding" || name == "keep-alive") continue;
    std::string value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    out.headers.emplace_back(name, value);
  }
  return out;
}

struct Stream {
  ReceivedRequest request;
  H2Reply reply;
  // Bytes of reply.body already handed to nghttp2 by read_body.
  std::size_t sent = 0;
};

}  // namespace

struct H2Server::Impl {
  Handler handler;
  SSL_CTX* ctx = nullptr;
  int listen_fd = -1;
  int port = 0;
  std::thread acceptor;
  std::vector<std::thread> workers;
  std::atomic<bool> stopping{false};
  std::atomic<int> accepted{0};
  mutable std::mutex mutex;
  // Every complete request across all connections, in the order their streams ended.
  std::vector<ReceivedRequest> received;

  // One connection: its session, its streams and the replies waiting for their time.
  struct Connection {
    Impl* server;
    nghttp2_session* session = nullptr;
    std::map<int32_t, Stream> streams;
    // A multimap, so two replies due at the same instant are both kept. The earliest deadline is
    // always first.
    std::multimap<Clock::time_point, int32_t> due;
  };

  // nghttp2 pulls the body through this callback. Each call copies up to `length` bytes from
  // offset `sent` and sets EOF once all are out; an empty body returns 0 with EOF at once. A
  // stream already erased gets a failure for that stream alone.
  static ssize_t read_body(nghttp2_session*, int32_t id, uint8_t* buf, size_t length,
                           uint32_t* flags, nghttp2_data_source*, void* user) {
    auto& c = *static_cast<Connection*>(user);
    auto it = c.streams.find(id);
    if (it == c.streams.end()) return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
    Stream& s = it->second;
    std::size_t n = std::min(length, s.reply.body.size() - s.sent);
    std::memcpy(buf, s.reply.body.data() + s.sent, n);
    s.sent += n;
    if (s.sent == s.reply.body.size()) *flags |= NGHTTP2_DATA_FLAG_EOF;
    return static_cast<ssize_t>(n);
  }

  static void respond(Connection& c, int32_t id) {
    auto it = c.streams.find(id);
    if (it == c.streams.end()) return;
    const H2Reply& r = it->second.reply;
    // With NGHTTP2_NV_FLAG_NONE nghttp2 copies names and values, so the pointers only need to stay
    // valid for the submit call.
    auto nv = [](const std::string& n, const std::string& v) {
      return nghttp2_nv{reinterpret_cast<uint8_t*>(const_cast<char*>(n.data())),
                        reinterpret_cast<uint8_t*>(const_cast<char*>(v.data())), n.size(), v.size(),
                        NGHTTP2_NV_FLAG_NONE};
    };
    static const std::string status_name = ":status";
    std::vector<nghttp2_nv> headers{nv(status_name, r.status)};
    for (const auto& [n, v] : r.headers) headers.push_back(nv(n, v));
    nghttp2_data_provider body{};
    body.read_callback = read_body;
    nghttp2_submit_response(c.session, id, headers.data(), headers.size(), &body);
  }

  // The Stream entry is created empty when a request's headers begin. The other callbacks ignore
  // any stream id missing from the map.
  static int on_begin_headers(nghttp2_session*, const nghttp2_frame* frame, void* user) {
    auto& c = *static_cast<Connection*>(user);
    if (frame->hd.type == NGHTTP2_HEADERS && frame->headers.cat == NGHTTP2_HCAT_REQUEST)
      c.streams[frame->hd.stream_id];
    return 0;
  }

  // Only :method and :path are kept from the pseudo-headers (:scheme and :authority are dropped).
  // Regular headers are kept in the order received.
  static int on_header(nghttp2_session*, const nghttp2_frame* frame, const uint8_t* name,
                       size_t namelen, const uint8_t* value, size_t valuelen, uint8_t, void* user) {
    auto& c = *static_cast<Connection*>(user);
    auto it = c.streams.find(frame->hd.stream_id);
    if (it == c.streams.end()) return 0;
    std::string n(reinterpret_cast<const char*>(name), namelen);
    std::string v(reinterpret_cast<const char*>(value), valuelen);
    ReceivedRequest& r = it->second.request;
    if (n == ":method") {
      r.method = v;
    } else if (n == ":path") {
      r.target = v;
    } else if (!n.starts_with(':')) {
      r.headers.emplace_back(n, v);
    }
    return 0;
  }

  // A body arriving in several DATA frames is appended piece by piece.
  static int on_data(nghttp2_session*, uint8_t, int32_t id, const uint8_t* data, size_t len,
                     void* user) {
    auto& c = *static_cast<Connection*>(user);
    auto it = c.streams.find(id);
    if (it != c.streams.end())
      it->second.request.body.append(reinterpret_cast<const char*>(data), len);
    return 0;
  }

  // A whole request: the handler's reply goes out once its delay has passed.
  static int on_frame(nghttp2_session*, const nghttp2_frame* frame, void* user) {
    auto& c = *static_cast<Connection*>(user);
    // A request is complete at END_STREAM, either on its HEADERS frame (no body) or on its last
    // DATA frame.
    if ((frame->hd.type != NGHTTP2_HEADERS && frame->hd.type != NGHTTP2_DATA) ||
        !(frame->hd.flags & NGHTTP2_FLAG_END_STREAM))
      return 0;
    auto it = c.streams.find(frame->hd.stream_id);
    if (it == c.streams.end()) return 0;
    {
      // The request is recorded before the handler runs, and outside the handler, so a slow
      // handler never holds the lock.
      std::lock_guard lock(c.server->mutex);
      c.server->received.push_back(it->second.request);
    }
    ServerReply reply = c.server->handler(it->second.request);
    it->second.reply = from_raw(reply.raw);
    // Nothing is submitted here. The serve loop sends the reply once its time comes, so other
    // streams on the connection go on meanwhile.
    c.due.emplace(Clock::now() + reply.delay, frame->hd.stream_id);
    return 0;
  }

  // A stream closed before its reply was due leaves its `due` entry, and respond then finds no
  // stream and skips it.
  static int on_close(nghttp2_session*, int32_t id, uint32_t, void* user) {
    static_cast<Connection*>(user)->streams.erase(id);
    return 0;
  }

  // Writes all of `data`, waiting while the socket is full; false when the peer is gone.
  static bool write_all(SSL* ssl, int fd, const uint8_t* data, std::size_t size) {
    while (size > 0) {
      int n = SSL_write(ssl, data, static_cast<int>(size));
      if (n > 0) {
        data += n;
        size -= static_cast<std::size_t>(n);
        continue;
      }
      int e = SSL_get_error(ssl, n);
      // WANT_READ can occur when TLS needs input before it can write. Either way the loop polls
      // for up to 100 ms and retries.
      if (e != SSL_ERROR_WANT_WRITE && e != SSL_ERROR_WANT_READ) return false;
      pollfd p{fd, static_cast<short>(e == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN), 0};
      poll(&p, 1, 100);
    }
    return true;
  }

  void serve(int fd) {
    SSL* ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) == 1) {
      // The handshake runs in blocking mode. Only after it does the socket turn non-blocking, so
      // SSL_read in the loop never stalls the sending of due replies.
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
      Connection c{this};
      nghttp2_session_callbacks* callbacks;
      nghttp2_session_callbacks_new(&callbacks);
      nghttp2_session_callbacks_set_on_begin_headers_callback(callbacks, on_begin_headers);
      nghttp2_session_callbacks_set_on_header_callback(callbacks, on_header);
      nghttp2_session_callbacks_set_on_data_chunk_recv_callback(callbacks, on_data);
      nghttp2_session_callbacks_set_on_frame_recv_callback(callbacks, on_frame);
      nghttp2_session_callbacks_set_on_stream_close_callback(callbacks, on_close);
      nghttp2_session_server_new(&c.session, callbacks, &c);
      nghttp2_session_callbacks_del(callbacks);
      // The server's SETTINGS frame is queued first and goes out on the first flush.
      nghttp2_settings_entry settings{NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS, 100};
      nghttp2_submit_settings(c.session, NGHTTP2_FLAG_NONE, &settings, 1);
      for (bool open = true; open && !stopping;) {
        // `now` is read once, so a reply whose time comes while others are submitted waits for the
        // next pass.
        for (auto now = Clock::now(); !c.due.empty() && c.due.begin()->first <= now;) {
          respond(c, c.due.begin()->second);
          c.due.erase(c.due.begin());
        }
        const uint8_t* out;
        for (ssize_t n; open && (n = nghttp2_session_mem_send(c.session, &out)) > 0;)
          open = write_all(ssl, fd, out, static_cast<std::size_t>(n));
        // The loop ends when nghttp2 wants neither to read nor to write, as after both sides
        // finish with GOAWAY.
        if (!open ||
            (!nghttp2_session_want_read(c.session) && !nghttp2_session_want_write(c.session)))
          break;
        // The wait is 20 ms, or less when a reply is due sooner. A reply due in 7 ms gives 7, and
        // an overdue one gives 0. `stopping` is therefore rechecked at least every 20 ms while
        // idle.
        int wait = 20;
        if (!c.due.empty()) {
          auto left = std::chrono::duration_cast<std::chrono::milliseconds>(c.due.begin()->first -
                                                                            Clock::now());
          wait = static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 20));
        }
        // Bytes already decrypted inside OpenSSL do not make the socket readable, so when any are
        // pending the loop reads without polling.
        if (SSL_pending(ssl) == 0) {
          pollfd p{fd, POLLIN, 0};
          // A timeout skips the read and goes back to the top to send due replies.
          if (poll(&p, 1, wait) <= 0) continue;
        }
        uint8_t buffer[16384];
        int n = SSL_read(ssl, buffer, sizeof buffer);
        if (n > 0) {
          // A negative result from nghttp2 means the peer broke the protocol, and the connection
          // ends.
          open = nghttp2_session_mem_recv(c.session, buffer, static_cast<size_t>(n)) >= 0;
        } else {
          int e = SSL_get_error(ssl, n);
          // On a non-blocking socket, WANT_READ means no whole TLS record has arrived yet. Any
          // other error, or a close by the peer, ends the connection.
          open = e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE;
        }
      }
      nghttp2_session_del(c.session);
    }
    SSL_free(ssl);
    close(fd);
  }
};

// Uses the same test certificate as HttpsServer. The ALPN callback selects only "h2", and a client
// offering nothing else it can use gets a fatal alert.
H2Server::H2Server(Handler handler) : impl_(std::make_unique<Impl>()) {
  const auto& certs = test_certificates();
  impl_->handler = std::move(handler);
  impl_->ctx = SSL_CTX_new(TLS_server_method());
  SSL_CTX_use_certificate_chain_file(impl_->ctx, certs.cert_file.c_str());
  SSL_CTX_use_PrivateKey_file(impl_->ctx, certs.key_file.c_str(), SSL_FILETYPE_PEM);
  SSL_CTX_set_alpn_select_cb(
      impl_->ctx,
      [](SSL*, const unsigned char** out, unsigned char* outlen, const unsigned char* in,
         unsigned int inlen, void*) -> int {
        static const unsigned char h2[] = {2, 'h', '2'};
        unsigned char* selected = nullptr;
        if (SSL_select_next_proto(&selected, outlen, h2, sizeof h2, in, inlen) !=
            OPENSSL_NPN_NEGOTIATED)
          return SSL_TLSEXT_ERR_ALERT_FATAL;
        *out = selected;
        return SSL_TLSEXT_ERR_OK;
      },
      nullptr);
  std::tie(impl_->listen_fd, impl_->port) = listen_on_loopback();
  // The thread holds the raw Impl pointer. Only this thread touches `workers` until the destructor
  // joins it.
  impl_->acceptor = std::thread([impl = impl_.get()] {
    for (;;) {
      int fd = accept(impl->listen_fd, nullptr, nullptr);
      // The destructor's shutdown of the listening socket makes accept fail. `stopping` also turns
      // away a connection that arrives during shutdown.
      if (fd < 0 || impl->stopping) {
        if (fd >= 0) close(fd);
        return;
      }
      ++impl->accepted;
      impl->workers.emplace_back([impl, fd] { impl->serve(fd); });
    }
  });
}

// The acceptor must be joined before `workers` is read, since it may still be appending. Workers
// see `stopping` at the top of their loop. The context is freed last because every connection's
// SSL refers to it.
H2Server::~H2Server() {
  impl_->stopping = true;
  shutdown(impl_->listen_fd, SHUT_RDWR);
  impl_->acceptor.join();
  for (auto& w : impl_->workers) w.join();
  close(impl_->listen_fd);
  SSL_CTX_free(impl_->ctx);
}

std::string H2Server::base_url() const {
  return "https://127.0.0.1:" + std::to_string(impl_->port);
}
// Counts every accepted TCP connection, including ones whose TLS handshake failed.
int H2Server::connections() const { return impl_->accepted.load(); }
std::vector<ReceivedRequest> H2Server::requests() const {
  std::lock_guard lock(impl_->mutex);
  // A copy taken under the lock, so callers can read it while workers keep appending.
  return impl_->received;
}

}  // namespace brenk::test
