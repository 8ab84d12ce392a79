// The property history: how one property changed over its 24 latest crawls
// (robots.txt as each crawl found it, the sitemaps each read, and the page
// values that changed between two crawls in a row on the pages both
// fetched).
//
// Two crawls are compared by walking both databases' responses in URL
// order side by side (a merge join), so no crawl's pages are held in
// memory: a pair of million-page crawls costs what two cursors cost.
#include <algorithm>
#include <deque>

#include "app/bridge/views/common.h"
#include "core/sqlite.h"
#include "core/sqlite_json.h"
#include "core/text.h"
#include "vekra_crawldb/vekra_crawldb.h"

namespace bridge::views {

namespace {

namespace fs = std::filesystem;
namespace st = vekra_crawldb::settings;
using core::sqlite::Value;

// Index i here names element v[i] of a page's values, so the order must match what
// merge_page_values delivers, and there must be N_FIELDS names because the loops run to that
// count.
constexpr const char* FIELDS[] = {"status", "title", "description", "h1", "canonical", "robots"};
constexpr int N_FIELDS = vekra_crawldb::views::PAGE_FIELDS;

// Characters outside the allowed set are dropped, not replaced, so "Shop.Test/" becomes
// "shop.test". The result is compared with the catalogue's host as it stands, so only hosts
// already in this form can match.
std::string clean_host(const std::string& host) {
  std::string out;
  for (char c : core::text::lower(host))
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == ':' || c == '-') out += c;
  return out.substr(0, 253);
}

bool is_number(const Value& v) {
  return v.type() == core::sqlite::Type::Integer || v.type() == core::sqlite::Type::Float;
}
// Call only when is_number holds; std::get throws for the other types.
double number(const Value& v) {
  return v.type() == core::sqlite::Type::Integer ? static_cast<double>(std::get<int64_t>(v)) : std::get<double>(v);
}
// Values compared as the stored forms compare: numbers by their value.
bool same(const Value& a, const Value& b) {
  // Integer 200 equals float 200.0, but integer 200 and the text "200" differ, since the variant
  // comparison below looks at the held type first.
  if (is_number(a) && is_number(b)) return number(a) == number(b);
  return static_cast<const Value::variant&>(a) == static_cast<const Value::variant&>(b);
}
// Null, the empty text and the number 0 all read as no value.
bool blank(const Value& v) {
  if (v.is_null()) return true;
  if (is_number(v)) return number(v) == 0;
  if (v.type() == core::sqlite::Type::Text) return std::get<std::string>(v).empty();
  return false;
}
// Two blank values are equal, so a title going from null to empty text is no change, while a blank
// against a real value is one.
bool same_field(const Value& a, const Value& b) {
  const bool ea = blank(a), eb = blank(b);
  if (ea || eb) return ea == eb;
  return same(a, b);
}
Json shown(const Value& v) { return v.is_null() ? Json("") : core::sqlite::to_json(v); }

struct Crawl {
  std::string run;
  Json at;
  fs::path db;
};

// The latest changes, at most HISTORY_CHANGES, and how many there were.
struct Changes {
  std::deque<Json> list;
  int64_t total = 0;
  void add(Json c) {
    if (list.size() >= HISTORY_CHANGES) list.pop_front();
    list.push_back(std::move(c));
    ++total;
  }
};

// The pair entry of two crawls and its changes, or a database error.
Json compare(const Crawl& before, const Crawl& after, core::sqlite::Db& now, Changes& changes) {
  auto old_db = core::sqlite::open_ro(before.db.string());
  int64_t shared = 0, only_before = 0, only_after = 0;
  int64_t counts[N_FIELDS] = {};
  using vekra_crawldb::views::PageValues;
  // One of the pointers is null when the page is missing from that crawl, so both checks come
  // before any value is read.
  vekra_crawldb::views::merge_page_values(old_db, now, [&](const PageValues* ra, const PageValues* rb) {
    if (!rb) return void(++only_before);
    if (!ra) return void(++only_after);
    ++shared;
    bool all_same = true;
    // A quick way out for unchanged pages. It hides no change, because values equal here are also
    // equal to same_field; null against empty text merely goes on to the loop below and is skipped
    // there.
    for (int i = 0; i < N_FIELDS && all_same; ++i) all_same = same(ra->v[i], rb->v[i]);
    if (all_same) return;
    for (int i = 0; i < N_FIELDS; ++i) {
      if (same_field(ra->v[i], rb->v[i])) continue;
      ++counts[i];
      changes.add(Json{{"at", after.at},
                       {"run", after.run},
                       {"url", rb->url},
                       {"field", FIELDS[i]},
                       {"before", shown(ra->v[i])},
                       {"after", shown(rb->v[i])}});
    }
  });
  Json pair{{"at", after.at},   {"run", after.run},           {"before", before.run},    {"before_at", before.at},
            {"shared", shared}, {"only_before", only_before}, {"only_after", only_after}};
  for (int i = 0; i < N_FIELDS; ++i) pair[FIELDS[i]] = counts[i];
  return pair;
}

}  // namespace

// Selects the property's crawls, sorts them oldest first and walks them once. Each readable crawl
// adds to the robots and sitemap lists and is compared with the last readable one before it, held
// in previous.
Json property_history(const Env& env, const std::string& host) {
  const std::string clean = clean_host(host);
  std::vector<Json> chosen;
  if (env.crawls)
    for (auto& r : env.crawls()) {
      if (detail::text_of(r, "host") != clean || detail::text_of(r, "kind") == "import") continue;
      const std::string state = r.contains("state") && r["state"].is_string() ? r["state"].get<std::string>() : "";
      // A record with no state, or one that is not text, passes this test.
      if (state == "running" || state == "interrupted" || state == "empty") continue;
      chosen.push_back(std::move(r));
    }
  // A crawl without a numeric start time sorts as 0, the oldest, so it is among the first to go
  // when there are too many.
  auto at_of = [](const Json& r) {
    auto it = r.find("started_at");
    return it != r.end() && it->is_number() ? it->get<double>() : 0.0;
  };
  std::stable_sort(chosen.begin(), chosen.end(), [&](const Json& a, const Json& b) { return at_of(a) < at_of(b); });
  // The ascending order makes this erase keep the latest crawls. Unreadable databases are found
  // only later, so they still take a place here and count in the answer's "crawls".
  if (chosen.size() > static_cast<size_t>(HISTORY_CRAWLS)) chosen.erase(chosen.begin(), chosen.end() - HISTORY_CRAWLS);

  Json robots = Json::array(), sitemaps = Json::array(), pairs = Json::array();
  Changes changes;
  std::optional<Crawl> previous;
  for (const auto& rec : chosen) {
    Crawl c{detail::text_of(rec, "run"), rec.contains("started_at") ? rec["started_at"] : Json(nullptr),
            fs::path(env.runs) / detail::text_of(rec, "run") / vekra_crawldb::FILE_NAME};
    try {
      auto db = core::sqlite::open_ro(c.db.string());
      const auto status = st::get(db, st::ROBOTS_STATUS);
      const std::string text = core::text::cut(st::get(db, st::ROBOTS_TXT).value_or(""), ROBOTS_TEXT_MAX);
      const std::string url = st::get(db, st::ROBOTS_URL).value_or("");
      const std::string not_read = st::get(db, st::SITEMAPS_NOT_READ).value_or("");
      const Json status_json = status ? Json(*status) : Json(nullptr);
      // Only the newest entry is compared, so texts A, A, B, A give three entries, the first with
      // crawls 2. The text is already cut, so a difference beyond the cut opens no new entry.
      if (robots.empty() || robots.back()["text"] != text || robots.back()["status"] != status_json) {
        robots.push_back(Json{{"at", c.at},
                              {"last", c.at},
                              {"run", c.run},
                              {"status", status_json},
                              {"url", url},
                              {"text", text},
                              {"crawls", 1}});
      } else {
        robots.back()["last"] = c.at;
        robots.back()["crawls"] = robots.back()["crawls"].get<int64_t>() + 1;
      }

      int64_t files = 0, failed = 0;
      Json list = Json::array();
      if (db.table_exists("sitemaps")) {
        auto s = vekra_crawldb::views::sitemap_rows(db);
        while (s.step()) {
          ++files;
          const std::string error = s.opt_text(4).value_or("");
          // The type is checked first because the status may not be an integer. A file with both
          // an error and a status of 400 or more counts as failed once.
          const bool bad_status = s.type(1) == core::sqlite::Type::Integer && s.int64(1) >= 400;
          if (!error.empty() || bad_status) ++failed;
          // Only the listed rows are capped; files and failed cover the whole table.
          if (list.size() < static_cast<size_t>(HISTORY_SITEMAP_ROWS))
            list.push_back(Json{{"url", core::sqlite::to_json(s.value(0))},
                                {"status", core::sqlite::to_json(s.value(1))},
                                {"kind", core::sqlite::to_json(s.value(2))},
                                {"urls", core::sqlite::to_json(s.value(3))},
                                {"error", error}});
        }
      }
      sitemaps.push_back(Json{{"at", c.at},
                              {"run", c.run},
                              {"files", files},
                              {"urls", vekra_crawldb::views::sitemap_url_count(db)},
                              {"failed", failed},
                              {"not_read", not_read},
                              {"list", list}});

      // A pair's changes count only once both crawls were read to the end.
      if (previous) {
        // Collected apart from the shared list, so an error halfway through the comparison leaves
        // no changes of this pair behind.
        Changes mine;
        Json pair = compare(*previous, c, db, mine);
        pairs.push_back(std::move(pair));
        for (auto& ch : mine.list) changes.add(std::move(ch));
        // add has counted only the entries still listed, so the dropped ones are added here. With
        // a cap of 100 and 130 changes, add counts 100 and this line the other 30.
        changes.total += mine.total - static_cast<int64_t>(mine.list.size());
      } else {
        // The first crawl has nothing to be compared with, so its pages are read for the errors
        // alone: a database that fails here never becomes previous.
        vekra_crawldb::views::read_page_values(db);
      }
      previous = c;
    } catch (const core::sqlite::Error&) {
      // previous stays as it was, so when the middle one of three crawls cannot be read, the third
      // is compared with the first.
      continue;
    }
  }
  Json list = Json::array();
  for (auto& ch : changes.list) list.push_back(std::move(ch));
  return Json{
      {"host", clean},   {"crawls", chosen.size()},       {"robots", robots}, {"sitemaps", sitemaps}, {"pairs", pairs},
      {"changes", list}, {"changes_total", changes.total}};
}

}  // namespace bridge::views
