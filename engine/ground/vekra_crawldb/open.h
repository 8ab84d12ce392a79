// Opening a crawl's database for each role, with the waits each uses. The
// crawler's store opens its own (creating it, with its page cache and sync
// pragmas); everyone else opens one that exists:
//
//   open_reading   read-only, waiting core's default for a writer's lock:
//                  a stage or a report reading a crawl, finished or running
//   open_job       read-write, never creating, waiting up to JOB_WAIT: a job
//                  changing a crawl no crawler writes now (refetch, resume,
//                  data sources)
//
// Both throw core::sqlite::Error when the file is missing or no database.
#pragma once

#include <chrono>
#include <filesystem>
#include <string_view>

#include "core/sqlite.h"

namespace vekra_crawldb {

// The database's file name in a crawl folder.
inline constexpr std::string_view FILE_NAME = "crawl.sqlite";
inline constexpr std::chrono::seconds JOB_WAIT{30};

// The database file of a crawl folder.
std::filesystem::path file_of(const std::filesystem::path& folder);

core::sqlite::Db open_reading(const std::filesystem::path& file);
core::sqlite::Db open_job(const std::filesystem::path& file);

}  // namespace vekra_crawldb
