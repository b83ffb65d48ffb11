// A TCP relay on loopback that plays a network with a round-trip time: every chunk of bytes it
// reads from one side is written to the other side half the round-trip time after it arrived,
// in both directions. Both sides run with TCP_NODELAY, so the relay adds no batching of its own.
// A new connection costs its round trip too: the client's first bytes are held one round trip
// longer, as if they had waited for the TCP handshake.
//
// Listens on 127.0.0.1 at an ephemeral port and opens one connection to 127.0.0.1:target_port
// for each connection it accepts.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

namespace vantorel::bench {

class relay {
 public:
  relay(std::uint16_t target_port, std::chrono::microseconds round_trip);
  // Cuts every connection still open and joins every thread.
  ~relay();
  relay(const relay&) = delete;
  relay& operator=(const relay&) = delete;

  std::uint16_t port() const;
  // Connections accepted so far.
  int connections() const;
  // How late the chunks went out after their time had come (the relay's own error), over every
  // chunk released so far.
  struct lateness {
    long chunks = 0;
    std::chrono::microseconds mean{0};
    std::chrono::microseconds worst{0};
  };
  lateness released_late() const;

  struct state;

 private:
  std::unique_ptr<state> state_;
};

}  // namespace vantorel::bench
