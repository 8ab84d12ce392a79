// Canonicals given in the HTML and the header, language conflicts, pages
// canonicalised to a translation, and resources robots.txt keeps out.
#include <algorithm>
#include <unordered_map>

#include "checks/indexation/facts.h"
#include "checks/indexation/run_state.h"
#include "core/text.h"

namespace checks::indexation {

namespace {

using base::Document;

// Empty parts are kept and there is at least one part: "en--us" gives "en", "" and "us", and an
// empty input gives one empty string.
std::vector<std::string> split_on(std::string_view s, char sep) {
  std::vector<std::string> out;
  size_t i = 0;
  while (true) {
    size_t j = s.find(sep, i);
    out.emplace_back(s.substr(i, j == std::string_view::npos ? std::string_view::npos : j - i));
    if (j == std::string_view::npos) return out;
    i = j + 1;
  }
}

// Tests ASCII letters or digits only. An empty string passes, so callers check the length first.
bool all_of_kind(std::string_view s, bool letters) {
  return std::all_of(s.begin(), s.end(), [&](char ch) {
    return letters ? ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z')) : (ch >= '0' && ch <= '9');
  });
}

}  // namespace

// The region subtag of a language tag, lower case; "" when it has none.
std::string region(std::string_view t) {
  auto parts = split_on(core::text::lower(t), '-');
  // Starts at 1 because the first part is the primary language, which may itself have two letters.
  for (size_t i = 1; i < parts.size(); ++i) {
    const auto& p = parts[i];
    // Two letters or three digits make a region: "zh-Hant-TW" gives "tw" and "es-419" gives "419",
    // while "sr-Latn" gives none because "latn" is too long.
    if ((p.size() == 2 && all_of_kind(p, true)) || (p.size() == 3 && all_of_kind(p, false))) return p;
  }
  return "";
}

// Whether two language tags name different languages or regions.
bool differ(std::string_view a, std::string_view b) {
  auto primary = [](std::string_view t) { return core::text::lower(t.substr(0, t.find('-'))); };
  if (primary(a) != primary(b)) return true;
  std::string ra = region(a), rb = region(b);
  // A region counts only when both tags have one: "en" and "en-GB" agree, "en-US" and "en-GB"
  // differ.
  return !ra.empty() && !rb.empty() && ra != rb;
}

// The language conflict of a page: lang against xml:lang (the rule's own
// severity), else against the page's own hreflang or its Content-Language
// (severity "review", carried by the verdict itself).
base::Verdict langs(base::Crawl& c, const std::string& u, const Document& d) {
  const std::string a = core::text::strip(c.html_attr(u, "lang").value_or(""));
  const std::string xl = core::text::strip(c.html_attr(u, "xml:lang").value_or(""));
  // Stricter than differ: the whole tags are compared apart from case, so lang=en with
  // xml:lang=en-GB is already a conflict.
  if (!a.empty() && !xl.empty() && core::text::lower(a) != core::text::lower(xl)) return "lang=" + a + ", xml:lang=" + xl;
  // The remaining comparisons all measure against lang, so without it there is nothing to judge.
  if (a.empty()) return {};
  const std::string base_url = c.base_of(u, d);
  std::vector<std::string> own;
  for (const auto& el : base::tagged(d, "link")) {
    if (!el.has("hreflang") || !el.has("href")) continue;
    auto rels = core::text::split(core::text::lower(el.get("rel").value_or("")));
    if (std::find(rels.begin(), rels.end(), "alternate") == rels.end()) continue;
    // Only an alternate link that resolves to the page itself says what language the page claims;
    // links to its translations are skipped.
    if (base::normalize(el.get("href").value_or(""), base_url) == u)
      own.push_back(core::text::strip(el.get("hreflang").value_or("")));
  }
  for (const auto& e : c.link_header(u, "alternate")) {
    auto it = e.params.find("hreflang");
    if (e.target == u && it != e.params.end() && !it->second.empty()) own.push_back(core::text::strip(it->second));
  }
  // "x-default" names no language, and would otherwise differ from every lang value.
  own.erase(std::remove_if(own.begin(), own.end(),
                           [](const std::string& h) { return h.empty() || core::text::lower(h) == "x-default"; }),
            own.end());
  std::vector<std::string> values;
  for (const auto& v : c.header(u, "content-language")) values.push_back(core::text::strip(v));
  // Used only when one header value names one language; "de, en" or a repeated header gives no
  // single language to compare with.
  const std::string cl =
      values.size() == 1 && values[0].find(',') == std::string::npos ? values[0] : std::string();
  std::string m;
  // One agreeing hreflang is enough to clear the page. With lang=en, the values "de" and "en-GB"
  // give no conflict, while "de" and "fr" do, and the message names the first.
  if (!own.empty() && std::all_of(own.begin(), own.end(), [&](const std::string& h) { return differ(a, h); }))
    m = "lang=" + a + ", its own hreflang=" + own.front();
  // Reached with an empty message only, so a hreflang conflict takes precedence over this one.
  if (m.empty() && !cl.empty() && differ(a, cl)) m = "lang=" + a + ", Content-Language: " + cl;
  if (m.empty()) return {};
  return base::Verdict(m, "review");
}

void lang_rules(RunState& x) {
  auto& c = x.c;
  base::Crawl* cp = &c;
  x.R["IN-027"] = base::needs_headers(
      c, x.allhtml,
      [cp](const std::string& u) -> base::Verdict {
        const auto r = cp->resp(u);
        const std::string h = r ? std::string(r->canonical) : std::string();
        if (h.empty()) return std::string();
        auto L = cp->link_header(u, "canonical");
        // Having both sources is the finding in itself; the two addresses are not compared, so
        // identical ones are reported too.
        if (L.empty()) return std::string();
        return "canonical in HTML (" + h + ") and in the Link header (" + L.front().target + ")";
      },
      "raw HTML + headers");
  {
    base::PageOpts o;
    o.needs = x.hdr(
        "raw HTML + headers (lang against xml:lang: fail; lang against the page's own hreflang or its "
        "Content-Language: review, a tool convention)");
    o.name = "IN-029B";
    x.R["IN-029B"] = base::check_pages(
        c, x.allhtml, [cp](const std::string& u, const Document* d) { return langs(*cp, u, *d); }, o);
  }

  // Resources that robots.txt keeps from Google's crawlers (RES_AGENTS),
  // counted in the page pass: read from the page facts once it is over.
  FactsMap F = x.F;
  auto texts = x.texts;
  // The page lists are the crawl's own, which outlive the resolution.
  const vekra_crawldb::HtmlPages* idx = &x.idx;
  // The kind indexes both RES_KINDS and RES_AGENTS. The captures are copies of the handles and a
  // pointer to the page list, so the deferred call does not go through x.
  auto blocked_res = [F, texts, idx](size_t kind) -> ResultValue {
    std::vector<Finding> f;
    int64_t n = 0;
    for (const auto& u : *idx) {
      const Facts* facts = F->get(u);
      // A page without a parsed tree is not judged. With 10 indexable pages and 8 trees, the
      // result counts 8 judged and 2 not checkable.
      if (!facts || !facts->tree) continue;
      ++n;
      const Facts::Blocked b = facts->read(*texts).blocked(kind);
      if (b.count)
        f.push_back(finding(u, std::to_string(b.count) + " " + std::string(RES_KINDS[kind]) + " files disallowed for " +
                                   std::string(RES_AGENTS[kind]) + ", first " + std::string((*texts)[b.first])));
    }
    return result(std::move(f), n, static_cast<int64_t>(idx->size()) - n, "raw HTML + robots.txt");
  };
  x.R["IN-030"] = base::later(c, [blocked_res] { return blocked_res(0); });
  x.R["IN-031"] = base::later(c, [blocked_res] { return blocked_res(1); });
  x.R["IN-032"] = base::later(c, [blocked_res] { return blocked_res(2); });

  // IN-039: a page whose canonical is an HTML page in another language.
  const std::vector<std::string>* allhtml = &x.allhtml;
  // Copied now, because the deferred function below must not reach back into x.
  const int64_t untested = x.untested;
  x.R["IN-039"] = base::later(c, [cp, F, texts, allhtml, untested]() -> ResultValue {
    auto lang_of = [&](const std::string& u) {
      const Facts* f = F->get(u);
      return f ? std::string((*texts)[f->lang]) : std::string();
    };
    std::vector<Finding> f;
    for (const auto& u : *allhtml) {
      const auto r = cp->resp(u);
      const std::string k = r ? std::string(r->canonical) : std::string();
      // Skips pages with no canonical, those naming themselves, and those whose target is no HTML
      // page of the crawl, as its language could not be looked up.
      if (k.empty() || k == u || !cp->is_html(k)) continue;
      std::string lu = lang_of(u), lk = lang_of(k);
      // An unknown language on either side gives no finding. The stored values are compared whole,
      // not through differ, so "en" against "en-gb" counts as another language.
      if (!lu.empty() && !lk.empty() && lu != lk)
        f.push_back(finding(u, "lang " + lu + ", canonical " + k + " is lang " + lk));
    }
    return result(std::move(f), static_cast<int64_t>(allhtml->size()) - untested, untested, "raw HTML");
  });
}

}  // namespace checks::indexation
