// What became of every line of the user's link file through the runs of one job: the run over
// the file, and those that go on with its unfinished lines. A run that goes on is a batch over
// the lines it holds, numbered from 1 as its output lines say; the ledger knows each of those
// links by its line in the user's file, so that the summaries and the advice name lines of that
// file. No Qt here.
//
// A link file may have millions of lines, and the ledger takes them all as a run ends, on the
// GUI thread: it keeps one byte a line, its counts as they change, the texts of the lines that
// failed, and the lines the run did not get to as the run's own lines (sharing their text, not
// copied). A copy is cheap to make, and stays as it was whatever the ledger takes after.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "batch/batch.h"
#include "batch/link_lines.h"

namespace vantorel::front {

class job_ledger {
 public:
  // As many lines as there are.
  static constexpr std::size_t ALL = std::numeric_limits<std::size_t>::max();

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
  std::size_t lines() const { return states_.size(); }
  std::size_t saved() const { return saved_; }
  // The lines not saved (failed, or not reached), blank ones too, in file order: the first
  // `most` of them, and how many there are.
  std::vector<std::size_t> unsaved_lines(std::size_t most = ALL) const;
  std::size_t unsaved_count() const { return lines() - saved_; }
  // Those of them a run can go on with: the blank ones left out.
  std::vector<std::size_t> unfinished_lines(std::size_t most = ALL) const;
  // Whether there are any, and how many.
  bool has_unfinished() const { return unfinished_ > 0; }
  std::size_t unfinished_count() const { return unfinished_; }
  // How many of the lines not saved are blank.
  std::size_t blank_unsaved() const { return blank_unsaved_; }
  // Each unfinished line in file order: its line in the user's file, and its text without its
  // line end.
  void for_each_unfinished(
      const std::function<void(std::size_t line, std::string_view text)>& take) const;
  // The unfinished lines, each without its line end and followed by LF, as a link file of them.
  std::string unfinished_text() const;

  // Whether a link line (without its line end) holds nothing but blanks.
  static bool blank(std::string_view line);

 private:
  // A line's byte: what became of it, and what is known of its text and where it is kept.
  enum : std::uint8_t {
    STATE = 0x03,     // one of the states below
    SAVED = 0x01,     // saved
    FAILED = 0x02,    // a run got to it, and it was not saved
    PENDING = 0x03,   // no run has got to it since it was left over; 0: nothing known yet
    HAS_TEXT = 0x04,  // its text is known
    BLANK = 0x08,     // its text holds nothing but blanks
    COPIED = 0x10,    // its text is in copied_
    IN_TAIL = 0x20,   // its text is one of tail_'s lines
  };
  // Gives line `line` the byte `now`, and the counts with it.
  void set(std::size_t line, std::uint8_t now);
  // The count a line in `state` is one of, if any.
  std::size_t* counted_in(std::uint8_t state);
  void grow_to(std::size_t line);

  std::vector<std::uint8_t> states_;  // a byte for each line of the user's file
  std::size_t saved_ = 0;
  std::size_t unfinished_ = 0;
  std::size_t blank_unsaved_ = 0;
  // The texts of the failed lines that hold COPIED, each followed by LF, in file order, and
  // their lines; shared with the ledger's copies until one of them takes more.
  std::shared_ptr<std::string> copied_;
  std::vector<std::size_t> copied_lines_;
  // Lines of the run in hand, from its link tail_first_link_ on: while a run that goes on with
  // unfinished lines is under way, all of its lines (resume made them); once a run has stopped,
  // those it did not get to.
  link_lines tail_;
  std::size_t tail_first_link_ = 0;
  std::vector<std::size_t> lines_of_run_;
};

}  // namespace vantorel::front
