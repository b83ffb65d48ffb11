// What the user reads of what the system said: why a file could not be read or written, how a
// stop came from outside, why a program could not be started. The system's seam tells the facts
// (platform/platform.h); the words are made here, once for every system. No Qt here.
#pragma once

#include <string>
#include <string_view>

#include "platform/platform.h"

namespace vantorel::batch {

// Why reading or writing failed, e.g. "找不到这个文件": in Chinese where the kind is a common
// one, else the system's own text (on Windows with its number: "…（错误 5）").
std::string system_error_words(const platform::system_error& error);

// How a stop from outside begins the report of it, in the terms of the system it came from, e.g.
// "收到中断信号（SIGINT，Ctrl+C），转存已停止".
std::string_view stop_event_words(platform::stop_event event);

// Why the window program could not be started, e.g. "没有执行它的权限".
std::string start_refusal_words(const platform::system_error& error);

}  // namespace vantorel::batch
