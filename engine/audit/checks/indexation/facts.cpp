#include "checks/indexation/facts.h"

#include "checks/indexation/run_state.h"

#include <algorithm>
#include <atomic>
#include <unordered_map>

#include "core/text.h"
#include "core/url.h"

namespace checks::indexation {

namespace {

// The count of the targets, then each one's text number, NONE for a target
// that did not normalise ("").
void pack_targets(const std::vector<std::string>& targets, core::text::LockedPool& texts, std::vector<uint32_t>& out) {
  out.push_back(static_cast<uint32_t>(targets.size()));
  for (const auto& t : targets) out.push_back(t.empty() ? Facts::NONE : texts.add(t));
}

RelLinks rel_links_of(const std::string& base_url, const std::vector<std::string>& next,
                      const std::vector<std::string>& prev) {
  RelLinks r;
  for (const auto& h : next) r.next.push_back(base::normalize(h, base_url));
  for (const auto& h : prev) r.prev.push_back(base::normalize(h, base_url));
  return r;
}

RelLinks read_rel_links(base::Crawl& c, const std::string& u, const base::Document& d) {
  return rel_links_of(c.base_of(u, d), relnp(d, "next"), relnp(d, "prev"));
}

// The rel links of page u's document d from make: kept in the page's view
// while it is the thread's own and d its raw document, else made into own.
template <class F>
const RelLinks& kept_rel(const std::string& u, const base::Document& d, RelLinks& own, F make) {
  base::PageView* v = base::ViewScope::active();
  if (v && v->url() == u && v->doc().get() == &d) return v->cache<RelLinks>("indexation:rel", make);
  own = make();
  return own;
}

// What the facts read from the elements of a document, gathered from the
// element list instead of one XPath walk of the tree per expression. Each
// list but ids is in document order, as its expression selects it:
//   res[k]      //img/@src, //script/@src and
//               //link[contains(translate(@rel,'STYLESHEET','stylesheet'),'stylesheet')]/@href
//   ids         //@id | //a/@name (as CRC-32 checksums, in no order)
//   next, prev  relnp(d, "next"), relnp(d, "prev")
//   forms       //form
struct Walked {
  std::array<std::vector<std::string>, 3> res;
  std::vector<uint32_t> ids;
  std::vector<std::string> next, prev;
  std::vector<base::Node> forms;
};

// The facts' reads of the document's elements: every element's id, then
// the elements of each tag the facts read, from the check base's element
// list of the page (which other groups read too) and its tag index, in
// document order within each list. The ids are sorted afterwards, so their
// order is of no account.
Walked walk(const base::Document& d) {
  Walked w;
  const auto els = base::elements(d);
  for (base::Node el : els->all)
    if (auto id = el.attr("id")) w.ids.push_back(core::text::crc32(*id));
  auto each = [&](std::string_view tag, auto read) {
    if (const auto* at = els->of_tag(tag))
      for (const uint32_t i : *at) read(els->all[i]);
  };
  each("img", [&](base::Node el) {
    if (auto v = el.get("src")) w.res[0].push_back(std::move(*v));
  });
  each("script", [&](base::Node el) {
    if (auto v = el.get("src")) w.res[1].push_back(std::move(*v));
  });
  each("link", [&](base::Node el) {
    auto rel = el.attr("rel");
    if (!rel) return;
    auto href = el.get("href");
    if (!href) return;
    // translate(@rel, 'NEXTPRV', 'nextprv') = 'next' holds exactly when
    // the value is "next" in any ASCII case (a letter outside NEXTPRV stays
    // as it is and cannot match); the same for contains() over the other
    // letters.
    if (core::text::ascii_lower(*rel).find("stylesheet") != std::string::npos) w.res[2].push_back(*href);
    if (core::text::ascii_iequals(*rel, "next")) w.next.push_back(*href);
    if (core::text::ascii_iequals(*rel, "prev")) w.prev.push_back(*href);
  });
  each("a", [&](base::Node el) {
    if (auto name = el.attr("name")) w.ids.push_back(core::text::crc32(*name));
  });
  each("form", [&](base::Node el) { w.forms.push_back(el); });
  return w;
}

}  // namespace

static_assert(sizeof(Facts) <= 24, "the page facts are kept for every HTML page");

Facts::Paging Facts::Read::paging() const {
  Paging p;
  if (!f_.paged) return p;
  const Words w(texts_[f_.paging]);
  size_t at = 0;
  for (auto* list : {&p.next, &p.prev})
    for (uint32_t n = w[at++]; n > 0; --n, ++at)
      list->push_back(w[at] == NONE ? std::nullopt : std::optional<std::string_view>(texts_[w[at]]));
  p.linked = w[at] == 1;
  return p;
}

bool Words::holds(uint32_t w) const {
  size_t lo = 0, hi = size();
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    if ((*this)[mid] < w) lo = mid + 1;
    else hi = mid;
  }
  return lo < size() && (*this)[lo] == w;
}

std::vector<uint32_t> Words::list() const {
  std::vector<uint32_t> out(size());
  if (!out.empty()) std::memcpy(out.data(), b_.data(), out.size() * sizeof(uint32_t));
  return out;
}

const RelLinks& rel_links(base::Crawl& c, const std::string& u, const base::Document& d, RelLinks& own) {
  return kept_rel(u, d, own, [&] { return read_rel_links(c, u, d); });
}

namespace {

std::array<std::vector<std::string>, 3> resources_of(const Walked& w, const std::string& base_url) {
  std::array<std::vector<std::string>, 3> out;
  for (size_t k = 0; k < RES_KINDS.size(); ++k) {
    auto& urls = out[k];
    for (const auto& v : w.res[k]) {
      if (v.empty() || core::text::is_space(v)) continue;  // strip(v) would be empty
      std::string n = base::normalize(v, base_url);
      if (!n.empty()) urls.push_back(std::move(n));
    }
    std::sort(urls.begin(), urls.end());
    urls.erase(std::unique(urls.begin(), urls.end()), urls.end());
  }
  return out;
}

}  // namespace

std::array<std::vector<std::string>, 3> resources(base::Crawl& c, const std::string& u, const base::Document& d) {
  return resources_of(walk(d), c.base_of(u, d));
}

bool kept_out(base::Crawl& c, const Origin& home, std::string_view url, std::string_view agent) {
  return c.internal(url) && origin(url) == home && c.disallowed(url, agent);
}

uint64_t new_run() {
  static std::atomic<uint64_t> next{1};
  return next++;
}

namespace {

// kept_out for a resource of the kind, remembered by this thread for the
// run: the site's scripts, sheets and images come back on every page. At
// most 1,024 URLs an agent (about 100 KB), forgotten all at once when full.
bool kept_out_in_run(base::Crawl& c, const Origin& home, const std::string& url, size_t kind, uint64_t run) {
  if (!run) return kept_out(c, home, url, RES_AGENTS[kind]);
  struct Memo {
    uint64_t run = 0;
    std::array<std::unordered_map<std::string, bool>, 2> seen;  // Googlebot-Image, Googlebot
    // The start URL's scheme and authority, when `home` is its origin, and
    // whether the start URL is internal: a URL that holds them is of that
    // origin and as internal, without splitting it.
    Lead lead;
    bool internal = false;
  };
  thread_local Memo memo;
  if (memo.run != run) {
    memo.run = run;
    for (auto& s : memo.seen) s.clear();
    memo.lead = origin(c.start()) == home ? Lead::of(c.start()) : Lead();
    memo.internal = !memo.lead.text.empty() && c.internal(c.start());
  }
  auto& seen = memo.seen[RES_AGENTS[kind] == RES_AGENTS[0] ? 0 : 1];
  if (const auto it = seen.find(url); it != seen.end()) return it->second;
  if (seen.size() >= 1024) seen.clear();
  const bool out = memo.lead.holds(url) ? memo.internal && c.disallowed(url, RES_AGENTS[kind])
                                        : kept_out(c, home, url, RES_AGENTS[kind]);
  seen.emplace(url, out);
  return out;
}

}  // namespace

Facts page_facts(base::Crawl& c, const std::string& u, const base::Document* d, core::text::LockedPool& texts,
                 const Origin& home, uint64_t run) {
  Facts f;
  std::string lang = c.html_attr(u, "lang").value_or("");
  f.lang = texts.add(core::text::lower(lang.substr(0, lang.find('-'))));
  if (c.is_indexable(u)) {
    const std::string t = page_tags(c, u);
    try {
      f.tags = names_tag_id(t) ? Facts::TAGS_NAMED : Facts::TAGS_NONE;
    } catch (const core::regex::LimitError&) {
      f.tags = Facts::TAGS_UNREAD;
    }
  }
  if (!d) {
    f.ids = f.rest = texts.add({});  // no words
    return f;
  }
  f.tree = true;
  const std::string base_url = c.base_of(u, *d);
  Walked w = walk(*d);
  std::vector<uint32_t>& own_ids = w.ids;
  std::sort(own_ids.begin(), own_ids.end());
  own_ids.erase(std::unique(own_ids.begin(), own_ids.end()), own_ids.end());
  f.ids = texts.add(Words::bytes_of(own_ids));

  std::vector<base::Crawl::Anchor> own;
  const std::vector<base::Crawl::Anchor>& anchors = page_anchors(c, u, *d, own);
  std::vector<uint32_t> frags;
  for (const auto& a : anchors) {
    if (!a.href || a.href->find('#') == std::string::npos) continue;
    std::string h = core::text::strip(*a.href);
    if (h.rfind("#!", 0) == 0) continue;
    const std::string_view written = fragment_as_written(h);
    const std::string frag = fragment_decoded(written);
    if (frag.empty() || frag == "top" || frag[0] == '!' || frag[0] == '/') continue;
    // An anchor's target is its href normalized against the page's base;
    // only a target that is an HTML page of the crawl is judged.
    if (!c.is_html(a.target)) continue;
    const auto target = c.id_of(a.target);
    if (!target) continue;
    const uint32_t sum = core::text::crc32(frag);
    auto own_holds = [&](uint32_t id) { return std::binary_search(own_ids.begin(), own_ids.end(), id); };
    if (a.target == u && (own_holds(core::text::crc32(written)) || own_holds(sum))) continue;
    frags.insert(frags.end(), {texts.add(h), sum, *target});
  }
  f.n_frags = static_cast<uint32_t>(frags.size() / 3);

  RelLinks own_rel;
  const RelLinks& rel = kept_rel(u, *d, own_rel, [&] { return rel_links_of(base_url, w.next, w.prev); });
  if (!rel.next.empty() || !rel.prev.empty()) {
    std::vector<uint32_t> paging;
    pack_targets(rel.next, texts, paging);
    pack_targets(rel.prev, texts, paging);
    bool linked = false;
    if (!rel.next.empty() && !rel.next.front().empty()) {
      const std::string& nx = rel.next.front();
      linked = std::any_of(anchors.begin(), anchors.end(), [&](const auto& a) { return a.target == nx; });
    }
    paging.push_back(linked ? 1 : 0);
    f.paging = texts.add(Words::bytes_of(paging));
    f.paged = true;
  }
  std::vector<uint32_t> forms;
  for (const auto& form : w.forms) {
    std::string method = core::text::lower(form.get("method").value_or(""));
    if (method.empty()) method = "get";
    if (method != "get") continue;
    std::string name;
    // .//input[not(@type) or @type='text' or @type='search'], from the
    // element list of an HTML document.
    const std::vector<base::Node> inputs = d->is_html() ? base::tagged_in(*d, form, "input") : form.xpath(".//input");
    for (const auto& in : inputs) {
      const auto type = in.attr("type");
      if (type && *type != "text" && *type != "search") continue;
      std::string n = in.get("name").value_or("");
      if (!n.empty()) {
        name = n;
        break;
      }
    }
    if (name.empty()) continue;
    std::string action = form.get("action").value_or("");
    if (action.empty()) action = u;
    forms.insert(forms.end(), {texts.add(base::normalize(action, base_url)), texts.add(name)});
  }

  // Each kind's resources robots.txt keeps from its crawler: counted, and
  // the first by text kept, which is all the rules report.
  std::vector<uint32_t> blocked;
  const auto res = resources_of(w, base_url);
  for (size_t k = 0; k < RES_KINDS.size(); ++k) {
    uint32_t n = 0;
    const std::string* first = nullptr;
    for (const auto& r : res[k])
      if (kept_out_in_run(c, home, r, k, run) && !n++) first = &r;
    if (!n) continue;
    f.blocked_kinds |= static_cast<uint8_t>(1u << k);
    blocked.insert(blocked.end(), {n, texts.add(*first)});
  }

  std::vector<uint32_t>& rest = frags;
  rest.insert(rest.end(), forms.begin(), forms.end());
  rest.insert(rest.end(), blocked.begin(), blocked.end());
  f.rest = texts.add(Words::bytes_of(rest));
  return f;
}

bool has_id(const Words& ids, std::string_view id) { return ids.holds(core::text::crc32(id)); }

std::string_view fragment_as_written(std::string_view href) {
  const size_t hash = href.find('#');
  if (hash == std::string_view::npos) return {};
  const std::string_view written = href.substr(hash + 1);
  return written.substr(0, written.find(":~:"));
}

std::string fragment_decoded(std::string_view written) {
  // Most fragments hold no escape and are valid UTF-8: taken as they are.
  if (written.find('%') == std::string_view::npos && core::text::is_utf8(written)) return std::string(written);
  return core::text::valid_utf8(core::url::unquote(written));
}

bool finds_fragment(const Words& ids, std::string_view written, uint32_t decoded) {
  return ids.holds(core::text::crc32(written)) || ids.holds(decoded);
}

}  // namespace checks::indexation
