// How the site's URLs are written (parameters, repeated path segments,
// underscores, case twins, length, punctuation, hyphens) and how its links
// are written (tracking parameters, characters outside ASCII).
#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

#include "checks/indexation/run_state.h"
#include "core/text.h"
#include "core/url.h"

namespace checks::indexation {

namespace {

using core::regex::IGNORECASE;
using core::regex::Regex;

// The cast matters: where char is signed, bytes of 0x80 and up are negative and would never
// compare as that large.
bool has_non_ascii(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char ch) { return static_cast<unsigned char>(ch) >= 0x80; });
}

}  // namespace

// Reads the query by hand instead of through core::url::split: tabs and line ends are dropped
// wherever they stand, then the fragment is cut off, then the text after the first "?" goes to
// form_pairs. A later "?" stays part of a name or value.
std::vector<std::pair<std::string, std::string>> qs(std::string_view u) {
  // Most URLs have no query: nothing to copy then.
  if (u.find('?') == std::string_view::npos) return {};
  std::string t;
  t.reserve(u.size());
  for (char ch : u)
    if (ch != '\t' && ch != '\n' && ch != '\r') t += ch;
  std::string_view v = t;
  v = v.substr(0, v.find('#'));
  size_t q = v.find('?');
  // Reached when the "?" seen above stands in the fragment: "/a#b?c=1" is cut to "/a", which has
  // no query.
  if (q == std::string_view::npos) return {};
  return core::url::form_pairs(v.substr(q + 1), true);
}

// For an href as written in the page, which may be relative or padded with white space. One that
// cannot be split gives no pairs, the same as one without a query.
std::vector<std::pair<std::string, std::string>> href_q(std::string_view h) {
  auto p = core::url::split(core::text::strip(h));
  if (!p || !p->query) return {};
  return core::url::form_pairs(*p->query, true);
}

bool raw_non_ascii(std::string_view h) {
  if (!has_non_ascii(h)) return false;  // the common case, decided without splitting
  const std::string t = core::text::strip(h);
  const std::string low = core::text::lower(t);
  // These schemes carry no page address, so characters outside ASCII in them do not count. The
  // lowered copy serves this prefix test alone, which lets "MailTo:" match too.
  for (std::string_view s : {"mailto:", "tel:", "javascript:", "data:"})
    if (low.rfind(s, 0) == 0) return false;
  auto p = core::url::split(t);
  // An href that cannot be split is judged as a whole. Otherwise the host is left out: a link
  // whose host name alone has such characters gives false.
  if (!p) return has_non_ascii(t);
  return has_non_ascii(p->path) || (p->query && has_non_ascii(*p->query)) ||
         (p->fragment && has_non_ascii(*p->fragment));
}

namespace {

// The rules below on a URL's path (base::path_of) and on its segments,
// which the URL rules work out once per URL.
std::vector<std::string> segs_of_path(std::string_view path) {
  // Empty pieces are dropped, so "/a//b/" gives a and b. stray_hyphen_in depends on this, and
  // double slashes have to be looked for in the path text instead.
  std::vector<std::string> out;
  for (auto& piece : core::text::split(path, "/"))
    if (!piece.empty()) out.push_back(std::move(piece));
  return out;
}

// Finds segments that occur more than once anywhere in the path, next to each other or not:
// "/a/b/a" gives a. Segments of digits are not counted, so "/2024/2024" gives nothing. The map
// returns the names sorted.
std::vector<std::string> repeated_in(const std::vector<std::string>& segments) {
  std::map<std::string, int> n;
  for (const auto& s : segments)
    if (!core::text::is_digits(s)) ++n[s];
  std::vector<std::string> out;
  for (const auto& [s, k] : n)
    if (k > 1) out.push_back(s);
  return out;
}

// Looks for a block of segments followed at once by its own copy, shortest block first, and
// reports the first one found. For "/a/b/a/b" no single segment equals its neighbour at n = 1; at
// n = 2 and i = 0 the halves match, giving "path repeats /a/b/". The bound i + 2 * n <= L keeps
// both halves inside the list.
std::string rep_path_in(const std::vector<std::string>& s) {
  const size_t L = s.size();
  for (size_t n = 1; n <= L / 2; ++n)
    for (size_t i = 0; i + 2 * n <= L; ++i) {
      if (!std::equal(s.begin() + i, s.begin() + i + n, s.begin() + i + n)) continue;
      bool numeric = std::all_of(s.begin() + i, s.begin() + i + n, [](const std::string& g) {
        return core::text::is_digits(g);
      });
      // A block made up wholly of digits, as in "/1/1/", is passed over and the search goes on.
      // One with a word in it, as in "/1/a/1/a/", still counts.
      if (numeric) continue;
      std::vector<std::string> block(s.begin() + i, s.begin() + i + n);
      return "path repeats /" + core::text::join(block, "/") + "/";
    }
  return "";
}

std::string double_slash_in(std::string_view path) {
  return path.find("//") != std::string_view::npos ? "double slash in the path" : "";
}

std::string underscore_in(std::string_view path) {
  return path.find('_') != std::string_view::npos ? "underscore in the path" : "";
}

// Percent escapes are decoded first, so "%2C" counts as a comma; the bytes they yield need not be
// valid UTF-8, hence the second step. The set lists a character once, in byte order: "/a,b!c,d"
// gives "!,".
std::string punctuation_in(std::string_view path) {
  const std::string p = core::text::valid_utf8(core::url::unquote(path));
  std::set<char> found;
  for (char ch : p)
    if (std::string_view(",$@*!;'").find(ch) != std::string_view::npos) found.insert(ch);
  if (found.empty()) return "";
  return "punctuation in the path: " + std::string(found.begin(), found.end());
}

// The segments must not be empty, as front() and back() are undefined on an empty string. The
// first offending segment is the one named.
std::string stray_hyphen_in(const std::vector<std::string>& segments) {
  for (const auto& s : segments)
    if (s.front() == '-' || s.back() == '-' || s.find("--") != std::string::npos) return "stray hyphen in /" + s;
  return "";
}

// The parameter names of href h of page u (href_q), worked out once per
// page and href while the page's view is the thread's own: both tracking
// rules read the names of every href with a query.
using Names = std::vector<std::string>;
Names names_of(std::string_view h) {
  Names out;
  for (auto& [name, value] : href_q(h)) out.push_back(std::move(name));
  return out;
}
// (Elsewhere they are made into own.)
const Names& query_names(const std::string& u, const std::string& h, Names& own) {
  base::PageView* v = base::ViewScope::active();
  // The reference returned here is to the caller's own, which must therefore outlive its use.
  if (!v || v->url() != u) return own = names_of(h);
  using Known = std::unordered_map<std::string, Names>;
  Known& known = v->cache<Known>("indexation:query-names", [] { return Known(); });
  auto it = known.find(h);
  if (it == known.end()) it = known.emplace(h, names_of(h)).first;
  // This reference stays good when names of further hrefs are added, since an unordered_map does
  // not move its elements on a rehash.
  return it->second;
}

}  // namespace

// The forms that take a whole URL work out its path or segments on each call; url_rules uses the
// _in forms in its shared loop to avoid that.
std::vector<std::string> segs(std::string_view u) { return segs_of_path(base::path_of(u)); }
std::vector<std::string> repeated(std::string_view u) { return repeated_in(segs(u)); }
std::string rep_path(std::string_view u) { return rep_path_in(segs(u)); }

std::string question_marks(std::string_view u) {
  auto n = std::count(u.begin(), u.end(), '?');
  return n > 1 ? std::to_string(n) + " question marks" : "";
}

// Counts pairs, not distinct names: a name given twice counts twice.
std::string many_params(std::string_view u) {
  size_t n = qs(u).size();
  return n >= 4 ? std::to_string(n) + " parameters" : "";
}

// The "?" or "&" before the name keeps "homepage=2" from matching, and a digit must follow the
// "=", so "page=all" does not match either.
std::string page_param(std::string_view u) {
  static const Regex re(R"([?&](page|paged|pg)=\d+)", IGNORECASE);
  return re.search(u) ? "paginated parameter URL" : "";
}

// Counts first, then walks the pairs again so that names come in the order they first appear:
// "?b=1&a=2&b=3&a=4" gives "b, a". The done set keeps a name from being listed twice.
std::string repeated_params(std::string_view u) {
  const auto pairs = qs(u);
  std::unordered_map<std::string, int> n;
  for (const auto& [name, value] : pairs) ++n[name];
  std::vector<std::string> names;
  std::set<std::string> done;
  for (const auto& [name, value] : pairs)
    if (n[name] > 1 && done.insert(name).second) names.push_back(name);
  return names.empty() ? "" : "repeated parameters: " + core::text::join(names, ", ");
}

// A name that occurs twice in the query is listed twice. The pattern may match inside a name
// unless it is anchored.
std::vector<std::string> names_matching(std::string_view u, const Regex& re) {
  std::vector<std::string> out;
  for (const auto& [name, value] : qs(u))
    if (re.search(name)) out.push_back(name);
  return out;
}

std::string double_slash(std::string_view u) { return double_slash_in(base::path_of(u)); }

std::string underscore(std::string_view u) { return underscore_in(base::path_of(u)); }

std::string long_url(std::string_view u) {
  size_t n = core::text::length(u);
  return n >= 116 ? "URL " + std::to_string(n) + " characters" : "";
}

std::string punctuation(std::string_view u) { return punctuation_in(base::path_of(u)); }

std::string stray_hyphen(std::string_view u) { return stray_hyphen_in(segs(u)); }

void url_rules(RunState& x) {
  auto& c = x.c;
  // The internal HTML URLs (the URL rules' items), by id in ascending URL
  // order: the crawl keeps their texts.
  std::vector<base::UrlId> internal;
  // A prefix test, so that "text/html; charset=utf-8" counts as well.
  for (const base::UrlId id : x.resp_ids)
    if (x.is_internal(id) && c.resp(id)->ctype.rfind("text/html", 0) == 0) internal.push_back(id);

  // Every URL rule judges the internal HTML URLs one at a time.
  auto url_check = [&](const std::function<std::string(const std::string&)>& fn) -> ResultValue {
    return base::check_items(
        internal,
        [&](base::UrlId id) -> std::optional<Finding> {
          const std::string& u = c.url_of(id);
          std::string d = fn(u);
          // An empty text from the rule means the URL passes; other text becomes the finding's
          // detail.
          if (d.empty()) return std::nullopt;
          return finding(u, std::move(d));
        },
        "URLs");
  };
  // Joins the matched names behind the prefix when the rule's extra condition holds too, such as
  // being indexable or having links to it. Otherwise it gives the empty text that url_check takes
  // as a pass.
  auto kind = [](const std::vector<std::string>& names, bool condition, std::string_view prefix) {
    if (names.empty() || !condition) return std::string();
    return std::string(prefix) + core::text::join(names, ", ");
  };
  const Tables& T = tables();

  x.R["IN-007"] = url_check([](const std::string& u) { return question_marks(u); });
  x.R["IN-008"] = url_check([](const std::string& u) { return many_params(u); });
  x.R["IN-009B"] = url_check([](const std::string& u) { return page_param(u); });
  x.R["IN-010B"] = url_check([](const std::string& u) { return repeated_params(u); });
  x.R["IN-011B"] = url_check([&](const std::string& u) {
    return kind(names_matching(u, T.SEARCH), c.is_indexable(u), "indexable search or filter URL: ");
  });
  x.R["IN-012B"] = url_check([&](const std::string& u) {
    return kind(names_matching(u, T.SORT), c.is_indexable(u), "indexable sort URL: ");
  });
  x.R["IN-079"] = url_check([&](const std::string& u) {
    return kind(names_matching(u, T.SESSION), c.inlinks(u) != 0, "session ID parameter: ");
  });

  // A URL without a known status counts as 0, so as not answering.
  auto ok = [&x](const std::string& u) { return x.status(u).value_or(0) == 200; };
  // The rules that read a URL's path or its segments, judged together so
  // that each URL is split once and nothing is kept between URLs.
  {
    CheckResult r15, r21, r22, r23, r114, r115;
    CheckResult* all[] = {&r15, &r21, &r22, &r23, &r114, &r115};
    for (CheckResult* r : all) r->needs = "URLs";
    // The count goes up with or without a finding. A URL that fails a rule's own condition, such
    // as not answering 200, is still judged and passes.
    auto add = [](CheckResult& r, const std::string& u, std::string d) {
      if (!d.empty()) r.findings.push_back(finding(u, std::move(d)));
      ++r.pages_judged;
    };
    for (const base::UrlId id : internal) {
      const std::string& u = c.url_of(id);
      const std::string path = base::path_of(u);
      const std::vector<std::string> segments = segs_of_path(path);
      add(r15, u, double_slash_in(path));
      const bool answered = ok(u);
      std::string d21;
      if (answered) {
        auto r = repeated_in(segments);
        if (!r.empty()) d21 = "path segment repeated: " + core::text::join(r, ", ");
      }
      add(r21, u, std::move(d21));
      // Stricter than the rule before it: the repeat must be adjacent and the URL must have links
      // to it. "/a/b/a" is reported there but not here.
      add(r22, u, answered && c.inlinks(u) != 0 ? rep_path_in(segments) : std::string());
      add(r23, u, underscore_in(path));
      add(r114, u, punctuation_in(path));
      add(r115, u, stray_hyphen_in(segments));
    }
    x.R["IN-015B"] = std::move(r15);
    x.R["IN-021B"] = std::move(r21);
    x.R["IN-022B"] = std::move(r22);
    x.R["IN-023B"] = std::move(r23);
    x.R["IN-114"] = std::move(r114);
    x.R["IN-115"] = std::move(r115);
  }
  {
    // Groups the URLs by their lower-case form. The values are views of the texts the crawl holds,
    // not copies.
    std::unordered_map<std::string, std::vector<std::string_view>> lower;
    for (const base::UrlId id : internal) lower[core::text::lower(c.url_of(id))].push_back(c.url_of(id));
    // Every URL that answers 200 while another case of it does too, the
    // lower-case one included, naming the others that answer 200.
    x.R["IN-024B"] = url_check([&](const std::string& u) {
      if (!ok(u)) return std::string();
      const auto twins = lower.find(core::text::lower(u));
      if (twins == lower.end()) return std::string();
      std::vector<std::string> others;
      // With "/Page" and "/page" answering 200 and "/PAGE" 404, the finding on "/Page" names
      // "/page" alone, and "/PAGE" gets none.
      for (const auto& o : twins->second)
        if (o != u && ok(std::string(o))) others.emplace_back(o);
      if (others.empty()) return std::string();
      std::sort(others.begin(), others.end());
      return "also answers in another case: " + core::text::cut(core::text::join(others, ", "), 120);
    });
  }
  x.R["IN-028B"] = url_check([](const std::string& u) { return long_url(u); });

  // Links with tracking parameters, and links written with characters
  // outside ASCII.
  auto tracked = [&c](const Regex& re) {
    return [&c, &re](const std::string& u, const std::string& h) {
      if (h.find('?') == std::string::npos) return false;
      bool named = false;
      Names own;
      for (const auto& name : query_names(u, h, own))
        if ((named = re.search(name).has_value())) break;
      return named && c.internal(base::normalize(h, u));
    };
  };
  x.R["IN-080"] = hrefs(x, tracked(T.TRACKING), "IN-080");
  x.R["IN-088"] = hrefs(x, tracked(T.GA_TRACK), "IN-088");
  x.R["IN-020B"] = hrefs(x, [](const std::string&, const std::string& h) { return raw_non_ascii(h); }, "IN-020B");
}

}  // namespace checks::indexation
