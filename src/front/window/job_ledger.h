// What became of every line of the user's link file through the runs of one job: the run over
// the file, and those that go on with its unfinished lines. A run that goes on is a batch over
// the lines it holds, numbered from 1 as its output lines say; the ledger knows each of those
// links by its line in the user's file, so that the summaries and the advice name lines of that
// file. No Qt here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "batch/batch.h"
#include "batch/link_lines.h"

namespace vantorel::front {

class job_ledger {
 public:
  // A new job: its first run goes over the whole link file.
  void begin();
  // The next run of the job goes on with its unfinished lines (see unfinished_lines): the lines
  // it takes, as a link file of them holds them.
  link_lines resume();
  // Whether the run in hand goes on with unfinished lines rather than over the whole file.
  bool resumed() const { return !lines_of_run_.empty(); }
  // The line of the user's file that link `link` (1-based) of the run in hand is.
  std::size_t line_of(std::size_t link) const;
  // For each link of the run in hand, its line in the user's file; empty for a run over the
  // whole file.
  const std::vector<std::size_t>& lines_of_run() const { return lines_of_run_; }

  // A link of the run in hand ended so.
  void take(const batch::link_result& result);
  // The run in hand ended at `where` (a stop), or ran to its end (nothing then): the links it
  // did not get to stay unfinished; one whose save was confirmed, though its result line could
  // not be written, is saved.
  void end(const stop_point* where);

  // Lines of the user's file the job knows of: all of them once its first run has ended.
  std::size_t lines() const { return entries_.size(); }
  std::size_t saved() const { return saved_; }
  // The lines not saved (failed, or not reached), blank ones too, in file order.
  std::vector<std::size_t> unsaved_lines() const;
  // Those of them a run can go on with: the blank ones left out.
  std::vector<std::size_t> unfinished_lines() const;
  // Whether there are any, and how many.
  bool has_unfinished() const { return unfinished_count() > 0; }
  std::size_t unfinished_count() const;
  // How many of the lines not saved are blank.
  std::size_t blank_unsaved() const;
  // The unfinished lines, each without its line end and followed by LF, as a link file of them.
  std::string unfinished_text() const;

  // Whether a link line (without its line end) holds nothing but blanks.
  static bool blank(std::string_view line);

 private:
  enum class state : std::uint8_t { unknown, saved, failed, pending };
  struct entry {
    state now = state::unknown;
    bool blank = false;
    std::size_t text_at = 0;  // where its text is in texts_, once it has one
    std::size_t text_size = 0;
    bool has_text = false;
  };
  entry& at_line(std::size_t line);
  void keep_text(entry& made, std::string_view line);
  std::string_view text_of(const entry& made) const {
    return std::string_view(texts_).substr(made.text_at, made.text_size);
  }

  std::vector<entry> entries_;
  std::string texts_;  // the texts of the lines not saved, one after another
  std::size_t saved_ = 0;
  std::vector<std::size_t> lines_of_run_;
};

}  // namespace vantorel::front
