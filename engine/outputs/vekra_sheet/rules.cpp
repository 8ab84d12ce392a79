// What the audit build derives from the pack once, and the row orders.
#include <algorithm>
#include <cstdint>
#include <deque>
#include <unordered_set>

#include "core/errors.h"
#include "core/regex.h"
#include "core/text.h"
#include "vekra_sheet/fields.h"
#include "vekra_sheet/vekra_sheet.h"

namespace vekra_sheet {

namespace {

using fields::is_int;
using fields::member;
using fields::need;
using fields::text;

const Json& list(const Json& d, const char* key) {
  static const Json empty = Json::array();
  const Json& v = member(d, key);
  return v.is_array() ? v : empty;
}
// A number read for an order: missing, null or not a number counts as 0.
template <class R>
double num(const R& o, const char* key) {
  // Text that looks like a number counts as 0 too. For a Page the name must be a number field,
  // since member() throws for the name of a text field.
  const Json& v = member(o, key);
  return v.is_number() ? v.get<double>() : 0;
}

// Works out each item's key once and sorts the keys, not the items. Items with equal keys keep the
// order they came in, and callers rely on that for pack order. An empty list is fine:
// items.front() stands inside decltype and is not run.
template <class T, class Key>
std::vector<T> sorted(std::vector<T> items, Key key) {
  using K = decltype(key(items.front()));
  std::vector<std::pair<K, size_t>> keys;
  keys.reserve(items.size());
  // The index says which item the key belongs to. The comparison below looks at the key alone, so
  // ties are settled by the stable sort.
  for (size_t i = 0; i < items.size(); ++i) keys.push_back({key(items[i]), i});
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<T> out;
  out.reserve(items.size());
  // Each index occurs once in keys, so no item is moved from twice.
  for (const auto& k : keys) out.push_back(std::move(items[k.second]));
  return out;
}

// URLs by number, each text held once: a page's URL as by_url holds it,
// any other here.
class UrlNumbers {
 public:
  // Keeps a reference to the tallies and views of their URL keys, so the tallies must outlive this
  // object and by_url must keep its entries.
  explicit UrlNumbers(const Tallies& t) : t_(t) {}
  // Numbers run from 0 in the order URLs are first met, and the same text gets the same number
  // again. They say nothing about alphabetical order; compare text() for that.
  uint32_t of(const std::string& url) {
    if (auto u = at_.find(url); u != at_.end()) return u->second;
    const auto p = t_.by_url.find(url);
    // The stored view must point at text that stays put, not at the argument, which belongs to the
    // finding being read. A deque leaves its elements in place as it grows; a vector would move
    // short strings and break the views.
    const std::string_view key = p != t_.by_url.end() ? p->first : std::string_view(others_.emplace_back(url));
    text_.push_back(key);
    return at_.emplace(key, static_cast<uint32_t>(text_.size() - 1)).first->second;
  }
  // The number must come from of() on this same object, as the index is not checked.
  std::string_view text(uint32_t id) const { return text_[id]; }

 private:
  const Tallies& t_;
  std::unordered_map<std::string_view, uint32_t> at_;
  std::deque<std::string> others_;
  std::vector<std::string_view> text_;
};

}  // namespace

// Turns a page's raw group name into the label the sheets show. A page with no group and a page
// whose group has no template record both land in "Other Pages".
std::string Tallies::G(const Page& page) const {
  const std::string g = text(page, "group");
  if (g.empty()) return "Other Pages";
  auto it = gname.find(g);
  return it == gname.end() ? "Other Pages" : it->second;
}

// The library's category wins over the pack's own, and an empty one counts as missing. The last
// resort is the id up to its first hyphen: "perf-lcp" gives "perf", and "canonical", with no
// hyphen, gives the whole id.
std::string Tallies::cat(const std::string& cid) const {
  const std::string lib = L.contains(cid) ? text(L[cid], "category") : "";
  if (!lib.empty()) return lib;
  auto c = checks.find(cid);
  const std::string own = c == checks.end() ? "" : text(*c->second, "category");
  if (!own.empty()) return own;
  return cid.substr(0, cid.find('-'));
}

// The other way round from cat(): the pack's title comes first, then the library's, then the id
// itself.
std::string Tallies::title_of(const std::string& cid) const {
  auto c = checks.find(cid);
  const std::string own = c == checks.end() ? "" : text(*c->second, "title");
  if (!own.empty()) return own;
  const std::string lib = L.contains(cid) ? text(L[cid], "title") : "";
  return lib.empty() ? cid : lib;
}

// A check with no findings gets 9, the same value prepare() starts each check's minimum from.
int Tallies::worst_of(const std::string& cid) const {
  auto it = worst.find(cid);
  return it == worst.end() ? 9 : it->second;
}

// The tallies point into the stream's head (d, templates, checks, tickets), so the stream must
// outlive them. Pages are read before findings because each finding is looked up among the pages.
Tallies prepare(const vekra_pack::Stream& stream, Json L, const std::string& data) {
  const Json& d = stream.head();
  Tallies t;
  t.d = &d;
  // A library that is not an object becomes an empty one, so cat() and title_of() fall through to
  // their other sources.
  t.L = L.is_object() ? std::move(L) : Json::object();
  stream.each_page([&](const Json& p) {
    // The address of this element goes into pages and by_url, so `own` must keep its elements in
    // place while it grows.
    const Page& kept = t.own.emplace_back(Page::of(p));
    t.pages.push_back(&kept);
    // When two pages share a URL, the later one is what by_url finds, while both stay in pages.
    t.by_url[need(kept, "url", "a page")] = &kept;
  });
  static const core::regex::Regex scheme("^https?://");
  std::string site = text(d, "site");
  if (auto m = scheme.match(site)) site = site.substr(m->group(0).size());
  t.site = core::text::strip(site, "/");
  // Without a slash, find() gives npos and the whole site is the host. A port stays part of it.
  t.host = t.site.substr(0, t.site.find('/'));
  if (t.host.starts_with("www.")) t.host = t.host.substr(4);
  t.code = prop_code(t.host, data);

  std::unordered_map<std::string, size_t> tpos;
  for (const Json& tm : list(d, "templates")) {
    const std::string& name = need(tm, "name", "a template");
    // A repeated template name keeps the place of its first record but takes the data of its last.
    if (auto it = tpos.find(name); it != tpos.end())
      t.T[it->second].second = &tm;
    else {
      tpos[name] = t.T.size();
      t.T.push_back({name, &tm});
    }
  }
  // Runs after the loop above, so a repeated name is labelled from the record that won.
  for (const auto& [name, tm] : t.T) t.gname[name] = group_label(*tm);
  for (const Json& c : list(d, "checks")) t.checks[need(c, "check_id", "a check")] = &c;

  // The findings: counts by check and by URL, each check's worst severity,
  // and the first URL each check flagged on each page group.
  UrlNumbers url_id(t);
  // Holds one number for each finding, repeats included, and grows in step with fby, so the same
  // index serves both.
  std::vector<std::vector<uint32_t>> urls_of;  // by place in fby
  stream.each_finding([&](const Json& f) {
    const std::string& cid = need(f, "check_id", "a finding");
    const std::string& url = need(f, "url", "a finding");
    const Json& s = member(f, "severity");
    // Only a null or missing severity stops the build here; any other value is left to sev() to
    // rank.
    if (s.is_null()) throw core::Error("KeyError", "a finding without severity");
    ++t.findings;
    // fby keeps checks in the order their first finding appears, and fby_at maps an id to that
    // place. category_order() depends on this order for its ties.
    auto [it, fresh] = t.fby_at.try_emplace(cid, t.fby.size());
    if (fresh) {
      t.fby.push_back({cid, {}});
      urls_of.emplace_back();
    }
    ++t.fby[it->second].second.n;
    const uint32_t uid = url_id.of(url);
    urls_of[it->second].push_back(uid);
    const auto p = t.by_url.find(url);
    auto [w, first] = t.worst.try_emplace(cid, 9);
    // The minimum keeps the gravest rank: a check with a review (1) and then a fail (0) ends at 0.
    w->second = std::min(w->second, sev(s).rank);
    // A finding on a URL that is no page still counts in its check's totals and worst rank, but
    // not in the page counts, examples or shares.
    if (p != t.by_url.end()) {
      // The sheets read these counts of pages alone.
      ++t.per_url[p->first];
      if (s.is_string() && s.get_ref<const std::string&>() == "fail") ++t.mf_url[p->first];
      const std::string g = text(*p->second, "group");
      if (!g.empty()) {
        // try_emplace leaves an existing entry alone, so the first URL in pack order stays the
        // example.
        t.example.try_emplace(cid + '\n' + g, std::string(p->first));
        t.shares.add(cid, g, uid);
      }
    }
  });
  for (size_t i = 0; i < t.fby.size(); ++i) {
    std::vector<uint32_t>& ids = urls_of[i];
    std::sort(ids.begin(), ids.end());
    // unique() drops only neighbouring repeats, hence the sort before it: 4, 1, 4 becomes 1, 4, 4
    // and counts as 2.
    t.fby[i].second.distinct = std::unique(ids.begin(), ids.end()) - ids.begin();
    // Swapping with an empty vector gives the memory back now; clear() would keep the capacity.
    std::vector<uint32_t>().swap(ids);
  }
  for (const auto& [cid, found] : t.fby) {
    const int w = t.worst.at(cid);
    // Takes the first entry of SEV with that rank. A check whose rank matches none gets no sev_of
    // entry, which category_order() allows for.
    for (const Sev& s : SEV)
      if (s.rank == w) {
        t.sev_of[cid] = std::string(s.key);
        break;
      }
  }
  for (const Page* p : t.pages) {
    const Json& st = member(*p, "status");
    // "html" is matched in lower case, and the status must be a number: "200" as text does not
    // pass.
    if (text(*p, "content_type").find("html") != std::string::npos && st.is_number() && st.get<double>() == 200) {
      t.html.push_back(p);
      // Tested inside the HTML branch, so idx is a subset of html and the Indexable card's share
      // cannot pass 100%.
      if (indexability(*p).first == "Indexable") t.idx.push_back(p);
    }
  }
  std::vector<const Json*> open;
  for (const Json& k : list(d, "tickets")) {
    const Json& s = member(k, "state");
    if (s.is_string() && s.get_ref<const std::string&>() == "open") open.push_back(&k);
  }
  t.tk = fix_order(open);
  return t;
}

// Gravest severity first, then most URLs, then check id compared as text, so "IN-010" comes before
// "IN-9". Negating the count turns the ascending sort into a descending one. A ticket without a
// check id throws.
std::vector<const Json*> fix_order(const std::vector<const Json*>& tickets) {
  return sorted(tickets, [](const Json* k) {
    return std::tuple(sev(member(*k, "severity")).rank, -num(*k, "urls"), need(*k, "check_id", "a ticket"));
  });
}

std::vector<std::string> issue_order(const Tallies& t) {
  std::vector<std::string> ids;
  std::unordered_map<std::string, int64_t> distinct;
  for (const auto& [cid, found] : t.fby) {
    ids.push_back(cid);
    distinct[cid] = found.distinct;
  }
  // Ids are unique in fby, so the id as last key leaves no ties. The count is of distinct URLs,
  // not of findings.
  return sorted(ids, [&](const std::string& cid) { return std::tuple(t.worst_of(cid), -distinct[cid], cid); });
}

std::vector<const Page*> url_order(const Tallies& t) {
  // Looks up without inserting; a page with no flags is missing from the map and counts as 0.
  auto count = [](const std::unordered_map<std::string_view, int64_t>& m, const std::string& u) {
    auto it = m.find(u);
    return it == m.end() ? int64_t{0} : it->second;
  };
  return sorted(t.pages, [&](const Page* p) {
    const std::string& u = need(*p, "url", "a page");
    return std::tuple(-count(t.mf_url, u), -count(t.per_url, u), -num(*p, "inlinks"));
  });
}

// Reads the findings twice so as not to hold them all: the first pass keeps small keys of the
// leading `limit`, the second hands out the findings themselves. `each` is therefore called in
// pack order, not in sheet order, and must use `place` to put each finding where it belongs.
void flag_order(const Tallies& t, const vekra_pack::Stream& d, size_t limit,
                const std::function<void(size_t place, const Json& finding)>& each) {
  // A finding's key: its severity's rank, its check's worst rank, its check
  // and its URL (by number, compared by text), then its place in the pack.
  std::vector<std::string> cids;
  std::unordered_map<std::string, uint32_t> cid_at;
  UrlNumbers url_at(t);
  struct Key {
    int rank, worst;
    uint32_t cid, url;
    uint64_t seq;
  };
  // Numbers are compared for equality first, and the texts are read only when they differ. seq
  // differs for each finding, so there are no ties and the unstable sorts below give one fixed
  // result.
  auto before = [&](const Key& a, const Key& b) {
    if (a.rank != b.rank) return a.rank < b.rank;
    if (a.worst != b.worst) return a.worst < b.worst;
    if (a.cid != b.cid) return cids[a.cid] < cids[b.cid];
    if (a.url != b.url) return url_at.text(a.url) < url_at.text(b.url);
    return a.seq < b.seq;
  };
  std::vector<Key> keys;
  // A dropped key already has `limit` keys before it, and later findings can only push it further
  // back, so dropping it early cannot change the result.
  auto trim = [&] {
    if (keys.size() <= limit) return;
    std::nth_element(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(limit), keys.end(), before);
    keys.resize(limit);
  };
  // Caps the value used for the threshold below, so that 2 * room + 64 does not overflow when
  // limit is SIZE_MAX.
  const size_t room = limit > SIZE_MAX / 4 ? SIZE_MAX / 4 : limit;
  uint64_t seq = 0;
  if (limit > 0)
    d.each_finding([&](const Json& f) {
      const std::string& cid = need(f, "check_id", "a finding");
      const std::string& url = need(f, "url", "a finding");
      auto c = cid_at.try_emplace(cid, static_cast<uint32_t>(cids.size()));
      if (c.second) cids.push_back(cid);
      keys.push_back({sev(member(f, "severity")).rank, t.worst_of(cid), c.first->second, url_at.of(url), seq++});
      // Letting the list grow to about twice the limit spreads the cost of each trim over many
      // findings. With a limit of 5 it trims at 74 keys, back down to 5.
      if (keys.size() >= 2 * room + 64) trim();
    });
  trim();
  std::sort(keys.begin(), keys.end(), before);
  // The leading findings by their place in the pack, each with its place in
  // the order; the second pass meets them in that same pack order.
  std::vector<std::pair<uint64_t, size_t>> place;
  place.reserve(keys.size());
  for (size_t i = 0; i < keys.size(); ++i) place.push_back({keys[i].seq, i});
  // Frees the keys before the second pass, which needs only the places.
  std::vector<Key>().swap(keys);
  std::sort(place.begin(), place.end());
  size_t next = 0;
  seq = 0;
  if (!place.empty())
    d.each_finding([&](const Json& f) {
      // place is sorted by seq, so one cursor is enough to spot the wanted findings.
      if (next < place.size() && place[next].first == seq) each(place[next++].second, f);
      ++seq;
    });
  // A second reading that ends too early leaves places unfilled, which would put gaps in the
  // sheet.
  if (next != place.size()) throw core::Error("ValueError", "the pack's findings changed between two readings");
}

std::vector<std::pair<std::string, const Json*>> group_order(const Tallies& t) {
  // A template without a page count counts as 0 and goes last; equal counts keep template order.
  return sorted(t.T, [](const std::pair<std::string, const Json*>& e) { return -num(*e.second, "pages"); });
}

std::vector<const Page*> bad_order(const Tallies& t) {
  std::vector<const Page*> bad;
  for (const Page* p : t.pages) {
    const Json& s = member(*p, "status");
    // A missing status or one given as text, such as "301", is listed as well, while 204 is not.
    if (!is_int(s) || s.get<int64_t>() == 0 || s.get<int64_t>() >= 300) bad.push_back(p);
  }
  // The view into the page's URL stays valid because sorted() moves pointers, not the pages behind
  // them.
  return sorted(
      bad, [](const Page* p) { return std::tuple(-num(*p, "inlinks"), std::string_view(need(*p, "url", "a page"))); });
}

// Counts checks, not findings: a check adds one to the first number when its worst severity is
// "fail", otherwise one to the second.
std::vector<std::pair<std::string, std::pair<int64_t, int64_t>>> category_order(const Tallies& t) {
  std::vector<std::pair<std::string, std::pair<int64_t, int64_t>>> cats;
  std::unordered_map<std::string, size_t> at;
  for (const auto& [cid, fs] : t.fby) {
    const std::string c = t.cat(cid);
    auto [it, fresh] = at.try_emplace(c, cats.size());
    if (fresh) cats.push_back({c, {0, 0}});
    auto it2 = t.sev_of.find(cid);
    auto& pair = cats[it->second].second;
    (it2 != t.sev_of.end() && it2->second == "fail" ? pair.first : pair.second) += 1;
  }
  // Only the two counts are compared, so equal categories stay in the order they were first met:
  // (2, 3) goes before (2, 0), and both before (0, 7).
  return sorted(cats, [](const auto& e) { return std::pair(-e.second.first, -e.second.second); });
}

std::vector<Card> cards(const Tallies& t) {
  int64_t redirects = 0, errors = 0, js = 0, fix = 0, review = 0;
  std::vector<double> ms;
  for (const Page* p : t.pages) {
    const Json& s = member(*p, "status");
    if (is_int(s) && s.get<int64_t>() >= 300 && s.get<int64_t>() < 400) ++redirects;
    if (is_int(s) && s.get<int64_t>() >= 400) ++errors;
  }
  for (const Page* p : t.html) {
    // Times that are not numbers are left out of the median rather than counted as 0.
    if (member(*p, "ms").is_number()) ms.push_back(member(*p, "ms").get<double>());
    if (text(*p, "render_need") == "javascript") ++js;
  }
  for (const Json* k : t.tk) {
    const std::string s = member(*k, "severity").is_string() ? member(*k, "severity").get<std::string>() : "";
    // The comparison adds 0 or 1. The match is exact, so "Fail" or "advisory" adds to neither
    // card.
    fix += s == "fail";
    review += s == "review";
  }
  const auto median = med(ms);
  const double nh = static_cast<double>(t.html.size()), ni = static_cast<double>(t.idx.size());
  const std::string urls = core::text::group_thousands(static_cast<int64_t>(t.pages.size()));
  // The test for nh > 0 comes before the division, so a crawl with no HTML page shows amber
  // instead of dividing by zero. 8 of 10 is just enough for green. An empty median shows as 0.
  return {
      {"HTML PAGES", static_cast<double>(t.html.size()), "of " + urls + " URLs, answering 200", INK},
      {"INDEXABLE", ni, pct(ni, nh) + " of the HTML pages", nh > 0 && ni / nh >= 0.8 ? GREEN : AMBER},
      {"MUST FIX TICKETS", static_cast<double>(fix), "fix these first", fix ? RED : GREEN},
      {"REVIEW TICKETS", static_cast<double>(review), "worth a look", review ? AMBER : GREEN},
      {"4XX AND 5XX", static_cast<double>(errors), "URLs answering an error", errors ? RED : GREEN},
      {"REDIRECTS", static_cast<double>(redirects), "URLs answering 3xx", redirects ? AMBER : GREEN},
      {"MEDIAN RESPONSE", median.value_or(0), "milliseconds, HTML pages", INK},
      {"NEED JAVASCRIPT", static_cast<double>(js), "HTML pages without their content in the HTML", js ? RED : GREEN}};
}

}  // namespace vekra_sheet
