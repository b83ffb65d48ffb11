/*
 * Starts a program as a child process with each standard stream set up as asked (a pipe, a
 * nonblocking pipe, a pipe the parent never reads, a pipe whose read end is closed, /dev/null,
 * /dev/full or closed), then hands the parent's pipe ends to a watcher thread that feeds input,
 * collects output and reaps the child. The heap-held state is shared by that thread and the
 * caller, and its mutex with the `reaped` and `ended` flags keeps send(), wait() and the
 * destructor from signalling a process id that has already been reaped. wait() may be called once:
 * it waits up to a limit, kills on timeout, joins the watcher and moves the result out, while the
 * destructor kills a child still running.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <thread>

extern char** environ;

namespace vantorel::test {

namespace {

// Reads errno when called, so an error code returned instead of set, as posix_spawn's is, must be
// copied into errno first.
[[noreturn]] void fail_errno(const std::string& what) {
  throw std::runtime_error("child_process: " + what + ": " + std::strerror(errno));
}

// Setting fd to -1 makes a second call a no-op, as when ~state closes an end pump() already
// closed.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// The pointers point into the strings' own buffers, so `words` must outlive the array unchanged;
// the trailing null ends argv or envp.
std::vector<char*> pointers_to(std::vector<std::string>& words) {
  std::vector<char*> pointers;
  for (auto& w : words)
    pointers.push_back(w.data());
  pointers.push_back(nullptr);
  return pointers;
}

// The file actions and attributes of one spawn, released whatever happens.
struct spawn_setup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  spawn_setup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~spawn_setup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  spawn_setup(const spawn_setup&) = delete;
  spawn_setup& operator=(const spawn_setup&) = delete;
};

}  // namespace

std::vector<std::string> c_locale_environment() {
  return {"LANG=C", "LC_ALL=C", "PATH=/usr/bin:/bin"};
}

std::vector<std::string> inherited_environment() {
  std::vector<std::string> words;
  for (char** entry = environ; *entry != nullptr; ++entry)
    words.emplace_back(*entry);
  return words;
}

// Held through a pointer so the watcher keeps a stable address to it.
struct child_process::state {
  pid_t pid = -1;
  std::chrono::steady_clock::time_point started;
  // The parent's ends of the pipes, owned by the watcher once it runs.
  int in_write = -1;
  int out_read = -1;
  int err_read = -1;
  // Kept open but never polled, so nothing drains what the child writes there.
  int unread[3] = {-1, -1, -1};  // the read ends of unread pipes
  std::string input;
  std::chrono::milliseconds pump_after{0};

  std::mutex mutex;
  std::condition_variable ended_cv;
  bool ended = false;   // guarded by mutex: the child is gone and `result` is complete
  bool reaped = false;  // guarded by mutex: its process id may belong to another process now
  child_result result;  // written by the watcher until `ended`
  std::thread watcher;

  ~state() {
    close_fd(in_write);
    close_fd(out_read);
    close_fd(err_read);
    for (int& fd : unread)
      close_fd(fd);
  }

  void watch();
  void pump();
};

// Feeds the child's input and reads its output until every pipe is closed.
void child_process::state::pump() {
  // Until the delay ends nothing is read, so the child's output can fill its pipes.
  if (pump_after.count() > 0) std::this_thread::sleep_for(pump_after);
  std::string_view to_write = input;
  // With no input, closing at once gives the child end of file on its first read.
  if (in_write >= 0 && to_write.empty()) close_fd(in_write);
  char buffer[16384];
  for (;;) {
    pollfd fds[3] = {{in_write, POLLOUT, 0}, {out_read, POLLIN, 0}, {err_read, POLLIN, 0}};
    // poll skips negative descriptors, so ends already closed stay in the array harmlessly; the
    // loop ends once all three are closed.
    if (in_write < 0 && out_read < 0 && err_read < 0) return;
    if (::poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[0].revents != 0) {
      const ssize_t n = ::write(in_write, to_write.data(), to_write.size());
      if (n > 0) to_write.remove_prefix(static_cast<std::size_t>(n));
      // The write end is nonblocking, so a full pipe gives a partial write or EAGAIN and the rest
      // waits for the next POLLOUT; an error such as EPIPE, or all input written, closes it.
      if ((n < 0 && errno != EINTR && errno != EAGAIN) || to_write.empty()) close_fd(in_write);
    }
    const std::pair<int*, std::string*> readers[] = {{&out_read, &result.out},
                                                     {&err_read, &result.err}};
    for (std::size_t i = 0; i < 2; ++i) {
      if (fds[i + 1].revents == 0) continue;
      const ssize_t n = ::read(*readers[i].first, buffer, sizeof buffer);
      if (n > 0) {
        readers[i].second->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        close_fd(*readers[i].first);
      }
    }
  }
}

void child_process::state::watch() {
  // A child that stops reading its input must not end this process with SIGPIPE: blocked here,
  // the signal stays with this thread and the write fails with EPIPE instead.
  sigset_t pipe_set;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_set, nullptr);
  pump();

  // Wait for the end without reaping, so that send() never signals a process id reused by
  // another process: the child is reaped only under the mutex.
  siginfo_t info{};
  // WNOWAIT leaves the child unreaped, so its process id cannot be reused until the wait4 below,
  // done under the mutex.
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
  const auto end = std::chrono::steady_clock::now();
  std::lock_guard lock(mutex);
  int status = 0;
  // wait4 also fills the child's resource usage.
  while (::wait4(pid, &status, 0, &result.usage) < 0 && errno == EINTR) {
  }
  reaped = true;
  result.elapsed = end - started;
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
    result.core_dumped = WCOREDUMP(status);
  }
  ended = true;
  ended_cv.notify_all();
}

child_process::child_process(const child_options& options) : state_(std::make_unique<state>()) {
  // Both are only for a stream the child writes to, and are rejected before any pipe is made.
  if (options.in == stdio::full || options.in == stdio::broken_pipe) {
    throw std::invalid_argument("child_process: standard input cannot be full or broken");
  }
  // `program` is both argv[0] and the path posix_spawn runs, so no PATH search is done.
  std::vector<std::string> words{options.program};
  words.insert(words.end(), options.args.begin(), options.args.end());
  std::vector<std::string> env_words = options.environment;
  env_words.insert(env_words.end(), options.extra_environment.begin(),
                   options.extra_environment.end());
  std::vector<char*> argv = pointers_to(words);
  std::vector<char*> envp = pointers_to(env_words);

  spawn_setup setup;
  // The child's ends of the pipes, closed here once it has them.
  int child_ends[3] = {-1, -1, -1};
  const auto close_child_ends = [&child_ends] {
    for (int& fd : child_ends)
      close_fd(fd);
  };
  int* parent_ends[3] = {&state_->in_write, &state_->out_read, &state_->err_read};
  const stdio uses[3] = {options.in, options.out, options.err};
  for (int fd = 0; fd < 3; ++fd) {
    switch (uses[fd]) {
      case stdio::pipe:
      case stdio::nonblocking_pipe:
      case stdio::unread_pipe:
      case stdio::broken_pipe: {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) {
          close_child_ends();
          fail_errno("pipe2");
        }
        // The child gets the read end of its standard input and the write end of its output pipes;
        // the parent keeps the other.
        const bool reads = fd == 0;
        child_ends[fd] = ends[reads ? 0 : 1];
        *parent_ends[fd] = ends[reads ? 1 : 0];
        // The child's writes then meet a pipe with no reader; its SIGPIPE starts at the default
        // action, set below.
        if (uses[fd] == stdio::broken_pipe) close_fd(*parent_ends[fd]);
        if (uses[fd] == stdio::unread_pipe) std::swap(state_->unread[fd], *parent_ends[fd]);
        if (uses[fd] == stdio::nonblocking_pipe) ::fcntl(child_ends[fd], F_SETFL, O_NONBLOCK);
        // The copy onto 0, 1 or 2 loses O_CLOEXEC while the original closes at exec, leaving the
        // child one descriptor per stream.
        posix_spawn_file_actions_adddup2(&setup.actions, child_ends[fd], fd);
        break;
      }
      case stdio::null:
        posix_spawn_file_actions_addopen(&setup.actions, fd, "/dev/null",
                                         fd == 0 ? O_RDONLY : O_WRONLY, 0);
        break;
      case stdio::closed:
        posix_spawn_file_actions_addclose(&setup.actions, fd);
        break;
      case stdio::full:
        posix_spawn_file_actions_addopen(&setup.actions, fd, "/dev/full", O_WRONLY, 0);
        break;
    }
  }
  // A descriptor dup2'ed onto itself loses its close-on-exec flag, so it stays open.
  for (const int fd : options.passed_fds)
    posix_spawn_file_actions_adddup2(&setup.actions, fd, fd);

  // Whatever this process ignores or blocks, the child starts with the defaults.
  sigset_t signals;
  sigemptyset(&signals);
  posix_spawnattr_setsigmask(&setup.attributes, &signals);
  sigfillset(&signals);
  posix_spawnattr_setsigdefault(&setup.attributes, &signals);
  posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  // Lets pump() write without ever blocking on a child that stops reading.
  if (state_->in_write >= 0) ::fcntl(state_->in_write, F_SETFL, O_NONBLOCK);
  state_->input = options.input;
  state_->pump_after = options.pump_after;
  state_->started = std::chrono::steady_clock::now();
  const int spawned = ::posix_spawn(&state_->pid, argv[0], &setup.actions, &setup.attributes,
                                    argv.data(), envp.data());
  // Once only the child holds these ends, the parent's reads see end of file when the child closes
  // them.
  close_child_ends();
  if (spawned != 0) {
    errno = spawned;
    fail_errno("cannot start " + options.program);
  }
  // The thread starts only after a successful spawn; if the constructor throws earlier, ~state
  // closes any ends already made.
  state_->watcher = std::thread([s = state_.get()] { s->watch(); });
}

child_process::~child_process() {
  // After wait() has joined the watcher, there is nothing left to stop.
  if (!state_->watcher.joinable()) return;
  {
    std::lock_guard lock(state_->mutex);
    // The watcher sets `reaped` under this same mutex, so the process cannot be reaped between the
    // check and the kill.
    if (!state_->reaped) ::kill(state_->pid, SIGKILL);
  }
  state_->watcher.join();
}

pid_t child_process::pid() const {
  return state_->pid;
}

void child_process::send(int signal) {
  std::lock_guard lock(state_->mutex);
  if (!state_->reaped) ::kill(state_->pid, signal);
}

child_result child_process::wait(std::chrono::milliseconds limit) {
  if (!state_->watcher.joinable()) throw std::logic_error("child_process: waited for twice");
  bool timed_out = false;
  {
    std::unique_lock lock(state_->mutex);
    // On timeout the child is killed, then waited for without a limit so the result is complete.
    if (!state_->ended_cv.wait_for(lock, limit, [this] { return state_->ended; })) {
      timed_out = true;
      if (!state_->reaped) ::kill(state_->pid, SIGKILL);
      state_->ended_cv.wait(lock, [this] { return state_->ended; });
    }
  }
  state_->watcher.join();
  // Safe to move without the lock: the watcher has been joined.
  child_result result = std::move(state_->result);
  result.timed_out = timed_out;
  return result;
}

child_result run_child(const child_options& options, std::chrono::milliseconds limit) {
  child_process child(options);
  return child.wait(limit);
}

// Splits on '\n' only, keeping any '\r'; a final newline adds no empty line, so "x\ny\n" and
// "x\ny" both give {"x", "y"}.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t lf; (lf = text.find('\n', start)) != std::string::npos; start = lf + 1) {
    lines.push_back(text.substr(start, lf - start));
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

}  // namespace vantorel::test
