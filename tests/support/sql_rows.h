// A query's rows as short texts, for comparing what a reader or a writer
// left in the crawl database: each row its columns joined by spaces, NULL
// written as "NULL", in the statement's own order.
#pragma once

#include <string>
#include <vector>

#include "core/sqlite.h"

namespace vekra_test {

inline std::vector<std::string> rows_of(core::sqlite::Stmt st) {
  std::vector<std::string> out;
  while (st.step()) {
    std::string row;
    for (int i = 0; i < st.column_count(); ++i) row += (i ? " " : "") + (st.is_null(i) ? "NULL" : st.text(i));
    out.push_back(row);
  }
  return out;
}

inline std::vector<std::string> rows_of(core::sqlite::Db& db, const std::string& sql) {
  return rows_of(db.prepare(sql));
}

}  // namespace vekra_test
