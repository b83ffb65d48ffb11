// The service's connection on Windows: its socket. (Its certificate: certificate.cpp.)
// clang-format off
#include <winsock2.h>
#include <windows.h>
// clang-format on

#include "platform/platform.h"

namespace vantorel::platform {

bool socket_has_news(std::uint64_t socket) {
  WSAPOLLFD watch{};
  watch.fd = static_cast<SOCKET>(socket);
  watch.events = POLLRDNORM;
  return ::WSAPoll(&watch, 1, 0) > 0 && watch.revents != 0;
}

}  // namespace vantorel::platform
