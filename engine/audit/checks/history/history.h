// The earlier crawl that a crawl is compared with.
//
// previous(c) chooses, for the crawl object c:
//   1. the crawl named by `compared_with` in c's changes.json (a run name,
//      looked up beside c's folder), when that folder still holds a
//      crawl.sqlite that can be read;
//   2. else the crawl that the crawl catalogue chooses through the bound
//      catalogue choice (bind_catalogue), when one is bound and the crawl
//      it names started before c (its setting "started_at" below c's), so
//      that checking an old crawl again never compares it with a newer one;
//   3. else none.
// A `compared_with` that is not one plain folder name ("", ".", "..", or
// anything with a path separator) names no crawl.
//
// The catalogue lives above the check libraries, so this library cannot
// read it itself: the engine program binds the choice once at start (see
// engine/app/main.cpp), before any check runs. Without a binding only the
// changes.json path works. The bound function gets this crawl's run name,
// start URL and start time and answers the folder of the crawl to compare
// with, or none; it is to choose among the catalogue's crawls of the same
// host that started before this one, by the catalogue's usual rules of
// comparable kinds and states. Its failures reach the caller of previous().
//
// The earlier crawl's database is opened read-only and closed again; one
// that cannot be read counts as absent. Start times are seconds since the
// epoch; an unset "started_at" counts as 0, one that is no number makes
// the crawl unusable.
//
// Thread-safety: bind_catalogue and previous may be called from any
// thread; previous(c) uses c from the calling thread (its settings).
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "checks/base/base.h"

namespace checks::history {

using Settings = std::map<std::string, std::string, std::less<>>;

struct Earlier {
  std::string folder;       // the earlier crawl's folder path
  Settings settings;        // its settings table
  std::string run;          // its run name (the folder's last component)
  double started_at = 0;    // its start time in seconds
};

std::optional<Earlier> previous(checks::base::Crawl& c);

// What the catalogue choice is asked about: the crawl that looks back.
struct Asking {
  std::string run;          // its run name
  std::string start;        // its start URL ("" when unset)
  double started_at = 0;    // its start time in seconds
};
using CatalogueChoice = std::function<std::optional<std::string>(const Asking&)>;

// Binds (or, with an empty function, unbinds) the catalogue choice.
void bind_catalogue(CatalogueChoice choice);

}  // namespace checks::history
