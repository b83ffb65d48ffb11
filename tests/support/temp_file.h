// Files and folders that live for one test.
#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>

namespace vantorel::test {

class temp_dir {
 public:
  // A folder of its own: one that exists already is never taken.
  temp_dir() {
    std::random_device seed;
    std::mt19937_64 pick(seed());
    for (int tries = 0; tries < 100; ++tries) {
      const auto path = std::filesystem::temp_directory_path() /
                        ("vantorel-" + std::to_string(pick() % 1'000'000'000'000ULL));
      if (std::filesystem::create_directory(path)) {
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        path_ = path.string();
        return;
      }
    }
    throw std::runtime_error("no temporary folder could be made");
  }
  ~temp_dir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  temp_dir(const temp_dir&) = delete;
  temp_dir& operator=(const temp_dir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A file holding exactly `content`.
class temp_file {
 public:
  explicit temp_file(const std::string& content)
      : path_((std::filesystem::path(dir_.path()) / "links.txt").string()) {
    std::ofstream(path_, std::ios::binary) << content;
  }
  const std::string& path() const { return path_; }

 private:
  temp_dir dir_;
  std::string path_;
};

}  // namespace vantorel::test
