// The crawl database's creation script: every table and index the crawler's
// store creates in crawl.sqlite. Every statement is "IF NOT EXISTS", so the
// script runs at every open (a resumed crawl gets bodies_raw back after a
// finish dropped it). The column lists are the file format every later stage
// reads: change them only together with every reader.
#pragma once

#include <array>
#include <string_view>

namespace vekra_crawl {

extern const std::string_view SCHEMA;

// Columns added after the first databases were written, as (table, column,
// type): the store adds each one that an older database lacks.
struct LaterColumn {
  std::string_view table;
  std::string_view column;
  std::string_view type;
};
inline constexpr std::array<LaterColumn, 5> LATER_COLUMNS = {{
    {"links", "pos", "TEXT"},
    {"responses", "render_need", "TEXT"},
    {"responses", "render_why", "TEXT"},
    {"external", "content_type", "TEXT"},
    {"external", "ms", "INT"},
}};

// The table the crawl run creates itself (not the store), for Chrome fetches.
inline constexpr std::string_view VIA_SCHEMA = "CREATE TABLE IF NOT EXISTS via(url TEXT PRIMARY KEY, how TEXT);";

}  // namespace vekra_crawl
