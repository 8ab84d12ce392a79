// The tables the check runner stores its results in, and their set-up.
#pragma once

#include <string_view>

#include "core/sqlite.h"

namespace checks::base {

// findings and checks_run, as the crawl database module defines them.
extern const std::string_view SCHEMA;

// Runs SCHEMA and adds `needs` to a checks_run table of an older database that
// lacks it (the results store inserts it by name).
void ensure_schema(core::sqlite::Db& db);

}  // namespace checks::base
