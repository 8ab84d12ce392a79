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
  size_t bare = std::string::npos;  // where the last "%" that starts no escape went in out
  for (size_t i = 0; i < path.size(); ++i) {
    unsigned char b = static_cast<unsigned char>(path[i]);
    if (b == '%' && i + 2 < path.size() && is_hex(path[i + 1]) && is_hex(path[i + 2])) {
      b = static_cast<unsigned char>(hex_value(path[i + 1]) * 16 + hex_value(path[i + 2]));
      i += 2;
      // A decoded hex digit right after a bare "%" (and at most one digit)
      // would make an escape that was not written ("%7%41" is no "%7A"):
      // it stays escaped, so the normal form reads back as itself.
      const bool makes_escape = is_hex(char(b)) && bare != std::string::npos &&
                                (out.size() - bare == 1 || (out.size() - bare == 2 && is_hex(out.back())));
      if (b == '/' || b == '%' || makes_escape) {
        append_escape(out, b);
        continue;
      }
    } else if (b == '%') {
      bare = out.size();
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

// ---- Addresses already in normal form ----
//
// Most links of a page are written in normal form already, or resolve
// against the page's address by appending to its origin or directory. They
// are told apart here by one pass over their bytes and written out at once;
// every other text takes the full way (split, resolve, join, split again).

// The bytes a normal path keeps as they are: letters, digits and PATH_SAFE.
struct ByteTable {
  bool path[256] = {};
  bool host[256] = {};
  constexpr ByteTable() {
    for (unsigned b = 0; b < 0x80; ++b) {
      const bool alnum = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9');
      path[b] = alnum || PATH_SAFE.find(static_cast<char>(b)) != std::string_view::npos;
      host[b] = (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' || b == '.' || b == '_';
    }
  }
};
constexpr ByteTable BYTES{};

bool upper_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

// Whether every byte is printable ASCII (no blank, control or byte above
// 0x7E): cleaning and the query's escaping then change nothing.
bool printable(std::string_view s) {
  for (unsigned char b : s)
    if (b <= 0x20 || b >= 0x7F) return false;
  return true;
}

// Whether requote_path(p) is p and the path has no "." or ".." segment, so
// that removing dot segments leaves it as it is too. A "%" with two hex
// digits after it stays only when they are upper case and stand for a byte
// the path keeps escaped ("/", "%" or one outside the path's safe bytes).
bool path_kept(std::string_view p) {
  const size_t n = p.size();
  size_t seg = 0;  // where the current segment starts
  for (size_t i = 0; i <= n; ++i) {
    if (i == n || p[i] == '/') {
      const std::string_view s = p.substr(seg, i - seg);
      if (s == "." || s == "..") return false;
      seg = i + 1;
      continue;
    }
    const auto b = static_cast<unsigned char>(p[i]);
    if (b == '%' && i + 2 < n && is_hex(p[i + 1]) && is_hex(p[i + 2])) {
      if (!upper_hex(p[i + 1]) || !upper_hex(p[i + 2])) return false;
      const auto d = static_cast<unsigned char>(hex_value(p[i + 1]) * 16 + hex_value(p[i + 2]));
      if (d != '/' && d != '%' && BYTES.path[d]) return false;
      i += 2;
      continue;
    }
    if (!BYTES.path[b]) return false;
  }
  return true;
}

// The length of an authority at the start of `rest` (the text after "//")
// that is in normal form for `scheme` ("http" or "https"): a host of lower
// case letters, digits, "-", "." and "_" not ending in ".", and a port, if
// any, of digits without leading zeros, at most 65535 and not the scheme's
// default; 0 for any other.
size_t kept_authority(std::string_view scheme, std::string_view rest) {
  size_t i = 0;
  while (i < rest.size() && BYTES.host[static_cast<unsigned char>(rest[i])]) ++i;
  if (i == 0 || rest[i - 1] == '.') return 0;
  if (i < rest.size() && rest[i] == ':') {
    const size_t from = ++i;
    long port = 0;
    while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9' && i - from < 6) port = port * 10 + (rest[i++] - '0');
    const size_t digits = i - from;
    if (digits == 0 || digits > 5 || rest[from] == '0' || port > 65535) return 0;
    if (port == (scheme == "https" ? 443 : 80)) return 0;
  }
  if (i < rest.size() && rest[i] != '/' && rest[i] != '?' && rest[i] != '#') return 0;
  return i;
}

// Appends a path (or "/" for none) and a query (when not empty) kept as
// written; false, and out as it was, when the path needs the full way.
bool append_kept(std::string& out, std::string_view path_and_more) {
  const size_t hash = path_and_more.find('#');
  const std::string_view head = path_and_more.substr(0, hash);
  const size_t q = head.find('?');
  const std::string_view path = head.substr(0, q);
  if (!path_kept(path)) return false;
  const std::string_view query = q == std::string_view::npos ? std::string_view() : head.substr(q + 1);
  out.reserve(out.size() + path.size() + query.size() + 2);
  if (path.empty()) out += '/';
  else out += path;
  if (!query.empty()) out.append(head.data() + q, query.size() + 1);
  return true;
}

// The normal form of scheme "://" rest, rest given without its "//", when
// it is written in normal form but for its fragment, an empty query or an
// empty path; nullopt when it needs the full way.
std::optional<std::string> kept_absolute(std::string_view scheme, std::string_view rest) {
  const size_t auth = kept_authority(scheme, rest);
  if (auth == 0) return std::nullopt;
  std::string out;
  out.reserve(scheme.size() + 3 + rest.size() + 1);
  out.append(scheme);
  out += "://";
  out.append(rest.substr(0, auth));
  if (!append_kept(out, rest.substr(auth))) return std::nullopt;
  return out;
}

// "http" or "https" when s starts with "http://" or "https://" in lower
// case, with the rest after "//" put in rest; "" for any other.
std::string_view web_scheme(std::string_view s, std::string_view& rest) {
  if (s.starts_with("https://")) {
    rest = s.substr(8);
    return s.substr(0, 5);
  }
  if (s.starts_with("http://")) {
    rest = s.substr(7);
    return s.substr(0, 4);
  }
  return {};
}

// What the quick way knows of a base address: whether it is written in
// normal form (its authority and path kept as written), where its path
// starts and where its query and fragment start.
struct QuickBase {
  bool kept = false;
  std::string_view scheme;
  size_t path = 0;   // where the path starts
  size_t query = 0;  // where "?" or "#" or the end is, after the path
  size_t end = 0;    // where "#" or the end is, after the query
};

QuickBase quick_base(std::string_view b) {
  QuickBase q;
  std::string_view rest;
  const std::string_view scheme = web_scheme(b, rest);
  if (scheme.empty() || !printable(b)) return q;
  const size_t auth = kept_authority(scheme, rest);
  if (auth == 0) return q;
  q.path = b.size() - rest.size() + auth;
  q.end = std::min(b.find('#', q.path), b.size());
  q.query = std::min(b.find('?', q.path), q.end);
  if (!path_kept(b.substr(q.path, q.query - q.path))) return q;
  q.scheme = scheme;
  q.kept = true;
  return q;
}

// Whether split() reads a scheme at the start of a printable reference: a
// ":" before any "/", "?" or "#", after a valid scheme name.
std::string_view scheme_of(std::string_view r) {
  const size_t colon = r.find(':');
  if (colon == std::string_view::npos || colon > r.find_first_of("/?#")) return {};
  const std::string_view s = r.substr(0, colon);
  if (s.empty() || !((s[0] >= 'a' && s[0] <= 'z') || (s[0] >= 'A' && s[0] <= 'Z'))) return {};
  for (char c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
          c == '.'))
      return {};
  return s;
}

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (core::text::ascii_lower(a[i]) != core::text::ascii_lower(b[i])) return false;
  return true;
}

// The outcome of the quick way: an answer (an address or none), or the full
// way to take.
struct Quick {
  bool decided = false;
  std::optional<std::string> answer;
};

Quick decided(std::optional<std::string> a) { return {true, std::move(a)}; }

// normalize(r, base) for a printable reference r against a base written in
// normal form.
Quick quick_relative(std::string_view r, std::string_view b, const QuickBase& qb) {
  std::string_view rest;
  if (const std::string_view scheme = web_scheme(r, rest); !scheme.empty()) {
    if (auto out = kept_absolute(scheme, rest)) return decided(std::move(out));
    return {};
  }
  if (r.starts_with("//")) {
    if (auto out = kept_absolute(qb.scheme, r.substr(2))) return decided(std::move(out));
    return {};
  }
  if (const std::string_view scheme = scheme_of(r); !scheme.empty()) {
    // Another scheme than the web's is no address; "HTTP:x" and the like
    // take the full way.
    if (ascii_iequal(scheme, "http") || ascii_iequal(scheme, "https")) return {};
    return decided(std::nullopt);
  }
  std::string out(b.substr(0, qb.path));
  if (r.empty() || r[0] == '#') {
    // The base without its fragment.
    const std::string_view path = b.substr(qb.path, qb.query - qb.path);
    if (path.empty()) out += '/';
    else out += path;
    if (qb.end > qb.query + 1) out.append(b.substr(qb.query, qb.end - qb.query));
    return decided(std::move(out));
  }
  if (r[0] == '?') {
    // The base's path with the reference's query.
    const std::string_view path = b.substr(qb.path, qb.query - qb.path);
    if (path.empty()) out += '/';
    else out += path;
    const std::string_view query = r.substr(1, r.find('#') - 1);
    if (!query.empty()) out.append(r.data(), query.size() + 1);
    return decided(std::move(out));
  }
  if (r[0] != '/') {
    // A relative path: merged with the base's directory.
    const std::string_view path = b.substr(qb.path, qb.query - qb.path);
    if (path.empty()) out += '/';
    else out.append(path.substr(0, path.rfind('/') + 1));
  }
  if (!append_kept(out, r)) return {};
  // The merged path has no dot segment: the base's directory has none and
  // ends in "/", and the reference's path has none.
  return decided(std::move(out));
}

// normalize(url, base) as the full way gives it, for the texts the quick
// way does not decide.
std::optional<std::string> normalize_full(std::string_view url, std::string_view base,
                                          const std::optional<Parts>* base_parts) {
  std::string text;
  if (!base.empty()) {
    auto r = core::url::split(strip(url));
    if (!*base_parts || !r) return std::nullopt;
    text = core::url::join(core::url::resolve(**base_parts, *r));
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
    // One trailing dot is dropped; a host that ends in an empty label even
    // then ("..", "a..") is no host (its form would lose a dot each time).
    if (h.back() == '.') h.remove_suffix(1);
    if (h.empty() || h.back() == '.') return std::nullopt;
    // The international form may map a character to a blank or a quote
    // (U+2000 is a space): the ASCII host is held to the same bytes.
    auto ascii = core::url::host_to_ascii(h);
    if (!ascii || ascii->empty() || bad_host(*ascii)) return std::nullopt;
    host = std::move(*ascii);
  }

  std::string out = scheme + "://" + host;
  if (!port.empty()) out += ":" + port;
  out += p->path.empty() ? std::string("/") : requote_path(p->path);
  if (p->query && !p->query->empty()) out += "?" + requote_query(*p->query);
  return out;
}

}  // namespace

std::optional<std::string> normalize(std::string_view url, std::string_view base) {
  if (base.empty()) {
    std::string_view rest;
    if (const std::string_view scheme = web_scheme(url, rest); !scheme.empty() && printable(url))
      if (auto out = kept_absolute(scheme, rest)) return out;
    return normalize_full(url, base, nullptr);
  }
  // The base is split and read once for the many links of one page: each
  // thread keeps what it knows of the last base it was given.
  thread_local std::string last_base;
  thread_local std::optional<Parts> last_parts;
  thread_local QuickBase last_quick;
  if (last_base.empty() || last_base != base) {
    last_parts = core::url::split(base);
    last_base.assign(base);
    last_quick = quick_base(last_base);
  }
  if (last_quick.kept) {
    const std::string_view r = strip(url);
    if (printable(r))
      if (Quick q = quick_relative(r, last_base, last_quick); q.decided) return std::move(q.answer);
  }
  return normalize_full(url, base, &last_parts);
}

std::optional<std::string> normalize_longhand(std::string_view url, std::string_view base) {
  if (base.empty()) return normalize_full(url, base, nullptr);
  const std::optional<Parts> parts = core::url::split(base);
  return normalize_full(url, base, &parts);
}

}  // namespace core::url
