#include "signin/socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace brenk::signin {

std::string system_error_text() {
  // errno is saved first, since building the message could change it.
  int code = errno;
  return std::system_category().message(code) + " (os error " + std::to_string(code) + ")";
}

Listener listen_on_loopback() {
  Listener out;
  Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!s) {
    out.error = system_error_text();
    return out;
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (::bind(s.fd(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(s.fd(), SOMAXCONN) != 0) {
    out.error = system_error_text();
    return out;
  }
  socklen_t len = sizeof addr;
  if (::getsockname(s.fd(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    out.error = system_error_text();
    return out;
  }
  out.port = ntohs(addr.sin_port);
  out.socket = std::move(s);
  return out;
}

}  // namespace brenk::signin
