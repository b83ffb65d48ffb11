// What a test program built for Windows and vantorel_stand_in_host (the Linux program that
// serves it its stand-ins of the service) say to each other over loopback TCP.
//
// Every message is a frame: its length (4 bytes, little-endian, counting what follows), its
// kind (1 byte), then its body, made of unsigned integers (little-endian), texts (their length
// in 4 bytes, then the bytes) and lists (their count in 4 bytes, then the items).
//
// A stand-in has two connections to the host, both opened by the test program:
// - its calls: `open` (cert_kind, key_kind in 1 byte each) is answered `opened` (id in 4 bytes,
//   port in 2, the CA's PEM) or `failed` (why); then `requests` is answered `requests_are` (the
//   received requests), `connections` `connections_are` (4 bytes), `refuse` (1 byte: 1 to
//   refuse) `done` or `failed`; `close` ends the stand-in, and the host closes both connections
//   once it is gone. A calls connection that ends ends its stand-in too.
// - its events: `attach` (the id) first; then the host sends a `request` (one received request)
//   for every request the stand-in gets, and the test program answers each with an `answer`
//   (the reply), one at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "stand_in.h"

namespace vantorel::test::wire {

// The name of the environment variable through which the host hands its test program the port
// it listens on (on 127.0.0.1).
inline constexpr const char* HOST_PORT_VARIABLE = "VANTOREL_STAND_IN_HOST";

enum class kind : std::uint8_t {
  open = 1,
  opened,
  failed,
  requests,
  requests_are,
  connections,
  connections_are,
  refuse,
  done,
  close,
  attach,
  request,
  answer,
};

struct message {
  kind what = kind::failed;
  std::string body{};
};

// Whether a byte names one of these. (A kind added to stand_in.h without its case here does not
// compile: -Wswitch.)
bool is_cert_kind(std::uint8_t v);
bool is_key_kind(std::uint8_t v);
bool is_fault(std::uint8_t v);

// A message that does not read as one.
struct malformed : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Builds a message's body.
class writer {
 public:
  writer& u8(std::uint8_t v);
  writer& u16(std::uint16_t v);
  writer& u32(std::uint32_t v);
  writer& i64(std::int64_t v);
  writer& text(std::string_view v);
  writer& request(const received& r);
  writer& reply(const test::reply& r);
  const std::string& bytes() const { return out_; }

 private:
  std::string out_;
};

// Reads a message's body, which it keeps; throws malformed when it ends too early or holds what
// no field can.
class reader {
 public:
  explicit reader(std::string body) : body_(std::move(body)), in_(body_) {}
  reader(const reader&) = delete;
  reader& operator=(const reader&) = delete;
  std::uint8_t u8();
  std::uint16_t u16();
  std::uint32_t u32();
  std::int64_t i64();
  std::string text();
  received request();
  test::reply reply();
  // Throws malformed unless the whole body has been read.
  void end() const;

 private:
  std::string_view take(std::size_t n);
  std::string body_;
  std::string_view in_;  // what is left of body_
};

#ifdef _WIN32
using socket_handle = std::uintptr_t;  // SOCKET
#else
using socket_handle = int;
#endif

// A TCP connection, closed when this goes. One thread may send while another receives.
class connection {
 public:
  connection() = default;
  // Takes over the socket, and sends without Nagle's delay.
  explicit connection(socket_handle s);
  connection(connection&& other) noexcept;
  connection& operator=(connection&& other) noexcept;
  connection(const connection&) = delete;
  connection& operator=(const connection&) = delete;
  ~connection();

  explicit operator bool() const;
  // Sends one whole message; false when the connection is gone.
  bool send(kind what, const writer& body = writer());
  // The next message; nothing when the connection has ended or broken. Throws malformed for a
  // frame no message can be.
  std::optional<message> receive();
  // Ends both directions, so that a receive() waiting in another thread returns; the socket
  // stays open until this goes.
  void shut_down();

 private:
  bool send_all(std::string_view bytes);
  bool receive_all(char* to, std::size_t n);
  socket_handle socket_ = NO_SOCKET;
  static constexpr socket_handle NO_SOCKET = static_cast<socket_handle>(~0ull);
};

// A connection to 127.0.0.1:port. Throws std::runtime_error.
connection connect_to_host(std::uint16_t port);

}  // namespace vantorel::test::wire
