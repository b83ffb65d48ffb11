/*
 * Accepts connections on a loopback port picked by the kernel, opens a matching connection to the
 * target port for each, and runs four threads per pair: a reader and a writer for each direction.
 * Each reader stamps every chunk it receives with a due time and queues it under that direction's
 * mutex. The writer sleeps until the front chunk is due, sends it and records how late it went
 * out; an empty chunk becomes a SHUT_WR. The acceptor polls the listener and a wake pipe, and
 * frees links whose four threads have all finished. The destructor stops the acceptor first, then
 * wakes every writer and shuts every socket, so each link's joins can complete.
 */
#include "relay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <list>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace vantorel::bench {
namespace {

using clock = std::chrono::steady_clock;

// Reads errno, so it must be called straight after the failing call, before anything else can
// overwrite errno.
[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error("relay: " + what + ": " + std::strerror(errno));
}

// Without this, Nagle's algorithm could hold a small chunk back until an ACK arrives, adding delay
// on top of the one-way time.
void no_delay(int fd) {
  int one = 1;
  if (::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0) fail("TCP_NODELAY");
}

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// One direction of one connection: chunks read from `from`, each released to `to` once its
// time has come.
struct direction {
  int from = -1;
  int to = -1;
  struct chunk {
    clock::time_point due;
    std::string bytes;  // empty: the end of the stream
  };
  // Guards `queue` and `stopping`. `ready` is notified on each push and when stopping.
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<chunk> queue;
  // Set only by the relay's destructor. It makes the writer leave even with chunks still queued.
  bool stopping = false;
  // Nothing goes out before this: the kernel completes the relay's TCP handshake at once, so the
  // client's first bytes wait one round trip more, as they would behind a real handshake.
  clock::time_point not_before{};
};

}  // namespace

// Shared by the acceptor thread, every link's threads and the public accessors, so every field the
// threads change is atomic or under a mutex.
struct relay::state {
  struct link {
    int client = -1;
    int server = -1;
    direction up, down;
    std::thread threads[4];
    // Counts this link's threads still in their loops. `reap` frees a link only at 0, so its
    // destructor's joins never wait there.
    std::atomic<int> running{4};
    ~link() {
      for (std::thread& t : threads)
        if (t.joinable()) t.join();
      if (client >= 0) ::close(client);
      if (server >= 0) ::close(server);
    }
  };

  std::uint16_t target = 0;
  clock::duration one_way{};
  int listener = -1;
  // The destructor writes a byte to wake[1], so `poll` returns at once instead of after its 200 ms
  // timeout.
  int wake[2] = {-1, -1};
  std::uint16_t bound = 0;
  std::atomic<bool> stopping{false};
  std::atomic<int> accepted{0};
  // Guards the three late_ fields, which every writer thread updates and `released_late` reads.
  std::mutex late_mutex;
  long late_chunks = 0;
  clock::duration late_total{}, late_worst{};
  std::mutex links_mutex;
  std::list<std::unique_ptr<link>> links;
  std::thread acceptor;

  // Due time is max(arrival, not_before) + one_way. Example: round trip 10 ms gives one_way 5 ms;
  // for a link accepted at 0, not_before is 10 ms, so a chunk arriving at 1 ms is due at 15 ms. A
  // recv of 0 (peer closed) or a failure queues the empty end marker and ends the reader.
  void read_side(link& l, direction& d) {
    char buffer[1 << 16];
    for (;;) {
      const ssize_t n = ::recv(d.from, buffer, sizeof buffer, 0);
      if (n < 0 && errno == EINTR) continue;
      // Taken before the lock, so waiting on the writer cannot push the due time later. One reader
      // per direction makes due times nondecreasing along the queue.
      const auto arrived = clock::now();
      std::lock_guard lock(d.mutex);
      d.queue.push_back({std::max(arrived, d.not_before) + one_way,
                         n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string()});
      d.ready.notify_one();
      if (n <= 0) break;
    }
    --l.running;
  }

  void write_side(link& l, direction& d) {
    bool broken = false;
    for (;;) {
      direction::chunk next;
      {
        std::unique_lock lock(d.mutex);
        // First waits for anything to release; then, below, for the front chunk's due time.
        d.ready.wait(lock, [&] { return d.stopping || !d.queue.empty(); });
        if (d.stopping) break;
        const auto due = d.queue.front().due;
        // Returns true only when stopping was set before `due`; a timeout with the predicate still
        // false means the chunk is due.
        if (d.ready.wait_until(lock, due, [&] { return d.stopping; })) break;
        next = std::move(d.queue.front());
        d.queue.pop_front();
      }
      if (next.bytes.empty()) {
        ::shutdown(d.to, SHUT_WR);
        break;
      }
      {
        // Measured just before sending: the time this thread woke past the chunk's due time.
        const auto late = clock::now() - next.due;
        std::lock_guard lock(late_mutex);
        ++late_chunks;
        late_total += late;
        late_worst = std::max(late_worst, late);
      }
      std::string_view rest = next.bytes;
      while (!broken && !rest.empty()) {
        // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE instead of raising SIGPIPE in
        // the whole process.
        const ssize_t n = ::send(d.to, rest.data(), rest.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
          // The far side is gone: stop reading this direction too; the reader then queues the end.
          broken = true;
          ::shutdown(d.from, SHUT_RD);
          break;
        }
        // A partial send leaves the rest for the next pass of the loop.
        rest.remove_prefix(static_cast<std::size_t>(n));
      }
    }
    --l.running;
  }

  // Finished links are spliced out under the lock. Destroying them, which joins and closes,
  // happens after the lock is released.
  void reap() {
    std::list<std::unique_ptr<link>> finished;
    {
      std::lock_guard lock(links_mutex);
      for (auto it = links.begin(); it != links.end();) {
        const auto next = std::next(it);
        if ((*it)->running == 0) finished.splice(finished.end(), links, it);
        it = next;
      }
    }
  }  // `finished` joins and closes here

  void accept_loop() {
    while (!stopping) {
      pollfd fds[2] = {{wake[0], POLLIN, 0}, {listener, POLLIN, 0}};
      // The 200 ms timeout lets `reap` run even when nothing arrives.
      const int rc = ::poll(fds, 2, 200);
      // Checked after `poll`, so a wake byte ends the loop without accepting a pending client.
      if (stopping) break;
      reap();
      if (rc <= 0 || (fds[1].revents & POLLIN) == 0) continue;
      const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      auto l = std::make_unique<link>();
      l->client = client;
      l->server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      const sockaddr_in to = loopback(target);
      if (l->server < 0 ||
          ::connect(l->server, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        continue;  // `l` closes the client: the far side refused
      }
      no_delay(l->client);
      no_delay(l->server);
      ++accepted;
      // Only the client's direction is held back; `down` keeps the default `not_before`, so its
      // chunks wait one_way only.
      l->up.not_before = clock::now() + one_way * 2;
      l->up.from = l->client;
      l->up.to = l->server;
      l->down.from = l->server;
      l->down.to = l->client;
      // The link is owned through a unique_ptr, so moving `l` into the list does not move it and
      // the threads' references stay valid.
      link& ref = *l;
      ref.threads[0] = std::thread([this, &ref] { read_side(ref, ref.up); });
      ref.threads[1] = std::thread([this, &ref] { write_side(ref, ref.up); });
      ref.threads[2] = std::thread([this, &ref] { read_side(ref, ref.down); });
      ref.threads[3] = std::thread([this, &ref] { write_side(ref, ref.down); });
      std::lock_guard lock(links_mutex);
      links.push_back(std::move(l));
    }
  }
};

relay::relay(std::uint16_t target_port, std::chrono::microseconds round_trip)
    : state_(std::make_unique<state>()) {
  state& s = *state_;
  s.target = target_port;
  // Example: a round trip of 10000 µs gives 5 ms each way.
  s.one_way = std::chrono::duration_cast<clock::duration>(round_trip) / 2;
  s.listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s.listener < 0) fail("socket");
  int one = 1;
  ::setsockopt(s.listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // Port 0 lets the kernel choose a free port, which `getsockname` then reads back.
  const sockaddr_in any_port = loopback(0);
  if (::bind(s.listener, reinterpret_cast<const sockaddr*>(&any_port), sizeof any_port) != 0 ||
      ::listen(s.listener, 128) != 0) {
    fail("listen on 127.0.0.1");
  }
  sockaddr_in bound{};
  socklen_t length = sizeof bound;
  if (::getsockname(s.listener, reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
    fail("getsockname");
  }
  s.bound = ntohs(bound.sin_port);
  if (::pipe2(s.wake, O_CLOEXEC) != 0) fail("pipe2");
  // Started last, once every field the accept loop reads has been set.
  s.acceptor = std::thread([&s] { s.accept_loop(); });
}

relay::~relay() {
  state& s = *state_;
  // Set and signalled before the join, so the acceptor leaves within one `poll`.
  s.stopping = true;
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = ::write(s.wake[1], &byte, 1);
  s.acceptor.join();
  // After the join nothing else touches `links`, so no lock is taken.
  for (auto& l : s.links) {
    for (direction* d : {&l->up, &l->down}) {
      std::lock_guard lock(d->mutex);
      d->stopping = true;
      d->ready.notify_all();
    }
    ::shutdown(l->client, SHUT_RDWR);
    ::shutdown(l->server, SHUT_RDWR);
  }
  // Destroys each link, joining its four threads: the shutdowns above end the readers' recv, and
  // `stopping` ends the writers.
  s.links.clear();
  ::close(s.listener);
  ::close(s.wake[0]);
  ::close(s.wake[1]);
}

std::uint16_t relay::port() const {
  return state_->bound;
}

int relay::connections() const {
  return state_->accepted;
}

// Example: chunks 100, 200 and 600 µs late give mean 300 µs and worst 600 µs. With no chunks, mean
// stays 0.
relay::lateness relay::released_late() const {
  std::lock_guard lock(state_->late_mutex);
  lateness l;
  l.chunks = state_->late_chunks;
  if (l.chunks > 0) {
    l.mean = std::chrono::duration_cast<std::chrono::microseconds>(state_->late_total / l.chunks);
  }
  l.worst = std::chrono::duration_cast<std::chrono::microseconds>(state_->late_worst);
  return l;
}

}  // namespace vantorel::bench
