// What the tickets step and the alerts write of a crawl: the tickets table,
// where both keep their rows (the alerts' keys start "ALERT-"), and the
// page templates the tickets step groups findings by (templates and
// url_templates).
//
// A ticket is keyed by its key: a later run of the same key brings the
// count, the time, the state and the severity, and keeps the check, the
// template and the first time seen. Closing is by what a run did not write:
// each writer closes only its own kind of key.
//
// Thread-safety: the functions use the caller's connection and run in the
// caller's transaction. Each throws core::sqlite::Error on a database
// failure (no such table, a lock held past the busy time-out).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/sqlite.h"

namespace vekra_crawldb::tickets {

// Adds the ticket as open, seen first and last at `now`; an existing key gets
// the new count, last time seen and severity, and is open again.
void upsert(core::sqlite::Db& db, std::string_view key, std::string_view check_id, std::string_view tmpl,
            std::string_view severity, int64_t urls, double now);

// Closes every open ticket of the tickets step (a key not starting
// "ALERT-") whose key is not among `seen`. The keys are laid in the
// temporary table seen_keys, once per connection.
void close_unseen(core::sqlite::Db& db, const std::vector<std::string>& seen);
// Closes every open alert ticket (a key starting "ALERT-") whose key is not
// among `seen`.
void close_unseen_alerts(core::sqlite::Db& db, const std::vector<std::string>& seen);

// Removes every page template and every page's template.
void clear_templates(core::sqlite::Db& db);
// A page's template: its URL, the template's name and the page's skeleton
// hash; a URL already there is replaced.
void add_url_template(core::sqlite::Db& db, std::string_view url, std::string_view name, std::string_view hash);
// A template: its name, its commonest skeleton hash, its page count and an
// example page; a name already there is replaced.
void add_template(core::sqlite::Db& db, std::string_view name, std::string_view hash, int64_t pages,
                  std::string_view example);

}  // namespace vekra_crawldb::tickets
