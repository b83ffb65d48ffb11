#include "batch/stop.h"

namespace vantorel::batch {
namespace {

// A stop of the kind `Stop`, and where the batch was when it came: caught as a `Stop`, and
// found again by where_of.
struct stopped_at {
  stop_point where;
};
template <typename Stop>
struct stop_at final : Stop, stopped_at {
  stop_at(const Stop& stop, stop_point at) : Stop(stop), stopped_at{std::move(at)} {}
};

// Throws `stop` with `where` when it is a `Stop`.
template <typename Stop>
void throw_if(const batch_stop& stop, stop_point& where) {
  if (const auto* kind = dynamic_cast<const Stop*>(&stop))
    throw stop_at<Stop>(*kind, std::move(where));
}

}  // namespace

const stop_point& where_of(const batch_stop& stop) {
  static const stop_point before_any;
  const auto* at = dynamic_cast<const stopped_at*>(&stop);
  return at != nullptr ? at->where : before_any;
}

void throw_at(const batch_stop& stop, stop_point where) {
  // Each kind that a caller may catch by its own name, the most derived first.
  throw_if<transport_failure>(stop, where);
  throw_if<malformed_answer>(stop, where);
  throw_if<link_file_failure>(stop, where);
  throw_if<output_failure>(stop, where);
  throw_if<stopping_failure>(stop, where);
  throw_if<cancelled>(stop, where);
  throw stop_at<batch_stop>(stop, std::move(where));
}

}  // namespace vantorel::batch
