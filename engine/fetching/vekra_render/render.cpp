/*
 * Prepares the table of rendered pages, also adding later columns to an existing one, and decides
 * by host name whether a request goes to a tracker.
 */
#include "core/url.h"
#include "vekra_crawldb/vekra_crawldb.h"
#include "vekra_render/vekra_render.h"

namespace vekra_render {

const std::string_view SCHEMA = vekra_crawldb::RENDERED;

void ensure_table(core::sqlite::Db& db) {
  db.exec(SCHEMA);
  vekra_crawldb::add_later_columns(db, vekra_crawldb::RENDERED_LATER_COLUMNS);
}

bool is_tracker_host(std::string_view host) {
  for (std::string_view t : TRACKER_HOSTS) {
    if (host == t) return true;
    // For an entry a.test, x.a.test matches but xa.test does not.
    if (host.size() > t.size() && host.ends_with(t) && host[host.size() - t.size() - 1] == '.') return true;
  }
  return false;
}

bool is_tracker_url(std::string_view url) { return is_tracker_host(core::url::hostname(url)); }

}  // namespace vekra_render
