// A list of pages laid as a temporary table of one connection, so that one
// statement reads the links and findings of any number of them: the crawl
// comparison's watched pages.
//
// Thread-safety: uses the caller's connection, which must outlive it.
#pragma once

#include <string>
#include <vector>

#include "core/sqlite.h"

namespace vekra_crawldb {

class Watched {
 public:
  // Lays the URLs (temp.alert_watch, replacing one left behind).
  Watched(core::sqlite::Db& db, const std::vector<std::string>& urls);
  // Drops the table.
  ~Watched();
  Watched(const Watched&) = delete;
  Watched& operator=(const Watched&) = delete;

  // The plain links (rel empty) out of the watched pages: src, dst.
  core::sqlite::Stmt plain_links_out();
  // How many findings each check has on the watched pages: check_id, count.
  core::sqlite::Stmt findings_per_check();

 private:
  core::sqlite::Db& db_;
};

}  // namespace vekra_crawldb
