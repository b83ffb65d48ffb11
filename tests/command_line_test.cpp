// The program as a process: value counts, exit statuses, what goes to which stream.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "child_process.h"
#include "temp_file.h"
#ifdef VANTOREL_WINDOW_MODULE
#include "front/window_module.h"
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

#ifdef VANTOREL_WINDOW_MODULE
// The window is a module the program loads only to open the window: a batch from the command
// line loads no part of Qt, which would cost it more than twice its start-up time and memory.
TEST(CommandLine, TheBatchLoadsNoQt) {
  const vantorel::test::temp_file empty("");
  // The dynamic loader lists every library it loads for the program, and stops there.
  const finished got =
      run_program({"目录", empty.path(), "k=v"}, VANTOREL_BINARY, {"LD_TRACE_LOADED_OBJECTS=1"});
  EXPECT_EQ(got.exit_code, 0);
  EXPECT_NE(got.out.find("libcurl"), std::string::npos) << got.out;
  EXPECT_EQ(got.out.find("libQt6"), std::string::npos) << got.out;
}

TEST(CommandLine, NoValuesWithoutTheWindowModuleFailsWithItsReason) {
  const vantorel::test::temp_dir dir;
  const std::string alone = dir.path() + "/vantorel";
  std::filesystem::copy_file(VANTOREL_BINARY, alone);
  const finished got = run_program({}, alone, {"QT_QPA_PLATFORM=offscreen"});
  EXPECT_EQ(got.exit_code, 1);
  EXPECT_EQ(got.out, "");
  EXPECT_NE(got.err.find("无法打开窗口"), std::string::npos) << got.err;
  EXPECT_NE(got.err.find(vantorel::front::WINDOW_MODULE_NAME), std::string::npos) << got.err;
}

TEST(WindowModule, TheBuiltModuleHasItsEntry) {
  std::string error;
  EXPECT_NE(vantorel::front::load_window_module(VANTOREL_WINDOW_MODULE, error), nullptr) << error;
  const vantorel::test::temp_dir dir;
  EXPECT_EQ(vantorel::front::load_window_module(dir.path() + "/none.so", error), nullptr);
  EXPECT_NE(error.find("none.so"), std::string::npos) << error;
}
#endif

}  // namespace
