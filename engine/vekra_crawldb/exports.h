// What the exports read of the crawl's answers. Kept apart from pages.h so
// that an export's query does not rebuild every reader of the pages.
//
// Thread-safety: the functions use the caller's connection.
#pragma once

#include "core/sqlite.h"

namespace vekra_crawldb::exports {

// The stored 200 HTML pages in the byte order of their URLs, as the Markdown
// export reads them: url, content_type, body_hash, title, description,
// canonical, status, fetched_at.
core::sqlite::Stmt html_by_url(core::sqlite::Db& db);

}  // namespace vekra_crawldb::exports
