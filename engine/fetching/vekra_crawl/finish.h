// The crawl finish: closes a crawl folder once its crawl has ended.
//
// In this order: lays the marker "saving"; moves the page bodies into the
// body store (bodies.zst, bodies.index, dict.zst) and reads them back;
// writes ledger.json (the crawl's summary, written atomically) and
// pages.csv (one row per response, streamed); drops bodies_raw when every
// new body read back intact; compacts the database (a compact copy with
// the links' target index, renamed over it) unless the crawl was stopped
// with URLs still queued, else builds that index in place; removes the
// marker; prints the
// summary without its two URL lists. Progress goes out as "@SAVE\tstep\t
// done\tof" lines, unforced ones at most once a second.
//
// A failure ends the finish at its step (the marker stays, later steps do
// not run) and reaches the caller; an unreadable existing body store ends
// the crawler with core::ExitRequest before anything is written.
// Thread-safety: the crawl's thread, after every fetch has ended.
#pragma once

#include <functional>
#include <string>

#include "core/json.h"
#include "vekra_crawl/crawl_state.h"
#include "vekra_crawl/store.h"

namespace vekra_crawl {

void finish(Store& st, const Process& p, const std::string& out, const std::string& start);
// The setting that says why a finished crawl was left uncompacted ("the
// disk filled": the compacted copy found no room); empty once a later
// finish compacts it.
inline constexpr const char* NOT_COMPACTED = "not_compacted";
// Runs the finish (`save`, which is finish() in the crawl); when a full or
// read-only disk ends it, the crawl's stop note says so first, as a full
// disk during the fetch does ("by the disk after N fetched: ..."), a note
// of the disk's already there staying, and the failure goes on. What was
// fetched stays stored, and Resume saves it once the disk is mended.
void finish_noting_disk(Store& st, long fetched, const std::function<void()>& save);

// The text form of ledger.json: one space of indent per level, "," at line
// ends, ": " after keys, \u escapes, no final line end.
std::string ledger_text(const core::Json& ledger);

// One CSV field as pages.csv writes it: quoted when it holds a comma, a
// double quote, CR or LF, inner quotes doubled.
std::string csv_field(std::string_view s);

// Writes pages.csv of the crawl folder from the store's responses, row by
// row, rows ended by CR LF.
void write_pages_csv(Store& st, const std::string& path);

}  // namespace vekra_crawl
