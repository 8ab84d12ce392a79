// Look-ups over the crawl catalogue (state/catalogue.h):
//
//   runs_of         a host's crawl folders and labels, newest first
//   previous_crawl  the crawl a new crawl of a host is compared with
//   sites           the catalogue grouped by host, newest host first
//
// Hosts are compared exactly as the catalogue writes them (host_of form).
// Each call without a list reads the catalogue once; nothing is written.
// The forms taking a list are pure. Failures of the catalogue pass on.
//
// Thread-safety: no shared state; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json.h"

namespace bridge {

struct RunsOf {
  std::vector<std::string> folders;  // RUNS joined with each run name
  std::vector<std::string> labels;
};
// Throws core::ExitRequest "no crawls of <host> in runs/" for a host
// without crawls.
RunsOf runs_of(const std::string& host);

// The crawl to compare with and the reason when there is none: "other"
// when the host has other crawls but none can be compared, else "".
// `run` is never its own predecessor; `listed` is a catalogue the caller
// already holds (none: read it now; an empty list counts as given).
std::pair<std::optional<core::Json>, std::string> previous_crawl(
    const std::string& host, const std::optional<std::string>& run = std::nullopt,
    const std::optional<std::vector<core::Json>>& listed = std::nullopt);

// [{"host", "crawls": [records newest first]}], hosts by their newest crawl.
core::Json sites();
core::Json sites(const std::vector<core::Json>& listed);

}  // namespace bridge
