// Checks the stand-in end to end with libcurl: trust, keep-alive, recording and a bad certificate.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "stand_in.h"

namespace vantorel::test {
namespace {

size_t collect(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

struct fetch_result {
  CURLcode code = CURLE_OK;
  long status = 0;
  std::string body;
};

fetch_result fetch(CURL* curl, const stand_in& api, const std::string& path,
                   const std::string* post = nullptr) {
  fetch_result out;
  curl_blob ca{const_cast<char*>(api.ca_pem().data()), api.ca_pem().size(), CURL_BLOB_COPY};
  curl_easy_setopt(curl, CURLOPT_URL, (api.base() + path).c_str());
  curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &ca);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &out.body);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 10000L);
  if (post != nullptr) {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, post->c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(post->size()));
  } else {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  }
  out.code = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &out.status);
  return out;
}

TEST(StandIn, ServesLibcurlOverOneKeptAliveConnection) {
  int calls = 0;
  stand_in api([&calls](const received& r) {
    ++calls;
    if (r.path() == "/echo") return reply{.body = r.body};
    return reply{.status = 404, .body = "{}", .headers = {{"Set-Cookie", "a=b"}}};
  });

  CURL* curl = curl_easy_init();
  ASSERT_NE(curl, nullptr);
  fetch_result missing = fetch(curl, api, "/nothing?x=%20y");
  const std::string payload = R"({"list":[1,2,3]})";
  fetch_result echoed = fetch(curl, api, "/echo", &payload);
  curl_easy_cleanup(curl);

  EXPECT_EQ(missing.code, CURLE_OK);
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(echoed.code, CURLE_OK);
  EXPECT_EQ(echoed.status, 200);
  EXPECT_EQ(echoed.body, payload);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(api.connections(), 1);

  auto seen = api.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].target, "/nothing?x=%20y");
  EXPECT_EQ(seen[0].header("host"), "localhost:" + std::to_string(api.port()));
  EXPECT_EQ(seen[1].method, "POST");
  EXPECT_EQ(seen[1].body, payload);
  EXPECT_EQ(seen[1].connection, 0);

  stand_in stray([](const received&) { return reply{}; }, cert_kind::untrusted);
  CURL* other = curl_easy_init();
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(fetch(other, stray, "/").code, CURLE_PEER_FAILED_VERIFICATION);
  curl_easy_cleanup(other);
  EXPECT_TRUE(stray.requests().empty());
}

// A dripping answer announces its whole body, then sends it a byte at a time at its pace.
TEST(StandIn, DripSendsOneByteAtATime) {
  using std::chrono::milliseconds;
  using std::chrono::steady_clock;
  constexpr milliseconds EVERY{100};
  constexpr std::size_t WANTED = 4;
  stand_in api([](const received&) {
    return reply{
        .body = R"({"data":{"stoken":"T"}})", .fault_kind = fault::drip, .drip_every = EVERY};
  });

  struct arrivals {
    std::string body;
    std::vector<steady_clock::time_point> at;
  } got;
  CURL* curl = curl_easy_init();
  ASSERT_NE(curl, nullptr);
  curl_blob ca{const_cast<char*>(api.ca_pem().data()), api.ca_pem().size(), CURL_BLOB_COPY};
  curl_easy_setopt(curl, CURLOPT_URL, (api.base() + "/drip").c_str());
  curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &ca);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 5000L);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &got);
  // Stops the transfer once enough bytes have come.
  curl_easy_setopt(
      curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* out) -> size_t {
        auto& a = *static_cast<arrivals*>(out);
        a.body.append(data, size * count);
        a.at.push_back(steady_clock::now());
        return a.body.size() >= WANTED ? 0 : size * count;
      });
  const auto start = steady_clock::now();
  const CURLcode code = curl_easy_perform(curl);
  curl_off_t announced = -1;
  curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
  curl_easy_cleanup(curl);

  EXPECT_EQ(code, CURLE_WRITE_ERROR);
  EXPECT_EQ(announced, 23);
  EXPECT_EQ(got.body, R"({"da)");
  ASSERT_EQ(got.at.size(), WANTED);
  // A pause before every byte: byte n comes no sooner than n pauses after the start (a little
  // early is the timer's slack, never a lot). Counted from the start, not from the byte before,
  // so that one byte that a busy machine delays does not make the next look early.
  for (std::size_t n = 0; n < got.at.size(); ++n) {
    EXPECT_GE(got.at[n] - start, EVERY * static_cast<long>(n + 1) * 8 / 10) << "byte " << n;
  }
  EXPECT_LT(got.at.back() - start, EVERY * WANTED * 3);
}

}  // namespace
}  // namespace vantorel::test
