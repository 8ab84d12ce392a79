// The crawl's site probes: extra requests whose answers go to the `probes`
// table by purpose, for the checks that judge them later.
//
//   probe_http       the plain-http form of an https start URL, once,
//                    redirects not followed ("http variant of the start URL").
//   probe_files      /llms.txt, the two agent manifests and the start URL
//                    asked for Markdown, each under robots.txt.
//   probe_tls        the start site's TLS: certificate verification, its
//                    validity dates, the negotiated version and whether TLS
//                    1.0/1.1 is still accepted ("tls").
//   probe_languages  the home page and its same-site hreflang alternates,
//                    without Accept-Language and in each declared language
//                    ("accept-language ..."), and the setting accept_language.
//
// Each request waits for the site's pace (polite) and is synchronous: the
// crawl does nothing else meanwhile. Only probe_languages commits (when it
// writes rows); the others leave their rows to the crawl's next commit.
// Thread-safety: the crawl's thread only.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "vekra_crawl/crawl_state.h"
#include "vekra_crawl/after_net.h"
#include "vekra_crawl/fetch.h"
#include "vekra_crawl/store.h"
#include "vekra_robots/vekra_robots.h"

namespace vekra_crawl {

// What the probes share: the process state, the pace, the request hook.
struct ProbeContext {
  Process& p;
  double rps = 3.0;
  Prepare prepare;
  SleepFn sleep;  // empty: block the thread
  // The crawl's stop: a probe still waiting for its turn then asks nothing
  // and writes no row.
  std::function<bool()> stop;
};

void probe_http(Store& st, const std::string& start, ProbeContext& cx);
// The answers of probe_files that came on kept connections after their
// first, by number (Resp::answer) and index in PROBES: they are handed on
// at once, one after the other on robots.txt's connection, and settled as
// the pages' are; one that turns out to be another request's is asked again
// (probe_files_again). When the first file's answer came over HTTP/1.x the
// rest are asked side by side, each on a connection of its own, and none of
// theirs is numbered.
using ProbeAnswers = std::vector<std::pair<long, std::size_t>>;
ProbeAnswers probe_files(Store& st, const std::string& start, const vekra_robots::Robots& rp, ProbeContext& cx);
// Asks these files of PROBES again on connections of their own, their rows
// replaced.
void probe_files_again(Store& st, const std::string& start, const vekra_robots::Robots& rp, ProbeContext& cx,
                       const std::vector<std::size_t>& which);
void probe_languages(Store& st, const std::string& start, const vekra_robots::Robots& rp, ProbeContext& cx);

struct TlsProbeOptions {
  // The addresses to try for a host; empty: the system's resolver.
  std::function<std::vector<std::string>(const std::string& host)> resolve;
  // Trust anchors of the verified connection; empty: the system's defaults
  // (which honour SSL_CERT_FILE).
  std::string ca_file;
  double timeout = 10;
};
void probe_tls(Store& st, const std::string& start, const TlsProbeOptions& options = {});

// The probe's JSON record of a host and port (the body of the "tls" row).
core::Json tls_info(const std::string& host, int port, const TlsProbeOptions& options = {});

}  // namespace vekra_crawl
