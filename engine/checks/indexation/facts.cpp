/*
 * Boils one parsed page down to a compact record. page_facts walks the document once per kind of
 * data, puts URLs, hrefs and fragments into the caller's text pool and keeps their numbers, and
 * reduces identifiers to checksums that has_id searches later. The rel=next and rel=prev targets
 * come through rel_links, which can share them by way of the active page view.
 */
#include "checks/indexation/facts.h"

#include "checks/indexation/run_state.h"

#include <algorithm>
#include <set>

#include "core/text.h"
#include "core/url.h"

namespace checks::indexation {

namespace {

std::vector<std::optional<std::string>> present(const std::vector<std::string>& targets) {
  std::vector<std::optional<std::string>> out;
  for (const auto& t : targets) out.push_back(t.empty() ? std::nullopt : std::optional<std::string>(t));
  return out;
}

RelLinks read_rel_links(base::Crawl& c, const std::string& u, const base::Document& d) {
  RelLinks r;
  const std::string base_url = c.base_of(u, d);
  for (const auto& h : relnp(d, "next")) r.next.push_back(base::normalize(h, base_url));
  for (const auto& h : relnp(d, "prev")) r.prev.push_back(base::normalize(h, base_url));
  return r;
}

}  // namespace

const Facts::Paging Facts::NO_PAGING;

// The result refers either to the view's cache or to own, so own must outlive every use of it. own
// is left untouched when the cache answers.
const RelLinks& rel_links(base::Crawl& c, const std::string& u, const base::Document& d, RelLinks& own) {
  base::PageView* v = base::ViewScope::active();
  if (v && v->url() == u && v->doc().get() == &d)
    return v->cache<RelLinks>("indexation:rel", [&] { return read_rel_links(c, u, d); });
  own = read_rel_links(c, u, d);
  return own;
}

Facts page_facts(base::Crawl& c, const std::string& u, const base::Document* d, core::text::LockedPool& texts) {
  Facts f;
  std::string lang = c.html_attr(u, "lang").value_or("");
  // "en-GB" gives "en"; without a hyphen find returns npos and the whole value stays.
  f.lang = core::text::lower(lang.substr(0, lang.find('-')));
  if (!d) return f;
  f.tree = true;
  const std::string base_url = c.base_of(u, *d);
  for (size_t k = 0; k < RES_KINDS.size(); ++k) {
    // The set makes URLs distinct and ordered by text; the pool numbers pushed below follow that
    // order and need not ascend themselves.
    std::set<std::string> urls;
    for (const auto& v : d->xpath_strings(RES_XPATH[k])) {
      if (core::text::strip(v).empty()) continue;
      std::string n = base::normalize(v, base_url);
      if (!n.empty()) urls.insert(std::move(n));
    }
    f.res[k].reserve(urls.size());
    for (const auto& n : urls) f.res[k].push_back(texts.add(n));
  }
  RelLinks own_rel;
  const RelLinks& rel = rel_links(c, u, *d, own_rel);
  Facts::Paging paging;
  paging.next = present(rel.next);
  paging.prev = present(rel.prev);
  for (const auto& v : d->xpath_strings("//@id | //a/@name")) f.ids.push_back(core::text::crc32(v));
  // has_id does a binary search, so the list must stay sorted.
  std::sort(f.ids.begin(), f.ids.end());
  f.ids.erase(std::unique(f.ids.begin(), f.ids.end()), f.ids.end());
  f.ids.shrink_to_fit();
  std::set<std::string> linked;
  std::vector<base::Crawl::Anchor> own;
  for (const auto& a : page_anchors(c, u, *d, own)) {
    // Runs before the fragment tests skip an anchor, because nx below needs the targets of plain
    // links too.
    if (!a.target.empty()) linked.insert(a.target);
    if (!a.href || a.href->find('#') == std::string::npos) continue;
    std::string h = core::text::strip(*a.href);
    if (h.rfind("#!", 0) == 0) continue;
    std::string frag = core::text::valid_utf8(core::url::unquote(h.substr(h.find('#') + 1)));
    // Cuts a text directive: "intro:~:text=x" leaves "intro", and "#:~:text=x" leaves nothing and
    // is skipped.
    frag = frag.substr(0, frag.find(":~:"));
    if (frag.empty() || frag == "top" || frag[0] == '!' || frag[0] == '/') continue;
    f.frags.push_back({texts.add(h), texts.add(frag), texts.add(base::normalize(*a.href, base_url))});
  }
  f.frags.shrink_to_fit();
  // Only the first rel=next counts: if it did not normalise, nx stays unset even when a later one
  // did.
  if (!paging.next.empty() && paging.next.front() && !paging.next.front()->empty())
    paging.nx = std::make_pair(*paging.next.front(), linked.count(*paging.next.front()) > 0);
  for (const auto& form : d->xpath("//form")) {
    std::string method = core::text::lower(form.get("method").value_or(""));
    if (method.empty()) method = "get";
    if (method != "get") continue;
    std::string name;
    for (const auto& in : form.xpath(".//input[not(@type) or @type='text' or @type='search']")) {
      std::string n = in.get("name").value_or("");
      if (!n.empty()) {
        name = n;
        break;
      }
    }
    if (name.empty()) continue;
    std::string action = form.get("action").value_or("");
    // A form without an action submits to its own page.
    if (action.empty()) action = u;
    std::string target = base::normalize(action, base_url);
    paging.forms.emplace_back(std::move(target), name);
  }
  if (!paging.next.empty() || !paging.prev.empty() || !paging.forms.empty())
    f.paging = std::make_shared<const Facts::Paging>(std::move(paging));
  return f;
}

// Compares checksums only, so two different identifiers with the same CRC-32 are indistinguishable
// here.
bool has_id(const std::vector<uint32_t>& ids, std::string_view id) {
  return std::binary_search(ids.begin(), ids.end(), core::text::crc32(id));
}

}  // namespace checks::indexation
