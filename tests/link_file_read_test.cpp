// Reading the link file by its path on a POSIX system: files, pipes, and what is no link file.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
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

TEST(ReadLinkFile, ReadsTheWholeFile) {
  const test::temp_file file("https://pan.quark.cn/s/a 1\r\nb\rc");
  EXPECT_EQ(read_link_file(file.path()).to_vector(),
            (lines{"https://pan.quark.cn/s/a 1\n", "b\n", "c"}));
}

TEST(ReadLinkFile, ReadsAPipeToItsEnd) {
  const test::temp_dir dir;
  const std::string fifo = dir.path() + "/links";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::thread writer([&] { std::ofstream(fifo, std::ios::binary) << "a 1\nb"; });
  EXPECT_EQ(read_link_file(fifo).to_vector(), (lines{"a 1\n", "b"}));
  writer.join();
}

// A pipe that no one opens for writing is waited for only until the run is stopped.
TEST(ReadLinkFile, AStopEndsTheWaitForAPipeWriter) {
  const test::temp_dir dir;
  const std::string fifo = dir.path() + "/links";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::atomic<bool> stop{false};
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stop.store(true);
  });
  const auto started = std::chrono::steady_clock::now();
  EXPECT_THROW(read_link_file(fifo, &stop), cancelled);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
  stopper.join();
}

// What cannot be read as a link file is refused before anything is written, with the reason in
// the words the window shows beside its field too.
TEST(ReadLinkFile, WhatIsNoLinkFileIsRefusedWithItsReason) {
  const test::temp_dir dir;
  const test::temp_file not_utf8("good\r\nalso good\rthird\n\xC3\x28\n");
  const test::temp_file cut_short("good\n\xE4\xB8");
  const std::string missing = dir.path() + "/missing.txt";
  const std::string socket_path = dir.path() + "/links.sock";
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  // A file past the limit, without writing its 64 MiB: the size alone refuses it.
  const std::string huge = dir.path() + "/huge.txt";
  std::ofstream(huge).close();
  std::filesystem::resize_file(huge, MAX_LINK_FILE_BYTES + 1);

  const struct {
    std::string path;
    std::string reason;
  } cases[] = {
      {missing, "找不到这个文件"},
      {dir.path(), "这是一个目录"},
      {"/dev/zero", "它不是普通文件或管道"},
      {socket_path, "它不是普通文件或管道"},
      // In bytes: in MiB, rounded, it would read as 64 or 65 MiB, neither plainly over.
      {huge, "它有 67108865 字节，超过了链接文件 64 MiB 的上限"},
      {not_utf8.path(), "第 4 行不是有效的 UTF-8 文本"},
      {cut_short.path(), "第 2 行不是有效的 UTF-8 文本"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    try {
      read_link_file(c.path);
      ADD_FAILURE() << "read";
    } catch (const link_file_failure& failure) {
      const std::string words = failure.detail;
      EXPECT_EQ(words.rfind("无法读取链接文件“" + c.path + "”：", 0), 0u) << words;
      EXPECT_NE(words.find(c.reason), std::string::npos) << words;
    }
    // What the window checks before a run says the same, without opening anything; the text
    // is checked only when the file is read.
    const auto problem = link_file_problem(c.path);
    if (c.reason.find("UTF-8") == std::string::npos) {
      ASSERT_TRUE(problem);
      EXPECT_NE(problem->find(c.reason), std::string::npos) << *problem;
    } else {
      EXPECT_FALSE(problem);
    }
  }
  ::close(sock);
}

// A pipe is read as it comes: bytes that are not text, or more than the limit, stop the reading
// at once, without waiting for the writer to finish.
TEST(ReadLinkFile, APipeFailsAsSoonAsItGoesWrong) {
  std::signal(SIGPIPE, SIG_IGN);  // the writer goes on after the reader has given up
  const struct {
    const char* name;
    std::string chunk;  // written again and again
    std::string reason;
  } cases[] = {
      {"not text", "ok\n\xFF\xFE", "第 2 行不是有效的 UTF-8 文本"},
      {"endless", std::string(1 << 16, 'a'), "超过了链接文件 64 MiB 的上限"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    std::atomic<bool> done{false};
    std::thread writer([&] {
      while (!done && ::write(ends[1], c.chunk.data(), c.chunk.size()) > 0) {
      }
      ::close(ends[1]);
    });
    try {
      read_link_file("/dev/fd/" + std::to_string(ends[0]));
      ADD_FAILURE() << "read";
    } catch (const link_file_failure& failure) {
      EXPECT_NE(failure.detail.find(c.reason), std::string::npos) << failure.detail;
    }
    done = true;
    ::close(ends[0]);
    writer.join();
  }
}

}  // namespace
}  // namespace vantorel::batch
