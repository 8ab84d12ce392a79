// The window's watch on the crawls of its data folder: whoever starts or
// ends a crawl there (this window, another window, a scheduled run, a
// `vekra crawl` in a terminal, an AI assistant), the page hears of it at the
// next look, so it reloads its crawl list and its running slots then
// rather than at its next slow refresh.
//
// A look reads the crawls folder: the name of every crawl folder, and for a
// folder that holds a job record (job.json) the record's size and change
// time and whether the process it names still lives. When that differs from
// the last look, "crawls-changed" is emitted with {"running": [the folders
// whose job lives]}. The first look only takes note. A folder that cannot
// be read looks empty.
//
// Thread-safety: one thread looks; the sink is the shell's (thread-safe).
#pragma once

#include <string>
#include <vector>

#include "src/core/platform.h"

namespace shell {

// What one look sees: a line per crawl folder, sorted by name
// ("NAME" or "NAME\tSIZE\tCHANGED\tlive|ended").
struct CrawlsSeen {
  std::vector<std::string> lines;
  std::vector<std::string> running;
  bool operator==(const CrawlsSeen& o) const { return lines == o.lines; }
};
CrawlsSeen look_at_crawls(const std::string& crawls_dir);

class CrawlWatch {
 public:
  CrawlWatch(std::string crawls_dir, EventSink& sink) : dir_(std::move(crawls_dir)), sink_(sink) {}
  // One look; true when it emitted.
  bool look();

 private:
  std::string dir_;
  EventSink& sink_;
  bool looked_ = false;
  CrawlsSeen last_;
};

}  // namespace shell
