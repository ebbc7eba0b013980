// Prints the peak resident memory (VmHWM) that one net_fetch of a 100 MB body adds, for a body
// with a Content-Length and for one that ends when the server closes the connection.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "support/call.h"
#include "support/https_server.h"
#include "support/net_fixture.h"

namespace {

using namespace brenk;

constexpr std::size_t kBody = 100'000'000;

// A /proc/self/status value in kB.
long status_kb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with(key)) return std::stol(line.substr(line.find(':') + 1));
  }
  return -1;
}

// Starts the server in a child; its port.
int serve(pid_t& child) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  child = fork();
  if (child == 0) {
    close(fds[0]);
    static const std::string body(kBody, 'b');
    test::HttpsServer server([](const test::ReceivedRequest& r) {
      if (r.target == "/sized") return test::reply(200, {}, body);
      return test::ServerReply{"HTTP/1.0 200 OK\r\n\r\n" + body, {}, false, false, true};
    });
    int port = server.port();
    if (write(fds[1], &port, sizeof port) != sizeof port) _exit(1);
    pause();
    _exit(0);
  }
  close(fds[1]);
  int port = -1;
  if (read(fds[0], &port, sizeof port) != sizeof port) port = -1;
  close(fds[0]);
  return port;
}

}  // namespace

int main() {
  test::test_certificates();  // made before the fork, so both sides share the authority
  pid_t child = -1;
  int port = serve(child);
  if (port < 0) return 1;
  std::string base = "https://127.0.0.1:" + std::to_string(port);
  test::use_service(base);
  for (const char* path : {"/sized", "/unsized"}) {
    {
      // Warm-up: the client, its thread and one connection exist before measuring.
      test::call("net_fetch", host::Json(nullptr), test::bridge_headers(base + "/none"));
    }
    std::ofstream("/proc/self/clear_refs") << "5";  // resets the peak to the current size
    long before = status_kb("VmRSS:");
    std::size_t size = 0;
    {
      auto answer = test::call("net_fetch", host::Json(nullptr), test::bridge_headers(base + path));
      if (auto* b = std::get_if<host::Bytes>(&answer)) size = b->size();
    }
    long peak = status_kb("VmHWM:");
    std::printf("%-9s reply %zu bytes: peak RSS %ld MB above the %ld MB before\n", path, size,
                (peak - before) / 1024, before / 1024);
  }
  kill(child, SIGTERM);
  waitpid(child, nullptr, 0);
  return 0;
}
