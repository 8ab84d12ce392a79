#include "tests/farm/net.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

namespace vekra_test::farm {

namespace {
sockaddr_in loopback(int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  return a;
}
}  // namespace

// The caller owns the returned descriptor and must close it; port is set only on success.
int listen_loopback(int& port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
  sockaddr_in a = loopback(0);
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 128) != 0) {
    int e = errno;
    close(fd);
    throw std::runtime_error(std::string("cannot listen on 127.0.0.1: ") + std::strerror(e));
  }
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
  return fd;
}

int free_port() {
  int port = 0;
  close(listen_loopback(port));
  return port;
}

RefusingPort::RefusingPort() {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
  sockaddr_in a = loopback(0);
  if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    int e = errno;
    // The destructor does not run when the constructor throws, so the descriptor is closed here.
    close(fd_);
    throw std::runtime_error(std::string("cannot bind on 127.0.0.1: ") + std::strerror(e));
  }
  socklen_t len = sizeof a;
  getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
}

RefusingPort::~RefusingPort() {
  if (fd_ >= 0) close(fd_);
}

bool accepts(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in a = loopback(port);
  // The kernel completes connections into the listen backlog, so this succeeds even before the
  // server calls accept.
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(fd);
  return ok;
}

bool listens(int pid, int port) {
  // Listening sockets on 127.0.0.1:port: the kernel prints the address as
  // the raw 32-bit word (network byte order read as a number) and the port
  // in hex; state 0A is LISTEN.
  char want[32];
  // On a little-endian machine port 8080 gives 0100007F:1F90.
  std::snprintf(want, sizeof want, "%08X:%04X", static_cast<unsigned>(htonl(INADDR_LOOPBACK)),
                static_cast<unsigned>(port));
  std::set<std::string> inodes;
  std::ifstream tcp("/proc/net/tcp");
  std::string line;
  std::getline(tcp, line);  // the column heads
  while (std::getline(tcp, line)) {
    std::istringstream in(line);
    std::string sl, local, remote, st, queues, timer, retr, uid, timeout, inode;
    if (!(in >> sl >> local >> remote >> st >> queues >> timer >> retr >> uid >> timeout >> inode)) continue;
    // Links in /proc/PID/fd read like socket:[12345], so the inode is kept in that form for the
    // lookup below.
    if (st == "0A" && local == want) inodes.insert("socket:[" + inode + "]");
  }
  if (inodes.empty()) return false;
  std::error_code ec;
  // If the folder cannot be opened, as when the process is gone, the loop has no entries and the
  // answer is false.
  for (const auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    std::error_code lec;
    auto target = std::filesystem::read_symlink(e.path(), lec);
    if (!lec && inodes.count(target.string())) return true;
  }
  return false;
}

bool unread_bytes_from(int port) {
  std::ifstream in("/proc/net/tcp");
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues;
    fields >> slot >> local >> remote >> state >> queues;
    if (remote.find(':') == std::string::npos || queues.find(':') == std::string::npos) continue;
    // Both numbers are hex after the colon: remote 0100007F:1F90 is port 8080, and queues
    // 00000000:0000001A means 26 bytes to read. Listening sockets show remote port 0, so they
    // match no real port.
    const int from = std::stoi(remote.substr(remote.find(':') + 1), nullptr, 16);
    const long unread = std::stol(queues.substr(queues.find(':') + 1), nullptr, 16);
    if (from == port && unread > 0) return true;
  }
  return false;
}

bool loopback_up() {
  const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (s < 0) return false;
  ifreq r{};
  std::strncpy(r.ifr_name, "lo", IFNAMSIZ - 1);
  // The present flags are read first, so that setting them back adds two and clears none.
  bool ok = ::ioctl(s, SIOCGIFFLAGS, &r) == 0;
  r.ifr_flags = static_cast<short>(r.ifr_flags | IFF_UP | IFF_RUNNING);
  ok = ok && ::ioctl(s, SIOCSIFFLAGS, &r) == 0;
  ::close(s);
  return ok;
}

bool narrow_local_ports(int first, int last) {
  std::ofstream f("/proc/sys/net/ipv4/ip_local_port_range");
  f << first << " " << last << "\n";
  // Closing flushes the line to the kernel, so a refused write shows in the state tested next.
  f.close();
  return static_cast<bool>(f);
}

}  // namespace vekra_test::farm
