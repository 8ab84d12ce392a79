// The source rows store: rows and statuses written into a crawl database,
// and the names and periods the pulls ask for.
#include <ctime>

#include <date/date.h>

#include "core/json.h"
#include "core/time.h"
#include "core/url.h"
#include "vekra_crawldb/vekra_crawldb.h"
#include "vekra_sources/vekra_sources.h"

namespace vekra_sources {

// Stores rows and settings in one transaction that the first write opens and commit ends. put and
// setting both call begin, which does nothing while a transaction is open, so a pull can write
// many rows without opening one itself. Without a later commit, closing the database drops them.
void begin(core::sqlite::Db& db) {
  if (db.autocommit()) db.exec("BEGIN");
}

void commit(core::sqlite::Db& db) {
  if (!db.autocommit()) db.exec("COMMIT");
}

void put(core::sqlite::Db& db, const std::string& source, const std::string& kind, const std::string& key,
         const Json& data) {
  // The text is made first, so data that cannot be written as JSON opens no transaction.
  std::string text = core::json::dumps(data);
  begin(db);
  vekra_crawldb::source_rows::put(db, source, kind, key, text, core::time::now());
}

void setting(core::sqlite::Db& db, vekra_crawldb::settings::Text key, const std::string& v) {
  begin(db);
  vekra_crawldb::settings::put(db, key, v);
}

std::string safe(std::string_view s) {
  std::string out;
  bool dash = false;
  for (char c : s) {
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (keep) {
      out += c;
      dash = false;
    } else if (!dash) {
      out += '-';
      dash = true;
    }
  }
  // The cut comes before the trim, so a dash left at the end by the cut goes too. "/p/long page!"
  // gives "p-long-page".
  if (out.size() > 80) out.resize(80);
  size_t a = out.find_first_not_of('-');
  if (a == std::string::npos) return "";
  size_t b = out.find_last_not_of('-');
  return out.substr(a, b - a + 1);
}

std::string page_name(std::string_view u) {
  auto p = core::url::split(u);
  std::string n = safe(p ? p->path : std::string(u));
  // The root path "/" leaves no letters or digits, hence "home".
  return n.empty() ? "home" : n;
}

std::pair<std::string, std::string> dates(int days, Day today) {
  using namespace date;
  sys_days t = year_month_day{year{today.year}, month{static_cast<unsigned>(today.month)},
                              day{static_cast<unsigned>(today.day)}};
  sys_days last = t - date::days{2};
  // Both ends count: 28 days asked for on 2024-03-10 run from 2024-02-10 to 2024-03-08.
  sys_days first = last - date::days{days - 1};
  return {date::format("%F", first), date::format("%F", last)};
}

std::pair<std::string, std::string> dates(int days) {
  auto c = core::time::local(core::time::now());
  return dates(days, Day{c.year, c.month, c.day});
}

std::string site_of(core::sqlite::Db& db) {
  // A start setting that is null gives "", while a missing one throws.
  for (auto& [key, value] : vekra_crawldb::settings::texts(db))
    if (key == vekra_crawldb::settings::START.name) return value.value_or("");
  throw core::Error("KeyError", "'start'");
}

}  // namespace vekra_sources
