// The crawl catalogue: one crawl record for each crawl folder of the crawls
// folder, newest first. Every crawl list of the engine comes from here: what
// a stored crawl is called, its state (running, interrupted, blocked, empty,
// stopped, limit, done), how far it got, and what its checks and tickets
// count.
//
// Each crawl database is opened read-only once per call and read with a
// small fixed set of aggregate queries; nothing is written (except the
// hot-journal recovery of a folder whose job died before its ledger was
// written, see run_folder.h, and crawl-checks.json in the data folder).
//
// A crawl that reads may still hold a damaged page where the counts do not
// look: SQLite's check of its file tells it as damaged too. crawl-checks.json
// remembers the files found whole (size, time and inode of each), so each
// state of a crawl's file is checked once, and a listing checks at most about
// a second's worth of unchecked crawls, newest first (the rest in the next
// listings).
//
// A folder whose database cannot be read (no database, damaged, locked past
// the wait, a table missing) gets the short record of an unreadable crawl.
// So does a folder whose own files hold damaged values (a ledger that is no
// JSON object, a start time that is no number, crawl options that are no
// object, a start address that cannot be split), with one note on standard
// error; the other folders are listed as usual.
//
// Thread-safety: no shared state; each call uses its own connections.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/sqlite.h"

namespace bridge {

// Every crawl record, newest first; with `only`, at most that folder's.
std::vector<core::Json> crawls(const std::optional<std::string>& only = std::nullopt);

// The settings table of a crawl database as {key: text or null}.
core::Json settings_of(core::sqlite::Db& db);

// A setting counts as set when present and neither null nor empty text.
bool is_set(const core::Json& st, const char* key);
// A setting's text ("" when unset).
std::string setting_text(const core::Json& st, const char* key);

// How far each step of an unfinished crawl got: pages done and waiting by
// links and by sitemaps, other resources, sitemap URLs and files, rendering,
// whether the sitemap pages went first. `tables` holds the names of the
// database's own schema objects. Database errors pass to the caller.
core::Json steps(core::sqlite::Db& db, const core::Json& st, const std::vector<std::string>& tables);

}  // namespace bridge
