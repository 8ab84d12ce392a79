#include "tests/farm/relay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tests/farm/net.h"

namespace vekra_test::farm {

namespace {

using Clock = std::chrono::steady_clock;

struct Pair {
  int client = -1;
  int server = -1;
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

}  // namespace

struct SilentRelay::Impl {
  int target = 0;
  std::chrono::milliseconds idle;
  int listen_fd = -1;
  int port = 0;
  int wake[2] = {-1, -1};
  std::atomic<bool> stopping{false};
  std::atomic<int> connections{0}, silenced{0}, swallowed{0}, most_open{0};
  std::vector<Pair> pairs;
  std::thread thread;

  void run() {
    char buf[16384];
    while (!stopping) {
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
  impl_->listen_fd = listen_loopback(impl_->port);
  if (impl_->listen_fd < 0 || ::pipe(impl_->wake) != 0) throw std::runtime_error("the relay cannot listen");
  impl_->thread = std::thread([this] { impl_->run(); });
}

SilentRelay::~SilentRelay() {
  impl_->stopping = true;
  (void)!::write(impl_->wake[1], "x", 1);
  impl_->thread.join();
  ::close(impl_->listen_fd);
  ::close(impl_->wake[0]);
  ::close(impl_->wake[1]);
}

int SilentRelay::port() const { return impl_->port; }
int SilentRelay::connections() const { return impl_->connections; }
int SilentRelay::silenced() const { return impl_->silenced; }
int SilentRelay::swallowed() const { return impl_->swallowed; }
int SilentRelay::most_open() const { return impl_->most_open; }

}  // namespace vekra_test::farm
