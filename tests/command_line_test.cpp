// The program as a process: value counts, exit statuses, what goes to which stream.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "temp_file.h"
#ifdef VANTOREL_WINDOW_PROGRAM
#include "front/window_program.h"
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

}  // namespace
