// The accessibility run's page model: the operations every rule of the run
// is made from, over one crawl object.
//
// Every rule judges every HTML page on the tree `tree` picks for it (the
// rendered tree where the crawl rendered the page, else the raw tree). What
// many rules need of a page is computed once and kept in the page's view,
// in one entry ("a11y-page"): the tree the rules judge, the engine record,
// one visibility model per tree with the accessible names worked out on
// that tree, the tags and attribute names present and element lists by
// selection key. The first computation of each wins; the entry goes with
// the view, so it is dropped together with the page's trees and needs no
// lock. Each thread keeps where the entry of the view it asked about last
// is, so the rules of a page find it without a look-up.
//
// The visibility model's walk also lists the tree's elements in document
// order; the XPath texts the rules select with are answered from that list
// when they are one of the known forms (same elements, same order), so a
// page is walked once for all rules instead of once per rule. Any other
// XPath text is evaluated as it is.
//
// Thread-safety: a Run is made and its rules registered on the runner's
// main thread; the page judges run on the page-pass workers, each page on
// one thread, and read only that page's view and the crawl's loaded tables.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "checks/accessibility/model.h"
#include "checks/base/base.h"

namespace checks::accessibility {

using base::Verdict;
// (page URL, tree) -> "" for a pass, a detail, or (detail, "review").
using PageJudge = std::function<Verdict(const std::string& u, const Document& d)>;
// (element, tree) -> true when the element breaks the rule.
using ElementTest = std::function<bool(Node e, const Document& d)>;
using SelectorFn = std::function<std::vector<Node>(const std::string& u, const Document& d)>;
using LabelFn = std::function<std::string(const std::vector<Node>& bad)>;

// An element selector: an XPath text or a selector function.
struct Selector {
  std::string xpath;
  SelectorFn fn;
  Selector(const char* x) : xpath(x) {}
  Selector(std::string x) : xpath(std::move(x)) {}
  Selector(std::string_view x) : xpath(x) {}
  Selector(SelectorFn f) : fn(std::move(f)) {}
};
// A finding label: a text or a function of the offending elements.
struct Label {
  std::string text;
  LabelFn fn;
  Label(const char* t) : text(t) {}
  Label(std::string t) : text(std::move(t)) {}
  Label(LabelFn f) : fn(std::move(f)) {}
};

// One need of a quick page filter: a tag, or an attribute name ("aria-*":
// any attribute whose name begins with "aria-").
struct Need {
  bool tag = false;
  std::string name;
  bool operator==(const Need&) const = default;
};
using NeedList = std::vector<Need>;
// The needs of an XPath text, or none when it cannot be analysed.
std::optional<NeedList> needs_of(std::string_view xpath);

// The page's engine results and the engine rules that ran on it.
struct AxeRecord {
  core::Json results = core::Json::object();
  StrSet ran;
};

// What one page holds: its tags, its aria-* attributes and the attribute
// names the tree's model lists (Vis::LISTED), all from the model's walk;
// and, once a need asks for one, which of the other attribute names the
// run's rules ask about its elements carry (read in one pass over every
// element's attributes); a name no rule asks about is looked for when
// first asked.
struct Presence {
  const Vis* tree = nullptr;
  bool scanned = false;
  // The distinct attribute names the tree's elements carry, sorted: read in
  // one pass over the elements when a need first asks for a name the model
  // does not list (views into the tree, which lives as long as the entry).
  std::vector<std::string_view> names;
};

// The needs text of every rule.
inline constexpr std::string_view NEEDS =
    "the rendered page where the crawl rendered it (axe-core in Chrome for the rules that depend on style "
    "sheets), else the raw HTML";

// The run's form-field XPath.
inline constexpr std::string_view FIELDS =
    "//input[not(@type) or not(contains(' hidden submit button reset image ', concat(' ', "
    "translate(@type,'HIDENSUBMTOAGRBC','hidensubmtoagrbc'), ' ')))] | //textarea";

// A pending result stays pending: a Later that gives its result when run.
base::ResultValue flat(base::ResultValue r);

// Made with std::make_shared: every rule P registers holds the run, so the
// run lives as long as any deferred result of it.
class Run : public std::enable_shared_from_this<Run> {
 public:
  explicit Run(base::Crawl& c);

  base::Crawl& c;
  // The HTML pages, ascending by code points: the crawl's own list, which
  // outlives the run.
  const std::vector<std::string>* allhtml = nullptr;

  // The tree a page is judged on.
  const Document& tree(const std::string& u, const Document& d);
  // The rule's result: J over every HTML page.
  base::ResultValue P(PageJudge J, std::string name = "");
  const AxeRecord& axe_of(const std::string& u);
  // The engine's verdict where it ran `rule` on the page, else markup's
  // (a review finding carrying css when css is not empty).
  PageJudge by_axe(std::string rule, PageJudge markup, std::string css = "");
  const Vis& V(const Document& d);
  bool has(const std::string& u, const Document& d, const NeedList& needs);
  // The elements xpath selects on d, kept per page and key (first call wins).
  const std::vector<Node>& els(const std::string& u, const Document& d, const std::string& key,
                               std::string_view xpath);
  // The same list family for a selection that is no XPath: make() runs on
  // the first call for the page and key.
  const std::vector<Node>& els_of(const std::string& u, const std::string& key,
                                  const std::function<std::vector<Node>()>& make);
  // The elements with a role attribute whose first token is in rs, then
  // those that extra selects.
  SelectorFn with_role(StrSet rs, std::string extra = "");
  // The counting rule: "N label, first <tag>" over the offending elements.
  PageJudge count(Selector xpath, ElementTest cond, Label label, bool hidden = false);

  // The elements an XPath text selects on d, in document order.
  std::vector<Node> select(const Document& d, std::string_view xpath);

  // The shared name tests.
  // name(e, V(d), fc), worked out once per element and fc on a page: the
  // name and link rules ask for the names of the same links.
  // The name stays put as long as the page's view keeps its entries.
  const std::string& nm(Node e, const Document& d, bool fc = true);
  bool noname(Node e, const Document& d) { return blank(nm(e, d)); }
  bool aria_named(Node e, const Document& d);

  // One tree's entry in the page's view (run_model.cpp).
  struct Tree;

 private:
  base::PageView& view(const std::string& u);
  // The model of the tree d and the names worked out on it, made on the
  // first call for the tree within the page's view.
  Tree& model(const Document& d);
};

// Elements of e's subtree in document order (e first when self), elements
// only; stops and gives true at the first for which f is true.
template <class F>
bool any_in_subtree(Node e, bool self, F&& f) {
  if (self && f(e)) return true;
  std::vector<Node> stack;
  auto push_kids = [&](Node n) {
    size_t at = stack.size();
    for (Node c : n.children())
      if (c.is_element()) stack.push_back(c);
    std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(at), stack.end());
  };
  push_kids(e);
  while (!stack.empty()) {
    Node n = stack.back();
    stack.pop_back();
    if (f(n)) return true;
    push_kids(n);
  }
  return false;
}

}  // namespace checks::accessibility
