#include "stand_in_wire.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

#include <limits>
#include <utility>

namespace vantorel::test::wire {

namespace {

// More than any message the tests make (the stand-in takes request bodies up to 64 MiB).
constexpr std::uint32_t MAX_FRAME_BYTES = 256u << 20;

#ifdef _WIN32
using io_size = int;
constexpr int SEND_FLAGS = 0;
SOCKET native(socket_handle s) {
  return static_cast<SOCKET>(s);
}
void close_socket(socket_handle s) {
  ::closesocket(native(s));
}
std::string last_error() {
  return "Winsock error " + std::to_string(::WSAGetLastError());
}
#else
using io_size = std::size_t;
// A peer that is gone makes the write fail rather than raise SIGPIPE.
constexpr int SEND_FLAGS = MSG_NOSIGNAL;
int native(socket_handle s) {
  return s;
}
void close_socket(socket_handle s) {
  ::close(s);
}
std::string last_error() {
  return std::strerror(errno);
}
#endif

// Least significant byte first: a u16 of 0x1234 goes out as 0x34 then 0x12, and a negative i64
// goes out as its two's-complement bits through the uint64 cast.
template <typename T>
void put_le(std::string& out, T v) {
  for (std::size_t i = 0; i < sizeof(T); ++i)
    out.push_back(static_cast<char>((static_cast<std::uint64_t>(v) >> (8 * i)) & 0xFF));
}

// Needs at least sizeof(T) bytes, which reader::take guarantees. Each char goes through unsigned
// char first, so bytes above 0x7F do not sign-extend into the higher bytes.
template <typename T>
T get_le(std::string_view bytes) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i)
    v |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
  return static_cast<T>(v);
}

// Refuses counts above MAX_FRAME_BYTES, so a size_t can never be cut short to a u32 that reads
// back as a different count.
std::uint32_t count_of(std::size_t n) {
  if (n > MAX_FRAME_BYTES) throw malformed("stand-in host: too much for one message");
  return static_cast<std::uint32_t>(n);
}

// Order and duplicates are kept: the count, then each name and value as text, which take_headers
// reads back the same way.
void put_headers(writer& w, const std::vector<std::pair<std::string, std::string>>& headers) {
  w.u32(count_of(headers.size()));
  for (const auto& [name, value] : headers)
    w.text(name).text(value);
}

std::vector<std::pair<std::string, std::string>> take_headers(reader& r) {
  std::vector<std::pair<std::string, std::string>> headers;
  // The count comes from the peer, so a count larger than the data makes take throw malformed
  // partway through.
  for (std::uint32_t n = r.u32(); n > 0; --n) {
    // The name is read into a variable first, because the order in which emplace_back's two
    // arguments are evaluated is unspecified, and the name must come before the value.
    std::string name = r.text();
    headers.emplace_back(std::move(name), r.text());
  }
  return headers;
}

}  // namespace

// A byte that names no enumerator reaches the final return false, so a peer's byte is checked here
// before it is cast; the two functions below work the same way.
bool is_cert_kind(std::uint8_t v) {
  switch (static_cast<cert_kind>(v)) {
    case cert_kind::good:
    case cert_kind::expired:
    case cert_kind::wrong_host:
    case cert_kind::untrusted:
    case cert_kind::self_signed:
    case cert_kind::self_signed_after_first:
      return true;
  }
  return false;
}

bool is_key_kind(std::uint8_t v) {
  switch (static_cast<key_kind>(v)) {
    case key_kind::ec:
    case key_kind::rsa:
      return true;
  }
  return false;
}

bool is_fault(std::uint8_t v) {
  switch (static_cast<fault>(v)) {
    case fault::none:
    case fault::close_before_reply:
    case fault::reset:
    case fault::close_after_reply:
    case fault::truncate_body:
    case fault::stall:
    case fault::stall_in_body:
    case fault::drip:
      return true;
  }
  return false;
}

writer& writer::u8(std::uint8_t v) {
  put_le(out_, v);
  return *this;
}
writer& writer::u16(std::uint16_t v) {
  put_le(out_, v);
  return *this;
}
writer& writer::u32(std::uint32_t v) {
  put_le(out_, v);
  return *this;
}
writer& writer::i64(std::int64_t v) {
  put_le(out_, v);
  return *this;
}
writer& writer::text(std::string_view v) {
  u32(count_of(v.size()));
  out_.append(v);
  return *this;
}

// Writes method, target, headers, body and connection in this order, which reader::request must
// follow.
writer& writer::request(const received& r) {
  text(r.method).text(r.target);
  put_headers(*this, r.headers);
  text(r.body);
  return i64(r.connection);
}

// Writes status, body, content type, headers, the fault byte, then delay and drip_every as counts
// that reader::reply reads back as milliseconds.
writer& writer::reply(const test::reply& r) {
  i64(r.status).text(r.body).text(r.content_type);
  put_headers(*this, r.headers);
  u8(static_cast<std::uint8_t>(r.fault_kind));
  return i64(r.delay.count()).i64(r.drip_every.count());
}

// The returned view points into the message body the reader was made from, so that body must
// outlive its use.
std::string_view reader::take(std::size_t n) {
  if (in_.size() < n) throw malformed("stand-in host: a message ends too early");
  const std::string_view taken = in_.substr(0, n);
  in_.remove_prefix(n);
  return taken;
}

std::uint8_t reader::u8() {
  return get_le<std::uint8_t>(take(1));
}
std::uint16_t reader::u16() {
  return get_le<std::uint16_t>(take(2));
}
std::uint32_t reader::u32() {
  return get_le<std::uint32_t>(take(4));
}
std::int64_t reader::i64() {
  return get_le<std::int64_t>(take(8));
}
// The length comes before the bytes: 03 00 00 00 'a' 'b' 'c' gives "abc".
std::string reader::text() {
  return std::string(take(u32()));
}

received reader::request() {
  received r;
  r.method = text();
  r.target = text();
  r.headers = take_headers(*this);
  r.body = text();
  const std::int64_t connection = i64();
  // The number must fit a non-negative int before it is narrowed.
  if (connection < 0 || connection > std::numeric_limits<int>::max()) {
    throw malformed("stand-in host: a connection number out of range");
  }
  r.connection = static_cast<int>(connection);
  return r;
}

test::reply reader::reply() {
  test::reply r;
  const std::int64_t status = i64();
  // Only three-digit statuses, 100 to 999, are accepted.
  if (status < 100 || status > 999) throw malformed("stand-in host: a status out of range");
  r.status = static_cast<int>(status);
  r.body = text();
  r.content_type = text();
  r.headers = take_headers(*this);
  const std::uint8_t f = u8();
  if (!is_fault(f)) throw malformed("stand-in host: an unknown fault");
  r.fault_kind = static_cast<fault>(f);
  r.delay = std::chrono::milliseconds(i64());
  r.drip_every = std::chrono::milliseconds(i64());
  return r;
}

// Call this after the last field; bytes left over mean the sender and the reader disagree on the
// layout.
void reader::end() const {
  if (!in_.empty()) throw malformed("stand-in host: a message has more than it should");
}

// TCP_NODELAY sends small frames, such as a request waiting for its answer, at once.
connection::connection(socket_handle s) : socket_(s) {
  int one = 1;
  ::setsockopt(native(s), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one),
               sizeof one);
}

// The moved-from object holds NO_SOCKET, so its destructor closes nothing.
connection::connection(connection&& other) noexcept
    : socket_(std::exchange(other.socket_, NO_SOCKET)) {}

connection& connection::operator=(connection&& other) noexcept {
  if (this != &other) {
    if (socket_ != NO_SOCKET) close_socket(socket_);
    socket_ = std::exchange(other.socket_, NO_SOCKET);
  }
  return *this;
}

connection::~connection() {
  if (socket_ != NO_SOCKET) close_socket(socket_);
}

connection::operator bool() const {
  return socket_ != NO_SOCKET;
}

bool connection::send_all(std::string_view bytes) {
  while (!bytes.empty()) {
    // Chunks of at most 1 MiB fit Winsock's int lengths. A partial send loops on for the rest.
    const std::size_t chunk = std::min<std::size_t>(bytes.size(), 1u << 20);
    const auto sent =
        ::send(native(socket_), bytes.data(), static_cast<io_size>(chunk), SEND_FLAGS);
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

bool connection::receive_all(char* to, std::size_t n) {
  while (n > 0) {
    const std::size_t chunk = std::min<std::size_t>(n, 1u << 20);
    const auto got = ::recv(native(socket_), to, static_cast<io_size>(chunk), 0);
    // 0 means the peer closed; a frame that ends partway reads as no message at all.
    if (got <= 0) return false;
    to += got;
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

// A kind with an empty body is sent as 01 00 00 00 followed by the kind byte.
bool connection::send(kind what, const writer& body) {
  if (socket_ == NO_SOCKET) return false;
  std::string frame;
  put_le(frame, count_of(body.bytes().size() + 1));
  put_le(frame, static_cast<std::uint8_t>(what));
  frame += body.bytes();
  return send_all(frame);
}

std::optional<message> connection::receive() {
  if (socket_ == NO_SOCKET) return std::nullopt;
  char length[4];
  if (!receive_all(length, sizeof length)) return std::nullopt;
  const auto n = get_le<std::uint32_t>(std::string_view(length, sizeof length));
  // A length of 0 cannot hold the kind byte, and one above the limit would make a huge allocation;
  // both throw rather than return nullopt.
  if (n == 0 || n > MAX_FRAME_BYTES) throw malformed("stand-in host: a frame of a wrong length");
  std::string frame(n, '\0');
  if (!receive_all(frame.data(), frame.size())) return std::nullopt;
  // The kind byte is not checked here; callers compare it with the kinds they expect.
  return message{.what = static_cast<kind>(static_cast<unsigned char>(frame[0])),
                 .body = frame.substr(1)};
}

// Keeps the handle open but makes a receive blocked on it, on another thread, return nullopt. The
// destructor closes the handle.
void connection::shut_down() {
#ifdef _WIN32
  if (socket_ != NO_SOCKET) ::shutdown(native(socket_), SD_BOTH);
#else
  if (socket_ != NO_SOCKET) ::shutdown(native(socket_), SHUT_RDWR);
#endif
}

connection connect_to_host(std::uint16_t port) {
#ifdef _WIN32
  // A function-local static, so Winsock is started once, even with several threads.
  static const bool started = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  if (!started) throw std::runtime_error("stand_in: Winsock does not start");
  const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) throw std::runtime_error("stand_in: no socket: " + last_error());
  // Wrapped before connect, so that the throw below still closes the socket through the
  // destructor.
  connection c(static_cast<socket_handle>(s));
#else
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) throw std::runtime_error("stand_in: no socket: " + last_error());
  connection c(s);
#endif
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(s, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
    throw std::runtime_error("stand_in: cannot reach vantorel_stand_in_host on port " +
                             std::to_string(port) + ": " + last_error());
  }
  return c;
}

}  // namespace vantorel::test::wire
