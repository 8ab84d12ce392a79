// pack(run): the crawl pack document of one crawl folder.
#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <future>
#include <mutex>
#include <sstream>
#include <unordered_map>
#include <unordered_set>

#include "checks/base/base.h"
#include "core/errors.h"
#include "core/gzip.h"
#include "core/json_members.h"
#include "core/pool.h"
#include "core/regex.h"
#include "core/text.h"
#include "core/time.h"
#include "vekra_access/vekra_access.h"
#include "vekra_crawldb/vekra_crawldb.h"
#include "vekra_library/vekra_library.h"
#include "vekra_pack/detail.h"
#include "vekra_pack/vekra_pack.h"
#include "vekra_templates/vekra_templates.h"

namespace vekra_pack {

namespace fs = std::filesystem;
using namespace detail;

// ---- shared readers ---------------------------------------------------------

namespace detail {

Json cell(const core::sqlite::Stmt& s, int i) {
  const core::sqlite::Stmt::CellView c = s.cell_view(i);
  switch (c.type) {
    case core::sqlite::Type::Null:
      return nullptr;
    case core::sqlite::Type::Integer:
      return s.int64(i);
    case core::sqlite::Type::Float:
      return s.real(i);
    default:
      return std::string(c.bytes);
  }
}

}  // namespace detail

namespace {
// The row's first columns as an object under the given distinct keys, each
// member put in place (an object's keys are otherwise looked up one by one),
// with room for `more` members.
template <size_t N>
Json record(const core::sqlite::Stmt& s, const char* const (&keys)[N], size_t more = 0) {
  Json o = Json::object();
  auto& members = o.get_ref<Json::object_t&>();
  members.reserve(N + more);
  for (size_t i = 0; i < N; ++i) members.emplace_back(keys[i], cell(s, static_cast<int>(i)));
  return o;
}
}  // namespace

namespace detail {

bool blank(const Json& v) {
  if (v.is_null()) return true;
  if (v.is_boolean()) return !v.get<bool>();
  if (v.is_number_integer()) return v.get<int64_t>() == 0;
  if (v.is_number_unsigned()) return v.get<uint64_t>() == 0;
  if (v.is_number_float()) return v.get<double>() == 0.0;
  if (v.is_string()) return v.get_ref<const std::string&>().empty();
  return v.empty();
}

bool has(core::sqlite::Db& db, std::string_view name) { return vekra_crawldb::has_table(db, name); }

Rows source_rows(core::sqlite::Db& db, std::string_view source, std::string_view kind) {
  Rows out;
  std::unordered_map<std::string, size_t> at;
  try {
    auto s = vekra_crawldb::source_rows::of(db, source, kind);
    while (s.step()) {
      if (s.type(0) != core::sqlite::Type::Text || s.is_null(1)) continue;
      Json data = core::json::try_parse(s.text_view(1));
      if (data.is_discarded() || !data.is_object()) continue;
      std::string key = s.text(0);
      auto [it, fresh] = at.try_emplace(key, out.size());
      if (fresh) out.emplace_back(std::move(key), std::move(data));
      else out[it->second].second = std::move(data);
    }
  } catch (const core::sqlite::Error&) {
    return {};
  }
  return out;
}

std::optional<std::string> setting_value(core::sqlite::Db& db, std::string_view key) {
  try {
    for (auto& [k, value] : vekra_crawldb::settings::texts(db))
      if (k == key) return std::move(value);
    return std::string();
  } catch (const core::sqlite::Error&) {
    return std::string();
  }
}

std::string rstrip_slashes(std::string_view s) {
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return std::string(s);
}

namespace {
std::string normalised(const std::string& run) {
  std::string s = fs::path(run).lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}
}  // namespace

std::string folder_name(const std::string& run) { return fs::path(normalised(run)).filename().string(); }

std::string folder_parent(const std::string& run) {
  std::string p = fs::path(normalised(run)).parent_path().string();
  return p.empty() ? "." : p;
}

}  // namespace detail

// ---- forms ------------------------------------------------------------------

namespace {
// Every " 0" made " ": the day and the hour lose their leading zero.
std::string unpadded(std::string s) {
  for (size_t at = s.find(" 0"); at != std::string::npos; at = s.find(" 0", at + 1)) s.erase(at + 1, 1);
  return s;
}
}  // namespace

std::string display_time(double t) { return unpadded(core::time::chicago_stamp(t, "%A, %B %d, %Y, %I:%M %p %Z")); }

namespace {
constexpr size_t PIECE = size_t{1} << 20;

// The gzip (level 9) of the JSON text `write` hands out in pieces, made on a
// second thread as the pieces come, so the compression (the slower half)
// starts with the first piece instead of after the last; at most a few
// pieces wait at a time. `each` sees every piece, in order, on that thread.
std::string zip_as_written(const std::function<void(const std::function<void(std::string&&)>&)>& write,
                           const std::function<void(const std::string&)>& each) {
  constexpr size_t WAITING = 4;
  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::string> queue;
  bool written = false;
  std::string out;
  auto zipper = std::async(std::launch::async, [&] {
    core::gzip::Writer gz(9);
    for (;;) {
      std::string piece;
      {
        std::unique_lock<std::mutex> lock(mu);
        cv.wait(lock, [&] { return !queue.empty() || written; });
        if (queue.empty()) break;
        piece = std::move(queue.front());
        queue.pop_front();
      }
      cv.notify_all();
      gz.add(piece);
      if (each) each(piece);
    }
    out = gz.finish();
  });
  auto done = [&] {
    std::lock_guard<std::mutex> lock(mu);
    written = true;
    cv.notify_all();
  };
  try {
    write([&](std::string&& piece) {
      std::unique_lock<std::mutex> lock(mu);
      cv.wait(lock, [&] { return queue.size() < WAITING; });
      queue.push_back(std::move(piece));
      cv.notify_all();
    });
  } catch (...) {
    done();
    zipper.wait();
    throw;
  }
  done();
  zipper.get();
  return out;
}
}  // namespace

Packed seal_forms(Json doc) {
  Packed p;
  p.gz = zip_as_written(
      [&](const std::function<void(std::string&&)>& emit) { core::json::dumps_compact_pieces(doc, PIECE, emit); },
      [&](const std::string& piece) { p.json += piece; });
  p.doc = std::move(doc);
  return p;
}

Sealed seal_stream(const Stream& stream) {
  Sealed z;
  z.gz = zip_as_written(
      [&](const std::function<void(std::string&&)>& emit) {
        stream.write_compact(
            [&](std::string&& piece) {
              z.json_bytes += static_cast<std::int64_t>(piece.size());
              emit(std::move(piece));
            },
            PIECE);
      },
      {});
  return z;
}

namespace {

// A side file's JSON value; nullopt when the file is missing, unreadable or
// not JSON (a crawl killed while writing it leaves half a file).
std::optional<Json> side_file(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream buf;
  buf << in.rdbuf();
  Json v = core::json::try_parse(buf.str());
  if (v.is_discarded()) return std::nullopt;
  return v;
}

// Settings as key -> text or null, "robots_txt" left out.
struct Settings {
  std::unordered_map<std::string, std::optional<std::string>> map;
  // The text, "" when missing or null.
  std::string text(const std::string& key) const {
    auto it = map.find(key);
    return it == map.end() || !it->second ? std::string() : *it->second;
  }
  Json json(const std::string& key) const {
    auto it = map.find(key);
    if (it == map.end() || !it->second) return nullptr;
    return *it->second;
  }
};

Settings read_settings(core::sqlite::Db& db) {
  Settings st;
  for (auto& [key, value] : vekra_crawldb::settings::texts(db)) st.map[key] = std::move(value);
  st.map.erase("robots_txt");
  return st;
}

bool starts_with(const Json& v, std::string_view prefix) {
  return v.is_string() && v.get_ref<const std::string&>().rfind(prefix, 0) == 0;
}

int64_t rendered_count(core::sqlite::Db& db, bool with_state) {
  if (!has(db, "rendered")) return 0;
  if (with_state) return vekra_crawldb::stages::rendered_count(db);
  return vekra_crawldb::stages::rendered_tried(db);
}

// "fetched_on" of an imported crawl: "%Y-%m-%d %H:%M:%S" shown with the
// literal zone "CT", any other text as it stands.
Json import_date(const std::string& text) {
  if (text.empty()) return "not in the export";
  static const core::regex::Regex shape(R"(\d{4}-\d{1,2}-\d{1,2} \d{1,2}:\d{1,2}:\d{1,2})");
  if (!shape.fullmatch(text)) return text;
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
  if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &sec) != 6) return text;
  char iso[32];
  std::snprintf(iso, sizeof iso, "%04d-%02d-%02d %02d:%02d:%02d", y, mo, d, h, mi, sec);
  auto t = core::time::parse_iso_parts(iso);
  if (!t || !t->has_time) return text;
  return unpadded(core::time::format(core::time::utc(t->epoch), "%A, %B %d, %Y, %I:%M %p CT"));
}

Json parse_or_null(const std::string& text) {
  Json v = core::json::try_parse(text.empty() ? std::string_view("null") : std::string_view(text));
  return v.is_discarded() ? Json(nullptr) : v;
}

// d["gsc"]: the Search Console page rows, the pages they matched, and the
// days and period the source gave.
void gsc_head(const PageJoins& joins, Json& d, const Settings& st) {
  if (!joins.gsc_pages()) return;
  const std::string days_text = st.text("gsc_days");
  int64_t days = 0;
  if (!days_text.empty()) {
    auto n = core::text::parse_int(days_text);
    if (!n)
      throw vekra_crawldb::settings::BadSetting(core::json::text_member(d, "crawl_id"), "gsc_days", days_text,
                                                "a whole number");
    days = *n;
  }
  Json g = {{"pages", joins.gsc_pages()}, {"matched", joins.gsc_matched()}};
  g["days"] = days ? Json(days) : Json(nullptr);
  static const core::regex::Regex period(R"((\d{4}-\d{2}-\d{2}) to (\d{4}-\d{2}-\d{2}))");
  const std::string said = st.text("source_gsc");
  if (auto m = period.search(said)) g["period"] = Json::array({m->group(1), m->group(2)});
  d["gsc"] = std::move(g);
}

// The check records as stored, and how many of those that could not run
// wait for rendering (of the `rendered` pages).
void read_checks(core::sqlite::Db& db, int64_t rendered, Json& d) {
  Json checks = Json::array();
  auto s = vekra_crawldb::stages::check_runs(db);
  while (s.step()) {
    Json c = Json::object();
    c["check_id"] = cell(s, 0);
    c["title"] = cell(s, 1);
    c["acceptance"] = cell(s, 2);
    c["source"] = cell(s, 3);
    c["severity_rule"] = "";
    c["pages_judged"] = cell(s, 4);
    c["not_checkable"] = cell(s, 5);
    c["findings"] = cell(s, 6);
    Json needs = cell(s, 7), state = cell(s, 8), grp = cell(s, 9);
    c["needs"] = blank(needs) ? Json("") : needs;
    c["state"] = blank(state) ? Json(checks::base::state_of(s.int64(6), s.int64(4), s.int64(5))) : state;
    c["grp"] = blank(grp) ? Json("") : grp;
    checks.push_back(std::move(c));
  }
  int64_t blocked = 0;
  for (Json& c : checks) {
    std::string state = c["state"].is_string() ? c["state"].get<std::string>() : "";
    std::string needs = vekra_library::text_form(c["needs"]);
    if (checks::base::blocked_by_rendering(state, needs, rendered)) {
      c["why"] = "render";
      if (state == "cant") ++blocked;
    }
  }
  d["checks"] = std::move(checks);
  d["blocked_by_rendering"] = blocked;
}

Json read_tickets(core::sqlite::Db& db, const fs::path& run) {
  std::unordered_map<std::string, Json> files;
  if (auto list = side_file(run / "tickets" / "tickets.json"); list && list->is_array())
    for (const Json& e : *list) {
      const Json& key = core::json::member(e, "key");
      if (key.is_string()) files[key.get<std::string>()] = e;  // entries without a key are left out
    }
  Json tickets = Json::array();
  auto s = vekra_crawldb::stages::tickets_by_state(db);
  while (s.step()) {
    Json t = {{"key", cell(s, 0)},      {"check_id", cell(s, 1)}, {"template", cell(s, 2)},
              {"severity", cell(s, 3)}, {"urls", cell(s, 4)},     {"state", cell(s, 5)}};
    const Json* entry = nullptr;
    if (s.type(0) == core::sqlite::Type::Text)
      if (auto it = files.find(s.text(0)); it != files.end()) entry = &it->second;
    t["summary"] = entry ? core::json::member(*entry, "summary") : Json(nullptr);
    t["description"] = entry ? core::json::member(*entry, "description") : Json(nullptr);
    tickets.push_back(std::move(t));
  }
  return tickets;
}

// The findings of the check ids that fold into one primary: the primary's
// own first, then its aliases' in id order, merged by URL.
struct FindingGroup {
  bool null_id = false;  // the findings without a check id
  std::string main;
  std::vector<std::pair<std::optional<std::string>, bool>> members;  // id, is an alias
  bool aliased = false;
};

// The findings' check ids grouped by primary, in the folded list's order:
// the findings without an id first, then by primary in byte order.
std::vector<FindingGroup> finding_groups(core::sqlite::Db& db) {
  const vekra_library::FoldIds ids;
  std::vector<FindingGroup> groups;
  std::map<std::string, size_t> by_main;
  std::optional<FindingGroup> nulls;
  for (const std::optional<std::string>& cid : vekra_crawldb::stages::finding_ids(db)) {
    if (!cid) {
      nulls.emplace();
      nulls->null_id = true;
      nulls->main = "null";
      nulls->members.emplace_back(std::nullopt, false);
      continue;
    }
    const std::string& id = *cid;
    const bool alias = ids.alias(id);
    const std::string main = ids.primary(id);
    auto [it, fresh] = by_main.try_emplace(main, groups.size());
    if (fresh) groups.push_back(FindingGroup{false, main, {}, false});
    groups[it->second].members.emplace_back(id, alias);
    groups[it->second].aliased = groups[it->second].aliased || alias;
  }
  std::vector<FindingGroup> out;
  out.reserve(groups.size() + 1);
  if (nulls) out.push_back(std::move(*nulls));
  for (auto& [main, at] : by_main) {
    FindingGroup& g = groups[at];
    // The primary's own findings before its aliases', each list in id order.
    std::stable_partition(g.members.begin(), g.members.end(), [](const auto& m) { return !m.second; });
    out.push_back(std::move(g));
  }
  return out;
}

// v made the column's cell; a text cell goes into a text value in place.
void assign_cell(Json& v, const core::sqlite::Stmt& s, int i) {
  const core::sqlite::Stmt::CellView c = s.cell_view(i);
  switch (c.type) {
    case core::sqlite::Type::Text:
    case core::sqlite::Type::Blob:
      if (v.is_string()) v.get_ref<std::string&>().assign(c.bytes);
      else v = std::string(c.bytes);
      return;
    case core::sqlite::Type::Null:
      v = nullptr;
      return;
    default:
      v = cell(s, i);
  }
}

// A URL cell in the folded list's order: NULL first, then text in byte order.
bool url_before(const Json& a, const Json& b) { return a < b; }

// The values of a finding record's four members (check_id, url, evidence,
// severity), in place.
struct Members4 {
  const Json* v[4];
  const Json& operator[](int i) const { return *v[i]; }
};
Members4 members4(const Json& rec) {
  const auto& m = rec.get_ref<const Json::object_t&>();
  auto it = m.begin();
  return {{&it[0].second, &it[1].second, &it[2].second, &it[3].second}};
}

// The page records and the folded findings of a crawl, read from its
// database pass after pass.
class CrawlRecords final : public detail::Records {
 public:
  explicit CrawlRecords(const fs::path& db_path) : db_(vekra_crawldb::open_reading(db_path)) {
    vekra_library::hide_retired(db_);
  }

  core::sqlite::Db& db() const { return db_; }

  bool render_cols = false;
  // The pages' URLs in byte order (the order of the records), and beside
  // each its links in, its depth (null where none), whether a sitemap
  // lists it and its template's place in `names` (-1: no group given).
  std::vector<std::string> urls;
  std::vector<int64_t> inlinks;
  std::vector<Json> depths;
  std::vector<char> in_sitemap;
  std::vector<int32_t> group;
  std::vector<std::string> names;
  bool any_sitemap = false, any_group = false;
  std::unique_ptr<PageJoins> joins;
  core::text::TextIndex by_text;  // each URL's place, by its text
  static constexpr size_t NONE = static_cast<size_t>(-1);

  // The place of a page URL, NONE for a URL that is not a page's. A URL is
  // found once per finding and page: an open-addressing index reads about
  // one slot and compares the text only where the hash is the same.
  size_t find(std::string_view url) const {
    const auto n =
        by_text.find(url, core::text::TextIndex::hash(url), [this](uint32_t i) -> std::string_view { return urls[i]; });
    return n ? *n : NONE;
  }
  // Once every URL is in urls (distinct).
  void seal_urls() {
    by_text = {};
    for (size_t i = 0; i < urls.size(); ++i)
      by_text.insert(static_cast<uint32_t>(i), core::text::TextIndex::hash(urls[i]));
  }
  bool findings_on = false;
  std::vector<FindingGroup> groups;

  // What a page record takes from beyond its row: its links in, its depth
  // (none: null), whether a sitemap lists it and its group (none: no key).
  struct Beyond {
    int64_t inlinks = 0;
    const Json* depth = nullptr;
    bool in_sitemap = false;
    const std::string* group = nullptr;
  };

  void pages(const std::function<void(Json&)>& fn) const override {
    auto s = vekra_crawldb::pages::records(db_, render_cols);
    while (s.step()) {
      // A record without an address names no page: left out, and counted
      // in the head's "pages_without_url".
      if (s.type(0) != core::sqlite::Type::Text) continue;
      Beyond b;
      if (const size_t at = find(s.text_view(0)); at != NONE) {
        b.inlinks = inlinks[at];
        b.depth = &depths[at];
        b.in_sitemap = in_sitemap[at] != 0;
        if (any_group && group[at] >= 0) b.group = &names[static_cast<size_t>(group[at])];
      }
      Json p = page(s, b);
      fn(p);
    }
  }

  // The record of a row of pages::records, with what it takes from beyond.
  Json page(const core::sqlite::Stmt& s, const Beyond& b) const {
    static constexpr const char* KEYS[] = {"url",   "status",      "content_type", "size",   "ms", "redirect_to",
                                           "title", "description", "canonical",    "robots", "h1"};
    Json p = record(s, KEYS, 6);
    p["inlinks"] = b.inlinks;
    p["depth"] = b.depth ? *b.depth : Json(nullptr);
    p["render_need"] = cell(s, 11);
    p["render_why"] = cell(s, 12);
    if (blank(p["render_need"])) {
      p.erase("render_need");
      p.erase("render_why");
    }
    if (any_sitemap) p["in_sitemap"] = b.in_sitemap ? "Yes" : "No";
    joins->clicks(p);
    joins->search(p);
    joins->ai(p);
    if (b.group) p["group"] = *b.group;
    return p;
  }

  void findings(const std::function<void(Json&)>& fn) const override {
    if (!findings_on) return;
    vekra_library::FindingFolder folder;
    Json copy;
    folded_findings([&](const Json& f, const FindingGroup& g, bool alias) {
      copy = f;
      folder.fold(copy, g.main, alias);
      fn(copy);
    });
  }

  // Each record written from the row as read, with fold_pack's changes
  // (an alias's id and severity, the cleaned evidence) put in as it goes.
  void write_findings(std::string& out, bool spaced, const std::function<void()>& written) const override {
    if (!findings_on) return;
    const std::string_view comma = spaced ? ", " : ",";
    const std::string colon = spaced ? ": " : ":";
    // The texts between the members' values, made once.
    const std::string open = "{\"check_id\"" + colon, url = std::string(comma) + "\"url\"" + colon,
                      evidence = std::string(comma) + "\"evidence\"" + colon,
                      severity = std::string(comma) + "\"severity\"" + colon;
    vekra_library::FindingFolder folder;
    bool first = true;
    folded_findings([&](const Json& f, const FindingGroup& g, bool alias) {
      if (!first) out += comma;
      first = false;
      const Members4 m = members4(f);
      const Json& ev = folder.evidence(g.main, m[2]);
      const std::string* sev = alias ? &folder.severity(g.main) : nullptr;
      out += open;
      if (alias) core::json::append_string(out, g.main);
      else core::json::append_dumps(out, m[0], spaced);
      out += url;
      core::json::append_dumps(out, m[1], spaced);
      out += evidence;
      core::json::append_dumps(out, ev, spaced);
      out += severity;
      if (sev && !sev->empty()) core::json::append_string(out, *sev);
      else core::json::append_dumps(out, m[3], spaced);
      out += '}';
      written();
    });
  }

  // Each kept finding as read (check_id, url, evidence, severity, before
  // fold_pack relabels an alias's or cleans its evidence), with its group
  // and whether it was an alias's. The record handed out lives for the call.
  // At most `most` findings are handed out (all when below 0).
  template <class F>
  void folded_findings(F&& fn, bool aliased_only = false, int64_t most = -1) const {
    int64_t given = 0;
    if (most == 0) return;
    // A row's cells read into a record of the four members, whose texts
    // take the new cells in place: a pass makes no record of its own for
    // each finding.
    auto read = [](const core::sqlite::Stmt& s, Json& o) {
      static constexpr const char* FINDING[] = {"check_id", "url", "evidence", "severity"};
      if (!o.is_object() || o.size() != 4) {
        o = Json::object();
        auto& members = o.get_ref<Json::object_t&>();
        members.reserve(4);
        for (int i = 0; i < 4; ++i) members.emplace_back(FINDING[i], Json());
      }
      auto& members = o.get_ref<Json::object_t&>();
      for (int i = 0; i < 4; ++i) assign_cell((members.begin() + i)->second, s, i);
    };
    struct Head {
      core::sqlite::Stmt s;
      bool alias;
      Json rec;
      bool live;
    };
    auto url_of = [](const Json& rec) -> const Json& { return members4(rec)[1]; };
    Json f;
    for (const FindingGroup& g : groups) {
      if (aliased_only && !g.aliased) continue;
      std::vector<Head> heads;
      heads.reserve(g.members.size());
      for (const auto& [id, alias] : g.members) {
        Head h{vekra_crawldb::stages::findings_of_check(db_, id), alias, Json(), false};
        h.live = h.s.step();
        if (h.live) read(h.s, h.rec);
        heads.push_back(std::move(h));
      }
      bool have_url = false;
      Json run_url;
      for (;;) {
        // The least URL; among equals the first member (own before aliases).
        Head* next = nullptr;
        for (Head& h : heads)
          if (h.live && (!next || url_before(url_of(h.rec), url_of(next->rec)))) next = &h;
        if (!next) break;
        std::swap(f, next->rec);
        const bool alias = next->alias;
        next->live = next->s.step();
        if (next->live) read(next->s, next->rec);
        if (g.aliased) {
          // One finding per page from the aliases: one that comes after
          // another of the same page is left out.
          const bool same = have_url && url_of(f) == run_url;
          if (!same) {
            run_url = url_of(f);
            have_url = true;
          } else if (alias) {
            continue;
          }
        }
        fn(static_cast<const Json&>(f), g, alias);
        if (most > 0 && ++given >= most) return;
      }
    }
  }

 private:
  mutable core::sqlite::Db db_;
};

void empty_checks(Json& d) {
  d["checks"] = Json::array();
  d["findings"] = Json::array();
  d["tickets"] = Json::array();
  d["summary"] = vekra_library::summary(Json::array(), Json::array());
}

}  // namespace

Packed pack(const std::string& run) { return seal_forms(pack_document(run)); }

Json pack_document(const std::string& run) { return Stream::open(run).whole(); }

namespace detail {

Opened open_crawl(const std::string& run_text, bool count_inlinks) {
  const fs::path run(run_text);
  const fs::path db_path = run / "crawl.sqlite";
  std::error_code ec;
  if (!fs::is_regular_file(db_path, ec))
    throw core::Error("FileNotFoundError", "no crawl database in " + run_text + ": crawl.sqlite is missing");
  // Read-only, by plain path (a folder name may hold "?", "#" or "%").
  auto rec = std::make_unique<CrawlRecords>(db_path);
  core::sqlite::Db& db = rec->db();

  // Settings and ledger.
  const Settings st = read_settings(db);
  Json ledger;
  if (auto l = side_file(run / "ledger.json"); l && l->is_object()) ledger = std::move(*l);
  else ledger = Json{{"interrupted", true}};
  ledger.erase("sitemap_only");
  ledger.erase("crawl_only");

  // The check records and tickets (small); the findings stay in the database.
  const bool has_findings = has(db, "findings"), has_tickets = has(db, "tickets");
  // The pages rendered, counted once: the count reads the whole table.
  const int64_t rendered = rendered_count(db, true);
  Json checks_part = Json::object();
  if (has_findings) read_checks(db, rendered, checks_part);
  Json tickets;
  if (has_tickets) tickets = read_tickets(db, run);

  // The pages' URLs: every figure kept per URL is kept for these only.
  auto& urls = rec->urls;
  for (auto s = vekra_crawldb::pages::record_urls(db); s.step();)
    if (s.type(0) == core::sqlite::Type::Text) urls.push_back(s.text(0));
  std::sort(urls.begin(), urls.end());  // byte order, as SQLite gives it
  urls.erase(std::unique(urls.begin(), urls.end()), urls.end());
  urls.shrink_to_fit();
  rec->seal_urls();
  const size_t n_urls = urls.size();

  // The URLs the sitemaps list: how many, and which of them are pages.
  int64_t sitemap_listed = 0;
  rec->in_sitemap.assign(n_urls, 0);
  try {
    std::vector<std::string> listed;
    auto s = vekra_crawldb::exports::sitemap_urls(db);
    while (s.step())
      if (s.type(1) == core::sqlite::Type::Text) listed.push_back(s.text(1));
    std::sort(listed.begin(), listed.end());
    listed.erase(std::unique(listed.begin(), listed.end()), listed.end());
    sitemap_listed = static_cast<int64_t>(listed.size());
    for (const std::string& u : listed)
      if (size_t at = rec->find(u); at != CrawlRecords::NONE) rec->in_sitemap[at] = 1;
  } catch (const core::sqlite::Error&) {
    sitemap_listed = 0;
    rec->in_sitemap.assign(n_urls, 0);
  }
  rec->any_sitemap = sitemap_listed > 0;

  // What each page record is read with.
  auto cols = db.columns_of("responses");
  rec->render_cols = std::find(cols.begin(), cols.end(), "render_need") != cols.end();
  {
    // Every link per target first, then the links with a rel taken off:
    // two plain passes instead of millions of random reads on a large crawl.
    // Kept for the pages' URLs only.
    rec->inlinks.assign(n_urls, 0);
    // Prepared also when the caller counts them: a crawl without a links
    // table fails here as it always has.
    auto s = vekra_crawldb::links::target_counts(db);
    if (count_inlinks) {
      while (s.step())
        if (s.type(0) == core::sqlite::Type::Text)
          if (size_t at = rec->find(s.text_view(0)); at != CrawlRecords::NONE) rec->inlinks[at] += s.int64(1);
      auto r = vekra_crawldb::links::ruled_targets(db);
      while (r.step())
        if (r.type(0) == core::sqlite::Type::Text)
          if (size_t at = rec->find(r.text_view(0)); at != CrawlRecords::NONE && rec->inlinks[at] > 0)
            --rec->inlinks[at];
    }
  }
  {
    // The first depth of each page's URL.
    rec->depths.assign(n_urls, Json());
    std::vector<char> seen(n_urls, 0);
    auto s = vekra_crawldb::pages::depths(db);
    while (s.step())
      if (s.type(0) == core::sqlite::Type::Text)
        if (size_t at = rec->find(s.text_view(0)); at != CrawlRecords::NONE && !seen[at]) {
          seen[at] = 1;
          rec->depths[at] = cell(s, 1);
        }
  }
  rec->joins = std::make_unique<PageJoins>(db);

  const std::string mode = st.text("mode").empty() ? "full" : st.text("mode");
  const bool user_stop = st.text("stopped").rfind("by the user", 0) == 0;
  const bool want_templates = has(db, "templates") && has_findings && has(db, "url_templates");

  // A first pass over the page records for the figures the head gives.
  int64_t pages = 0, html = 0, fetched = 0, without_url = 0;
  bool low_status = false;
  std::vector<std::pair<Json, int64_t>> statuses;  // each status and its count, in the order first met
  // Read from the records' columns, not from built records: the joins
  // count what they would add to each page.
  for (auto s = vekra_crawldb::pages::records(db, rec->render_cols); s.step();) {
    if (s.type(0) != core::sqlite::Type::Text) {
      ++without_url;
      continue;
    }
    ++pages;
    const Json stj = cell(s, 1), url = cell(s, 0);
    const bool ok = stj.is_number() && stj.get<double>() == 200 && starts_with(cell(s, 2), "text/html");
    html += ok;
    const std::string* text = url.is_string() ? &url.get_ref<const std::string&>() : nullptr;
    if (ok && text && rec->any_sitemap)
      if (size_t at = rec->find(*text); at != CrawlRecords::NONE && rec->in_sitemap[at]) ++fetched;
    if (stj.is_number_integer() && stj.get<int64_t>() < 400) low_status = true;
    if (!low_status) {
      auto it = std::find_if(statuses.begin(), statuses.end(), [&](const auto& c) { return c.first == stj; });
      if (it == statuses.end()) statuses.emplace_back(stj, 1);
      else ++it->second;
    }
    rec->joins->count(text, ok);
  }

  // Sitemap coverage of a whole crawl that the user did not stop.
  if (sitemap_listed && !blank(core::json::member(ledger, "sitemap_urls")) && mode == "full" && !user_stop)
    ledger["sitemap_cover"] = {{"listed", sitemap_listed}, {"fetched", fetched}};

  // The head of the document.
  Json d = Json::object();
  d["format"] = std::string(FORMAT);
  d["crawl_id"] = folder_name(run_text);
  d["site"] = st.json("start");
  d["mode"] = mode;
  const std::string started = st.text("started_at");
  double t0 = 0;
  if (!started.empty()) {
    auto n = core::text::parse_number(started);
    if (!n) throw vekra_crawldb::settings::BadSetting(folder_name(run_text), "started_at", started, "a number");
    t0 = *n;
  }
  d["fetched_on"] = display_time(t0);
  d["packed_on"] = display_time(core::time::now());
  d["ledger"] = std::move(ledger);
  d["pages"] = Json::array();

  // Search Console pages, then the joins' figures.
  gsc_head(*rec->joins, d, st);
  rec->joins->search_head(d);
  rec->joins->ai_head(d);

  // An imported crawl.
  if (mode == "import") {
    d["fetched_on"] = import_date(st.text("export_date"));
    auto named = [&](const char* key) {
      auto it = st.map.find(key);
      return it == st.map.end() || !it->second ? std::string("None") : *it->second;
    };
    d["source"] = named("source") + " (" + named("source_export") + ")";
    Json grade = core::json::try_parse(st.text("grade").empty() ? std::string("[]") : st.text("grade"));
    d["grade"] = grade.is_discarded() ? Json::array() : grade;
  }

  // Checks folded by the check library: a pass over the findings counts the
  // kept ones per check, the summary's figures and each page's worst.
  Json summary;
  int64_t awaiting = 0;  // checks left out as awaiting the user's input
  // Per page: 1 when a non-guess finding is on it, 2 when one of them fails.
  std::vector<char> worst;
  if (want_templates) worst.assign(n_urls, 0);
  int64_t finding_count = 0;
  std::optional<Json> folded_tickets;
  if (has_findings) {
    rec->groups = finding_groups(db);
    const Json plain = vekra_library::fold_checks(checks_part["checks"], {});
    std::unordered_set<std::string> guesses;
    for (const Json& c : plain)
      if (!blank(core::json::member(c, "guess")) && core::json::member(c, "check_id").is_string())
        guesses.insert(c["check_id"].get<std::string>());
    vekra_library::SummaryCounter counter(plain);
    std::unordered_map<std::string, int64_t> per_check;
    // The findings as folded: an alias's take its primary's id, and its
    // severity where the library gives one. What each group's findings
    // share is made at its first finding.
    vekra_library::FindingFolder folder;
    struct Shared {
      bool made = false, guess = false;
      Json id, severity;
      int64_t* count = nullptr;
    };
    std::vector<Shared> shared(rec->groups.size());
    auto count = [&](const Json& f, const FindingGroup& g, bool alias) {
      Shared& sh = shared[static_cast<size_t>(&g - rec->groups.data())];
      if (!sh.made) {
        sh.made = true;
        sh.id = g.main;
        if (g.aliased) {
          const std::string& sev = folder.severity(g.main);
          if (!sev.empty()) sh.severity = sev;
        }
        sh.guess = guesses.count(g.main) != 0;
        sh.count = &per_check[g.main];
      }
      const Json &main_id = sh.id, &main_severity = sh.severity;
      const bool main_guess = sh.guess;
      int64_t* group_count = sh.count;
      ++finding_count;
      ++*group_count;
      const Members4 m = members4(f);
      const Json& cid = alias ? main_id : m[0];
      const Json& url = m[1];
      const Json& severity = alias && !main_severity.is_null() ? main_severity : m[3];
      counter.add(cid, &url, severity);
      const bool guess = cid.is_string() && (alias || cid.get_ref<const std::string&>() == g.main
                                                 ? main_guess
                                                 : guesses.count(cid.get_ref<const std::string&>()) != 0);
      if (want_templates && url.is_string() && !guess) {
        if (size_t at = rec->find(url.get_ref<const std::string&>()); at != CrawlRecords::NONE)
          worst[at] = std::max<char>(worst[at], severity == "fail" ? 2 : 1);
      }
    };
    // Every figure here is a count, a distinct count or a greatest value, so
    // the findings of a check without aliases are counted in the table's
    // order, in one plain pass. A check with aliases keeps one finding a
    // page of its aliases' in the folded order, so its findings are merged
    // as the folded list gives them.
    {
      // Each check id's group, and how many of its members name it (each
      // reads its rows once).
      std::unordered_map<std::string_view, std::pair<const FindingGroup*, int>> plain_of;
      const FindingGroup* nulls = nullptr;
      for (const FindingGroup& g : rec->groups) {
        if (g.aliased) continue;
        for (const auto& m : g.members) {
          if (!m.first) nulls = &g;
          else {
            auto& e = plain_of[*m.first];
            e.first = &g;
            ++e.second;
          }
        }
      }
      Json row = Json::object();
      for (const char* key : {"check_id", "url", "evidence", "severity"}) row[key] = Json();
      auto& members = row.get_ref<Json::object_t&>();
      auto s = vekra_crawldb::stages::finding_heads_in_table_order(db);
      while (s.step()) {
        const FindingGroup* g = nullptr;
        int times = 1;
        const core::sqlite::Stmt::CellView id = s.cell_view(0);
        if (id.type == core::sqlite::Type::Null) g = nulls;
        else if (id.type == core::sqlite::Type::Text)
          if (auto it = plain_of.find(id.bytes); it != plain_of.end()) g = it->second.first, times = it->second.second;
        if (!g) continue;  // an aliased check's, or one no id query gives
        assign_cell(members.begin()->second, s, 0);
        assign_cell((members.begin() + 1)->second, s, 1);
        assign_cell((members.begin() + 3)->second, s, 2);
        for (int k = 0; k < times; ++k) count(row, *g, false);
      }
    }
    rec->folded_findings(count, true);
    Json folded = vekra_library::fold_checks(checks_part["checks"], per_check);
    summary = counter.finish(folded);
    awaiting = vekra_library::awaiting_input(checks_part["checks"]);
    if (has_tickets) folded_tickets = vekra_library::fold_tickets(folded, tickets);
    d["checks"] = std::move(folded);
    d["findings"] = Json::array();
    d["blocked_by_rendering"] = std::move(checks_part["blocked_by_rendering"]);
  }
  {
    std::string render = st.text("render").empty() ? "no" : core::text::ascii_lower(st.text("render"));
    const int64_t tried = rendered_count(db, false);
    d["rendering"] = {
        {"on", rendered > 0},
        {"pages", rendered},
        {"tried", tried},
        {"failed", tried - rendered},
        {"stopped", render.rfind("stopped", 0) == 0},
        {"skipped", render.rfind("skipped", 0) == 0 ? core::text::strip(render.size() > 8 ? render.substr(8) : "")
                                                    : std::string()}};
  }
  if (has_tickets) d["tickets"] = folded_tickets ? std::move(*folded_tickets) : std::move(tickets);
  if (has(db, "templates")) {
    Json templates = Json::array();
    auto s = vekra_crawldb::stages::templates_by_pages(db);
    while (s.step())
      templates.push_back(
          Json{{"name", cell(s, 0)}, {"skeleton_hash", cell(s, 1)}, {"pages", cell(s, 2)}, {"example", cell(s, 3)}});
    d["templates"] = std::move(templates);
  }
  // The check library's summary comes last.
  if (has_findings) {
    d["summary"] = std::move(summary);
    d["awaiting_input"] = awaiting;
  }

  // Page groups and template counts.
  if (want_templates && !blank(core::json::member(d, "templates"))) {
    // Each page's template: the last row of its URL names it.
    std::vector<int32_t>& tmpl = rec->group;
    tmpl.assign(n_urls, -1);
    std::vector<std::string>& names = rec->names;
    std::unordered_map<std::string, int32_t> name_at;
    // Each group's example, chosen again from its pages: a crawl checked by an
    // older engine stored its first page, which may be the only one of its kind.
    std::vector<vekra_templates::GroupExample> examples;
    auto s = vekra_crawldb::stages::url_templates(db);
    while (s.step()) {
      if (s.type(0) != core::sqlite::Type::Text) continue;
      const size_t at = rec->find(s.text_view(0));
      if (at == CrawlRecords::NONE) continue;
      auto [it, fresh] = name_at.try_emplace(s.text(1), static_cast<int32_t>(names.size()));
      if (fresh) {
        names.push_back(it->first);
        examples.emplace_back();
      }
      tmpl[at] = it->second;
      examples[static_cast<size_t>(it->second)].add(s.text_view(0));
    }
    // The pages, fails and reviews of each name; a page's group is given
    // only where its template is listed.
    std::vector<int64_t> count(names.size()), fail(names.size()), review(names.size());
    for (size_t i = 0; i < n_urls; ++i)
      if (tmpl[i] >= 0) {
        const auto t = static_cast<size_t>(tmpl[i]);
        ++count[t];
        if (worst[i]) ++(worst[i] == 2 ? fail : review)[t];
      }
    std::vector<char> listed(names.size(), 0);
    std::vector<std::pair<std::string, std::string>> labelled;
    std::vector<Json*> labelled_at;
    for (Json& t : d["templates"]) {
      const Json& name = core::json::member(t, "name");
      int64_t f = 0, r = 0, c = 0;
      if (name.is_string())
        if (auto it = name_at.find(name.get<std::string>()); it != name_at.end()) {
          const auto at = static_cast<size_t>(it->second);
          c = count[at], f = fail[at], r = review[at];
          listed[at] = 1;
          if (!examples[at].example().empty()) t["example"] = examples[at].example();
          // The name every screen and file shows the group under, from its pages' addresses.
          t["label"] = vekra_templates::group_label(name.get<std::string>(), examples[at].address(), "");
          // Where labels clash, only an example whose folder most of the group shares may name it.
          labelled.emplace_back(t["label"].get<std::string>(), examples[at].telling_example());
          labelled_at.push_back(&t);
        }
      t["pages"] = c;
      t["fail"] = f;
      t["review"] = r;
      t["no_flag"] = c - f - r;
    }
    // Groups that differ keep apart under names that differ, on every screen and in every file.
    const auto labels = vekra_templates::distinct_labels(labelled);
    for (size_t i = 0; i < labels.size(); ++i) (*labelled_at[i])["label"] = labels[i];
    for (int32_t& t : tmpl)
      if (t >= 0 && !listed[static_cast<size_t>(t)]) t = -1;
    rec->any_group = std::find_if(tmpl.begin(), tmpl.end(), [](int32_t t) { return t >= 0; }) != tmpl.end();
    if (!rec->any_group) tmpl = {};
  }
  worst = {};
  rec->findings_on = has_findings;

  // A site that let no HTML page through, a crawl without pages.
  Json access = parse_or_null(st.text("access"));
  if (html == 0 && blank(access)) {
    // The stored responses' diagnosis depends only on the most frequent
    // status, and on whether any status is below 400.
    Json sample = Json::array();
    if (pages > 0) {
      if (low_status) sample.push_back(Json{{"status", 200}});
      else {
        const std::pair<Json, int64_t>* top = &statuses.front();
        for (const auto& c : statuses)
          if (c.second > top->second) top = &c;
        sample.push_back(Json{{"status", top->first}});
      }
    }
    access = vekra_access::from_responses(sample);
  }
  bool emptied = false;
  if (!blank(access) && html == 0 && mode != "import") {
    d["blocked"] = vekra_access::describe(access, st.text("start"));
    if (d.contains("checks")) emptied = true, empty_checks(d);
  }
  if (pages == 0 && mode != "import" && d.contains("checks")) emptied = true, empty_checks(d);
  if (emptied) {
    rec->findings_on = false;
    finding_count = 0;
  }

  // A stop by the user, the AI review.
  if (user_stop) {
    const std::string stage = st.text("stopped_stage");
    const bool not_run = !st.text("checks_stopped").empty() || blank(core::json::member(d, "checks"));
    d["stopped"] = {{"stage", stage.empty() ? "crawling" : stage},
                    {"said", st.text("stopped")},
                    {"checks", not_run ? "not run" : "ran"}};
  }
  // A checks or tickets step that did not finish: its flags or tickets are
  // not those of the crawl, and the outputs say so with the way out.
  if (const std::string failed = st.text("failed_step"); !failed.empty())
    d["failed_step"] = {{"step", failed}, {"said", vekra_crawldb::settings::failed_step_sentence(failed) + "."}};
  d["ai_review"] = parse_or_null(st.text("ai_review"));

  // Side files and alerts.
  for (const char* name : {"bot_view", "changes", "logs"})
    if (auto v = side_file(run / (std::string(name) + ".json"))) d[name] = std::move(*v);
  if (auto events = side_file(run / "alerts" / "events.json"); events && events->is_array()) {
    Json kept = Json::array();
    for (Json& e : *events) {
      const Json& url = core::json::member(e, "url");
      std::string u = url.is_string() ? url.get<std::string>() : "";
      if (u.rfind("check:", 0) == 0) u.erase(0, 6);
      if (!vekra_library::retired(u)) kept.push_back(std::move(e));
    }
    d["alerts"] = std::move(kept);
  }

  if (without_url > 0) d["pages_without_url"] = without_url;

  Opened o;
  o.head = std::move(d);
  o.pages = true;
  o.findings = o.head.contains("findings");
  o.page_count = pages;
  o.finding_count = o.findings ? finding_count : 0;
  o.records = std::move(rec);
  return o;
}

}  // namespace detail

namespace {

// The same answer from the whole document, for a crawl the bounded reading
// does not cover.
FirstFindings first_of_whole(const std::string& run, std::int64_t limit, const std::optional<std::string>& only) {
  FirstFindings out;
  const Stream st = Stream::open(run);
  if (!st.has_findings()) return out;
  out.listed = true;
  if (const Json& checks = core::json::member(st.head(), "checks"); checks.is_array()) out.checks = checks;
  std::map<std::string, size_t> at;  // a check id's text -> its place in per_check
  st.each_finding([&](const Json& f) {
    ++out.total;
    const Json& id = core::json::member(f, "check_id");
    const bool wanted = !only || (id.is_string() && id.get_ref<const std::string&>() == *only);
    if (only && wanted) ++out.matched;
    if (wanted && static_cast<std::int64_t>(out.findings.size()) < limit) out.findings.push_back(f);
    auto [it, fresh] = at.try_emplace(core::json::dumps_compact(id), out.per_check.size());
    if (fresh) out.per_check.push_back(Json::array({id, 0}));
    Json& n = out.per_check[it->second][1];
    n = n.get<std::int64_t>() + 1;
  });
  return out;
}

}  // namespace

namespace {

FirstFindings first_findings_in(const std::string& run_text, std::int64_t limit, bool counted,
                                const std::optional<std::string>& only);

}  // namespace

FirstFindings first_findings(const std::string& run_text, std::int64_t limit, bool counted) {
  return first_findings_in(run_text, limit, counted, std::nullopt);
}

FirstFindings first_findings_of(const std::string& run_text, std::int64_t limit, const std::string& check) {
  return first_findings_in(run_text, limit, false, check);
}

CrawlTickets crawl_tickets(const std::string& run_text) {
  const fs::path run(run_text);
  const fs::path db_path = run / "crawl.sqlite";
  std::error_code ec;
  if (!fs::is_regular_file(db_path, ec))
    throw core::Error("FileNotFoundError", "no crawl database in " + run_text + ": crawl.sqlite is missing");
  CrawlTickets out;
  CrawlRecords rec(db_path);
  core::sqlite::Db& db = rec.db();
  // A crawl without an HTML page may be one whose document empties its
  // checks and tickets (a blocked site, no pages): the whole document tells.
  if (!vekra_crawldb::pages::any_html_record(db)) {
    const Stream st = Stream::open(run_text);
    if (const Json* c = core::json::find_member(st.head(), "checks")) out.checks = *c;
    if (const Json* t = core::json::find_member(st.head(), "tickets")) out.tickets = *t;
    return out;
  }
  // The checks folded as the document folds them; a ticket of a guessed
  // check is left out, which no count changes.
  Json folded = Json::array();
  if (has(db, "findings")) {
    Json checks_part = Json::object();
    read_checks(db, rendered_count(db, true), checks_part);
    folded = vekra_library::fold_checks(checks_part["checks"], {});
    out.checks = folded;
  }
  if (has(db, "tickets")) {
    Json tickets = read_tickets(db, run);
    std::optional<Json> kept = vekra_library::fold_tickets(folded, tickets);
    out.tickets = kept ? std::move(*kept) : std::move(tickets);
  }
  return out;
}

FirstPages first_pages(const std::string& run_text, std::int64_t limit) {
  const fs::path run(run_text);
  const fs::path db_path = run / "crawl.sqlite";
  std::error_code ec;
  if (!fs::is_regular_file(db_path, ec))
    throw core::Error("FileNotFoundError", "no crawl database in " + run_text + ": crawl.sqlite is missing");
  limit = std::clamp<std::int64_t>(limit, 0, static_cast<std::int64_t>(vekra_crawldb::pages::AT_ONCE));
  auto rec = std::make_unique<CrawlRecords>(db_path);
  core::sqlite::Db& db = rec->db();
  const Settings st = read_settings(db);
  // What the whole document refuses, refused here too.
  if (has(db, "findings")) vekra_crawldb::stages::check_runs(db);
  if (const std::string started = st.text("started_at"); !started.empty() && !core::text::parse_number(started))
    throw vekra_crawldb::settings::BadSetting(folder_name(run_text), "started_at", started, "a number");
  auto cols = db.columns_of("responses");
  rec->render_cols = std::find(cols.begin(), cols.end(), "render_need") != cols.end();
  rec->joins = std::make_unique<PageJoins>(db);
  {
    Json scratch = {{"crawl_id", folder_name(run_text)}};
    gsc_head(*rec->joins, scratch, st);
  }

  FirstPages out{Stream::of(Json::object()), {}, vekra_crawldb::pages::record_count(db)};
  for (auto s = vekra_crawldb::pages::records(db, rec->render_cols, limit); s.step();) out.urls.push_back(s.text(0));
  // Each shown URL's depth, sitemap listing and group, as the whole
  // document's passes give them to its URL.
  std::unordered_map<std::string, Json> depth;
  for (auto s = vekra_crawldb::pages::depths_of(db, out.urls); s.step();)
    if (s.type(0) == core::sqlite::Type::Text) depth.try_emplace(s.text(0), cell(s, 1));
  std::unordered_set<std::string> listed;
  try {
    rec->any_sitemap = vekra_crawldb::pages::any_sitemap_url(db);
    for (auto s = vekra_crawldb::pages::listed_in_sitemaps(db, out.urls); rec->any_sitemap && s.step();)
      if (s.type(0) == core::sqlite::Type::Text) listed.insert(s.text(0));
  } catch (const core::sqlite::Error&) {
    rec->any_sitemap = false;
    listed.clear();
  }
  // A page's group is its template's name where the templates list it.
  std::unordered_map<std::string, std::string> group;
  if (has(db, "templates") && has(db, "findings") && has(db, "url_templates")) {
    std::unordered_set<std::string> names;
    for (auto s = vekra_crawldb::stages::templates_by_pages(db); s.step();)
      if (const Json name = cell(s, 0); name.is_string()) names.insert(name.get<std::string>());
    for (auto s = vekra_crawldb::stages::url_templates_of(db, out.urls); !names.empty() && s.step();)
      if (s.type(0) == core::sqlite::Type::Text) {
        std::string name = s.text(1);
        if (names.contains(name)) group[s.text(0)] = std::move(name);
        else group.erase(s.text(0));
      }
  }
  Json doc = {{"site", st.json("start")}, {"mode", st.text("mode").empty() ? "full" : st.text("mode")}};
  Json pages = Json::array();
  for (auto s = vekra_crawldb::pages::records(db, rec->render_cols, limit); s.step();) {
    const std::string url = s.text(0);
    CrawlRecords::Beyond b;
    if (auto it = depth.find(url); it != depth.end()) b.depth = &it->second;
    b.in_sitemap = listed.contains(url);
    if (auto it = group.find(url); it != group.end()) b.group = &it->second;
    pages.push_back(rec->page(s, b));
  }
  doc["pages"] = std::move(pages);
  out.pages = Stream::of(std::move(doc));
  return out;
}

namespace {

FirstFindings first_findings_in(const std::string& run_text, std::int64_t limit, bool counted,
                                const std::optional<std::string>& only) {
  const fs::path run(run_text);
  const fs::path db_path = run / "crawl.sqlite";
  std::error_code ec;
  if (!fs::is_regular_file(db_path, ec))
    throw core::Error("FileNotFoundError", "no crawl database in " + run_text + ": crawl.sqlite is missing");
  CrawlRecords rec(db_path);
  core::sqlite::Db& db = rec.db();
  // A crawl without an HTML page may be one whose document lists no findings
  // (a blocked site, no pages): the whole document tells.
  if (!vekra_crawldb::pages::any_html_record(db)) return first_of_whole(run_text, limit, only);
  FirstFindings out;
  if (!has(db, "findings")) return out;
  out.listed = true;
  Json checks_part = Json::object();
  read_checks(db, rendered_count(db, true), checks_part);
  rec.groups = finding_groups(db);
  rec.findings_on = true;

  // A check without aliases has as many findings as rows, counted from the
  // index; a check with aliases keeps one of its aliases' a page, so its
  // findings are merged and counted as the list gives them.
  std::unordered_map<std::string, int64_t> rows;
  int64_t null_rows = 0;
  if (!counted) {
    // The rows of all, less those of the checks with aliases, then their
    // merged findings.
    out.total = vekra_crawldb::stages::findings_listed(db);
    for (const FindingGroup& g : rec.groups)
      if (g.aliased)
        for (const auto& m : g.members) out.total -= vekra_crawldb::stages::findings_of_id(db, m.first);
    rec.folded_findings([&](const Json&, const FindingGroup&, bool) { ++out.total; }, true);
    out.checks = vekra_library::fold_checks(checks_part["checks"], {});
  }
  for (auto s = vekra_crawldb::stages::findings_per_id(db); counted && s.step();) {
    if (s.is_null(0)) null_rows = s.int64(1);
    else rows[s.text(0)] = s.int64(1);
  }
  std::unordered_map<std::string, int64_t> per_check;
  std::vector<int64_t> of_group(rec.groups.size(), 0);
  for (size_t i = 0; i < rec.groups.size(); ++i) {
    const FindingGroup& g = rec.groups[i];
    if (g.aliased) continue;
    for (const auto& m : g.members) {
      if (!m.first) of_group[i] += null_rows;
      else if (auto it = rows.find(*m.first); it != rows.end()) of_group[i] += it->second;
    }
  }
  if (counted)
    rec.folded_findings(
        [&](const Json&, const FindingGroup& g, bool) { ++of_group[static_cast<size_t>(&g - rec.groups.data())]; },
        true);
  for (size_t i = 0; i < rec.groups.size(); ++i) {
    const FindingGroup& g = rec.groups[i];
    if (!of_group[i]) continue;
    per_check[g.main] += of_group[i];
    out.total += of_group[i];
    out.per_check.push_back(Json::array({g.null_id ? Json(nullptr) : Json(g.main), of_group[i]}));
  }
  if (counted) out.checks = vekra_library::fold_checks(checks_part["checks"], per_check);
  if (only) {
    // One check's group alone, its findings counted from the index, or as
    // the list gives them where aliases merge into it.
    std::vector<FindingGroup> mine;
    for (FindingGroup& g : rec.groups)
      if (!g.null_id && g.main == *only) mine.push_back(std::move(g));
    rec.groups = std::move(mine);
    for (const FindingGroup& g : rec.groups)
      if (!g.aliased)
        for (const auto& m : g.members) out.matched += vekra_crawldb::stages::findings_of_id(db, m.first);
    rec.folded_findings([&](const Json&, const FindingGroup&, bool) { ++out.matched; }, true);
  }

  vekra_library::FindingFolder folder;
  rec.folded_findings(
      [&](const Json& f, const FindingGroup& g, bool alias) {
        Json copy = f;
        folder.fold(copy, g.main, alias);
        out.findings.push_back(std::move(copy));
      },
      false, limit);
  return out;
}

}  // namespace

}  // namespace vekra_pack
