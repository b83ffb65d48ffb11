// A run of the batch as the command line and the window both make it: the values, found under
// their input names, go to run(), and whatever ends it becomes an outcome the user can read. No
// Qt here.
#pragma once

#include "batch/batch.h"
#include "batch/report.h"
#include "front/inputs.h"

namespace vantorel::front {

struct batch_outcome {
  int status = 0;             // 0: the batch ran to its end; 1: it stopped before
  bool cancelled = false;     // it was stopped from outside (status is 1 then too)
  batch::stop_report report;  // what stopped it and how to go on; never holds the cookie
  stop_point where;           // where it stopped
};

// Calls run(file_path, cookie, file_name) with the values found under their input names, and
// tells how the batch ended. Whatever escapes the batch ends up here: no exception leaves.
batch_outcome run_batch(const values& parsed, const batch::run_context& context);
// The same over lines in hand rather than the link file: the value under FILE_PATH is not used.
batch_outcome run_batch_lines(const link_lines& link_list, const values& parsed,
                              const batch::run_context& context);

}  // namespace vantorel::front
