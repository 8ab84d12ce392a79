/*
 * Takes URL references apart into Parts, puts them together again and resolves one against
 * another. split does the reading for resolve, origin, take_login and the slower path of hostname;
 * join writes the result back. The has_ flags and optional fields keep "absent" apart from
 * "present but empty", and both resolve and join depend on that difference. The percent and form
 * coders work on plain bytes without Parts. host_to_ascii hands international names to ICU through
 * one converter kept for the life of the process.
 */
#include "core/url.h"
#include "core/errors.h"
#include "core/text.h"

#include <unicode/uidna.h>

#include <algorithm>

namespace core::url {
namespace {

// Plain ranges keep the result independent of the locale and well defined for negative char
// values, which std::isalpha is not.
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
// Gives -1 for anything that is not a hex digit; unquote relies on that to leave a broken escape
// alone.
int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decides whether the text before a colon is a scheme at all. "1a:b" fails on its first character,
// so split keeps the whole text as a path.
bool valid_scheme(std::string_view s) {
  if (s.empty() || !is_alpha(s[0])) return false;
  for (char c : s)
    if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return false;
  return true;
}

// Link texts carry stray line breaks and tabs; they never belong to a URL.
std::string clean(std::string_view ref) {
  // The casts matter: where char is signed, bytes from 0x80 up are negative and would be trimmed
  // as if they were controls.
  size_t b = 0, e = ref.size();
  while (b < e && static_cast<unsigned char>(ref[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(ref[e - 1]) <= 0x20) --e;
  std::string out;
  out.reserve(e - b);
  for (size_t i = b; i < e; ++i)
    if (ref[i] != '\t' && ref[i] != '\r' && ref[i] != '\n') out += ref[i];
  return out;
}

// Fills p as it goes, so after a false return p is half filled and must be dropped, as split does.
bool split_authority(std::string_view auth, Parts& p) {
  // The last "@" ends the userinfo: "a@b@host" gives userinfo "a@b" and host "host".
  const size_t at = auth.rfind('@');
  if (at != std::string_view::npos) {
    p.has_userinfo = true;
    p.userinfo = std::string(auth.substr(0, at));
    auth.remove_prefix(at + 1);
  }
  // Brackets are handled before looking for a port, because an IPv6 literal has colons of its own:
  // "[::1]:8080" gives host "[::1]" and port "8080".
  const size_t open = auth.find('['), close = auth.find(']');
  if (open != std::string_view::npos || close != std::string_view::npos) {
    // A bracket may only open the host, so "a[b]" and "a]" both fail here.
    if (open != 0 || close == std::string_view::npos) return false;
    p.host = std::string(auth.substr(0, close + 1));
    std::string_view rest = auth.substr(close + 1);
    if (rest.empty()) return true;
    if (rest[0] != ':') return false;
    p.has_port = true;
    p.port = std::string(rest.substr(1));
    return true;
  }
  // The first colon ends the host and the rest is kept unchecked: "h:1:2" has port "1:2", which
  // origin later refuses.
  const size_t colon = auth.find(':');
  if (colon == std::string_view::npos) {
    p.host = std::string(auth);
  } else {
    p.host = std::string(auth.substr(0, colon));
    p.has_port = true;
    p.port = std::string(auth.substr(colon + 1));
  }
  return true;
}

std::string merge(const Parts& base, const std::string& ref_path) {
  if (base.has_authority && base.path.empty()) return "/" + ref_path;
  const size_t slash = base.path.rfind('/');
  if (slash == std::string::npos) return ref_path;
  return base.path.substr(0, slash + 1) + ref_path;
}

}  // namespace

std::optional<Parts> split(std::string_view text) {
  // Most references need no cleaning: they are read in place.
  std::string cleaned;
  // s may come to point into cleaned, so cleaned is declared outside the branch and must not
  // change while s is in use.
  std::string_view s = text;
  const bool padded =
      !s.empty() && (static_cast<unsigned char>(s.front()) <= 0x20 || static_cast<unsigned char>(s.back()) <= 0x20);
  if (padded || s.find_first_of("\t\r\n") != std::string_view::npos) {
    cleaned = clean(text);
    s = cleaned;
  }
  Parts p;
  const size_t colon = s.find(':');
  const size_t delim = s.find_first_of("/?#");
  // A colon counts only before the first "/", "?" or "#", so "a/b:c" stays a path.
  if (colon != std::string_view::npos && (delim == std::string_view::npos || colon < delim) &&
      valid_scheme(s.substr(0, colon))) {
    p.scheme = std::string(s.substr(0, colon));
    s.remove_prefix(colon + 1);
  }
  if (s.substr(0, 2) == "//") {
    s.remove_prefix(2);
    const size_t end = s.find_first_of("/?#");
    std::string_view auth = s.substr(0, end);
    p.has_authority = true;
    if (!split_authority(auth, p)) return std::nullopt;
    s.remove_prefix(end == std::string_view::npos ? s.size() : end);
  }
  // The fragment is cut off before the query is looked for, because a "?" after "#" belongs to the
  // fragment: "p#a?b" has fragment "a?b" and no query.
  const size_t hash = s.find('#');
  if (hash != std::string_view::npos) {
    p.fragment = std::string(s.substr(hash + 1));
    s = s.substr(0, hash);
  }
  const size_t q = s.find('?');
  if (q != std::string_view::npos) {
    // "p?" gives an empty query rather than none, so join can write the "?" back.
    p.query = std::string(s.substr(q + 1));
    s = s.substr(0, q);
  }
  p.path = std::string(s);
  return p;
}

std::string join(const Parts& p) {
  std::string out;
  if (!p.scheme.empty()) out += p.scheme + ":";
  if (p.has_authority) {
    out += "//";
    if (p.has_userinfo) out += p.userinfo + "@";
    out += p.host;
    if (p.has_port) out += ":" + p.port;
  }
  out += p.path;
  if (p.query) out += "?" + *p.query;
  if (p.fragment) out += "#" + *p.fragment;
  return out;
}

// Moves the path segment by segment from s to out. For "/a/b/../c", "/a" and "/b" are copied,
// "/../" drops "/b" again, and "/c" follows, giving "/a/c".
std::string remove_dot_segments(std::string_view in) {
  std::string out;
  std::string_view s = in;
  while (!s.empty()) {
    if (s.substr(0, 3) == "../") {
      s.remove_prefix(3);
    } else if (s.substr(0, 2) == "./") {
      s.remove_prefix(2);
    } else if (s.substr(0, 3) == "/./") {
      // Only two of the three characters go; the slash that is left begins the next segment.
      s.remove_prefix(2);
    } else if (s == "/.") {
      s = "/";
    } else if (s.substr(0, 4) == "/../" || s == "/..") {
      s = s.size() == 3 ? std::string_view("/") : s.substr(3);
      const size_t slash = out.rfind('/');
      // With nothing left to drop, extra ".." segments are ignored: "/../a" gives "/a".
      out.erase(slash == std::string::npos ? 0 : slash);
    } else if (s == "." || s == "..") {
      s = {};
    } else {
      // The search starts after a leading slash, so at least one character is consumed and the
      // loop always ends.
      const size_t next = s.find('/', s[0] == '/' ? 1 : 0);
      const size_t n = next == std::string_view::npos ? s.size() : next;
      out.append(s.substr(0, n));
      s.remove_prefix(n);
    }
  }
  return out;
}

Parts resolve(const Parts& base, const Parts& ref_in) {
  Parts ref = ref_in;
  // Schemes are kept as written, so they are compared without regard to ASCII case.
  auto same = [](std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (text::ascii_lower(a[i]) != text::ascii_lower(b[i])) return false;
    return true;
  };
  // With its scheme cleared, the reference falls into the relative branch below.
  if (!ref.scheme.empty() && !ref.has_authority && same(ref.scheme, base.scheme)) ref.scheme.clear();
  Parts t;
  if (!ref.scheme.empty()) {
    t = ref;
    t.path = remove_dot_segments(ref.path);
  } else {
    if (ref.has_authority) {
      t = ref;
      t.path = remove_dot_segments(ref.path);
    } else {
      // The authority fields are taken from the base together; mixing the two sides could pair one
      // host with another's port or login.
      t.has_authority = base.has_authority;
      t.userinfo = base.userinfo;
      t.has_userinfo = base.has_userinfo;
      t.host = base.host;
      t.port = base.port;
      t.has_port = base.has_port;
      if (ref.path.empty()) {
        t.path = base.path;
        t.query = ref.query ? ref.query : base.query;
      } else {
        t.path = remove_dot_segments(ref.path[0] == '/' ? ref.path : merge(base, ref.path));
        t.query = ref.query;
      }
    }
    t.scheme = base.scheme;
  }
  // The base's fragment is never inherited, even when the reference is empty.
  t.fragment = ref.fragment;
  return t;
}

std::optional<std::string> resolve(std::string_view base, std::string_view ref) {
  auto b = split(base);
  auto r = split(ref);
  if (!b || !r) return std::nullopt;
  return join(resolve(*b, *r));
}

// Unlike Parts::host, the result has no brackets and is lower-cased, so it cannot be put back into
// a URL unchanged.
std::string hostname(const Parts& parts) {
  if (!parts.has_authority) return "";
  std::string_view h = parts.host;
  if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  return text::lower(h);
}

bool loopback_address(std::string_view host) {
  if (host == "::1") return true;
  int parts = 0;
  for (std::string_view rest = host;; ++parts) {
    const size_t dot = rest.find('.');
    const std::string_view p = rest.substr(0, dot);
    // ASCII digits only: another script's digits are no part of an address.
    if (p.empty() || p.size() > 3 || (parts == 0 && p != "127")) return false;
    int value = 0;
    for (char c : p) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + (c - '0');
    }
    if (value > 255) return false;
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  return parts == 3;
}

// The comparison is exact, so host must already be lower-cased as hostname() returns it.
bool loopback_host(std::string_view host) { return host == "localhost" || loopback_address(host); }

bool secret_safe(std::string_view address) {
  const std::string lower = text::ascii_lower(address);
  if (lower.starts_with("https://")) return true;
  return lower.starts_with("http://") && loopback_address(hostname(address));
}

// carried is placed after "since" and before "with every request", so it has to be a clause with
// its own subject and verb.
void require_secret_safe(std::string_view who, std::string_view address, std::string_view carried) {
  if (secret_safe(address)) return;
  throw ExitRequest(std::string(who) +
                    " must be an https:// address, or a plain http:// address on this computer (127.0.0.1 or [::1]), "
                    "since " +
                    std::string(carried) + " with every request: " + std::string(address));
}

std::string hostname(std::string_view ref) {
  // A reference of printable ASCII whose authority holds no "@", "[" or
  // "]" (the common one) needs no cleaning, and its host is read in place.
  const bool printable = std::all_of(ref.begin(), ref.end(), [](char c) {
    return static_cast<unsigned char>(c) > 0x20 && static_cast<unsigned char>(c) < 0x7F;
  });
  if (printable) {
    std::string_view s = ref;
    // The scheme test must stay the same as in split, or the two paths would give different hosts
    // for one reference.
    const size_t colon = s.find(':');
    const size_t delim = s.find_first_of("/?#");
    if (colon != std::string_view::npos && (delim == std::string_view::npos || colon < delim) &&
        valid_scheme(s.substr(0, colon)))
      s.remove_prefix(colon + 1);
    if (!s.starts_with("//")) return "";
    s.remove_prefix(2);
    const std::string_view auth = s.substr(0, s.find_first_of("/?#"));
    // Without "@" or brackets the first colon can only start the port, and for pure ASCII the
    // simple lower-casing is enough.
    if (auth.find_first_of("@[]") == std::string_view::npos) return text::ascii_lower(auth.substr(0, auth.find(':')));
  }
  auto p = split(ref);
  return p ? hostname(*p) : std::string();
}

std::optional<Origin> origin(std::string_view url) {
  auto p = split(url);
  if (!p || !p->has_authority) return std::nullopt;
  Origin o;
  o.scheme = text::ascii_lower(p->scheme);
  if (o.scheme != "http" && o.scheme != "https") return std::nullopt;
  o.host = hostname(*p);
  if (o.host.empty()) return std::nullopt;
  if (!p->has_port || p->port.empty()) {
    o.port = o.scheme == "https" ? 443 : 80;
    return o;
  }
  // The limit of five digits comes before std::stoi, so the number is at most 99999 and cannot
  // overflow; the range check follows.
  if (p->port.size() > 5 || p->port.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  o.port = std::stoi(p->port);
  if (o.port < 1 || o.port > 65535) return std::nullopt;
  return o;
}

std::string origin_key(const Origin& o) {
  // hostname() removed the brackets, so a colon in the host marks IPv6. Without them, "::1" and
  // port 80 would run together as "::1:80".
  const bool v6 = o.host.find(':') != std::string::npos;
  return o.scheme + "://" + (v6 ? "[" + o.host + "]" : o.host) + ":" + std::to_string(o.port);
}

std::optional<Login> take_login(std::string& url) {
  auto p = split(url);
  if (!p || !p->has_authority || !p->has_userinfo) return std::nullopt;
  const std::size_t colon = p->userinfo.find(':');
  // Split first, decode after: "a%3Ab:c" gives user "a:b" and password "c". Decoding first would
  // split at the wrong colon.
  Login l{unquote(p->userinfo.substr(0, colon)),
          colon == std::string::npos ? std::string() : unquote(p->userinfo.substr(colon + 1))};
  p->userinfo.clear();
  p->has_userinfo = false;
  // The URL is written only on success, and it then also carries the trimming that split did.
  url = join(*p);
  return l;
}

std::string netloc(const Parts& p) {
  if (!p.has_authority) return "";
  std::string out;
  if (p.has_userinfo) out += p.userinfo + "@";
  out += p.host;
  if (p.has_port) out += ":" + p.port;
  return out;
}

std::vector<std::pair<std::string, std::string>> form_pairs(std::string_view query, bool keep_blank) {
  std::vector<std::pair<std::string, std::string>> out;
  // "+" becomes a blank before the escapes are decoded, so an escaped plus survives: "a%2Bb+c"
  // gives "a+b c".
  auto decode = [](std::string_view s) {
    std::string plus(s);
    for (char& ch : plus)
      if (ch == '+') ch = ' ';
    return text::percent_decode(plus);
  };
  size_t i = 0;
  // Setting i to one past the end finishes the loop; i equal to the size is still a valid, empty
  // last field.
  while (i <= query.size()) {
    size_t amp = query.find('&', i);
    if (amp == std::string_view::npos) amp = query.size();
    std::string_view field = query.substr(i, amp - i);
    i = amp + 1;
    if (field.empty()) continue;
    size_t eq = field.find('=');
    if (eq == std::string_view::npos) {
      if (keep_blank) out.emplace_back(decode(field), "");
      continue;
    }
    std::string_view value = field.substr(eq + 1);
    if (value.empty() && !keep_blank) continue;
    out.emplace_back(decode(field.substr(0, eq)), decode(value));
  }
  return out;
}

std::string quote(std::string_view bytes, std::string_view safe) {
  static const char* HEX = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size());
  for (unsigned char c : bytes) {
    // Bytes from 0x80 up are always escaped, even when safe lists them. The unsigned loop variable
    // keeps c >> 4 within 0 to 15.
    if (is_alpha(char(c)) || is_digit(char(c)) || (c < 0x80 && safe.find(char(c)) != std::string_view::npos)) {
      out += char(c);
    } else {
      out += '%';
      out += HEX[c >> 4];
      out += HEX[c & 15];
    }
  }
  return out;
}

std::string form_encode(const std::vector<std::pair<std::string, std::string>>& pairs) {
  auto field = [](std::string_view s) {
    // Blanks pass through quote and then turn into "+". A real plus has become "%2B" by then, so
    // the two stay distinct: "a b+c" gives "a+b%2Bc".
    std::string q = quote(s, "_.-~ ");
    for (char& c : q)
      if (c == ' ') c = '+';
    return q;
  };
  std::string out;
  for (const auto& [name, value] : pairs) {
    // Once a pair is written, out holds at least its "=", so the separator appears even after an
    // empty name and value.
    if (!out.empty()) out += '&';
    out += field(name);
    out += '=';
    out += field(value);
  }
  return out;
}

std::string unquote(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    // Needs two more characters after the "%", so a cut-off "%4" at the end is copied as it is.
    // Decoding is a single pass: "%2541" gives "%41", not "A".
    if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
      out += char(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::optional<std::string> host_to_ascii(std::string_view host) {
  bool ascii = true;
  for (unsigned char c : host) ascii = ascii && c < 0x80;
  // An ASCII name is only lower-cased, unless a label is written in the
  // international form ("xn--"): that label must decode to a valid one, so
  // such names are checked like the others.
  bool encoded = false;
  // at always stands at the start of a label, so "xn--" counts only there and not inside a name.
  // For a host that is not ASCII the loop does not run.
  for (size_t at = 0; ascii;) {
    if (host.size() - at >= 4 && text::ascii_lower(host.substr(at, 4)) == "xn--") {
      encoded = true;
      break;
    }
    const size_t dot = host.find('.', at);
    if (dot == std::string_view::npos) break;
    at = dot + 1;
  }
  if (ascii && !encoded) {
    std::string h(host);
    for (char& c : h) c = text::ascii_lower(c);
    return h;
  }
  // One converter for the process, made on first use; ICU allows concurrent
  // use of an open UIDNA.
  static UIDNA* const idna = [] {
    UErrorCode e = U_ZERO_ERROR;
    UIDNA* p = uidna_openUTS46(UIDNA_NONTRANSITIONAL_TO_ASCII, &e);
    return U_FAILURE(e) ? nullptr : p;
  }();
  if (!idna) return std::nullopt;
  UErrorCode err = U_ZERO_ERROR;
  // If the result does not fit, ICU reports an overflow through err, and the name is refused
  // rather than cut.
  std::string out(host.size() * 4 + 64, '\0');
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  const int32_t n =
      uidna_nameToASCII_UTF8(idna, host.data(), int32_t(host.size()), out.data(), int32_t(out.size()), &info, &err);
  // Hyphens and label lengths are not held against a host, as browsers
  // hold them against none.
  constexpr uint32_t LENIENT = UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4 |
                               UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;
  // ICU reports trouble in two places: err for a failed call, info.errors for faults in the name
  // itself. Both have to be checked, the second without the tolerated bits.
  if (U_FAILURE(err) || (info.errors & ~LENIENT) != 0 || n <= 0) return std::nullopt;
  out.resize(size_t(n));
  return out;
}

}  // namespace core::url
