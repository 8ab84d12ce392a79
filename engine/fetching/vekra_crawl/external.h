// The external link check: every address on other sites that the crawled
// pages link to is asked once (HEAD, then GET when HEAD answers 400 or more)
// and its answer, redirects followed hop by hop, goes to `external`.
//
// Rows of addresses the pages no longer link to are deleted first; an
// address that has a row is not asked again, so a stopped check resumes with
// the rest. At most `workers` addresses are in progress at once and two
// requests to one host start at least `per_host` seconds apart, but a host
// whose name did not resolve is asked again at once (no request reaches a
// server). When the first `offline_hosts` hosts asked all fail their name
// look-up and no name resolved, this computer has no network: the check
// stops, drops the rows of those look-ups (the addresses are not checked,
// not broken) and writes the reason to the setting OFFLINE_SETTING, which
// a later check that reaches any site clears. The check
// sends only the crawl's User-Agent (never the site's secret headers), keeps
// no cookies, verifies certificates, and reads at most a little of a GET's
// body. One commit at the end; "@EXT\tdone\ttotal" lines on the way.
//
// Runs as tasks on the crawl's event loop, which must not be blocked
// meanwhile. Errors of the database pass to the caller.
#pragma once

#include <functional>
#include <string>

#include "core/loop.h"
#include "core/task.h"
#include "vekra_crawl/crawl_state.h"
#include "vekra_crawl/after_net.h"
#include "vekra_crawl/store.h"
#include "vekra_crawldb/vekra_crawldb.h"

namespace vekra_crawl {

struct ExternalOptions {
  double per_host = 1.0;
  int workers = 8;
  int hops = 10;
  int offline_hosts = vekra_crawldb::links::OFFLINE_HOSTS;
  std::function<bool()> stop;
  // The user moves on to the checks with what is fetched (the Stop dialog's
  // skip): the check ends as at a stop, and says the rest is not checked.
  std::function<bool()> skip;
  Prepare prepare;  // adjusts every request (tests)
  // Tests: a stand-in for the system's resolver; false fails the host's
  // requests as a failed name look-up. None: the client looks names up.
  std::function<bool(const std::string& host)> resolves;
};

// The setting that holds why the links to other sites were not checked
// (the check found this computer offline); empty or absent otherwise.
inline constexpr const char* OFFLINE_SETTING = "external_offline";
// Why the check stopped when the first `hosts` hosts asked did not resolve.
std::string offline_reason(int hosts);

core::Task<void> check_external(core::Loop& loop, Store& st, const Process& p, std::string root_host,
                                ExternalOptions options = {});

}  // namespace vekra_crawl
