// The service's connection on POSIX systems: its socket, and the certificate OpenSSL checks.
#include <poll.h>

#include "platform/platform.h"

namespace vantorel::platform {

bool socket_has_news(std::uint64_t socket) {
#ifdef POLLRDHUP
  // Linux tells the peer's end of its sending apart, also when data came before it.
  constexpr short NEWS = POLLIN | POLLRDHUP;
#else
  // Elsewhere the end reads as data, the end of the stream.
  constexpr short NEWS = POLLIN;
#endif
  pollfd watch{static_cast<int>(socket), NEWS, 0};
  return ::poll(&watch, 1, 0) > 0 && watch.revents != 0;
}

// OpenSSL checks the service's certificate in the handshake, against the system's trust store.
const bool CHECKS_SERVER_CERTIFICATES = false;

certificate_check check_server_certificate(const void*, const std::string&, const std::string&) {
  return {};
}

}  // namespace vantorel::platform
