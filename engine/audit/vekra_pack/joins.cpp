// The search join (Search Console and Analytics 4 rows) and the AI join
// (Bing AI figures and each AI crawler's robots.txt verdict).
#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "vekra_crawldb/vekra_crawldb.h"

#include "core/text.h"
#include "vekra_pack/detail.h"
#include "vekra_pack/vekra_pack.h"
#include "vekra_robots/vekra_robots.h"

namespace vekra_pack {

using namespace detail;

namespace {

// A figure that does not read: the row (for this page and step) is left out.
struct Unreadable {};

// A JSON number as it is, or a text that spells a decimal number; blank is
// `blank_as`. Infinities, NaN and texts of other forms do not read.
double number(const Json& v, double blank_as = 0) {
  if (blank(v)) return blank_as;
  double d = 0;
  if (v.is_number()) d = v.get<double>();
  else if (v.is_string()) {
    auto n = core::text::parse_number(v.get_ref<const std::string&>());
    if (!n) throw Unreadable{};
    d = *n;
  } else if (v.is_boolean()) d = 1;
  else throw Unreadable{};
  if (!std::isfinite(d)) throw Unreadable{};
  return d;
}

int64_t truncated(double d) {
  if (!std::isfinite(d) || std::fabs(d) > 9.2e18) throw Unreadable{};
  return static_cast<int64_t>(std::trunc(d));
}

// clicks and impressions of query rows: a number cut toward zero, or a text
// that spells a whole number.
int64_t whole_figure(const Json& v) {
  if (blank(v)) return 0;
  if (v.is_string()) {
    auto n = core::text::parse_int(v.get_ref<const std::string&>());
    if (!n) throw Unreadable{};
    return *n;
  }
  return truncated(number(v));
}

// A text without its trailing "/"s: a prefix of the text itself.
std::string_view stripped(std::string_view s) {
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return s;
}

// The rows of one kind as source_rows gives them (key, data), handed out
// one at a time instead of held: a later row of the same key replaces an
// earlier one in its place. Where some key is given twice, keys are told
// apart by a pass over their hashes; only the rows whose hash is shared are
// held, by their key, while the rows are read again.
void each_row(core::sqlite::Db& db, std::string_view source, std::string_view kind,
              const std::function<void(std::string_view key, Json& data)>& fn) {
  auto valid = [](const core::sqlite::Stmt& s, Json& data) {
    if (s.type(0) != core::sqlite::Type::Text || s.is_null(1)) return false;
    data = core::json::try_parse(s.text_view(1));
    return !data.is_discarded() && data.is_object();
  };
  Json data;
  // Through the index on the keys the rows of one key come together: the
  // last that reads of each run is handed out, in one pass.
  std::optional<core::sqlite::Stmt> by_key;
  try {
    by_key.emplace(vekra_crawldb::source_rows::of_by_key(db, source, kind));
  } catch (const core::sqlite::Error&) {
  }
  if (by_key) {
    core::sqlite::Stmt& s = *by_key;
    std::string key;
    Json kept;
    bool have = false;  // kept is the last row of `key` that reads
    bool any = false;   // a row of `key` has been met
    while (s.step()) {
      const bool text = s.type(0) == core::sqlite::Type::Text;
      const std::string_view k = text ? s.text_view(0) : std::string_view();
      if (text && (!any || k != key)) {
        if (have) fn(key, kept);
        key.assign(k);
        any = true;
        have = false;
      }
      if (text && valid(s, data)) {
        std::swap(kept, data);
        have = true;
      }
    }
    if (have) fn(key, kept);
    return;
  }
  try {
    // Most crawls repeat no key: one pass then, after a scan of the keys
    // alone.
    if (vekra_crawldb::source_rows::ids(db, source, kind).shared.empty()) {
      auto s = vekra_crawldb::source_rows::of(db, source, kind);
      while (s.step())
        if (valid(s, data)) fn(s.text_view(0), data);
      return;
    }
  } catch (const core::sqlite::Error&) {
    return;  // no source_rows table: no rows at all
  }
  const std::hash<std::string_view> hash;
  std::vector<size_t> hashes;
  {
    auto s = vekra_crawldb::source_rows::of(db, source, kind);
    while (s.step())
      if (s.type(0) == core::sqlite::Type::Text && !s.is_null(1)) hashes.push_back(hash(s.text_view(0)));
  }
  if (hashes.empty()) return;
  std::sort(hashes.begin(), hashes.end());
  std::vector<size_t> shared;
  for (size_t i = 1; i < hashes.size(); ++i)
    if (hashes[i] == hashes[i - 1] && (shared.empty() || shared.back() != hashes[i])) shared.push_back(hashes[i]);
  hashes = {};
  auto is_shared = [&](std::string_view key) {
    return !shared.empty() && std::binary_search(shared.begin(), shared.end(), hash(key));
  };
  // The last data of each key whose hash is shared, and which of them are out.
  std::unordered_map<std::string, Json> last;
  std::unordered_set<std::string> given;
  if (!shared.empty()) {
    auto s = vekra_crawldb::source_rows::of(db, source, kind);
    while (s.step())
      if (valid(s, data) && is_shared(s.text_view(0))) last[s.text(0)] = std::move(data);
  }
  auto s = vekra_crawldb::source_rows::of(db, source, kind);
  while (s.step()) {
    if (!valid(s, data)) continue;
    const std::string_view key = s.text_view(0);
    if (is_shared(key)) {
      std::string k(key);
      if (!given.insert(k).second) continue;
      Json d = std::move(last[k]);
      fn(k, d);
      continue;
    }
    fn(key, data);
  }
}

// The same rows (each key's last row that reads, once) in no order of
// their keys: the table's order, and the rows of a key some other row
// shares last. For a kind whose rows were not written in key order, where
// reading by key looks every row up on its own.
void each_row_unordered(core::sqlite::Db& db, std::string_view source, std::string_view kind,
                        const std::function<void(std::string_view key, Json& data)>& fn) {
  vekra_crawldb::source_rows::Ids ids;
  try {
    ids = vekra_crawldb::source_rows::ids(db, source, kind);
  } catch (const core::sqlite::Error&) {
    return;  // no source_rows table: no rows at all
  }
  // The last data that reads of each key a row shares, by key.
  std::unordered_map<std::string, Json> last;
  Json data;
  const std::vector<int64_t> shared = std::move(ids.shared);
  for (vekra_crawldb::source_rows::ById s(db, std::move(ids.all)); s.step();) {
    if (!s.text_key() || s.null_data()) continue;
    data = core::json::try_parse(s.data());
    if (data.is_discarded() || !data.is_object()) continue;
    if (std::binary_search(shared.begin(), shared.end(), s.rowid())) last[std::string(s.key())] = std::move(data);
    else fn(s.key(), data);
  }
  for (auto& [key, d] : last) fn(key, d);
}

// Keys held once for every table of the joins.
class Pool {
 public:
  // A key already held is found without making its text again.
  std::string_view operator()(std::string_view key) {
    if (auto it = keys_.find(key); it != keys_.end()) return *it;
    return *keys_.emplace(key).first;
  }

 private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_set<std::string, Hash, std::equal_to<>> keys_;
};

// Page URL -> what one kind of row gives a page, each row kept as the few
// figures the join reads (T, with `blank` for a row without data): matched
// exactly, then without trailing slashes, then without query, fragment and
// trailing slashes (the loose keys are never cut at "?" or "#"). A later
// row's loose key replaces an earlier one's.
template <class T>
class Table {
 public:
  void add(std::string_view key, T value) { rows_.emplace_back(key, std::move(value)); }
  // Builds the maps once every row is in.
  void seal() {
    rows_.shrink_to_fit();
    keys_.reserve(rows_.size());
    for (uint32_t i = 0; i < rows_.size(); ++i) {
      keys_[rows_[i].first].exact = i;
      keys_[stripped(rows_[i].first)].loose = i;
    }
  }
  bool empty() const { return rows_.empty(); }
  size_t size() const { return rows_.size(); }
  // A key the same as the one before it is not looked up again.
  const T* operator()(const std::string& url) const {
    const std::string_view u(url);
    const auto whole = keys_.find(u);
    if (const T* t = exact(whole); t && !t->blank) return t;
    const std::string_view s = stripped(u);
    const auto bare = s.size() == u.size() ? whole : keys_.find(s);
    if (const T* t = loose(bare); t && !t->blank) return t;
    std::string_view cut = u.substr(0, u.find('?'));
    cut = cut.substr(0, cut.find('#'));
    if (cut.size() == u.size()) return nullptr;  // the same key as the lookup before
    const T* t = loose(keys_.find(stripped(cut)));
    return t && !t->blank ? t : nullptr;
  }
  // The exact match, else the loose one (blank or not); null for none.
  const T* exact_or_loose(const std::string& url) const {
    const std::string_view u(url);
    const auto whole = keys_.find(u);
    if (const T* t = exact(whole); t && !t->blank) return t;
    const std::string_view s = stripped(u);
    return loose(s.size() == u.size() ? whole : keys_.find(s));
  }

 private:
  static constexpr uint32_t NONE = static_cast<uint32_t>(-1);
  // A key's row and the last row whose key without trailing "/"s it is:
  // one entry serves both where a key has no trailing "/".
  struct Slot {
    uint32_t exact = NONE, loose = NONE;
  };
  const T* row(uint32_t i) const { return i == NONE ? nullptr : &rows_[i].second; }
  using Keys = std::unordered_map<std::string_view, Slot>;
  const T* exact(typename Keys::const_iterator it) const { return it == keys_.end() ? nullptr : row(it->second.exact); }
  const T* loose(typename Keys::const_iterator it) const { return it == keys_.end() ? nullptr : row(it->second.loose); }
  std::vector<std::pair<std::string_view, T>> rows_;
  Keys keys_;
};

// A copy: adding keys to the record may move its values.
std::optional<std::string> url_of(const Json& p) {
  const Json& u = member(p, "url");
  return u.is_string() ? std::optional<std::string>(u.get<std::string>()) : std::nullopt;
}

struct Query {
  std::string text;
  int64_t clicks, impressions;
  double position;
};
bool query_before(const Query& a, const Query& b) {
  if (a.clicks != b.clicks) return a.clicks > b.clicks;
  if (a.impressions != b.impressions) return a.impressions > b.impressions;
  return a.text < b.text;
}

// A Search Console figure as a whole number: blank is 0, a number is cut
// toward zero, a text must spell a whole number; nullopt otherwise.
std::optional<int64_t> whole(const Json& v) {
  if (blank(v)) return 0;
  if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
  if (v.is_number_integer()) return v.get<int64_t>();
  if (v.is_number()) {
    double d = v.get<double>();
    if (!std::isfinite(d) || std::fabs(d) > 9.2e18) return std::nullopt;
    return static_cast<int64_t>(std::trunc(d));
  }
  if (v.is_string()) {
    auto n = core::text::parse_int(v.get_ref<const std::string&>());
    if (n) return static_cast<int64_t>(*n);
  }
  return std::nullopt;
}

// What each kind of row gives a page.
struct PageRow {  // Search Console page: clicks, impressions and position
  bool blank = false, figures = false, has_pos = false;
  int64_t clicks = 0, impressions = 0;
  double pos = 0;
};
struct QueryList {  // the page's query count and its first queries, most clicks first
  bool blank = false;
  int64_t n = 0;
  std::vector<Query> top;
};
struct Inspection {
  bool blank = false, reads = false, has_canonical = false, has_last = false;
  Json verdict, pass, canonical;
  std::string last;
};
struct Organic {
  bool blank = false, reads = false, has_rate = false;
  int64_t sessions = 0, key_events = 0;
  double rate = 0;
};
struct Figure {  // one whole figure, where it reads
  bool blank = false, reads = false;
  int64_t value = 0;
};
struct BingRow {
  bool blank = false, has_cited = false, has_impressions = false;
  int64_t cited = 0, impressions = 0;
};

}  // namespace

// The rows each join matches pages against, and the figures of the pages
// it has seen.
struct detail::PageJoins::Impl {
  Pool pool;
  Table<PageRow> gsc_page;
  Table<QueryList> lists;
  Table<Inspection> inspection;
  Table<Organic> organic;
  Table<Figure> ai, views;
  bool have_queries = false, have_ga4 = false, have_bing = false;
  Json ga4_said;
  std::unordered_map<std::string_view, BingRow> bing_loose;
  std::optional<vekra_robots::Robots> rules;
  int64_t with_queries = 0, inspected = 0, with_sessions = 0, bing_pages = 0, html = 0, gsc_matched = 0;
  bool bing_impressions = false;
  std::array<int64_t, AI_AGENTS.size()> blocked{};
};

detail::PageJoins::PageJoins(core::sqlite::Db& db) : impl_(std::make_unique<Impl>()) {
  Impl& j = *impl_;
  each_row(db, "gsc", "page", [&](std::string_view key, Json& data) {
    PageRow r;
    r.blank = data.empty();
    auto clicks = whole(member(data, "clicks"));
    auto impressions = whole(member(data, "impressions"));
    if (clicks && impressions) r.figures = true, r.clicks = *clicks, r.impressions = *impressions;
    const Json& pos = member(data, "position");
    if (!pos.is_null()) try {
        r.pos = core::text::round_to(number(pos), 1);
        r.has_pos = true;
      } catch (const Unreadable&) {
      }
    j.gsc_page.add(j.pool(key), r);
  });
  j.gsc_page.seal();

  // Query rows per page in the order each page is first met in the rows'
  // key order; each page's list kept to its first TOP_QUERIES in order (the
  // texts of a page's queries differ, so the order is total). The rows are
  // many and their keys lie in no order of the table's, so they are read in
  // the table's order (by key, each row would be a look-up of its own) and
  // the pages put in key order after: each page's place is its least key,
  // kept as its query (the page's part is the page itself).
  std::unordered_map<std::string_view, uint32_t> at;
  struct PageQueries {
    std::string_view page;
    std::string first;  // the query of the page's least key
    QueryList list;
  };
  // Key "a|p" against "b|q", neither query holding "|": by the queries where
  // they differ (a query that is a beginning of the other meets its "|"
  // against a letter of the other), by the pages where they are the same.
  auto key_before = [](std::string_view a, std::string_view p, std::string_view b, std::string_view q) {
    if (a == b) return p < q;
    const size_t n = std::min(a.size(), b.size());
    if (const int c = a.substr(0, n).compare(b.substr(0, n)); c != 0) return c < 0;
    const unsigned char x = n < a.size() ? a[n] : '|', y = n < b.size() ? b[n] : '|';
    return x < y;
  };
  std::vector<PageQueries> by_page;
  each_row_unordered(db, "gsc", "query_page", [&](std::string_view key, Json& data) {
    j.have_queries = true;
    const size_t bar = key.find('|');
    if (bar == std::string::npos || bar + 1 == key.size()) return;
    Query q;
    try {
      q = {std::string(key.substr(0, bar)), whole_figure(member(data, "clicks")),
           whole_figure(member(data, "impressions")), core::text::round_to(number(member(data, "position")), 1)};
    } catch (const Unreadable&) {
      return;
    }
    const std::string_view page = j.pool(key.substr(bar + 1));
    auto [it, fresh] = at.try_emplace(page, static_cast<uint32_t>(by_page.size()));
    const std::string_view query = key.substr(0, bar);
    if (fresh) by_page.push_back(PageQueries{page, std::string(query), QueryList{}});
    PageQueries& e = by_page[it->second];
    if (key_before(query, page, e.first, page)) e.first.assign(query);
    QueryList& l = e.list;
    ++l.n;
    auto pos = std::upper_bound(l.top.begin(), l.top.end(), q, query_before);
    if (pos - l.top.begin() < TOP_QUERIES) {
      l.top.insert(pos, std::move(q));
      if (l.top.size() > static_cast<size_t>(TOP_QUERIES)) l.top.pop_back();
    }
  });
  at = {};
  std::sort(by_page.begin(), by_page.end(),
            [&](const PageQueries& a, const PageQueries& b) { return key_before(a.first, a.page, b.first, b.page); });
  for (auto& e : by_page) {
    e.list.top.shrink_to_fit();
    j.lists.add(e.page, std::move(e.list));
  }
  by_page = {};
  j.lists.seal();

  each_row(db, "gsc", "inspection", [&](std::string_view key, Json& data) {
    Inspection r;
    r.blank = data.empty();
    const Json& raw = member(data, "indexStatusResult");
    const bool reads = blank(raw) || raw.is_object();  // an index status that does not read is left out
    const Json status = reads && !blank(raw) ? raw : Json::object();
    const Json& last = member(status, "lastCrawlTime");
    if (reads && (blank(last) || last.is_string())) {
      r.reads = true;
      const Json& coverage = member(status, "coverageState");
      const Json& verdict = member(status, "verdict");
      r.verdict = !blank(coverage) ? coverage : !blank(verdict) ? verdict : Json("");
      r.pass = blank(verdict) ? Json("") : verdict;
      if (const Json& canon = member(status, "googleCanonical"); !blank(canon)) r.has_canonical = true, r.canonical = canon;
      if (!blank(last)) r.has_last = true, r.last = core::text::cut(last.get_ref<const std::string&>(), 10);
    }
    j.inspection.add(j.pool(key), std::move(r));
  });
  j.inspection.seal();

  each_row(db, "ga4", "landing_organic", [&](std::string_view key, Json& data) {
    Organic r;
    r.blank = data.empty();
    try {
      const double s = number(member(data, "sessions"));
      r.sessions = truncated(s);
      r.key_events = truncated(number(member(data, "keyEvents")));
      if (s != 0) r.has_rate = true, r.rate = core::text::round_to(number(member(data, "engagedSessions")) / s, 4);
      r.reads = true;
    } catch (const Unreadable&) {
    }
    j.organic.add(j.pool(key), r);
  });
  auto figure = [&](Table<Figure>& t, const char* kind, auto&& read) {
    each_row(db, "ga4", kind, [&](std::string_view key, Json& data) {
      Figure r;
      r.blank = data.empty();
      try {
        r.value = read(data);
        r.reads = true;
      } catch (const Unreadable&) {
      }
      t.add(j.pool(key), r);
    });
  };
  figure(j.ai, "landing_ai", [](const Json& m) { return truncated(number(member(m, "sessions"))); });
  figure(j.views, "views", [](const Json& m) {
    const Json& spv = member(m, "screenPageViews");
    return truncated(number(blank(spv) ? member(m, "views") : spv));
  });
  j.organic.seal();
  j.ai.seal();
  j.views.seal();
  j.have_ga4 = !(j.organic.empty() && j.ai.empty() && j.views.empty());
  if (j.have_ga4) {
    auto said = setting_value(db, "source_ga4");
    j.ga4_said = said ? Json(*said) : Json(nullptr);
  }

  each_row(db, "bing", "ai_page", [&](std::string_view key, Json& data) {
    j.have_bing = true;
    BingRow r;
    r.blank = data.empty();
    const Json& citations = member(data, "citations");
    const Json& count = member(data, "citation count");
    const Json& cited = !blank(citations) ? citations : !blank(count) ? count : member(data, "cited");
    if (auto n = export_number(cited); n && std::fabs(*n) < 9.2e18)
      r.has_cited = true, r.cited = static_cast<int64_t>(std::trunc(*n));
    for (auto f = data.begin(); f != data.end(); ++f) {
      if (f.key().find("impression") == std::string::npos) continue;
      if (auto n = export_number(f.value()); n && std::fabs(*n) < 9.2e18)
        r.has_impressions = true, r.impressions = static_cast<int64_t>(std::trunc(*n));
      break;  // only the first such column counts
    }
    j.bing_loose[j.pool(stripped(key.substr(0, key.find('#'))))] = r;
  });

  const std::string text = setting_value(db, "robots_txt").value_or("");
  if (!text.empty()) j.rules.emplace(vekra_robots::Robots::from_setting(text));
}

detail::PageJoins::~PageJoins() = default;

namespace {
// fn(i) for each AI crawler in turn that the rules keep from the URL, as
// Robots::allowed judges it, the URL's path made once for them all.
template <class F>
void each_blocked(const vekra_robots::Robots& rules, const std::string& url, F&& fn) {
  if (rules.disallow_all) {
    for (size_t i = 0; i < AI_AGENTS.size(); ++i) fn(i);
    return;
  }
  const std::string path = vekra_robots::path_to_judge(url);
  for (size_t i = 0; i < AI_AGENTS.size(); ++i)
    if (!rules.allowed_path(path, AI_AGENTS[i].token)) fn(i);
}
}  // namespace

void detail::PageJoins::clicks(Json& p) {
  Impl& j = *impl_;
  if (j.gsc_page.empty() || !p["url"].is_string()) return;
  const std::string url = p["url"].get<std::string>();
  const PageRow* hit = j.gsc_page.exact_or_loose(url);
  if (!hit || hit->blank || !hit->figures) return;  // a row whose figures do not read is left out
  p["clicks"] = hit->clicks;
  p["impressions"] = hit->impressions;
  ++j.gsc_matched;
}

int64_t detail::PageJoins::gsc_pages() const { return static_cast<int64_t>(impl_->gsc_page.size()); }
int64_t detail::PageJoins::gsc_matched() const { return impl_->gsc_matched; }

void detail::PageJoins::count(const std::string* url, bool html) {
  Impl& j = *impl_;
  if (!url) return;
  if (!j.gsc_page.empty())
    if (const PageRow* hit = j.gsc_page.exact_or_loose(*url); hit && !hit->blank && hit->figures) ++j.gsc_matched;
  if (j.have_queries && j.lists(*url)) ++j.with_queries;
  if (!j.inspection.empty())
    if (const Inspection* m = j.inspection(*url); m && m->reads) ++j.inspected;
  if (j.have_ga4)
    if (const Organic* m = j.organic(*url); m && m->reads) ++j.with_sessions;
  if (j.have_bing)
    if (auto it = j.bing_loose.find(stripped(*url)); it != j.bing_loose.end() && !it->second.blank) {
      const BingRow& r = it->second;
      if (r.has_cited || r.has_impressions) ++j.bing_pages;
      j.bing_impressions = j.bing_impressions || r.has_impressions;
    }
  if (j.rules && html) {
    ++j.html;
    each_blocked(*j.rules, *url, [&](size_t i) { ++j.blocked[i]; });
  }
}

void detail::PageJoins::search(Json& p) {
  Impl& j = *impl_;
  const std::optional<std::string> url = url_of(p);
  if (!url) return;
  // Average position.
  if (!j.gsc_page.empty())
    if (const PageRow* m = j.gsc_page(*url); m && m->has_pos) p["g_pos"] = m->pos;
  // The page's queries, most clicks first.
  if (j.have_queries)
    if (const QueryList* m = j.lists(*url)) {
      p["g_queries"] = m->n;
      p["g_query"] = m->top.front().text;
      // Each query's four values put in place (a list made from braces copies
      // each value once more).
      Json top = Json::array();
      auto& rows = top.get_ref<Json::array_t&>();
      rows.reserve(m->top.size());
      for (const Query& q : m->top) {
        auto& row = rows.emplace_back(Json::array()).get_ref<Json::array_t&>();
        row.reserve(4);
        row.emplace_back(q.text);
        row.emplace_back(q.clicks);
        row.emplace_back(q.impressions);
        row.emplace_back(q.position);
      }
      p["g_q"] = std::move(top);
      ++j.with_queries;
    }
  // The index inspection.
  if (!j.inspection.empty())
    if (const Inspection* m = j.inspection(*url); m && m->reads) {
      p["g_verdict"] = m->verdict;
      p["g_pass"] = m->pass;
      if (m->has_canonical) p["g_canonical"] = m->canonical;
      if (m->has_last) p["g_lastcrawl"] = m->last;
      ++j.inspected;
    }
  // Analytics.
  if (j.have_ga4) {
    if (const Organic* m = j.organic(*url); m && m->reads) {
      p["ga_sessions"] = m->sessions;
      p["ga_keyev"] = m->key_events;
      if (m->has_rate) p["ga_engrate"] = m->rate;
      ++j.with_sessions;
    }
    if (const Figure* m = j.ai(*url); m && m->reads) p["ga_ai"] = m->value;
    if (const Figure* m = j.views(*url); m && m->reads) p["ga_views"] = m->value;
  }
}

void detail::PageJoins::search_head(Json& d) const {
  const Impl& j = *impl_;
  if (j.have_queries) d["gsc_queries"] = {{"pages", j.with_queries}, {"kept", TOP_QUERIES}};
  if (!j.inspection.empty()) d["gsc_inspected"] = j.inspected;
  if (j.have_ga4) d["ga4"] = {{"pages", j.with_sessions}, {"said", j.ga4_said}};
}

std::optional<double> export_number(const Json& x) {
  std::string s;
  if (x.is_null()) s = "";
  else if (x.is_string()) s = x.get<std::string>();
  else if (x.is_number_integer() || x.is_number_unsigned()) s = x.dump();
  else if (x.is_number_float()) s = core::json::float_repr(x.get<double>());
  else return std::nullopt;
  s.erase(std::remove(s.begin(), s.end(), ','), s.end());
  while (!s.empty() && s.back() == '%') s.pop_back();
  auto n = core::text::parse_number(s);
  if (!n || !std::isfinite(*n)) return std::nullopt;
  return n;
}

void detail::PageJoins::ai(Json& p) {
  Impl& j = *impl_;
  const std::optional<std::string> url = url_of(p);
  if (j.have_bing) {
    if (url)
      if (auto it = j.bing_loose.find(stripped(*url)); it != j.bing_loose.end() && !it->second.blank) {
        const BingRow& r = it->second;
        if (r.has_cited) p["bi_cited"] = r.cited;
        if (r.has_impressions) p["bi_aiimpr"] = r.impressions;
      }
    if (p.contains("bi_cited") || p.contains("bi_aiimpr")) ++j.bing_pages;
    j.bing_impressions = j.bing_impressions || p.contains("bi_aiimpr");
  }
  // Each AI crawler's robots.txt verdict on an HTML page.
  if (j.rules) {
    const Json& status = member(p, "status");
    const Json& ctype = member(p, "content_type");
    const bool judged = status.is_number() && !status.is_boolean() && status.get<double>() == 200 &&
                        ctype.is_string() && ctype.get_ref<const std::string&>().rfind("text/html", 0) == 0;
    if (judged && url) {
      ++j.html;
      Json names = Json::array();
      each_blocked(*j.rules, *url, [&](size_t i) {
        names.push_back(std::string(AI_AGENTS[i].name));
        ++j.blocked[i];
      });
      if (!names.empty()) p["ai_blocked"] = std::move(names);
    }
  }
}

void detail::PageJoins::ai_head(Json& d) const {
  const Impl& j = *impl_;
  if (j.have_bing) d["bing_ai"] = {{"pages", j.bing_pages}, {"impressions", j.bing_impressions}};
  if (j.rules) {
    Json agents = Json::array(), counts = Json::object();
    for (size_t i = 0; i < AI_AGENTS.size(); ++i) {
      agents.push_back(std::string(AI_AGENTS[i].name));
      counts[std::string(AI_AGENTS[i].name)] = j.blocked[i];
    }
    d["ai_robots"] = {{"agents", std::move(agents)}, {"blocked", std::move(counts)}, {"html", j.html}};
  }
}

void join_search(core::sqlite::Db& db, Json& d) {
  PageJoins j(db);
  for (Json& p : d["pages"]) j.search(p);
  j.search_head(d);
}

void join_ai(core::sqlite::Db& db, Json& d) {
  PageJoins j(db);
  for (Json& p : d["pages"]) j.ai(p);
  j.ai_head(d);
}

}  // namespace vekra_pack
