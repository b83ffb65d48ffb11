// The command line: what the program does with the values it was started with.
#pragma once

#include <functional>
#include <span>
#include <string>

#include "batch/batch.h"
#include "front/inputs.h"

namespace vantorel::front {

// The usage text, ending with a LF; it names the window only where the program has one.
std::string usage(bool has_window);

struct batch_outcome {
  int status = 0;          // 0: the batch ran to its end; 1: a failure stopped it
  bool cancelled = false;  // the user stopped it (status is 1 then too)
  std::string diagnostic;  // what stopped it; never holds the cookie
};

// Calls run(file_path, cookie, file_name) with the values found under their input names, and
// tells how the batch ended.
batch_outcome run_batch(const values& parsed, const batch::run_context& context = {});

// The program with its command-line values (argv without the program name). With no values,
// `open_window` is called when there is one, and its result returned. Returns the exit status.
int command_line_main(std::span<const std::string> args,
                      const std::function<int()>& open_window = {});

}  // namespace vantorel::front
