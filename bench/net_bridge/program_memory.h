// What the memory benchmarks of the network bridge share: a loopback server in a process of its
// own, so that only the program's memory is counted, and the program's memory figures.
#pragma once

#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "support/https_server.h"

namespace brenk::bench {

// The base address of a loopback HTTPS server that answers with `handler` in a child process,
// which ends with this one; empty when it did not start.
inline std::string serve_from_child(test::Handler handler) {
  test::test_certificates();  // one authority for both processes
  int ports[2];
  if (pipe(ports) != 0) return "";
  if (fork() == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    test::HttpsServer server(std::move(handler));
    std::string base = server.base_url();
    if (write(ports[1], base.data(), base.size()) < 0) _exit(1);
    close(ports[1]);
    for (;;) pause();
  }
  close(ports[1]);
  char base[64] = {};
  if (read(ports[0], base, sizeof base - 1) <= 0) return "";
  close(ports[0]);
  return base;
}

// A figure of this process's memory in KiB, by its name in /proc/self/status ("VmRSS:",
// "VmHWM:"); -1 when not there.
inline long status_kib(const char* field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(field)) return std::atol(line.c_str() + std::strlen(field));
  }
  return -1;
}

}  // namespace brenk::bench
