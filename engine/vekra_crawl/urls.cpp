/*
 * Decides what an address is to the crawl: its normal spelling, whether it belongs to the site,
 * whether the options want it, and which group of similar addresses it falls in. normalize is the
 * base: wanted and moved pass a rewritten page address through it, so that the result has the same
 * form as other normalized addresses. grow_key and grow_flags only describe an address and refuse
 * nothing. opts_to_json and restore_opts carry options through JSON and have to agree on the key
 * names.
 */
#include "vekra_crawl/urls.h"

#include <map>

#include "core/json.h"
#include "core/text.h"
#include "core/url.h"

namespace vekra_crawl {
namespace {

constexpr std::string_view PATH_SAFE = "/%:@!$&'()*+,;=-._~";

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Needs a character that is_hex accepts. Setting bit 0x20 turns "F" into "f", which gives 5 + 10 =
// 15.
int hex_value(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }
// An empty text is not a number here, and only ASCII digits count, so callers may hand a short
// result to stol or stoi.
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
    // An escape is decoded first and then judged like a raw byte: "%7e" becomes "~", while "%c3"
    // comes out as "%C3". Both spellings of a character thus end up the same.
    if (b == '%' && i + 2 < path.size() && is_hex(path[i + 1]) && is_hex(path[i + 2])) {
      b = static_cast<unsigned char>(hex_value(path[i + 1]) * 16 + hex_value(path[i + 2]));
      i += 2;
      if (b == '/' || b == '%') {
        append_escape(out, b);
        continue;
      }
    } else if (b == '%') {
      // A "%" without two hex digits after it stays as written, as in "/50%".
      out += '%';
      continue;
    }
    const bool alnum = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9');
    if (alnum || (b < 0x80 && PATH_SAFE.find(char(b)) != std::string_view::npos))
      out += char(b);
    else
      append_escape(out, b);
  }
  return out;
}

// The query as written, with only the bytes that no URL may hold escaped.
std::string requote_query(std::string_view q) {
  std::string out;
  out.reserve(q.size());
  for (unsigned char b : q) {
    // "%" is not in this test, so escapes already in the query keep their spelling: "a=%7e" stays,
    // and a space becomes "%20".
    if (b >= 0x80 || b <= 0x20 || b == 0x7F)
      append_escape(out, b);
    else
      out += char(b);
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

// Returns lower-cased names in order, duplicates included, because grow_flags counts repeats:
// "A=1&&b=2&a=3" gives a, b, a. Empty pieces are left out.
std::vector<std::string> query_keys(std::string_view q) {
  std::vector<std::string> keys;
  size_t start = 0;
  while (start <= q.size()) {
    size_t amp = q.find('&', start);
    if (amp == std::string_view::npos) amp = q.size();
    std::string_view piece = q.substr(start, amp - start);
    if (!piece.empty()) keys.push_back(core::text::ascii_lower(core::url::unquote(piece.substr(0, piece.find('=')))));
    start = amp + 1;
  }
  return keys;
}

// The results are views into `path`, so the caller's string has to outlive them. Empty segments
// vanish: "/a//b/" gives a and b.
std::vector<std::string_view> segments(std::string_view path) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    if (slash > start) out.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return out;
}

struct PathQuery {
  std::string path;
  std::string query;
};
// An address that cannot be split gives two empty strings, and a missing query looks the same as
// an empty one.
PathQuery path_query(std::string_view url) {
  auto p = core::url::split(url);
  if (!p) return {};
  return {p->path, p->query.value_or("")};
}

bool has(const auto& set, std::string_view v) {
  for (const auto& s : set)
    if (s == v) return true;
  return false;
}

}  // namespace

std::optional<std::string> normalize(std::string_view url, std::string_view base) {
  std::string text;
  // Only the branch with a base trims white space; without one the text is taken exactly as given.
  if (!base.empty()) {
    auto r = core::url::resolve(base, strip(url));
    if (!r) return std::nullopt;
    text = std::move(*r);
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
    // Checked after the leading zeros are gone, so "000080" still reads as 80, and before stol,
    // which would throw on a number too long for it.
    if (digits.size() > 5) return std::nullopt;
    const long n = std::stol(std::string(digits));
    if (n > 65535) return std::nullopt;
    // The scheme's own port is left out, so an address with ":443" and one without it become the
    // same https string. Port 80 on https is kept.
    if (!((scheme == "http" && n == 80) || (scheme == "https" && n == 443))) port = std::to_string(n);
  }

  std::string host;
  if (p->host.front() == '[') {
    if (!valid_ip_literal(p->host)) return std::nullopt;
    host = core::text::ascii_lower(p->host);
  } else {
    std::string_view h = p->host;
    // One closing dot goes, so "example.com." and "example.com" are the same host. A host that was
    // only a dot is refused on the next line.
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

namespace {

// Port 0 sets no condition. The two default ports stand for each other, so a site on 80 still
// matches its https addresses on 443; a site on 8080 matches 8080 alone.
bool same_port(std::string_view url, int port) {
  if (port == 0) return true;
  const auto o = core::url::origin(url);
  if (!o) return false;
  if (o->port == port) return true;
  const bool scheme_default = o->port == (o->scheme == "https" ? 443 : 80);
  return scheme_default && (port == 80 || port == 443);
}

}  // namespace

bool same_site(std::string_view url, std::string_view host, int port) {
  const std::string h = core::url::hostname(url);
  const bool twin =
      h == host ||
      (h.size() == host.size() + 4 && h.compare(0, 4, "www.") == 0 && std::string_view(h).substr(4) == host) ||
      (host.size() == h.size() + 4 && host.substr(0, 4) == "www." && host.substr(4) == h);
  return twin && same_port(url, port);
}

// Applies the rewrite rules to a page address of the root's site. Each rule works on the result of
// the one before, so their order matters. If the outcome cannot be normalized or leaves the site,
// the address comes back unchanged.
std::string moved(const Opts& opts, const std::string& url, std::string_view kind, std::string_view root) {
  if (kind != "html" || opts.rewrite.empty()) return url;
  const std::string host = core::url::hostname(root);
  if (!same_site(url, host)) return url;
  std::string u = url;
  for (const auto& r : opts.rewrite) u = r.pattern.sub(r.replacement, u);
  auto n = normalize(u);
  if (!n || !same_site(*n, host)) return url;
  return *n;
}

// Returns the address to use, or nullopt when the options rule it out. Changes come before the
// filters, so patterns and limits see the final address. Only pages are changed or held to include
// and max_depth; other kinds pass through as written, but exclude, the length limit and the query
// limit still apply to them.
std::optional<std::string> wanted(const Opts& opts, std::string_view u_in, std::string_view kind, long depth) {
  const bool page = kind == "html";
  std::string u(u_in);
  if (page) {
    if (opts.drop_params) u = u.substr(0, u.find('?'));
    if (opts.lowercase) {
      // Scheme and host are lower case already; the path and query follow.
      u = core::text::ascii_lower(u);
    }
    if (!opts.rewrite.empty()) {
      std::string r = u;
      for (const auto& rw : opts.rewrite) r = rw.pattern.sub(rw.replacement, r);
      // The rules work on a copy, so an outcome that is no valid address is dropped whole and u
      // keeps its earlier form.
      if (normalize(r)) u = r;
    }
    auto n = normalize(u);
    if (!n) return std::nullopt;
    u = std::move(*n);
  }
  for (const auto& p : opts.exclude)
    if (p.search(u)) return std::nullopt;
  if (page && !opts.include.empty()) {
    bool any = false;
    for (const auto& p : opts.include) any = any || p.search(u);
    if (!any) return std::nullopt;
  }
  // The limit itself is allowed: max_depth 3 keeps depth 3 and drops 4. Zero means no limit, as it
  // does for the two limits below.
  if (page && opts.max_depth > 0 && depth > opts.max_depth) return std::nullopt;
  if (opts.max_url_length > 0 && long(u.size()) > opts.max_url_length) return std::nullopt;
  if (opts.max_query > 0) {
    const auto q = path_query(u).query;
    // Counts parameters and not distinct names, so "a=1&a=2" counts as two.
    if (long(query_keys(q).size()) > opts.max_query) return std::nullopt;
  }
  if (!page)
    for (const auto& [name, rx] : patterns().skip_kind)
      if (opts.skip.count(name) && rx.search(u)) return std::nullopt;
  return u;
}

std::string address_group(std::string_view url) {
  const auto pq = path_query(url);
  const auto segs = segments(pq.path);
  const std::string tail = pq.query.empty() ? "" : "?";
  if (segs.empty()) return "/" + tail;
  std::string key;
  for (size_t i = 0; i < segs.size(); ++i) {
    std::string_view s = segs[i];
    key += '/';
    if (is_digits(s))
      key += "{n}";
    else if (i == 0)
      key += segs.size() == 1 ? std::string("*") : std::string(s);
    else
      key += s == "page" ? std::string("page") : std::string("*");
  }
  if (!pq.path.empty() && pq.path.back() == '/') key += '/';
  return key + tail;
}

// The first pattern that matches names the kind, so the order of skip_kind decides when several
// would match.
std::string resource_kind(std::string_view u) {
  for (const auto& [name, rx] : patterns().skip_kind)
    if (rx.search(u)) return name;
  return "other";
}

std::string grow_key(std::string_view u, std::string_view kind) {
  return (kind == "html" ? std::string("page") : resource_kind(u)) + "|" + address_group(u);
}

// Each test stands alone, so one address can carry several flags; they come out in the order of
// the tests.
std::vector<std::string> grow_flags(std::string_view u, long depth, bool page) {
  const auto pq = path_query(u);
  const auto segs = segments(pq.path);
  const auto keys = query_keys(pq.query);
  std::vector<std::string> flags;

  bool calendar = false;
  for (size_t i = 0; i + 1 < segs.size() && !calendar; ++i)
    if (segs[i].size() == 4 && is_digits(segs[i])) {
      const int year = std::stoi(std::string(segs[i]));
      // A year needs a segment of one or two digits after it: "/2024/05/" is flagged, "/2024/" and
      // "/2024/post" are not.
      calendar = year >= 1900 && year <= 2100 && segs[i + 1].size() <= 2 && is_digits(segs[i + 1]);
    }
  for (const auto& k : keys)
    calendar = calendar || k == "date" || k == "month" || k == "year" || k == "day" || k == "calendar";
  if (calendar) flags.push_back("calendar");

  std::map<std::string_view, int> seen;
  bool repeating = false;
  // The third use of a segment sets the flag, adjacent or not: "/a/b/a/b/a" has three of "a".
  for (auto s : segs) repeating = repeating || ++seen[s] >= 3;
  if (repeating) flags.push_back("repeating");

  std::map<std::string, int> names;
  bool repeated_name = false;
  for (const auto& k : keys) repeated_name = repeated_name || ++names[k] >= 2;
  // Four parameters are enough, or one name used twice; "Sort" and "sort" count as one name
  // because query_keys lowers them.
  if (keys.size() > 3 || repeated_name) flags.push_back("parameters");

  // Has to be in lower case, since query_keys returns lower-cased names.
  static constexpr std::string_view SESSION[] = {"sid", "sessionid", "phpsessid", "jsessionid", "sess", "s_id"};
  bool session = false;
  for (const auto& k : keys) session = session || has(SESSION, k);
  if (session) flags.push_back("session");

  if (page && depth > 10) flags.push_back("deep");
  if (u.size() > 200) flags.push_back("long");
  return flags;
}

// Patterns are saved as their source text, from which restore_opts builds them again. A rewrite
// rule becomes a pair of pattern and replacement, and the list keeps its order.
core::Json opts_to_json(const Opts& o) {
  auto texts = [](const std::vector<Pattern>& ps) {
    core::Json a = core::Json::array();
    for (const auto& p : ps) a.push_back(p.text());
    return a;
  };
  core::Json rewrite = core::Json::array();
  for (const auto& r : o.rewrite) rewrite.push_back(core::Json::array({r.pattern.text(), r.replacement}));
  core::Json j = core::Json::object();
  j["include"] = texts(o.include);
  j["exclude"] = texts(o.exclude);
  j["skip"] = core::Json(std::vector<std::string>(o.skip.begin(), o.skip.end()));
  j["sample_images"] = o.sample_images;
  j["follow_nofollow"] = o.follow_nofollow;
  j["skip_positions"] = core::Json(std::vector<std::string>(o.skip_positions.begin(), o.skip_positions.end()));
  j["no_discover"] = o.no_discover;
  j["max_folder"] = o.max_folder;
  j["order"] = o.order;
  j["rewrite"] = rewrite;
  j["sitemaps"] = o.sitemaps;
  j["sitemap_fallbacks"] = o.sitemap_fallbacks;
  j["max_depth"] = o.max_depth;
  j["drop_params"] = o.drop_params;
  j["lowercase"] = o.lowercase;
  j["max_url_length"] = o.max_url_length;
  j["max_query"] = o.max_query;
  return j;
}

std::string opts_json(const Opts& opts) { return core::json::dumps(opts_to_json(opts)); }

// Overlays saved values on `o`: a key that is missing or has the wrong type leaves the present
// value alone. An empty array does count as a value and clears the list. Unfit elements inside an
// array are skipped one by one.
void restore_opts(Opts& o, const core::Json& j) {
  if (!j.is_object()) return;
  auto patterns_of = [&](const char* key, std::vector<Pattern>& out) {
    if (!j.contains(key) || !j[key].is_array()) return;
    out.clear();
    for (const auto& t : j[key])
      if (t.is_string() && pattern_error(t.get<std::string>()).empty()) out.emplace_back(t.get<std::string>());
  };
  auto set_of = [&](const char* key, std::set<std::string>& out) {
    if (!j.contains(key) || !j[key].is_array()) return;
    out.clear();
    for (const auto& t : j[key])
      if (t.is_string()) out.insert(t.get<std::string>());
  };
  auto list_of = [&](const char* key, std::vector<std::string>& out) {
    if (!j.contains(key) || !j[key].is_array()) return;
    out.clear();
    for (const auto& t : j[key])
      if (t.is_string()) out.push_back(t.get<std::string>());
  };
  auto number = [&](const char* key, long& out) {
    if (j.contains(key) && j[key].is_number()) out = j[key].get<long>();
  };
  auto flag = [&](const char* key, bool& out) {
    if (j.contains(key) && j[key].is_boolean()) out = j[key].get<bool>();
  };
  patterns_of("include", o.include);
  patterns_of("exclude", o.exclude);
  set_of("skip", o.skip);
  number("sample_images", o.sample_images);
  flag("follow_nofollow", o.follow_nofollow);
  set_of("skip_positions", o.skip_positions);
  number("max_folder", o.max_folder);
  if (j.contains("order") && j["order"].is_string()) o.order = j["order"].get<std::string>();
  if (j.contains("rewrite") && j["rewrite"].is_array()) {
    o.rewrite.clear();
    // A rule is taken only as a whole pair whose pattern pattern_error accepts; the order is kept
    // because the rules are applied one after another.
    for (const auto& r : j["rewrite"])
      if (r.is_array() && r.size() == 2 && r[0].is_string() && r[1].is_string() &&
          pattern_error(r[0].get<std::string>()).empty())
        o.rewrite.push_back({Pattern(r[0].get<std::string>()), r[1].get<std::string>()});
  }
  list_of("sitemaps", o.sitemaps);
  list_of("sitemap_fallbacks", o.sitemap_fallbacks);
  number("max_depth", o.max_depth);
  flag("drop_params", o.drop_params);
  flag("lowercase", o.lowercase);
  number("max_url_length", o.max_url_length);
  number("max_query", o.max_query);
}

}  // namespace vekra_crawl
