// The crawl object's readers of the crawl's other tables: probes, URL states,
// sitemaps, data-source rows, Lighthouse reports and field data.
#include "checks/base/crawl_tables.h"


#include <algorithm>
#include <set>
#include <unordered_map>

#include "checks/base/crawl.h"
#include "core/json.h"
#include "core/json_stream.h"
#include "core/text.h"
#include "vekra_access/vekra_access.h"
#include "vekra_bodies/vekra_bodies.h"
#include "vekra_crawldb/vekra_crawldb.h"

namespace checks::base {

namespace {

std::optional<std::string> opt_bytes(core::sqlite::Stmt& s, int i) {
  if (s.is_null(i)) return std::nullopt;
  return s.blob(i);
}

bool begins(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// The keys of the user-agent table's rows that are search-engine crawlers.
const std::set<std::string_view> SEARCH_ENGINE_KEYS = {"googlebot", "googlebot-desktop", "bingbot",   "bingbot-mobile",
                                                       "applebot",  "duckduckbot",       "yandexbot", "baiduspider"};

// Gives back the room a parsed value's objects and arrays grew beyond their
// members: a row kept for the whole run keeps no spare slots (an object of
// five members would hold eight).
void fit(core::Json& v) {
  if (v.is_object()) {
    auto& members = v.get_ref<core::Json::object_t&>();
    for (auto& m : members) fit(m.second);
    members.shrink_to_fit();
  } else if (v.is_array()) {
    auto& items = v.get_ref<core::Json::array_t&>();
    for (auto& e : items) fit(e);
    items.shrink_to_fit();
  }
}

}  // namespace

void Crawl::TablesFree::operator()(Tables* t) const { delete t; }

Crawl::Tables& Crawl::tables() {
  std::call_once(tables_once_, [&] { tables_.reset(new Tables); });
  return *tables_;
}

core::sqlite::Db& read_db(Crawl& c) { return c.in_pass || lane_of(c) ? reading_db(c.run, c.serial()) : c.db; }

core::sqlite::Db& Crawl::table_db() { return read_db(*this); }

// ---- probes, URL states, sitemaps ----

const std::vector<Crawl::Probe>& Crawl::probes() {
  auto& T = tables();
  std::call_once(T.probes_once, [&] {
    auto rows = vekra_crawldb::stages::probe_rows(table_db());
    if (!rows) return;
    auto& s = *rows;
    std::vector<Probe> out;
    while (s.step()) {
      Probe p;
      p.url = s.text(0);
      p.status = s.opt_int64(1);
      p.redirect_to = s.opt_text(2);
      p.purpose = s.text(3);
      p.content_type = s.opt_text(4);
      p.ctype = p.content_type;
      p.body = opt_bytes(s, 5);
      out.push_back(std::move(p));
    }
    T.probes = std::move(out);
  });
  return T.probes;
}

size_t Crawl::UrlColumn::find(std::string_view u) const {
  size_t lo = 0, hi = rows_.size();
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    if (std::string_view((*this)[mid]) < u) lo = mid + 1;
    else hi = mid;
  }
  return lo < rows_.size() && (*this)[lo] == u ? lo : rows_.size();
}

bool Crawl::UrlSet::contains(std::string_view u) const {
  if (n_ == 0) return false;
  if (auto id = crawl_->id_of(u); id && *id < by_id_.size() && by_id_[*id]) return true;
  // A member the crawl had not interned when the set was read.
  if (!own_) return false;
  const size_t i = col_->find(u);
  return i < in_.size() && in_[i];
}

const Crawl::UrlStates& Crawl::urls_state() {
  auto& T = tables();
  std::call_once(T.urls_once, [&] {
    auto rows = vekra_crawldb::pages::states_by_url(table_db());
    if (!rows) return;
    load_responses();
    auto& s = *rows;
    UrlStates out;
    UrlMapReader<UrlState> read(*this, out);
    std::string key;  // "state\0reason"
    while (s.step()) {
      const std::string_view u = s.text_view(0), state = s.text_view(1), reason = s.text_view(2);
      key.assign(state).append(1, '\0').append(reason);
      read.add(u, key, [&] { return UrlState{std::string(state), std::string(reason)}; });
    }
    read.finish();
    T.urls_state = std::move(out);
  });
  return T.urls_state;
}

Crawl::SitemapEntries::Maps Crawl::SitemapEntries::find(std::string_view u) const {
  auto page = index_.find(u, core::text::TextIndex::hash(u), [this](uint32_t n) -> std::string_view { return url(n); });
  return page ? maps(*page) : Maps();
}

const Crawl::SitemapEntries& Crawl::sitemap_entries() {
  auto& T = tables();
  std::call_once(T.entries_once, [&] {
    auto rows = vekra_crawldb::pages::sitemap_listings(table_db());
    if (!rows) return;
    // A listed page of the crawl is named by its URL id: the ids come with
    // the responses.
    load_responses();
    auto& s = *rows;
    SitemapEntries out;
    out.crawl_ = this;
    auto text_of = [&out](uint32_t n) -> std::string_view { return out.url(n); };
    std::unordered_map<std::string_view, uint32_t> sitemap_of;  // views of out.names_, which never move
    std::vector<std::pair<uint32_t, uint32_t>> listings;        // (page, sitemap) in row order
    while (s.step()) {
      const std::string_view u = s.text_view(0);
      const uint32_t h = core::text::TextIndex::hash(u);
      std::optional<uint32_t> page = out.index_.find(u, h, text_of);
      if (!page) {
        if (out.rows_.size() >= SitemapEntries::OWN) throw core::Error("RuntimeError", "too many listed URLs to keep");
        page = static_cast<uint32_t>(out.rows_.size());
        if (auto id = id_of(u, h); id && *id < SitemapEntries::OWN) {
          out.rows_.push_back(*id);
        } else {
          out.rows_.push_back(SitemapEntries::OWN | static_cast<uint32_t>(out.own_.size()));
          out.own_.emplace_back(u);
        }
        out.index_.insert(*page, h);
      }
      const std::string_view sm = s.text_view(1);
      auto it = sitemap_of.find(sm);
      if (it == sitemap_of.end()) {
        const auto number = static_cast<uint32_t>(out.names_.size());
        it = sitemap_of.emplace(out.names_.emplace_back(sm), number).first;
      }
      listings.emplace_back(*page, it->second);
    }
    // Each page's sitemaps in row order, each once: the listings counted by
    // page, then placed page after page.
    out.first_.assign(out.rows_.size() + 1, 0);
    for (const auto& [page, sm] : listings) ++out.first_[page + 1];
    for (size_t i = 1; i < out.first_.size(); ++i) out.first_[i] += out.first_[i - 1];
    std::vector<uint32_t> at(out.first_.begin(), out.first_.end() - 1);
    std::vector<uint32_t> placed(listings.size());
    for (const auto& [page, sm] : listings) placed[at[page]++] = sm;
    out.maps_.reserve(placed.size());
    std::vector<uint32_t> first(out.first_.size(), 0);
    for (size_t p = 0; p + 1 < out.first_.size(); ++p) {
      first[p] = static_cast<uint32_t>(out.maps_.size());
      for (uint32_t k = out.first_[p]; k < out.first_[p + 1]; ++k) {
        const uint32_t sm = placed[k];
        if (std::find(out.maps_.begin() + first[p], out.maps_.end(), sm) == out.maps_.end()) out.maps_.push_back(sm);
      }
    }
    first.back() = static_cast<uint32_t>(out.maps_.size());
    out.first_ = std::move(first);
    out.rows_.shrink_to_fit();
    out.maps_.shrink_to_fit();
    T.sitemap_entries = std::move(out);
  });
  return T.sitemap_entries;
}

const std::vector<Crawl::SitemapFile>& Crawl::sitemap_files() {
  auto& T = tables();
  std::call_once(T.files_once, [&] {
    auto rows = vekra_crawldb::pages::sitemap_files(table_db());
    if (!rows) return;
    auto& s = *rows;
    std::vector<SitemapFile> out;
    while (s.step()) {
      SitemapFile f;
      f.url = s.text(0);
      f.status = s.opt_int64(1);
      f.size = s.opt_int64(2);
      f.kind = s.text(3);
      f.n_urls = s.opt_int64(4);
      f.error = s.text(5);
      f.source = s.text(6);
      if (auto locs = s.opt_text(7)) {
        // A value that is not an array of texts reads as no declaration.
        const core::Json j = core::json::try_parse(*locs);
        if (j.is_array()) {
          f.entity_locs.emplace();
          for (const auto& v : j)
            if (v.is_string()) f.entity_locs->push_back(v.get<std::string>());
        }
      }
      out.push_back(std::move(f));
    }
    T.sitemap_files = std::move(out);
  });
  return T.sitemap_files;
}

const Crawl::Urls& Crawl::sitemap_only() {
  auto& T = tables();
  std::call_once(T.only_once, [&] {
    auto rows = vekra_crawldb::pages::found_in_sitemaps(table_db());
    if (!rows) return;
    auto& s = *rows;
    Urls out;
    while (s.step()) out.add(s.text(0));
    T.sitemap_only = std::move(out);
  });
  return T.sitemap_only;
}

const std::pair<std::vector<std::string>, std::string>& Crawl::search_bots() {
  auto& T = tables();
  std::call_once(T.bots_once, [&] {
    std::vector<std::string> tokens;
    for (const auto& row : vekra_access::AGENTS())
      if (SEARCH_ENGINE_KEYS.count(row.key) && std::find(tokens.begin(), tokens.end(), row.token) == tokens.end())
        tokens.push_back(row.token);
    std::string joined;
    for (const auto& t : tokens) joined += (joined.empty() ? "" : ", ") + t;
    T.search_bots = {std::move(tokens), " (judged for " + joined + ")"};
  });
  return T.search_bots;
}

// ---- data sources ----

std::pair<bool, std::string> Crawl::source_status(std::string_view name) {
  std::string n(name);
  auto text = setting("source_" + n).value_or("");
  if (text.empty()) text = "not connected: no " + n + " data was joined to this crawl";
  auto& T = tables();
  bool present = false;
  {
    std::lock_guard<std::mutex> lock(T.mu);
    auto it = T.source_present.find(n);
    if (it == T.source_present.end()) {
      it = T.source_present.emplace(n, vekra_crawldb::source_rows::any(table_db(), n)).first;
    }
    present = it->second;
  }
  bool usable = present && !begins(text, "not connected") && !begins(text, "failed");
  return {usable, text};
}

namespace {

namespace source_rows = vekra_crawldb::source_rows;

// Hands each row with one of the ids to each(key, data) in rowid order, its
// data read by `read`; a row whose data is no JSON text (a discarded value)
// is left out rather than read as null.
template <class Read, class Each>
void rows_in_order(core::sqlite::Db& d, std::vector<int64_t> ids, const Read& read, const Each& each) {
  for (source_rows::ById s(d, std::move(ids)); s.step();) {
    core::Json data = s.null_data() ? core::Json() : read(s.data());
    if (!data.is_discarded()) each(s.key(), data);
  }
}

// The rows of a source and kind in rowid order, each row's data read by
// `read`: one item a key, at its first row, holding its last row's data.
template <class Read>
std::unique_ptr<Crawl::Keyed<core::Json>> read_source(core::sqlite::Db& d, std::string_view name, std::string_view kind,
                                                      const Read& read) {
  auto rows = std::make_unique<Crawl::Keyed<core::Json>>();
  if (!d.table_exists("source_rows")) return rows;
  rows_in_order(d, source_rows::ids(d, name, kind).all, read, [&](std::string_view key, core::Json& data) {
    fit(data);
    rows->slot(std::string(key)) = std::move(data);
  });
  return rows;
}

// The rows read_source() keeps, handed out one at a time without keeping
// them. Rows whose key is unique (most, on most crawls) go out as they are
// read; the keys several rows share (NULL and "" as one: a NULL key reads
// as "") are read first, so such a key goes out at its first row that
// reads with the data of its last.
template <class Read>
void stream_source(core::sqlite::Db& d, std::string_view name, std::string_view kind, const Read& read,
                   const Crawl::SourceRow& each) {
  if (!d.table_exists("source_rows")) return;
  source_rows::Ids ids = source_rows::ids(d, name, kind);
  if (ids.shared.empty()) {
    rows_in_order(d, std::move(ids.all), read, [&](std::string_view key, core::Json& data) { each(key, data); });
    return;
  }
  struct Shared {
    int64_t first = INT64_MAX, last = INT64_MIN;  // the row ids of the first and last rows that read
    core::Json data;                              // the last one's data
  };
  std::map<std::string, Shared, std::less<>> shared;
  for (source_rows::ById s(d, std::move(ids.shared)); s.step();) {
    Shared& k = shared[std::string(s.key())];
    core::Json data = s.null_data() ? core::Json() : read(s.data());
    if (data.is_discarded()) continue;
    const int64_t id = s.rowid();
    k.first = std::min(k.first, id);
    if (id > k.last) {
      k.last = id;
      k.data = std::move(data);
    }
  }
  for (source_rows::ById s(d, std::move(ids.all)); s.step();) {
    const std::string_view key = s.key();
    if (auto it = shared.find(key); it != shared.end()) {
      if (s.rowid() == it->second.first) each(key, it->second.data);
      continue;
    }
    const core::Json data = s.null_data() ? core::Json() : read(s.data());
    if (!data.is_discarded()) each(key, data);
  }
}

}  // namespace

const Crawl::Keyed<core::Json>& Crawl::source(std::string_view name, std::string_view kind) {
  auto& T = tables();
  Lane::State* lane = lane_of(*this);
  // A lane's tables are its thread's alone; the shared ones go under the lock.
  std::unique_lock<std::mutex> lock(T.mu, std::defer_lock);
  if (!lane) lock.lock();
  auto& sources = lane ? lane->sources : T.sources;
  auto key = std::make_pair(std::string(name), std::string(kind));
  auto it = sources.find(key);
  if (it == sources.end())
    it = sources
             .emplace(std::move(key), read_source(table_db(), name, kind,
                                                  [](std::string_view text) { return core::json::try_parse(text); }))
             .first;
  return *it->second;
}

const Crawl::Keyed<core::Json>& Crawl::source(std::string_view name, std::string_view kind,
                                              std::initializer_list<std::string_view> members) {
  auto& T = tables();
  Lane::State* lane = lane_of(*this);
  std::unique_lock<std::mutex> lock(T.mu, std::defer_lock);
  if (!lane) lock.lock();
  auto& sources = lane ? lane->sources : T.sources;
  // Filed under the kind followed by the member names, each after a zero
  // byte, which no kind holds.
  auto key = std::make_pair(std::string(name), std::string(kind));
  key.second += '\0';
  for (std::string_view m : members) (key.second += m) += '\0';
  auto it = sources.find(key);
  if (it == sources.end()) {
    const std::vector<std::string_view> names(members);
    it = sources
             .emplace(std::move(key),
                      read_source(table_db(), name, kind,
                                  [&](std::string_view text) { return core::json::members_of(text, names); }))
             .first;
  }
  return *it->second;
}

void Crawl::each_source(std::string_view name, std::string_view kind, const SourceRow& each) {
  stream_source(
      read_db(*this), name, kind, [](std::string_view text) { return core::json::try_parse(text); }, each);
}

void Crawl::each_source(std::string_view name, std::string_view kind, std::initializer_list<std::string_view> members,
                        const SourceRow& each) {
  const std::vector<std::string_view> names(members);
  stream_source(
      read_db(*this), name, kind, [&](std::string_view text) { return core::json::members_of(text, names); }, each);
}

void Crawl::release_sources() {
  auto& T = tables();
  std::map<std::pair<std::string, std::string>, std::unique_ptr<Keyed<core::Json>>> gone;
  if (Lane::State* lane = lane_of(*this)) {
    gone.swap(lane->sources);
  } else {
    std::lock_guard<std::mutex> lock(T.mu);
    gone.swap(T.sources);
  }
}

// ---- Lighthouse and field data ----

const std::map<std::string, Crawl::LighthouseRow, std::less<>>& Crawl::lighthouse_rows() {
  auto& T = tables();
  std::call_once(T.lh_once, [&] {
    auto rows = vekra_crawldb::stages::lighthouse_by_url(table_db());
    if (!rows) return;
    auto& s = *rows;
    std::map<std::string, LighthouseRow, std::less<>> out;
    while (s.step()) out.emplace_hint(out.end(), s.text(0), LighthouseRow{s.text(1), s.text(2)});
    T.lighthouse_rows = std::move(out);
  });
  return T.lighthouse_rows;
}

const core::Json& Crawl::lighthouse(std::string_view u) {
  static const core::Json none;
  const auto& rows = lighthouse_rows();
  if (rows.find(u) == rows.end()) return none;
  auto& T = tables();
  std::lock_guard<std::mutex> lock(T.mu);
  auto it = T.reports.find(u);
  if (it == T.reports.end()) {
    auto report = std::make_unique<core::Json>();
    if (auto packed = vekra_crawldb::stages::lighthouse_report(table_db(), std::string(u))) {
      auto text = vekra_bodies::unpack_frame(*packed);
      if (text) {
        auto j = core::json::try_parse(*text);
        if (!j.is_discarded()) *report = std::move(j);
      }
    }
    it = T.reports.emplace(std::string(u), std::move(report)).first;
  }
  return *it->second;
}

const std::map<std::string, core::Json, std::less<>>& Crawl::crux() {
  auto& T = tables();
  std::call_once(T.crux_once, [&] {
    auto rows = vekra_crawldb::stages::crux_by_url(table_db());
    if (!rows) return;
    auto& s = *rows;
    std::map<std::string, core::Json, std::less<>> out;
    while (s.step()) {
      auto m = core::json::try_parse(s.text_view(1));
      // Only numbers and texts that hold one are field values: one odd
      // value of the service must not fail every check of the crawl.
      core::Json kept = core::Json::object();
      if (m.is_object())
        for (auto it = m.begin(); it != m.end(); ++it)
          if (it->is_number() ||
              (it->is_string() && core::text::parse_number(core::text::strip(it->get_ref<const std::string&>()))))
            kept[it.key()] = *it;
      out.emplace_hint(out.end(), s.text(0), std::move(kept));
    }
    T.crux = std::move(out);
  });
  return T.crux;
}

}  // namespace checks::base
