// The external link check: every address on other sites that the crawled
// pages link to is asked once (HEAD, then GET when HEAD answers 400 or more)
// and its answer, redirects followed hop by hop, goes to `external`.
//
// Rows of addresses the pages no longer link to are deleted first; an
// address that has a row is not asked again, so a stopped check resumes with
// the rest. At most `workers` addresses are in progress at once and two
// requests to one host start at least `per_host` seconds apart, but a host
// whose name did not resolve is asked again at once (no request reaches a
// server); the hosts are taken in turn. Each name is looked up once, on the
// loop (core::dns), and a look-up that gets no answer within a few seconds
// fails as one that finds no address. When the first `offline_hosts` hosts
// asked all fail their name look-up and no name resolved, this computer has
// no network: the check stops, drops the rows of those look-ups (the
// addresses are not checked, not broken) and writes the reason to the
// setting OFFLINE_SETTING, which a later check that reaches any site
// clears. A stop or skip before any name resolved drops them too. Hosts
// that need no look-up (IP literals, localhost) and names that resolve to
// this machine or a link-local address alone are checked but say nothing
// about the network. The check
// sends only the crawl's User-Agent (never the site's secret headers), keeps
// no cookies, verifies certificates, and reads at most a little of a GET's
// body. One commit at the end; "@EXT\tdone\ttotal" lines on the way.
//
// Runs as tasks on the crawl's event loop, which must not be blocked
// meanwhile. Errors of the database pass to the caller.
#pragma once

#include <functional>
#include <string>

#include "core/dns.h"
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
  // How names are looked up (at most a few seconds each, whatever the name
  // server does); tests name their own name server here.
  core::dns::Options dns;
  // False: names are left to the HTTP client (a proxy the environment names
  // resolves them), so a look-up is bounded only by the connect time-out.
  bool look_up = true;
  // Tests: a stand-in for the resolver; false fails the host's requests as
  // a failed name look-up, true leaves the name to the HTTP client.
  std::function<bool(const std::string& host)> resolves;
};

// The setting that holds why the links to other sites were not checked
// (the check found this computer offline); empty or absent otherwise.
inline constexpr const char* OFFLINE_SETTING = "external_offline";
// Why the check stopped when the first `hosts` hosts asked did not resolve.
std::string offline_reason(int hosts);

// The stage a stop of the check leaves the crawl at (the setting
// stopped_stage): every URL is fetched and Resume checks the rest.
inline constexpr const char* LINKS_STAGE = "links to other sites";

// True when the check was stopped with addresses left for a Resume.
core::Task<bool> check_external(core::Loop& loop, Store& st, const Process& p, std::string root_host,
                                ExternalOptions options = {});

}  // namespace vekra_crawl
