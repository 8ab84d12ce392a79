#include "core/url_normal.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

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

// Whether h is an IPv4 address in its dotted form: four numbers of 0 to 255
// without leading zeros.
bool dotted_ipv4(std::string_view h) {
  int parts = 0;
  for (size_t from = 0; from <= h.size(); ++parts) {
    size_t dot = h.find('.', from);
    if (dot == std::string_view::npos) dot = h.size();
    const std::string_view p = h.substr(from, dot - from);
    if (p.empty() || p.size() > 3 || !is_digits(p) || (p.size() > 1 && p[0] == '0') || std::stoi(std::string(p)) > 255)
      return false;
    from = dot + 1;
  }
  return parts == 4;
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
  // A label in the international form ("xn--") must be checked to decode.
  if (rest.substr(0, i).find("xn--") != std::string_view::npos) return 0;
  // A host whose last label starts with a digit may be an IPv4 address in
  // another form ("0x7f.1", "2130706433"): only the dotted form is kept.
  if (const size_t last = rest.substr(0, i).rfind('.') + 1; rest[last] >= '0' && rest[last] <= '9')
    if (!dotted_ipv4(rest.substr(0, i))) return 0;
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
    // A relative path: merged with the base's directory. Leading "./" and
    // "../" segments (the common "../x.html") are taken here, each "../"
    // going up one directory, never above the root; whatever follows them
    // must start a path of its own, or the full way decides.
    const std::string_view path = b.substr(qb.path, qb.query - qb.path);
    std::string_view dir = path.empty() ? std::string_view("/") : path.substr(0, path.rfind('/') + 1);
    const size_t written = r.size();
    while (true) {
      if (r.starts_with("./")) {
        r.remove_prefix(2);
      } else if (r.starts_with("../")) {
        r.remove_prefix(3);
        if (dir.size() > 1) dir = dir.substr(0, dir.rfind('/', dir.size() - 2) + 1);
      } else {
        break;
      }
    }
    if (r.size() < written && (r.empty() || r[0] == '/' || r[0] == '?' || r[0] == '#')) return {};
    out.append(dir);
  }
  if (!append_kept(out, r)) return {};
  // The merged path has no dot segment: the base's directory has none and
  // ends in "/", the leading ones were taken, and the rest of the
  // reference's path has none.
  return decided(std::move(out));
}

// ---- The full way ----
//
// Addresses are read as the URL standard reads http and https addresses (as
// browsers do): tabs and line breaks anywhere are dropped, "\" counts as "/",
// any run of slashes may start the authority, escapes in the host are
// decoded before the international form is taken, a host that ends in a
// number is an IPv4 address in any of its written forms ("0x7f.1",
// "2130706433"), IPv6 addresses are checked and written in their short form,
// and "." and ".." segments count in escaped forms too ("%2e").

// An http or https address as the standard parses it. The path's segments
// and the query keep their bytes as written; the normal form re-encodes them.
struct Web {
  std::string scheme;                // "http" or "https"
  std::string host;                  // the host as written in the normal form
  std::string port;                  // "" for the scheme's default
  std::vector<std::string> path;     // the segments
  std::optional<std::string> query;  // without its "?"
};

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_slash(char c) { return c == '/' || c == '\\'; }

// One number of an IPv4 address ("0x" hex, "0" octal or decimal), or -1
// when it is none; numbers above 2^32 are given as 2^32.
int64_t ipv4_number(std::string_view s) {
  if (s.empty()) return -1;
  int radix = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    radix = 16;
    s.remove_prefix(2);
  } else if (s.size() >= 2 && s[0] == '0') {
    radix = 8;
    s.remove_prefix(1);
  }
  int64_t value = 0;
  for (char c : s) {
    int d;
    if (is_digit(c)) d = c - '0';
    else if (radix == 16 && is_hex(c)) d = hex_value(c);
    else return -1;
    if (d >= radix) return -1;
    value = std::min<int64_t>(value * radix + d, int64_t(1) << 32);
  }
  return value;
}

// Whether a host's last label (a trailing empty one aside) is a number, in
// which case the host must be an IPv4 address.
bool ends_in_number(std::string_view h) {
  if (h.ends_with('.')) {
    if (h.size() == 1) return false;
    h.remove_suffix(1);
  }
  const std::string_view last = h.substr(h.rfind('.') + 1);
  if (!last.empty() && is_digits(last)) return true;
  return ipv4_number(last) >= 0;
}

// The dotted form of an IPv4 address written in any form the standard
// allows; nullopt when it is no address.
std::optional<std::string> ipv4(std::string_view h) {
  std::vector<std::string_view> parts;
  for (size_t from = 0;;) {
    const size_t dot = h.find('.', from);
    parts.push_back(h.substr(from, dot == std::string_view::npos ? std::string_view::npos : dot - from));
    if (dot == std::string_view::npos) break;
    from = dot + 1;
  }
  if (parts.size() > 1 && parts.back().empty()) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<int64_t> numbers;
  for (std::string_view p : parts) {
    const int64_t n = ipv4_number(p);
    if (n < 0) return std::nullopt;
    numbers.push_back(n);
  }
  for (size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return std::nullopt;
  if (numbers.back() >= (int64_t(1) << (8 * (5 - numbers.size())))) return std::nullopt;
  int64_t address = numbers.back();
  for (size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return std::to_string((address >> 24) & 255) + "." + std::to_string((address >> 16) & 255) + "." +
         std::to_string((address >> 8) & 255) + "." + std::to_string(address & 255);
}

// The short form of an IPv6 address (what is inside the brackets), nullopt
// when it is none.
std::optional<std::string> ipv6(std::string_view s) {
  uint16_t address[8] = {};
  int piece = 0, compress = -1;
  size_t p = 0;
  const size_t n = s.size();
  auto at = [&](size_t i) { return i < n ? s[i] : '\0'; };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    compress = ++piece;
  }
  while (p < n) {
    if (piece == 8) return std::nullopt;
    if (s[p] == ':') {
      if (compress != -1) return std::nullopt;
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    while (length < 4 && p < n && is_hex(s[p])) {
      value = value * 16 + unsigned(hex_value(s[p++]));
      ++length;
    }
    if (at(p) == '.') {
      // A dotted IPv4 address as the last two pieces.
      if (length == 0) return std::nullopt;
      p -= size_t(length);
      if (piece > 6) return std::nullopt;
      int seen = 0;
      while (p < n) {
        int part = -1;
        if (seen > 0) {
          if (s[p] == '.' && seen < 4) ++p;
          else return std::nullopt;
        }
        if (!is_digit(at(p))) return std::nullopt;
        while (is_digit(at(p))) {
          const int d = s[p++] - '0';
          if (part == -1) part = d;
          else if (part == 0) return std::nullopt;
          else part = part * 10 + d;
          if (part > 255) return std::nullopt;
        }
        address[piece] = uint16_t(address[piece] * 0x100 + part);
        if (++seen == 2 || seen == 4) ++piece;
      }
      if (seen != 4) return std::nullopt;
      break;
    }
    if (at(p) == ':') {
      if (++p == n) return std::nullopt;
    } else if (p < n) {
      return std::nullopt;
    }
    address[piece++] = uint16_t(value);
  }
  if (compress != -1) {
    int swaps = piece - compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  // The first longest run of two or more zero pieces is written "::".
  int best = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best_len) {
      best = i;
      best_len = j - i;
    }
    i = j;
  }
  static const char* HEX = "0123456789abcdef";
  std::string out = "[";
  for (int i = 0; i < 8; ++i) {
    if (i == best) {
      out += i == 0 ? "::" : ":";
      i += best_len - 1;
      continue;
    }
    const unsigned v = address[i];
    bool lead = true;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned d = (v >> shift) & 15;
      if (lead && d == 0 && shift != 0) continue;
      lead = false;
      out += HEX[d];
    }
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

// The bytes no host may hold once in its ASCII form, as the standard has
// them: controls, blanks, "#%/:<>?@[\]^|" and DEL.
bool forbidden_in_host(std::string_view h) {
  for (unsigned char c : h)
    if (c <= 0x20 || c == 0x7F || std::string_view("#%/:<>?@[\\]^|").find(char(c)) != std::string_view::npos)
      return true;
  return false;
}

// A host as written in an authority, in the form the normal form writes it;
// nullopt when it is no host.
std::optional<std::string> parse_host(std::string_view h) {
  if (h.empty()) return std::nullopt;
  if (h.front() == '[') {
    if (h.size() < 2 || h.back() != ']') return std::nullopt;
    return ipv6(h.substr(1, h.size() - 2));
  }
  std::string decoded;
  decoded.reserve(h.size());
  for (size_t i = 0; i < h.size(); ++i) {
    if (h[i] == '%' && i + 2 < h.size() && is_hex(h[i + 1]) && is_hex(h[i + 2])) {
      decoded += char(hex_value(h[i + 1]) * 16 + hex_value(h[i + 2]));
      i += 2;
    } else {
      decoded += h[i];
    }
  }
  if (bad_host(decoded)) return std::nullopt;
  // The international form may map a character to a blank or a quote
  // (U+2000 is a space): the ASCII host is held to the same bytes.
  auto ascii = core::url::host_to_ascii(decoded);
  if (!ascii || ascii->empty() || bad_host(*ascii) || forbidden_in_host(*ascii)) return std::nullopt;
  if (ends_in_number(*ascii)) return ipv4(*ascii);
  // One trailing dot is dropped; a host that ends in an empty label even
  // then ("..", "a..") is no host (its form would lose a dot each time).
  if (ascii->back() == '.') ascii->pop_back();
  if (ascii->empty() || ascii->back() == '.') return std::nullopt;
  return ascii;
}

bool single_dot(std::string_view s) { return s == "." || ascii_iequal(s, "%2e"); }
bool double_dot(std::string_view s) {
  return s == ".." || ascii_iequal(s, ".%2e") || ascii_iequal(s, "%2e.") || ascii_iequal(s, "%2e%2e");
}

// Reads the path from `at` into url's segments, and the query after it.
void parse_path(std::string_view in, size_t at, Web& url) {
  std::string segment;
  for (size_t i = at;; ++i) {
    const char c = i < in.size() ? in[i] : '\0';
    const bool end = i >= in.size() || c == '#' || c == '?';
    if (end || is_slash(c)) {
      if (double_dot(segment)) {
        if (!url.path.empty()) url.path.pop_back();
        if (!is_slash(c)) url.path.emplace_back();
      } else if (single_dot(segment)) {
        if (!is_slash(c)) url.path.emplace_back();
      } else {
        url.path.push_back(std::move(segment));
      }
      segment.clear();
      if (end) {
        if (c == '?') url.query = std::string(in.substr(i + 1, in.find('#', i) - i - 1));
        return;
      }
      continue;
    }
    segment += c;
  }
}

// Reads an authority (after any run of slashes) at `at`, then the path.
bool parse_authority(std::string_view in, size_t at, Web& url) {
  while (at < in.size() && is_slash(in[at])) ++at;
  size_t end = at;
  while (end < in.size() && !is_slash(in[end]) && in[end] != '?' && in[end] != '#') ++end;
  std::string_view auth = in.substr(at, end - at);
  if (const size_t login = auth.rfind('@'); login != std::string_view::npos) {
    auth.remove_prefix(login + 1);
    if (auth.empty()) return false;
  }
  // The port starts at the first ":" outside brackets.
  size_t colon = std::string_view::npos;
  bool bracket = false;
  for (size_t i = 0; i < auth.size() && colon == std::string_view::npos; ++i) {
    if (auth[i] == '[') bracket = true;
    else if (auth[i] == ']') bracket = false;
    else if (auth[i] == ':' && !bracket) colon = i;
  }
  auto host = parse_host(auth.substr(0, colon));
  if (!host) return false;
  url.host = std::move(*host);
  if (colon != std::string_view::npos) {
    std::string_view digits = auth.substr(colon + 1);
    if (!digits.empty()) {
      if (!is_digits(digits)) return false;
      while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
      if (digits.size() > 5) return false;
      const long port = std::stol(std::string(digits));
      if (port > 65535) return false;
      if (!((url.scheme == "http" && port == 80) || (url.scheme == "https" && port == 443)))
        url.port = std::to_string(port);
    }
  }
  // The path starts after one slash, or at once before a query or the end.
  if (end < in.size() && is_slash(in[end])) ++end;
  parse_path(in, end, url);
  return true;
}

// Parses `text` against `base` (an http or https address, or none) as the
// standard does; nullopt for what is no http or https address.
std::optional<Web> parse_web(std::string_view text, const Web* base) {
  // Controls and blanks around the text, and tabs and line breaks in it,
  // are dropped.
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
  std::string kept;
  if (text.find_first_of("\t\n\r") != std::string_view::npos) {
    for (char c : text)
      if (c != '\t' && c != '\n' && c != '\r') kept += c;
    text = kept;
  }
  Web url;
  size_t i = 0;
  if (!text.empty() && is_alpha(text[0])) {
    size_t j = 1;
    while (j < text.size() &&
           (is_alpha(text[j]) || is_digit(text[j]) || text[j] == '+' || text[j] == '-' || text[j] == '.'))
      ++j;
    if (j < text.size() && text[j] == ':') {
      const std::string scheme = core::text::ascii_lower(text.substr(0, j));
      if (scheme != "http" && scheme != "https") return std::nullopt;
      url.scheme = scheme;
      i = j + 1;
      // "http:x" against an http base is relative to it; in every other
      // case the authority follows, after any run of slashes.
      const bool relative = base && base->scheme == scheme && !text.substr(i).starts_with("//");
      if (!relative) {
        if (!parse_authority(text, i, url)) return std::nullopt;
        return url;
      }
    }
  }
  if (!base) return std::nullopt;
  url.scheme = base->scheme;
  if (i < text.size() && is_slash(text[i])) {
    if (i + 1 < text.size() && is_slash(text[i + 1])) {
      if (!parse_authority(text, i + 2, url)) return std::nullopt;
      return url;
    }
    // A path from the root of the base's site.
    url.host = base->host;
    url.port = base->port;
    parse_path(text, i + 1, url);
    return url;
  }
  url.host = base->host;
  url.port = base->port;
  url.path = base->path;
  url.query = base->query;
  if (i == text.size() || text[i] == '#') return url;
  if (text[i] == '?') {
    url.query = std::string(text.substr(i + 1, text.find('#', i) - i - 1));
    return url;
  }
  // A relative path: merged with the base's directory.
  url.query.reset();
  if (!url.path.empty()) url.path.pop_back();
  parse_path(text, i, url);
  return url;
}

std::string web_text(const Web& url) {
  std::string path;
  for (const std::string& s : url.path) {
    path += '/';
    path += s;
  }
  std::string out = url.scheme + "://" + url.host;
  if (!url.port.empty()) out += ":" + url.port;
  out += path.empty() ? std::string("/") : requote_path(path);
  if (url.query && !url.query->empty()) out += "?" + requote_query(*url.query);
  return out;
}

// normalize(url, base) as the full way gives it, for the texts the quick
// way does not decide; base_web is the parsed base (none when the base is
// no http or https address).
std::optional<std::string> normalize_full(std::string_view url, const std::optional<Web>& base_web) {
  auto web = parse_web(url, base_web ? &*base_web : nullptr);
  if (!web) return std::nullopt;
  return web_text(*web);
}

}  // namespace

std::optional<std::string> normalize(std::string_view url, std::string_view base) {
  if (base.empty()) {
    std::string_view rest;
    if (const std::string_view scheme = web_scheme(url, rest); !scheme.empty() && printable(url))
      if (auto out = kept_absolute(scheme, rest)) return out;
    return normalize_full(url, std::nullopt);
  }
  // The base is split and read once for the many links of one page: each
  // thread keeps what it knows of the last base it was given.
  thread_local std::string last_base;
  thread_local std::optional<Web> last_web;
  thread_local bool last_splits = false;
  thread_local QuickBase last_quick;
  if (last_base.empty() || last_base != base) {
    last_web = parse_web(base, nullptr);
    last_splits = core::url::split(base).has_value();
    last_base.assign(base);
    last_quick = quick_base(last_base);
  }
  if (last_quick.kept) {
    const std::string_view r = strip(url);
    if (printable(r))
      if (Quick q = quick_relative(r, last_base, last_quick); q.decided) return std::move(q.answer);
  }
  // A base that is no address at all answers no link, absolute ones too.
  if (!last_splits) return std::nullopt;
  return normalize_full(url, last_web);
}

std::optional<std::string> normalize_longhand(std::string_view url, std::string_view base) {
  if (base.empty()) return normalize_full(url, std::nullopt);
  if (!core::url::split(base)) return std::nullopt;
  return normalize_full(url, parse_web(base, nullptr));
}

}  // namespace core::url
