// What the backlinks process reads and writes of a crawl: the URLs it may
// ask a backlink provider about, and its rows in source_rows (source
// "backlinks") with their summary under the settings key "backlinks".
//
// A reading stores its rows under a staging source first, committed batch
// by batch, and publishes them only when the reading has ended: publish
// replaces the published rows and the summary in one transaction. A reading
// that fails or is killed part-way leaves the published rows and summary of
// the reading before it as they were; the next reading clears the staged
// rows it left.
//
// Thread-safety: the functions use the caller's connection. Each throws
// core::sqlite::Error on a database failure (no responses table, a lock held
// past the busy time-out).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/sqlite.h"

namespace vekra_crawldb::backlinks {

inline constexpr std::string_view SOURCE = "backlinks";
// Rows of a reading under way; no reader of the published rows sees them.
inline constexpr std::string_view STAGED = "backlinks-staged";

// The HTML pages that answered 200 (the content type starting "text/html"
// in any letter case, parameters allowed), in the table's row order.
std::vector<std::string> pages(core::sqlite::Db& db);
// The URLs that answered with a status of 300 or above, in URL order (byte
// by byte).
std::vector<std::string> redirected_or_broken(core::sqlite::Db& db);

// Makes source_rows and settings when missing and removes the staged rows
// a failed reading left; commits.
void begin(core::sqlite::Db& db);
// One staged row: the provider key, the page URL, its record's JSON text and
// the time it was stored. The caller commits each batch.
void stage(core::sqlite::Db& db, std::string_view kind, std::string_view url, std::string_view data, double fetched_at);
// In one transaction: removes every published row (whatever its provider),
// moves the staged rows in and stores the summary's JSON text.
void publish(core::sqlite::Db& db, std::string_view summary);

}  // namespace vekra_crawldb::backlinks
