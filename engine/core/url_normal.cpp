#include "core/url_normal.h"

#include <string>

#include "core/text.h"
#include "core/url.h"

namespace core::url {
namespace {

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

// Percent-decodes the path and encodes it again, leaving PATH_SAFE, letters
// and digits as they are. "%2F" and "%25" stay escaped so that decoding never
// changes which segments a path has or what a later decode gives.
std::string requote_path(std::string_view path) {
  std::string out;
  out.reserve(path.size() + 8);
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

// The query as written, with only the bytes that no URL may hold escaped.
std::string requote_query(std::string_view q) {
  std::string out;
  out.reserve(q.size());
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
  // "[" address ("%25" zone)? "]": hex digits, colons and a dotted tail.
  std::string_view inner = h.substr(1, h.size() - 2);
  const size_t zone = inner.find('%');
  std::string_view addr = inner.substr(0, zone);
  if (addr.find(':') == std::string_view::npos) return false;
  for (char c : addr)
    if (!is_hex(c) && c != ':' && c != '.') return false;
  return true;
}

}  // namespace

std::optional<std::string> normalize(std::string_view url, std::string_view base) {
  std::string text;
  if (!base.empty()) {
    // resolve(base, url), with the base split once for the many links of
    // one page: each thread keeps the parts of the last base it split.
    thread_local std::string last_base;
    thread_local std::optional<Parts> last_parts;
    if (last_base.empty() || last_base != base) {
      last_parts = core::url::split(base);
      last_base.assign(base);
    }
    auto r = core::url::split(strip(url));
    if (!last_parts || !r) return std::nullopt;
    text = core::url::join(core::url::resolve(*last_parts, *r));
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

}  // namespace core::url
