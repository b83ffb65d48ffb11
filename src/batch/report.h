// What the user reads about a batch that stopped before its end: what happened, at which link,
// what to do, and how to go on without saving anything twice. No Qt here.
#pragma once

#include <string>
#include <string_view>

#include "failure.h"

namespace vantorel::batch {

struct stop_report {
  std::string headline;  // what happened, at which link, what to do; one line
  std::string detail;    // the HTTPS client's own words, where they help; may be empty
  std::string resume;    // how to go on; empty when nothing is left to do
};

stop_report report_failure(const stopping_failure& failure);
// A run stopped from outside, at `where`; `how` says by what and begins the headline, e.g.
// "已由用户停止".
stop_report report_cancel(const stop_point& where, std::string_view how);

// The words for the step a link was in, e.g. "查找目录".
std::string_view step_words(step at);

}  // namespace vantorel::batch
