// The statements of an imported crawl: the crawler-export import writes
// another tool's pages, answers and links into a fresh crawl database with
// these, and its grade reads them back.
//
// Thread-safety: the functions use the caller's connection (and its open
// transaction, when one is open).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/sqlite.h"

namespace vekra_crawldb::imported {

// One imported URL ("fetched", or "failed" with its reason); no discovering page.
void add_url(core::sqlite::Db& db, const std::string& url, const std::string& kind, long long depth,
             const std::string& state, const std::string& reason);
// One imported answer: no timing, no body hash, every answer at the same time.
struct Answer {
  std::string url;
  long long status = 0;
  std::string content_type;
  long long size = 0;
  std::optional<std::string> redirect_to;
  std::string title, description, canonical, robots, h1;
  double fetched_at = 0;
};
void add_answer(core::sqlite::Db& db, const Answer& a);
// One link as the export gives it (no position); an end that does not
// normalise is stored as NULL.
void add_link(core::sqlite::Db& db, const std::optional<std::string>& src, const std::optional<std::string>& dst,
              const std::string& anchor, const std::string& rel);
// The raw bodies' table, which an import never fills.
void drop_raw_bodies(core::sqlite::Db& db);

// The HTML pages answered 200: how many, and each URL with its title.
int64_t html_200(core::sqlite::Db& db);
std::vector<std::pair<std::string, std::optional<std::string>>> html_200_titles(core::sqlite::Db& db);
// Every URL of the crawl.
std::vector<std::string> all_urls(core::sqlite::Db& db);
int64_t links(core::sqlite::Db& db);
// Answers whose robots text says noindex, in any case.
int64_t noindex_answers(core::sqlite::Db& db);
std::optional<int64_t> max_depth(core::sqlite::Db& db);

// The rows of the import's pages.csv, in the byte order of their URLs: url,
// status, content_type, size, redirect_to, title, description, canonical,
// robots, h1 and the count of link rows to the URL.
core::sqlite::Stmt pages(core::sqlite::Db& db);

}  // namespace vekra_crawldb::imported
