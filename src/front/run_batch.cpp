#include "front/run_batch.h"

#include <exception>
#include <functional>
#include <new>

namespace vantorel::front {
namespace {

// Runs `batch`. The batch tells how it ended itself; only what fails before it has begun (the
// values looked up, memory for them) is caught here: still a diagnostic and status 1, never
// std::terminate.
batch::run_outcome outcome_of(const std::function<batch::run_outcome()>& batch) {
  try {
    return batch();
  } catch (const std::exception& fault) {
    const bool memory = dynamic_cast<const std::bad_alloc*>(&fault) != nullptr;
    batch::run_outcome outcome;
    outcome.status = 1;
    outcome.failure = batch::facts_of(
        batch_failure(memory ? batch_cause::out_of_memory : batch_cause::fault, fault.what()));
    outcome.report = batch::report_failure(*outcome.failure, outcome.where);
    return outcome;
  }
}

}  // namespace

batch::run_outcome run_batch(const values& parsed, const batch::run_context& context) {
  return outcome_of([&] {
    return batch::run(value_of(parsed, FILE_PATH), value_of(parsed, COOKIE),
                      value_of(parsed, FILE_NAME), context);
  });
}

batch::run_outcome run_batch_lines(const link_lines& link_list, const values& parsed,
                                   const batch::run_context& context) {
  return outcome_of([&] {
    return batch::run_lines(link_list, value_of(parsed, COOKIE), value_of(parsed, FILE_NAME),
                            context);
  });
}

}  // namespace vantorel::front
