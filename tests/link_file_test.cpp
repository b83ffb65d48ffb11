// Reading the link file and taking a link line apart.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "batch/batch.h"
#include "temp_file.h"

namespace vantorel::batch {
namespace {

using lines = std::vector<std::string>;

// One row of the table below: a name for the failure message, a whole text, and the lines
// split_link_lines should give back, each still holding its own line end.
struct split_case {
  const char* name;
  std::string text;
  lines expected;
};

// A CRLF, a lone CR and an LF each end one line and come back as a single LF. In "a\r\r\n" the
// first CR ends "a" and the CRLF then ends an empty line. A last line without an end keeps none,
// and an empty text gives no lines at all.
TEST(SplitLinkLines, EveryLineEndReadsAsOneLf) {
  const split_case cases[] = {
      {"empty file", "", {}},
      {"lf", "a\nb\n", {"a\n", "b\n"}},
      {"crlf", "a\r\nb\r\n", {"a\n", "b\n"}},
      {"lone cr", "a\rb\r", {"a\n", "b\n"}},
      {"mixed", "a\r\nb\rc\nd", {"a\n", "b\n", "c\n", "d"}},
      {"no end on last line", "a\nb", {"a\n", "b"}},
      {"empty lines count", "\n\r\n\r", {"\n", "\n", "\n"}},
      {"cr then crlf", "a\r\r\n", {"a\n", "\n"}},
      {"bom stays", "\xEF\xBB\xBFx\n", {"\xEF\xBB\xBFx\n"}},
      {"only spaces", "  ", {"  "}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(split_link_lines(c.text), c.expected) << c.name;
  }
}

// One row for parse_link_line: the line as read, with its line end, and the pwd_id and pwd it must
// yield, each checked on its own.
struct parse_case {
  const char* name;
  std::string line;
  std::string pwd_id;
  std::string pwd;
};

// Only a plain space splits fields. The first field is the id and the second is the passcode, and
// any further fields are ignored. A leading space leaves the id empty, and two spaces leave the
// passcode empty. The share prefix is taken out wherever it stands, but the text is not searched
// again afterwards: in "removal does not rescan", taking out the inner prefix joins the pieces
// around it into a fresh prefix, and that one stays in the id.
TEST(ParseLinkLine, FollowsTheLinkLineGrammar) {
  const parse_case cases[] = {
      {"bare id", "abc\n", "abc", ""},
      {"prefixed id", "https://pan.quark.cn/s/abc\n", "abc", ""},
      {"id and passcode", "https://pan.quark.cn/s/abc 1234\n", "abc", "1234"},
      {"two spaces: empty passcode", "https://pan.quark.cn/s/abc  1234\n", "abc", ""},
      {"extra fields ignored", "abc 1234 more words\n", "abc", "1234"},
      {"tab does not split", "https://pan.quark.cn/s/abc\t1234\n", "abc\t1234", ""},
      {"no-break space does not split", "abc\u00A01234", "abc\u00A01234", ""},
      {"ideographic space does not split", "abc\u30001234", "abc\u30001234", ""},
      {"empty line", "\n", "", ""},
      {"no line end", "abc 12", "abc", "12"},
      {"prefix elsewhere removed", "abc https://pan.quark.cn/s/12\n", "abc", "12"},
      {"prefix twice", "https://pan.quark.cn/s/https://pan.quark.cn/s/abc", "abc", ""},
      {"fragment stays in id", "https://pan.quark.cn/s/abc#/list/share 9z\n", "abc#/list/share",
       "9z"},
      {"leading space: empty id", " abc\n", "", "abc"},
      {"bom stays in id", "\xEF\xBB\xBFhttps://pan.quark.cn/s/abc\n",
       "\xEF\xBB\xBF"
       "abc",
       ""},
      {"other host kept", "https://pan.example.com/s/abc\n", "https://pan.example.com/s/abc", ""},
      {"removal does not rescan", "https://pan.quhttps://pan.quark.cn/s/ark.cn/s/abc",
       "https://pan.quark.cn/s/abc", ""},
      {"chinese passcode", "abc 密码\n", "abc", "密码"},
  };
  for (const auto& c : cases) {
    const link got = parse_link_line(c.line);
    EXPECT_EQ(got.pwd_id, c.pwd_id) << c.name;
    EXPECT_EQ(got.pwd, c.pwd) << c.name;
  }
}

// Overlong forms, surrogates, code points past U+10FFFF, lone continuation bytes and cut-short
// sequences are refused. A NUL byte counts as text; its case is built with an explicit length
// because the literal alone would stop at the NUL.
TEST(IsUtf8, AcceptsOnlyWellFormedText) {
  const std::pair<std::string, bool> cases[] = {
      {"", true},
      {"ascii", true},
      {"中文", true},
      {"\xF0\x9F\x98\x80", true},   // U+1F600
      {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF
      {"\xED\x9F\xBF", true},       // U+D7FF
      {"\xC0\xAF", false},          // overlong '/'
      {"\xE0\x80\xAF", false},      // overlong
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // past U+10FFFF
      {"\xF5\x80\x80\x80", false},
      {"\x80", false},      // lone continuation
      {"\xE4\xB8", false},  // cut short
      {"a\xFF", false},
      {std::string("a\0b", 3), true},
  };
  for (const auto& [text, valid] : cases) {
    EXPECT_EQ(is_utf8(text), valid) << testing::PrintToString(text);
  }
}

// The lines come back split as split_link_lines splits them, so "\r\n" and a lone "\r" both end in
// "\n".
TEST(ReadLinkFile, ReadsTheWholeFile) {
  const test::temp_file file("https://pan.quark.cn/s/a 1\r\nb\rc");
  EXPECT_EQ(read_link_file(file.path()), (lines{"https://pan.quark.cn/s/a 1\n", "b\n", "c"}));
}

TEST(ReadLinkFile, ReadsAPipeToItsEnd) {
  const test::temp_dir dir;
  const std::string fifo = dir.path() + "/links";
  // Opening a FIFO waits until the other end is opened too, so the writer must run on its own
  // thread. Its ofstream closes at the end of its statement, which gives the reader its end of
  // file.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::thread writer([&] { std::ofstream(fifo, std::ios::binary) << "a 1\nb"; });
  EXPECT_EQ(read_link_file(fifo), (lines{"a 1\n", "b"}));
  writer.join();
}

// Each of these paths throws link_file_failure. In not_utf8, "\xC3" must be followed by a
// continuation byte, but "(" follows it instead.
TEST(ReadLinkFile, UnreadableFilesStopTheBatch) {
  const test::temp_file not_utf8("good\n\xC3\x28\n");
  const test::temp_dir dir;
  const std::string missing = dir.path() + "/missing.txt";
  for (const std::string& path : {not_utf8.path(), dir.path(), missing}) {
    EXPECT_THROW(read_link_file(path), link_file_failure) << path;
  }
}

TEST(Print1, OneMessageBecomesItsLines) {
  lines got;
  // The sink only gets a string_view for each line, so each line is copied into got to be compared
  // after all three calls.
  const line_sink sink = [&](std::string_view line) { got.emplace_back(line); };
  print1(sink, "一共有 2 个链接，开始转存");
  print1(sink, "该链接转存失败，abc\n");
  print1(sink, "");
  EXPECT_EQ(got, (lines{"一共有 2 个链接，开始转存", "该链接转存失败，abc", "", ""}));
}

}  // namespace
}  // namespace vantorel::batch
