// TE-007B (each product of the feed against the page its link lands on) and
// TE-011C (each key page's main entity against its heading and the
// Knowledge Graph).
#include <algorithm>
#include <functional>
#include <unordered_map>

#include "checks/services/after.h"
#include "core/regex_gate.h"
#include "core/text.h"
#include "core/url.h"
#include "vekra_crawl/vekra_crawl.h"

namespace checks::services {

namespace tx = core::text;
using base::Finding;
using core::Json;

namespace {

const core::regex::Regex& PRICE() {
  static const core::regex::Regex re(
      R"re(\"(?:price|lowPrice|highPrice)\"\s*:\s*\"?([\d.,]+)|itemprop=[\"'](?:price|lowPrice)[\"'][^>]*content=[\"']([\d.,]+))re");
  return re;
}

const core::regex::Regex& NUMBER() {
  static const core::regex::Regex re(R"(\d[\d,.]*\d|\d)");
  return re;
}

const core::regex::Regex& AVAILABILITY() {
  static const core::regex::Regex re(
      R"re(\"availability\"\s*:\s*\"[^\"]*?(InStock|OutOfStock|PreOrder|BackOrder|SoldOut|Discontinued)\"|itemprop=[\"']availability[\"'][^>]*(?:href|content)=[\"'][^\"']*?(InStock|OutOfStock))re");
  return re;
}

// The body bytes as text in their encoding; bad bytes as U+FFFD.
// The body as UTF-8: the body itself when it is valid UTF-8 and read as
// such (no copy of a page of megabytes), else its decoding, held in `text`.
std::string_view decoded(std::string_view body, std::string_view encoding, std::string& text) {
  const vekra_crawl::Codec* codec = vekra_crawl::find_codec(encoding);
  if (!codec || codec->name == "utf-8") {
    if (vekra_crawl::is_utf8(body)) return body;
    text = tx::valid_utf8(body);
    return text;
  }
  try {
    text = vekra_crawl::decode_text(body, codec->name);
  } catch (const core::Error&) {
    text = tx::valid_utf8(body);
  }
  return text;
}

std::string either(const core::regex::Match& m) { return m.matched(1) ? m.group(1) : m.group(2); }

// Words one of which every match of PRICE or AVAILABILITY holds, byte for
// byte (both patterns heed case): PRICE's JSON member names end in `rice"`
// and its microdata opens with `itemprop=`, AVAILABILITY names
// `availability` either way. A body with none of them (most pages carry no
// offer markup) skips both searches.
const std::vector<std::string_view>& OFFER_WORDS() {
  static const std::vector<std::string_view> w = {"rice\"", "itemprop=", "availability"};
  return w;
}

// Every NUMBER match opens with a digit: an ASCII one, or a character
// outside ASCII (a digit of another script, which the pattern's Unicode \d
// reads), whose first byte is 0xC0 or above. Tried anchored at those bytes
// only, the pattern finds what its search over every character finds, at a
// fraction of the cost, unless characters outside ASCII are many: a text
// with more than one such byte in eight is searched whole.
void each_number(std::string_view text, const std::function<void(const core::regex::Match&)>& fn) {
  const auto wide = static_cast<size_t>(
      std::count_if(text.begin(), text.end(), [](char ch) { return static_cast<unsigned char>(ch) >= 0xC0; }));
  if (wide * 8 > text.size()) {
    for (const auto& m : NUMBER().finditer(text)) fn(m);
    return;
  }
  core::regex::each_match_at(
      NUMBER(), text,
      [text](size_t q) {
        const auto b = static_cast<unsigned char>(text[q]);
        return (b >= '0' && b <= '9') || b >= 0xC0;
      },
      [&](core::regex::Match&& m) { fn(m); });
}

}  // namespace

bool Shown::has(double amount) const { return std::binary_search(amounts.begin(), amounts.end(), amount); }

Shown shown_on(base::Crawl& c, const std::string& u, const base::Document* d) {
  std::set<double> found;
  std::set<std::string> states;
  Shown s;
  std::optional<std::string> own;
  const std::optional<std::string>& raw = c.body_of(u, own);
  std::string text;
  const std::string_view html = raw ? decoded(*raw, c.encoding(u, *raw), text) : std::string_view();
  const auto kept_text = d ? base::visible_text(*d) : std::make_shared<const std::string>();
  const std::string& visible = *kept_text;
  try {
    each_number(visible, [&](const core::regex::Match& m) {
      for (double a : amounts(m.view())) found.insert(a);
    });
    if (core::regex::holds_any(html, OFFER_WORDS())) {
      for (const auto& m : PRICE().finditer(html))
        for (double a : amounts(either(m))) found.insert(a);
      for (const auto& m : AVAILABILITY().finditer(html)) states.insert(either(m));
    }
  } catch (const core::regex::LimitError&) {
    s.limit = true;
    return s;
  }
  s.amounts.assign(found.begin(), found.end());
  s.in_stock_only = states.size() == 1 && *states.begin() == "InStock";
  return s;
}

void ShownPages::put(base::UrlId id, const Shown& s) {
  if (amounts_.size() + s.amounts.size() > UINT32_MAX)
    throw core::Error("RuntimeError", "too many amounts on the feed's landing pages to keep");
  const Page p{id, static_cast<uint32_t>(amounts_.size()), static_cast<uint32_t>(s.amounts.size()), s.in_stock_only,
               s.limit};
  for (double a : s.amounts) amounts_.push_back(a);
  // The pass puts the pages in ascending URL order: each goes last. Any
  // other order (not the pass's) rebuilds the list in order.
  const std::string& u = c_.url_of(id);
  if (pages_.empty() || c_.url_of(pages_.back().id) < u) {
    pages_.push_back(p);
    return;
  }
  const size_t at = lower_bound(u);
  if (at < pages_.size() && pages_[at].id == id) {
    pages_[at] = p;
    return;
  }
  core::Blocks<Page> list;
  for (size_t i = 0; i < pages_.size(); ++i) {
    if (i == at) list.push_back(p);
    list.push_back(pages_[i]);
  }
  pages_.swap(list);
}

size_t ShownPages::lower_bound(std::string_view u) const {
  size_t lo = 0, hi = pages_.size();
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    if (c_.url_of(pages_[mid].id) < u) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

bool ShownPages::get(std::string_view u, Shown& out) const {
  const size_t at = lower_bound(u);
  if (at == pages_.size() || c_.url_of(pages_[at].id) != u) return false;
  const Page& p = pages_[at];
  out.amounts.clear();
  for (uint32_t i = 0; i < p.count; ++i) out.amounts.push_back(amounts_[p.from + i]);
  out.in_stock_only = p.in_stock_only;
  out.limit = p.limit;
  return true;
}

namespace {

std::set<std::string> term_set(std::string_view t) {
  auto v = terms(t);
  return {v.begin(), v.end()};
}

}  // namespace

std::optional<std::string> After::landing(const std::string& link) { return feed_landing(c, link); }

std::vector<std::string> feed_landings(base::Crawl& c) {
  std::vector<std::string> out;
  if (!c.source_status("feed").first) return out;
  // Only the links are read here: no record is kept.
  c.each_source("feed", "item", {}, [&](std::string_view link, const Json&) {
    if (auto at = feed_landing(c, std::string(link))) out.push_back(std::move(*at));
  });
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::optional<std::string> feed_landing(base::Crawl& c, const std::string& link) {
  std::string n = base::normalize(link);
  if (n.empty()) n = link;
  if (c.resp(n)) return n;
  auto parts = core::url::split(link);
  if (!parts) return std::nullopt;
  std::vector<std::pair<std::string, std::string>> kept;
  if (parts->query)
    for (auto& [name, value] : core::url::form_pairs(*parts->query, true))
      if (!TRACKING().match(name)) kept.emplace_back(std::move(name), std::move(value));
  const std::string query = form_encode(kept);
  parts->query = query.empty() ? std::nullopt : std::optional<std::string>(query);
  parts->fragment.reset();
  std::string m = base::normalize(core::url::join(*parts));
  if (m.empty()) m = link;
  if (c.resp(m)) return m;
  return std::nullopt;
}

void After::rule_te007b() {
  auto [usable, status] = c.source_status("feed");
  if (!usable) {
    R["TE-007B"] = not_checkable(c.setting("source_feed").value_or("").empty()
                                     ? "your product feed (not added: the app has no place to enter its address yet)"
                                     : status);
    return;
  }
  // A feed record holds many members (descriptions, images); the rule reads four.
  const auto& rows = c.source("feed", "item", {"title", "sale_price", "price", "availability"});
  std::vector<const std::pair<std::string, Json>*> items;
  for (const auto& e : rows) items.push_back(&e);
  std::stable_sort(items.begin(), items.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
  std::unordered_map<std::string, Shown> pages;
  Shown scratch;  // the page pass's Shown of the item's page
  std::vector<Finding> out;
  int64_t n = 0, limited = 0;
  for (const auto* e : items) {
    const std::string where = "the feed record \"" + e->first + "\"";
    const Json& item = object_of(e->second, where);
    const std::string title = text_of(item, "title", where);
    const std::string sale = text_of(item, "sale_price", where), price = text_of(item, "price", where);
    const std::string availability = text_of(item, "availability", where);
    const std::optional<std::string> at = landing(e->first);
    if (!at) continue;
    const Shown* kept = shown && shown->get(*at, scratch) ? &scratch : nullptr;
    auto it = pages.end();
    if (!kept) {
      it = pages.find(*at);
      if (it == pages.end()) {
        it = pages.emplace(*at, shown_on(c, *at, c.doc(*at).get())).first;
        c.drop(*at);
      }
    }
    const Shown& s = kept ? *kept : it->second;
    if (s.limit) {
      ++limited;
      continue;
    }
    ++n;
    const auto r = c.resp(*at);
    std::vector<std::string> reasons;
    if (r->status.value_or(0) != 200)
      reasons.push_back("the landing page answers " + (r->status ? std::to_string(*r->status) : std::string("None")));
    if (!title.empty() && !r->title.empty()) {
      const auto a = term_set(title), b = term_set(r->title);
      if (std::none_of(a.begin(), a.end(), [&](const std::string& t) { return b.count(t) > 0; }))
        reasons.push_back("feed title \"" + tx::cut(title, 60) + "\" is not the page's");
    }
    std::string priced = !sale.empty() ? sale : price;
    priced = priced.substr(0, priced.find(' '));
    if (auto want = amount(priced); want && !s.has(*want))
      reasons.push_back("feed price " + fixed(*want, 2) + " is not on the page");
    if (tx::lower(availability).find("out") != std::string::npos && s.in_stock_only)
      reasons.push_back("the feed says out of stock, the page's offer markup says in stock");
    if (!reasons.empty()) out.push_back({*at, tx::join(reasons, "; ")});
  }
  const int64_t total = static_cast<int64_t>(items.size());
  std::string source = "your product feed (" + status + ")";
  const int64_t unlanded = total - n - limited;
  if (unlanded > 0)
    source += "; " + std::to_string(unlanded) + " of its " + std::to_string(total) +
              " links land on pages this crawl did not fetch";
  if (limited > 0)
    source += "; not checkable: " + std::to_string(limited) +
              (limited == 1 ? " product whose page" : " products whose pages") + " passed the search patterns' limits";
  R["TE-007B"] = judged(std::move(out), n, total - n, source);
}

void After::rule_te011c() {
  auto [usable, status] = c.source_status("entities");
  if (!usable) {
    R["TE-011C"] = not_checkable(
        c.setting("source_entities").value_or("").empty()
            ? "a Google Cloud API key with the Natural Language API (not connected: Settings, Connections, More connections)"
            : status);
    return;
  }
  const auto& rows = c.source("entities", "page");
  std::vector<const std::pair<std::string, Json>*> list;
  for (const auto& e : rows) list.push_back(&e);
  std::stable_sort(list.begin(), list.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
  std::vector<Finding> out;
  for (const auto* e : list) {
    const std::string where = "the entity row \"" + e->first + "\"";
    const Json& row = object_of(e->second, where);
    const std::string h1 = plain(row, "h1"), title = plain(row, "title");
    const std::set<std::string> heading = term_set(!h1.empty() ? h1 : title);
    const Json& entities = member(row, "entities");
    if (!entities.is_null() && !entities.is_array()) throw ShapeError(where + " holds no list in \"entities\"");
    const Json* main = nullptr;
    double most = 0;
    static const Json no_entities = Json::array();
    for (const Json& ent : entities.is_array() ? entities : no_entities) {
      object_of(ent, where + ", an entity,");
      const Json& sv = member(ent, "salience");
      const double s = sv.is_string() && sv.get_ref<const std::string&>().empty() ? 0.0 : number(ent, "salience", where);
      if (!main || s > most) main = &ent, most = s;
    }
    if (!main || main->empty()) continue;
    std::string url = base::normalize(e->first);
    if (url.empty()) url = e->first;
    const std::string name = plain(*main, "name");
    const auto named = term_set(name);
    const bool shares = std::any_of(named.begin(), named.end(), [&](const std::string& t) { return heading.count(t) > 0; });
    if (!heading.empty() && !shares) {
      out.push_back({url, "the main entity found is \"" + name + "\" (" + plain(*main, "type") + ", salience " +
                              fixed(most, 2) + "), not what the page's heading names"});
    } else if (plain(*main, "mid").empty()) {
      out.push_back({url, "the main entity \"" + name + "\" resolves to no Knowledge Graph ID"});
    }
  }
  R["TE-011C"] = judged(std::move(out), static_cast<int64_t>(list.size()), 0,
                        "Google Cloud Natural Language entities of the key pages");
}

}  // namespace checks::services
