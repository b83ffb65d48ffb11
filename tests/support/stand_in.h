// A scripted local HTTPS server that plays the cloud drive's web API in tests.
//
// The stand-in listens on 127.0.0.1 (and on ::1 when the machine has it) at an ephemeral port,
// speaks TLS 1.2+ with certificates it makes at construction, and answers HTTP/1.1 requests by
// calling the test's handler. Connections are kept alive between requests, so a test can check
// that the client reuses them.
//
// Usage:
//   vantorel::test::stand_in api([](const vantorel::test::received& r) {
//     if (r.path() == "/api/list") return vantorel::test::reply{.body = R"({"errno":0})"};
//     return vantorel::test::reply{.status = 404, .body = "{}"};
//   });
//   // point the client at api.base(), trust api.ca_pem() (CURLOPT_CAINFO_BLOB)
//
// Threading: every connection has its own thread, but the handler is called one request at a
// time (under a mutex), so a handler may keep plain state in its captures. requests() and
// connections() may be called from any thread, the handler included. A handler that throws
// gets its request answered with a 500 carrying the exception's message as text/plain.
//
// Built for Windows (a test program run under Wine, which has neither OpenSSL nor POSIX sockets),
// the stand-in is served by vantorel_stand_in_host, the Linux program that starts the test
// program (stand_in_host.cpp): the stand-in itself runs there, every request it gets is relayed
// to the handler here and answered with its reply, and the calls below are asked of the host
// (stand_in_client.cpp). All of the above holds the same, each request a little later.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantorel::test {

// One request exactly as the stand-in read it off the wire.
struct received {
  std::string method{};  // "GET", "POST", ...
  std::string target{};  // request-target as sent: path + "?" + query, not decoded
  std::vector<std::pair<std::string, std::string>> headers{};  // in arrival order, names as sent
  std::string body{};                                          // raw bytes
  int connection = 0;  // 0-based index of the TCP/TLS connection it arrived on

  // First header with this name (case-insensitive), value with surrounding blanks trimmed.
  std::optional<std::string> header(std::string_view name) const;
  // How many headers carry this name (case-insensitive).
  int header_count(std::string_view name) const;
  // The target before any '?'.
  std::string path() const;
};

// Ways to misbehave instead of answering normally.
enum class fault {
  none,
  // Read the request, then close the connection (TLS close_notify, then FIN) without a byte of
  // answer. Note: when this happens on a reused keep-alive connection libcurl retries the request
  // once on a fresh connection, so the handler sees it again.
  close_before_reply,
  // Read the request, then reset the connection (TCP RST) without a byte of answer. As for
  // close_before_reply, libcurl retries once on a fresh connection when the connection was reused.
  reset,
  // Send the whole answer, not saying that the connection ends, then close it at once: the TLS
  // close_notify and the FIN go out together with the answer, so that a client that has read the
  // answer finds the connection closing before it sends anything more. The way a server closes
  // a kept-alive connection it will not keep any longer.
  close_after_reply,
  // Send the status line and headers announcing Content-Length N, then only N/2 bytes of the body
  // (or, for an empty body, announce 16 bytes and send none), then close as above.
  truncate_body,
  // Read the request and send nothing at all until the stand-in is destroyed.
  stall,
  // As truncate_body, but then keep the connection open and silent until the stand-in is
  // destroyed: an answer that stops in the middle of its body.
  stall_in_body,
  // Send the status line and headers announcing the whole body, then one byte of the body every
  // `drip_every` until it is all sent or the stand-in is destroyed: an answer that is never slow
  // enough to be cut for low speed, yet takes its time to end.
  drip,
};

struct reply {
  int status = 200;
  std::string body{};
  // Empty: no Content-Type header is sent.
  std::string content_type = "application/json; charset=utf-8";
  // Extra headers, sent in this order after Content-Type and Content-Length (e.g. Set-Cookie,
  // Location). A "Connection: close" here makes the stand-in close the connection after this reply.
  // A "Content-Length" here replaces the one the stand-in would send (the body is sent as is).
  std::vector<std::pair<std::string, std::string>> headers{};
  fault fault_kind = fault::none;
  // Wait this long (after the handler returned) before answering. Cut short by destruction.
  std::chrono::milliseconds delay{0};
  // For fault::drip: the pause before each byte of the body.
  std::chrono::milliseconds drip_every{500};
};

// Which server certificate the stand-in presents. Only `good` should pass verification against
// ca_pem() with peer and host checks on.
enum class cert_kind {
  good,         // signed by the test CA, SAN DNS:localhost, IP:127.0.0.1, IP:::1, valid now
  expired,      // as good, but valid from now-3 days to now-1 day
  wrong_host,   // as good, but the only SAN is DNS:wrong-host.invalid
  untrusted,    // signed by a second CA that ca_pem() does not contain
  self_signed,  // as good, but signed by its own key, not by the test CA
  // good on the first connection, self_signed on every later one: a server that another took
  // the place of between two connections
  self_signed_after_first,
};

// The kind of keys the certificates are made with. Wine's check of an ECDSA signature on a
// certificate fails now and then (about one in a hundred), which the Windows tests would read as
// the program's fault: they use RSA keys, made once a process.
enum class key_kind { ec, rsa };
// The keys unless a test asks for others: RSA in a test program built for Windows.
#ifdef _WIN32
inline constexpr key_kind DEFAULT_KEYS = key_kind::rsa;
#else
inline constexpr key_kind DEFAULT_KEYS = key_kind::ec;
#endif

class stand_in {
 public:
  using handler = std::function<reply(const received&)>;

  // Makes the certificates, binds the listening sockets and starts serving. Throws
  // std::runtime_error if any of that fails.
  explicit stand_in(handler h, cert_kind cert = cert_kind::good, key_kind keys = DEFAULT_KEYS);
  // Stops promptly, even with stalled, delayed or idle open connections, and joins all threads.
  // A handler call that is running is waited for.
  ~stand_in();

  stand_in(const stand_in&) = delete;
  stand_in& operator=(const stand_in&) = delete;

  // "https://localhost:PORT", no trailing slash.
  std::string base() const;
  std::uint16_t port() const;
  // PEM of the test CA the client must trust.
  const std::string& ca_pem() const;
  // Snapshot of every complete request read so far, in arrival order. Thread-safe. A request is
  // recorded before the handler is called for it.
  std::vector<received> requests() const;
  // TCP connections accepted so far, including ones whose TLS handshake then failed.
  int connections() const;
  // true: stops listening, so that every new connection is refused (connections already open
  // stay as they are); false: listens again on the same port. Returns once done. Any thread, the
  // handler included. Throws std::runtime_error when the port cannot be had again.
  void refuse_connections(bool refuse);

 private:
  struct state;
  std::unique_ptr<state> state_;
};

}  // namespace vantorel::test
