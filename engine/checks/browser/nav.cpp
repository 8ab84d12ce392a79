// TE-038: the site navigation of the pages of one page family, each page
// compared with the family's first page for the order of the shared links
// and, where that agrees, for their labels.
#include <map>
#include <set>

#include "checks/browser/browser.h"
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
  // The first two alternatives must cover the whole label, so "(3)" matches and "3 offices" does
  // not. The word list is tied only to the start and a word end, so "Next article" matches and
  // "Nextcloud" does not.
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
// Labels are cut to this length before they are compared, so two that differ only further on count
// as the same.
constexpr size_t LABEL_CHARS = 60;

std::string attr(base::Node e, std::string_view name) {
  auto v = e.attr(name);
  return v ? std::string(*v) : std::string();
}

using Labels = std::map<std::string, std::set<std::string>>;

// A link listed twice with different texts keeps both. A link whose texts are all empty gets no
// entry, so each set in the map holds at least one label, which layout() relies on when it quotes
// one.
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

// Walks the subtree with an explicit stack. Children are pushed in reverse so that they pop in
// document order, and text pieces are joined with nothing between them.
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
      // Skipping here drops the element with its whole subtree, since its children are never
      // pushed.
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
    // Tested after the container check, so the class, label or id of the nearest nav still counts,
    // while anything outside it does not.
    if (tag == "nav" || tag == "header" || tag == "body") break;
  }
  const std::string l = label(a);
  return STEP().match(l).has_value();
}

Nav nav(const std::string& u, const base::Document& d) {
  Nav out;
  out.family = vekra_templates::template_of_doc(u, &d).name;
  for (const auto& a : d.xpath("//nav//a[@href] | //header//a[@href]")) {
    // Counts kept links only; those skipped below do not use up the limit.
    if (out.links.size() >= MAX_LINKS) break;
    if (page_own(a)) continue;
    const std::string href = core::text::strip(attr(a, "href"));
    if (href.empty() || href.starts_with("#") || href.starts_with("javascript:")) continue;
    std::string target = base::normalize(href, u);
    if (target.empty()) continue;
    // A link with an empty label is kept: it still takes part in the order comparison, though not
    // in the label one.
    out.links.emplace_back(std::move(target), core::text::cut(label(a), LABEL_CHARS));
  }
  return out;
}

base::DeferredPtr layout(base::Crawl& c, const std::string& why) {
  // Shared with the deferred step, which runs on its own copy of the pointer. The family lists
  // there point at these strings, so the vector must not change once it is filled.
  auto pages = std::make_shared<std::vector<std::string>>();
  for (const auto& u : c.html())
    if (c.rendered().contains(u)) pages->push_back(u);
  auto seen = base::collect<Nav>(
      c, [](const std::string& u, const base::Document* d) -> std::optional<Nav> {
        if (!d) return std::nullopt;
        return nav(u, *d);
      },
      *pages, false, base::DocKind::rendered);
  const long long html_n = static_cast<long long>(c.html().size());
  const bool rendered = !c.rendered().empty();
  return base::later(c, [pages, seen, html_n, rendered, why]() -> base::ResultValue {
    std::vector<std::pair<std::string, std::vector<const std::string*>>> families;
    std::map<std::string, size_t> at;
    for (const auto& u : *pages) {
      const Nav* n = seen->get(u);
      if (!n || n->links.empty()) continue;
      // The size is read before the push, so it is the index a new family will get. For a known
      // family emplace changes nothing and returns the stored index.
      auto [it, fresh] = at.emplace(n->family, families.size());
      if (fresh) families.push_back({n->family, {}});
      families[it->second].second.push_back(&u);
    }
    base::CheckResult r;
    for (const auto& [family, members] : families) {
      if (members.size() < 2) continue;
      // The reference page counts as judged too: a family of three adds 3 here but can give at
      // most two findings.
      r.pages_judged += static_cast<long long>(members.size());
      const std::string& ref_url = *members[0];
      const Nav& ref = *seen->get(ref_url);
      std::vector<std::string> ref_order;
      for (const auto& l : ref.links) ref_order.push_back(l.first);
      const std::set<std::string> ref_set(ref_order.begin(), ref_order.end());
      const Labels ref_labels = labels(ref.links);
      for (size_t k = 1; k < members.size(); ++k) {
        const Nav& here = *seen->get(*members[k]);
        std::vector<std::string> order;
        for (const auto& l : here.links) order.push_back(l.first);
        const std::set<std::string> here_set(order.begin(), order.end());
        std::vector<std::string> shared;
        for (const auto& l : order)
          if (ref_set.count(l)) shared.push_back(l);
        const std::vector<std::string> common = first_seen(shared);
        std::vector<std::string> ref_common;
        // Both lists now hold the same links without repeats, so they can differ only in order.
        // With A B C D on the reference and B A C E here, B A C is compared with A B C and
        // reported; A C D here would pass, as a missing link alone is no difference.
        for (const auto& l : first_seen(ref_order))
          if (here_set.count(l)) ref_common.push_back(l);
        if (common != ref_common) {
          r.findings.push_back({*members[k], "the navigation shows its links in another order than on " + ref_url});
          continue;
        }
        const Labels mine = labels(here.links);
        for (const auto& h : common) {
          auto a = mine.find(h);
          auto b = ref_labels.find(h);
          // A link without visible text on either page has no label to compare.
          if (a == mine.end() || b == ref_labels.end()) continue;
          bool share = false;
          // One label in common is enough, so a link shown as "Home" and "Start" on one page
          // agrees with "Home" on the other.
          for (const auto& t : a->second) share = share || b->second.count(t) > 0;
          if (share) continue;
          // The quoted labels are the first in the sets' sort order, not necessarily the first on
          // the page.
          r.findings.push_back({*members[k], "the link to " + core::text::cut(h, 80) + " reads \"" + *a->second.begin() +
                                                 "\" here and \"" + *b->second.begin() + "\" on " + ref_url});
          // One finding per page: the first link with differing labels ends the comparison.
          break;
        }
      }
    }
    if (!rendered) return base::CheckResult{{}, 0, html_n, why};
    // Pages not rendered, without links or alone in their family all land here: of 10 HTML pages
    // with one family of 3 compared, 7 remain.
    r.pages_not_checkable = html_n - r.pages_judged;
    r.needs =
        "rendered HTML of 2 or more pages of one family with links in their navigation (pages alone in their "
        "family, or with no navigation links, have nothing to compare with)";
    return r;
  });
}

}  // namespace checks::browser
