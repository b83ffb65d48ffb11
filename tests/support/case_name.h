// The name of a case of a table that runs as a parameterized test (TEST_P): the case's own
// `name`, which GoogleTest wants of letters, digits and underscores only. One case then runs
// alone: --gtest_filter='*/its_name'.
//
// Usage:
//   INSTANTIATE_TEST_SUITE_P(Cases, Fixture, testing::ValuesIn(CASES), test::case_name());
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace vantorel::test {

struct case_name {
  template <class Case>
  std::string operator()(const testing::TestParamInfo<Case>& info) const {
    return info.param.name;
  }
};

}  // namespace vantorel::test
