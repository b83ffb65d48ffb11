// The run: every line of the link file through the four requests, the output lines as it goes,
// and the notes beside them.
#include "batch/batch.h"
#include "batch/link_hints.h"
#include "batch/retry_note.h"
#include "text/text.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vantorel::batch {

std::string quoted_service_words(std::string_view said, std::string_view cookie) {
  // The cookie whole, and each of its values (what follows a name and '=', without blanks or
  // quotes around it), longest first, so that a value inside another is no help.
  std::vector<std::string_view> secrets;
  if (!cookie.empty()) secrets.push_back(cookie);
  for (std::size_t start = 0; start < cookie.size();) {
    const std::size_t end = std::min(cookie.find(';', start), cookie.size());
    std::string_view value = cookie.substr(start, end - start);
    if (const std::size_t eq = value.find('='); eq != std::string_view::npos) {
      value.remove_prefix(eq + 1);
    }
    while (!value.empty() &&
           (value.front() == ' ' || value.front() == '\t' || value.front() == '"'))
      value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '"'))
      value.remove_suffix(1);
    if (value.size() >= MIN_HIDDEN_VALUE_BYTES) secrets.push_back(value);
    start = end + 1;
  }
  std::ranges::sort(secrets,
                    [](std::string_view a, std::string_view b) { return a.size() > b.size(); });
  std::string text(said);
  for (const std::string_view secret : secrets) {
    for (std::size_t at = text.find(secret); at != std::string::npos;
         at = text.find(secret, at + HIDDEN_COOKIE.size())) {
      text.replace(at, secret.size(), HIDDEN_COOKIE);
    }
  }
  // Cut to MAX_MESSAGE_CHARS characters; the lead byte of each tells its length.
  std::size_t end = 0;
  for (std::size_t chars = 0; end < text.size() && chars < MAX_MESSAGE_CHARS; ++chars) {
    end += utf8_length(static_cast<unsigned char>(text[end]));
  }
  text.resize(std::min(end, text.size()));
  return text;
}

namespace {

bool stopping(const std::atomic<bool>* stop) {
  return stop != nullptr && stop->load();
}

bool pausing(const std::atomic<bool>* pause) {
  return pause != nullptr && pause->load();
}

// How often a paused batch looks at its flags.
constexpr std::chrono::milliseconds PAUSE_SLICE{20};

// What the user is told of one link that gave no result: which, what, and the service's words;
// where the service was still busy, that the link may well be good.
note link_note(note::kind what, std::size_t link, std::string_view what_happened,
               const std::string& said, const std::optional<drive::still_busy>& busy,
               const std::string& cookie) {
  std::string text = "第 " + std::to_string(link) + " 个链接：";
  if (busy) {
    text += "服务在 " + std::to_string(busy->tries) + " 次尝试后仍然繁忙（HTTP " +
            std::to_string(busy->status) + "），";
  }
  text += what_happened;
  if (!said.empty()) text += "，服务回应“" + quoted_service_words(said, cookie) + "”";
  if (busy) text += "；这个链接不一定已经失效，请过几分钟再转存它";
  return note{what, link, std::move(text)};
}

// What a success saved when the share lists more entries than the one that is saved.
note several_entries_note(std::size_t link, const drive::share_item& item,
                          const std::string& cookie) {
  const std::string name =
      item.file_name.empty() ? "" : "“" + quoted_service_words(item.file_name, cookie) + "”";
  return note{note::kind::several_entries, link,
              "第 " + std::to_string(link) + " 个链接：分享的第一层有 " +
                  std::to_string(item.entries) + " 个条目，只转存了第一个" + name +
                  "；其余的请在网页上打开这个分享另行转存"};
}

// What a success saved of a share whose every entry was asked for, where there is something to
// say: that the entries of its first level were all saved, or how many were, and which were not
// and why. Nothing for a share of one entry saved whole, as for any link.
std::optional<note> all_entries_note(std::size_t link, const drive::share_entries& entries,
                                     const std::string& cookie) {
  const auto n = [](std::size_t count) { return grouped_count(count); };
  const std::size_t saved = entries.fid_list.size();
  // Held by the share, past what its listing gives: no further page is asked for.
  const std::size_t unlisted =
      entries.total && *entries.total > entries.listed ? *entries.total - entries.listed : 0;
  if (entries.left_out == 0 && unlisted == 0 && saved == 1) return std::nullopt;
  std::string text =
      "第 " + n(link) + " 个链接：分享的第一层有 " + n(entries.listed + unlisted) + " 个条目";
  if (entries.left_out == 0 && unlisted == 0)
    return note{note::kind::all_entries_saved, link, text + "，全部转存"};
  if (unlisted > 0) text += "，服务只列出了其中 " + n(entries.listed) + " 个";
  text += entries.left_out == 0 ? "，列出的 " + n(saved) + " 个都已转存"
                                : "，转存了其中 " + n(saved) + " 个";
  if (entries.left_out > 0) {
    std::string named;
    for (const auto& entry : entries.named_left_out) {
      if (!named.empty()) named += "、";
      named += "第 " + n(entry.place) + " 个条目";
      if (!entry.file_name.empty())
        named += "“" + quoted_service_words(entry.file_name, cookie) + "”";
    }
    if (entries.left_out > entries.named_left_out.size())
      named += "等 " + n(entries.left_out) + " 个条目";
    text += "；" + named + "缺少转存所需的 fid 或 share_fid_token，没有转存";
  }
  text += "；其余 " + n(entries.left_out + unlisted) + " 个请在网页上打开这个分享另行转存";
  return note{note::kind::entries_left_out, link, std::move(text)};
}

// What the console shows while the batch waits for another cookie.
std::string signed_out_words(const cookie_refusal& refusal) {
  return "第 " + std::to_string(refusal.link) + " 个链接：服务不再接受这个 Cookie" +
         (refusal.said.empty() ? "" : "（服务回应“" + refusal.said + "”）") +
         "，这个链接还没有转存；转存暂停，等待新的 Cookie";
}

note folder_note(std::size_t link, const std::string& file_name, const std::string& said,
                 const std::string& cookie) {
  const std::string refused = said.empty() ? "" : quoted_service_words(said, cookie);
  const std::string name = "“" + escape_controls(file_name) + "”";
  const std::string where_to = "转存不指定目录，文件会保存到云盘的默认位置";
  const std::string first = "前 " + std::to_string(drive::LISTING_PAGE_SIZE) + " 个条目";
  std::string text = refused.empty() ? "云盘根目录的" + first + "中没有名为" + name + "的目录：" +
                                           where_to + "（只查找根目录的" + first +
                                           "，请检查目录名是否写对，或先在云盘根目录建好它）"
                                     : "找不到目录" + name + "：云盘没有列出根目录（服务回应“" +
                                           refused + "”），Cookie 可能已经失效；" + where_to;
  return note{note::kind::folder_not_found, link, std::move(text)};
}

}  // namespace

namespace {

// How a batch that stopped at `where` ended: the facts of what stopped it beside where it was
// and the lines a new run takes, put into words once.
run_outcome stopped(std::optional<stop_facts> failure, bool request_sent, stop_point where,
                    const link_lines& link_list, const run_context& context) {
  where.save_may_be_done = where.step == step::save && request_sent;
  where.unprocessed_lines = link_list.from(where.resume_line());
  run_outcome outcome;
  outcome.status = 1;
  outcome.cancelled = !failure;
  outcome.report = failure ? report_failure(*failure, where)
                           : report_cancel(where, context.stop_words ? context.stop_words()
                                                                     : std::string(STOPPED));
  outcome.failure = std::move(failure);
  outcome.where = std::move(where);
  return outcome;
}

// While the pause flag is set, before link `number`: says so once, then waits; a stop ends the
// wait with cancelled.
void wait_while_paused(const run_context& context, std::size_t number) {
  if (!pausing(context.pause)) return;
  if (context.notes) {
    context.notes(note{note::kind::paused, number,
                       "已暂停：第 " + std::to_string(number) + " 个链接还没有开始"});
  }
  while (pausing(context.pause)) {
    if (stopping(context.stop)) throw cancelled();
    std::this_thread::sleep_for(PAUSE_SLICE);
  }
}

// The batch over the lines `read_lines` gives.
run_outcome run_over(const std::function<link_lines()>& read_lines, std::string cookie,
                     const std::string& file_name, const run_context& context) {
  const line_sink& out = context.out;
  // The link in hand's result, its notes gathered as they are told.
  link_result result;
  const auto tell = [&](note said) {
    if (said.link == result.number) result.notices.push_back(said);
    if (context.notes) context.notes(said);
  };
  const auto give_result = [&](link_result::outcome what, std::string_view line) {
    if (!context.results) return;
    result.what = what;
    result.line = line;
    context.results(result);
  };
  stop_point where;
  link_lines link_list;
  try {
    link_list = read_lines();
    where.total = link_list.size();
    where.held = !context.line_numbers.empty();
    // An empty file sends nothing, so it does without the HTTPS client, whose set-up is most of
    // what such a run costs.
    std::optional<drive::connection> conn;
    if (!link_list.empty()) {
      conn.emplace(with_retry_notes(context.service, where, [&](const note& said) { tell(said); }),
                   context.stop);
    }

    print1(out, announcement_line(link_list.size()));
    bool folder_noted = false;
    std::size_t number = 0;
    for (const std::string_view line : link_list) {
      ++number;
      where = stop_point{};
      where.total = link_list.size();
      where.link = number;
      where.held = !context.line_numbers.empty();
      if (where.held && number <= context.line_numbers.size())
        where.line = context.line_numbers[number - 1];
      wait_while_paused(context, number);
      if (stopping(context.stop)) throw cancelled();
      result = link_result{};
      result.number = number;
      result.total = link_list.size();
      print1(out, progress_line(number, link_list.size()));

      const link parts = parse_link_line(line);
      where.step = step::token;
      const auto stoken = drive::get_stoken(*conn, parts.pwd_id, parts.pwd);
      // The share's first entry; or, with every entry asked for, all it lists.
      drive::reading<drive::share_item> item;
      drive::reading<drive::share_entries> entries;
      if (stoken) {
        where.step = step::detail;
        if (context.all_entries) {
          entries = drive::get_share_entries(*conn, *stoken, parts.pwd_id);
        } else {
          item = drive::get_fid_and_fidToken(*conn, *stoken, parts.pwd_id);
        }
      }
      if (context.all_entries ? !entries : !item) {
        const std::string& detail_said = context.all_entries ? entries.said : item.said;
        const auto& detail_busy = context.all_entries ? entries.busy : item.busy;
        note said = link_note(note::kind::link_unusable, number,
                              stoken ? "没有读到分享的内容" : "没有取得分享的访问令牌",
                              stoken ? detail_said : stoken.said,
                              stoken ? detail_busy : stoken.busy, cookie);
        // Most such links are good links written in a way the batch does not read.
        if (const std::string hint = line_hint(number, line); !hint.empty())
          said.text += "；" + hint;
        tell(std::move(said));
        where.step = step::result;
        print1(out, std::string(LINK_UNUSABLE) + std::string(line));
        give_result(link_result::outcome::link_unusable, line);
        continue;
      }
      // The folder is looked up anew for every link rather than once a batch: a batch may run
      // for hours, and each save then goes to the folder as it is when the save goes out (made,
      // renamed or removed meanwhile), for one quick request a link.
      const auto save = [&] {
        where.step = step::folder;
        const auto to_fid = drive::get_file_pid(*conn, file_name, cookie);
        if (!to_fid && !file_name.empty() && !folder_noted) {
          tell(folder_note(number, file_name, to_fid.said, cookie));
          folder_noted = true;
        }
        where.step = step::save;
        if (context.all_entries) {
          return drive::to_save(*conn, *stoken, parts.pwd_id, entries->fid_list,
                                entries->fid_token_list, cookie, to_fid.value);
        }
        return drive::to_save(*conn, *stoken, parts.pwd_id, item->fid, item->share_fid_token,
                              cookie, to_fid.value);
      };
      auto saved = save();
      // Refused as "not signed in", every later save would be refused the same way: the batch
      // stops here, unless it is given another cookie to go on with from this link.
      while (saved.signed_out) {
        const cookie_refusal refusal{number, quoted_service_words(saved.said, cookie)};
        std::optional<std::string> renewed;
        if (context.renew_cookie) {
          tell(note{note::kind::signed_out, number, signed_out_words(refusal)});
          renewed = context.renew_cookie(refusal);
        }
        if (!renewed) throw batch_failure(batch_cause::not_signed_in, refusal.said);
        cookie = std::move(*renewed);
        // What it said of the folder, it said with the cookie that is gone.
        folder_noted = false;
        tell(note{note::kind::cookie_renewed, number,
                  "第 " + std::to_string(number) + " 个链接：换用新的 Cookie，从这个链接接着转存"});
        saved = save();
      }
      where.step = step::result;
      where.saved = saved.confirmed;
      if (saved) {
        print1(out, saved_line(number));
        if (context.all_entries) {
          if (auto said = all_entries_note(number, *entries, cookie)) tell(std::move(*said));
        } else if (item->entries > 1) {
          tell(several_entries_note(number, *item, cookie));
        }
        give_result(link_result::outcome::saved, line);
      } else {
        tell(link_note(note::kind::save_not_confirmed, number, "服务没有确认转存", saved.said,
                       std::nullopt, cookie));
        print1(out, std::string(SAVE_NOT_CONFIRMED) + std::string(line));
        give_result(link_result::outcome::save_not_confirmed, line);
      }
    }
  } catch (const cancelled& stop) {
    return stopped(std::nullopt, stop.request_sent, std::move(where), link_list, context);
  } catch (const stopping_failure& failure) {
    return stopped(facts_of(failure), failure.request_sent, std::move(where), link_list, context);
  } catch (const batch_failure& failure) {
    return stopped(facts_of(failure), false, std::move(where), link_list, context);
  } catch (const std::bad_alloc&) {
    return stopped(facts_of(batch_failure(batch_cause::out_of_memory, "")), false, std::move(where),
                   link_list, context);
  } catch (const std::exception& fault) {
    // A fault of the program itself: still a stop that says where the batch was.
    return stopped(facts_of(batch_failure(batch_cause::fault, fault.what())), false,
                   std::move(where), link_list, context);
  }
  return {};
}

}  // namespace

run_outcome run(const std::string& file_path, const std::string& cookie,
                const std::string& file_name, const run_context& context) {
  return run_over([&] { return read_link_file(file_path, context.stop); }, cookie, file_name,
                  context);
}

run_outcome run_lines(link_lines link_list, const std::string& cookie, const std::string& file_name,
                      const run_context& context) {
  return run_over([&] { return std::move(link_list); }, cookie, file_name, context);
}

}  // namespace vantorel::batch
