#include "core/url_normal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/text.h"
#include "core/url.h"

namespace {

// The normal form worked out the long way for every text: split, resolve,
// join and split again, each part rewritten. normalize() answers most texts
// without it; it must give what this gives for every text.
namespace longhand {

using core::url::Parts;

constexpr std::string_view PATH_SAFE = "/%:@!$&'()*+,;=-._~";

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
int hex_value(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }
bool is_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}
bool is_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
std::string_view strip(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}
void append_escape(std::string& out, unsigned char b) {
  static const char* HEX = "0123456789ABCDEF";
  out += '%';
  out += HEX[b >> 4];
  out += HEX[b & 15];
}
std::string requote_path(std::string_view path) {
  std::string out;
  for (size_t i = 0; i < path.size(); ++i) {
    unsigned char b = static_cast<unsigned char>(path[i]);
    if (b == '%' && i + 2 < path.size() && is_hex(path[i + 1]) && is_hex(path[i + 2])) {
      b = static_cast<unsigned char>(hex_value(path[i + 1]) * 16 + hex_value(path[i + 2]));
      i += 2;
      if (b == '/' || b == '%') {
        append_escape(out, b);
        continue;
      }
    } else if (b == '%') {
      out += '%';
      continue;
    }
    const bool alnum = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9');
    if (alnum || (b < 0x80 && PATH_SAFE.find(char(b)) != std::string_view::npos)) out += char(b);
    else append_escape(out, b);
  }
  return out;
}
std::string requote_query(std::string_view q) {
  std::string out;
  for (unsigned char b : q) {
    if (b >= 0x80 || b <= 0x20 || b == 0x7F) append_escape(out, b);
    else out += char(b);
  }
  return out;
}
bool bad_host(std::string_view h) {
  for (unsigned char c : h)
    if (is_space(c) || std::string_view("\"'<>{}|\\^`").find(char(c)) != std::string_view::npos) return true;
  for (std::string_view q : {"\xE2\x80\x9C", "\xE2\x80\x9D", "\xE2\x80\x98", "\xE2\x80\x99"})
    if (h.find(q) != std::string_view::npos) return true;
  return false;
}
bool valid_ip_literal(std::string_view h) {
  std::string_view inner = h.substr(1, h.size() - 2);
  std::string_view addr = inner.substr(0, inner.find('%'));
  if (addr.find(':') == std::string_view::npos) return false;
  for (char c : addr)
    if (!is_hex(c) && c != ':' && c != '.') return false;
  return true;
}

std::optional<std::string> normalize(std::string_view url, std::string_view base) {
  std::string text;
  if (!base.empty()) {
    auto b = core::url::split(base);
    auto r = core::url::split(strip(url));
    if (!b || !r) return std::nullopt;
    text = core::url::join(core::url::resolve(*b, *r));
  } else {
    text = std::string(url);
  }
  auto p = core::url::split(text);
  if (!p) return std::nullopt;
  const std::string scheme = core::text::ascii_lower(p->scheme);
  if (scheme != "http" && scheme != "https") return std::nullopt;
  if (!p->has_authority || p->host.empty() || bad_host(p->host)) return std::nullopt;
  std::string port;
  if (p->has_port && !p->port.empty()) {
    if (!is_digits(p->port)) return std::nullopt;
    std::string_view digits = p->port;
    while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
    if (digits.size() > 5) return std::nullopt;
    const long n = std::stol(std::string(digits));
    if (n > 65535) return std::nullopt;
    if (!((scheme == "http" && n == 80) || (scheme == "https" && n == 443))) port = std::to_string(n);
  }
  std::string host;
  if (p->host.front() == '[') {
    if (!valid_ip_literal(p->host)) return std::nullopt;
    host = core::text::ascii_lower(p->host);
  } else {
    std::string_view h = p->host;
    if (h.back() == '.') h.remove_suffix(1);
    if (h.empty()) return std::nullopt;
    auto ascii = core::url::host_to_ascii(h);
    if (!ascii || ascii->empty()) return std::nullopt;
    host = std::move(*ascii);
  }
  std::string out = scheme + "://" + host;
  if (!port.empty()) out += ":" + port;
  out += p->path.empty() ? std::string("/") : requote_path(p->path);
  if (p->query && !p->query->empty()) out += "?" + requote_query(*p->query);
  return out;
}

}  // namespace longhand

// References made of a start (absolute in several forms, network-path,
// other schemes, nothing), bits of path (segments, dot segments, escapes in
// both cases, bytes a path escapes, blanks, controls, non-ASCII), a query
// and a fragment, each at random; some padded with white space.
struct References {
  uint32_t seed;
  uint32_t next() { return seed = seed * 1103515245u + 12345u; }
  template <size_t N>
  std::string_view pick(const std::string_view (&from)[N]) {
    return from[(next() >> 8) % N];
  }

  std::string make(bool absolute) {
    static constexpr std::string_view STARTS[] = {"https://site.test",
                                                  "http://site.test",
                                                  "https://a.test:8080",
                                                  "http://b-c.test:80",
                                                  "https://d.test:443",
                                                  "https://e.test:0443",
                                                  "http://h.test:08080",
                                                  "http://f.test:",
                                                  "http://g.test.",
                                                  "https://Site.Test",
                                                  "HTTPS://site.test",
                                                  "https://my_host.test",
                                                  "http://h.test:65535",
                                                  "http://h.test:65536",
                                                  "http://h.test:123456",
                                                  "https://u@site.test",
                                                  "https://[::1]",
                                                  "https://i j.test",
                                                  "https://k\"l.test",
                                                  "http://",
                                                  "https://.",
                                                  "http://xn--bcher-kva.test",
                                                  "https://b\xC3\xBC"
                                                  "cher.test",
                                                  "https://m.test:8o",
                                                  "https://n.test#x",
                                                  "https://o.test?y"};
    static constexpr std::string_view REL_STARTS[] = {"",
                                                      "",
                                                      "",
                                                      "//site.test",
                                                      "//P.test",
                                                      "//",
                                                      "mailto:",
                                                      "tel:",
                                                      "javascript:",
                                                      "HTTP:",
                                                      "https:",
                                                      "Https://x",
                                                      "a:",
                                                      "1a://h.test",
                                                      "://h.test",
                                                      "+x://h.test",
                                                      "a.b-c+d://h.test",
                                                      "1a:",
                                                      ":",
                                                      "data:",
                                                      "http:/",
                                                      "./",
                                                      "../",
                                                      "."};
    static constexpr std::string_view PATH[] = {
        "/",   "/",   "a",   "b-c", "/x",          "/y/", ".",      "..",  "/.", "/..",  "/./",  "/../",     ".hid",
        "..x", "%41", "%2F", "%2f", "%25",         "%20", "%C3%A9", "%c3", "%",  "%4",   "%zz",  "%7E",      "%7e",
        "~",   "_",   ":",   "@",   "!$&'()*+,;=", " ",   "\t",     "\n",  "\r", "\x01", "\x7f", "\xC3\xA9", "\"",
        "<",   "{",   "|",   "\\",  "^",           "`",   "[",      "]",   "//", "a:b"};
    static constexpr std::string_view QUERY[] = {"",    "q=1", "&", "=",  "a b",  "%2f", "\xC3\xA9", "?",
                                                 "/..", "\"",  "'", "\t", "\x7f", "#",   "x=%41"};
    static constexpr std::string_view PAD[] = {"", "", "", "", " ", "\t", "\n", "\x0b", "\x01", "\x1f"};
    std::string t(pick(PAD));
    t += absolute || next() % 3 == 0 ? pick(STARTS) : pick(REL_STARTS);
    for (uint32_t n = next() % 5; n > 0; --n) t += pick(PATH);
    if (next() % 3 == 0) {
      t += '?';
      for (uint32_t n = next() % 3; n > 0; --n) t += pick(QUERY);
    }
    if (next() % 4 == 0) {
      t += '#';
      for (uint32_t n = next() % 3; n > 0; --n) t += pick(QUERY);
    }
    t += pick(PAD);
    return t;
  }
};

TEST(NormalizeQuickly, AnswersAsTheLongWayForMixedAndHostileTexts) {
  References gen{7};
  std::vector<std::string> bases = {"https://site.test/",
                                    "https://site.test/blog/post",
                                    "https://site.test/blog/post/?p=1#top",
                                    "https://site.test",
                                    "https://site.test?x",
                                    "https://site.test/a?",
                                    "https://site.test/a?#f",
                                    "https://site.test#f",
                                    "http://a.test:8080/d/",
                                    "https://a.test:443/d/",
                                    "https://Site.test/a/",
                                    "https://site.test/a/./b",
                                    "https://site.test/a/../b/",
                                    "https://site.test/%41/",
                                    "https://site.test/%2F/x",
                                    "https://site.test//x/y",
                                    " https://site.test/pad/ ",
                                    "http://[::1/",
                                    "mailto:x@site.test",
                                    "https://site.test/a%20b/c?d=%zz"};
  for (int i = 0; i < 30; ++i) bases.push_back(gen.make(true));
  std::vector<std::string> refs;
  for (int i = 0; i < 4000; ++i) refs.push_back(gen.make(i % 2 == 0));
  size_t addresses = 0, checked = 0;
  for (const std::string& r : refs) {
    const auto want = longhand::normalize(r, {});
    EXPECT_EQ(core::url::normalize(r), want) << "[" << r << "]";
    addresses += want.has_value();
    ++checked;
  }
  // Each base in turn for a run of references, then back to an earlier one.
  for (size_t b = 0; b < bases.size() * 2; ++b) {
    const std::string& base = bases[b % bases.size()];
    for (size_t i = b * 97 % refs.size(), n = 0; n < 400; ++n, i = (i + 1) % refs.size()) {
      const auto want = longhand::normalize(refs[i], base);
      EXPECT_EQ(core::url::normalize(refs[i], base), want) << "[" << base << "] + [" << refs[i] << "]";
      addresses += want.has_value();
      ++checked;
    }
  }
  // The mix holds addresses, not only texts that are none.
  EXPECT_GT(addresses, checked / 4);
}

TEST(HostnameQuickly, IsTheHostOfTheSplitReferenceForMixedAndHostileTexts) {
  // hostname() of a text reads most hosts in place; it must give what the
  // split reference gives.
  References gen{11};
  size_t hosts = 0;
  for (int i = 0; i < 6000; ++i) {
    const std::string r = gen.make(i % 3 != 0);
    const auto parts = core::url::split(r);
    const std::string want = parts ? core::url::hostname(*parts) : std::string();
    EXPECT_EQ(core::url::hostname(r), want) << "[" << r << "]";
    hosts += !want.empty();
  }
  EXPECT_GT(hosts, 2000u);
}

}  // namespace
