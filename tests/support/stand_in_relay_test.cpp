// The stand-in as a test program built for Windows has it: served by vantorel_stand_in_host,
// which runs this program (tests/support/CMakeLists.txt), with every request relayed here. What
// the relay must carry whole, the calls it passes on, a handler that calls back or throws, the
// end of a stand-in with a request in the middle, and the host's own ending.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "stand_in.h"
#include "stand_in_wire.h"
#include "temp_file.h"

namespace vantorel::test {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

struct fetched {
  CURLcode code = CURLE_OK;
  long status = 0;
  std::vector<std::string> headers;  // the answer's header lines, without their CR LF
  std::string body;
};

struct request_to_send {
  std::string path = "/";
  std::optional<std::string> post{};
  std::vector<std::string> headers{};
};

// One request with libcurl, on a connection of its own, trusting the stand-in's authority.
fetched fetch(const stand_in& api, const request_to_send& what = {}) {
  fetched out;
  CURL* curl = curl_easy_init();
  if (curl == nullptr) throw std::runtime_error("curl_easy_init failed");
  curl_blob ca{const_cast<char*>(api.ca_pem().data()), api.ca_pem().size(), CURL_BLOB_COPY};
  curl_slist* headers = nullptr;
  for (const std::string& h : what.headers)
    headers = curl_slist_append(headers, h.c_str());
  curl_easy_setopt(curl, CURLOPT_URL, (api.base() + what.path).c_str());
  curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &ca);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 20000L);
  if (what.post) {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, what.post->data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(what.post->size()));
  }
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &out.body);
  curl_easy_setopt(
      curl, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* to) {
        static_cast<std::string*>(to)->append(data, size * count);
        return size * count;
      });
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &out.headers);
  curl_easy_setopt(
      curl, CURLOPT_HEADERFUNCTION, +[](char* data, size_t size, size_t count, void* to) {
        std::string line(data, size * count);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
          line.pop_back();
        if (!line.empty()) static_cast<std::vector<std::string>*>(to)->push_back(line);
        return size * count;
      });
  out.code = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &out.status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return out;
}

// Every byte value, and more than one read of a socket holds.
std::string every_byte(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<char>(i * 7 % 256);
  return bytes;
}

TEST(StandInRelay, CarriesARequestAndItsReplyWhole) {
  const std::string sent = every_byte(300'000);
  const std::string answered = every_byte(200'001);
  std::vector<received> handled;
  stand_in api([&](const received& r) {
    handled.push_back(r);
    return reply{.status = 302,
                 .body = answered,
                 .content_type = "application/octet-stream",
                 .headers = {{"Set-Cookie", "a=1"}, {"Set-Cookie", "b=2"}, {"Location", "/x"}}};
  });

  const fetched got =
      fetch(api, {.path = "/upload?x=%20y&z", .post = sent, .headers = {"X-One: 1", "x-two:  2 "}});

  EXPECT_EQ(got.code, CURLE_OK);
  EXPECT_EQ(got.status, 302);
  // (Compared as a whole: told apart byte by byte, they would fill the log.)
  EXPECT_TRUE(got.body == answered) << got.body.size() << " bytes";
  EXPECT_EQ(got.headers,
            (std::vector<std::string>{
                "HTTP/1.1 302 Found", "Content-Type: application/octet-stream",
                "Content-Length: 200001", "Set-Cookie: a=1", "Set-Cookie: b=2", "Location: /x"}));
  const std::vector<received> recorded = api.requests();
  ASSERT_EQ(handled.size(), 1u);
  ASSERT_EQ(recorded.size(), 1u);
  for (const received& r : {handled[0], recorded[0]}) {
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/upload?x=%20y&z");
    EXPECT_TRUE(r.body == sent) << r.body.size() << " bytes";
    EXPECT_EQ(r.connection, 0);
    EXPECT_EQ(r.header("X-Two"), "2");
    EXPECT_EQ(r.header_count("x-one"), 1);
  }
  EXPECT_EQ(handled[0].headers, recorded[0].headers);
  EXPECT_EQ(api.connections(), 1);
}

// A handler may ask the stand-in what it has seen (on the host, while the host waits for its
// reply); one that throws gets its request answered with a 500 that says why.
TEST(StandInRelay, AHandlerMayCallTheStandInAndMayThrow) {
  std::vector<std::size_t> seen;
  std::vector<int> connections;
  std::optional<stand_in> api;
  api.emplace([&](const received& r) -> reply {
    seen.push_back(api->requests().size());
    connections.push_back(api->connections());
    if (r.path() == "/throw") throw std::runtime_error("no such thing");
    return reply{.body = "{}"};
  });

  EXPECT_EQ(fetch(*api).status, 200);
  const fetched thrown = fetch(*api, {.path = "/throw"});
  EXPECT_EQ(thrown.status, 500);
  EXPECT_EQ(thrown.body, "stand-in handler threw: no such thing");
  EXPECT_EQ(seen, (std::vector<std::size_t>{1, 2}));
  EXPECT_EQ(connections, (std::vector<int>{1, 2}));
}

// refuse_connections() and the reply's delay and faults take effect on the host.
TEST(StandInRelay, RefusalsDelaysAndFaults) {
  stand_in api([](const received& r) {
    if (r.path() == "/late") return reply{.body = "late", .delay = milliseconds(300)};
    if (r.path() == "/nothing") return reply{.fault_kind = fault::close_before_reply};
    return reply{.body = "ok"};
  });
  api.refuse_connections(true);
  EXPECT_EQ(fetch(api).code, CURLE_COULDNT_CONNECT);
  api.refuse_connections(false);
  EXPECT_EQ(fetch(api).body, "ok");
  EXPECT_EQ(api.connections(), 1);

  const auto start = steady_clock::now();
  EXPECT_EQ(fetch(api, {.path = "/late"}).body, "late");
  EXPECT_GE(steady_clock::now() - start, milliseconds(300));
  EXPECT_EQ(fetch(api, {.path = "/nothing"}).code, CURLE_GOT_NOTHING);
}

// A stand-in goes at once with a request stalled on it, and waits for a handler that runs (and
// asks the stand-in something meanwhile) as the one in this process does.
TEST(StandInRelay, GoesPromptlyAndWaitsForARunningHandler) {
  auto api =
      std::make_unique<stand_in>([](const received&) { return reply{.fault_kind = fault::stall}; });
  auto stalled = std::async(std::launch::async, [&api] { return fetch(*api).code; });
  while (api->requests().empty())
    std::this_thread::sleep_for(milliseconds(10));
  auto start = steady_clock::now();
  api.reset();
  EXPECT_LT(steady_clock::now() - start, milliseconds(2000));
  EXPECT_NE(stalled.get(), CURLE_OK);

  std::promise<void> in_handler;
  std::size_t seen_at_end = 0;
  const stand_in* live = nullptr;
  auto slow = std::make_unique<stand_in>([&](const received&) {
    in_handler.set_value();
    std::this_thread::sleep_for(milliseconds(300));
    seen_at_end = live->requests().size();
    return reply{.body = "done"};
  });
  live = slow.get();
  auto answered = std::async(std::launch::async, [live] { return fetch(*live).body; });
  in_handler.get_future().wait();
  start = steady_clock::now();
  slow.reset();
  EXPECT_GE(steady_clock::now() - start, milliseconds(200));
  EXPECT_EQ(seen_at_end, 1u);
  answered.wait();
}

// Several stand-ins at once, each with its own certificate and authority.
TEST(StandInRelay, SeveralAtOnceEachWithItsOwnCertificate) {
  const auto serve = [](const received&) { return reply{.body = "ok"}; };
  stand_in good(serve, cert_kind::good, key_kind::rsa);
  stand_in wrong(serve, cert_kind::wrong_host, key_kind::rsa);
  stand_in expired(serve, cert_kind::expired);
  EXPECT_NE(good.port(), wrong.port());
  EXPECT_NE(good.ca_pem(), wrong.ca_pem());
  EXPECT_EQ(good.base(), "https://localhost:" + std::to_string(good.port()));
  EXPECT_EQ(fetch(good).body, "ok");
  EXPECT_EQ(fetch(wrong).code, CURLE_PEER_FAILED_VERIFICATION);
  EXPECT_EQ(fetch(expired).code, CURLE_PEER_FAILED_VERIFICATION);
  EXPECT_TRUE(wrong.requests().empty());
  EXPECT_TRUE(expired.requests().empty());
  EXPECT_EQ(good.requests().size(), 1u);
}

// Without the host, a stand-in cannot be had, and says how to have one.
TEST(StandInRelay, WithoutTheHostSaysHowToRun) {
  ASSERT_NE(std::getenv(wire::HOST_PORT_VARIABLE), nullptr);
  const std::string port = std::getenv(wire::HOST_PORT_VARIABLE);
  ::unsetenv(wire::HOST_PORT_VARIABLE);
  try {
    stand_in api([](const received&) { return reply{}; });
    ADD_FAILURE() << "a stand-in without the host";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("vantorel_stand_in_host"), std::string::npos) << e.what();
  }
  ::setenv(wire::HOST_PORT_VARIABLE, port.c_str(), 1);
}

// The host hands its program the port, and ends with the program's status.
TEST(StandInHost, EndsAsItsProgramEnds) {
  struct ending {
    std::vector<std::string> args;
    int status;
  };
  for (const ending& e : {
           ending{{"/bin/sh", "-c", "echo \"$VANTOREL_STAND_IN_HOST\"; exit 7"}, 7},
           ending{{"/bin/sh", "-c", "kill -TERM $$"}, 128 + 15},
           ending{{"/nonexistent/program"}, 127},
       }) {
    SCOPED_TRACE(e.args.back());
    const child_result ended =
        run_child({.program = VANTOREL_STAND_IN_HOST, .args = e.args}, std::chrono::seconds(20));
    EXPECT_EQ(ended.exit_code, e.status) << ended.err;
    if (e.status == 7) {
      const int port = std::stoi(ended.out);
      EXPECT_GT(port, 0);
      EXPECT_LT(port, 65536);
    }
    if (e.status == 127) {
      EXPECT_NE(ended.err.find("cannot start"), std::string::npos) << ended.err;
    }
  }
}

// A host that is killed takes its program with it: a test program under Wine does not outlive
// a test that ran out of time.
TEST(StandInHost, TakesItsProgramWithItWhenKilled) {
  const temp_dir dir;
  const std::string pid_file = dir.path() + "/pid";
  child_process host({.program = VANTOREL_STAND_IN_HOST,
                      .args = {"/bin/sh", "-c", "echo $$ > '" + pid_file + "'; exec sleep 60"},
                      .out = stdio::null,
                      .err = stdio::null});
  std::string pid;
  for (int tries = 0; tries < 500 && pid.empty(); ++tries) {
    std::this_thread::sleep_for(milliseconds(10));
    std::ifstream(pid_file) >> pid;
  }
  ASSERT_FALSE(pid.empty());
  host.send(SIGKILL);
  host.wait(std::chrono::seconds(10));
  // Gone, or a zombie whose new parent has not reaped it yet.
  const auto ended = [&pid] {
    std::string stat;
    std::getline(std::ifstream("/proc/" + pid + "/stat"), stat);
    const std::size_t state = stat.rfind(')');
    return stat.empty() || (state != std::string::npos && stat.compare(state, 3, ") Z") == 0);
  };
  bool gone = false;
  for (int tries = 0; tries < 500 && !gone; ++tries) {
    std::this_thread::sleep_for(milliseconds(10));
    gone = ended();
  }
  EXPECT_TRUE(gone);
}

}  // namespace
}  // namespace vantorel::test
