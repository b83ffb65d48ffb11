// The process's own standard streams, taken over for a test: what is written to one while a
// capture lives, and a standard output that no one reads and that has no room left. One
// implementation a system, as the program's own seam has (posix/, windows/).
#pragma once

#include <memory>
#include <string>

namespace vantorel::test {

enum class standard_stream { out, err };

// Everything the process writes to one of its standard streams while this lives.
class captured_stream {
 public:
  explicit captured_stream(standard_stream which);
  ~captured_stream();
  captured_stream(const captured_stream&) = delete;
  captured_stream& operator=(const captured_stream&) = delete;

  // Puts the stream back and returns what was written to it.
  std::string release();

 private:
  struct state;
  std::unique_ptr<state> state_;
};

// While this lives, standard output is a pipe full to the brim that no one reads.
class full_standard_output {
 public:
  full_standard_output();
  ~full_standard_output();
  full_standard_output(const full_standard_output&) = delete;
  full_standard_output& operator=(const full_standard_output&) = delete;
  // Whether standard output could be made so.
  bool made() const;

 private:
  struct state;
  std::unique_ptr<state> state_;
};

}  // namespace vantorel::test
