// The Windows side of the system seam, run under Windows (or Wine): the link file by a UTF-16
// path, what is no link file, answers in other charsets, the program's own folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "batch/batch.h"
#include "drive/failure.h"
#include "platform/platform.h"
#include "temp_file.h"

namespace vantorel {
namespace {

using lines = std::vector<std::string>;

std::filesystem::path utf8_path(const std::string& text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

void write_file(const std::string& path, const std::string& content) {
  std::ofstream(utf8_path(path), std::ios::binary) << content;
}

// What the batch says when it cannot read the path as a link file; empty when it can.
std::string refusal_of(const std::string& path) {
  try {
    batch::read_link_file(path);
  } catch (const link_file_failure& stop) {
    return stop.detail;
  }
  return {};
}

TEST(WindowsLinkFile, IsOpenedByItsUtf16PathAndReadAsItIs) {
  const test::temp_dir dir;
  const std::string path = dir.path() + "\\分享链接 (1).txt";
  write_file(path, "https://pan.quark.cn/s/a 1\r\nb\rc");
  EXPECT_EQ(batch::read_link_file(path).to_vector(),
            (lines{"https://pan.quark.cn/s/a 1\n", "b\n", "c"}));
  // The same with the other slash.
  EXPECT_EQ(batch::read_link_file(dir.path() + "/分享链接 (1).txt").size(), 3u);
}

TEST(WindowsLinkFile, DevicesFoldersAndMissingFilesAreRefusedWithTheirReason) {
  const test::temp_dir dir;
  const std::string big = dir.path() + "\\big.txt";
  {
    std::ofstream out(utf8_path(big), std::ios::binary);
    out.seekp(static_cast<std::streamoff>(batch::MAX_LINK_FILE_BYTES));
    out.put('\n');
  }
  const struct {
    std::string path;
    std::string words;  // a part of what the user is told
  } cases[] = {
      {"CON", "它不是普通文件或管道"},
      {"nul", "它不是普通文件或管道"},
      {"NUL.txt", "它不是普通文件或管道"},
      {dir.path() + "\\com1.log", "它不是普通文件或管道"},
      {"C:\\AUX ", "它不是普通文件或管道"},
      {"LPT\u00B9", "它不是普通文件或管道"},
      {"CONIN$", "它不是普通文件或管道"},
      {"\\\\.\\PhysicalDrive0", "它不是普通文件或管道"},
      {dir.path(), "这是一个目录"},
      {dir.path() + "\\没有这个.txt", "找不到这个文件"},
      {dir.path() + "\\没有\\links.txt", "找不到路径中的某个文件夹"},
      {big, "超过了链接文件 64 MiB 的上限"},
  };
  for (const auto& c : cases) {
    EXPECT_NE(refusal_of(c.path).find(c.words), std::string::npos)
        << c.path << ": " << refusal_of(c.path);
  }
  // A name that merely starts like a device is a file like any other.
  const std::string console_log = dir.path() + "\\console.txt";
  write_file(console_log, "a\n");
  EXPECT_EQ(refusal_of(console_log), "");
}

TEST(WindowsCharsets, AnswersInOtherCharsetsBecomeUtf8) {
  const struct {
    std::string charset;
    std::string bytes;
    std::optional<std::string> utf8;
  } cases[] = {
      {"GBK", "\xD6\xD0\xCE\xC4", "中文"},
      {"gb2312", "\xD6\xD0", "中"},
      {"GB18030", "\xD6\xD0\xCE\xC4", "中文"},
      {"Big5", "\xA4\xA4", "中"},
      {"ISO-8859-1", "caf\xE9", "café"},
      {"windows-1252", "\x80", "€"},
      {"UTF-16LE", std::string("\x2D\x4E", 2), "中"},
      {"utf-16be", std::string("\x4E\x2D", 2), "中"},
      {"utf-16le", std::string("\x2D", 1), std::nullopt},
      {"us-ascii", "abc", "abc"},
      {"us-ascii", "ab\xE9", std::nullopt},
      {"GBK", "\xD6", std::nullopt},
      {"x-unknown-charset", "\xFF", "\xFF"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::to_utf8(c.bytes, c.charset), c.utf8) << c.charset;
  }
}

TEST(WindowsProgram, KnowsItsOwnFolder) {
  const auto dir = platform::program_dir();
  ASSERT_TRUE(dir.has_value());
  EXPECT_TRUE(platform::exists(*dir));
  EXPECT_TRUE(std::filesystem::is_directory(utf8_path(*dir)));
  EXPECT_FALSE(platform::exists(*dir + "\\没有这个程序.exe"));
}

}  // namespace
}  // namespace vantorel
