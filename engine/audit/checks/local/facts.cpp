// The facts of one LocalBusiness node, and the small record the group keeps
// of each HTML page: its nodes' facts, microdata or RDFa of a local type,
// its tel: numbers, whether it links to a map, and whether the page shows
// each node's street and telephone (the rendered copy asked at most once).
#include <algorithm>

#include "checks/local/rules.h"
#include "checks/validators/validators.h"
#include "core/text.h"

namespace checks::local {

namespace tx = core::text;

NodeFacts node_facts(const Json& n, std::string_view base) {
  const auto& T = tables();
  NodeFacts f;
  for (auto& t : types_of(n))
    if (T.LOCAL_TYPES.contains(t)) f.types.push_back(std::move(t));
  f.type = f.types.empty() ? "LocalBusiness" : f.types.front();
  const std::vector<std::string> a = address_of(n);
  f.name = tx::cut(text_of(member(n, "name")), 120);
  f.street = tx::cut(a[0], 160);
  f.locality = tx::cut(a[1], 80);
  f.region = tx::cut(a[2], 40);
  f.postal = tx::cut(a[3], 20);
  f.country = tx::cut(a[4], 40);
  f.address = tx::cut(a[5], 240);
  const Json& addr = member(n, "address");
  f.text_address = !blank(addr) && !addr.is_object() && !addr.is_array();
  f.phone = tx::cut(text_of(member(n, "telephone")), 40);
  if (const std::string url = text_of(member(n, "url")); !url.empty()) {
    std::string abs = base::normalize(url, base);
    f.url = tx::cut(abs.empty() ? url : abs, 300);
  }
  const Json& geo = member(n, "geo");
  f.lat = member(geo, "latitude");
  f.lng = member(geo, "longitude");
  f.hours = hours_problems(n);
  f.has_hours = !empty_value(member(n, "openingHoursSpecification"));
  for (const char* key : {"name", "address"})
    if (empty_value(member(n, key))) f.req.emplace_back(key);
  for (auto key : T.RECOMMENDED)
    if (empty_value(member(n, key))) f.rec.emplace_back(key);
  if (std::any_of(f.types.begin(), f.types.end(), [&](const std::string& t) { return T.FOOD.contains(t); }))
    for (auto key : T.RECOMMENDED_FOOD)
      if (empty_value(member(n, key))) f.rec.emplace_back(key);
  return f;
}

Json NodeFacts::to_json() const {
  Json j = Json::object();
  j["type"] = type;
  j["types"] = types;
  j["name"] = name;
  j["street"] = street;
  j["locality"] = locality;
  j["region"] = region;
  j["postal"] = postal;
  j["country"] = country;
  j["address"] = address;
  j["text_address"] = text_address;
  j["phone"] = phone;
  j["url"] = url;
  j["lat"] = lat;
  j["lng"] = lng;
  j["hours"] = hours;
  j["has_hours"] = has_hours;
  j["req"] = req;
  j["rec"] = rec;
  if (street_shown) j["street_shown"] = *street_shown;
  if (phone_shown) j["phone_shown"] = *phone_shown;
  return j;
}

namespace {

// What a page shows: its visible words and the digits of its phone runs.
struct Shown {
  std::set<std::string> words;  // with the street abbreviations applied
  std::vector<std::string> runs;
};

// Whether the address may be a web map's (T.MAP may match it): every such
// address holds "maps" or "openstreetmap" in some case. A byte outside
// ASCII may be a letter the pattern's case folding reads as s: such an
// address is left to the pattern.
bool may_be_map(std::string_view v) {
  if (std::any_of(v.begin(), v.end(), [](char ch) { return static_cast<unsigned char>(ch) >= 0x80; })) return true;
  auto holds = [&](std::string_view w) {
    return std::search(v.begin(), v.end(), w.begin(), w.end(),
                       [](char a, char b) { return tx::ascii_lower(a) == b; }) != v.end();
  };
  return holds("maps") || holds("openstreetmap");
}

Shown shown_of(const validators::VisibleWords& v) {
  Shown s;
  s.words = abbreviated(v.words);
  for (const auto& m : tables().PHONE_RUN.finditer(v.text)) s.runs.push_back(digits(m.group(0)));
  return s;
}

// Whether the page shows the node's street (70% of its words) and its
// telephone (a phone run of the text, else one of the page's tel: links).
std::pair<bool, bool> shown(const NodeFacts& f, const Shown& s, const std::vector<std::string>& tels) {
  bool st_ok = true;
  const std::set<std::string> sw = street_words(f.street);
  if (!sw.empty()) {
    size_t hits = 0;
    for (const auto& w : sw) hits += s.words.contains(w);
    st_ok = static_cast<double>(hits) / static_cast<double>(sw.size()) >= 0.7;
  }
  bool ph_ok = true;
  if (!f.phone.empty()) {
    auto same = [&](const std::string& r) { return same_phone(f.phone, r); };
    ph_ok = std::any_of(s.runs.begin(), s.runs.end(), same) || std::any_of(tels.begin(), tels.end(), same);
  }
  return {st_ok, ph_ok};
}

}  // namespace

const PageFacts::Lists PageFacts::NO_LISTS;

FactsMap::FactsMap(const base::Crawl& c, std::shared_ptr<const std::vector<std::string>> pages)
    : c_(c), pages_(std::move(pages)), read_(pages_->size(), false) {}

std::optional<uint32_t> FactsMap::position(std::string_view u) const {
  auto it = std::lower_bound(pages_->begin(), pages_->end(), u);
  if (it == pages_->end() || *it != u) return std::nullopt;
  return static_cast<uint32_t>(it - pages_->begin());
}

void FactsMap::put(base::UrlId id, PageFacts f) {
  const auto pos = position(c_.url_of(id));
  if (!pos) return;
  read_[*pos] = true;
  // The pass puts the pages in ascending order, each once: the record goes
  // last; a page put again replaces its record (or drops it, now empty).
  auto at = std::lower_bound(kept_.begin(), kept_.end(), *pos,
                             [](const std::pair<uint32_t, PageFacts>& k, uint32_t p) { return k.first < p; });
  const bool there = at != kept_.end() && at->first == *pos;
  if (f.empty()) {
    if (there) kept_.erase(at);
  } else if (there) {
    at->second = std::move(f);
  } else {
    kept_.emplace(at, *pos, std::move(f));
  }
}

const PageFacts* FactsMap::get(std::string_view u) const {
  static const PageFacts EMPTY;
  const auto pos = position(u);
  if (!pos || !read_[*pos]) return nullptr;
  auto at = std::lower_bound(kept_.begin(), kept_.end(), *pos,
                             [](const std::pair<uint32_t, PageFacts>& k, uint32_t p) { return k.first < p; });
  return at != kept_.end() && at->first == *pos ? &at->second : &EMPTY;
}
static_assert(sizeof(PageFacts) <= 24, "the page facts are kept for every HTML page");

PageFacts page_facts(base::Crawl& c, const std::string& u, const base::Document& d) {
  const auto& T = tables();
  PageFacts out;
  std::vector<Json> nodes;
  for (auto& jn : validators::jsonld_nodes(d))
    if (is_local(jn.node)) nodes.push_back(std::move(jn.node));

  // //*[@itemtype]/@itemtype | //*[@typeof]/@typeof, read from the element list.
  auto local_type = [&](std::optional<std::string_view> v) {
    if (!v) return false;
    for (const auto& tok : tx::split(*v))
      if (T.LOCAL_TYPES.contains(short_type(std::string_view(tok)))) return true;
    return false;
  };
  const auto elements = base::elements(d);
  for (const base::Node el : elements->all)
    if (local_type(el.attr("itemtype")) || local_type(el.attr("typeof"))) {
      out.micro = true;
      break;
    }

  std::vector<std::string> tels;
  for (const auto& href : base::xpath_strings(d, "//a/@href")) {
    // Only T, E, L and the colon lower to "tel:", so a link without a colon
    // is none (most are relative).
    if (href.find(':') == std::string::npos || !tx::lower(tx::strip(href)).starts_with("tel:")) continue;
    std::string_view num = std::string_view(href).substr(href.find(':') + 1);
    num = num.substr(0, num.find('?'));
    std::string dg = digits(num);
    if (!dg.empty()) tels.push_back(std::move(dg));
  }
  std::sort(tels.begin(), tels.end());
  tels.erase(std::unique(tels.begin(), tels.end()), tels.end());
  PageFacts::Lists lists;
  lists.tels.assign(tels.begin(), tels.begin() + static_cast<long>(std::min(tels.size(), MAX_TELS)));
  auto keep = [&] {
    if (!lists.lb.empty() || !lists.tels.empty())
      out.lists = std::make_shared<const PageFacts::Lists>(std::move(lists));
    return std::move(out);
  };

  // //iframe/@src | //a/@href | //img/@src, in document order.
  for (const base::Node el : base::tagged_any(d, {"iframe", "a", "img"}))
    if (const auto v = el.attr(el.tag() == "a" ? "href" : "src"); v && may_be_map(*v) && T.MAP.search(*v)) {
      out.map = true;
      break;
    }

  if (nodes.empty()) return keep();
  const std::string base_url = c.base_of(u, d);
  for (size_t i = 0; i < nodes.size() && i < MAX_NODES; ++i) lists.lb.push_back(node_facts(nodes[i], base_url));

  const Shown page = shown_of(validators::visible_words(d));
  std::optional<Shown> rendered;
  for (auto& f : lists.lb) {
    auto [st_ok, ph_ok] = shown(f, page, tels);
    if (!(st_ok && ph_ok) && c.rendered().contains(u)) {
      if (!rendered) {
        base::DocPtr rd = c.rendered_here(u);
        rendered = rd ? shown_of(validators::visible_words(*rd)) : Shown{};
      }
      auto [st2, ph2] = shown(f, *rendered, tels);
      st_ok = st_ok || st2;
      ph_ok = ph_ok || ph2;
    }
    f.street_shown = st_ok;
    f.phone_shown = ph_ok;
  }
  return keep();
}

}  // namespace checks::local
