// What the user reads about a batch that stopped before its end: what happened, at which link,
// what to do, and how to go on without saving anything twice. No Qt here.
#pragma once

#include <string>
#include <string_view>

#include "batch/stop.h"

namespace vantorel::batch {

// `failure` ended a batch at `where`.
stop_report report_failure(const stop_facts& failure, const stop_point& where);
// The facts of a failure of the drive client's, or of the batch's own.
stop_facts facts_of(const stopping_failure& failure);
stop_facts facts_of(const batch_failure& failure);
// A run stopped from outside, at `where`; `how` says by what and begins the headline, e.g.
// "已停止转存".
stop_report report_cancel(const stop_point& where, std::string_view how);

// The words for the step a link was in, e.g. "查找目录".
std::string_view step_words(step at);
// The link in hand and its step, as a sentence begins with them: "第 3 个链接在查找目录时" and the
// like; "" before the first link.
std::string at_link(const stop_point& where);

// What went wrong on the way to the service, as both the report of a stop and the note of a
// request sent again say it.
inline constexpr std::string_view CANNOT_RESOLVE = "无法解析服务器地址";
inline constexpr std::string_view CANNOT_CONNECT = "无法连接服务器";
inline constexpr std::string_view NO_ENCRYPTION = "无法建立加密连接";
inline constexpr std::string_view CONNECTION_LOST = "连接中断";

}  // namespace vantorel::batch
