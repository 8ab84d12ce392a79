// The tables the check runner stores its results in, and their set-up.
#pragma once

#include <string_view>

#include "core/sqlite.h"

namespace checks::base {

// findings: one row per finding, columns in insert-by-position order.
// checks_run: one row per check run. No keys or indexes, so rows read back in
// the order they were written.
inline constexpr std::string_view SCHEMA =
    "CREATE TABLE IF NOT EXISTS findings(check_id TEXT, url TEXT, evidence TEXT, severity TEXT);\n"
    "CREATE TABLE IF NOT EXISTS checks_run(check_id TEXT, title TEXT, acceptance TEXT, source TEXT, "
    "needs TEXT, pages_judged INTEGER, pages_not_checkable INTEGER, findings INTEGER, ran_at REAL);\n";

// Runs SCHEMA and adds `needs` to a checks_run table of an older database that
// lacks it (the results store inserts it by name).
void ensure_schema(core::sqlite::Db& db);

}  // namespace checks::base
