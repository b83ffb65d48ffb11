// The conversation with the drive service: the four requests of one link and what they give. How
// the answers are read and the bodies made is the client's own affair (drive/answers.h). No Qt
// here: this header belongs to the core library.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "drive/failure.h"

namespace vantorel::drive {

// The service's PC web API. Built in: nothing in the shipped program changes it.
inline constexpr std::string_view API_BASE = "https://drive-pc.quark.cn";

// A request about to be sent again after a pause: what went wrong with the last try, and how
// long the pause is.
struct retry_notice {
  // Why the last try did not do: a transport failure, or the service's "not now".
  vantorel::cause why = cause::transport;
  long status = 0;   // for "not now": the HTTP status (429 or 503); 0 for a transport failure
  int next_try = 2;  // the try about to be made, the first one counted
  // The most tries the request gets while what went wrong stays the same.
  int most_tries = 2;
  std::chrono::milliseconds pause{0};
};

// Where the requests go and whom to trust. The program always uses the defaults; the tests link
// the core and point it at their local stand-in of the service.
struct endpoint {
  std::string api_base{API_BASE};
  std::string ca_pem;           // PEM of the trusted roots; empty: the system's trust store
  long connect_timeout_s = 30;  // connecting may take this long
  long low_speed_time_s = 60;   // a transfer under 1 byte/s for this long is cut
  // A request not complete this long after it began is cut, however it trickles: an answer that
  // drips a byte now and then must not hold the batch for days.
  long request_timeout_s = 120;
  // For measurement only (the benchmarks compare with it): false opens a fresh connection for
  // every request and closes it afterwards. Nothing in the program sets it.
  bool reuse_connection = true;
  // Told of every try again before its pause begins (the batch makes a note of it).
  std::function<void(const retry_notice&)> on_retry{};
  // For the tests only: the pauses between tries last this fraction of their length, so that a
  // test of a dozen tries again takes milliseconds. The program always waits them out whole.
  double pause_scale = 1.0;
};

// One request to the service.
struct request {
  enum class method { get, post } how = method::get;
  std::string_view path_and_query;      // after api_base
  const std::string* cookie = nullptr;  // when given, sent verbatim as the Cookie header
  std::string_view json_body;           // posted as application/json
  // false: never sent twice. When a reused connection dies after the body went out, libcurl
  // would quietly send the request again on a new one; for the save that could save twice. Such
  // a request is only tried again where it certainly never left (see send_with_retries).
  bool repeatable = true;
  // Whether an answer says that the request was done: such an answer is taken whatever its
  // status, never asked again. Nothing: no answer says so.
  bool (*done_by)(std::string_view answer) = nullptr;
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

  // Sends the request and returns the answer body as UTF-8 text, decoded from the charset the
  // answer declares; nothing when the body cannot be read as text (too large, or not valid in
  // its charset). The HTTP status is not looked at. Throws transport_failure or cancelled.
  std::optional<std::string> send(const request& r);

  // The HTTP status of the last answer, and its Retry-After header when it had one.
  long status() const;
  std::optional<std::string> retry_after() const;
  // The next request goes on a fresh connection.
  void renew();
  // Waits `pause`, cut into short slices so that a stop ends it at once; throws cancelled then.
  void wait(std::chrono::milliseconds pause);
  const endpoint& where() const;

 private:
  struct state;
  std::unique_ptr<state> state_;
};

// The one rule of what may be sent as the cookie, which the command line, the window and the
// requests all go by: what keeps a text from being one; nothing when it can be sent.
enum class cookie_fault {
  header_name,  // it begins with the header's name ("Cookie: a=1"): copied with it
  line_break,   // CR or LF, which would end the header and start another
  // another control character but TAB (C0, DEL, C1), or a Unicode line or paragraph separator
  control,
};
std::optional<cookie_fault> cookie_fault_of(std::string_view cookie);
// The cookie as it was meant when copied or read from a file: without the byte order mark in
// front of it that some editors (and PowerShell's Out-File) write at a file's start, which no
// cookie holds and which, sent, would rename its first value.
std::string_view cookie_as_copied(std::string_view text);
// The longest cookie the command line reads and the window takes; a browser's are a few
// kilobytes.
inline constexpr std::size_t MAX_COOKIE_BYTES = std::size_t{64} << 10;

// A JSON value exactly as the service wrote it: its text in the answer, untouched, so that it
// goes back the same (a number keeps its digits: 12345678901234567890123, 1E2 and -0 stay so).
struct json_text {
  std::string text;
  bool operator==(const json_text&) const = default;
};

// The share's first entry, each value exactly as the service sent it.
struct share_item {
  json_text fid;
  json_text share_fid_token;
  // What else the answer says of the share, for the user: how many entries its first level
  // lists (only the first is saved), and the first one's "file_name" as service_words makes it
  // ("" when it has none that is a string).
  std::size_t entries = 1;
  std::string file_name;
};

// Every entry of the share's first level that its listing gives, for a save of them all.
struct share_entries {
  // The "fid" and "share_fid_token" of each entry that has both, each exactly as the service sent
  // it, in the listing's order: the save's two arrays.
  std::vector<json_text> fid_list;
  std::vector<json_text> fid_token_list;
  std::size_t listed = 0;  // the entries the listing gives, with the values or without
  // The entries listed without "fid" or "share_fid_token", which no save can take: how many, and
  // the first MAX_NAMED_LEFT_OUT of them, by their place in the listing (from 1) and their
  // "file_name" as service_words makes it ("" when they have none that is a string).
  struct left_out_entry {
    std::size_t place = 0;
    std::string file_name;
  };
  std::size_t left_out = 0;
  std::vector<left_out_entry> named_left_out;
  // How many entries the first level holds, listed or not, where the answer says so
  // ("metadata"."_total", a whole number in digits): more than `listed` when the listing is the
  // first page of a longer one.
  std::optional<std::size_t> total;
};
inline constexpr std::size_t MAX_NAMED_LEFT_OUT = 10;

// The service still said "not now" (429, or 503 with Retry-After) at the last of the tries.
struct still_busy {
  long status = 0;
  int tries = 0;
};

// What a reader took from an answer (nothing when it gave no result), and, for the notes, what
// the service said there beside it: its "message" as service_message makes it, or "", and
// whether the service was still busy at the last try.
template <typename T>
struct reading {
  std::optional<T> value;
  std::string said;
  std::optional<still_busy> busy{};
  // The answer said "not signed in" (see not_signed_in): the cookie is not taken.
  bool signed_out = false;

  explicit operator bool() const { return value.has_value(); }
  const T& operator*() const { return *value; }
  const T* operator->() const { return &*value; }
  bool operator==(const std::optional<T>& other) const { return value == other; }
};
// Whether the service confirmed a save, and what it said.
struct save_reading {
  bool confirmed = false;
  std::string said;
  // The service refused the save as "not signed in" (see not_signed_in): it did not save.
  bool signed_out = false;

  explicit operator bool() const { return confirmed; }
};

// Whether the answer to a request that carried the cookie says that the account is not signed
// in: an HTTP status of 401, or a JSON answer whose "status" is the number 401, whatever its
// message. Beside the "not now" of a busy service, the one HTTP status that is looked at.
bool not_signed_in(long http_status, std::string_view answer);

// The four requests of one link. Where the service still says "not now" at the last try, a
// token or entry request gives no result (unless that answer gave one) with `busy` said, and a
// listing or save request stops the batch with cause::busy: the service did nothing.
reading<std::string> get_stoken(connection& conn, const std::string& pwd_id,
                                const std::string& pwd);
reading<share_item> get_fid_and_fidToken(connection& conn, const std::string& stoken,
                                         const std::string& pwd_id);
// The same request, read for every entry of the share's first level that it lists: no result
// where get_fid_and_fidToken gives none for want of an entry, nor where no entry listed has both
// values. No further page is asked for.
reading<share_entries> get_share_entries(connection& conn, const std::string& stoken,
                                         const std::string& pwd_id);
// How many entries of the drive's root the listing asks for: a folder past them is not found.
inline constexpr std::size_t LISTING_PAGE_SIZE = 100;

// The folder's id. Empty `file_name`: no request, no folder. What was said is why the listing
// was refused (its "message", or its "status" when it has no message) when its status is not
// 200 or it said "not signed in" (then `signed_out`), and "" when the listing came and the name
// is not in it.
reading<json_text> get_file_pid(connection& conn, const std::string& file_name,
                                const std::string& cookie);
// A save answered "not signed in" gives `signed_out`, with what the service said ("HTTP 401"
// where it said nothing that is read).
save_reading to_save(connection& conn, const std::string& stoken, const std::string& pwd_id,
                     const json_text& fid, const json_text& fidToken, const std::string& cookie,
                     const std::optional<json_text>& to_fid);
// One save of several entries: "fid_list" and "fid_token_list" hold these, in this order, and
// nothing else of the request changes. With one entry each, the request above exactly.
save_reading to_save(connection& conn, const std::string& stoken, const std::string& pwd_id,
                     std::span<const json_text> fid_list, std::span<const json_text> fid_token_list,
                     const std::string& cookie, const std::optional<json_text>& to_fid);

// Form-encoding of a query value: letters, digits and _ . - ~ stay, a space becomes '+', every
// other byte becomes %XX with uppercase hex digits.
std::string form_encode(std::string_view value);

}  // namespace vantorel::drive
