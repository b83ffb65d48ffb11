#include "fake_drive.h"

#include <stdexcept>
#include <utility>

#include "temp_file.h"

namespace vantorel::test {

reply json_reply(std::string body) {
  return reply{.body = std::move(body)};
}

// The values are pasted in as given: ("abc", "T") gives DETAIL_PATH + "?pwd_id=abc&stoken=T".
std::string detail_target(std::string_view pwd_id, std::string_view stoken) {
  return std::string(DETAIL_PATH) + "?pwd_id=" + std::string(pwd_id) +
         "&stoken=" + std::string(stoken);
}

reply healthy_answer(const received& r) {
  const std::string path = r.path();
  if (path == TOKEN_PATH) return json_reply(R"({"status":200,"data":{"stoken":"T"}})");
  if (path == DETAIL_PATH) {
    return json_reply(R"({"data":{"list":[{"fid":"F","share_fid_token":"FT"}]}})");
  }
  if (path == SORT_PATH) {
    // Another folder comes before FOLDER in the listing, so a lookup that took the first entry
    // would get fid X, not FOLDER_FID.
    return json_reply(R"({"status":200,"data":{"list":[{"file_name":"其他","fid":"X"},)"
                      R"({"file_name":")" +
                      std::string(FOLDER) + R"(","fid":")" + std::string(FOLDER_FID) + R"("}]}})");
  }
  if (path == SAVE_PATH) return json_reply(R"({"status":200,"message":"ok"})");
  return reply{.status = 404, .body = "{}"};
}

reply token_of_shares_as_written(const received& r) {
  for (const char* share : {R"({"pwd_id":"1a2b3c4d5e6f","passcode":"8xYz"})",
                            R"({"pwd_id":"0f9e8d7c6b5a","passcode":"Q7rt"})",
                            R"({"pwd_id":"9e8d7c6b5a4f","passcode":"abcd"})",
                            R"({"pwd_id":"77aa88bb99cc","passcode":"k3Lm"})"}) {
    // The body must match one of these byte for byte, so another key order or spacing gets the
    // 404. The five links of LINKS_AS_WRITTEN hold four distinct shares, since the last repeats
    // the first.
    if (r.body == share) return json_reply(R"({"status":200,"data":{"stoken":"T"}})");
  }
  return reply{.status = 404, .body = R"({"status":404,"message":"分享不存在"})"};
}

// The server starts calling respond() from its constructor, so answers_ and the mutex, declared
// before server_, must already be built.
fake_drive::fake_drive(cert_kind cert, key_kind keys)
    : answers_{{std::string(TOKEN_PATH), healthy_answer},
               {std::string(DETAIL_PATH), healthy_answer},
               {std::string(SORT_PATH), healthy_answer},
               {std::string(SAVE_PATH), healthy_answer}},
      server_([this](const received& r) { return respond(r); }, cert, keys) {}

// The count goes into lines_before_requests_ before the answer runs, and the lock is dropped
// before the answer is called.
reply fake_drive::respond(const received& r) {
  {
    const std::lock_guard lock(mutex_);
    lines_before_requests_.push_back(written_.size());
  }
  // A path outside the four gets the same 404 as in healthy_answer.
  const auto it = answers_.find(r.path());
  return it != answers_.end() ? it->second(r) : reply{.status = 404, .body = "{}"};
}

// answers_ never gains keys after construction, so only the four paths are found, and std::less<>
// lets a string_view look them up.
fake_drive::answer& fake_drive::on(std::string_view path) {
  const auto it = answers_.find(path);
  if (it == answers_.end())
    throw std::out_of_range("fake_drive: no request to " + std::string(path));
  return it->second;
}

drive::endpoint fake_drive::endpoint() const {
  drive::endpoint service;
  service.api_base = server_.base();
  service.ca_pem = server_.ca_pem();
  service.pause_scale = TEST_PAUSE_SCALE;
  return service;
}

batch::run_context fake_drive::context(const std::atomic<bool>* stop) {
  batch::run_context c;
  c.service = endpoint();
  c.out = [this](std::string_view line) {
    const std::lock_guard lock(mutex_);
    written_.emplace_back(line);
  };
  c.notes = [this](const batch::note& said) {
    const std::lock_guard lock(mutex_);
    notes_.push_back(said);
  };
  c.results = [this](const batch::link_result& result) {
    const std::lock_guard lock(mutex_);
    results_.push_back(result);
  };
  c.stop = stop;
  return c;
}

batch::run_outcome fake_drive::run(const std::string& links, const std::string& cookie,
                                   const std::string& folder, const std::atomic<bool>* stop) {
  // The file lives until batch::run returns.
  const temp_file file(links);
  return batch::run(file.path(), cookie, folder, context(stop));
}

std::vector<std::string> fake_drive::output() const {
  const std::lock_guard lock(mutex_);
  return written_;
}

std::vector<batch::note> fake_drive::notes() const {
  const std::lock_guard lock(mutex_);
  return notes_;
}

std::vector<batch::link_result> fake_drive::results() const {
  const std::lock_guard lock(mutex_);
  return results_;
}

std::vector<std::size_t> fake_drive::lines_before_requests() const {
  const std::lock_guard lock(mutex_);
  return lines_before_requests_;
}

std::vector<received> fake_drive::requests() const {
  return server_.requests();
}

std::vector<received> fake_drive::requests_to(std::string_view path) const {
  std::vector<received> found;
  // server_.requests() returns a vector that lives through the loop, so its requests can be moved
  // out.
  for (received& r : server_.requests()) {
    if (r.path() == path) found.push_back(std::move(r));
  }
  return found;
}

std::vector<std::string> fake_drive::paths() const {
  std::vector<std::string> result;
  for (const received& r : server_.requests())
    result.push_back(r.path());
  return result;
}

}  // namespace vantorel::test
