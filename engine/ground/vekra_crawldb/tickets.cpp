/*
 * Writes ticket rows and page templates through short SQL statements on the caller's connection. A
 * written ticket is open, and the two closing functions take the keys a run wrote and close the
 * open rows missing from that list. Both kinds of ticket share one table and are told apart by the
 * key's prefix alone.
 */
#include "vekra_crawldb/tickets.h"

namespace vekra_crawldb::tickets {

void upsert(core::sqlite::Db& db, std::string_view key, std::string_view check_id, std::string_view tmpl,
            std::string_view severity, int64_t urls, double now) {
  // A later run updates the state and the severity too, so the column agrees
  // with the kind the ticket files show.
  db.run(
      "INSERT INTO tickets(key, check_id, template, severity, urls, state, first_seen, last_seen) "
      "VALUES(?,?,?,?,?,?,?,?) ON CONFLICT(key) DO UPDATE SET urls=excluded.urls, last_seen=excluded.last_seen, "
      "state='open', severity=excluded.severity",
      key, check_id, tmpl, severity, urls, "open", now, now);
}

void close_unseen(core::sqlite::Db& db, const std::vector<std::string>& seen) {
  // The key is primary and the insert below has no OR IGNORE, so `seen` must hold each key once.
  db.exec("CREATE TEMP TABLE seen_keys(key TEXT PRIMARY KEY)");
  for (const auto& key : seen) db.run("INSERT INTO seen_keys VALUES(?)", key);
  // With an empty `seen`, NOT IN holds for every key and all open tickets of this kind close.
  db.exec(
      "UPDATE tickets SET state='closed' WHERE state='open' AND key NOT LIKE 'ALERT-%' AND key NOT IN "
      "(SELECT key FROM seen_keys)");
}

void close_unseen_alerts(core::sqlite::Db& db, const std::vector<std::string>& seen) {
  // The leading drop clears a table left by a call that threw before its final drop.
  db.exec("DROP TABLE IF EXISTS temp.alert_seen; CREATE TEMP TABLE alert_seen(key TEXT PRIMARY KEY)");
  for (const auto& key : seen) db.run("INSERT OR IGNORE INTO temp.alert_seen VALUES(?)", key);
  db.run(
      "UPDATE tickets SET state='closed' WHERE state='open' AND key LIKE 'ALERT-%' "
      "AND key NOT IN (SELECT key FROM temp.alert_seen)");
  db.exec("DROP TABLE temp.alert_seen");
}

void clear_templates(core::sqlite::Db& db) { db.exec("DELETE FROM url_templates; DELETE FROM templates;"); }

void add_url_template(core::sqlite::Db& db, std::string_view url, std::string_view name, std::string_view hash) {
  db.run("INSERT OR REPLACE INTO url_templates(url, template, skeleton_hash) VALUES(?,?,?)", url, name, hash);
}

void add_template(core::sqlite::Db& db, std::string_view name, std::string_view hash, int64_t pages,
                  std::string_view example) {
  db.run("INSERT OR REPLACE INTO templates(name, skeleton_hash, pages, example) VALUES(?,?,?,?)", name, hash, pages,
         example);
}

}  // namespace vekra_crawldb::tickets
