// A query over a list of URLs, for the readers that take one: the SQL ends
// with "IN " and the URLs are bound, as they are, into the list after it.
// Private to the module.
#pragma once

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/sqlite.h"
#include "vekra_crawldb/pages.h"

namespace vekra_crawldb {

inline core::sqlite::Stmt of_urls(core::sqlite::Db& db, const std::string& sql, const std::vector<std::string>& urls) {
  if (urls.size() > pages::AT_ONCE) throw std::length_error("more URLs than a reader takes at once");
  std::string list = "(";
  for (size_t i = 0; i < std::max<size_t>(urls.size(), 1); ++i) list += i ? ",?" : "?";
  auto s = db.prepare(sql + list + ")");
  for (size_t i = 0; i < urls.size(); ++i) s.bind_text(static_cast<int>(i + 1), urls[i]);
  if (urls.empty()) s.bind_null(1);
  return s;
}

}  // namespace vekra_crawldb
