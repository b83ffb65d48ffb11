#include "stand_in.h"

#include "stand_in_common.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <list>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace vantorel::test {

namespace {

constexpr std::size_t MAX_HEAD_BYTES = 1 << 20;        // request line + headers
constexpr std::uint64_t MAX_BODY_BYTES = 64ull << 20;  // request body
// A body up to this size goes out in one write with its head, so in one TLS record.
constexpr std::size_t ONE_WRITE_BYTES = 64u << 10;
constexpr long DAY_S = 24L * 60 * 60;

using common::iequals;
using common::trim;

// True if the comma-separated header value holds `token` (case-insensitive).
bool has_token(std::string_view value, std::string_view token) {
  while (!value.empty()) {
    std::size_t comma = value.find(',');
    std::string_view item = trim(value.substr(0, comma));
    if (iequals(item, token)) return true;
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return false;
}
// The reason phrases of the statuses the tests answer with, and of a refused request.
const char* reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 302:
      return "Found";
    case 400:
      return "Bad Request";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    default:
      return "Status";
  }
}

[[noreturn]] void fail(const std::string& what) {
  std::string msg = "stand_in: " + what;
  unsigned long code = ERR_get_error();
  if (code != 0) {
    char buf[256];
    ERR_error_string_n(code, buf, sizeof buf);
    msg += " (";
    msg += buf;
    msg += ")";
  }
  ERR_clear_error();
  throw std::runtime_error(msg);
}

[[noreturn]] void fail_errno(const std::string& what) {
  throw std::runtime_error("stand_in: " + what + ": " + std::strerror(errno));
}

class unique_fd {
 public:
  unique_fd() = default;
  explicit unique_fd(int fd) : fd_(fd) {}
  unique_fd(unique_fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  unique_fd& operator=(unique_fd&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  unique_fd(const unique_fd&) = delete;
  unique_fd& operator=(const unique_fd&) = delete;
  ~unique_fd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

template <typename T, void (*Free)(T*)>
struct ossl_deleter {
  void operator()(T* p) const { Free(p); }
};
using pkey_ptr = std::unique_ptr<EVP_PKEY, ossl_deleter<EVP_PKEY, EVP_PKEY_free>>;
using x509_ptr = std::unique_ptr<X509, ossl_deleter<X509, X509_free>>;
using ctx_ptr = std::unique_ptr<SSL_CTX, ossl_deleter<SSL_CTX, SSL_CTX_free>>;
using bio_ptr = std::unique_ptr<BIO, ossl_deleter<BIO, BIO_free_all>>;
using bn_ptr = std::unique_ptr<BIGNUM, ossl_deleter<BIGNUM, BN_free>>;
using pkey_ctx_ptr = std::unique_ptr<EVP_PKEY_CTX, ossl_deleter<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;

// One of three RSA keys (the CA's, the server's, the stray CA's) made once for the process: making
// one takes a good part of a second.
pkey_ptr shared_rsa_key(int which) {
  static std::mutex making;
  static EVP_PKEY* keys[3] = {nullptr, nullptr, nullptr};
  const std::lock_guard<std::mutex> lock(making);
  EVP_PKEY*& key = keys[which];
  if (key == nullptr) key = EVP_RSA_gen(2048);
  if (key == nullptr || EVP_PKEY_up_ref(key) != 1) fail("cannot generate RSA key");
  return pkey_ptr(key);
}

pkey_ptr make_key() {
  pkey_ctx_ptr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  if (!ctx || EVP_PKEY_keygen_init(ctx.get()) <= 0 ||
      EVP_PKEY_CTX_set_group_name(ctx.get(), "P-256") <= 0) {
    fail("cannot set up EC key generation");
  }
  EVP_PKEY* key = nullptr;
  if (EVP_PKEY_generate(ctx.get(), &key) <= 0) fail("cannot generate EC key");
  return pkey_ptr(key);
}

void add_ext(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (ext == nullptr) fail(std::string("cannot build extension ") + value);
  int ok = X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
  if (ok != 1) fail("cannot add extension");
}

struct cert_params {
  std::string common_name{};
  long valid_from = -DAY_S;  // seconds from now
  long valid_to = DAY_S;
  bool is_ca = false;
  std::string san{};  // leaf only
};

// Makes a certificate for `key`. With `issuer` null it is self-signed by `key`, otherwise
// signed by `issuer_key` under `issuer`'s name.
x509_ptr make_cert(const cert_params& p, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuer_key) {
  x509_ptr cert(X509_new());
  if (!cert) fail("X509_new");
  X509* c = cert.get();
  if (X509_set_version(c, X509_VERSION_3) != 1) fail("X509_set_version");

  bn_ptr serial(BN_new());
  if (!serial || BN_rand(serial.get(), 63, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) != 1 ||
      BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(c)) == nullptr) {
    fail("cannot set serial number");
  }

  if (X509_gmtime_adj(X509_getm_notBefore(c), p.valid_from) == nullptr ||
      X509_gmtime_adj(X509_getm_notAfter(c), p.valid_to) == nullptr) {
    fail("cannot set validity");
  }

  X509_NAME* name = X509_get_subject_name(c);
  const auto* org = reinterpret_cast<const unsigned char*>("Vantorel tests");
  const auto* cn = reinterpret_cast<const unsigned char*>(p.common_name.c_str());
  if (X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, org, -1, -1, 0) != 1 ||
      X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, cn, -1, -1, 0) != 1) {
    fail("cannot set subject name");
  }
  X509* signer = issuer != nullptr ? issuer : c;
  if (X509_set_issuer_name(c, X509_get_subject_name(signer)) != 1) fail("cannot set issuer");
  if (X509_set_pubkey(c, key) != 1) fail("X509_set_pubkey");

  if (p.is_ca) {
    add_ext(c, signer, NID_basic_constraints, "critical,CA:TRUE");
    add_ext(c, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    add_ext(c, signer, NID_subject_key_identifier, "hash");
  } else {
    add_ext(c, signer, NID_basic_constraints, "critical,CA:FALSE");
    add_ext(c, signer, NID_key_usage, "critical,digitalSignature");
    add_ext(c, signer, NID_ext_key_usage, "serverAuth");
    add_ext(c, signer, NID_subject_key_identifier, "hash");
    add_ext(c, signer, NID_authority_key_identifier, "keyid:always");
    add_ext(c, signer, NID_subject_alt_name, p.san.c_str());
  }

  if (X509_sign(c, issuer_key != nullptr ? issuer_key : key, EVP_sha256()) <= 0) {
    fail("cannot sign certificate");
  }
  return cert;
}

std::string to_pem(X509* cert) {
  bio_ptr bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_X509(bio.get(), cert) != 1) fail("cannot write PEM");
  char* data = nullptr;
  long len = BIO_get_mem_data(bio.get(), &data);
  if (len <= 0 || data == nullptr) fail("empty PEM");
  return std::string(data, static_cast<std::size_t>(len));
}

// Listens on the loopback address of `family`. On failure returns an empty fd and sets `error`.
unique_fd listen_on(int family, std::uint16_t port, int& error) {
  error = 0;
  unique_fd fd(::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) {
    error = errno;
    return fd;
  }
  int one = 1;
  ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  int rc = -1;
  if (family == AF_INET) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    rc = ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&a), sizeof a);
  } else {
    ::setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(port);
    a.sin6_addr = in6addr_loopback;
    rc = ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&a), sizeof a);
  }
  if (rc != 0 || ::listen(fd.get(), 128) != 0) {
    error = errno;
    fd.reset();
  }
  return fd;
}

std::uint16_t bound_port(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) fail_errno("getsockname");
  return ntohs(a.sin_port);
}

// One TLS connection with the reading and writing the server loop needs.
class tls_conn {
 public:
  tls_conn(SSL_CTX* ctx, int fd) : ssl_(SSL_new(ctx)), fd_(fd) {
    if (ssl_ == nullptr || SSL_set_fd(ssl_, fd) != 1) broken_ = true;
  }
  tls_conn(const tls_conn&) = delete;
  tls_conn& operator=(const tls_conn&) = delete;
  ~tls_conn() { SSL_free(ssl_); }

  bool handshake() {
    if (ssl_ == nullptr || broken_) return false;
    ERR_clear_error();
    if (SSL_accept(ssl_) == 1) {
      open_ = true;
      return true;
    }
    broken_ = true;
    ERR_clear_error();
    return false;
  }

  // Appends what arrives next to `buf`. False on end of stream or error.
  bool fill(std::string& buf) {
    if (broken_) return false;
    char chunk[16384];
    std::size_t n = 0;
    ERR_clear_error();
    if (SSL_read_ex(ssl_, chunk, sizeof chunk, &n) == 1) {
      buf.append(chunk, n);
      return true;
    }
    int err = SSL_get_error(ssl_, 0);
    if (err != SSL_ERROR_ZERO_RETURN) broken_ = true;  // a clean close_notify can be answered
    ERR_clear_error();
    return false;
  }

  // Holds back what is written until close_gracefully(true).
  void cork() { set_cork(true); }

  // Ends the connection with a reset rather than a FIN when the socket is closed.
  void reset_on_close() {
    linger now{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &now, sizeof now);
  }

  bool write(std::string_view data) {
    while (!data.empty()) {
      if (broken_) return false;
      std::size_t n = 0;
      std::size_t want = std::min<std::size_t>(data.size(), 1 << 20);
      ERR_clear_error();
      if (SSL_write_ex(ssl_, data.data(), want, &n) != 1) {
        broken_ = true;
        ERR_clear_error();
        return false;
      }
      data.remove_prefix(n);
    }
    return true;
  }

  // Sends close_notify and FIN, then waits (briefly) for the peer to close its side, so the
  // peer reads everything we sent before the socket goes away. With `corked`, what was written
  // since cork() goes out together with them.
  void close_gracefully(bool corked = false) {
    if (open_ && !broken_) {
      ERR_clear_error();
      SSL_shutdown(ssl_);
      ERR_clear_error();
    }
    ::shutdown(fd_, SHUT_WR);
    if (corked) set_cork(false);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    char scratch[4096];
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          until - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{fd_, POLLIN, 0};
      int rc = ::poll(&p, 1, static_cast<int>(left.count()));
      if (rc < 0 && errno == EINTR) continue;
      if (rc <= 0) break;
      ssize_t got = ::recv(fd_, scratch, sizeof scratch, 0);
      if (got <= 0) break;
    }
  }

 private:
  void set_cork(bool on) {
    int value = on ? 1 : 0;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_CORK, &value, sizeof value);
  }

  SSL* ssl_;
  int fd_;
  bool open_ = false;
  bool broken_ = false;
};

struct request_read {
  enum kind { ok, closed, refused } what = closed;
  std::string refusal{};  // for refused: why, sent back in a 400
  bool keep = false;      // for ok: the client lets the connection stay open
  received req{};
};

// Reads one HTTP/1.1 request off `conn`, keeping whatever follows it in `buf`.
request_read read_request(tls_conn& conn, std::string& buf, const std::atomic<bool>& stopping) {
  request_read out;
  const auto refuse = [&out](std::string why) {
    out.what = request_read::refused;
    out.refusal = std::move(why);
    return out;
  };

  std::size_t head_end = std::string::npos;
  std::size_t searched = 0;
  for (;;) {
    head_end = buf.find("\r\n\r\n", searched);
    if (head_end != std::string::npos) break;
    if (buf.size() > MAX_HEAD_BYTES) return refuse("request head too large");
    searched = buf.size() >= 3 ? buf.size() - 3 : 0;
    if (stopping || !conn.fill(buf)) return out;
  }
  if (head_end > MAX_HEAD_BYTES) return refuse("request head too large");

  const std::string_view head(buf.data(), head_end);
  const std::size_t line_end = std::min(head.find("\r\n"), head.size());
  const std::string_view line = head.substr(0, line_end);
  const std::size_t sp1 = line.find(' ');
  const std::size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
  if (sp1 == 0 || sp2 == std::string_view::npos || sp2 == sp1 + 1) {
    return refuse("malformed request line");
  }
  if (line.substr(sp2 + 1) != "HTTP/1.1") return refuse("only HTTP/1.1 is served");
  received& req = out.req;
  req.method = std::string(line.substr(0, sp1));
  req.target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));

  for (std::string_view rest = head.substr(line_end); !rest.empty();) {
    rest.remove_prefix(2);  // the CR LF ending the line before
    const std::string_view h = rest.substr(0, rest.find("\r\n"));
    rest.remove_prefix(h.size());
    const std::size_t colon = h.find(':');
    if (colon == 0 || colon == std::string_view::npos) return refuse("malformed header line");
    req.headers.emplace_back(std::string(h.substr(0, colon)), std::string(h.substr(colon + 1)));
  }

  if (req.header("Transfer-Encoding")) return refuse("chunked request bodies are not read");
  std::uint64_t length = 0;
  bool have_length = false;
  for (const auto& [name, value] : req.headers) {
    if (!iequals(name, "Content-Length")) continue;
    const std::string_view v = trim(value);
    std::uint64_t n = 0;
    const auto [ptr, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    if (v.empty() || ec != std::errc{} || ptr != v.data() + v.size() ||
        (have_length && n != length)) {
      return refuse("bad Content-Length");
    }
    length = n;
    have_length = true;
  }
  if (length > MAX_BODY_BYTES) return refuse("request body too large");

  buf.erase(0, head_end + 4);
  const auto body_len = static_cast<std::size_t>(length);
  while (buf.size() < body_len) {
    if (stopping || !conn.fill(buf)) return out;
  }
  req.body = buf.substr(0, body_len);
  buf.erase(0, body_len);

  const auto connection = req.header("Connection");
  out.keep = !(connection && has_token(*connection, "close"));
  out.what = request_read::ok;
  return out;
}

// The status line and headers of `out`, announcing a body of `announced` bytes; with `close`,
// they say the connection ends after it (unless the reply's own headers say so already).
std::string reply_head(const reply& out, std::size_t announced, bool close) {
  std::string head = "HTTP/1.1 " + std::to_string(out.status) + " " + reason(out.status) + "\r\n";
  bool own_length = false;
  bool own_connection = false;
  for (const auto& [name, value] : out.headers) {
    own_length = own_length || iequals(name, "Content-Length");
    own_connection = own_connection || iequals(name, "Connection");
  }
  if (!out.content_type.empty()) head += "Content-Type: " + out.content_type + "\r\n";
  if (!own_length) head += "Content-Length: " + std::to_string(announced) + "\r\n";
  for (const auto& [name, value] : out.headers)
    head += name + ": " + value + "\r\n";
  if (close && !own_connection) head += "Connection: close\r\n";
  return head + "\r\n";
}

std::string refusal_reply(const std::string& why) {
  const std::string body = why + "\n";
  return "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

}  // namespace

struct stand_in::state {
  struct conn {
    int index = 0;
    int fd = -1;  // guarded by conns_mutex; -1 once closed
    std::atomic<bool> done{false};
    std::thread thread;
  };

  handler serve_fn;
  std::mutex handler_mutex;

  ctx_ptr tls;
  ctx_ptr tls_after_first;  // for the connections after the first, when they differ
  std::string ca;
  std::uint16_t bound = 0;
  unique_fd listen4, listen6;
  bool has_v6 = false;
  unique_fd wake_read, wake_write;

  // refuse_connections(): what is asked and what the accept loop has done, under listen_mutex.
  std::mutex listen_mutex;
  std::condition_variable listen_cv;
  bool want_refuse = false;
  bool refusing = false;
  std::string listen_error;

  std::atomic<bool> stopping{false};
  std::mutex stop_mutex;
  std::condition_variable stop_cv;

  mutable std::mutex requests_mutex;
  std::vector<received> log;

  std::atomic<int> accepted{0};
  std::mutex conns_mutex;
  std::list<std::unique_ptr<conn>> conns;
  std::thread acceptor;

  state(handler h, cert_kind kind, key_kind keys);
  void start();
  void stop();

  void accept_loop();
  // Closes or reopens the listening sockets as refuse_connections() asked. Accept thread only.
  void apply_refusal();
  void wake();
  void reap_finished();
  // Serves one connection: reads each request, applies the reply's fault, writes the reply.
  void serve(conn& c);
  // Reads and answers requests until the connection is done; true when it ends with a graceful
  // close (close_notify, FIN), false when it is just dropped.
  bool converse(tls_conn& link, int index);
  // What becomes of the connection after an answer.
  enum class after_answer { read_more, close, drop };
  after_answer answer(tls_conn& link, const reply& out, bool keep);
  void close_fd(conn& c);
  void record(const received& r);
  reply call_handler(const received& r);

  // Waits until `d` has passed or the stand-in is stopping; true if it is stopping.
  bool wait_or_stop(std::chrono::milliseconds d);
  void wait_for_stop();
};

stand_in::state::state(handler h, cert_kind kind, key_kind keys) : serve_fn(std::move(h)) {
  // Certificates. The returned CA is always `trusted_ca`; for `untrusted` the leaf is signed by a
  // second, unrelated CA, for `self_signed` by its own key.
  const bool rsa = keys == key_kind::rsa;
  pkey_ptr ca_key = rsa ? shared_rsa_key(0) : make_key();
  x509_ptr trusted_ca =
      make_cert({.common_name = "Vantorel Test CA", .is_ca = true}, ca_key.get(), nullptr, nullptr);
  ca = to_pem(trusted_ca.get());

  pkey_ptr stray_key;
  x509_ptr stray_ca;
  X509* issuer = trusted_ca.get();
  EVP_PKEY* issuer_key = ca_key.get();
  if (kind == cert_kind::untrusted) {
    stray_key = rsa ? shared_rsa_key(2) : make_key();
    stray_ca = make_cert({.common_name = "Vantorel Stray CA", .is_ca = true}, stray_key.get(),
                         nullptr, nullptr);
    issuer = stray_ca.get();
    issuer_key = stray_key.get();
  }

  cert_params leaf{.common_name = "localhost", .san = "DNS:localhost,IP:127.0.0.1,IP:::1"};
  if (kind == cert_kind::expired) {
    leaf.valid_from = -3 * DAY_S;
    leaf.valid_to = -DAY_S;
  } else if (kind == cert_kind::wrong_host) {
    leaf.common_name = "wrong-host.invalid";
    leaf.san = "DNS:wrong-host.invalid";
  }
  pkey_ptr leaf_key = rsa ? shared_rsa_key(1) : make_key();
  const auto context_for = [&](X509* cert) {
    ctx_ptr made(SSL_CTX_new(TLS_server_method()));
    if (!made) fail("SSL_CTX_new");
    if (SSL_CTX_set_min_proto_version(made.get(), TLS1_2_VERSION) != 1 ||
        SSL_CTX_use_certificate(made.get(), cert) != 1 ||
        SSL_CTX_use_PrivateKey(made.get(), leaf_key.get()) != 1 ||
        SSL_CTX_check_private_key(made.get()) != 1) {
      fail("cannot set up the TLS context");
    }
    return made;
  };
  const x509_ptr self_signed = make_cert(leaf, leaf_key.get(), nullptr, nullptr);
  const x509_ptr signed_by_issuer = make_cert(leaf, leaf_key.get(), issuer, issuer_key);
  tls = context_for(kind == cert_kind::self_signed ? self_signed.get() : signed_by_issuer.get());
  if (kind == cert_kind::self_signed_after_first) tls_after_first = context_for(self_signed.get());

  // Sockets: 127.0.0.1 on an ephemeral port, and ::1 on the same port when the machine has IPv6
  // loopback, so whichever address "localhost" resolves to first reaches us. If another program
  // already holds ::1 on that port, pick a new port rather than let it answer for us.
  for (int attempt = 0; attempt < 20 && !listen4; ++attempt) {
    int error = 0;
    unique_fd v4 = listen_on(AF_INET, 0, error);
    if (!v4) {
      errno = error;
      fail_errno("cannot listen on 127.0.0.1");
    }
    std::uint16_t p = bound_port(v4.get());
    unique_fd v6 = listen_on(AF_INET6, p, error);
    if (!v6 && error == EADDRINUSE) continue;
    listen4 = std::move(v4);
    listen6 = std::move(v6);
    has_v6 = static_cast<bool>(listen6);
    bound = p;
  }
  if (!listen4) fail("no free port for both 127.0.0.1 and ::1");

  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0) fail_errno("pipe2");
  wake_read = unique_fd(pipe_fds[0]);
  wake_write = unique_fd(pipe_fds[1]);
}

void stand_in::state::start() {
  acceptor = std::thread([this] { accept_loop(); });
}

void stand_in::state::stop() {
  {
    std::lock_guard<std::mutex> lock(stop_mutex);
    stopping = true;
  }
  stop_cv.notify_all();
  wake();
  {
    std::lock_guard<std::mutex> lock(listen_mutex);
    listen_cv.notify_all();
  }
  if (acceptor.joinable()) acceptor.join();

  // No new connections from here on. Wake every thread blocked on its socket.
  {
    std::lock_guard<std::mutex> lock(conns_mutex);
    for (auto& c : conns) {
      if (c->fd >= 0) ::shutdown(c->fd, SHUT_RDWR);
    }
  }
  for (auto& c : conns) {
    if (c->thread.joinable()) c->thread.join();
  }
  conns.clear();
}

bool stand_in::state::wait_or_stop(std::chrono::milliseconds d) {
  std::unique_lock<std::mutex> lock(stop_mutex);
  return stop_cv.wait_for(lock, d, [this] { return stopping.load(); });
}

void stand_in::state::wait_for_stop() {
  std::unique_lock<std::mutex> lock(stop_mutex);
  stop_cv.wait(lock, [this] { return stopping.load(); });
}

void stand_in::state::accept_loop() {
  // Writing to a socket the client already closed raises SIGPIPE. Block it in this thread and so
  // in every connection thread started from here; the signal then stays pending on the writing
  // thread and is dropped when that thread ends, and the write just fails with EPIPE.
  sigset_t pipe_set;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_set, nullptr);

  while (!stopping) {
    apply_refusal();
    // A closed listening socket is -1 here, which poll() passes over.
    pollfd fds[3] = {
        {wake_read.get(), POLLIN, 0}, {listen4.get(), POLLIN, 0}, {listen6.get(), POLLIN, 0}};
    const nfds_t count = 3;
    int rc = ::poll(fds, count, 1000);
    if (rc < 0 && errno != EINTR) break;
    if (stopping) break;
    reap_finished();
    if (rc <= 0) continue;
    if ((fds[0].revents & POLLIN) != 0) {
      char drained[64];
      while (::read(wake_read.get(), drained, sizeof drained) > 0) {
      }
    }
    for (nfds_t i = 1; i < count; ++i) {
      if (fds[i].fd < 0 || (fds[i].revents & POLLIN) == 0) continue;
      int fd = ::accept4(fds[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;  // the client gave up already, or a transient error
      int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      auto c = std::make_unique<conn>();
      c->index = accepted.fetch_add(1);
      c->fd = fd;
      conn& ref = *c;
      try {
        ref.thread = std::thread([this, &ref] {
          serve(ref);
          ref.done = true;
        });
      } catch (const std::system_error&) {
        ::close(fd);  // out of threads: drop this client
        continue;
      }
      std::lock_guard<std::mutex> lock(conns_mutex);
      conns.push_back(std::move(c));
    }
  }
}

void stand_in::state::wake() {
  char byte = 1;
  [[maybe_unused]] ssize_t n = ::write(wake_write.get(), &byte, 1);
}

void stand_in::state::apply_refusal() {
  std::lock_guard<std::mutex> lock(listen_mutex);
  if (want_refuse == refusing) return;
  if (want_refuse) {
    listen4.reset();
    listen6.reset();
  } else {
    int error = 0;
    listen4 = listen_on(AF_INET, bound, error);
    if (listen4 && has_v6) listen6 = listen_on(AF_INET6, bound, error);
    if (!listen4 || (has_v6 && !listen6)) {
      listen_error = std::string("cannot listen again on port ") + std::to_string(bound) + ": " +
                     std::strerror(error);
    }
  }
  refusing = want_refuse;
  listen_cv.notify_all();
}

void stand_in::state::reap_finished() {
  std::list<std::unique_ptr<conn>> finished;
  {
    std::lock_guard<std::mutex> lock(conns_mutex);
    for (auto it = conns.begin(); it != conns.end();) {
      auto next = std::next(it);
      if ((*it)->done) finished.splice(finished.end(), conns, it);
      it = next;
    }
  }
  for (auto& c : finished)
    c->thread.join();
}

void stand_in::state::close_fd(conn& c) {
  std::lock_guard<std::mutex> lock(conns_mutex);
  if (c.fd >= 0) ::close(c.fd);
  c.fd = -1;
}

void stand_in::state::record(const received& r) {
  std::lock_guard<std::mutex> lock(requests_mutex);
  log.push_back(r);
}

reply stand_in::state::call_handler(const received& r) {
  std::lock_guard<std::mutex> lock(handler_mutex);
  return common::handled(serve_fn, r);
}

void stand_in::state::serve(conn& c) {
  {
    tls_conn link(c.index > 0 && tls_after_first ? tls_after_first.get() : tls.get(), c.fd);
    if (link.handshake() && converse(link, c.index) && !stopping) link.close_gracefully();
  }
  close_fd(c);
}

bool stand_in::state::converse(tls_conn& link, int index) {
  std::string buf;
  for (;;) {
    request_read in = read_request(link, buf, stopping);
    if (in.what == request_read::closed) return true;
    if (in.what == request_read::refused) {
      link.write(refusal_reply(in.refusal));
      return true;
    }
    in.req.connection = index;
    record(in.req);
    const after_answer after = answer(link, call_handler(in.req), in.keep);
    if (after != after_answer::read_more) return after == after_answer::close;
  }
}

stand_in::state::after_answer stand_in::state::answer(tls_conn& link, const reply& out, bool keep) {
  if (out.delay.count() > 0 && wait_or_stop(out.delay)) return after_answer::drop;
  if (stopping) return after_answer::drop;
  for (const auto& [name, value] : out.headers) {
    if (iequals(name, "Connection") && has_token(value, "close")) keep = false;
  }
  switch (out.fault_kind) {
    case fault::none: {
      const std::string head = reply_head(out, out.body.size(), !keep);
      const bool sent = out.body.size() <= ONE_WRITE_BYTES
                            ? link.write(head + out.body)
                            : link.write(head) && link.write(out.body);
      if (!sent) return after_answer::drop;
      break;
    }
    case fault::close_before_reply:
      return after_answer::close;
    case fault::reset:
      link.reset_on_close();
      return after_answer::drop;
    case fault::close_after_reply:
      link.cork();
      link.write(reply_head(out, out.body.size(), false) + out.body);
      link.close_gracefully(/*corked=*/true);
      return after_answer::drop;
    case fault::truncate_body:
    case fault::stall_in_body: {
      // The client must not learn from the head that the connection ends.
      const std::size_t announced = out.body.empty() ? 16 : out.body.size();
      if (!link.write(reply_head(out, announced, false) +
                      out.body.substr(0, out.body.size() / 2))) {
        return after_answer::drop;
      }
      if (out.fault_kind == fault::truncate_body) return after_answer::close;
      wait_for_stop();
      return after_answer::drop;
    }
    case fault::stall:
      wait_for_stop();
      return after_answer::drop;
    case fault::drip:
      if (!link.write(reply_head(out, out.body.size(), !keep))) return after_answer::drop;
      for (const char byte : out.body) {
        if (wait_or_stop(out.drip_every) || !link.write(std::string_view(&byte, 1))) {
          return after_answer::drop;
        }
      }
      break;
  }
  return keep ? after_answer::read_more : after_answer::close;
}

stand_in::stand_in(handler h, cert_kind cert, key_kind keys)
    : state_(std::make_unique<state>(std::move(h), cert, keys)) {
  state_->start();
}

stand_in::~stand_in() {
  state_->stop();
}

std::uint16_t stand_in::port() const {
  return state_->bound;
}

const std::string& stand_in::ca_pem() const {
  return state_->ca;
}

std::vector<received> stand_in::requests() const {
  std::lock_guard<std::mutex> lock(state_->requests_mutex);
  return state_->log;
}

int stand_in::connections() const {
  return state_->accepted.load();
}

void stand_in::refuse_connections(bool refuse) {
  state& s = *state_;
  std::unique_lock<std::mutex> lock(s.listen_mutex);
  s.want_refuse = refuse;
  s.listen_error.clear();
  s.wake();
  s.listen_cv.wait(lock, [&] { return s.refusing == refuse || s.stopping; });
  if (!s.listen_error.empty()) throw std::runtime_error("stand_in: " + s.listen_error);
}

}  // namespace vantorel::test