/*
 * Reads a crawl through SQL for field data, crawl comparison and history. Tables and columns that
 * a crawl may lack are handled in three ways: some readers look for them first, figures() also
 * turns an operational error on the findings into empty counts, and the rest let the error pass.
 * The page values of two crawls come from two statements in the same URL order, stepped together
 * so that one row of each is held at a time.
 */
#include "vekra_crawldb/views.h"

#include <map>
#include <utility>

namespace vekra_crawldb::views {

namespace {

constexpr const char* HTML = "status=200 AND content_type LIKE 'text/html%'";

int64_t count(core::sqlite::Db& db, const std::string& sql) { return db.scalar<int64_t>(sql).value_or(0); }

bool operational(const core::sqlite::Error& e) { return e.kind() == "OperationalError"; }

}  // namespace

std::optional<CruxOrigin> crux_origin(core::sqlite::Db& db) {
  auto st = db.prepare("SELECT metrics, state, fetched_at FROM crux WHERE kind='origin' LIMIT 1");
  if (!st.step()) return std::nullopt;
  return CruxOrigin{st.value(0), st.value(1), st.value(2)};
}

std::vector<LinkedPage> linked_pages(core::sqlite::Db& db) {
  const bool templates = db.table_exists("url_templates");
  std::string sql = "SELECT r.url, ";
  // Both forms yield a text in column 1, so the reading loop below needs no second case.
  sql += templates ? "coalesce(t.template, '')" : "''";
  sql += ", (SELECT count(*) FROM links l WHERE l.dst=r.url AND l.rel='') AS inl FROM responses r ";
  // A left join keeps pages that have no template row; coalesce above turns their NULL into the
  // empty text.
  if (templates) sql += "LEFT JOIN url_templates t ON t.url=r.url ";
  sql += "WHERE r.status=200 AND r.content_type LIKE 'text/html%' ORDER BY inl DESC";
  std::vector<LinkedPage> out;
  auto st = db.prepare(sql);
  while (st.step()) out.push_back(LinkedPage{st.text(0), st.text(1), st.int64(2)});
  return out;
}

Figures figures(core::sqlite::Db& db, const std::vector<std::string>& leave_out) {
  Figures f;
  // Every count in one pass over the responses; render_need is a later
  // column, counted only where the crawl has it.
  bool render_need = false;
  for (const auto& c : db.columns_of("responses")) render_need = render_need || c == "render_need";
  const std::string html = std::string("(") + HTML + ")";
  // A comparison is 1, 0 or NULL in SQLite, so sum() counts the rows where it holds and skips
  // NULL. Over an empty table sum() itself is NULL, hence the coalesce to 0 around each.
  std::string sql = "SELECT count(*), coalesce(sum(" + html +
                    "), 0), "
                    "coalesce(sum(status BETWEEN 200 AND 299), 0), coalesce(sum(status BETWEEN 300 AND 399), 0), "
                    "coalesce(sum(status BETWEEN 400 AND 499), 0), coalesce(sum(status BETWEEN 500 AND 599), 0), "
                    "coalesce(sum(" +
                    html +
                    " AND coalesce(title,'')=''), 0), "
                    "coalesce(sum(" +
                    html +
                    " AND coalesce(description,'')=''), 0), "
                    "coalesce(sum(" +
                    html +
                    " AND coalesce(h1,'')=''), 0), "
                    "coalesce(sum(" +
                    html + " AND ms IS NOT NULL), 0)";
  // The NULL stands in for column 10 when render_need is absent, and js_pages then stays empty
  // rather than 0.
  sql += render_need ? ", coalesce(sum(" + html + " AND render_need='javascript'), 0)" : ", NULL";
  sql += " FROM responses";
  auto st = db.prepare(sql);
  int64_t timed = 0;
  if (st.step()) {
    f.urls = st.int64(0);
    f.html = st.int64(1);
    f.c2 = st.int64(2);
    f.c3 = st.int64(3);
    f.c4 = st.int64(4);
    f.c5 = st.int64(5);
    f.no_title = st.int64(6);
    f.no_desc = st.int64(7);
    f.no_h1 = st.int64(8);
    timed = st.int64(9);
    if (render_need) f.js_pages = st.int64(10);
  }
  // The median: the times counted by value in one pass (pages share few
  // distinct times), so neither the pages nor a sort of them are held. A
  // time stored as text is ordered as SQLite orders it, by the sort.
  if (timed > 0) {
    // Ordered by time, each entry holds the value as first stored and how many pages share it, so
    // the median keeps its stored type, integer or real.
    std::map<double, std::pair<core::sqlite::Value, int64_t>> counts;
    bool numeric = true;
    auto all = db.prepare(std::string("SELECT ms FROM responses WHERE ") + HTML + " AND ms IS NOT NULL");
    while (all.step()) {
      const auto t = all.type(0);
      if (t != core::sqlite::Type::Integer && t != core::sqlite::Type::Float) {
        numeric = false;
        break;
      }
      auto& slot = counts[all.real(0)];
      if (slot.second++ == 0) slot.first = all.value(0);
    }
    if (numeric) {
      // `left` is a zero-based position in the sorted times, lowered by each group passed. For 10,
      // 10, 20, 30 it starts at 2; the two 10s bring it to 0, and 0 < 1 picks 20.
      int64_t left = timed / 2;
      for (const auto& [ms, seen] : counts) {
        if (left < seen.second) {
          f.ms_median = seen.first;
          break;
        }
        left -= seen.second;
      }
    } else {
      // SQLite sorts numbers before text, an order the map of doubles cannot give, so here the
      // database picks the row at the same position.
      auto m = db.prepare(std::string("SELECT ms FROM responses WHERE ") + HTML +
                          " AND ms IS NOT NULL ORDER BY ms LIMIT 1 OFFSET ?");
      m.bind_all(timed / 2);
      if (m.step()) f.ms_median = m.value(0);
    }
  }
  // One placeholder for each id: three ids give "?,?,?". With none the list is empty, which SQLite
  // accepts, and NOT IN () leaves nothing out.
  std::string marks;
  for (size_t i = 0; i < leave_out.size(); ++i) marks += i ? ",?" : "?";
  try {
    auto fail = db.prepare(
        "SELECT count(DISTINCT f.url) FROM findings f JOIN responses r ON r.url=f.url WHERE f.severity='fail' AND "
        "f.check_id NOT IN (" +
        marks + ") AND r.status=200 AND r.content_type LIKE 'text/html%'");
    // This count takes URLs from the findings alone, whatever their response, while the one above
    // needs a 200 HTML page.
    auto flagged = db.prepare(
        "SELECT count(DISTINCT url) FROM findings WHERE severity IN ('fail','review') AND check_id NOT IN (" + marks +
        ")");
    for (size_t i = 0; i < leave_out.size(); ++i) {
      fail.bind(static_cast<int>(i + 1), leave_out[i]);
      flagged.bind(static_cast<int>(i + 1), leave_out[i]);
    }
    // Both counts are read before either is stored, so a failure in the second leaves neither set.
    const int64_t a = fail.step() ? fail.int64(0) : 0;
    const int64_t b = flagged.step() ? flagged.int64(0) : 0;
    f.pages_fail = a;
    f.pages_flagged = b;
  } catch (const core::sqlite::Error& e) {
    // An operational error, such as a missing findings table, means no counts; other errors go to
    // the caller.
    if (!operational(e)) throw;
    f.pages_fail.reset();
    f.pages_flagged.reset();
  }
  return f;
}

std::vector<std::string> failing_checks(core::sqlite::Db& db) {
  std::vector<std::string> out;
  if (!db.table_exists("findings")) return out;
  auto st = db.prepare(
      "SELECT DISTINCT check_id FROM findings WHERE severity='fail' AND check_id IS NOT NULL ORDER BY check_id");
  while (st.step()) out.push_back(st.text(0));
  return out;
}

core::sqlite::Stmt sitemap_rows(core::sqlite::Db& db) {
  return db.prepare("SELECT url, status, kind, n_urls, error FROM sitemaps");
}

int64_t sitemap_url_count(core::sqlite::Db& db) {
  if (!db.table_exists("sitemap_entries")) return 0;
  return count(db, "SELECT count(DISTINCT url) FROM sitemap_entries");
}

namespace {

core::sqlite::Stmt page_values(core::sqlite::Db& db) {
  return db.prepare("SELECT url, status, title, description, h1, canonical, robots FROM responses ORDER BY url");
}

// Moves to the next row with a URL and fills `r`, or returns false at the end. Rows with a NULL
// URL are skipped, as the merge has nothing to compare them by.
bool next(core::sqlite::Stmt& s, PageValues& r) {
  while (s.step()) {
    if (s.is_null(0)) continue;
    r.url = s.text(0);
    // Column 0 is the URL, so field i sits in column i + 1; PAGE_FIELDS must match the select list
    // of page_values().
    for (int i = 0; i < PAGE_FIELDS; ++i) r.v[i] = s.value(i + 1);
    return true;
  }
  return false;
}

}  // namespace

void merge_page_values(core::sqlite::Db& before, core::sqlite::Db& after,
                       const std::function<void(const PageValues*, const PageValues*)>& each) {
  auto a = page_values(before);
  auto b = page_values(after);
  PageValues ra, rb;
  // std::string orders bytes as unsigned, as SQLite's BINARY collation does.
  bool ha = next(a, ra), hb = next(b, rb);
  // The smaller URL goes out alone and only its side advances; equal URLs go out together. With a,
  // c before and b, c after, the calls are (a, null), (null, b), (c, c). The pointers are good
  // only during the call, since the next read overwrites the same two objects.
  while (ha || hb) {
    if (ha && (!hb || ra.url < rb.url)) {
      each(&ra, nullptr);
      ha = next(a, ra);
    } else if (hb && (!ha || rb.url < ra.url)) {
      each(nullptr, &rb);
      hb = next(b, rb);
    } else {
      each(&ra, &rb);
      ha = next(a, ra);
      hb = next(b, rb);
    }
  }
}

void read_page_values(core::sqlite::Db& db) {
  auto s = page_values(db);
  // The empty loop is the point: stepping through to the end brings out a read error that
  // preparing the statement alone may not.
  while (s.step()) {
  }
}

}  // namespace vekra_crawldb::views
