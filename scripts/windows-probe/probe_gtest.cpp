// GoogleTest under Wine: JSON round trip with Chinese text, and a worker thread.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <thread>

TEST(Probe, JsonKeepsChineseText) {
  auto j = nlohmann::json::parse(R"({"name":"目录","n":3})");
  EXPECT_EQ(j["name"].get<std::string>(), "目录");
  EXPECT_EQ(j.dump(), R"({"n":3,"name":"目录"})");
}

TEST(Probe, StdThreadRuns) {
  int value = 0;
  std::thread worker([&] { value = 42; });
  worker.join();
  EXPECT_EQ(value, 42);
}
