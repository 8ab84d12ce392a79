#include "checks/accessibility/run_model.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>

#include "core/errors.h"
#include "core/html_attrs.h"

namespace checks::accessibility {

namespace {

// libxml2's translate() for ASCII tables: each character of `from` becomes
// the one at its place in `to`.
std::string translate(std::string_view s, std::string_view from, std::string_view to) {
  std::string out;
  for (char ch : s) {
    size_t at = from.find(ch);
    if (at == std::string_view::npos)
      out += ch;
    else if (at < to.size())
      out += to[at];
  }
  return out;
}

bool input_field(Node e) {
  auto ty = e.attr("type");
  if (!ty) return true;
  std::string t = " " + translate(*ty, "HIDENSUBMTOAGRBC", "hidensubmtoagrbc") + " ";
  return std::string_view(" hidden submit button reset image ").find(t) == std::string_view::npos;
}

bool input_button(Node e) {
  auto ty = e.attr("type");
  if (!ty) return false;
  return translate(*ty, "BUTON", "buton") == "button" || translate(*ty, "SUBMIT", "submit") == "submit" ||
         translate(*ty, "REST", "rest") == "reset";
}

bool any_aria(Node e) {
  for (std::string_view k : core::html::attribute_names(e))
    if (k.starts_with("aria-")) return true;
  return false;
}

constexpr std::string_view REFS_XP =
    "//*[@aria-labelledby or @aria-describedby or @aria-controls or @aria-owns or @aria-activedescendant or "
    "@aria-errormessage or @aria-details or @aria-flowto] | //label[@for]";

// A selection answered from the element list: the tags it can hold (none:
// any tag) and the test of one element with its tag. A selection of any
// tag whose every element carries an aria-* attribute (or, with
// or_label, is a label) reads only those elements; one whose every element
// carries the listed attribute `attr` reads only that attribute's holders.
struct Known {
  std::vector<std::string> tags;
  bool (*test)(Node, std::string_view);
  bool aria = false, or_label = false;
  std::string_view attr = {};
};

// The XPath texts the rules select with, answered from the element list.
const StrMap<Known>& known() {
  static const StrMap<Known> m = [] {
    StrMap<Known> k;
    auto any = [](Node, std::string_view) { return true; };
    k.emplace("//a[@href]", Known{{"a"}, [](Node e, std::string_view) { return e.has("href"); }});
    k.emplace(std::string(FIELDS), Known{{"input", "textarea"}, [](Node e, std::string_view t) {
                                           return t == "textarea" || input_field(e);
                                         }});
    k.emplace(std::string(FIELDS) + " | //select",
              Known{{"input", "textarea", "select"},
                    [](Node e, std::string_view t) { return t != "input" || input_field(e); }});
    k.emplace("//*[@aria-hidden='true']", Known{{},
                                                [](Node e, std::string_view) {
                                                  auto v = e.attr("aria-hidden");
                                                  return v && *v == "true";
                                                },
                                                false,
                                                false,
                                                "aria-hidden"});
    k.emplace("//details/summary", Known{{"summary"}, [](Node e, std::string_view) {
                                          Node p = e.parent();
                                          return p && p.tag() == "details";
                                        }});
    k.emplace(
        "//input[translate(@type,'BUTON','buton')='button' or translate(@type,'SUBMIT','submit')='submit' or "
        "translate(@type,'REST','rest')='reset']",
        Known{{"input"}, [](Node e, std::string_view) { return input_button(e); }});
    k.emplace(std::string(ARIA_EL), Known{{}, [](Node e, std::string_view) { return any_aria(e); }, true});
    k.emplace("//svg | //*[local-name()='svg']", Known{{"svg"}, any});
    k.emplace(std::string(REFS_XP),
              Known{{},
                    [](Node e, std::string_view t) {
                      // One pass over the element's attribute names.
                      for (std::string_view a : core::html::attribute_names(e))
                        if (a == "aria-labelledby" || a == "aria-describedby" || a == "aria-controls" ||
                            a == "aria-owns" || a == "aria-activedescendant" || a == "aria-errormessage" ||
                            a == "aria-details" || a == "aria-flowto" || (a == "for" && t == "label"))
                          return true;
                      return false;
                    },
                    true,
                    true});
    k.emplace("//body//*[@lang] | //body[@lang]", Known{{},
                                                        [](Node e, std::string_view t) {
                                                          if (t == "body") return true;
                                                          for (Node p = e.parent(); p; p = p.parent())
                                                            if (p.tag() == "body") return true;
                                                          return false;
                                                        },
                                                        false,
                                                        false,
                                                        "lang"});
    k.emplace(
        "//*[@aria-label or @aria-labelledby]",
        Known{{}, [](Node e, std::string_view) { return e.has("aria-label") || e.has("aria-labelledby"); }, true});
    k.emplace(
        "//a[@aria-label or @aria-labelledby] | //button[@aria-label or @aria-labelledby] | "
        "//*[@aria-label or @aria-labelledby][@role]",
        Known{{},
              [](Node e, std::string_view t) {
                return (e.has("aria-label") || e.has("aria-labelledby")) &&
                       (t == "a" || t == "button" || e.has("role"));
              },
              true});
    k.emplace("//meta[translate(@name,'VIEWPORT','viewport')='viewport']",
              Known{{"meta"}, [](Node e, std::string_view) {
                      auto n = e.attr("name");
                      return n && translate(*n, "VIEWPORT", "viewport") == "viewport";
                    }});
    k.emplace("//meta[translate(@http-equiv,'REFSH','refsh')='refresh']",
              Known{{"meta"}, [](Node e, std::string_view) {
                      auto n = e.attr("http-equiv");
                      return n && translate(*n, "REFSH", "refsh") == "refresh";
                    }});
    return k;
  }();
  return m;
}

// A union of simple steps ("//tag", "//tag[@attr]", "//*[@attr]"), as a
// test of one element; none for any other text.
struct Step {
  std::string tag, attr;         // "" for any
  std::optional<size_t> listed;  // attr's slot in Vis::LISTED
};
std::optional<std::vector<Step>> simple_steps(std::string_view xpath) {
  auto name_ok = [](std::string_view n) {
    if (n.empty()) return false;
    for (char ch : n)
      if (!((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '-')) return false;
    return true;
  };
  std::vector<Step> out;
  for (const auto& raw : core::text::split(xpath, "|")) {
    std::string p = trim(raw);
    if (p.rfind("//", 0) != 0) return std::nullopt;
    std::string_view rest = std::string_view(p).substr(2);
    Step st;
    size_t br = rest.find('[');
    std::string_view name = rest.substr(0, br);
    if (br != std::string_view::npos) {
      std::string_view pred = rest.substr(br);
      if (pred.size() < 4 || pred.substr(0, 2) != "[@" || pred.back() != ']') return std::nullopt;
      st.attr = std::string(pred.substr(2, pred.size() - 3));
      if (!name_ok(st.attr)) return std::nullopt;
      st.listed = Vis::listed(st.attr);
    }
    if (name == "*") {
      if (st.attr.empty()) return std::nullopt;
    } else if (name_ok(name)) {
      st.tag = std::string(name);
    } else {
      return std::nullopt;
    }
    out.push_back(std::move(st));
  }
  return out;
}

const std::optional<std::vector<Step>>& steps_of(std::string_view xpath) {
  thread_local StrMap<std::optional<std::vector<Step>>> memo;
  auto it = memo.find(xpath);
  if (it == memo.end()) it = memo.emplace(std::string(xpath), simple_steps(xpath)).first;
  return it->second;
}

}  // namespace

// One tree's model and the accessible names worked out on it, by node
// address with the name-from-content setting in the low bit.
struct Run::Tree {
  const Document* doc;
  std::unique_ptr<Vis> vis;
  std::unordered_map<uintptr_t, std::string> names;
};

namespace {

// What the run keeps of one page, in one entry of its view: the tree its
// rules judge, a model per tree identity, the engine record, the presence
// record and the element lists by key.
struct PageEntry {
  bool tree_known = false;
  const base::DocPtr* rendered = nullptr;  // the view's rendered tree, when the page has one
  std::vector<std::unique_ptr<Run::Tree>> trees;
  std::optional<AxeRecord> axe;
  std::optional<Presence> present;
  StrMap<std::vector<Node>> els;
};

// The entry of the view this thread asked about last: every rule of a page
// asks for it many times, and a look-up in the view's table costs a string
// and a hash each time. The weak pointer tells an entry that went with its
// view from one of a view made later at the same address.
struct Last {
  const base::PageView* view = nullptr;
  std::weak_ptr<PageEntry> alive;
  PageEntry* entry = nullptr;
};
thread_local Last last;

PageEntry& entry_of(base::PageView& v) {
  if (last.view == &v && !last.alive.expired()) return *last.entry;
  static const std::string key = "a11y-page";
  auto& e = v.cache<std::shared_ptr<PageEntry>>(key, [] { return std::make_shared<PageEntry>(); });
  last = {&v, e, e.get()};
  return *e;
}

}  // namespace

std::optional<NeedList> needs_of(std::string_view xpath) {
  static const core::regex::Regex part_re(R"(\s*//(\*|[\w-]+)(\[[^\]]*\])?)");
  static const core::regex::Regex attr_re(R"(@([\w:-]+|\*))");
  NeedList out;
  for (const auto& part : core::text::split(xpath, "|")) {
    auto m = part_re.match(part);
    if (!m) return std::nullopt;
    std::string name = m->group(1);
    if (name != "*") {
      out.push_back({true, name});
      continue;
    }
    std::string pred = m->group(2);
    auto found = attr_re.finditer(pred);
    if (found.empty()) return std::nullopt;
    for (const auto& a : found) {
      std::string n = a.group(1);
      out.push_back({false, n == "*" ? "aria-*" : n});
    }
  }
  return out;
}

base::ResultValue flat(base::ResultValue r) {
  // Findings with their own severity are already three-member findings (the
  // check base keeps a verdict's severity with its detail); what is left to
  // do is keep a pending result pending. The later value hands on the
  // pending one itself, not its value, so a page rule's findings can still be
  // written out one at a time.
  if (auto* d = std::get_if<base::DeferredPtr>(&r)) {
    base::DeferredPtr p = *d;
    return base::make_later([p]() -> base::ResultValue { return p; });
  }
  return r;
}

Run::Run(base::Crawl& crawl) : c(crawl) { allhtml = &c.html(); }

base::PageView& Run::view(const std::string& u) {
  base::PageView* v = base::ViewScope::active();
  if (v && &v->crawl() == &c && v->url() == u) return *v;
  auto id = c.id_of(u);
  if (!id) throw core::Error("KeyError", "no page " + u + " in this crawl");
  return c.view(*id);
}

const Document& Run::tree(const std::string& u, const Document& d) {
  // The page's view holds its rendered tree (what the crawl object's
  // rendered_here hands out), so the tree outlives every rule's use of it.
  base::PageView* v = base::ViewScope::active();
  if (v && &v->crawl() == &c && v->url() == u) {
    // Looked up once per page: every rule of the page asks.
    PageEntry& e = entry_of(*v);
    if (!e.tree_known) {
      e.rendered = c.rendered().contains(u) ? &v->rendered() : nullptr;
      e.tree_known = true;
    }
    return e.rendered && *e.rendered ? **e.rendered : d;
  }
  if (!c.rendered().contains(u) || !c.id_of(u)) return d;
  const base::DocPtr& r = view(u).rendered();
  return r ? *r : d;
}

base::ResultValue Run::P(PageJudge J, std::string name) {
  base::PageOpts o;
  o.needs = std::string(NEEDS);
  o.name = std::move(name);
  auto G = [self = shared_from_this(), J = std::move(J)](const std::string& u, const Document* d) -> Verdict {
    return J(u, self->tree(u, *d));
  };
  return flat(base::check_pages(c, *allhtml, G, o));
}

const AxeRecord& Run::axe_of(const std::string& u) {
  auto& e = entry_of(view(u)).axe;
  if (!e) {
    AxeRecord rec;
    if (c.rendered().contains(u) && c.audited().contains(u) && !c.sent_elsewhere(u)) {
      core::Json a = c.audit(u);
      if (a.is_object()) {
        auto axe = a.find("axe");
        if (axe != a.end() && axe->is_object()) {
          rec.results = *axe;
          auto rules = a.find("axe_rules");
          if (rules != a.end() && rules->is_array())
            for (const auto& r : *rules)
              if (r.is_string()) rec.ran.insert(r.get<std::string>());
        }
      }
    }
    e = std::move(rec);
  }
  return *e;
}

PageJudge Run::by_axe(std::string rule, PageJudge markup, std::string css) {
  return [this, rule = std::move(rule), markup = std::move(markup), css = std::move(css)](
             const std::string& u, const Document& d) -> Verdict {
    const AxeRecord& a = axe_of(u);
    if (a.ran.count(rule)) {
      auto it = a.results.find(rule);
      if (it != a.results.end()) return Verdict("axe-core " + rule + " in Chrome: " + evidence(*it));
      it = a.results.find(rule + "?");
      if (it != a.results.end())
        return Verdict("axe-core " + rule + " needs review (axe could not decide): " + evidence(*it), "review");
      return Verdict();
    }
    Verdict v = markup(u, d);
    if (v.kind == Verdict::Kind::finding && !css.empty())
      return Verdict("review: " + v.detail + " (" + css + ")", "review");
    return v;
  };
}

Run::Tree& Run::model(const Document& d) {
  // The raw and the rendered tree of a page both live in its view, so a
  // model never outlives its tree.
  base::PageView* v = base::ViewScope::active();
  if (!v || &v->crawl() != &c) throw core::Error("RuntimeError", "a page model is asked for outside a page's view");
  PageEntry* entry = &entry_of(*v);
  for (const auto& t : entry->trees)
    if (t->doc == &d) return *t;
  entry->trees.push_back(std::make_unique<Tree>(Tree{&d, std::make_unique<Vis>(d), {}}));
  return *entry->trees.back();
}

const Vis& Run::V(const Document& d) { return *model(d).vis; }

bool Run::has(const std::string& u, const Document& d, const NeedList& needs) {
  auto& e = entry_of(view(u)).present;
  if (!e) {
    // The record is made from the first tree asked about; its attribute
    // names are read when a need first asks for one.
    Presence p;
    p.tree = &V(d);
    e = std::move(p);
  }
  Presence& p = *e;
  for (const auto& n : needs) {
    if (n.tag) {
      if (p.tree->with_tag(n.name)) return true;
      continue;
    }
    if (n.name == "aria-*") {
      if (!p.tree->with_aria_attr().empty()) return true;
      continue;
    }
    if (auto slot = Vis::listed(n.name)) {
      if (!p.tree->with_attr(*slot).empty()) return true;
      continue;
    }
    if (!p.scanned) {
      p.scanned = true;
      std::unordered_set<std::string_view> seen;
      for (Node x : p.tree->elements())
        for (std::string_view k : core::html::attribute_names(x)) seen.insert(k);
      p.names.assign(seen.begin(), seen.end());
      std::sort(p.names.begin(), p.names.end());
    }
    if (std::binary_search(p.names.begin(), p.names.end(), std::string_view(n.name))) return true;
  }
  return false;
}

namespace {

// The positions of the elements with any of the tags, in document order.
std::vector<uint32_t> positions(const Vis& V, const std::vector<std::string_view>& tags) {
  std::vector<uint32_t> at;
  for (std::string_view t : tags)
    if (const auto* p = V.with_tag(t)) at.insert(at.end(), p->begin(), p->end());
  if (tags.size() > 1) std::sort(at.begin(), at.end());
  return at;
}

}  // namespace

std::vector<Node> Run::select(const Document& d, std::string_view xpath) {
  const Vis& vis = V(d);
  const auto& els_ = vis.elements();
  const auto& tags = vis.tags();
  std::vector<Node> out;
  const auto& k = known();
  if (auto it = k.find(xpath); it != k.end()) {
    const Known& kn = it->second;
    if (!kn.attr.empty()) {
      for (uint32_t i : vis.with_attr(*Vis::listed(kn.attr)))
        if (kn.test(els_[i], tags[i])) out.push_back(els_[i]);
    } else if (kn.aria) {
      std::vector<uint32_t> at = vis.with_aria_attr();
      if (kn.or_label)
        if (const auto* labels = vis.with_tag("label")) {
          at.insert(at.end(), labels->begin(), labels->end());
          std::sort(at.begin(), at.end());
          at.erase(std::unique(at.begin(), at.end()), at.end());
        }
      for (uint32_t i : at)
        if (kn.test(els_[i], tags[i])) out.push_back(els_[i]);
    } else if (kn.tags.empty()) {
      for (size_t i = 0; i < els_.size(); ++i)
        if (kn.test(els_[i], tags[i])) out.push_back(els_[i]);
    } else {
      std::vector<std::string_view> ts(kn.tags.begin(), kn.tags.end());
      for (uint32_t i : positions(vis, ts))
        if (kn.test(els_[i], tags[i])) out.push_back(els_[i]);
    }
    return out;
  }
  if (xpath == "//*[@role]") {
    for (uint32_t i : vis.with_role_attr()) out.push_back(els_[i]);
    return out;
  }
  if (xpath == "//*[@id]") {
    for (uint32_t i : vis.with_id_attr()) out.push_back(els_[i]);
    return out;
  }
  if (xpath == LANDMARK_XP) {
    std::vector<uint32_t> at =
        positions(vis, {"main", "nav", "search", "header", "footer", "aside", "section", "form"});
    at.insert(at.end(), vis.with_role_attr().begin(), vis.with_role_attr().end());
    std::sort(at.begin(), at.end());
    at.erase(std::unique(at.begin(), at.end()), at.end());
    for (uint32_t i : at) out.push_back(els_[i]);
    return out;
  }
  const auto& steps = steps_of(xpath);
  if (!steps) return base::xpath(d, xpath);
  // Steps that each ask for a listed attribute read only its holders.
  if (std::all_of(steps->begin(), steps->end(), [](const Step& st) { return st.listed.has_value(); })) {
    std::vector<uint32_t> at;
    for (const Step& st : *steps)
      for (uint32_t i : vis.with_attr(*st.listed))
        if (st.tag.empty() || tags[i] == st.tag) at.push_back(i);
    if (steps->size() > 1) {
      std::sort(at.begin(), at.end());
      at.erase(std::unique(at.begin(), at.end()), at.end());
    }
    out.reserve(at.size());
    for (uint32_t i : at) out.push_back(els_[i]);
    return out;
  }
  bool any_tag = false;
  std::vector<std::string_view> ts;
  for (const Step& st : *steps) {
    if (st.tag.empty()) any_tag = true;
    ts.push_back(st.tag);
  }
  auto keep = [&](uint32_t i) {
    for (const Step& st : *steps)
      if ((st.tag.empty() || tags[i] == st.tag) && (st.attr.empty() || els_[i].has(st.attr))) return true;
    return false;
  };
  if (any_tag) {
    for (uint32_t i = 0; i < els_.size(); ++i)
      if (keep(i)) out.push_back(els_[i]);
  } else {
    std::sort(ts.begin(), ts.end());
    ts.erase(std::unique(ts.begin(), ts.end()), ts.end());
    for (uint32_t i : positions(vis, ts))
      if (keep(i)) out.push_back(els_[i]);
  }
  return out;
}

const std::vector<Node>& Run::els(const std::string& u, const Document& d, const std::string& key,
                                  std::string_view xpath) {
  auto& m = entry_of(view(u)).els;
  auto it = m.find(key);
  if (it == m.end()) it = m.emplace(key, select(d, xpath)).first;
  return it->second;
}

const std::vector<Node>& Run::els_of(const std::string& u, const std::string& key,
                                     const std::function<std::vector<Node>()>& make) {
  auto& m = entry_of(view(u)).els;
  auto it = m.find(key);
  if (it == m.end()) it = m.emplace(key, make()).first;
  return it->second;
}

SelectorFn Run::with_role(StrSet rs, std::string extra) {
  return [this, rs = std::move(rs), extra = std::move(extra)](const std::string& u, const Document& d) {
    std::vector<Node> out;
    for (Node e : els(u, d, "role", "//*[@role]"))
      if (rs.count(role_attr(e))) out.push_back(e);
    if (!extra.empty())
      for (Node e : select(d, extra)) out.push_back(e);
    return out;
  };
}

PageJudge Run::count(Selector xpath, ElementTest cond, Label label, bool hidden) {
  std::optional<NeedList> need;
  if (!xpath.fn) need = needs_of(xpath.xpath);
  return [this, xpath = std::move(xpath), cond = std::move(cond), label = std::move(label), hidden,
          need = std::move(need)](const std::string& u, const Document& d) -> Verdict {
    if (need && !has(u, d, *need)) return Verdict();
    const Vis& vis = V(d);
    std::vector<Node> cand;
    if (xpath.fn)
      cand = xpath.fn(u, d);
    else if (xpath.xpath == ARIA_EL)
      cand = els(u, d, "aria", xpath.xpath);
    else
      cand = select(d, xpath.xpath);
    std::vector<Node> bad;
    for (Node e : cand) {
      if (hidden ? vis.dead(e) : vis.hid(e)) continue;
      if (cond(e, d)) bad.push_back(e);
    }
    if (bad.empty()) return Verdict();
    std::string text = label.fn ? label.fn(bad) : label.text;
    return Verdict(std::to_string(bad.size()) + " " + text + ", first <" + std::string(bad[0].tag()) + ">");
  };
}

const std::string& Run::nm(Node e, const Document& d, bool fc) {
  Tree& t = model(d);  // also makes sure a page's view is active
  // A node is at least two-byte aligned: its address with fc in the low bit.
  const uintptr_t key = reinterpret_cast<uintptr_t>(e.raw()) | uintptr_t(fc);
  if (auto it = t.names.find(key); it != t.names.end()) return it->second;
  return t.names.emplace(key, name(e, *t.vis, fc)).first->second;
}

bool Run::aria_named(Node e, const Document& d) {
  if (!labelled(e, V(d)).empty()) return true;
  if (!trim(attr(e, "aria-label")).empty()) return true;
  return !trim(attr(e, "title")).empty();
}

}  // namespace checks::accessibility
