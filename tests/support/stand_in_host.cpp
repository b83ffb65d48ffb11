// vantorel_stand_in_host PROGRAM [ARGUMENT...]
//
// Serves the stand-ins of the service (stand_in.h) to a test program that cannot serve them in
// its own process: one built for Windows and run under Wine, which has neither OpenSSL nor POSIX
// sockets. Listens on 127.0.0.1 at a port of its own, starts PROGRAM with the ARGUMENTs and
// VANTOREL_STAND_IN_HOST=PORT added to its environment, and makes, for every stand-in the
// program asks for, one here, whose requests it relays to the program's handler
// (stand_in_client.cpp; stand_in_wire.h says how). Ends once PROGRAM ends, with its exit status
// (128 and the signal's number when a signal ended it, 127 when it could not be started).
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "stand_in.h"
#include "stand_in_wire.h"

namespace vantorel::test {
namespace {

// One stand-in and the two connections of the test program's side of it.
struct session {
  wire::connection calls;
  std::unique_ptr<stand_in> server;

  std::mutex events_mutex;
  std::condition_variable events_cv;
  wire::connection events;  // set once, under events_mutex
  bool ending = false;      // under events_mutex: no more requests are relayed

  // The test program's reply to `r`. Throws (and the stand-in answers with a 500) when the test
  // program's side has gone. The stand-in calls it one request at a time.
  reply relay(const received& r);
  // Answers the calls until they end; returns with the stand-in gone.
  void serve();
  void end_events();
};

reply session::relay(const received& r) {
  {
    std::unique_lock lock(events_mutex);
    events_cv.wait(lock, [this] { return static_cast<bool>(events) || ending; });
    if (ending) throw std::runtime_error("the test program's side of the stand-in has gone");
  }
  if (!events.send(wire::kind::request, wire::writer().request(r))) {
    throw std::runtime_error("the test program's side of the stand-in has gone");
  }
  const std::optional<wire::message> answer = events.receive();
  if (!answer || answer->what != wire::kind::answer) {
    throw std::runtime_error("the test program did not answer the request");
  }
  wire::reader in(answer->body);
  reply out = in.reply();
  in.end();
  return out;
}

void session::end_events() {
  const std::lock_guard lock(events_mutex);
  ending = true;
  events.shut_down();
  events_cv.notify_all();
}

void session::serve() {
  stand_in* const live = server.get();
  // Started by `close`: the stand-in goes while the calls are still answered, since a handler
  // that is running may make some before the stand-in, which waits for it, can go.
  std::thread closer;
  for (;;) {
    std::optional<wire::message> m;
    try {
      m = calls.receive();
    } catch (const wire::malformed&) {
      break;
    }
    if (!m) break;
    if (m->what == wire::kind::requests) {
      const std::vector<received> all = live->requests();
      wire::writer w;
      w.u32(static_cast<std::uint32_t>(all.size()));
      for (const received& r : all)
        w.request(r);
      calls.send(wire::kind::requests_are, w);
    } else if (m->what == wire::kind::connections) {
      calls.send(wire::kind::connections_are,
                 wire::writer().u32(static_cast<std::uint32_t>(live->connections())));
    } else if (m->what == wire::kind::refuse) {
      try {
        wire::reader in(m->body);
        const bool refuse = in.u8() != 0;
        in.end();
        live->refuse_connections(refuse);
        calls.send(wire::kind::done);
      } catch (const std::exception& e) {
        calls.send(wire::kind::failed, wire::writer().text(e.what()));
      }
    } else if (m->what == wire::kind::close && !closer.joinable()) {
      closer = std::thread([this] {
        server.reset();
        end_events();
        calls.shut_down();
      });
    } else {
      break;
    }
  }
  if (closer.joinable()) {
    closer.join();
  } else {
    // The test program's side has gone (or the host is ending): a request waiting for its
    // answer gets none.
    end_events();
    server.reset();
  }
}

class host {
 public:
  explicit host(int listener) : listener_(listener) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("pipe2 failed");
    wake_read_ = fds[0];
    wake_write_ = fds[1];
    acceptor_ = std::thread([this] { accept_loop(); });
  }
  // Ends every stand-in and waits for them all.
  ~host() {
    [[maybe_unused]] const auto n = ::write(wake_write_, "x", 1);
    acceptor_.join();
    std::vector<std::thread> threads;
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
      for (auto& [id, s] : sessions_)
        s->calls.shut_down();
      threads.swap(threads_);
    }
    for (std::thread& t : threads)
      t.join();
    ::close(wake_read_);
    ::close(wake_write_);
  }
  host(const host&) = delete;
  host& operator=(const host&) = delete;

 private:
  void accept_loop() {
    for (;;) {
      pollfd fds[2] = {{wake_read_, POLLIN, 0}, {listener_, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
      if ((fds[0].revents & POLLIN) != 0) return;
      if ((fds[1].revents & POLLIN) == 0) continue;
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      const std::lock_guard lock(mutex_);
      threads_.emplace_back([this](wire::connection c) { greet(std::move(c)); },
                            wire::connection(fd));
    }
  }

  // A new connection: the calls of a new stand-in, or the events of one.
  void greet(wire::connection c) {
    std::optional<wire::message> first;
    try {
      first = c.receive();
    } catch (const wire::malformed&) {
      return;
    }
    if (!first) return;
    try {
      wire::reader in(first->body);
      if (first->what == wire::kind::open) {
        const std::uint8_t cert = in.u8();
        const std::uint8_t keys = in.u8();
        in.end();
        open(std::move(c), cert, keys);
      } else if (first->what == wire::kind::attach) {
        const std::uint32_t id = in.u32();
        in.end();
        attach(std::move(c), id);
      }
    } catch (const wire::malformed&) {
      // Not a test program of ours: the connection goes.
    }
  }

  void open(wire::connection c, std::uint8_t cert, std::uint8_t keys) {
    if (!wire::is_cert_kind(cert) || !wire::is_key_kind(keys)) {
      c.send(wire::kind::failed, wire::writer().text("stand_in: an unknown certificate kind"));
      return;
    }
    auto s = std::make_unique<session>();
    s->calls = std::move(c);
    try {
      session* const raw = s.get();
      s->server =
          std::make_unique<stand_in>([raw](const received& r) { return raw->relay(r); },
                                     static_cast<cert_kind>(cert), static_cast<key_kind>(keys));
    } catch (const std::exception& e) {
      s->calls.send(wire::kind::failed, wire::writer().text(e.what()));
      return;
    }
    std::uint32_t id = 0;
    {
      const std::lock_guard lock(mutex_);
      if (stopping_) return;
      id = ++last_id_;
      sessions_[id] = s.get();
    }
    s->calls.send(wire::kind::opened,
                  wire::writer().u32(id).u16(s->server->port()).text(s->server->ca_pem()));
    s->serve();
    const std::lock_guard lock(mutex_);
    sessions_.erase(id);
  }

  void attach(wire::connection c, std::uint32_t id) {
    const std::lock_guard lock(mutex_);
    const auto found = sessions_.find(id);
    if (found == sessions_.end()) return;
    session& s = *found->second;
    const std::lock_guard events_lock(s.events_mutex);
    if (s.events || s.ending) return;
    s.events = std::move(c);
    s.events_cv.notify_all();
  }

  int listener_;
  int wake_read_ = -1;
  int wake_write_ = -1;
  std::thread acceptor_;
  std::mutex mutex_;
  std::map<std::uint32_t, session*> sessions_;  // under mutex_, as the threads below
  std::uint32_t last_id_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "vantorel_stand_in_host: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(1);
}

// The loopback socket the test program reaches the host on, and its port.
int listen_on_loopback(std::uint16_t& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) fail("no socket");
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof at;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0 || ::listen(fd, 64) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &size) != 0) {
    fail("cannot listen on 127.0.0.1");
  }
  port = ntohs(at.sin_port);
  return fd;
}

// Starts the program; it is killed should the host end before it.
pid_t start(char** argv) {
  const pid_t parent = ::getpid();
  const pid_t child = ::fork();
  if (child < 0) fail("cannot start " + std::string(argv[0]));
  if (child == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
    ::execvp(argv[0], argv);
    std::fprintf(stderr, "vantorel_stand_in_host: cannot start %s: %s\n", argv[0],
                 std::strerror(errno));
    ::_exit(127);
  }
  return child;
}

int exit_status_of(pid_t child) {
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) fail("cannot wait for the program");
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace
}  // namespace vantorel::test

int main(int argc, char** argv) {
  using namespace vantorel::test;
  if (argc < 2) {
    std::fprintf(stderr, "usage: vantorel_stand_in_host PROGRAM [ARGUMENT...]\n");
    return 2;
  }
  std::uint16_t port = 0;
  const int listener = listen_on_loopback(port);
  if (::setenv(wire::HOST_PORT_VARIABLE, std::to_string(port).c_str(), 1) != 0) fail("setenv");
  const pid_t child = start(argv + 1);
  int status = 0;
  {
    host serving(listener);
    status = exit_status_of(child);
  }
  ::close(listener);
  return status;
}
