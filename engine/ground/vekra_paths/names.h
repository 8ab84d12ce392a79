// Crawl names and labels: the US Central date-and-time text of a moment, the
// host by which sites and crawls are named and grouped, the crawl folder a
// run name names, and a crawl's display label from its settings. Pure
// functions; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace vekra_paths {

// "Tuesday, March 5, 2024, 9:05 AM CST": the moment in America/Chicago.
std::string us_time(double ts);

// The URL's host in lower case without one leading "www.", with ":" and the
// port when the URL names a valid port other than 0, 80 and 443. Empty for
// an empty URL or one without an authority ("//" before the host). Throws
// core::Error "ValueError" for unbalanced or misused IPv6 brackets.
std::string host_of(std::string_view url);

// The crawl folder a run name names: the name's last path component (cut
// at "/" and at "\\"), inside the crawls folder `runs`, only when it is a
// valid run name (^[A-Za-z0-9][A-Za-z0-9._:-]{0,159}$), so ".", ".." and ""
// never reach the crawls folder itself or its parent. Whether the folder
// exists is the caller's question.
std::optional<std::string> run_folder(const std::string& runs, std::string_view run);
bool valid_run_name(std::string_view name);

// The URL's host name in lower case as written (no port; "www." kept).
std::string hostname(std::string_view url);

// The crawl's display label from its settings record (key -> text or null):
// "Vekra crawl of March 5 at 9:05 AM", "Screaming Frog export of March 5".
// Throws core::Error "ValueError" for a started_at that is not a number.
std::string label(const core::Json& st);

// Removes leading zeros after blanks: every " 0" becomes " ".
std::string unpad(std::string s);

}  // namespace vekra_paths
