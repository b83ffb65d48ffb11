// The stand-in of a test program that cannot serve one itself (built for Windows and run under
// Wine, it has neither OpenSSL nor POSIX sockets): vantorel_stand_in_host, the Linux program that
// started it, serves the stand-in, and this side of it relays every request to the test's
// handler and every call to the host (stand_in_wire.h says how).
#include <cstdlib>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "stand_in.h"
#include "stand_in_common.h"
#include "stand_in_wire.h"

namespace vantorel::test {

namespace {

std::uint16_t host_port() {
  const char* given = std::getenv(wire::HOST_PORT_VARIABLE);
  const std::string_view text = given != nullptr ? given : "";
  unsigned long port = 0;
  for (const char c : text) {
    port = c >= '0' && c <= '9' ? port * 10 + static_cast<unsigned long>(c - '0') : 0x10000;
    if (port > 0xFFFF) break;
  }
  if (text.empty() || port == 0 || port > 0xFFFF) {
    throw std::runtime_error(std::string("stand_in: ") + wire::HOST_PORT_VARIABLE +
                             " does not name a port: run this test program through "
                             "vantorel_stand_in_host (tests/support)");
  }
  return static_cast<std::uint16_t>(port);
}

}  // namespace

struct stand_in::state {
  handler serve_fn;
  mutable std::mutex calls_mutex;  // one call at a time on `calls`
  mutable wire::connection calls;
  wire::connection events;
  std::uint16_t bound = 0;
  std::string ca;
  std::thread answering;

  // Sends a call and returns the body of its answer, which is of kind `expected`; throws
  // std::runtime_error for a failure the host reports or a host that has gone.
  std::string call(wire::kind what, wire::kind expected,
                   const wire::writer& body = wire::writer()) const;
  // Answers the host's requests with the handler's replies until the host ends the events.
  void answer_requests();
};

std::string stand_in::state::call(wire::kind what, wire::kind expected,
                                  const wire::writer& body) const {
  const std::lock_guard lock(calls_mutex);
  if (!calls.send(what, body)) throw std::runtime_error("stand_in: the host has gone");
  const std::optional<wire::message> answer = calls.receive();
  if (!answer) throw std::runtime_error("stand_in: the host has gone");
  if (answer->what == wire::kind::failed) {
    wire::reader why(answer->body);
    throw std::runtime_error(why.text());
  }
  if (answer->what != expected) throw wire::malformed("stand-in host: an answer of another kind");
  return answer->body;
}

void stand_in::state::answer_requests() {
  try {
    while (const std::optional<wire::message> m = events.receive()) {
      if (m->what != wire::kind::request) return;
      wire::reader in(m->body);
      const received r = in.request();
      in.end();
      if (!events.send(wire::kind::answer, wire::writer().reply(common::handled(serve_fn, r)))) {
        return;
      }
    }
  } catch (const wire::malformed&) {
    // A host that speaks otherwise gets no more answers; its stand-in answers with a 500.
  }
}

stand_in::stand_in(handler h, cert_kind cert, key_kind keys) : state_(std::make_unique<state>()) {
  state& s = *state_;
  s.serve_fn = std::move(h);
  const std::uint16_t port = host_port();
  s.calls = wire::connect_to_host(port);
  const std::string opened = s.call(
      wire::kind::open, wire::kind::opened,
      wire::writer().u8(static_cast<std::uint8_t>(cert)).u8(static_cast<std::uint8_t>(keys)));
  wire::reader in(opened);
  const std::uint32_t id = in.u32();
  s.bound = in.u16();
  s.ca = in.text();
  in.end();
  s.events = wire::connect_to_host(port);
  if (!s.events.send(wire::kind::attach, wire::writer().u32(id))) {
    throw std::runtime_error("stand_in: the host has gone");
  }
  s.answering = std::thread([&s] { s.answer_requests(); });
}

stand_in::~stand_in() {
  state& s = *state_;
  // The host ends the stand-in, answering calls still (a handler running may make some) until it
  // is gone; then it ends the events, and with them the thread that answers.
  {
    const std::lock_guard lock(s.calls_mutex);
    if (!s.calls.send(wire::kind::close)) s.events.shut_down();
  }
  if (s.answering.joinable()) s.answering.join();
}

std::uint16_t stand_in::port() const {
  return state_->bound;
}

const std::string& stand_in::ca_pem() const {
  return state_->ca;
}

std::vector<received> stand_in::requests() const {
  wire::reader in(state_->call(wire::kind::requests, wire::kind::requests_are));
  std::vector<received> all;
  for (std::uint32_t n = in.u32(); n > 0; --n)
    all.push_back(in.request());
  in.end();
  return all;
}

int stand_in::connections() const {
  wire::reader in(state_->call(wire::kind::connections, wire::kind::connections_are));
  const std::uint32_t n = in.u32();
  in.end();
  return static_cast<int>(n);
}

void stand_in::refuse_connections(bool refuse) {
  state_->call(wire::kind::refuse, wire::kind::done, wire::writer().u8(refuse ? 1 : 0));
}

}  // namespace vantorel::test
