// TE-018B (titles and H1s of the indexable pages, the H1 looked up in the
// server and the rendered HTML where none was stored) and TE-006B (page
// families whose main text or navigation shows only after rendering).
#include <algorithm>
#include <any>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>

#include "checks/rollups/rollups.h"
#include "core/html_attrs.h"
#include "core/text.h"
#include "vekra_templates/vekra_templates.h"

namespace checks::rollups {

namespace {

// Whether the text holds `word` once the letters of "COKIENSGDPR" are put in
// lower case (the only letters WIDGET's translate() lowers).
bool holds_lowered(std::string_view text, std::string_view word) {
  constexpr std::string_view UPPER = "COKIENSGDPR";
  if (text.size() < word.size()) return false;
  for (size_t i = 0; i + word.size() <= text.size(); ++i) {
    size_t k = 0;
    for (; k < word.size(); ++k) {
      const char ch = text[i + k];
      const char low = UPPER.find(ch) != std::string_view::npos ? static_cast<char>(ch - 'A' + 'a') : ch;
      if (low != word[k]) break;
    }
    if (k == word.size()) return true;
  }
  return false;
}

// WIDGET's test of one element, from one pass over its attribute names
// (most elements carry none of the four).
bool is_widget(base::Node e) {
  bool role = false, modal = false, id = false, cls = false;
  for (std::string_view k : core::html::attribute_names(e)) {
    if (k == "role") role = true;
    else if (k == "aria-modal") modal = true;
    else if (k == "id") id = true;
    else if (k == "class") cls = true;
  }
  if (role)
    if (auto r = e.attr("role"); r && (*r == "dialog" || *r == "alertdialog")) return true;
  if (modal)
    if (auto m = e.attr("aria-modal"); m && *m == "true") return true;
  // concat(@id, ' ', @class) holds a word without blanks only when the id
  // or the class holds it, so the two are tested apart.
  for (const auto& [name, has] : {std::pair<const char*, bool>{"id", id}, {"class", cls}})
    if (has)
      if (auto v = e.attr(name))
        if (holds_lowered(*v, "cookie") || holds_lowered(*v, "consent") || holds_lowered(*v, "gdpr")) return true;
  return false;
}

}  // namespace

// One walk of the tree without recursion: the XPath's string functions on
// every element cost more than the rest of the page's text comparison.
std::vector<base::Node> widgets(const base::Document& d) {
  std::vector<base::Node> out;
  for (base::Node n = d.root(); n;) {
    if (is_widget(n)) out.push_back(n);
    n = n.next_element();
  }
  return out;
}

size_t widget_words(const base::Document& d) {
  std::vector<base::Node> kept;
  for (const auto& e : widgets(d)) {
    const std::string_view tag = e.tag();
    if (tag == "html" || tag == "body" || tag == "main" || tag == "article") continue;
    if (!e.xpath(".//main | .//article | .//h1").empty()) continue;
    kept.push_back(e);
  }
  size_t n = 0;
  for (const auto& e : kept) {
    bool inner = false;
    for (base::Node p = e.parent(); p && !inner; p = p.parent())
      inner = std::find(kept.begin(), kept.end(), p) != kept.end();
    if (!inner) n += base::word_count(base::squash(e.text_content()));
  }
  return n;
}

std::string h1_of(const base::Document* d) {
  if (!d) return "";
  for (const auto& h : base::xpath(*d, "//h1")) {
    std::string t = base::squash(h.text_content());
    if (t.empty()) {
      std::vector<std::string> alts;
      for (const auto& a : h.xpath_strings(".//img/@alt"))
        if (std::string s = core::text::strip(a); !s.empty()) alts.push_back(s);
      t = core::text::join(alts, " ");
    }
    if (t.empty()) t = core::text::strip(h.get("aria-label").value_or(""));
    if (!t.empty()) return t;
  }
  return "";
}

namespace {

std::set<std::string> nav_links(const base::Document& d, const std::string& u) {
  std::set<std::string> out;
  for (const auto& raw : base::xpath_strings(d, "//nav//a/@href | //header//a/@href")) {
    const std::string v = core::text::strip(raw);
    if (v.empty() || v.starts_with("#") || v.starts_with("javascript:")) continue;
    if (std::string t = base::normalize(v, u); !t.empty()) out.insert(std::move(t));
  }
  return out;
}

long long main_words(const base::Document& d) {
  long long n = static_cast<long long>(base::main_word_count(d)) - static_cast<long long>(widget_words(d));
  return std::max(0LL, n);
}

std::string shared(const char* what, long long n) {
  return std::string(what) + " shared with " + std::to_string(n - 1) + " other indexable page" + (n > 2 ? "s" : "");
}

}  // namespace

std::pair<std::string, std::string> shown_late(const std::string& u, const base::Document& a,
                                               const base::Document& b) {
  const long long wa = main_words(a), wb = main_words(b);
  std::vector<std::string> reasons;
  if (wb >= 50 && 2 * wa < wb)
    reasons.push_back(std::to_string(wb) + " words of main text rendered, " + std::to_string(wa) +
                      " in the server HTML");
  const auto na = nav_links(a, u), nb = nav_links(b, u);
  if (!nb.empty()) {
    long long missing = 0;
    for (const auto& l : nb) missing += na.count(l) ? 0 : 1;
    const long long bar = std::max<long long>(1, static_cast<long long>(nb.size()) / 2);
    if (missing >= bar)
      reasons.push_back(std::to_string(missing) + " of " + std::to_string(nb.size()) +
                        " navigation links only after rendering");
  }
  // The family of the rendered tree is kept in the page's view under the
  // key the browser group's navigation pass reads it by, so one of the two
  // builds its skeleton.
  std::string family = base::per_document<std::string>(b, "vekra_templates:name",
                                                       [&] { return vekra_templates::template_of_doc(u, &b).name; });
  return {std::move(family), core::text::join(reasons, "; ")};
}

base::ResultValue te018b(base::Crawl& c, const vekra_crawldb::HtmlPages& idx) {
  auto stored_h1 = [&c](const std::string& u) {
    const auto r = c.resp(u);
    return r ? core::text::strip(r->h1) : std::string();
  };
  std::vector<std::string> look;
  for (const auto& u : idx)
    if (stored_h1(u).empty()) look.push_back(u);
  auto found = base::collect<std::string>(
      c, [&c](const std::string& u, const base::Document* d) -> std::optional<std::string> {
        std::string h = h1_of(d);
        if (h.empty() && c.rendered().contains(u)) h = h1_of(c.rendered_here(u).get());
        return h;
      },
      look);
  // The crawl's own list (ascending, each page once), not a copy held to the
  // resolution.
  return base::later(c, [&c, list = &idx, found]() -> base::ResultValue {
    const vekra_crawldb::HtmlPages& idx = *list;
    // How many pages share each page's title and each page's H1 in lower
    // case (0 for none), one field at a time: only one field's texts are
    // held at once.
    auto counts = [&](auto&& text_of) {
      std::vector<std::string> texts(idx.size());
      for (size_t k = 0; k < idx.size(); ++k)
        if (std::string t = text_of(k); !t.empty()) texts[k] = core::text::lower(t);
      // Views of texts, which no longer move.
      std::unordered_map<std::string_view, uint32_t> n;
      for (const auto& t : texts)
        if (!t.empty()) ++n[t];
      std::vector<uint32_t> out(idx.size(), 0);
      for (size_t k = 0; k < idx.size(); ++k)
        if (!texts[k].empty()) out[k] = n.find(texts[k])->second;
      return out;
    };
    const std::vector<uint32_t> titles = counts([&](size_t k) {
      const auto r = c.resp(idx[k]);
      return r ? core::text::strip(r->title) : std::string();
    });
    const std::vector<uint32_t> h1s = counts([&](size_t k) {
      const auto r = c.resp(idx[k]);
      std::string h = r ? core::text::strip(r->h1) : std::string();
      if (h.empty())
        if (const std::string* f = found->get(idx[k])) h = *f;
      return h;
    });
    base::CheckResult res;
    for (size_t k = 0; k < idx.size(); ++k) {
      std::vector<std::string> parts;
      if (titles[k] == 0) {
        parts.push_back("no title");
      } else if (titles[k] > 1) {
        parts.push_back(shared("title", titles[k]));
      }
      if (h1s[k] == 0) {
        parts.push_back("no H1");
      } else if (h1s[k] > 1) {
        parts.push_back(shared("H1", h1s[k]));
      }
      if (!parts.empty()) res.findings.push_back({idx[k], core::text::join(parts, "; ")});
    }
    res.pages_judged = static_cast<long long>(idx.size());
    res.needs = "titles and H1s of indexable pages (the H1 after rendering when the crawl rendered the page)";
    return res;
  });
}

namespace {

// TE-006B so far: the pages judged and one finding per family.
struct LateText {
  long long judged = 0;
  std::set<std::string> families;
  std::vector<base::Finding> findings;
};

// TE-006B's part of the page pass: each page is compared on a worker and
// counted on commit, in ascending URL order (the order of the rule's
// sorted page list), so a family's first page with a reason is the one
// reported and nothing is kept per page.
class LatePass : public base::Collector {
 public:
  LatePass(base::Crawl& c, std::shared_ptr<LateText> out) : c_(c), out_(std::move(out)) {}
  std::any compute(base::PageView& v) override {
    const base::DocPtr& a = v.doc();
    if (!a) return std::any();
    base::DocPtr b = c_.rendered_here(v.url());
    if (!b) return std::any();
    return std::any(shown_late(v.url(), *a, *b));
  }
  void commit(base::UrlId id, std::any&& value) override {
    if (!value.has_value()) return;
    auto& [family, reasons] = std::any_cast<std::pair<std::string, std::string>&>(value);
    ++out_->judged;
    if (reasons.empty() || !out_->families.insert(family).second) return;
    out_->findings.push_back({c_.url_of(id), "page family " + family + ": " + reasons});
  }

 private:
  base::Crawl& c_;
  std::shared_ptr<LateText> out_;
};

}  // namespace

base::ResultValue te006b(base::Crawl& c) {
  std::vector<std::string> rend;
  for (const auto& u : c.rendered())
    if (c.is_indexable(u)) rend.push_back(u);
  auto seen = std::make_shared<LateText>();
  auto pass = std::make_shared<LatePass>(c, seen);
  base::detail::add_collector(c, pass, rend);
  const long long indexable = static_cast<long long>(c.indexable().size());
  const bool rendered = !c.rendered().empty();
  return base::later(c, [seen, indexable, rendered]() -> base::ResultValue {
    base::CheckResult r;
    r.findings = std::move(seen->findings);
    r.pages_judged = seen->judged;
    r.pages_not_checkable = indexable - r.pages_judged;
    r.needs = std::string("raw + rendered HTML") + (rendered ? "" : " (rendering was off for this crawl)");
    return r;
  });
}

}  // namespace checks::rollups
