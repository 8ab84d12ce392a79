/*
 * Brings the rendered table up to the current set of columns, and tells whether a host or URL
 * belongs to a listed tracker.
 */
#include "core/url.h"
#include "vekra_render/vekra_render.h"

namespace vekra_render {

void ensure_table(core::sqlite::Db& db) {
  db.exec(SCHEMA);
  for (std::string_view col : LATER_COLUMNS) {
    // The column list is read afresh for each column.
    bool present = false;
    auto s = db.prepare("PRAGMA table_info(rendered)");
    while (s.step())
      if (s.text(1) == col) present = true;
    // SQLite refuses to add a column that already exists, hence the check.
    if (!present) db.exec("ALTER TABLE rendered ADD COLUMN " + std::string(col) + " TEXT");
  }
}

bool is_tracker_host(std::string_view host) {
  for (std::string_view t : TRACKER_HOSTS) {
    if (host == t) return true;
    // For the entry "t.example", "a.t.example" matches but "at.example" does not.
    if (host.size() > t.size() && host.ends_with(t) && host[host.size() - t.size() - 1] == '.') return true;
  }
  return false;
}

bool is_tracker_url(std::string_view url) { return is_tracker_host(core::url::hostname(url)); }

}  // namespace vekra_render
