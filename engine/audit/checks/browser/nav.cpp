// TE-038: the site navigation of the pages of one page family, each page
// compared with the family's first page for the order of the shared links
// and, where that agrees, for their labels.
#include <any>
#include <map>
#include <memory>
#include <set>

#include "checks/browser/browser.h"
#include "core/pool.h"
#include "core/regex.h"
#include "core/text.h"
#include "vekra_templates/vekra_templates.h"

namespace checks::browser {

namespace {

namespace rx = core::regex;

// Containers of page-own navigation, by class, label or id.
const rx::Regex& OWN_NAV() {
  static const rx::Regex r(
      "pagination|pager|paging|post-nav|posts-nav|nav-links|nav-previous|nav-next|breadcrumb|page-numbers",
      rx::IGNORECASE);
  return r;
}
// Step links: numbers, first/last, arrows, next/previous words.
const rx::Regex& STEP() {
  static const rx::Regex r(
      "^\\W*(?:\\d+|first|last)\\W*$|^\\s*[\u00ab\u00bb\u2039\u203a\u2190\u2192<>]+\\s*$|"
      "^\\W*(?:next|previous|prev|older|newer|suivant|pr\u00e9c\u00e9dent|weiter|zur\u00fcck|siguiente|anterior|"
      "volgende|vorige|pr\u00f3xim[oa]|successiv[oa]|precedente)\\b",
      rx::IGNORECASE);
  return r;
}
// Screen-reader-only class names, as whole tokens.
const rx::Regex& SR_ONLY() {
  static const rx::Regex r(
      "(^|\\s)(sr-only|visually-hidden|visuallyhidden|screen-reader-text|screen-reader-only|a11y-hidden|"
      "u-hidden-visually|hidden-visually)(\\s|$)");
  return r;
}

constexpr size_t MAX_LINKS = 60;
constexpr size_t LABEL_CHARS = 60;

std::string attr(base::Node e, std::string_view name) {
  auto v = e.attr(name);
  return v ? std::string(*v) : std::string();
}

using Labels = std::map<std::string, std::set<std::string>>;

Labels labels(const std::vector<NavLink>& seq) {
  Labels m;
  for (const auto& [link, text] : seq)
    if (!text.empty()) m[link].insert(text);
  return m;
}

std::vector<std::string> first_seen(const std::vector<std::string>& xs) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const auto& x : xs)
    if (seen.insert(x).second) out.push_back(x);
  return out;
}

}  // namespace

std::string label(base::Node a) {
  std::string text;
  std::vector<base::Node> stack;
  for (base::Node k = a.first(); k; k = k.next()) stack.push_back(k);
  std::reverse(stack.begin(), stack.end());
  while (!stack.empty()) {
    base::Node n = stack.back();
    stack.pop_back();
    if (n.is_text()) {
      text += n.content();
    } else if (n.is_element()) {
      const std::string cls = attr(n, "class");
      if (n.has("hidden") || SR_ONLY().search(cls)) continue;
      std::vector<base::Node> kids;
      for (base::Node k = n.first(); k; k = k.next()) kids.push_back(k);
      for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(*it);
    }
  }
  return base::squash(text);
}

bool page_own(base::Node a) {
  for (const auto& w : core::text::split(core::text::lower(attr(a, "rel"))))
    if (w == "next" || w == "prev" || w == "previous") return true;
  for (base::Node e = a.parent(); e; e = e.parent()) {
    const std::string_view tag = e.tag();
    if (tag == "nav" || tag == "ol" || tag == "ul" || tag == "div") {
      const std::string t = attr(e, "class") + " " + attr(e, "aria-label") + " " + attr(e, "id");
      if (OWN_NAV().search(t)) return true;
    }
    if (tag == "nav" || tag == "header" || tag == "body") break;
  }
  const std::string l = label(a);
  return STEP().match(l).has_value();
}

Nav nav(const std::string& u, const base::Document& d) {
  Nav out;
  out.family = base::per_document<std::string>(d, "vekra_templates:name",
                                               [&] { return vekra_templates::template_of_doc(u, &d).name; });
  for (const auto& a : base::xpath(d, "//nav//a[@href] | //header//a[@href]")) {
    if (out.links.size() >= MAX_LINKS) break;
    if (page_own(a)) continue;
    const std::string href = core::text::strip(attr(a, "href"));
    if (href.empty() || href.starts_with("#") || href.starts_with("javascript:")) continue;
    std::string target = base::normalize(href, u);
    if (target.empty()) continue;
    out.links.emplace_back(std::move(target), core::text::cut(label(a), LABEL_CHARS));
  }
  return out;
}

namespace {

// A TE-038 finding as the pass keeps it until the rule resolves: the page
// and, for a link labelled otherwise, the numbers of the link and the two
// labels in the families' text pool (the same links and labels stand on
// many pages), so a page's finding costs 16 bytes, not two strings.
struct Found {
  static constexpr uint32_t ORDER = ~uint32_t(0);  // link: the links in another order
  base::UrlId page;
  uint32_t link = ORDER, here = 0, there = 0;
};

// One page family of TE-038: its first page's navigation (what every later
// page is compared with), its number of pages and the findings so far.
struct Family {
  std::string ref_url;
  std::vector<std::string> ref_order;
  std::set<std::string> ref_set;
  Labels ref_labels;
  long long members = 0;
  std::vector<Found> findings;
};

struct Families {
  std::vector<Family> list;  // in the order of their first pages
  std::map<std::string, size_t> at;
  core::text::Pool texts;  // the findings' links and labels

  // Adds the page's navigation: the first of its family becomes the
  // reference, every later one is compared with it at once.
  void add(base::UrlId id, const std::string& u, const Nav& here) {
    auto [it, fresh] = at.emplace(here.family, list.size());
    if (fresh) {
      Family f;
      f.ref_url = u;
      for (const auto& l : here.links) f.ref_order.push_back(l.first);
      f.ref_set = std::set<std::string>(f.ref_order.begin(), f.ref_order.end());
      f.ref_labels = labels(here.links);
      f.members = 1;
      list.push_back(std::move(f));
      return;
    }
    Family& F = list[it->second];
    ++F.members;
    std::vector<std::string> order;
    for (const auto& l : here.links) order.push_back(l.first);
    const std::set<std::string> here_set(order.begin(), order.end());
    std::vector<std::string> shared;
    for (const auto& l : order)
      if (F.ref_set.count(l)) shared.push_back(l);
    const std::vector<std::string> common = first_seen(shared);
    std::vector<std::string> ref_common;
    for (const auto& l : first_seen(F.ref_order))
      if (here_set.count(l)) ref_common.push_back(l);
    if (common != ref_common) {
      F.findings.push_back({id});
      return;
    }
    const Labels mine = labels(here.links);
    for (const auto& h : common) {
      auto a = mine.find(h);
      auto b = F.ref_labels.find(h);
      if (a == mine.end() || b == F.ref_labels.end()) continue;
      bool share = false;
      for (const auto& t : a->second) share = share || b->second.count(t) > 0;
      if (share) continue;
      F.findings.push_back({id, texts.add(h), texts.add(*a->second.begin()), texts.add(*b->second.begin())});
      return;
    }
  }
};

// TE-038's part of the page pass: the navigation is read on the workers and
// folded in on commit, which comes in ascending URL order, the order of the
// crawl's HTML pages. So a family's first page is known before its others,
// and only each family's reference navigation and the findings are kept,
// never a navigation per page.
class LayoutPass : public base::Collector {
 public:
  LayoutPass(base::Crawl& c, std::shared_ptr<Families> out) : c_(c), out_(std::move(out)) {}
  std::any compute(base::PageView& v) override {
    const base::DocPtr& d = v.rendered();
    if (!d) return std::any();
    return std::any(nav(v.url(), *d));
  }
  void commit(base::UrlId id, std::any&& value) override {
    if (!value.has_value()) return;
    const Nav& n = std::any_cast<const Nav&>(value);
    if (!n.links.empty()) out_->add(id, c_.url_of(id), n);
  }

 private:
  base::Crawl& c_;
  std::shared_ptr<Families> out_;
};

}  // namespace

base::DeferredPtr layout(base::Crawl& c, const std::string& why) {
  std::vector<std::string> pages;
  for (const auto& u : c.html())
    if (c.rendered().contains(u)) pages.push_back(u);
  auto families = std::make_shared<Families>();
  auto pass = std::make_shared<LayoutPass>(c, families);
  base::detail::add_collector(c, pass, pages);
  const long long html_n = static_cast<long long>(c.html().size());
  const bool rendered = !c.rendered().empty();
  // The findings are written out one at a time from the families' numbers
  // (16 bytes a finding), never held as strings all at once: on a large
  // site most pages have one.
  return base::make_written([&c, families, html_n, rendered, why](base::FindingSink& out) {
    base::CheckResult r;
    const core::text::Pool& texts = families->texts;
    const std::string order = "the navigation shows its links in another order than on ";
    std::string detail;
    for (const auto& f : families->list) {
      if (f.members < 2) continue;
      r.pages_judged += f.members;
      for (const Found& x : f.findings) {
        if (x.link == Found::ORDER) {
          detail = order + f.ref_url;
        } else {
          detail = "the link to " + core::text::cut(texts[x.link], 80) + " reads \"" + std::string(texts[x.here]) +
                   "\" here and \"" + std::string(texts[x.there]) + "\" on " + f.ref_url;
        }
        out.put(c.url_of(x.page), detail);
      }
    }
    if (!rendered) return base::CheckResult{{}, 0, html_n, why};
    r.pages_not_checkable = html_n - r.pages_judged;
    r.needs =
        "rendered HTML of 2 or more pages of one family with links in their navigation (pages alone in their "
        "family, or with no navigation links, have nothing to compare with)";
    return r;
  });
}

}  // namespace checks::browser
