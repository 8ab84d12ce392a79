// The tools of the agent server, in registration order, and what they
// share inside the module.
#pragma once

#include <vector>

#include "vekra_mcp/vekra_mcp.h"

namespace vekra_mcp::detail {

// The 16 tools over the server's folders and tokens, in registration order.
std::vector<Tool> all_tools(Server& s);

// Parts of the list, by the file that holds them.
Tool list_crawls(Server& s);
Tool crawl_summary(Server& s);
Tool pages(Server& s);
Tool page(Server& s);
Tool findings(Server& s);
Tool tickets(Server& s);
Tool alerts(Server& s);
Tool templates(Server& s);
Tool checks_catalogue(Server& s);
Tool watch(Server& s);
Tool get_settings(Server& s);
Tool set_settings(Server& s);
Tool start_crawl(Server& s);
Tool stop_crawl(Server& s);
Tool delete_crawl(Server& s);
Tool diagnose_crawl(Server& s);

// The crawl list as list_crawls answers it.
Json crawl_list(const Setup& s);

// The hints of a tool that only reads this computer's files: it changes
// nothing, so a repeat does nothing more, and it reaches nothing outside.
std::vector<Hint> reads_only();

// A parameter of each kind, for the tables.
Param required(std::string name, Type t = Type::String);
Param optional(std::string name, Type t, Json deflt, bool nullable = false);

// An argument's value, or the default when it was left out.
Json arg(const Args& a, const char* name, const Json& deflt);
// The crawl database opened read-only with the retired checks hidden. A
// database with SQL of its own (a view or a trigger, which Vekra never
// makes) is refused with a tool error before it is asked anything.
core::sqlite::Db db_of(const std::filesystem::path& runs, const std::string& id);
// The same for the crawl list: every statement over by `bound` from the
// open, and the refusal a vekra_crawldb::OwnSql.
core::sqlite::Db db_of(const std::filesystem::path& runs, const std::string& id, std::chrono::milliseconds bound);
// The crawl header: crawl_id, site, fetched_on, mode.
Json head(const std::string& id, core::sqlite::Db& db);
// The crawl's ledger.json (an empty object without one).
Json ledger(const std::filesystem::path& runs, const std::string& id);
// Paging as the paged tools clamp it: a limit of 0 means every row, as the
// command line's --limit 0 does; any other is kept within 1 and most.
int64_t clamp_limit(const Json& v, int64_t most);
int64_t clamp_offset(const Json& v);

}  // namespace vekra_mcp::detail
