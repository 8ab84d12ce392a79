// The access report: at the end of every crawl run, whether the site kept
// the crawler out and, if so, why, in words that say what to change.
//
// access_report removes the setting `access`; when the run was kept out (a
// bot-protection page, a robots.txt that forbids the crawler or could not be
// read, refusals, an unreachable host, or most HTML pages failing) it stores
// the report under `access`, commits, prints "@BLOCK\t<json>" and returns
// it. Otherwise nothing is stored or printed and nullopt comes back.
// Errors of the database or the diagnosis pass to the caller.
// The wording of an unreachable robots.txt is vekra_access_reason's
// (fetch.h).
// Thread-safety: the crawl's thread only.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "core/json.h"
#include "vekra_crawl/crawl_state.h"
#include "vekra_crawl/store.h"
#include "vekra_robots/vekra_robots.h"

namespace vekra_crawl {

// `stopped`: the stop diagnosis of the challenge stop that ended the crawl
// (an empty object when the site did not stop it).
std::optional<core::Json> access_report(Store& st, Process& p, const std::string& start,
                                        const vekra_robots::Robots& rp, const core::Json& stopped);

// When robots.txt could not be read because its secure connection failed
// (the robots_txt setting of an unavailable file, "unavailable: TLSError:
// ..." or "unavailable: CertificateError: ..."), the diagnosis that says
// which failure it was (vekra_access::tls_failure, its evidence
// "robots.txt: " and curl's text); otherwise nullopt. Every request of the
// crawl would fail the same way, so the crawl stops with it before asking
// for any page.
std::optional<core::Json> robots_tls_failure(std::string_view robots_setting);

struct StoredAnswer {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};
// The stored answer of a URL (status, headers, raw body), or nullopt when it
// has no responses row.
std::optional<StoredAnswer> stored_answer(Store& st, const std::string& url);

}  // namespace vekra_crawl
