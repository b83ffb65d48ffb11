// A run of the batch as the command line and the window both make it: the values, found under
// their input names, go to run(). No Qt here.
#pragma once

#include "batch/batch.h"
#include "front/inputs.h"

namespace vantorel::front {

// Calls run(file_path, cookie, file_name) with the values found under their input names, and
// tells how the batch ended. No exception leaves, not even one from before the batch began.
batch::run_outcome run_batch(const values& parsed, const batch::run_context& context);
// The same over lines in hand rather than the link file: the value under FILE_PATH is not used.
batch::run_outcome run_batch_lines(const link_lines& link_list, const values& parsed,
                                   const batch::run_context& context);

}  // namespace vantorel::front
