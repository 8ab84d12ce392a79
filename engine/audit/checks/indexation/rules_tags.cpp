// Soft-404 titles, analytics and tag-manager identifiers given twice or
// missing, and GET search forms whose result URLs a search engine may crawl.
#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "checks/indexation/run_state.h"
#include "core/text.h"

namespace checks::indexation {

namespace {

using base::Document;
using core::regex::Regex;

constexpr std::string_view MARKERS[] = {"G-", "UA-", "GTM-"};

bool marked(std::string_view s) {
  return std::any_of(std::begin(MARKERS), std::end(MARKERS),
                     [&](std::string_view m) { return s.find(m) != std::string_view::npos; });
}

}  // namespace

// The rules and the page facts that read it share the page view's cache
// (each worker writes only its own page's view).
std::string page_tags(base::Crawl& c, const std::string& u) {
  base::PageView* v = base::ViewScope::active();
  if (v && v->url() == u)
    return v->cache<std::string>("indexation:tags", [&] {
      const std::optional<std::string>& raw = v->raw();  // read in place, not copied
      return tag_text(raw ? std::string_view(*raw) : std::string_view());
    });
  return tag_text(c.raw(u).value_or(std::string()));
}

std::string tag_text(std::string_view raw) {
  // The markers are ASCII, so bytes that do not decode cannot form one.
  if (!marked(raw)) return "";
  // The lines of splitlines, read in place: most hold no marker.
  const std::string text = core::text::valid_utf8(raw);
  const std::string_view t(text);
  std::string out;
  bool first = true;
  for (size_t at = 0; at < t.size();) {
    const std::string_view line = core::text::next_line(t, at);
    if (!marked(line)) continue;
    if (!first) out += '\n';
    out += line;
    first = false;
  }
  return out;
}

std::vector<std::string> whole_ids(std::string_view t, const Regex& pattern) {
  std::vector<std::string> out;
  // Whether the text read so far is inside a URL's #fragment: from a "#" to
  // the next white space, quote, angle bracket, parenthesis or backtick.
  bool fragment = false;
  size_t scanned = 0;
  for (const auto& [b, e] : pattern.spans(t)) {
    for (; scanned < b; ++scanned) {
      const char ch = t[scanned];
      if (ch == '#') fragment = true;
      else if (core::text::is_space(static_cast<unsigned char>(ch)) ||
               std::string_view("\"'<>()`").find(ch) != std::string_view::npos)
        fragment = false;
    }
    // The head of a longer name: a "-" or ":" and a letter after the match,
    // as in GTK-Doc's anchors ("#G-POLLABLE-RETURN-WOULD-BLOCK:CAPS").
    const bool head = e + 1 < t.size() && (t[e] == '-' || t[e] == ':') &&
                      ((t[e + 1] >= 'A' && t[e + 1] <= 'Z') || (t[e + 1] >= 'a' && t[e + 1] <= 'z'));
    if (!fragment && !head) out.emplace_back(t.substr(b, e - b));
  }
  return out;
}

bool names_tag_id(std::string_view t) {
  return !whole_ids(t, tables().GA_ID).empty() || !whole_ids(t, tables().GTM_ID).empty();
}

std::string tag_ids(std::string_view t, const Regex& pattern, const std::vector<const Regex*>& loaders,
                    std::string_view label) {
  if (t.empty()) return "";
  std::set<std::string> found;
  for (auto& id : whole_ids(t, pattern)) found.insert(std::move(id));
  if (found.size() >= 2)
    return std::to_string(found.size()) + " " + std::string(label) + " IDs: " +
           core::text::join(std::vector<std::string>(found.begin(), found.end()), ", ");
  for (const Regex* re : loaders) {
    std::vector<std::string> order;
    std::unordered_map<std::string, int> n;
    for (const auto& m : re->finditer(t))
      if (n[m.group(1)]++ == 0) order.push_back(m.group(1));
    for (const auto& id : order)
      if (n[id] > 1) return std::string(label) + " " + id + " loaded " + std::to_string(n[id]) + " times";
  }
  return "";
}

std::string title_h1_text(const Document& d) {
  if (!d.is_html()) return core::text::join(d.xpath_strings(std::string(base::TITLE) + "//text() | //h1//text()"), " ");
  const std::vector<core::html::Node> titles = base::xpath(d, base::TITLE);
  const auto els = base::elements(d);
  // The places in the element list of every h1 and of the title elements
  // the expression selects, from the list's tag index, ascending.
  std::vector<uint32_t> read;
  if (const auto* h1 = els->of_tag("h1")) read = *h1;
  if (!titles.empty())
    if (const auto* all_titles = els->of_tag("title"))
      for (const uint32_t i : *all_titles)
        if (std::find(titles.begin(), titles.end(), els->all[i]) != titles.end()) read.push_back(i);
  std::sort(read.begin(), read.end());
  std::string out;
  bool first = true;
  std::vector<core::html::Node> after;  // where the walk goes on once a subtree is done
  // i: the first place after the subtrees read so far; an element inside
  // one of them is not read again.
  size_t i = 0;
  for (const uint32_t at : read) {
    if (at < i) continue;
    const core::html::Node e = els->all[at];
    // Every text node of e's subtree in document order; the elements inside
    // it are passed over, so each text comes once.
    for (core::html::Node n = e.first(); n;) {
      if (n.is_text()) {
        if (!first) out += ' ';
        out += n.content();
        first = false;
      }
      if (core::html::Node child = n.first()) {
        after.push_back(n.next());
        n = child;
        continue;
      }
      n = n.next();
      while (!n && !after.empty()) {
        n = after.back();
        after.pop_back();
      }
    }
    i = els->end[at];
  }
  return out;
}

std::string soft_404(const Document& d) {
  const std::string t = title_h1_text(d);
  auto m = tables().SOFT404.search(t);
  if (!m) return "";
  return "phrase \"" + m->group() + "\" in the title or H1 of a 200 page";
}

void tag_rules(RunState& x) {
  auto& c = x.c;
  const SitePtr s = x.site;

  // IN-078, stored again as IN-083: a not-found phrase in the title or H1.
  x.R["IN-078"] =
      x.page_check([](const std::string&, const Document* d) -> base::Verdict { return soft_404(*d); }, "IN-078");
  x.R["IN-083"] = x.R["IN-078"];

  // IN-016B and IN-017B: analytics and tag-manager identifiers, read from the
  // raw body so that scripts and comments count.
  static const Regex GA_GTAG(R"(gtag/js\?id=(G-[A-Z0-9]+|UA-[\d-]+))");
  static const Regex GA_CONFIG(R"(['"]config['"]\s*,\s*['"](G-[A-Z0-9]+|UA-[\d-]+))");
  static const Regex GTM_JS(R"(gtm\.js\?id=(GTM-[A-Z0-9]+))");
  static const Regex GTM_LAYER(R"(['"]dataLayer['"]\s*,\s*['"](GTM-[A-Z0-9]+))");
  auto ids = [&c](const Regex& pattern, std::vector<const Regex*> loaders, std::string label) {
    return [&c, &pattern, loaders = std::move(loaders), label = std::move(label)](
               const std::string& u, const Document*) -> base::Verdict {
      return tag_ids(page_tags(c, u), pattern, loaders, label);
    };
  };
  const Tables& T = tables();
  x.R["IN-016B"] = x.page_check(ids(T.GA_ID, {&GA_GTAG, &GA_CONFIG}, "Google Analytics"), "IN-016B", "", true);
  x.R["IN-017B"] = x.page_check(ids(T.GTM_ID, {&GTM_JS, &GTM_LAYER}, "Tag Manager"), "IN-017B", "", true);

  // IN-018B: indexable pages without any identifier while others carry one.
  // A page whose tag text the patterns cannot read is not checkable. Whether
  // a page names one is kept in its page facts.
  x.R["IN-018B"] = base::later(c, [s]() -> ResultValue {
    std::vector<std::string> untagged;
    size_t tagged = 0, unread = 0;
    for (const auto& u : *s->idx) {
      const Facts* fa = s->facts(u);
      if (!fa || fa->tags == Facts::TAGS_UNREAD) ++unread;
      else if (fa->tags == Facts::TAGS_NAMED) ++tagged;
      else untagged.push_back(u);
    }
    std::vector<Finding> f;
    if (tagged) {
      const std::string tail = tagged == 1 ? " other HTML page carries one" : " other HTML pages carry one";
      for (auto& u : untagged)
        f.push_back(finding(std::move(u), "no Google Analytics or Tag Manager ID, while " + std::to_string(tagged) + tail));
    }
    return result(std::move(f), static_cast<int64_t>(s->idx->size() - unread), static_cast<int64_t>(unread),
                  "raw HTML");
  });

  // IN-072B: GET forms with a text field whose result URLs robots.txt
  // allows and no crawled page at the form's address says noindex.
  std::unordered_set<std::string> noindexed;
  if (x.robots_known)
    for (const auto& u : x.allhtml)
      if (x.noindex(u)) noindexed.insert(u.substr(0, u.find('?')));
  x.R["IN-072B"] = base::later(c, [s, &c, noindexed = std::move(noindexed)]() -> ResultValue {
    // Per action: the first page with such a form and how many pages have
    // one (pages come in order, so a second form of a page finds the page last).
    struct Pages {
      const std::string* first;
      const std::string* last;
      size_t n;
    };
    std::map<std::string, Pages, std::less<>> forms;
    // Whether a form's result URLs are crawlable, from its action and field
    // alone: worked out once for each pair of their texts' numbers, as a
    // site's search form comes back on every page of its templates.
    auto crawlable = [&](const std::string& action, std::string_view name) {
      if (!c.internal(action) || action.empty() || origin(action) != s->home) return false;
      const std::string probe = action + (action.find('?') != std::string::npos ? "&" : "?") + std::string(name) + "=x";
      if (c.disallowed(probe, "Googlebot")) return false;
      return !noindexed.count(action.substr(0, action.find('?')));
    };
    std::unordered_map<uint64_t, bool> known;
    int64_t j = 0;
    for (const auto& u : *s->allhtml) {
      const Facts* f = s->facts(u);
      if (!f || !f->tree) continue;
      ++j;
      const Facts::Read read = f->read(*s->texts);
      for (size_t i = 0, n = read.n_forms(); i < n; ++i) {
        const Facts::Form form = read.form(i);
        auto [ok, first_time] = known.try_emplace(uint64_t{form.action} << 32 | form.name, false);
        if (first_time) ok->second = crawlable(std::string(s->text(form.action)), s->text(form.name));
        if (!ok->second) continue;
        const std::string_view action = s->text(form.action);
        auto it = forms.find(action);
        if (it == forms.end()) {
          forms.emplace(std::string(action), Pages{&u, &u, 1});
        } else if (*it->second.last != u) {
          it->second.last = &u;
          ++it->second.n;
        }
      }
    }
    std::vector<Finding> out;
    for (const auto& [action, pages] : forms) {
      const size_t n = pages.n;
      out.push_back(finding(*pages.first, "GET form to " + action +
                                              " makes crawlable result URLs (not disallowed, and no crawled result "
                                              "says noindex), on " +
                                              std::to_string(n) + " HTML page" + (n == 1 ? "" : "s")));
    }
    return result(std::move(out), j, static_cast<int64_t>(s->allhtml->size()) - j,
                  "raw HTML + robots.txt + responses");
  });
}

}  // namespace checks::indexation
