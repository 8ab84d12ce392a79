// Robots directives in the robots meta elements and the X-Robots-Tag
// header: repeated, declared, in both places, unknown or space-separated,
// unavailable_after dates; and repeated rel=next/prev links.
#include <algorithm>
#include <memory>

#include "checks/indexation/run_state.h"
#include "core/text.h"
#include "core/time.h"

namespace checks::indexation {

namespace {

using base::Document;

bool in(const std::vector<std::string_view>& set, std::string_view w) {
  return std::find(set.begin(), set.end(), w) != set.end();
}

// A token's directive name: its text before the first colon, trimmed.
std::string name_of(std::string_view t) { return core::text::strip(t.substr(0, t.find(':'))); }

// The contents of a document's robots meta elements, read once per page
// while the page's view is the thread's own: a dozen rules read them.
std::shared_ptr<const std::vector<std::string>> metas_of(const Document& d) {
  return base::per_document<std::shared_ptr<const std::vector<std::string>>>(d, "indexation:robots-metas", [&] {
    return std::make_shared<const std::vector<std::string>>(base::robots_metas(d));
  });
}

// The directive names of one value: name_of each of its tokens, in order.
using Names = std::vector<std::string>;
Names names_in(const std::string& value) {
  Names out;
  for (const auto& t : tokens({value})) out.push_back(name_of(t));
  return out;
}

// The directive names of each robots meta content and of each X-Robots-Tag
// value of a page, in order. Ten rules ask which words the values declare:
// the values are split once per page while the page's view is the thread's
// own and d its raw document (else once per call).
struct Declared {
  std::vector<Names> metas, headers;
};

Declared declared_of(base::Crawl& c, const std::string& u, const Document& d) {
  Declared out;
  for (const auto& v : *metas_of(d)) out.metas.push_back(names_in(v));
  for (const auto& v : c.x_robots(u)) out.headers.push_back(names_in(v));
  return out;
}

template <class Fn>
auto with_declared(base::Crawl& c, const std::string& u, const Document& d, Fn fn) {
  base::PageView* v = base::ViewScope::active();
  if (v && v->url() == u && v->doc().get() == &d)
    return fn(v->cache<Declared>("indexation:declared", [&] { return declared_of(c, u, d); }));
  return fn(declared_of(c, u, d));
}

bool declares(const Names& names, std::string_view word) {
  return std::find(names.begin(), names.end(), word) != names.end();
}

// How many of the values declare the word (has() over their names).
int declaring(const std::vector<Names>& values, std::string_view word) {
  return static_cast<int>(
      std::count_if(values.begin(), values.end(), [&](const Names& n) { return declares(n, word); }));
}

std::vector<std::string> combined(base::Crawl& c, const std::string& u, const Document& d) {
  std::vector<std::string> all = *metas_of(d);
  for (auto& v : c.x_robots(u)) all.push_back(std::move(v));
  return all;
}

// Unknown tokens first; else pieces that hold several known directives
// separated by blanks, which carry the severity "review" in the finding
// itself (so no state is shared between the page-pass workers).
base::Verdict bad_tokens(const std::vector<std::string>& values) {
  std::vector<std::string> bad, spaced_pieces;
  for (const auto& v : values) {
    for (const auto& p : split_directives(v))
      if (spaced(p)) spaced_pieces.push_back(p);
    for (const auto& t : tokens({v})) {
      std::string n = name_of(t);
      if (in(ROBOTS_OK(), n)) continue;
      if (in(ROBOTS_KEYED(), n) && t.find(':') != std::string::npos) continue;
      bad.push_back(t);
    }
  }
  if (!bad.empty()) {
    std::string out = "unknown robots values: ";
    for (size_t i = 0; i < bad.size() && i < 5; ++i) out += (i ? ", " : "") + bad[i];
    return out;
  }
  if (spaced_pieces.empty()) return {};
  const std::string& p = spaced_pieces.front();
  std::string read;
  for (const auto& w : core::text::split(p)) read += (read.empty() ? "" : ", ") + w;
  return base::Verdict("rules separated by spaces, not commas: " + core::text::cut(p, 60) + " (read here as " + read +
                           "; Google documents comma-separated rules only)",
                       "review");
}

// The moment an unavailable_after date names: an Internet message date
// (which also reads "DD Mon YYYY HH:MM:SS ZONE"), then ISO 8601 (with Z as
// +00:00); a time without zone is UTC.
std::optional<double> read_date(const std::string& s) {
  if (auto t = core::time::parse_rfc5322(s)) return t->epoch;
  std::string z;
  for (char ch : s) z += ch == 'Z' ? std::string("+00:00") : std::string(1, ch);
  return core::time::parse_iso(z);
}

std::string unavailable(const std::vector<std::string>& values, std::optional<double> fixed_now) {
  static const core::regex::Regex PIECE(R"(unavailable_after\s*:)", core::regex::IGNORECASE);
  static const core::regex::Regex ANY(R"(unavailable_after\s*:\s*(.+)$)", core::regex::IGNORECASE);
  std::vector<std::string> dates;
  for (const auto& v : values)
    for (const auto& p : split_directives(v))
      if (PIECE.match(p)) dates.push_back(core::text::strip(std::string_view(p).substr(p.find(':') + 1)));
  if (dates.empty())
    for (const auto& v : values)
      if (auto m = ANY.search(v)) dates.push_back(core::text::strip(m->view(1)));
  for (const auto& s : dates) {
    auto t = read_date(s);
    if (!t) return "unavailable_after does not parse: " + core::text::cut(s, 60);
    if (*t < fixed_now.value_or(core::time::now())) return "unavailable_after date has passed: " + core::text::cut(s, 60);
  }
  return "";
}

}  // namespace

void robots_meta_rules(RunState& x) {
  auto& c = x.c;
  base::Crawl* cp = &c;
  const std::string needs = x.hdr("raw HTML + headers");
  auto doc_rule = [&](base::PageFn fn, const char* id, std::string n) {
    base::PageOpts o;
    o.needs = std::move(n);
    o.name = id;
    return base::check_pages(c, x.allhtml, std::move(fn), o);
  };
  auto count_dir = [&](std::string word, const char* id) {
    return doc_rule(
        [cp, word](const std::string& u, const Document* d) -> base::Verdict {
          const int n = with_declared(*cp, u, *d, [&](const Declared& k) {
            return declaring(k.metas, word) + declaring(k.headers, word) + declaring(k.metas, "none") +
                   declaring(k.headers, "none");
          });
          return n > 1 ? word + " declared " + std::to_string(n) + " times (meta and X-Robots-Tag)" : std::string();
        },
        id, needs);
  };
  x.R["IN-061"] = count_dir("nofollow", "IN-061");
  x.R["IN-062"] = count_dir("noindex", "IN-062");
  x.R["IN-094"] = doc_rule(
      [cp](const std::string& u, const Document* d) -> base::Verdict {
        // The page's rel links, read once for the page facts: one target
        // each rel=next or rel=prev link with an href.
        RelLinks own;
        const RelLinks& rel = rel_links(*cp, u, *d, own);
        std::string out;
        for (const auto& [name, targets] : {std::pair{"next", &rel.next}, std::pair{"prev", &rel.prev}}) {
          const size_t n = targets->size();
          if (n >= 2) out += (out.empty() ? "" : ", ") + std::to_string(n) + " rel=" + name;
        }
        return out;
      },
      "IN-094", "");
  auto both = [&](std::string word) {
    return base::needs_headers(
        c, x.allhtml,
        [cp, word](const std::string& u) -> base::Verdict {
          const auto r = cp->resp(u);
          if (!r || core::text::lower(r->robots).find(word) == std::string::npos) return std::string();
          for (const auto& v : cp->x_robots(u))
            if (core::text::lower(v).find(word) != std::string::npos)
              return word + " in meta robots and in X-Robots-Tag";
          return std::string();
        },
        "raw HTML + headers");
  };
  x.R["IN-065"] = both("nofollow");
  x.R["IN-067"] = both("noindex");
  auto directive = [&](std::string word, std::string label, const char* id) {
    return doc_rule(
        [cp, word, label](const std::string& u, const Document* d) -> base::Verdict {
          return with_declared(*cp, u, *d, [&](const Declared& k) -> std::string {
            if (declaring(k.metas, word)) return label + " in meta robots";
            if (declaring(k.headers, word)) return label + " in X-Robots-Tag";
            return std::string();
          });
        },
        id, needs);
  };
  x.R["IN-095"] = directive("nofollow", "nofollow", "IN-095");
  x.R["IN-096"] = directive("noimageindex", "noimageindex", "IN-096");
  x.R["IN-097"] = directive("noindex", "noindex", "IN-097");
  x.R["IN-100"] = directive("none", "the robots rule none", "IN-100");
  x.R["IN-101"] = directive("nosnippet", "nosnippet", "IN-101");
  x.R["IN-102"] = directive("notranslate", "notranslate", "IN-102");
  x.R["IN-084"] = directive("noodp", "noodp", "IN-084");
  x.R["IN-119"] = directive("noydir", "noydir", "IN-119");
  x.R["IN-111"] = doc_rule(
      [cp](const std::string& u, const Document* d) { return bad_tokens(combined(*cp, u, *d)); }, "IN-111", needs);
  const std::optional<double> now = x.now;
  x.R["IN-106"] = doc_rule(
      [cp, now](const std::string& u, const Document* d) {
        return base::Verdict(unavailable(combined(*cp, u, *d), now));
      },
      "IN-106", needs);
}

}  // namespace checks::indexation
