// Reverse DNS with forward confirmation, through this computer's resolver.
#include <ares.h>
#include <arpa/inet.h>
#include <netdb.h>
#include <sys/select.h>

#include <chrono>
#include <mutex>

#include "core/text.h"
#include "vekra_logs/vekra_logs.h"

namespace vekra_logs {

// Compares letter case exactly, so rdns lowers the name first and the suffixes must be lower case
// already.
bool name_matches(std::string_view name, const std::vector<std::string>& suffixes) {
  for (const auto& s : suffixes) {
    if (name == s) return true;
    // The size test comes first because it keeps the index of the preceding character from
    // wrapping below zero. For "evilgooglebot.com" against "googlebot.com" that character is "l",
    // not a dot, so there is no match.
    if (name.size() > s.size() && name.substr(name.size() - s.size()) == s && name[name.size() - s.size() - 1] == '.')
      return true;
  }
  return false;
}

// One pass in which label holds the length of the current label. The limits are those of DNS: 253
// characters for the name, 63 for a label.
bool host_name(std::string_view name) {
  if (name.empty() || name.size() > 253) return false;
  std::size_t label = 0;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (c == '.') {
      if (label == 0) return false;
      label = 0;
      continue;
    }
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                    (c == '-' && label > 0);
    if (!ok || ++label > 63) return false;
  }
  // Refuses a name that ends in a dot, which is why rdns cuts trailing dots before it asks.
  return label > 0;
}

// Returns early with confirmed still false at the first step that fails, but keeps a name it has
// found, so the caller can show a name that proved nothing.
Rdns rdns(Resolver& r, const std::string& ip, const std::vector<std::string>& suffixes) {
  Rdns out{ip, "", false};
  const auto addr = core::ip::parse_address(ip);
  if (!addr) return out;
  // Only the first usable name is judged; later ones are ignored even if they would match a
  // suffix. A name made up only of dots becomes empty and also ends the search.
  for (auto n : r.names(*addr)) {
    if (!n.empty() && n[0] == ';') continue;
    while (!n.empty() && n.back() == '.') n.pop_back();
    out.name = n;
    break;
  }
  // The name is the address owner's choice: only a host name of the
  // company's domains is asked back, and only by our own resolver call.
  if (out.name.empty() || !host_name(out.name) || !name_matches(core::text::ascii_lower(out.name), suffixes))
    return out;
  // Asks for the family of the original address, since an IPv4 answer could never equal an IPv6
  // one. One equal address among several is enough.
  for (const auto& a : r.addresses(out.name, addr->v6))
    if (auto back = core::ip::parse_address(a); back && *back == *addr) out.confirmed = true;
  return out;
}

namespace {

// The callbacks write into a vector on the caller's stack. That works because ask destroys the
// channel before it returns, so no callback can run afterwards. If the channel cannot be opened,
// the vector simply stays empty.
class Ares : public Resolver {
 public:
  std::vector<std::string> names(const core::ip::Address& a) override {
    std::vector<std::string> out;
    ask([&](ares_channel ch) {
      ares_gethostbyaddr(ch, a.bytes.data(), a.v6 ? 16 : 4, a.v6 ? AF_INET6 : AF_INET, on_names, &out);
    });
    return out;
  }
  std::vector<std::string> addresses(const std::string& name, bool v6) override {
    std::vector<std::string> out;
    ask([&](ares_channel ch) { ares_gethostbyname(ch, name.c_str(), v6 ? AF_INET6 : AF_INET, on_addresses, &out); });
    return out;
  }

 private:
  static void on_names(void* arg, int status, int, hostent* h) {
    auto& out = *static_cast<std::vector<std::string>*>(arg);
    if (status != ARES_SUCCESS || !h) return;
    // The strings belong to c-ares and last only for the callback, hence the copies. The main name
    // goes first because rdns looks at the front of the list.
    if (h->h_name) out.emplace_back(h->h_name);
    for (char** al = h->h_aliases; al && *al; ++al) out.emplace_back(*al);
  }
  static void on_addresses(void* arg, int status, int, hostent* h) {
    auto& out = *static_cast<std::vector<std::string>*>(arg);
    if (status != ARES_SUCCESS || !h) return;
    for (char** p = h->h_addr_list; p && *p; ++p) {
      char buf[INET6_ADDRSTRLEN] = {};
      if (inet_ntop(h->h_addrtype, *p, buf, sizeof buf)) out.emplace_back(buf);
    }
  }

  // One question on a channel of its own: 2 s a try, one try, and the
  // whole question ended after 8 s whatever the resolver does.
  template <class Fn>
  static void ask(Fn&& start) {
    static std::once_flag once;
    // Lookups may start on several threads at once, and the library's global setup must run only
    // once, before any channel is opened.
    std::call_once(once, [] { ares_library_init(ARES_LIB_INIT_ALL); });
    ares_channel ch = nullptr;
    ares_options o{};
    o.timeout = 2000;
    o.tries = 1;
    if (ares_init_options(&ch, &o, ARES_OPT_TIMEOUTMS | ARES_OPT_TRIES) != ARES_SUCCESS) return;
    start(ch);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(8);
    while (true) {
      fd_set r, w;
      FD_ZERO(&r);
      FD_ZERO(&w);
      const int n = ares_fds(ch, &r, &w);
      // No descriptors left means that the question has been answered or has failed.
      if (n == 0) break;
      const auto left = end - std::chrono::steady_clock::now();
      if (left <= std::chrono::seconds(0)) break;
      timeval most{};
      const auto us = std::chrono::duration_cast<std::chrono::microseconds>(left).count();
      most.tv_sec = us / 1000000;
      most.tv_usec = us % 1000000;
      timeval wait{};
      // Picks the shorter of the time left and c-ares's own next timeout, so select wakes in time
      // for either.
      timeval* tv = ares_timeout(ch, &most, &wait);
      select(n, &r, &w, nullptr, tv);
      // Called even when select reports nothing ready, because this call is also what makes c-ares
      // notice an expired try.
      ares_process(ch, &r, &w);
    }
    ares_destroy(ch);  // calls what is still waiting with ARES_EDESTRUCTION
  }
};

}  // namespace

std::unique_ptr<Resolver> system_resolver() { return std::make_unique<Ares>(); }

}  // namespace vekra_logs
