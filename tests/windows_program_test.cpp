// The Windows build of the program, run under Wine against the same local stand-in of the
// service as the Linux one: the same requests byte for byte on one connection, the same lines,
// the same notes and stops, Ctrl+C, a Chinese path, output to a pipe and to a file.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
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

// One of the two programs pointed at its own fake drive.
struct system_run {
  bool windows;
  fake_drive drive{cert_kind::good, key_kind::rsa};

  child_options options(std::vector<std::string> args) const {
    child_options o;
    if (windows) {
      o.program = VANTOREL_WINE;
      args.insert(args.begin(), VANTOREL_WINDOWS_PROGRAM_UNDER_TEST);
      o.environment = wine_environment();
      start_wine();
    } else {
      o.program = VANTOREL_PROGRAM_UNDER_TEST;
    }
    o.args = std::move(args);
    o.extra_environment.push_back("VANTOREL_TEST_API_BASE=" + drive.server().base());
    o.extra_environment.push_back("VANTOREL_TEST_CA_PEM=" + drive.server().ca_pem());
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
                "vantorel: 收到 Ctrl+C（或 Ctrl+Break），转存已停止：停在第 1 个链接（转存）。", 0),
            0u)
      << said[0];
  EXPECT_EQ(said[1].rfind("vantorel: 还有 2 个链接没有处理：把链接文件第 1 行起", 0), 0u)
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
  child.send(SIGINT);
  const child_result got = child.wait(std::chrono::seconds(20));
  EXPECT_FALSE(got.timed_out);
  EXPECT_EQ(got.exit_code, 130);
  EXPECT_LT(got.elapsed, std::chrono::seconds(15));
}

}  // namespace
}  // namespace vantorel::test
