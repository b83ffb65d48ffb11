// The Windows build of the program, run under Wine against the same local stand-in of the
// service as the Linux one: the same requests byte for byte on one connection, the same lines,
// the same notes and stops, Ctrl+C, a Chinese path, output to a pipe and to a file.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "fake_drive.h"
#include "temp_file.h"
#include "wine.h"

namespace vantorel::test {
namespace {

using headers = std::vector<std::pair<std::string, std::string>>;

headers without_port(headers sent) {
  for (auto& [name, value] : sent) {
    if (name == "Host") value = value.substr(0, value.rfind(':'));
  }
  return sent;
}

// The options that run `o` through the shell with `redirect` (e.g. "> out.txt") after it.
child_options through_shell(child_options o, const std::string& redirect) {
  std::string command = "exec '" + o.program + "'";
  for (const std::string& arg : o.args)
    command += " '" + arg + "'";
  o.args = {"-c", command + " " + redirect};
  o.program = "/bin/sh";
  return o;
}

// While it lives, the authority whose PEM it is given is a trusted root of the Wine prefix, in
// the machine's Root store: the Windows program trusts the stand-in as a user's system trusts the
// service, with nothing handed to it.
class trusted_root {
 public:
  explicit trusted_root(const std::string& ca_pem) : file_(ca_pem) {
    if (!run("add")) throw std::runtime_error("the test authority cannot be made a trusted root");
  }
  ~trusted_root() { EXPECT_TRUE(run("remove")) << "the test authority stays a trusted root"; }
  trusted_root(const trusted_root&) = delete;
  trusted_root& operator=(const trusted_root&) = delete;

 private:
  bool run(const char* verb) const {
    start_wine();
    const child_result got =
        run_child({.program = VANTOREL_WINE,
                   .args = {VANTOREL_WINDOWS_TEST_ROOT, verb, windows_path(file_.path())},
                   .environment = wine_environment()},
                  std::chrono::seconds(60));
    return got.exit_code == 0;
  }
  temp_file file_;
};

// One of the two programs pointed at its own fake drive. The Linux one is handed the stand-in's
// authority (the tests' way of giving the core its trust store); the Windows one runs as it
// ships and finds the authority among the system's trusted roots.
struct system_run {
  explicit system_run(bool on_windows, cert_kind cert = cert_kind::good)
      : windows(on_windows), drive(cert, key_kind::rsa) {
    if (windows) root.emplace(drive.server().ca_pem());
  }
  bool windows;
  fake_drive drive;
  std::optional<trusted_root> root;

  child_options options(std::vector<std::string> args) const {
    child_options o;
    if (windows) {
      o.program = VANTOREL_WINE;
      args.insert(args.begin(), VANTOREL_WINDOWS_PROGRAM_UNDER_TEST);
      o.environment = wine_environment();
      start_wine();
    } else {
      o.program = VANTOREL_PROGRAM_UNDER_TEST;
      o.extra_environment.push_back("VANTOREL_TEST_CA_PEM=" + drive.server().ca_pem());
    }
    o.args = std::move(args);
    o.extra_environment.push_back("VANTOREL_TEST_API_BASE=" + drive.server().base());
    return o;
  }
  // The link file's path as a user of this system types it.
  std::string path(const std::string& posix_path) const {
    return windows ? windows_path(posix_path) : posix_path;
  }
  child_result run(std::vector<std::string> args, stdio in = stdio::null,
                   const std::string& input = {}) const {
    child_options o = options(std::move(args));
    o.in = in;
    o.input = input;
    return run_child(o, std::chrono::seconds(90));
  }
};

// A batch with passcodes and a link the service refuses, from a
// link file with a Chinese name and CR LF line ends, into a Chinese folder: the Windows program
// sends what the Linux one sends, byte for byte, all on one kept-alive connection, and writes the
// same lines and notes, as UTF-8 with LF alone.
TEST(WindowsProgram, SendsAndWritesWhatTheLinuxProgramDoes) {
  const temp_dir dir;
  const std::string links = dir.path() + "/分享 链接.txt";
  std::ofstream(links, std::ios::binary)
      << "https://pan.quark.cn/s/a 1234\r\nhttps://pan.quark.cn/s/gone\r\n"
         "https://pan.quark.cn/s/b?pwd=x\r\n";
  system_run linux_run{false}, windows_run{true};
  for (system_run* r : {&linux_run, &windows_run}) {
    r->drive.on(TOKEN_PATH) = [](const received& got) {
      if (got.body.find(R"("pwd_id":"gone")") != std::string::npos) {
        return json_reply(R"({"status":404,"code":41006,"message":"分享不存在"})");
      }
      return healthy_answer(got);
    };
  }
  const child_result on_linux = linux_run.run({"目录", links, "-"}, stdio::pipe, "k=v; b=2\n");
  const child_result on_windows =
      windows_run.run({"目录", windows_run.path(links), "-"}, stdio::pipe, "k=v; b=2\r\n");

  EXPECT_EQ(on_windows.exit_code, 0) << on_windows.err;
  EXPECT_EQ(on_windows.out, on_linux.out);
  EXPECT_EQ(lines_of(on_windows.out),
            (std::vector<std::string>{"一共有 3 个链接，开始转存", "当前进度: 1 / 3",
                                      "===========第 1 个转存成功===========", "当前进度: 2 / 3",
                                      "保存失败，当前链接可能失效：https://pan.quark.cn/s/gone", "",
                                      "当前进度: 3 / 3", "===========第 3 个转存成功==========="}));
  EXPECT_EQ(on_windows.out.find('\r'), std::string::npos);
  EXPECT_EQ(on_windows.err, on_linux.err);
  EXPECT_FALSE(on_windows.err.empty());

  const auto sent_by_linux = linux_run.drive.requests();
  const auto sent_by_windows = windows_run.drive.requests();
  ASSERT_EQ(sent_by_windows.size(), sent_by_linux.size());
  for (std::size_t i = 0; i < sent_by_windows.size(); ++i) {
    SCOPED_TRACE(sent_by_linux[i].target);
    EXPECT_EQ(sent_by_windows[i].method, sent_by_linux[i].method);
    EXPECT_EQ(sent_by_windows[i].target, sent_by_linux[i].target);
    // The same headers in the same order; only the stand-ins' ports differ.
    EXPECT_EQ(without_port(sent_by_windows[i].headers), without_port(sent_by_linux[i].headers));
    EXPECT_EQ(sent_by_windows[i].body, sent_by_linux[i].body);
    EXPECT_EQ(sent_by_windows[i].connection, 0);
  }
}

// The program as it ships checks the service's certificate against the system's trusted roots
// before a byte of a request goes out: a good one passes; one that is self-signed, from an
// authority the system does not trust, for another host or out of date stops the batch as on
// Linux, word for word, and the stand-in receives nothing.
TEST(WindowsProgram, ChecksTheCertificateAsItShips) {
  const temp_file links("https://pan.quark.cn/s/a\n");
  constexpr const char* NOT_TRUSTED = "服务器证书校验失败：证书不是由本机信任的机构签发的";
  const struct {
    cert_kind kind;
    const char* said;  // nullptr: the batch goes through
  } cases[] = {
      {cert_kind::good, nullptr},
      {cert_kind::self_signed, NOT_TRUSTED},
      {cert_kind::untrusted, NOT_TRUSTED},
      {cert_kind::wrong_host, "服务器证书校验失败：证书是发给另一个服务器的"},
      {cert_kind::expired, "服务器证书校验失败：按本机的时间，证书尚未生效或已经过期"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    const system_run linux_run{false, c.kind}, windows_run{true, c.kind};
    const child_result on_linux = linux_run.run({"目录", links.path(), "k=v"});
    const child_result on_windows =
        windows_run.run({"目录", windows_run.path(links.path()), "k=v"});
    EXPECT_EQ(on_windows.out, on_linux.out);
    if (c.said == nullptr) {
      EXPECT_EQ(on_windows.exit_code, 0) << on_windows.err;
      EXPECT_EQ(windows_run.drive.requests().size(), 4u);
      continue;
    }
    EXPECT_EQ(on_windows.exit_code, 1) << on_windows.err;
    const auto said = lines_of(on_windows.err);
    const auto said_on_linux = lines_of(on_linux.err);
    ASSERT_FALSE(said.empty());
    ASSERT_FALSE(said_on_linux.empty());
    // The same stop, word for word, up to the TLS layer's own words.
    const auto ours = [](const std::string& line) {
      return line.substr(0, line.find("（详细信息："));
    };
    EXPECT_EQ(ours(said[0]), ours(said_on_linux[0]));
    EXPECT_NE(ours(said[0]).find(c.said), std::string::npos) << said[0];
    EXPECT_TRUE(windows_run.drive.requests().empty());
    EXPECT_TRUE(linux_run.drive.requests().empty());
  }
}

// Every new connection is checked, not only the first: once the service closed the first one, a
// server in its place with a certificate of its own gets nothing.
TEST(WindowsProgram, ChecksTheCertificateOfEveryNewConnection) {
  const temp_file links("https://pan.quark.cn/s/a\n");
  for (const bool on_windows : {false, true}) {
    SCOPED_TRACE(on_windows ? "Windows" : "Linux");
    system_run run{on_windows, cert_kind::self_signed_after_first};
    run.drive.on(TOKEN_PATH) = [](const received& r) {
      reply closing = healthy_answer(r);
      closing.headers.emplace_back("Connection", "close");
      return closing;
    };
    const child_result got = run.run({"目录", run.path(links.path()), "k=v"});
    EXPECT_EQ(got.exit_code, 1) << got.err;
    EXPECT_NE(got.err.find("在读取分享内容时，服务器证书校验失败：证书不是由本机信任的机构签发的"),
              std::string::npos)
        << got.err;
    EXPECT_EQ(run.drive.paths(), (std::vector<std::string>{TOKEN_PATH}));
    EXPECT_EQ(run.drive.server().connections(), 2);
  }
}

// Output to a file holds the lines as UTF-8 with LF alone, whatever Windows' text convention.
TEST(WindowsProgram, WritesUtf8WithLfToAFile) {
  const system_run windows{true};
  const temp_file links("https://pan.quark.cn/s/a\n");
  const std::string out = links.path() + ".out";
  // The shell makes the file standard output, as cmd's > does.
  const child_result got =
      run_child(through_shell(windows.options({"目录", windows.path(links.path()), "k=v"}),
                              "> '" + out + "'"),
                std::chrono::seconds(90));
  EXPECT_EQ(got.exit_code, 0) << got.err;
  std::ifstream written(out, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(written)), {});
  EXPECT_EQ(text,
            "一共有 1 个链接，开始转存\n当前进度: 1 / 1\n===========第 1 个转存成功===========\n");
}

// What cannot go on stops with the same words and status as on Linux, before a request where
// nothing is to be sent: a device or a missing file as the link file, no cookie on standard
// input, output nobody reads.
TEST(WindowsProgram, RefusesAndStopsAsTheLinuxProgramDoes) {
  const system_run windows{true};
  const temp_file links("https://pan.quark.cn/s/a\n");
  const struct {
    const char* name;
    std::vector<std::string> args;
    stdio in;
    stdio out;
    int status;
    std::string said;
  } cases[] = {
      {"CON", {"目录", "CON", "k=v"}, stdio::null, stdio::pipe, 1, "它不是普通文件或管道"},
      {"nul",
       {"目录", "C:\\Temp\\nul.txt", "k=v"},
       stdio::null,
       stdio::pipe,
       1,
       "它不是普通文件或管道"},
      {"missing",
       {"目录", "Z:\\没有这个文件.txt", "k=v"},
       stdio::null,
       stdio::pipe,
       1,
       "找不到这个文件"},
      {"no cookie",
       {"目录", windows.path(links.path()), "-"},
       stdio::null,
       stdio::pipe,
       2,
       "标准输入中没有 Cookie"},
      {"broken pipe",
       {"目录", windows.path(links.path()), "secret=1"},
       stdio::null,
       stdio::broken_pipe,
       1,
       "管道已断开"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    child_options o = windows.options(c.args);
    o.in = c.in;
    o.out = c.out;
    const child_result got = run_child(o, std::chrono::seconds(90));
    EXPECT_EQ(got.exit_code, c.status) << got.err;
    EXPECT_EQ(got.err.rfind("vantorel: ", 0), 0u) << got.err;
    EXPECT_NE(got.err.find(c.said), std::string::npos) << got.err;
    EXPECT_EQ(got.err.find("secret"), std::string::npos) << got.err;
    EXPECT_EQ(got.err.find('\r'), std::string::npos) << got.err;
  }
  // The link file that is standard input too, which the cookie would be read from.
  const child_result both =
      run_child(through_shell(windows.options({"目录", windows.path(links.path()), "-"}),
                              "< '" + links.path() + "'"),
                std::chrono::seconds(90));
  EXPECT_EQ(both.exit_code, 2) << both.err;
  EXPECT_NE(both.err.find("链接文件就是标准输入"), std::string::npos) << both.err;
  EXPECT_TRUE(windows.drive.requests().empty());
}

// Ctrl+C (Wine hands a SIGINT to the program as the console's Ctrl+C) stops the batch in the
// middle of a request, with the two lines of a stop and the status 130.
TEST(WindowsProgram, CtrlCStopsItWithStatus130) {
  system_run windows{true};
  windows.drive.on(SAVE_PATH) = [](const received&) { return reply{.fault_kind = fault::stall}; };
  const temp_file links("https://pan.quark.cn/s/a\nhttps://pan.quark.cn/s/b\n");
  child_process child(windows.options({"目录", windows.path(links.path()), "k=v"}));
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (windows.drive.requests_to(SAVE_PATH).empty() &&
         std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_FALSE(windows.drive.requests_to(SAVE_PATH).empty());
  const auto sent_at = std::chrono::steady_clock::now();
  child.send(SIGINT);
  const child_result got = child.wait(std::chrono::seconds(30));
  EXPECT_LT(std::chrono::steady_clock::now() - sent_at, std::chrono::seconds(5));
  EXPECT_EQ(got.exit_code, 130);
  EXPECT_EQ(got.out, "一共有 2 个链接，开始转存\n当前进度: 1 / 2\n");
  const auto said = lines_of(got.err);
  ASSERT_EQ(said.size(), 2u) << got.err;
  EXPECT_EQ(said[0].rfind(
                "vantorel: 收到 Ctrl+C（或 Ctrl+Break），转存已停止：第 1 个链接在转存时停下。", 0),
            0u)
      << said[0];
  EXPECT_EQ(said[1].rfind("vantorel: 还有 2 个链接没有处理：用同样的链接文件再运行一次即可", 0), 0u)
      << said[1];
}

// At a console (Wine makes the terminal script(1) gives it one) the prompt asks for the cookie,
// what is pasted is not shown and arrives whole, and the Chinese lines are written as Unicode,
// which the console shows as such.
TEST(WindowsProgram, AtTheConsoleTheCookieIsNotShownAndTheLinesAreUnicode) {
  system_run windows{true};
  const temp_file links("https://pan.quark.cn/s/a\n");
  const std::string cookie = "k=" + std::string(3000, 'c');
  child_options o = through_shell(windows.options({"目录", windows.path(links.path()), "-"}), "");
  // script(1) runs it on a terminal of its own, fed from its standard input.
  o.program = "/usr/bin/script";
  o.args = {"-q", "-e", "-c", o.args[1], "/dev/null"};
  o.in = stdio::pipe;
  o.input = cookie + "\r";
  // Pasted once the prompt is there: what comes before it, the console shows itself.
  o.pump_after = std::chrono::milliseconds(3000);
  const child_result got = run_child(o, std::chrono::seconds(90));
  EXPECT_EQ(got.exit_code, 0) << got.out;
  const auto listings = windows.drive.requests_to(SORT_PATH);
  ASSERT_EQ(listings.size(), 1u) << got.out;
  EXPECT_EQ(listings[0].header("Cookie"), cookie);
  EXPECT_EQ(got.out.find("ccccc"), std::string::npos) << "echoed";
  EXPECT_NE(got.out.find("请粘贴 Cookie"), std::string::npos) << got.out;
  EXPECT_NE(got.out.find("===========第 1 个转存成功==========="), std::string::npos) << got.out;
}

// With standard error going to a file, the prompt still shows on the console the cookie is
// typed at, and not in the file.
TEST(WindowsProgram, ThePromptGoesToTheConsole) {
  system_run windows{true};
  const temp_file links("https://pan.quark.cn/s/a\n");
  const std::string log = links.path() + ".log";
  child_options o =
      through_shell(windows.options({"目录", windows.path(links.path()), "-"}), "2> '" + log + "'");
  o.program = "/usr/bin/script";
  o.args = {"-q", "-e", "-c", o.args[1], "/dev/null"};
  o.in = stdio::pipe;
  o.input = "k=v\r";
  o.pump_after = std::chrono::milliseconds(3000);
  const child_result got = run_child(o, std::chrono::seconds(90));
  EXPECT_EQ(got.exit_code, 0) << got.out;
  EXPECT_NE(got.out.find("请粘贴 Cookie"), std::string::npos) << got.out;
  std::ifstream logged(log, std::ios::binary);
  const std::string in_log((std::istreambuf_iterator<char>(logged)), {});
  EXPECT_EQ(in_log.find("请粘贴"), std::string::npos) << in_log;
  EXPECT_EQ(windows.drive.requests_to(SAVE_PATH).size(), 1u);
}

// With SSLKEYLOGFILE set the Windows program writes no key log either.
TEST(WindowsProgram, NoKeyLogIsWritten) {
  system_run windows{true};
  const temp_file links("https://pan.quark.cn/s/a\n");
  const std::string keys = links.path() + ".keys";
  child_options o = windows.options({"目录", windows.path(links.path()), "k=v"});
  o.extra_environment.push_back("SSLKEYLOGFILE=" + windows_path(keys));
  const child_result got = run_child(o, std::chrono::seconds(90));
  EXPECT_EQ(got.exit_code, 0) << got.err;
  EXPECT_EQ(windows.drive.requests_to(SAVE_PATH).size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(keys));
}

// Ctrl+C ends the wait of a note on a standard error that nobody reads: the pipe is full, the
// write waits, and the stop still ends the program within seconds.
TEST(WindowsProgram, CtrlCEndsTheWaitOnAFullStandardError) {
  system_run windows{true};
  windows.drive.on(TOKEN_PATH) = [](const received&) {
    return json_reply(R"({"message":")" + std::string(190, 'x') + R"("})");
  };
  // Far more notes than a pipe holds.
  std::string many;
  for (int i = 0; i < 2000; ++i)
    many += "a\n";
  const temp_file file(many);
  child_options o = windows.options({"目录", windows.path(file.path()), "k=v"});
  o.err = stdio::unread_pipe;
  child_process child(o);
  // Once the pipe is full, the requests stop coming. Quiet counts only once the first request
  // has come: on a busy machine Wine can take seconds to start the program.
  std::size_t seen = 0;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (int quiet = 0; (quiet < 10 || seen == 0) && std::chrono::steady_clock::now() < give_up;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::size_t now = windows.drive.requests().size();
    quiet = now == seen ? quiet + 1 : 0;
    seen = now;
  }
  ASSERT_LT(seen, 2000u);
  ASSERT_GT(seen, 0u);
  // Timed from the stop: how long the program took to start under Wine is not the point.
  const auto sent_at = std::chrono::steady_clock::now();
  child.send(SIGINT);
  const child_result got = child.wait(std::chrono::seconds(20));
  EXPECT_FALSE(got.timed_out);
  EXPECT_EQ(got.exit_code, 130);
  EXPECT_LT(std::chrono::steady_clock::now() - sent_at, std::chrono::seconds(15));
}

}  // namespace
}  // namespace vantorel::test
