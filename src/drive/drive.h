// The conversation with the drive service: the four requests of one link and the reading of their
// answers. No Qt here: this header belongs to the core library.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vantorel::drive {

// The service's PC web API. Built in: nothing in the shipped program changes it.
inline constexpr std::string_view API_BASE = "https://drive-pc.quark.cn";

// Where the requests go and whom to trust. The program always uses the defaults; the tests link
// the core and point it at their local stand-in of the service.
struct endpoint {
  std::string api_base{API_BASE};
  std::string ca_pem;           // PEM of the trusted roots; empty: the system's trust store
  long connect_timeout_s = 30;  // connecting may take this long
  long low_speed_time_s = 60;   // a transfer under 1 byte/s for this long is cut
  // For measurement only (the benchmarks compare with it): false opens a fresh connection for
  // every request and closes it afterwards. Nothing in the program sets it.
  bool reuse_connection = true;
};

// A failure that ends the whole batch (the entry point reports it and exits with status 1).
struct stopping_failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// No connection, name resolution, TLS, a dropped or stalled transfer, a request that could not
// be sent.
struct transport_failure : stopping_failure {
  using stopping_failure::stopping_failure;
};
// A listing or save answer that is not JSON or lacks a member that is read.
struct malformed_answer : stopping_failure {
  using stopping_failure::stopping_failure;
};
// The user stopped the run; not a failure of the service.
struct cancelled : std::runtime_error {
  cancelled() : std::runtime_error("stopped by the user") {}
};

// One kept-alive HTTPS connection to the service, reused from request to request for the whole
// run. Not thread-safe: one request at a time, from one thread.
class connection {
 public:
  // `stop`, when given, is watched during every transfer: once it is set, the request in flight
  // is abandoned and `cancelled` is thrown.
  explicit connection(endpoint where = {}, const std::atomic<bool>* stop = nullptr);
  ~connection();
  connection(const connection&) = delete;
  connection& operator=(const connection&) = delete;

  enum class method { get, post };
  // Sends one request to api_base + path_and_query and returns the answer body as UTF-8 text,
  // decoded from the charset the answer declares; nothing when the body cannot be read as text
  // (too large, or not valid in its charset). `cookie`, when given, goes out verbatim as the
  // Cookie header. A `json_body` is posted as application/json. The HTTP status is not looked
  // at. Throws transport_failure (naming the request, `what`) or cancelled.
  //
  // A request that must not be `repeatable` is never sent twice: when a reused connection dies
  // after its body went out, that is a transport failure rather than a silent second attempt.
  std::optional<std::string> send(method how, std::string_view path_and_query,
                                  const std::string* cookie, const std::string& json_body,
                                  std::string_view what, bool repeatable = true);

  struct state;

 private:
  std::unique_ptr<state> state_;
};

// Answers are parsed into `json`; bodies are built as `ordered_json`, so that their members go out
// in the order the service expects.
using nlohmann::json;
using nlohmann::ordered_json;

// The share's first entry, each value exactly as the service sent it.
struct share_item {
  json fid;
  json share_fid_token;
};

// The four requests of one link.
std::optional<std::string> get_stoken(connection& conn, const std::string& pwd_id,
                                      const std::string& pwd);
std::optional<share_item> get_fid_and_fidToken(connection& conn, const std::string& stoken,
                                               const std::string& pwd_id);
// Empty `file_name`: no request, no folder.
std::optional<json> get_file_pid(connection& conn, const std::string& file_name,
                                 const std::string& cookie);
bool to_save(connection& conn, const std::string& stoken, const std::string& pwd_id,
             const json& fid, const json& fidToken, const std::string& cookie,
             const std::optional<json>& to_fid);

// The bodies the requests send.
std::string token_body(const std::string& pwd_id, const std::string& pwd);
std::string save_body(const std::string& stoken, const std::string& pwd_id, const json& fid,
                      const json& fidToken, const std::optional<json>& to_fid);

// The readers of the four answers, given the decoded body text.
std::optional<std::string> read_stoken(std::string_view answer);
std::optional<share_item> read_share_item(std::string_view answer);
// Throws malformed_answer.
std::optional<json> read_folder_id(std::string_view answer, std::string_view file_name);
// Throws malformed_answer.
bool read_save_confirmed(std::string_view answer);

// Parses an answer; nothing on text that is not JSON (a NUL byte anywhere included) or nests
// deeper than the readers allow.
std::optional<json> parse_answer(std::string_view answer);
inline constexpr int MAX_ANSWER_DEPTH = 128;

// Form-encoding of a query value: letters, digits and _ . - ~ stay, a space becomes '+', every
// other byte becomes %XX with uppercase hex digits.
std::string form_encode(std::string_view value);

}  // namespace vantorel::drive
