/*
 * Decides for each found URL whether it belongs to the site, in which form it is stored and which
 * growth group and trap flags it gets. Page URLs pass through the rewrite rules and normalize
 * before the filters in `wanted` see them; resources go to the filters as given. The group key and
 * the flags read a URL through the same small splitting helpers, so a change there shifts both.
 * The site test remembers its last hit per thread, which is the only state kept between calls. The
 * options travel to JSON and back by member names that the writer and the reader must share.
 */
#include "vekra_crawl/urls.h"

#include <map>

#include "core/json.h"
#include "core/text.h"
#include "core/url.h"

namespace vekra_crawl {
namespace {

// Accepts ASCII digits only and refuses empty text, so a true result means at least one digit.
bool is_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Lists the parameter names in order, unescaped and then lower-cased. Empty pieces are dropped and
// repeats kept: "A=1&&b&a=2" gives "a", "b", "a". Both the query limit and the repeated-name flag
// rely on the repeats.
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

// Skips empty segments: "/a//b/" gives "a" and "b". The views point into `path`, so the caller
// must keep that string alive while using them.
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
PathQuery path_query(std::string_view url) {
  auto p = core::url::split(url);
  // A URL that cannot be split counts as having no path and no query, so callers need no error
  // case.
  if (!p) return {};
  return {p->path, p->query.value_or("")};
}

bool has(const auto& set, std::string_view v) {
  for (const auto& s : set)
    if (s == v) return true;
  return false;
}

}  // namespace

namespace {

bool same_port(std::string_view url, int port) {
  if (port == 0) return true;
  const auto o = core::url::origin(url);
  if (!o) return false;
  if (o->port == port) return true;
  const bool scheme_default = o->port == (o->scheme == "https" ? 443 : 80);
  return scheme_default && (port == 80 || port == 443);
}

}  // namespace

namespace {

// "scheme://authority/" of a URL whose scheme is letters and whose authority
// holds only letters, digits, '.', '-' and ':' (no login, no brackets, no
// escapes); empty otherwise. Every URL that starts with such a prefix has
// the same scheme, host and port, whatever follows it.
std::string_view plain_prefix(std::string_view url) {
  const std::size_t colon = url.find("://");
  if (colon == std::string_view::npos || colon == 0 || colon > 8) return {};
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  for (std::size_t i = 0; i < colon; ++i)
    if (!letter(url[i])) return {};
  std::size_t i = colon + 3;
  while (i < url.size() && (letter(url[i]) || (url[i] >= '0' && url[i] <= '9') || url[i] == '.' || url[i] == '-' || url[i] == ':'))
    ++i;
  if (i == colon + 3 || i >= url.size() || url[i] != '/') return {};
  return url.substr(0, i + 1);
}

// The prefix of the last URL found on the site, with the host and port it
// was tested against: a page's links mostly share it, and they are then on
// the site without their host being read again.
struct SiteHit {
  // Owned copies, because the views handed to same_site may not outlive the call. An empty prefix
  // means no hit so far.
  std::string prefix, host;
  int port = 0;
};
// One entry per thread, so same_site needs no lock.
thread_local SiteHit last_hit;

}  // namespace

bool same_site(std::string_view url, std::string_view host, int port) {
  // The remembered answer holds only for the host and port it was tested with, so both must match.
  // Only hits are remembered; any other URL takes the full test below.
  if (!last_hit.prefix.empty() && port == last_hit.port && host == last_hit.host && url.starts_with(last_hit.prefix))
    return true;
  const std::string h = core::url::hostname(url);
  const bool twin =
      h == host ||
      (h.size() == host.size() + 4 && h.compare(0, 4, "www.") == 0 && std::string_view(h).substr(4) == host) ||
      (host.size() == h.size() + 4 && host.substr(0, 4) == "www." && host.substr(4) == h);
  if (!twin || !same_port(url, port)) return false;
  // A URL without a plain prefix is still on the site, but leaves the earlier entry in place.
  if (const std::string_view pre = plain_prefix(url); !pre.empty()) {
    last_hit.prefix.assign(pre);
    last_hit.host.assign(host);
    last_hit.port = port;
  }
  return true;
}

// Host and port are taken from the normalised start, the same form as the URLs they are later
// compared with.
std::optional<Site> site_of(std::string_view start) {
  const auto n = normalize(start);
  if (!n) return std::nullopt;
  const auto o = core::url::origin(*n);
  if (!o) return std::nullopt;
  return Site{core::text::lower(core::url::hostname(*n)), o->port};
}

std::string moved(const Opts& opts, const std::string& url, std::string_view kind, std::string_view root) {
  if (kind != "html" || opts.rewrite.empty()) return url;
  const std::string host = core::url::hostname(root);
  // Tested before the rules, so links to other sites are never rewritten, and again on the result,
  // so a rule cannot lead off the site. Without a port argument, any port of the host passes both
  // tests.
  if (!same_site(url, host)) return url;
  std::string u = url;
  // Rules are chained: each one works on the output of the one before, so their order matters.
  for (const auto& r : opts.rewrite) u = r.pattern.sub(r.replacement, u);
  auto n = normalize(u);
  if (!n || !same_site(*n, host)) return url;
  return *n;
}

std::optional<std::string> wanted(const Opts& opts, std::string_view u_in, std::string_view kind, long depth) {
  const bool page = kind == "html";
  std::string u(u_in);
  if (page) {
    // Without a '?' find returns npos, and substr then keeps the whole URL.
    if (opts.drop_params) u = u.substr(0, u.find('?'));
    if (opts.lowercase) {
      // Scheme and host are lower case already; the path and query follow.
      u = core::text::ascii_lower(u);
    }
    if (!opts.rewrite.empty()) {
      // Worked out on a copy: if the final result does not normalise, the whole chain is dropped
      // and `u` stays as it was before the rules.
      std::string r = u;
      for (const auto& rw : opts.rewrite) r = rw.pattern.sub(rw.replacement, r);
      if (normalize(r)) u = r;
    }
    // The edits above can leave the normal form, so it is restored before the filters and the
    // caller see the URL.
    auto n = normalize(u);
    if (!n) return std::nullopt;
    u = std::move(*n);
  }
  // The patterns see the edited URL, not the one found in the page.
  for (const auto& p : opts.exclude)
    if (p.search(u)) return std::nullopt;
  if (page && !opts.include.empty()) {
    bool any = false;
    for (const auto& p : opts.include) any = any || p.search(u);
    if (!any) return std::nullopt;
  }
  // 0 switches the limit off. The limit itself still passes: with max_depth 3, depth 3 is kept and
  // depth 4 refused.
  if (page && opts.max_depth > 0 && depth > opts.max_depth) return std::nullopt;
  if (opts.max_url_length > 0 && long(u.size()) > opts.max_url_length) return std::nullopt;
  if (opts.max_query > 0) {
    // Repeated names count each time, so "a=1&a=2" uses two of the allowed parameters.
    const auto q = path_query(u).query;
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

std::string resource_kind(std::string_view u) {
  // The first matching pattern wins, so the order of `skip_kind` settles a URL that fits several
  // kinds.
  for (const auto& [name, rx] : patterns().skip_kind)
    if (rx.search(u)) return name;
  return "other";
}

std::string grow_key(std::string_view u, std::string_view kind) {
  return (kind == "html" ? std::string("page") : resource_kind(u)) + "|" + address_group(u);
}

std::vector<std::string> grow_flags(std::string_view u, long depth, bool page) {
  const auto pq = path_query(u);
  const auto segs = segments(pq.path);
  const auto keys = query_keys(pq.query);
  std::vector<std::string> flags;

  bool calendar = false;
  // Looks for a year followed directly by a one- or two-digit number: "/2024/05/" matches,
  // "/2024/123" does not. The length test also keeps stoi within four digits, so it cannot
  // overflow.
  for (size_t i = 0; i + 1 < segs.size() && !calendar; ++i)
    if (segs[i].size() == 4 && is_digits(segs[i])) {
      const int year = std::stoi(std::string(segs[i]));
      calendar = year >= 1900 && year <= 2100 && segs[i + 1].size() <= 2 && is_digits(segs[i + 1]);
    }
  for (const auto& k : keys)
    calendar = calendar || k == "date" || k == "month" || k == "year" || k == "day" || k == "calendar";
  if (calendar) flags.push_back("calendar");

  std::map<std::string_view, int> seen;
  bool repeating = false;
  // The third occurrence counts, wherever it stands: "/a/b/a/b/a" is flagged for its third "a".
  for (auto s : segs) repeating = repeating || ++seen[s] >= 3;
  if (repeating) flags.push_back("repeating");

  std::map<std::string, int> names;
  bool repeated_name = false;
  for (const auto& k : keys) repeated_name = repeated_name || ++names[k] >= 2;
  // Four parameters are enough, or one name given twice. Names arrive lower-cased, so "ID=1&id=2"
  // is a repeat.
  if (keys.size() > 3 || repeated_name) flags.push_back("parameters");

  // Entries must be lower case, because query_keys lower-cases the names compared with them.
  static constexpr std::string_view SESSION[] = {"sid", "sessionid", "phpsessid", "jsessionid", "sess", "s_id"};
  bool session = false;
  for (const auto& k : keys) session = session || has(SESSION, k);
  if (session) flags.push_back("session");

  if (page && depth > 10) flags.push_back("deep");
  if (u.size() > 200) flags.push_back("long");
  return flags;
}

core::Json opts_to_json(const Opts& o) {
  // Patterns are stored as their source text, from which restore_opts compiles them again.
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

// Takes over a member only when it has the expected JSON type; otherwise the value already in `o`
// stays. A stored value that is not an object changes nothing.
void restore_opts(Opts& o, const core::Json& j) {
  if (!j.is_object()) return;
  auto patterns_of = [&](const char* key, std::vector<Pattern>& out) {
    if (!j.contains(key) || !j[key].is_array()) return;
    // Cleared only after the type check, so a stored empty array empties the list while a missing
    // member leaves it alone. The same holds for the set and list readers below.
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
    // A rule is kept only as a pair of texts whose pattern compiles; a bad pair is dropped whole.
    // The others keep their order, which matters because the rules are chained.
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
