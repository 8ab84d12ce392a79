// The module's command line: an estimate, a grid or listings run, a
// collection or the latest stored data of one host, each answered with one
// JSON line.
#include <iostream>

#include "core/args.h"
#include "core/errors.h"
#include "core/fs.h"
#include "core/out.h"
#include "core/text.h"
#include "vekra_local/vekra_local.h"

namespace vekra_local {

namespace {

// Parses the command line once into a JSON value, then lets the action in it choose the function
// of the module that does the work; that function's result goes to core::out::answer. One argument
// table serves parsing, the usage line and the help rows. The options file is read just for grid
// and listings, before either is called, while a folder of recorded answers is handed on to grid,
// listings and collect. Help and a bad options file leave through core::ExitRequest, so main
// reaches its return of 0 after an answer was handed over.
constexpr std::string_view ABOUT =
    "Local SEO tools (November 21, 2026, D404): the Local Rank Grid and the Listings Check, from the person's own "
    "DataForSEO account,\n"
    "paid per call with a cap, kept on this computer per site. What the crawl cannot see:\n"
    "\n"
    "  grid      the position of one business on Google Maps for a few searches, asked from a grid of points around "
    "its address\n"
    "            (SERP API, Google Maps, location_coordinate \"latitude,longitude,zoom\": one call per point and "
    "search)\n"
    "  listings  each location's Google Business Profile (Business Data API, Google My Business Info: name, address, "
    "phone, website,\n"
    "            hours, category, claimed or not), compared with its page and markup by LO-913\n"
    "\n"
    "Nothing runs without a DataForSEO login in the keychain (vekra-dataforseo, Settings \u203a Connections). The cap "
    "works as in\n"
    "vekra_market: no call is made once the cost so far plus the dearest call so far would pass it, and each answer "
    "states its cost.\n"
    "Standard and priority queues post the tasks, then ask which are ready and fetch those (GET costs nothing); what "
    "is not ready\n"
    "when the run stops waiting stays in pending.json, and collect fetches it later. Live answers at once, at the "
    "live price.\n"
    "Kept in DATA/local/<host>/: grid.json (the last grid of each location and search), grid-history.jsonl (one line "
    "per run, for\n"
    "trends), listings.json (the last Listings Check), pending.json (tasks DataForSEO still holds).\n"
    "\n"
    "  vekra_local estimate grid --points 49 --searches 2 [--queue standard]\n"
    "  vekra_local estimate listings --locations 100 [--queue standard]\n"
    "  vekra_local grid HOST --input FILE [--responses DIR]\n"
    "  vekra_local listings HOST --input FILE [--responses DIR]\n"
    "  vekra_local collect HOST [--responses DIR]\n"
    "  vekra_local latest HOST\n";

// Built on the first call and kept for the life of the process. The help rule may call table()
// again because it runs during parsing, when t is complete; a call made while the building lambda
// still runs would re-enter the initialisation of t, which C++ leaves undefined.
const core::args::Table& table() {
  static const core::args::Table t = [] {
    namespace a = core::args;
    a::Table t;
    t.prog = "vekra_local";
    t.positionals_first = true;
    a::Arg action = a::one_of(a::pos("action"), {"estimate", "grid", "listings", "collect", "latest"});
    action.help = "estimate: what a run would cost; grid, listings: a run; collect: late answers; latest: the files";
    // Left out, the value stays null and main turns it into an empty text, so "estimate" alone is
    // still a complete command.
    a::Arg arg = a::opt_pos("arg", nullptr);
    arg.help = "estimate: the kind (grid or listings); else the site's host";
    t.args = {action,
              arg,
              a::integer("--points", 49, "estimate of a grid: the number of grid points"),
              a::integer("--searches", 1, "estimate of a grid: the searches per point"),
              a::integer("--locations", 1, "estimate of listings: the number of locations"),
              a::text("--queue", "standard", "estimate: the queue to price (standard, priority, live)"),
              a::decimal("--cap", 2.0, "estimate: the spending cap in US dollars"),
              a::meta(a::text("--input", nullptr, "grid, listings: the run's options, a JSON object (UTF-8)"), "FILE"),
              a::meta(a::text("--responses", nullptr, "a folder of recorded DataForSEO answers to replay"), "DIR")};
    t.rules.non_finite = false;
    // Help ends by an exception after printing, so control does not come back to main and no
    // action runs.
    t.rules.help = [] {
      std::cout << a::usage(table()) << "\n\n" << ABOUT << "\n" << a::rows(table(), 18) << "\n";
      throw core::ExitRequest(std::nullopt, 0);
    };
    return t;
  }();
  return t;
}

// The run's options from the --input file; a byte-order mark, bad UTF-8 or
// text that is no JSON ends the command before the run.
Json input_of(const Json& v) {
  // Without a path the run gets an empty object, not an error; grid and listings must cope with
  // options that are absent.
  if (!v["input"].is_string() || v["input"].get<std::string>().empty()) return Json::object();
  const std::string file = v["input"].get<std::string>();
  auto text = core::fs::try_read(file);
  if (!text) throw core::ExitRequest("cannot read the input file " + file + ": check the path");
  Json o;
  // A byte-order mark is itself valid UTF-8, so is_utf8 would let it through and it needs its own
  // test. Each refusal ends as the same discarded value, which the one check below turns into the
  // message.
  if (!text->starts_with("\xEF\xBB\xBF") && core::text::is_utf8(*text)) o = core::json::try_parse(*text);
  else o = Json::value_t::discarded;
  if (o.is_discarded())
    throw core::ExitRequest("the input file " + file +
                            " holds no JSON: save it as UTF-8 JSON without a byte-order mark");
  return o;
}

}  // namespace

int main(const std::vector<std::string>& args, const Setup& s) {
  const Json v = core::args::parse(table(), args);
  const std::string action = v["action"].get<std::string>();
  const std::string arg = v["arg"].is_string() ? v["arg"].get<std::string>() : "";
  std::optional<std::string> recorded;
  // Stays without a value unless a folder was given; that difference is what tells a replay from a
  // run with real calls.
  if (v["responses"].is_string()) recorded = v["responses"].get<std::string>();
  if (action == "estimate") {
    const std::string kind = arg.empty() ? "grid" : arg;
    // With no further arguments the kind is "grid" and n is 49, priced for 1 search on the
    // standard queue under a cap of 2.0. A kind other than "grid" takes its count from
    // --locations, and the kind itself is passed on as typed.
    const int64_t n = kind == "grid" ? v["points"].get<int64_t>() : v["locations"].get<int64_t>();
    core::out::answer(estimate(kind, n, v["searches"].get<int64_t>(), v["queue"].get<std::string>(), v["cap"]));
  } else if (action == "latest") {
    core::out::answer(latest(s, arg));
  } else if (action == "collect") {
    core::out::answer(collect(s, arg, recorded));
  } else {
    // Just grid and listings get here: the table admits five actions and the branches above took
    // the other three.
    const Json o = input_of(v);
    core::out::answer(action == "grid" ? grid(s, arg, o, recorded) : listings(s, arg, o, recorded));
  }
  return 0;
}

}  // namespace vekra_local
