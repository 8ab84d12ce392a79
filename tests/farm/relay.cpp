/*
 * Two TCP relays for loopback, each run by one thread that polls its listener, a wake pipe and
 * both sockets of its connections. One forwards bytes until a connection falls idle and then drops
 * them; the other queues them and sends them on after a fixed delay. The constructors set target
 * and timing before they start the thread, which alone touches the connection list, so that list
 * needs no lock. The destructors set a flag, wake the thread and join it.
 */
#include "tests/farm/relay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <string>
#include <atomic>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "tests/farm/net.h"

namespace vekra_test::farm {

namespace {

using Clock = std::chrono::steady_clock;

struct Pair {
  int client = -1;
  int server = -1;
  // Set at accept and renewed only when bytes are passed on, so dropped bytes do not count as
  // activity.
  Clock::time_point last;
  bool silent = false;
  bool closed = false;
};

int connect_to(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// A relay's listening socket and its thread, which `run` is.
struct Listening {
  int listen_fd = -1;
  int port = 0;
  int wake[2] = {-1, -1};
  std::atomic<bool> stopping{false};
  std::thread thread;

  template <class Run>
  void start(Run run) {
    listen_fd = listen_loopback(port);
    if (listen_fd < 0 || ::pipe(wake) != 0) throw std::runtime_error("the relay cannot listen");
    thread = std::thread(std::move(run));
  }
  void stop() {
    // The flag goes up before the byte is written, so the thread that the byte wakes finds it set.
    // The byte is not read, as the loop ends anyway.
    stopping = true;
    (void)!::write(wake[1], "x", 1);
    // The thread polls these descriptors until it ends, so they are closed only after the join.
    thread.join();
    ::close(listen_fd);
    ::close(wake[0]);
    ::close(wake[1]);
  }
};

}  // namespace

struct SilentRelay::Impl : Listening {
  int target = 0;
  std::chrono::milliseconds idle;
  std::atomic<int> connections{0}, silenced{0}, swallowed{0}, most_open{0};
  std::vector<Pair> pairs;

  void run() {
    char buf[16384];
    while (!stopping) {
      // Entries 0 and 1 are the listener and the pipe; pair i has its client at 2 + 2i and its
      // server at 3 + 2i, so pair 1 is at 4 and 5.
      std::vector<pollfd> fds{{listen_fd, POLLIN, 0}, {wake[0], POLLIN, 0}};
      for (const Pair& p : pairs) {
        fds.push_back({p.client, POLLIN, 0});
        fds.push_back({p.server, POLLIN, 0});
      }
      ::poll(fds.data(), fds.size(), 20);
      const auto now = Clock::now();
      if (fds[0].revents & POLLIN) {
        const int c = ::accept(listen_fd, nullptr, nullptr);
        if (c >= 0) {
          const int s = connect_to(target);
          if (s < 0) {
            ::close(c);
          } else {
            pairs.push_back({c, s, now});
            ++connections;
          }
        }
      }
      // A pair accepted in this round has no poll entries yet. With one older pair fds holds 4
      // entries, and the new pair at i = 1 would need index 5, so the loop stops before it.
      for (std::size_t i = 0; i < pairs.size() && 2 + 2 * i + 1 < fds.size(); ++i) {
        Pair& p = pairs[i];
        for (int side = 0; side < 2; ++side) {
          if (!(fds[2 + 2 * i + side].revents & (POLLIN | POLLHUP | POLLERR))) continue;
          const int from = side == 0 ? p.client : p.server;
          const int to = side == 0 ? p.server : p.client;
          const ssize_t n = ::recv(from, buf, sizeof buf, 0);
          if (n <= 0) {
            p.closed = true;
            break;
          }
          // Tested before `last` is renewed, so bytes that come too late cannot revive the
          // connection: with idle at 100 ms, bytes read 105 ms after the last ones are dropped
          // themselves.
          if (!p.silent && now - p.last >= idle) {
            p.silent = true;
            ++silenced;
          }
          if (p.silent) {
            if (side == 0) ++swallowed;
            continue;
          }
          p.last = now;
          for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::send(to, buf + done, static_cast<std::size_t>(n - done), MSG_NOSIGNAL);
            if (w <= 0) {
              p.closed = true;
              break;
            }
            done += w;
          }
        }
        if (!p.silent && !p.closed && now - p.last >= idle) {
          p.silent = true;
          ++silenced;
        }
      }
      // A closed side closes both (the other side sees the end as usual).
      std::erase_if(pairs, [](const Pair& p) {
        if (!p.closed) return false;
        ::close(p.client);
        ::close(p.server);
        return true;
      });
      // Silent pairs still hold their sockets but count as not open: three pairs with one silent
      // give 2. Only this thread writes most_open, so the compare and the store need no lock.
      int open = 0;
      for (const Pair& p : pairs) open += p.silent ? 0 : 1;
      if (open > most_open) most_open = open;
    }
    for (const Pair& p : pairs) {
      ::close(p.client);
      ::close(p.server);
    }
  }
};

SilentRelay::SilentRelay(int target_port, std::chrono::milliseconds idle) : impl_(std::make_unique<Impl>()) {
  impl_->target = target_port;
  impl_->idle = idle;
  impl_->start([this] { impl_->run(); });
}

SilentRelay::~SilentRelay() { impl_->stop(); }

int SilentRelay::port() const { return impl_->port; }
int SilentRelay::connections() const { return impl_->connections; }
int SilentRelay::silenced() const { return impl_->silenced; }
int SilentRelay::swallowed() const { return impl_->swallowed; }
int SilentRelay::most_open() const { return impl_->most_open; }

namespace {

// One direction of a delayed connection: the bytes read, each piece with
// the moment it may go on.
struct Way {
  // In order of due time, since each piece gets the same delay on a steady clock; the front is the
  // next one due.
  std::deque<std::pair<Clock::time_point, std::string>> pieces;
  bool ended = false;  // its sender ended the connection
};

struct DelayedPair {
  int fd[2] = {-1, -1};  // client, server
  Way way[2];            // from the client, from the server
  bool closed = false;
};

}  // namespace

struct DelayRelay::Impl : Listening {
  int target = 0;
  std::chrono::milliseconds delay;
  std::vector<DelayedPair> pairs;

  void run() {
    char buf[16384];
    while (!stopping) {
      // Wake for the next piece due, or at least every 20 ms.
      auto now = Clock::now();
      auto next = now + std::chrono::milliseconds(20);
      for (const DelayedPair& p : pairs)
        for (const Way& w : p.way)
          if (!w.pieces.empty()) next = std::min(next, w.pieces.front().first);
      // Rounded down to whole milliseconds and never below 0, since a negative timeout would make
      // poll wait without limit: 12.7 ms gives 12, an overdue piece gives 0.
      const int wait_ms = static_cast<int>(
          std::max<long>(0, std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count()));
      std::vector<pollfd> fds{{listen_fd, POLLIN, 0}, {wake[0], POLLIN, 0}};
      // An ended side asks for no events: its end of stream stays readable and would wake poll at
      // once in each round while its pieces wait.
      for (const DelayedPair& p : pairs)
        for (int side = 0; side < 2; ++side)
          fds.push_back({p.fd[side], static_cast<short>(p.way[side].ended ? 0 : POLLIN), 0});
      ::poll(fds.data(), fds.size(), wait_ms);
      now = Clock::now();
      // Only these pairs have poll entries; one accepted below is served from the next round on.
      const std::size_t known = pairs.size();
      if (fds[0].revents & POLLIN) {
        const int c = ::accept(listen_fd, nullptr, nullptr);
        if (c >= 0) {
          const int s = connect_to(target);
          if (s < 0) {
            ::close(c);
          } else {
            DelayedPair p;
            p.fd[0] = c;
            p.fd[1] = s;
            pairs.push_back(std::move(p));
          }
        }
      }
      for (std::size_t i = 0; i < known; ++i) {
        DelayedPair& p = pairs[i];
        for (int side = 0; side < 2; ++side) {
          Way& w = p.way[side];
          if (!w.ended && (fds[2 + 2 * i + side].revents & (POLLIN | POLLHUP | POLLERR))) {
            const ssize_t n = ::recv(p.fd[side], buf, sizeof buf, 0);
            // The end is only noted here, as earlier pieces may still be waiting.
            if (n <= 0) w.ended = true;
            else w.pieces.emplace_back(now + delay, std::string(buf, static_cast<std::size_t>(n)));
          }
          while (!w.pieces.empty() && w.pieces.front().first <= now) {
            const std::string& piece = w.pieces.front().second;
            for (std::size_t done = 0; done < piece.size();) {
              const ssize_t n = ::send(p.fd[1 - side], piece.data() + done, piece.size() - done, MSG_NOSIGNAL);
              if (n <= 0) {
                p.closed = true;
                break;
              }
              done += static_cast<std::size_t>(n);
            }
            w.pieces.pop_front();
          }
          // With a delay of 50 ms, bytes read at 100 ms and an end seen at 101 ms, the pair closes
          // at about 150 ms.
          if (w.ended && w.pieces.empty()) p.closed = true;
        }
      }
      std::erase_if(pairs, [](const DelayedPair& p) {
        if (!p.closed) return false;
        ::close(p.fd[0]);
        ::close(p.fd[1]);
        return true;
      });
    }
    for (const DelayedPair& p : pairs) {
      ::close(p.fd[0]);
      ::close(p.fd[1]);
    }
  }
};

DelayRelay::DelayRelay(int target_port, std::chrono::milliseconds each_way) : impl_(std::make_unique<Impl>()) {
  impl_->target = target_port;
  impl_->delay = each_way;
  impl_->start([this] { impl_->run(); });
}

DelayRelay::~DelayRelay() { impl_->stop(); }

int DelayRelay::port() const { return impl_->port; }

}  // namespace vekra_test::farm
