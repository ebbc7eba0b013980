/*
 * Test support for the network bridge. route maps each request path, with its query removed, to a
 * canned ServerReply for the loopback HTTPS server. unpack splits a successful net_fetch answer
 * into a 4-byte big-endian head length, a JSON head and the body bytes, and error_text reads an
 * error answer's text. net_events reads the launch log of the published updater record and keeps
 * its net_ records. The two counters are handed to chunked_reply, so tests can see how much of an
 * oversized or endless body was produced.
 */
#include "support/net_fetch_fixture.h"

#include <cstdio>

#include "shell/net/net_fetch.h"
#include "support/published_log.h"
#include "support/temp_dir.h"
#include "webota/launch_log.h"
#include "webota/updater_global.h"

namespace brenk::test {

using host::Bytes;
using host::Json;

std::atomic<std::uint64_t> past_cap_made{0};
std::atomic<std::uint64_t> endless_made{0};

ServerReply route(const ReceivedRequest& r) {
  // The query is dropped only for matching; handlers that need it read r.target.
  std::string path = r.target.substr(0, r.target.find('?'));
  if (path == "/ok") {
    // HTTP/1.0 without a length: the one header is content-type.
    return {"HTTP/1.0 200 OK\r\ncontent-type: application/json\r\n\r\n{\"ok\":true}",
            {},
            false,
            false,
            true};
  }
  if (path == "/empty") return {"HTTP/1.1 204 No Content\r\n\r\n"};
  if (path == "/missing") return reply(404, {{"content-type", "text/plain"}}, "no such function");
  if (path == "/high")
    return reply(200, {{"x-plain", "yes"}, {"x-latin", "caf\xc3\xa9"}, {"x-tab", "a\tb"}}, "");
  if (path == "/grouped") return reply(200, {{"B", "1"}, {"a", "2"}, {"b", "3"}}, "");
  if (path == "/echo") {
    Json headers = Json::array();
    for (const auto& [n, v] : r.headers) headers.push_back({n, v});
    return reply(200, {},
                 Json{{"method", r.method}, {"headers", headers}, {"body", r.body}}.dump());
  }
  if (path == "/delay") {
    ServerReply out = reply(200, {}, r.target);
    // The delay in milliseconds is everything after the first '='. For example, /delay?ms=250
    // waits 250 ms. Without a number, stoi throws.
    out.delay = std::chrono::milliseconds(std::stoi(r.target.substr(r.target.find('=') + 1)));
    return out;
  }
  if (path == "/stall") return {"", {}, true};
  if (path == "/stall-body")
    return {"HTTP/1.1 200 OK\r\ncontent-length: 100\r\n\r\npart", {}, true};
  if (path == "/loop") return reply(302, {{"location", "/loop"}}, "");
  if (path == "/moved") return reply(302, {{"location", "/ok"}}, "");
  if (path == "/reset") return {"", {}, false, true};
  if (path == "/redirect") {
    // /redirect?s={status}&to={location}: the location is the rest of the query, as it is.
    auto q = r.target.substr(r.target.find('?') + 1);
    // The status is the three characters after "s=". For /redirect?s=307&to=/ok, q is
    // "s=307&to=/ok", which gives status 307 and location "/ok".
    int status = std::stoi(q.substr(2, 3));
    return reply(status, {{"location", q.substr(q.find("&to=") + 4)}}, "redirect body");
  }
  if (path == "/cut") {
    return {"HTTP/1.1 200 OK\r\ncontent-length: 300000\r\n\r\n" + std::string(100000, 'c'),
            {},
            false,
            false,
            true};
  }
  if (path == "/huge") return {"HTTP/1.1 200 OK\r\ncontent-length: 300000000\r\n\r\nx", {}, true};
  // Far longer than the cap, without a length.
  if (path == "/chunked-past-cap") return test::chunked_reply(4 * shell::kMaxBody, past_cap_made);
  if (path == "/endless") return test::chunked_reply(UINT64_MAX, endless_made);
  // A head that comes late: the call waits for it.
  if (path == "/slow-head") {
    ServerReply out = reply(200, {}, "late");
    out.delay = std::chrono::seconds(30);
    return out;
  }
  if (path == "/big-unsized") {
    return {"HTTP/1.0 200 OK\r\n\r\n" +
                std::string(std::stoul(r.target.substr(r.target.find('=') + 1)), 'u'),
            {},
            false,
            false,
            true};
  }
  if (path == "/folded")
    return {"HTTP/1.1 200 OK\r\n folded: first\r\ncontent-length: 2\r\n\r\nok"};
  // This test comes after /big-unsized, which also starts with /big. The body is that many 'b'
  // bytes, so /big?n=5 gives "bbbbb".
  if (path.starts_with("/big"))
    return reply(200, {}, std::string(std::stoul(r.target.substr(r.target.find('=') + 1)), 'b'));
  return reply(500, {}, "unknown route");
}

Reply unpack(const host::Answer& answer) {
  if (auto* e = std::get_if<host::ErrorAnswer>(&answer)) {
    ADD_FAILURE() << "error: " << e->value.dump();
    // An error answer is recorded as a test failure, and an empty Reply is returned so the test
    // can continue.
    return {};
  }
  const auto& b = std::get<Bytes>(answer);
  Reply r;
  // The head length is read big-endian from the first four bytes. For example, 00 00 00 0B means
  // an 11-byte JSON head, and everything after it is the body.
  r.n =
      (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8) | b[3];
  r.head.assign(b.begin() + 4, b.begin() + 4 + r.n);
  r.body.assign(b.begin() + 4 + r.n, b.end());
  r.json = Json::parse(r.head);
  return r;
}

std::string error_text(const host::Answer& answer) {
  auto* e = std::get_if<host::ErrorAnswer>(&answer);
  return e ? e->value.get<std::string>() : "<no error>";
}

Bytes bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

std::string percent_encode_all(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    char buf[4];
    // Every byte is escaped, letters included, as %XX in uppercase hex, so "a/" becomes "%61%2F".
    snprintf(buf, sizeof buf, "%%%02X", c);
    out += buf;
  }
  return out;
}

std::vector<Json> net_events(const std::string& fn) {
  std::vector<Json> out;
  std::string text = test::read_file(webota::log_path(webota::updater_global()->root));
  for (auto line : webota::split_log_lines(text)) {
    // Parsing without exceptions lets lines that are not JSON be skipped.
    auto record = Json::parse(line, nullptr, false);
    if (record.is_discarded() || !record["ev"].get<std::string>().starts_with("net_")) continue;
    // This is a prefix match, so asking for "net" keeps every function whose name begins with it.
    if (record["d"]["fn"].get<std::string>().starts_with(fn)) out.push_back(record);
  }
  return out;
}

}  // namespace brenk::test
