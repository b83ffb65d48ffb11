// The HTTPS transport: one libcurl handle kept for the run, so that every request after the first
// rides on the same TCP and TLS session.
#include <curl/curl.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "drive/charset.h"
#include "drive/drive.h"
#include "drive/transfer_causes.h"
#include "platform/platform.h"
#include "text/text.h"
#include "version.h"

namespace vantorel::drive {
namespace {

// Answers larger than this are not read to the end; they count as answers that are not JSON.
constexpr std::size_t MAX_ANSWER_BYTES = std::size_t{16} << 20;
// The longest request head libcurl sends, and what a head holds besides the target and cookie.
constexpr std::size_t MAX_REQUEST_HEAD_BYTES = std::size_t{1} << 20;
constexpr std::size_t HEAD_HEADERS_BYTES = 1024;
// How often a request in flight looks at the stop flag.
constexpr int STOP_POLL_MS = 50;
// How often a pause between tries looks at it.
constexpr std::chrono::milliseconds PAUSE_SLICE{20};

// The HTTPS client could not be made ready for a request.
transport_failure setup_failure(client_setup what) {
  transport_failure failure(cause::transport);
  failure.setup = what;
  return failure;
}

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] {
    // With SSLKEYLOGFILE set, libcurl opens that file as it starts and has OpenSSL write the
    // secrets of every connection to it, with which a capture of the traffic, cookie and all,
    // reads as plain text. libcurl looks at the variable only as it starts: it goes first. (On
    // Windows, with Schannel, this libcurl keeps no key log.)
    platform::forget_environment_variable("SSLKEYLOGFILE");
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
      throw setup_failure(client_setup::start);
    }
  });
}

// The host name in `base` ("https://HOST[:PORT]"), which the service's certificate must be made
// out for; "" when it has none.
std::string host_of(const std::string& base) {
  CURLU* url = curl_url();
  char* host = nullptr;
  std::string found;
  if (url != nullptr && curl_url_set(url, CURLUPART_URL, base.c_str(), 0) == CURLUE_OK &&
      curl_url_get(url, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
    found = host;
    // An IPv6 address, without its brackets.
    if (found.size() > 2 && found.front() == '[' && found.back() == ']') {
      found = found.substr(1, found.size() - 2);
    }
  }
  curl_free(host);
  curl_url_cleanup(url);
  return found;
}

template <typename T>
void set(CURL* easy, CURLoption option, T value) {
  if (curl_easy_setopt(easy, option, value) != CURLE_OK) {
    throw setup_failure(client_setup::options);
  }
}

// Whether the service has sent something on a kept-alive connection between two requests: with
// no request in flight that can only be the end of the connection (TLS close_notify, FIN or
// reset), so the connection is closing.
bool peer_spoke(curl_socket_t socket) {
  return socket != CURL_SOCKET_BAD && platform::socket_has_news(static_cast<std::uint64_t>(socket));
}

// The header lines of one request.
class header_list {
 public:
  header_list() = default;
  header_list(const header_list&) = delete;
  header_list& operator=(const header_list&) = delete;
  ~header_list() { curl_slist_free_all(list_); }

  void add(const std::string& line) {
    curl_slist* grown = curl_slist_append(list_, line.c_str());
    if (grown == nullptr) throw std::bad_alloc();
    list_ = grown;
  }
  curl_slist* get() const { return list_; }

 private:
  curl_slist* list_ = nullptr;
};

}  // namespace

struct connection::state {
  endpoint where;
  const std::atomic<bool>* stop = nullptr;
  CURL* easy = nullptr;
  // Transfers run through a multi handle so that the loop in send() can look at the stop flag
  // while a request is in flight; the multi handle also holds the connection between requests.
  CURLM* multi = nullptr;
  std::string body;
  bool too_large = false;
  std::string_view upload;  // what is left of a body sent through on_upload
  char error[CURL_ERROR_SIZE] = {};
  // The last answer's status and Retry-After.
  long status = 0;
  std::optional<std::string> retry_after;
  bool fresh_next = false;  // the next request goes on a new connection
  // The socket of the connection kept after the last request; CURL_SOCKET_BAD when none was.
  curl_socket_t kept = CURL_SOCKET_BAD;
  // Where the program checks the service's certificate itself: the host name it must be made out
  // for; whether a connection was opened since the last check that passed; what the last check
  // that failed found, for the request it stopped.
  std::string host;
  bool unchecked = false;
  std::optional<platform::certificate_check> refused;

  bool stopping() const { return stop != nullptr && stop->load(std::memory_order_relaxed); }

  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* s = static_cast<state*>(user);
    const std::size_t n = size * count;
    if (s->body.size() + n > MAX_ANSWER_BYTES) {
      s->too_large = true;
      return CURL_WRITEFUNC_ERROR;
    }
    s->body.append(data, n);
    return n;
  }

  // Feeds a body that libcurl cannot rewind. When a kept-alive connection turns out dead once a
  // request went out on it, libcurl sends the request again on a new connection, for which it
  // must rewind the body; with no seek callback it cannot, and the transfer fails instead
  // (CURLE_SEND_FAIL_REWIND). So the save is never sent twice behind our back: the service may
  // have received and done the first one before the connection died.
  static std::size_t on_upload(char* data, std::size_t size, std::size_t count, void* user) {
    auto* s = static_cast<state*>(user);
    const std::size_t n = std::min(size * count, s->upload.size());
    std::copy_n(s->upload.data(), n, data);
    s->upload.remove_prefix(n);
    return n;
  }

  // A new socket for a connection: its certificate is checked before the first request on it.
  static int on_socket(void* user, curl_socket_t, curlsocktype purpose) {
    if (purpose == CURLSOCKTYPE_IPCXN) static_cast<state*>(user)->unchecked = true;
    return CURL_SOCKOPT_OK;
  }

  // Called once the connection is up (its TLS handshake done) and before a byte of the request is
  // written on it. On a connection opened since the last passing check, has the system check the
  // certificate the service presented in the handshake; anything but a pass keeps the request
  // from being sent.
  static int on_prerequest(void* user, char*, char*, int, int) {
    auto* s = static_cast<state*>(user);
    if (!s->unchecked) return CURL_PREREQFUNC_OK;
    curl_tlssessioninfo* session = nullptr;
    // The check takes Schannel's handle of the TLS session, the one TLS layer of libcurl's
    // Windows build.
    if (curl_easy_getinfo(s->easy, CURLINFO_TLS_SSL_PTR, &session) != CURLE_OK ||
        session == nullptr || session->backend != CURLSSLBACKEND_SCHANNEL ||
        session->internals == nullptr) {
      s->refused = platform::certificate_check{.what = platform::certificate_check::verdict::failed,
                                               .said = "no TLS session to check"};
      return CURL_PREREQFUNC_ABORT;
    }
    platform::certificate_check check =
        platform::check_server_certificate(session->internals, s->host, s->where.ca_pem);
    if (check.what != platform::certificate_check::verdict::trusted) {
      s->refused = std::move(check);
      return CURL_PREREQFUNC_ABORT;
    }
    s->unchecked = false;
    return CURL_PREREQFUNC_OK;
  }

  // Which of the three time limits ran out, and how long it is: connecting (the TCP and TLS
  // set-up), the silence of the answer, or the whole request.
  struct time_limit {
    cause why;
    long limit_s;
  };
  time_limit time_limit_run_out() const {
    long request_bytes = 0;
    curl_easy_getinfo(easy, CURLINFO_REQUEST_SIZE, &request_bytes);
    curl_off_t total_us = 0;
    curl_easy_getinfo(easy, CURLINFO_TOTAL_TIME_T, &total_us);
    if (request_bytes == 0) return {cause::connect_timeout, where.connect_timeout_s};
    if (total_us >= static_cast<curl_off_t>(where.request_timeout_s) * 1'000'000 - 500'000) {
      return {cause::timeout, where.request_timeout_s};
    }
    return {cause::stalled, where.low_speed_time_s};
  }

  // Whether a transfer that ended with `code` failed on an answer's header longer than libcurl
  // reads (100 KiB a line, 300 KiB in all): for a line it says that it has run out of memory,
  // although it has not, and for all the lines that it could not receive.
  bool header_too_long(CURLcode code) const {
    long request_bytes = 0;
    curl_easy_getinfo(easy, CURLINFO_REQUEST_SIZE, &request_bytes);
    return request_bytes > 0 && body.empty() &&
           (code == CURLE_OUT_OF_MEMORY ||
            (code == CURLE_RECV_ERROR &&
             std::string_view(error).starts_with("Too large response headers")));
  }

  // Whether the request in hand went out whole: its head was sent and, for a body fed through
  // on_upload, all of that body was handed over.
  bool request_went_out(bool fed_body) const {
    long request_bytes = 0;
    curl_easy_getinfo(easy, CURLINFO_REQUEST_SIZE, &request_bytes);
    return request_bytes > 0 && (!fed_body || upload.empty());
  }
};

connection::connection(endpoint where, const std::atomic<bool>* stop)
    : state_(std::make_unique<state>()) {
  init_curl_once();
  state& s = *state_;
  s.where = std::move(where);
  s.stop = stop;
  s.easy = curl_easy_init();
  s.multi = curl_multi_init();
  if (s.easy == nullptr || s.multi == nullptr) {
    curl_easy_cleanup(s.easy);
    curl_multi_cleanup(s.multi);
    throw setup_failure(client_setup::handle);
  }
  try {
    static const std::string user_agent = "vantorel/" VANTOREL_VERSION;
    set(s.easy, CURLOPT_PROTOCOLS_STR, "https");
    set(s.easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    set(s.easy, CURLOPT_FOLLOWLOCATION, 0L);
    set(s.easy, CURLOPT_NOSIGNAL, 1L);
    if (platform::CHECKS_SERVER_CERTIFICATES) {
      // The service's certificate is checked here, through the system, once the handshake is
      // done and before the first byte of a request goes out on the connection (on_prerequest);
      // a failed check sends nothing. libcurl's TLS layer is told not to check it itself: its
      // own check would be the system's automatic one in the handshake, which not every system
      // makes (Wine's makes none), so this one is the check on every system. Revocation is
      // checked best effort: a certificate known to be revoked is refused, a revocation server
      // that cannot be reached (a firewall, a proxy, a captive portal) is no reason to refuse.
      s.host = host_of(s.where.api_base);
      set(s.easy, CURLOPT_SSL_VERIFYPEER, 0L);
      set(s.easy, CURLOPT_SSL_VERIFYHOST, 0L);
      set(s.easy, CURLOPT_SOCKOPTFUNCTION, &state::on_socket);
      set(s.easy, CURLOPT_SOCKOPTDATA, &s);
      set(s.easy, CURLOPT_PREREQFUNCTION, &state::on_prerequest);
      set(s.easy, CURLOPT_PREREQDATA, &s);
    } else {
      set(s.easy, CURLOPT_SSL_VERIFYPEER, 1L);
      set(s.easy, CURLOPT_SSL_VERIFYHOST, 2L);
      if (!s.where.ca_pem.empty()) {
        curl_blob blob{s.where.ca_pem.data(), s.where.ca_pem.size(), CURL_BLOB_COPY};
        set(s.easy, CURLOPT_CAINFO_BLOB, &blob);
      }
    }
    // One version of HTTP on every system, so that the service gets the same requests from each:
    // the Windows build's libcurl speaks no HTTP/2.
    set(s.easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    set(s.easy, CURLOPT_CONNECTTIMEOUT, s.where.connect_timeout_s);
    set(s.easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    set(s.easy, CURLOPT_LOW_SPEED_TIME, s.where.low_speed_time_s);
    set(s.easy, CURLOPT_TIMEOUT, s.where.request_timeout_s);
    set(s.easy, CURLOPT_USERAGENT, user_agent.c_str());
    set(s.easy, CURLOPT_ERRORBUFFER, s.error);
    set(s.easy, CURLOPT_WRITEFUNCTION, &state::on_body);
    set(s.easy, CURLOPT_WRITEDATA, &s);
    set(s.easy, CURLOPT_READFUNCTION, &state::on_upload);
    set(s.easy, CURLOPT_READDATA, &s);
    // One connection at a time: when a request had to go on a new one, the old one is let go.
    if (curl_multi_setopt(s.multi, CURLMOPT_MAXCONNECTS, 1L) != CURLM_OK) {
      throw setup_failure(client_setup::options);
    }
    if (!s.where.reuse_connection) {
      set(s.easy, CURLOPT_FRESH_CONNECT, 1L);
      set(s.easy, CURLOPT_FORBID_REUSE, 1L);
    }
  } catch (...) {
    curl_easy_cleanup(s.easy);
    curl_multi_cleanup(s.multi);
    throw;
  }
}

connection::~connection() {
  curl_easy_cleanup(state_->easy);
  curl_multi_cleanup(state_->multi);
}

std::optional<std::string> connection::send(const request& r) {
  state& s = *state_;
  if (s.stopping()) throw cancelled();

  header_list headers;
  headers.add("Expect:");
  const bool post = r.how == request::method::post;
  if (post) headers.add("Content-Type: application/json");
  if (r.cookie != nullptr) {
    // The report says which kind of character it is; the cookie itself is never shown.
    if (const auto fault = cookie_fault_of(*r.cookie)) {
      throw transport_failure(fault == cookie_fault::line_break ? cause::cookie_line_break
                              : fault == cookie_fault::control  ? cause::cookie_control
                                                                : cause::cookie_header_name);
    }
    // "Cookie;" is libcurl's way of sending the header with an empty value.
    headers.add(r.cookie->empty() ? std::string("Cookie;") : "Cookie: " + *r.cookie);
  }

  // libcurl builds a request's head in a buffer of at most 1 MiB and refuses a longer one as if
  // it had run out of memory; a share id or token of megabytes makes one.
  const std::string url = s.where.api_base + std::string(r.path_and_query);
  const std::size_t head_bytes =
      url.size() + (r.cookie != nullptr ? r.cookie->size() : 0) + HEAD_HEADERS_BYTES;
  if (head_bytes > MAX_REQUEST_HEAD_BYTES ||
      curl_easy_setopt(s.easy, CURLOPT_URL, url.c_str()) != CURLE_OK) {
    transport_failure too_long(cause::request_too_long);
    too_long.request_bytes = head_bytes;
    too_long.most_request_bytes = MAX_REQUEST_HEAD_BYTES;
    throw too_long;
  }
  const bool fed_body = post && !r.repeatable;
  if (post) {
    set(s.easy, CURLOPT_POST, 1L);
    s.upload = r.json_body;
    set(s.easy, CURLOPT_POSTFIELDS, fed_body ? nullptr : r.json_body.data());
    set(s.easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.json_body.size()));
  } else {
    set(s.easy, CURLOPT_HTTPGET, 1L);
  }
  set(s.easy, CURLOPT_HTTPHEADER, headers.get());
  // A kept-alive connection that the service said it would close (Connection: close) libcurl
  // closes itself. One that the service closed without saying so, libcurl takes for alive as
  // long as the TLS close_notify waits unread on it: it writes the request, finds the connection
  // dead and sends the request again on a new one, which for the save it cannot (see on_upload).
  // So a connection with anything waiting on it is not used again. A close that comes while the
  // request is being written stays unseen.
  if (s.where.reuse_connection) {
    const bool fresh = s.fresh_next || peer_spoke(s.kept);
    set(s.easy, CURLOPT_FRESH_CONNECT, fresh ? 1L : 0L);
  }
  s.fresh_next = false;
  s.kept = CURL_SOCKET_BAD;
  s.refused.reset();
  s.status = 0;
  s.retry_after.reset();
  s.body.clear();
  s.too_large = false;
  s.error[0] = '\0';

  if (curl_multi_add_handle(s.multi, s.easy) != CURLM_OK) {
    throw setup_failure(client_setup::transfer);
  }
  // However the transfer ends, the handle leaves the multi handle (which keeps the connection
  // for the next request) and forgets the headers and body that die with this call.
  struct detach {
    state& s;
    ~detach() {
      curl_multi_remove_handle(s.multi, s.easy);
      curl_easy_setopt(s.easy, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
      curl_easy_setopt(s.easy, CURLOPT_POSTFIELDS, static_cast<const char*>(nullptr));
      s.upload = {};
    }
  } detached{s};

  CURLcode result = CURLE_OK;
  for (bool done = false; !done;) {
    int running = 0;
    CURLMcode mc = curl_multi_perform(s.multi, &running);
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(s.multi, &queued)) {
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == s.easy) {
        result = msg->data.result;
        done = true;
      }
    }
    // A request that has completed counts, even when the stop came meanwhile.
    if (!done && s.stopping()) {
      cancelled stop;
      stop.request_sent = s.request_went_out(fed_body);
      throw stop;
    }
    if (mc == CURLM_OK && !done) mc = curl_multi_poll(s.multi, nullptr, 0, STOP_POLL_MS, nullptr);
    if (mc != CURLM_OK) {
      transport_failure failure(cause::transport, curl_multi_strerror(mc));
      failure.request_sent = s.request_went_out(fed_body);
      throw failure;
    }
  }

  curl_easy_getinfo(s.easy, CURLINFO_RESPONSE_CODE, &s.status);
  // Read while the handle is still in the multi handle, which keeps the connection. Only an
  // HTTP/1 connection is silent between requests; over HTTP/2 the service may send frames of
  // its own at any time, and libcurl looks after such a connection itself.
  long version = 0;
  curl_easy_getinfo(s.easy, CURLINFO_HTTP_VERSION, &version);
  if (result == CURLE_OK &&
      (version == CURL_HTTP_VERSION_1_0 || version == CURL_HTTP_VERSION_1_1)) {
    curl_easy_getinfo(s.easy, CURLINFO_ACTIVESOCKET, &s.kept);
  }
  if (result == CURLE_WRITE_ERROR && s.too_large) return std::nullopt;
  if (result == CURLE_ABORTED_BY_CALLBACK && s.refused) {
    // The service's certificate did not pass: nothing went out on that connection, and it is
    // not used again.
    transport_failure failure(cause_of(s.refused->what), s.refused->said);
    failure.nothing_sent = true;
    s.fresh_next = true;
    throw failure;
  }
  if (result != CURLE_OK) {
    long verify_result = 0;
    curl_easy_getinfo(s.easy, CURLINFO_SSL_VERIFYRESULT, &verify_result);
    cause why =
        s.header_too_long(result) ? cause::header_too_long : cause_of(result, verify_result);
    long limit_s = 0;
    if (why == cause::timeout) {
      const state::time_limit limit = s.time_limit_run_out();
      why = limit.why;
      limit_s = limit.limit_s;
    }
    transport_failure failure(why, s.error[0] != '\0' ? s.error : curl_easy_strerror(result));
    failure.limit_s = limit_s;
    failure.request_sent = s.request_went_out(fed_body);
    failure.nothing_sent = failed_before_request(s.easy, result);
    throw failure;
  }
  curl_header* retry_after = nullptr;
  if (curl_easy_header(s.easy, "Retry-After", 0, CURLH_HEADER, -1, &retry_after) == CURLHE_OK) {
    s.retry_after = retry_after->value;
  }
  char* content_type = nullptr;
  curl_easy_getinfo(s.easy, CURLINFO_CONTENT_TYPE, &content_type);
  return to_utf8(std::move(s.body), content_type != nullptr ? charset_of(content_type) : "");
}

long connection::status() const {
  return state_->status;
}

std::optional<std::string> connection::retry_after() const {
  return state_->retry_after;
}

void connection::renew() {
  state_->fresh_next = true;
}

const endpoint& connection::where() const {
  return state_->where;
}

void connection::wait(std::chrono::milliseconds pause) {
  const state& s = *state_;
  const auto until =
      std::chrono::steady_clock::now() +
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(pause * s.where.pause_scale);
  for (;;) {
    if (s.stopping()) throw cancelled();
    const auto left = until - std::chrono::steady_clock::now();
    if (left <= left.zero()) return;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(left, PAUSE_SLICE));
  }
}

}  // namespace vantorel::drive
