// The program as a process: value counts, exit statuses, what goes to which stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <optional>
#include <thread>

#include "batch/link_hints.h"
#include "batch/system_words.h"
#include "child_process.h"
#include "expected_words.h"
#include "fake_drive.h"
#include "platform/platform.h"
#include "temp_file.h"
#include "text/text.h"
#ifdef VANTOREL_WINDOW_PROGRAM
#include "front/window_launcher.h"
#endif

namespace {

using finished = vantorel::test::child_result;

// Runs the program (`binary`) with `args` in the C locale, its standard input /dev/null, with
// `extra_env` added to its environment.
finished run_program(const std::vector<std::string>& args,
                     const std::string& binary = VANTOREL_BINARY,
                     const std::vector<std::string>& extra_env = {}) {
  return vantorel::test::run_child(
      {.program = binary, .args = args, .extra_environment = extra_env}, std::chrono::seconds(30));
}

TEST(CommandLine, WrongValueCountIsRefusedWithUsage) {
  const vantorel::test::temp_file empty("");
  const std::vector<std::vector<std::string>> cases = {
      {"folder"},
      {"folder", empty.path()},
      {"folder", empty.path(), "cookie", "extra"},
      {"--version"},
  };
  for (const auto& args : cases) {
    const finished got = run_program(args);
    EXPECT_EQ(got.exit_code, 2) << args.size();
    EXPECT_EQ(got.out, "");
    EXPECT_NE(got.err.find("用法: vantorel 保存的目录名 文件名路径 Cookie"), std::string::npos);
  }
}

TEST(CommandLine, HelpGoesToStandardOutput) {
  for (const char* flag : {"-h", "--help"}) {
    const finished got = run_program({flag});
    EXPECT_EQ(got.exit_code, 0);
    EXPECT_EQ(got.out.rfind("用法: vantorel", 0), 0u);
    EXPECT_EQ(got.err, "");
  }
}

TEST(CommandLine, ThreeValuesRunTheBatchWithUtf8OutputInTheCLocale) {
  const vantorel::test::temp_file empty("");
  // With three values nothing is an option.
  const finished got = run_program({"--help", empty.path(), "-h"});
  EXPECT_EQ(got.exit_code, 0);
  EXPECT_EQ(got.out, "一共有 0 个链接，开始转存\n");
  EXPECT_EQ(got.err, "");
}

TEST(CommandLine, UnreadableLinkFileStopsWithStatusOne) {
  const vantorel::test::temp_dir dir;
  const vantorel::test::temp_file bad("https://pan.quark.cn/s/abc\n\xFF\n");
  for (const std::string& path : {dir.path() + "/missing.txt", dir.path(), bad.path()}) {
    const finished got = run_program({"目录", path, "secret-cookie=1"});
    EXPECT_EQ(got.exit_code, 1) << path;
    EXPECT_EQ(got.out, "") << path;
    EXPECT_NE(got.err.find(path), std::string::npos) << got.err;
    EXPECT_EQ(got.err.find("secret-cookie"), std::string::npos) << got.err;
    EXPECT_EQ(got.err.back(), '\n');
  }
}

#ifdef VANTOREL_WINDOW_PROGRAM
// The window is a program of its own that the program replaces itself with to open the window: a
// batch from the command line loads no part of Qt, which would cost it more than twice its
// start-up time and memory.
TEST(CommandLine, TheBatchLoadsNoQt) {
  const vantorel::test::temp_file empty("");
  // The dynamic loader lists every library it loads for the program, and stops there.
  const finished got =
      run_program({"目录", empty.path(), "k=v"}, VANTOREL_BINARY, {"LD_TRACE_LOADED_OBJECTS=1"});
  EXPECT_EQ(got.exit_code, 0);
  EXPECT_NE(got.out.find("libcurl"), std::string::npos) << got.out;
  EXPECT_EQ(got.out.find("libQt6"), std::string::npos) << got.out;
}

// A copy of the program with, beside it, no window program (nor one installed), one it may not
// execute, or a stand-in that shows what it was started with.
TEST(CommandLine, NoValuesStartTheWindowProgramBesideTheProgram) {
  struct beside_case {
    const char* name;
    const char* script;  // the window program's content; nullptr: there is none
    mode_t mode;
    int status;
    std::string out;
    std::string reason;  // in the diagnostic after the window program's path
  };
  const std::vector<beside_case> cases = {
      {"none", nullptr, 0, 1, "", "没有这个文件"},
      {"not executable", "#!/bin/sh\nexit 0\n", 0644, 1, "", "没有执行它的权限"},
      {"stand-in", "#!/bin/sh\necho \"$# $VANTOREL_CHECK\"\nexit 7\n", 0755, 7, "0 kept\n", ""},
  };
  for (const beside_case& c : cases) {
    const vantorel::test::temp_dir dir;
    const std::string alone = dir.path() + "/vantorel";
    std::filesystem::copy_file(VANTOREL_BINARY, alone);
    const std::string window = dir.path() + "/" + vantorel::front::WINDOW_PROGRAM_NAME;
    if (c.script != nullptr) {
      std::ofstream(window) << c.script;
      std::filesystem::permissions(window, static_cast<std::filesystem::perms>(c.mode));
    }
    const finished got = run_program({}, alone, {"VANTOREL_CHECK=kept"});
    EXPECT_EQ(got.exit_code, c.status) << c.name;
    EXPECT_EQ(got.out, c.out) << c.name;
    if (c.reason.empty()) {
      EXPECT_EQ(got.err, "") << c.name;
    } else {
      // Without one beside it, the program names the one it looked for where it is installed.
      const std::string ending =
          std::string(vantorel::front::WINDOW_PROGRAM_NAME) + "：" + c.reason + "\n";
      EXPECT_EQ(got.err.rfind("vantorel: 无法打开窗口：" + dir.path() + "/", 0), 0u) << got.err;
      EXPECT_TRUE(got.err.ends_with(ending)) << got.err;
    }
  }
}
#endif

#ifdef VANTOREL_WINDOW_PROGRAM
// Without a display, the window is not opened: the program says so, and how to run the batch
// without it, before Qt could abort with its own words. So does the window program started alone.
TEST(CommandLine, NoDisplayIsToldInWords) {
  const std::string window_program =
      std::filesystem::path(VANTOREL_BINARY).parent_path() / vantorel::front::WINDOW_PROGRAM_NAME;
  const struct {
    std::string program;
    std::vector<std::string> environment;  // beside LANG, LC_ALL and PATH
  } cases[] = {
      {VANTOREL_BINARY, {}},
      {window_program, {}},
      {VANTOREL_BINARY, {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program + " " + testing::PrintToString(c.environment));
    const finished got = run_program({}, c.program, c.environment);
    EXPECT_EQ(got.exit_code, 1);
    EXPECT_EQ(got.out, "");
    EXPECT_EQ(got.err.rfind("vantorel: 没有可用的图形显示", 0), 0u) << got.err;
    EXPECT_NE(got.err.find("vantorel 保存的目录名 文件名路径 Cookie"), std::string::npos)
        << got.err;
    EXPECT_EQ(got.err.find("Reinstalling"), std::string::npos) << got.err;
  }
}
#endif

// The program pointed at a fake drive: the same entry point as vantorel, its standard streams
// and signals as the test chooses.
class Program : public testing::Test {
 protected:
  vantorel::test::child_options options(std::vector<std::string> args) const {
    vantorel::test::child_options o{.program = VANTOREL_PROGRAM_UNDER_TEST,
                                    .args = std::move(args)};
    o.extra_environment = {"VANTOREL_TEST_API_BASE=" + drive.server().base(),
                           "VANTOREL_TEST_CA_PEM=" + drive.server().ca_pem()};
    return o;
  }
  finished run(std::vector<std::string> args) const {
    return vantorel::test::run_child(options(std::move(args)), std::chrono::seconds(60));
  }

  vantorel::test::fake_drive drive;
  const vantorel::test::temp_file links{"https://pan.quark.cn/s/a\nhttps://pan.quark.cn/s/b\n"};
};

// A result line that cannot be written stops the batch before its next request: no save is made
// that nobody is told of. A closed standard output is refused before anything is done.
TEST_F(Program, OutputThatCannotBeWrittenStopsIt) {
  using vantorel::test::stdio;
  const struct {
    const char* name;
    stdio out;
    std::vector<std::string> args;
    std::string said;
  } cases[] = {
      {"full disk", stdio::full, {"目录", links.path(), "secret=1"}, "磁盘已满"},
      {"broken pipe", stdio::broken_pipe, {"目录", links.path(), "secret=1"}, "管道已断开"},
      {"closed", stdio::closed, {"目录", links.path(), "secret=1"}, "标准输出已关闭"},
      {"help, full disk", stdio::full, {"--help"}, "无法写出用法说明"},
      {"help, closed", stdio::closed, {"--help"}, "标准输出已关闭"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vantorel::test::child_options o = options(c.args);
    o.out = c.out;
    const finished got = vantorel::test::run_child(o, std::chrono::seconds(60));
    EXPECT_EQ(got.exit_code, 1);  // not ended by SIGPIPE either
    EXPECT_EQ(got.err.rfind("vantorel: ", 0), 0u) << got.err;
    EXPECT_NE(got.err.find(c.said), std::string::npos) << got.err;
    EXPECT_EQ(got.err.find("secret"), std::string::npos) << got.err;
    EXPECT_TRUE(drive.requests().empty());
  }
}

// Standard output that reaches the file-size limit (ulimit -f) is told as a full disk is, where
// SIGXFSZ would end the program in the middle of a line without a word: the batch stops at the
// line it could not write, says that its link was saved, and goes on from the next line.
TEST_F(Program, OutputPastTheFileSizeLimitStopsItAsAFullDiskDoes) {
  constexpr std::size_t LIMIT = 512;  // ulimit -f 1: one block of 512 bytes
  drive.on(vantorel::test::TOKEN_PATH) = [](const vantorel::test::received& r) {
    return r.body.find(R"("pwd_id":"x)") != std::string::npos ? vantorel::test::json_reply("{}")
                                                              : vantorel::test::healthy_answer(r);
  };
  // A first link that fails, as long as it takes for the second one's success line to cross
  // the limit.
  const std::string before =
      "一共有 3 个链接，开始转存\n当前进度: 1 / 3\n保存失败，当前链接可能失效：\n\n"
      "当前进度: 2 / 3\n";
  const std::string first = std::string(LIMIT - 12 - before.size(), 'x') + "\n";
  const vantorel::test::temp_file three(first + "b\nc\n");
  const std::string written =
      "一共有 3 个链接，开始转存\n当前进度: 1 / 3\n保存失败，当前链接可能失效：" + first +
      "\n当前进度: 2 / 3\n===========第 2 个转存成功===========\n";
  ASSERT_GT(written.size(), LIMIT);

  const vantorel::test::temp_dir dir;
  const std::string out = dir.path() + "/out";
  vantorel::test::child_options o = options({});
  o.program = "/bin/sh";
  o.args = {"-c", "ulimit -f 1 && exec " + std::string(VANTOREL_PROGRAM_UNDER_TEST) + " 目录 '" +
                      three.path() + "' k=v >'" + out + "'"};
  const finished got = vantorel::test::run_child(o, std::chrono::seconds(60));
  EXPECT_EQ(got.signal, 0);
  EXPECT_EQ(got.exit_code, 1);
  std::ifstream file(out, std::ios::binary);
  const std::string in_file((std::istreambuf_iterator<char>(file)), {});
  EXPECT_EQ(in_file, written.substr(0, LIMIT));
  vantorel::stop_point where;
  where.total = 3;
  where.link = 2;
  where.step = vantorel::step::result;
  where.saved = true;
  vantorel::platform::system_error past_limit;
  past_limit.what = vantorel::platform::system_error::kind::file_too_large;
  const std::string too_large = vantorel::batch::system_error_words(past_limit);
  EXPECT_EQ(
      vantorel::test::lines_of(got.err),
      (std::vector<std::string>{"vantorel: 注意：第 1 个链接：没有取得分享的访问令牌",
                                "vantorel: " + vantorel::test::headline_of(
                                                   vantorel::batch_cause::output, where, too_large),
                                "vantorel: " + vantorel::test::resume_of(where)}));
  EXPECT_EQ(drive.requests_to(vantorel::test::SAVE_PATH).size(), 1u);
}

// Values typed in a locale of another charset than UTF-8 (zh_CN.GB18030) are read in it, as
// Windows reads them from UTF-16: the folder is found, and named in UTF-8 on standard error; a
// value that is not text in it is refused before any request, with what to do. The link file's
// path is the file's name as bytes, and opens a file named in GB18030. In the C locale the values
// are taken as UTF-8 bytes, as ever, and standard error stays UTF-8 all the same.
TEST_F(Program, ValuesTypedInAGb18030LocaleAreReadInIt) {
  // The locale, which systems seldom have, made for this test (LOCPATH) from the locales package.
  const vantorel::test::temp_dir locales;
  const finished made = vantorel::test::run_child(
      {.program = "/usr/bin/localedef",
       .args = {"-i", "zh_CN", "-f", "GB18030", locales.path() + "/zh_CN.GB18030"}},
      std::chrono::seconds(120));
  ASSERT_TRUE(std::filesystem::exists(locales.path() + "/zh_CN.GB18030/LC_CTYPE")) << made.err;
  std::vector<std::string> in_gb18030 = {"LANG=C", "LC_ALL=zh_CN.GB18030",
                                         "LOCPATH=" + locales.path(), "PATH=/usr/bin:/bin"};
#if defined(__SANITIZE_ADDRESS__)
  // glibc's newlocale keeps the copy it makes of LOCPATH (argz_add_sep, which the symbolizer
  // names __argz_add_sep or argz_add_sep by the libc build: the pattern matches both), which
  // nobody but this test sets: not the program's leak.
  const std::string suppressions = locales.path() + "/lsan-suppressions";
  std::ofstream(suppressions) << "leak:argz_add_sep\n";
  in_gb18030.push_back("LSAN_OPTIONS=suppressions=" + suppressions + ":print_suppressions=0");
#endif

  const std::string folder = "\xC4\xBF\xC2\xBC";  // 目录 in GB18030
  const std::string other = "\xB1\xF0\xB5\xC4";   // 别的
  const vantorel::test::temp_dir dir;
  const std::string named = dir.path() + "/\xC1\xB4\xBD\xD3.txt";  // 链接.txt
  std::ofstream(named) << "a\n";
  const std::string not_text =
      "不是按当前区域设置的字符集（GB18030）写成的文本，无法读取：终端用的可能是另一种字符集。请把 "
      "LANG（或 LC_ALL、LC_CTYPE）设为与终端一致的区域设置，例如 zh_CN.UTF-8，再运行一次。";
  const struct {
    const char* name;
    bool gb18030;
    std::vector<std::string> args;
    int status;
    std::optional<std::string> folder_id;  // in the save; nothing: no request at all
    std::string err;                       // what standard error starts with
  } cases[] = {
      {"the folder found", true, {folder, named, "k=v"}, 0, R"("D")", ""},
      {"a folder not found, named in UTF-8",
       true,
       {other, named, "k=v"},
       0,
       "null",
       "vantorel: 注意：云盘根目录的前 100 个条目中没有名为“别的”的目录："},
      {"a folder name that is not GB18030",
       true,
       {"\xFF", named, "k=v"},
       2,
       std::nullopt,
       "vantorel: 保存的目录名" + not_text + "\n"},
      {"a cookie that is not GB18030",
       true,
       {folder, named, "k=\xFF"},
       2,
       std::nullopt,
       "vantorel: Cookie" + not_text + "\n"},
      {"a link file not there, named in UTF-8",
       true,
       {folder, dir.path() + "/" + other + ".txt", "k=v"},
       1,
       std::nullopt,
       "vantorel: 转存没有开始：无法读取链接文件“" + dir.path() + "/别的.txt”：找不到这个文件。\n"},
      // 别的 in GB18030 is no UTF-8 (目录 happens to be: "\u013F\u00BC").
      {"the C locale: taken as UTF-8 bytes",
       false,
       {other, named, "k=v"},
       0,
       "null",
       "vantorel: 注意：云盘根目录的前 100 个条目中没有名为“\\xb1\\xf0\\xb5\\xc4”的目录："},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vantorel::test::fake_drive own;
    vantorel::test::child_options o = options(c.args);
    o.extra_environment = {"VANTOREL_TEST_API_BASE=" + own.server().base(),
                           "VANTOREL_TEST_CA_PEM=" + own.server().ca_pem()};
    if (c.gb18030) o.environment = in_gb18030;
    const finished got = vantorel::test::run_child(o, std::chrono::seconds(60));
    EXPECT_EQ(got.exit_code, c.status) << got.err;
    EXPECT_EQ(got.err.rfind(c.err, 0), 0u) << got.err;
    EXPECT_TRUE(vantorel::is_utf8(got.err)) << testing::PrintToString(got.err);
    const auto saves = own.requests_to(vantorel::test::SAVE_PATH);
    if (!c.folder_id) {
      EXPECT_TRUE(saves.empty());
      if (c.status == 2) {
        EXPECT_TRUE(own.requests().empty());
      }
      continue;
    }
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_NE(saves[0].body.find(R"("to_pdir_fid":)" + *c.folder_id + ","), std::string::npos)
        << saves[0].body;
  }
}

// With descriptors 0 and 2 closed at start, the program opens them on /dev/null before anything
// else, so that no file or socket of its own takes their numbers and receives what is written to
// standard error. Looked at while the program waits to open its link file, a pipe.
TEST_F(Program, ClosedStandardDescriptorsAreOpenedOnDevNull) {
  const vantorel::test::temp_dir dir;
  const std::string fifo = dir.path() + "/links";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  vantorel::test::child_options o = options({"目录", fifo, "k=v"});
  o.in = vantorel::test::stdio::closed;
  o.err = vantorel::test::stdio::closed;
  vantorel::test::child_process child(o);
  const auto target = [&](int fd) {
    const std::string link = "/proc/" + std::to_string(child.pid()) + "/fd/" + std::to_string(fd);
    std::error_code error;
    return std::filesystem::read_symlink(link, error).string();
  };
  // The program waits for the pipe's writer once it has opened the pipe; wait until it has.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  const auto opened_fifo = [&] {
    for (int fd = 3; fd < 64; ++fd) {
      if (target(fd) == fifo) return true;
    }
    return false;
  };
  while (!opened_fifo() && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The program is not dumpable, and so its descriptors are for root alone to look at
  // (StandardDescriptorsAreClaimed below does without).
  if (::geteuid() != 0) {
    std::ofstream(fifo) << "";
    GTEST_SKIP() << "the descriptors of a program that is not dumpable are root's to look at";
  }
  EXPECT_EQ(target(0), "/dev/null");
  EXPECT_EQ(target(2), "/dev/null");
  std::ofstream(fifo) << "";
  const finished got = child.wait(std::chrono::seconds(30));
  EXPECT_EQ(got.exit_code, 0);
  EXPECT_EQ(got.out, "一共有 0 个链接，开始转存\n");
}

// Standard output carries the batch's lines alone; what they cannot say goes to standard error.
TEST_F(Program, NotesGoToStandardError) {
  drive.on(vantorel::test::SAVE_PATH) = [](const vantorel::test::received& r) {
    return vantorel::test::json_reply(r.body.find(R"("pwd_id":"b")") != std::string::npos
                                          ? R"({"message":"容量不足"})"
                                          : R"({"message":"ok"})");
  };
  const finished got = run({"别的目录", links.path(), "k=v"});
  EXPECT_EQ(got.exit_code, 0);
  EXPECT_EQ(vantorel::test::lines_of(got.out),
            (std::vector<std::string>{"一共有 2 个链接，开始转存", "当前进度: 1 / 2",
                                      "===========第 1 个转存成功===========", "当前进度: 2 / 2",
                                      "该链接转存失败，https://pan.quark.cn/s/b", ""}));
  const auto notes = vantorel::test::lines_of(got.err);
  ASSERT_EQ(notes.size(), 2u) << got.err;
  EXPECT_EQ(
      notes[0].rfind("vantorel: 注意：云盘根目录的前 100 个条目中没有名为“别的目录”的目录", 0), 0u);
  EXPECT_EQ(notes[1], "vantorel: 注意：第 2 个链接：服务没有确认转存，服务回应“容量不足”");
}

// A link file as people write it is read as it stands, line by line, with the same lines and
// requests as ever; beside them, each line that failed for how it is written is named with what is
// wrong, and a share of several entries is named with what was saved of it.
TEST_F(Program, ALinkFileAsPeopleWriteItIsReadAsItStandsAndItsMistakesNamed) {
  using namespace vantorel::test;
  drive.on(TOKEN_PATH) = token_of_shares_as_written;
  drive.on(DETAIL_PATH) = [](const received&) {
    return json_reply(R"({"data":{"list":[{"fid":"F","share_fid_token":"FT",)"
                      R"("file_name":"第一章.pdf"},{"fid":"G","share_fid_token":"GT"},)"
                      R"({"fid":"H","share_fid_token":"HT"}]}})");
  };
  const temp_file file{std::string(LINKS_AS_WRITTEN)};
  const finished got = run({"目录", file.path(), "k=v"});

  EXPECT_EQ(got.exit_code, 0);
  EXPECT_EQ(
      got.out,
      "一共有 6 个链接，开始转存\n"
      "当前进度: 1 / 6\n"
      "保存失败，当前链接可能失效：【资料合集】2025 年考研英语\n\n"
      "当前进度: 2 / 6\n"
      "保存失败，当前链接可能失效：链接：https://pan.quark.cn/s/1a2b3c4d5e6f 提取码：8xYz\n\n"
      "当前进度: 3 / 6\n"
      "保存失败，当前链接可能失效：https://pan.quark.cn/s/0f9e8d7c6b5a?pwd=Q7rt#/list/share\n\n"
      "当前进度: 4 / 6\n"
      "保存失败，当前链接可能失效：https://pan.quark.cn/s/9e8d7c6b5a4f\tabcd\n\n"
      "当前进度: 5 / 6\n"
      "保存失败，当前链接可能失效：https://pan.quark.cn/s/77aa88bb99cc\u3000k3Lm\n\n"
      "当前进度: 6 / 6\n"
      "===========第 6 个转存成功===========\n");
  EXPECT_EQ(drive.paths(),
            (std::vector<std::string>{TOKEN_PATH, TOKEN_PATH, TOKEN_PATH, TOKEN_PATH, TOKEN_PATH,
                                      TOKEN_PATH, DETAIL_PATH, SORT_PATH, SAVE_PATH}));
  std::vector<std::string> token_bodies;
  for (const received& r : drive.requests_to(TOKEN_PATH))
    token_bodies.push_back(r.body);
  EXPECT_EQ(token_bodies, (std::vector<std::string>{
                              R"({"pwd_id":"【资料合集】2025","passcode":"年考研英语"})",
                              R"({"pwd_id":"链接：1a2b3c4d5e6f","passcode":"提取码：8xYz"})",
                              R"({"pwd_id":"0f9e8d7c6b5a?pwd=Q7rt#/list/share","passcode":""})",
                              R"({"pwd_id":"9e8d7c6b5a4f\tabcd","passcode":""})",
                              "{\"pwd_id\":\"77aa88bb99cc\u3000k3Lm\",\"passcode\":\"\"}",
                              R"({"pwd_id":"1a2b3c4d5e6f","passcode":"8xYz"})",
                          }));
  EXPECT_EQ(drive.requests_to(SAVE_PATH).at(0).body,
            R"({"fid_list":["F"],"fid_token_list":["FT"],"to_pdir_fid":"D",)"
            R"("pwd_id":"1a2b3c4d5e6f","stoken":"T","pdir_fid":"0","scene":"link"})");

  // A note for each of the five lines that failed, which ends with what is wrong with that line
  // (the words of the note itself: ServiceNotes.SayWhatTheLinesCannot), and the note of the save.
  const std::vector<std::string> said = lines_of(got.err);
  ASSERT_EQ(said.size(), 6u) << got.err;
  const vantorel::link_lines lines{std::string(LINKS_AS_WRITTEN)};
  std::size_t number = 0;
  for (const std::string_view line : lines) {
    if (++number == 6) break;
    const std::string& note = said[number - 1];
    EXPECT_EQ(note.rfind("vantorel: 注意：", 0), 0u) << note;
    EXPECT_TRUE(note.ends_with("；" + vantorel::batch::line_hint(number, line))) << note;
  }
  EXPECT_EQ(
      said[5],
      "vantorel: 注意：第 6 个链接：分享的第一层有 3 个条目，只转存了第一个“第一章.pdf”；其余的请在网页上打开这个分享另行转存");
}

// --all-entries before the three values saves every entry of each share in its one save; read
// only as the first of four values, it leaves every other command line as it was: three values
// are values, whatever they look like, and any other four a wrong count.
TEST_F(Program, EveryEntryIsSavedWithTheOptionBeforeTheThreeValues) {
  using namespace vantorel::test;
  drive.on(DETAIL_PATH) = [](const received&) {
    return json_reply(
        R"({"data":{"list":[{"fid":"F","share_fid_token":"FT","file_name":"a"},)"
        R"({"fid":"G","share_fid_token":"GT"},{"fid":"H","share_fid_token":"HT"}]}})");
  };
  const std::string every = R"("fid_list":["F","G","H"],"fid_token_list":["FT","GT","HT"],)";
  const std::string first = R"("fid_list":["F"],"fid_token_list":["FT"],)";
  const std::string path = links.path();
  const struct {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string arrays;  // in each of the two saves; empty: no request at all
    std::string folder;  // the saves' "to_pdir_fid"
    std::string note;    // in the note of each link
  } cases[] = {
      {"the option first",
       {"--all-entries", "目录", path, "k=v"},
       0,
       every,
       R"("D")",
       "个链接：分享的第一层有 3 个条目，全部转存"},
      {"no option", {"目录", path, "k=v"}, 0, first, R"("D")", "只转存了第一个“a”"},
      {"three values, the first like the option: a folder so named",
       {"--all-entries", path, "k=v"},
       0,
       first,
       "null",
       "只转存了第一个“a”"},
      {"the option second", {"目录", "--all-entries", path, "k=v"}, 2, "", "", ""},
      {"the option alone", {"--all-entries"}, 2, "", "", ""},
      {"the option misspelt", {"--all-entries=yes", "目录", path, "k=v"}, 2, "", "", ""},
      {"help first of four", {"--help", "目录", path, "k=v"}, 2, "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake_drive own;
    own.on(DETAIL_PATH) = drive.on(DETAIL_PATH);
    child_options o = options(c.args);
    o.extra_environment = {"VANTOREL_TEST_API_BASE=" + own.server().base(),
                           "VANTOREL_TEST_CA_PEM=" + own.server().ca_pem()};
    const finished got = run_child(o, std::chrono::seconds(60));
    EXPECT_EQ(got.exit_code, c.status) << got.err;
    if (c.arrays.empty()) {
      EXPECT_EQ(got.out, "");
      EXPECT_EQ(got.err.rfind("用法: vantorel 保存的目录名 文件名路径 Cookie\n"
                              "      vantorel --all-entries 保存的目录名 文件名路径 Cookie\n",
                              0),
                0u)
          << got.err;
      EXPECT_TRUE(own.requests().empty());
      continue;
    }
    EXPECT_EQ(lines_of(got.out).back(), "===========第 2 个转存成功===========");
    const auto saves = own.requests_to(SAVE_PATH);
    ASSERT_EQ(saves.size(), 2u);
    for (const received& save : saves) {
      EXPECT_EQ(save.body.rfind("{" + c.arrays + R"("to_pdir_fid":)" + c.folder + ",", 0), 0u)
          << save.body;
    }
    const std::vector<std::string> said = lines_of(got.err);
    ASSERT_GE(said.size(), 2u) << got.err;
    for (std::size_t link = 1; link <= 2; ++link) {
      EXPECT_NE(said[said.size() - 3 + link].find("第 " + std::to_string(link) + " 个链接"),
                std::string::npos)
          << said[said.size() - 3 + link];
      EXPECT_NE(said[said.size() - 3 + link].find(c.note), std::string::npos)
          << said[said.size() - 3 + link];
    }
  }
  // The usage names it.
  const finished help = run({"--help"});
  EXPECT_NE(help.out.find("\n  --all-entries 转存分享里的全部条目："), std::string::npos)
      << help.out;
}

// A stop: one line that says what happened, at which link, what to do; one that says how to go on.
TEST_F(Program, AStopSaysWhereAndHowToGoOn) {
  int saves = 0;
  drive.on(vantorel::test::SAVE_PATH) = [&](const vantorel::test::received& r) {
    vantorel::test::reply answer = vantorel::test::healthy_answer(r);
    if (++saves == 2) answer.fault_kind = vantorel::test::fault::close_before_reply;
    return answer;
  };
  const vantorel::test::temp_file three("a\nb\nc\n");
  const finished got = run({"目录", three.path(), "secret=1"});
  EXPECT_EQ(got.exit_code, 1);
  const auto said = vantorel::test::lines_of(got.err);
  ASSERT_EQ(said.size(), 2u) << got.err;
  // The save went out on the connection the listing had kept, and the service closed it under
  // the save: what is known is said in words, libcurl's own follow as the details.
  EXPECT_EQ(
      said[0].rfind(
          "vantorel: 转存已停止：第 2 个链接在转存时，连接在发出转存请求时已被服务器关闭：无法确定服务器是否收到。请检查网络连接后再试。",
          0),
      0u)
      << said[0];
  EXPECT_NE(said[0].find("可能已经转存成功，请在云盘中确认"), std::string::npos) << said[0];
  EXPECT_NE(said[0].find("（详细信息："), std::string::npos) << said[0];
  EXPECT_EQ(said[1].rfind("vantorel: 还有 2 个链接没有处理：把链接文件第 2 行起", 0), 0u)
      << said[1];
  EXPECT_EQ(got.err.find("secret"), std::string::npos);
  EXPECT_EQ(drive.requests_to(vantorel::test::SAVE_PATH).size(), 2u);
}

// The advice after a stop keeps the option of the run it goes on from: a new run from that line
// without it would save the rest of those shares' entries no more.
TEST_F(Program, AStopWithEveryEntryAskedForSaysToGoOnWithIt) {
  using namespace vantorel::test;
  drive.on(DETAIL_PATH) = [](const received&) {
    return json_reply(R"({"data":{"list":[{"fid":"F","share_fid_token":"FT"},)"
                      R"({"fid":"G","share_fid_token":"GT"}]}})");
  };
  int saves = 0;
  drive.on(SAVE_PATH) = [&](const received& r) {
    reply answer = healthy_answer(r);
    if (++saves == 2) answer.fault_kind = fault::close_before_reply;
    return answer;
  };
  const temp_file three("a\nb\nc\n");
  const finished got = run({"--all-entries", "目录", three.path(), "secret=1"});
  EXPECT_EQ(got.exit_code, 1);
  vantorel::stop_point where;
  where.total = 3;
  where.link = 2;
  where.step = vantorel::step::save;
  where.save_may_be_done = true;
  const std::vector<std::string> said = lines_of(got.err);
  ASSERT_FALSE(said.empty());
  EXPECT_EQ(said.back(), "vantorel: " + resume_of(where) + "再运行时同样加上 --all-entries。");
  EXPECT_EQ(drive.requests_to(SAVE_PATH).at(1).body.rfind(
                R"({"fid_list":["F","G"],"fid_token_list":["FT","GT"],)", 0),
            0u);
}

// A cookie that the service stops taking mid-batch: the batch stops at the refused save, with
// status 1, no failure line for it and no request after it, and says at which link, that it was
// not saved, what to do and from which line to go on.
TEST_F(Program, ASaveNotSignedInStopsTheBatchThere) {
  drive.on(vantorel::test::SAVE_PATH) = [](const vantorel::test::received& r) {
    if (r.body.find(R"("pwd_id":"a")") != std::string::npos)
      return vantorel::test::healthy_answer(r);
    return vantorel::test::json_reply(
        R"({"status":401,"code":31001,"message":"require login [guest]"})");
  };
  const vantorel::test::temp_file three("a\nb\nc\n");
  const finished got = run({"目录", three.path(), "secret=1"});
  EXPECT_EQ(got.exit_code, 1);
  EXPECT_EQ(got.out,
            "一共有 3 个链接，开始转存\n当前进度: 1 / 3\n===========第 1 个转存成功===========\n"
            "当前进度: 2 / 3\n");
  EXPECT_EQ(
      got.err,
      "vantorel: 转存已停止：第 2 个链接在转存时，服务不再接受这个 Cookie（服务回应“require login [guest]”），这个链接没有转存。请在网页上重新登录云盘，复制新的 Cookie，再用它接着转存。\n"
      "vantorel: 还有 2 个链接没有处理：把链接文件第 2 行起（含第 2 行）的各行另存为新的链接文件，再运行一次即可。\n");
  EXPECT_EQ(drive.requests().size(), 8u);
  EXPECT_EQ(drive.requests().back().path(), vantorel::test::SAVE_PATH);
}

// SIGINT, SIGTERM, SIGHUP and SIGQUIT stop the batch at once, also in the middle of a request; the
// program says where it stopped and then ends by that signal, as the shell expects.
TEST_F(Program, SignalsStopItAndEndItByThemselves) {
  drive.on(vantorel::test::SAVE_PATH) = [](const vantorel::test::received&) {
    return vantorel::test::reply{.fault_kind = vantorel::test::fault::stall};
  };
  // A wrapper that forwards a terminal's Ctrl+C sends it twice, a moment apart: the same stop.
  const std::pair<int, int> sent[] = {
      {SIGINT, 1}, {SIGTERM, 1}, {SIGHUP, 1}, {SIGQUIT, 1}, {SIGINT, 2}};
  for (const auto& [signal, times] : sent) {
    SCOPED_TRACE(std::to_string(signal) + " x" + std::to_string(times));
    const std::size_t saves_before = drive.requests_to(vantorel::test::SAVE_PATH).size();
    vantorel::test::child_process child(options({"目录", links.path(), "k=v"}));
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (drive.requests_to(vantorel::test::SAVE_PATH).size() == saves_before &&
           std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const auto sent_at = std::chrono::steady_clock::now();
    for (int i = 0; i < times; ++i)
      child.send(signal);
    const finished got = child.wait(std::chrono::seconds(30));
    EXPECT_LT(std::chrono::steady_clock::now() - sent_at, std::chrono::seconds(5));
    EXPECT_EQ(got.signal, signal);
    EXPECT_FALSE(got.exit_code);
    EXPECT_FALSE(got.core_dumped);  // SIGQUIT's own way to end
    EXPECT_EQ(got.out, "一共有 2 个链接，开始转存\n当前进度: 1 / 2\n");
    const auto said = vantorel::test::lines_of(got.err);
    ASSERT_EQ(said.size(), 2u) << got.err;
    EXPECT_NE(said[0].find("转存已停止：第 1 个链接在转存时停下。"), std::string::npos) << said[0];
    EXPECT_NE(said[0].find("可能已经转存成功"), std::string::npos) << said[0];
    EXPECT_EQ(said[1].rfind("vantorel: 还有 2 个链接没有处理：用同样的链接文件再运行一次即可", 0),
              0u)
        << said[1];
  }
}

// Ctrl+C in the pause before a request is tried again ends the batch at once, with the note of
// the pause and the two lines of a stop.
TEST_F(Program, CtrlCDuringAPauseStopsAtOnce) {
  drive.on(vantorel::test::TOKEN_PATH) = [](const vantorel::test::received&) {
    return vantorel::test::reply{.fault_kind = vantorel::test::fault::truncate_body};
  };
  vantorel::test::child_process child(options({"目录", links.path(), "k=v"}));
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (drive.requests_to(vantorel::test::TOKEN_PATH).empty() &&
         std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Into the first pause, of a second: a stop that waited for its end would take 700 ms more,
  // and half a second leaves room for a loaded machine to take the program down.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto sent = std::chrono::steady_clock::now();
  child.send(SIGINT);
  const finished got = child.wait(std::chrono::seconds(30));
  EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(500));
  EXPECT_EQ(got.signal, SIGINT);
  EXPECT_EQ(got.out, "一共有 2 个链接，开始转存\n当前进度: 1 / 2\n");
  const auto said = vantorel::test::lines_of(got.err);
  ASSERT_EQ(said.size(), 3u) << got.err;
  EXPECT_EQ(
      said[0],
      "vantorel: 注意：第 1 个链接在获取分享令牌时连接中断，1 秒后重试（第 2 次尝试，最多 5 次）");
  EXPECT_NE(said[1].find("：第 1 个链接在获取分享令牌时停下。"), std::string::npos) << said[1];
  EXPECT_EQ(said[2].rfind("vantorel: 还有 2 个链接没有处理：用同样的链接文件再运行一次即可", 0), 0u)
      << said[2];
  EXPECT_EQ(drive.requests_to(vantorel::test::TOKEN_PATH).size(), 1u);
}

// A cookie of "-" is read from standard input: its first line, without its line end, and without
// the byte order mark in front of it that PowerShell's Out-File -Encoding utf8 and some editors
// write.
TEST_F(Program, CookieFromStandardInput) {
  const struct {
    const char* name;
    std::string input;
    int status;
    std::optional<std::string> cookie;  // what the listing carries; nothing: no request
  } cases[] = {
      {"a line", "k=v; a=1\n", 0, "k=v; a=1"},
      {"CR LF, then more", "k=v\r\nmore\n", 0, "k=v"},
      {"no line end", "k=v", 0, "k=v"},
      {"an empty line", "\n", 0, ""},
      {"a byte order mark", "\xEF\xBB\xBFk=v\r\nmore\n", 0, "k=v"},
      {"a byte order mark alone", "\xEF\xBB\xBF", 0, ""},
      {"a byte order mark inside", "k=\xEF\xBB\xBFv\n", 0, "k=\xEF\xBB\xBFv"},
      {"nothing at all", "", 2, std::nullopt},
      {"a control character", "k=\x01v\n", 1, std::nullopt},
  };
  const vantorel::test::temp_file one("a\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vantorel::test::fake_drive own;
    vantorel::test::child_options o = options({"目录", one.path(), "-"});
    o.extra_environment = {"VANTOREL_TEST_API_BASE=" + own.server().base(),
                           "VANTOREL_TEST_CA_PEM=" + own.server().ca_pem()};
    o.in = vantorel::test::stdio::pipe;
    o.input = c.input;
    const finished got = vantorel::test::run_child(o, std::chrono::seconds(60));
    EXPECT_EQ(got.exit_code, c.status) << got.err;
    const auto listings = own.requests_to(vantorel::test::SORT_PATH);
    if (c.cookie) {
      ASSERT_EQ(listings.size(), 1u);
      EXPECT_EQ(listings[0].header("Cookie"), *c.cookie);
    } else {
      EXPECT_TRUE(listings.empty());
    }
    if (c.status == 2) {
      EXPECT_TRUE(own.requests().empty());
      EXPECT_NE(got.err.find("标准输入中没有 Cookie"), std::string::npos) << got.err;
    }
  }
}

// A link line quoted in an output line goes to a file or pipe byte for byte; on a terminal its
// control characters are shown escaped, so that a link file cannot retitle or clear it.
TEST_F(Program, ControlCharactersReachNoTerminal) {
  drive.on(vantorel::test::TOKEN_PATH) = [](const vantorel::test::received&) {
    return vantorel::test::json_reply("{}");
  };
  const std::string hostile = "https://pan.quark.cn/s/a\x1b]0;pwned\x07\x1b[2J\u202Etxt.exe";
  const vantorel::test::temp_file file(hostile + "\n");
  const finished piped = run({"目录", file.path(), "k=v"});
  EXPECT_NE(piped.out.find("保存失败，当前链接可能失效：" + hostile + "\n"), std::string::npos);

  // script(1) runs the program on a terminal of its own and copies what it shows.
  vantorel::test::child_options o = options({});
  o.program = "/usr/bin/script";
  o.args = {"-q", "-e", "-c",
            std::string(VANTOREL_PROGRAM_UNDER_TEST) + " 目录 '" + file.path() + "' k=v",
            "/dev/null"};
  const finished shown = vantorel::test::run_child(o, std::chrono::seconds(60));
  EXPECT_EQ(shown.exit_code, 0) << shown.err;
  EXPECT_NE(
      shown.out.find(
          "保存失败，当前链接可能失效：https://pan.quark.cn/s/a\\x1b]0;pwned\\x07\\x1b[2J\\u202etxt.exe"),
      std::string::npos)
      << shown.out;
  EXPECT_EQ(shown.out.find('\x1b'), std::string::npos);
}

// With the cookie read from standard input, a link file that is standard input too would give
// the cookie as the first link, sent to the service and shown in its failure line: refused
// before anything is read or sent.
TEST_F(Program, AStandardInputThatIsBothCookieAndLinksIsRefused) {
  for (const char* path : {"/dev/stdin", "/dev/fd/0", "/proc/self/fd/0"}) {
    SCOPED_TRACE(path);
    vantorel::test::child_options o = options({"目录", path, "-"});
    o.in = vantorel::test::stdio::pipe;
    o.input = "__pus=SECRET; b=1\nhttps://pan.quark.cn/s/a\n";
    const finished got = vantorel::test::run_child(o, std::chrono::seconds(60));
    EXPECT_EQ(got.exit_code, 2);
    EXPECT_EQ(got.out, "");
    EXPECT_NE(got.err.find("链接文件就是标准输入"), std::string::npos) << got.err;
    EXPECT_EQ(got.err.find("SECRET"), std::string::npos) << got.err;
    EXPECT_TRUE(drive.requests().empty());
  }
}

// A cookie pasted at the terminal's prompt arrives whole, however long: the terminal's own
// line limit (4,095 bytes) does not cut it, and what is typed is not shown.
TEST_F(Program, ACookiePastedAtTheTerminalIsNotCut) {
  const std::string cookie = "k=" + std::string(5000, 'c');
  const vantorel::test::temp_file one("a\n");
  // script(1) runs the program on a terminal of its own, fed from its standard input.
  vantorel::test::child_options o = options({});
  o.program = "/usr/bin/script";
  o.args = {"-q", "-e", "-c",
            std::string(VANTOREL_PROGRAM_UNDER_TEST) + " 目录 '" + one.path() + "' -", "/dev/null"};
  o.in = vantorel::test::stdio::pipe;
  o.input = cookie + "\n";
  // Pasted once the prompt is there: what comes before it, the terminal shows itself.
  o.pump_after = std::chrono::milliseconds(1000);
  const finished got = vantorel::test::run_child(o, std::chrono::seconds(60));
  EXPECT_EQ(got.exit_code, 0) << got.out;
  const auto listings = drive.requests_to(vantorel::test::SORT_PATH);
  ASSERT_EQ(listings.size(), 1u);
  EXPECT_EQ(listings[0].header("Cookie"), cookie);
  EXPECT_EQ(got.out.find("ccccc"), std::string::npos) << "echoed";
  EXPECT_NE(got.out.find("请粘贴 Cookie"), std::string::npos) << got.out;
}

// Ctrl+C or Ctrl+\ at the prompt stops the program, and the terminal is left as it was: it
// echoes again and reads whole lines again.
TEST_F(Program, CtrlCAtThePromptGivesTheTerminalBack) {
  const struct {
    const char* key;
    const char* signal;
    const char* status;
  } keys[] = {{"\x03", "INT", "status 130"}, {"\x1c", "QUIT", "status 131"}};
  const vantorel::test::temp_file one("a\n");
  for (const auto& k : keys) {
    SCOPED_TRACE(k.signal);
    vantorel::test::child_options o = options({});
    o.program = "/usr/bin/script";
    // The shell outlives the program's stop, and then shows the terminal's settings.
    o.args = {"-q", "-e", "-c",
              "trap : " + std::string(k.signal) + "; " + std::string(VANTOREL_PROGRAM_UNDER_TEST) +
                  " 目录 '" + one.path() + "' -; echo status $?; stty -a",
              "/dev/null"};
    o.in = vantorel::test::stdio::pipe;
    o.input = "k=v" + std::string(k.key);
    o.pump_after = std::chrono::milliseconds(1000);
    const finished got = vantorel::test::run_child(o, std::chrono::seconds(60));
    EXPECT_NE(got.out.find(k.status), std::string::npos) << got.out;
    EXPECT_NE(got.out.find(" icanon"), std::string::npos) << got.out;
    EXPECT_EQ(got.out.find("-icanon"), std::string::npos) << got.out;
    EXPECT_NE(got.out.find(" echo "), std::string::npos) << got.out;
    EXPECT_EQ(got.out.find("k=v"), std::string::npos) << "echoed: " << got.out;
  }
  EXPECT_TRUE(drive.requests().empty());
}

// Streams handed over non-blocking are waited for like others: a slow reader of the output, or
// a cookie that takes its time, is no failure.
TEST_F(Program, NonBlockingStandardStreamsAreWaitedFor) {
  drive.on(vantorel::test::TOKEN_PATH) = [](const vantorel::test::received&) {
    return vantorel::test::json_reply("{}");
  };
  // More output than a pipe holds: each failure line quotes a long link.
  std::string many;
  for (int i = 0; i < 100; ++i)
    many += std::string(1000, 'x') + "\n";
  const vantorel::test::temp_file file(many);
  vantorel::test::child_options o = options({"目录", file.path(), "-"});
  o.in = vantorel::test::stdio::nonblocking_pipe;
  o.out = vantorel::test::stdio::nonblocking_pipe;
  o.input = "k=v\n";
  o.pump_after = std::chrono::milliseconds(1500);
  const finished got = vantorel::test::run_child(o, std::chrono::seconds(60));
  EXPECT_EQ(got.exit_code, 0) << got.err;
  EXPECT_EQ(std::count(got.out.begin(), got.out.end(), '\n'), 1 + 100 * 3);
  EXPECT_EQ(drive.requests_to(vantorel::test::TOKEN_PATH).size(), 100u);
}

// A note that waits on a standard error nobody reads is no reason to outlive a stop: the stop
// ends the wait, as it does for an output line, and the program ends by its signal.
TEST_F(Program, AStopEndsTheWaitOfANoteOnAFullStandardError) {
  drive.on(vantorel::test::TOKEN_PATH) = [](const vantorel::test::received&) {
    return vantorel::test::json_reply(R"({"message":")" + std::string(190, 'x') + R"("})");
  };
  // Far more notes than a pipe holds.
  std::string many;
  for (int i = 0; i < 2000; ++i)
    many += "a\n";
  const vantorel::test::temp_file file(many);
  vantorel::test::child_options o = options({"目录", file.path(), "k=v"});
  o.err = vantorel::test::stdio::unread_pipe;
  vantorel::test::child_process child(o);
  // Once the pipe is full, the requests stop coming.
  std::size_t seen = 0;
  for (int quiet = 0; quiet < 10;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::size_t now = drive.requests().size();
    quiet = now == seen ? quiet + 1 : 0;
    seen = now;
  }
  ASSERT_LT(seen, 2000u);
  child.send(SIGTERM);
  const finished got = child.wait(std::chrono::seconds(20));
  EXPECT_FALSE(got.timed_out);
  EXPECT_EQ(got.signal, SIGTERM);
  EXPECT_LT(got.elapsed, std::chrono::seconds(15));
}

// A link file of nothing but line ends costs about its size, not a string a line: tens of
// millions of empty lines once took gigabytes before the first request.
TEST_F(Program, ALargeLinkFileCostsAboutItsSize) {
  constexpr std::size_t SIZE = std::size_t{48} << 20;
  const vantorel::test::temp_file file(std::string(SIZE, '\n'));
  drive.on(vantorel::test::TOKEN_PATH) = [](const vantorel::test::received&) {
    return vantorel::test::reply{.fault_kind = vantorel::test::fault::stall};
  };
  vantorel::test::child_process child(options({"目录", file.path(), "k=v"}));
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (drive.requests().empty() && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_FALSE(drive.requests().empty());
  child.send(SIGTERM);
  const finished got = child.wait(std::chrono::seconds(30));
  EXPECT_EQ(got.signal, SIGTERM);
  EXPECT_NE(got.err.find("还有 50,331,648 个链接没有处理"), std::string::npos) << got.err;
#if !defined(__SANITIZE_ADDRESS__)
  // ru_maxrss is in KiB.
  EXPECT_LT(static_cast<std::size_t>(got.usage.ru_maxrss) * 1024, 2 * SIZE);
#endif
}

// Closed at start, descriptors 0 and 2 are opened on /dev/null before anything else can take
// their numbers (what ClosedStandardDescriptorsAreOpenedOnDevNull sees in the program, here in a
// child of the test's own).
TEST(CommandLine, StandardDescriptorsAreClaimed) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(0);
    ::close(2);
    vantorel::platform::claim_standard_streams();
    const int opened = ::open("/dev/zero", O_RDONLY);
    char target[2][64] = {};
    const bool null = ::readlink("/proc/self/fd/0", target[0], 63) > 0 &&
                      ::readlink("/proc/self/fd/2", target[1], 63) > 0 &&
                      std::string_view(target[0]) == "/dev/null" &&
                      std::string_view(target[1]) == "/dev/null";
    ::_exit(null && opened > 2 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// A cookie copied with the header's name is refused before anything is sent, in the window's
// words, from the command line and from standard input alike.
TEST_F(Program, ACookieWithTheHeaderNameIsRefused) {
  for (const std::string cookie : {"Cookie: a=1", " cookie:a=1", "COOKIE : __pus=SECRET"}) {
    for (const bool from_input : {false, true}) {
      SCOPED_TRACE(cookie + (from_input ? " from standard input" : ""));
      vantorel::test::child_options o = options({"目录", links.path(), from_input ? "-" : cookie});
      o.in = vantorel::test::stdio::pipe;
      o.input = cookie + "\n";
      const finished got = vantorel::test::run_child(o, std::chrono::seconds(60));
      EXPECT_EQ(got.exit_code, 2);
      EXPECT_EQ(got.out, "");
      EXPECT_EQ(got.err,
                "vantorel: Cookie 以“Cookie:”开头，这是请求头的名字：请只复制它后面的值。\n");
      EXPECT_TRUE(drive.requests().empty());
    }
  }
  EXPECT_EQ(run({"目录", links.path(), "a=Cookie: 1"}).exit_code, 0);
}

// A cookie given as a value, out of a file with a byte order mark ("$(cat cookie.txt)"), loses
// the mark as one read from standard input does.
TEST_F(Program, ACookieGivenAsAValueLosesAByteOrderMark) {
  EXPECT_EQ(run({"目录", links.path(), "\xEF\xBB\xBFk=v"}).exit_code, 0);
  const auto listings = drive.requests_to(vantorel::test::SORT_PATH);
  ASSERT_FALSE(listings.empty());
  EXPECT_EQ(listings[0].header("Cookie"), "k=v");
}

// With standard error going to a log, the prompt still shows on the terminal the cookie is typed
// on, and not in the log.
TEST_F(Program, ThePromptGoesToTheTerminalTheCookieIsTypedOn) {
  const vantorel::test::temp_dir dir;
  const std::string log = dir.path() + "/log";
  const vantorel::test::temp_file one("a\n");
  vantorel::test::child_options o = options({});
  o.program = "/usr/bin/script";
  o.args = {
      "-q", "-e", "-c",
      std::string(VANTOREL_PROGRAM_UNDER_TEST) + " 目录 '" + one.path() + "' - 2>'" + log + "'",
      "/dev/null"};
  o.in = vantorel::test::stdio::pipe;
  o.input = "k=v\n";
  o.pump_after = std::chrono::milliseconds(1000);
  const finished got = vantorel::test::run_child(o, std::chrono::seconds(60));
  EXPECT_EQ(got.exit_code, 0) << got.out;
  EXPECT_NE(got.out.find("请粘贴 Cookie"), std::string::npos) << got.out;
  std::ifstream logged(log);
  const std::string in_log((std::istreambuf_iterator<char>(logged)), {});
  EXPECT_EQ(in_log.find("请粘贴"), std::string::npos) << in_log;
  ASSERT_EQ(drive.requests_to(vantorel::test::SORT_PATH).size(), 1u);
  EXPECT_EQ(drive.requests_to(vantorel::test::SORT_PATH)[0].header("Cookie"), "k=v");
}

// Stopped by Ctrl+\ or by a crash while it holds the cookie, with core dumps allowed, the
// program leaves no core dump (a program that may dump, beside it, does).
TEST_F(Program, NoCoreDumpHoldsTheCookie) {
  drive.on(vantorel::test::SAVE_PATH) = [](const vantorel::test::received&) {
    return vantorel::test::reply{.fault_kind = vantorel::test::fault::stall};
  };
  const vantorel::test::temp_dir dir;
  const auto cores = [&] {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
      found.push_back(entry.path().filename().string());
    return found;
  };
  const auto in_dir = [&](const std::string& command) {
    vantorel::test::child_options o = options({});
    o.program = "/bin/sh";
    o.args = {"-c", "cd '" + dir.path() + "' && ulimit -c unlimited && exec " + command};
    return o;
  };
  {
    vantorel::test::child_process dumpable(in_dir("/bin/sleep 30"));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    dumpable.send(SIGABRT);
    const finished got = dumpable.wait(std::chrono::seconds(30));
    std::error_code ignored;
    for (const std::string& name : cores())
      std::filesystem::remove(dir.path() + "/" + name, ignored);
    if (!got.core_dumped) GTEST_SKIP() << "this system dumps no core, whatever the program";
  }
  const std::string cookie = "__pus=COOKIE_IN_MEMORY_0123456789";
  for (const int signal : {SIGQUIT, SIGABRT}) {
    SCOPED_TRACE(signal);
    const std::size_t saves_before = drive.requests_to(vantorel::test::SAVE_PATH).size();
    vantorel::test::child_process child(in_dir(std::string(VANTOREL_PROGRAM_UNDER_TEST) +
                                               " 目录 '" + links.path() + "' '" + cookie + "'"));
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (drive.requests_to(vantorel::test::SAVE_PATH).size() == saves_before &&
           std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    child.send(signal);
    const finished got = child.wait(std::chrono::seconds(30));
    EXPECT_EQ(got.signal, signal);
    EXPECT_FALSE(got.core_dumped);
    EXPECT_TRUE(cores().empty()) << testing::PrintToString(cores());
  }
}

// Reading an answer costs a few times its size at most, however many values it holds: 15 MB of
// `{},` once took 617 MB. Each of the four answers of a link carries that much beside what is
// read of it.
TEST_F(Program, AnAnswerOfManyValuesCostsAFewTimesItsSize) {
#if defined(__SANITIZE_ADDRESS__)
  // What it costs is not measured under the sanitizers (below): a smaller answer takes the same
  // paths there, in a fifteenth of the time.
  constexpr std::size_t SIZE = std::size_t{1} << 20;
#else
  constexpr std::size_t SIZE = std::size_t{15} << 20;
#endif
  std::string many = "[";
  while (many.size() < SIZE)
    many += "{},";
  many += "{}]";
  const auto padded = [&many](std::string_view answer) {
    // {"x":[{},…],"data":…}: the members read follow the many values.
    return vantorel::test::json_reply(R"({"x":)" + many + "," + std::string(answer.substr(1)));
  };
  const vantorel::test::temp_file one("a\n");
  const finished small = run({"目录", one.path(), "k=v"});
  ASSERT_EQ(small.exit_code, 0) << small.err;
  drive.on(vantorel::test::TOKEN_PATH) = [&](const vantorel::test::received&) {
    return padded(R"({"data":{"stoken":"T"}})");
  };
  drive.on(vantorel::test::DETAIL_PATH) = [&](const vantorel::test::received&) {
    return padded(R"({"data":{"list":[{"fid":"F","share_fid_token":"FT"}]}})");
  };
  drive.on(vantorel::test::SORT_PATH) = [&](const vantorel::test::received&) {
    return padded(R"({"status":200,"data":{"list":[{"file_name":"目录","fid":"D"}]}})");
  };
  drive.on(vantorel::test::SAVE_PATH) = [&](const vantorel::test::received&) {
    return padded(R"({"message":"ok"})");
  };
  const finished big = run({"目录", one.path(), "k=v"});
  EXPECT_EQ(big.exit_code, 0) << big.err;
  EXPECT_EQ(vantorel::test::lines_of(big.out).back(), "===========第 1 个转存成功===========");
  EXPECT_TRUE(big.err.empty()) << big.err;
#if !defined(__SANITIZE_ADDRESS__)
  // ru_maxrss is in KiB.
  const auto grown = static_cast<std::size_t>(big.usage.ru_maxrss - small.usage.ru_maxrss) * 1024;
  // About once its size, the answer's own text (the README says three times at most, which
  // also covers an answer in another charset, decoded).
  EXPECT_LT(grown, 2 * SIZE);
#endif
}

// With SSLKEYLOGFILE set, as guides to capturing traffic tell people to, no key log is written:
// a capture cannot be read with it.
TEST_F(Program, NoKeyLogIsWritten) {
  const vantorel::test::temp_dir dir;
  const std::string keys = dir.path() + "/keys";
  vantorel::test::child_options o = options({"目录", links.path(), "k=v"});
  o.extra_environment.push_back("SSLKEYLOGFILE=" + keys);
  const finished got = vantorel::test::run_child(o, std::chrono::seconds(60));
  EXPECT_EQ(got.exit_code, 0) << got.err;
  EXPECT_EQ(drive.requests().size(), 8u);
  EXPECT_FALSE(std::filesystem::exists(keys));
}

}  // namespace
