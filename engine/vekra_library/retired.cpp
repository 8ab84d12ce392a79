// Retired checks: temporary views that hide their rows on one connection.
#include "vekra_library/vekra_library.h"

namespace vekra_library {

core::sqlite::Db& hide_retired(core::sqlite::Db& db) {
  const auto& ids = retired_ids();  // ascending text order
  if (ids.empty()) return db;

  std::set<std::string> present;
  {
    auto st = db.prepare(
        "SELECT name FROM main.sqlite_master WHERE type='table' AND name IN ('findings', "
        "'checks_run', 'tickets')");
    while (st.step()) present.insert(st.text(0));
  }

  std::string marks;
  for (size_t k = 0; k < ids.size(); ++k) marks += k ? ",?" : "?";

  // Only crawls whose runs or tickets name a retired check pay for the views.
  bool hit = false;
  for (const char* table : {"checks_run", "tickets"}) {
    if (!present.count(table)) continue;
    auto st = db.prepare(std::string("SELECT 1 FROM main.") + table + " WHERE check_id IN (" +
                         marks + ") LIMIT 1");
    int i = 0;
    for (const auto& id : ids) st.bind_text(++i, id);
    if (st.step()) {
      hit = true;
      break;
    }
  }
  if (!hit) return db;

  // The identifiers stand in the view definitions as SQL text literals.
  std::string literals;
  for (const auto& id : ids) {
    if (!literals.empty()) literals += ',';
    literals += '\'';
    for (char c : id) {
      literals += c;
      if (c == '\'') literals += '\'';
    }
    literals += '\'';
  }
  for (const char* table : {"checks_run", "findings", "tickets"}) {
    if (!present.count(table)) continue;
    db.exec(std::string("CREATE TEMP VIEW IF NOT EXISTS ") + table + " AS SELECT * FROM main." +
            table + " WHERE check_id NOT IN (" + literals + ")");
  }
  return db;
}

}  // namespace vekra_library
