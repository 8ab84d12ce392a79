// A name server on 127.0.0.1 for tests (UDP): it answers A questions for
// the names it is given, "no such name" for any other, or, when silent,
// reads every question and never answers (a dead network's resolver).
// Its thread looks at a stop flag every 50 ms and ends with the object.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>

namespace vekra_test {

class NameServer {
 public:
  // names: lower-case name -> IPv4 address; silent: no question is answered.
  explicit NameServer(std::map<std::string, std::string> names, bool silent = false)
      : names_(std::move(names)), silent_(silent) {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd_ < 0) throw std::runtime_error("NameServer: no socket");
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) throw std::runtime_error("NameServer: no bind");
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~NameServer() {
    stop_ = true;
    thread_.join();
    close(fd_);
  }
  NameServer(const NameServer&) = delete;
  NameServer& operator=(const NameServer&) = delete;

  // The form core::dns::Options::servers takes.
  std::string servers() const { return "127.0.0.1:" + std::to_string(port_); }
  int questions() const { return questions_; }

 private:
  void serve() {
    unsigned char q[512];
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      sockaddr_in from{};
      socklen_t fl = sizeof from;
      const ssize_t n = recvfrom(fd_, q, sizeof q, 0, reinterpret_cast<sockaddr*>(&from), &fl);
      if (n < 12) continue;
      ++questions_;
      if (silent_) continue;
      answer(q, static_cast<std::size_t>(n), from);
    }
  }

  void answer(const unsigned char* q, std::size_t n, const sockaddr_in& to) {
    // The question's name and type, read from its first question.
    std::string name;
    std::size_t i = 12;
    while (i < n && q[i] != 0) {
      const std::size_t len = q[i++];
      if (i + len > n) return;
      if (!name.empty()) name += '.';
      for (std::size_t k = 0; k < len; ++k) name += static_cast<char>(std::tolower(q[i + k]));
      i += len;
    }
    if (i + 5 > n) return;
    const std::size_t question_end = i + 5;
    const int type = q[i + 1] << 8 | q[i + 2];
    std::string out(reinterpret_cast<const char*>(q), question_end);
    out[2] = static_cast<char>(0x84 | (q[2] & 0x01));  // an answer, authoritative, RD kept
    out[3] = 0;
    out[6] = out[7] = out[8] = out[9] = out[10] = out[11] = 0;  // no answers or other records yet
    auto it = names_.find(name);
    if (it == names_.end()) {
      out[3] = 3;  // no such name
    } else if (type == 1) {
      in_addr addr{};
      inet_pton(AF_INET, it->second.c_str(), &addr);
      out[7] = 1;
      const unsigned char rr[] = {0xc0, 0x0c, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4};
      out.append(reinterpret_cast<const char*>(rr), sizeof rr);
      out.append(reinterpret_cast<const char*>(&addr), 4);
    }
    sendto(fd_, out.data(), out.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  }

  std::map<std::string, std::string> names_;
  bool silent_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> questions_{0};
  std::thread thread_;
};

}  // namespace vekra_test
