// The Windows build's command line under Wine beside the Linux one: a batch of N links against
// the local stand-in of the service, each program on a drive of its own. Prints the time of the
// whole batch and how many connections each opened (one kept-alive connection for the whole
// batch is what both should show).
//
// Usage: bench_windows [links]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "fake_drive.h"
#include "temp_file.h"
#include "wine.h"

namespace {

using namespace vantorel::test;

struct figures {
  double seconds = 0;
  int connections = 0;
  std::size_t requests = 0;
  std::size_t saves = 0;
  bool ok = false;
};

figures run_batch(bool windows, const std::string& links_path, std::size_t links) {
  // RSA keys: Wine's check of ECDSA certificate signatures fails now and then.
  fake_drive drive(cert_kind::good, key_kind::rsa);
  child_options o;
  if (windows) {
    o.program = VANTOREL_WINE;
    o.args = {VANTOREL_WINDOWS_PROGRAM_UNDER_TEST, "目录", windows_path(links_path), "k=v"};
    o.environment = wine_environment();
  } else {
    o.program = VANTOREL_PROGRAM_UNDER_TEST;
    o.args = {"目录", links_path, "k=v"};
  }
  o.extra_environment = {"VANTOREL_TEST_API_BASE=" + drive.server().base(),
                         "VANTOREL_TEST_CA_PEM=" + drive.server().ca_pem()};
  const child_result got = run_child(o, std::chrono::minutes(10));
  figures f;
  f.seconds = std::chrono::duration<double>(got.elapsed).count();
  const auto requests = drive.requests();
  f.requests = requests.size();
  for (const received& r : requests)
    f.connections = std::max(f.connections, r.connection + 1);
  f.saves = drive.requests_to(SAVE_PATH).size();
  f.ok = got.exit_code == 0 && f.saves == links;
  if (!f.ok) std::fprintf(stderr, "%s", got.err.c_str());
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::size_t links = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 500;
    std::string text;
    for (std::size_t i = 0; i < links; ++i)
      text += "https://pan.quark.cn/s/l" + std::to_string(i) + "\n";
    const temp_file file(text);
    start_wine();
    std::printf("bench_windows: a batch of %zu links against the local stand-in\n", links);
    std::printf("%-22s %10s %12s %10s %8s\n", "program", "seconds", "connections", "requests",
                "saves");
    bool ok = true;
    for (const bool windows : {false, true}) {
      const figures f = run_batch(windows, file.path(), links);
      std::printf("%-22s %10.2f %12d %10zu %8zu%s\n", windows ? "Windows, under Wine" : "Linux",
                  f.seconds, f.connections, f.requests, f.saves, f.ok ? "" : "  (failed)");
      ok = ok && f.ok && f.connections == 1;
    }
    return ok ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_windows: %s\n", e.what());
    return 1;
  }
}
