#include "front/run_batch.h"

#include <exception>
#include <functional>
#include <new>

namespace vantorel::front {
namespace {

// Runs `batch` and tells how it ended. Whatever escapes it ends up here: no exception leaves.
batch_outcome outcome_of(const std::function<void()>& batch) {
  batch_outcome outcome;
  outcome.status = 1;
  try {
    batch();
    outcome.status = 0;
  } catch (const cancelled& stop) {
    outcome.cancelled = true;
    outcome.where = batch::where_of(stop);
    outcome.report = batch::report_cancel(outcome.where, "已停止转存");
  } catch (const stopping_failure& failure) {
    outcome.where = batch::where_of(failure);
    outcome.report = batch::report_failure(failure, outcome.where);
  } catch (const std::exception& fault) {
    // Only what fails before the batch has begun gets here (the batch turns its own into a stop
    // that says where it was): still a diagnostic and status 1, never std::terminate.
    const bool memory = dynamic_cast<const std::bad_alloc*>(&fault) != nullptr;
    outcome.report = batch::report_failure(
        stopping_failure(memory ? cause::out_of_memory : cause::unexpected, fault.what()),
        outcome.where);
  }
  return outcome;
}

}  // namespace

batch_outcome run_batch(const values& parsed, const batch::run_context& context) {
  return outcome_of([&] {
    batch::run(value_of(parsed, FILE_PATH), value_of(parsed, COOKIE), value_of(parsed, FILE_NAME),
               context);
  });
}

batch_outcome run_batch_lines(const link_lines& link_list, const values& parsed,
                              const batch::run_context& context) {
  return outcome_of([&] {
    batch::run_lines(link_list, value_of(parsed, COOKIE), value_of(parsed, FILE_NAME), context);
  });
}

}  // namespace vantorel::front
