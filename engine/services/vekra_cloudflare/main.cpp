// The module's command line: ACTION [HOST] [--days N] [--out PATH], one
// JSON line on standard output; a refusal of Cloudflare is an answer whose
// "ok" is false.
#include <cstdio>

#include "core/args.h"
#include "core/errors.h"
#include "vekra_cloudflare/vekra_cloudflare.h"

namespace vekra_cloudflare {

namespace {

// Built once, on the first call. The help rule gets the address of this function rather than the
// table, because calling table() inside its own initialiser would enter the unfinished static
// again.
const core::args::Table& table() {
  static const core::args::Table t = [] {
    core::args::Table t;
    t.prog = "vekra_cloudflare";
    t.args = {core::args::one_of(core::args::pos("action"), {"verify", "setup", "status", "pull", "remove"}),
              core::args::opt_pos("host", nullptr), core::args::integer("--days", 30, "days of logs the pull converts"),
              core::args::text("--out", nullptr, "the log file the pull writes instead of the site's combined.log")};
    t.rules.help = core::args::print_help(&table);
    return t;
  }();
  return t;
}

}  // namespace

// Errors fall in two groups: a CFError becomes a JSON answer with status 0, while bad arguments, a
// missing host and other errors leave as exceptions, before anything is printed.
int main(const std::vector<std::string>& args, const Config& c) {
  const Json v = core::args::parse(table(), args);
  const std::string action = v["action"].get<std::string>();
  const std::string host = v["host"].is_string() ? v["host"].get<std::string>() : "";
  // verify concerns the token alone, so it accepts a host and ignores it.
  if (action != "verify" && host.empty())
    throw core::Error("ValueError", "vekra_cloudflare " + action + " needs the host of the site");
  Json answer;
  try {
    if (action == "verify") answer = verify(c);
    else if (action == "setup") answer = setup(c, host);
    else if (action == "status") answer = status(c, host);
    else if (action == "remove") answer = remove(c, host);
    else
      answer = pull(c, host, v["days"].get<long long>(),
                    v["out"].is_string() ? std::optional<std::string>(v["out"].get<std::string>()) : std::nullopt);
  } catch (const CFError& e) {
    answer = Json{{"ok", false}, {"error", e.what()}};
  }
  // The line is written in one piece after the action has ended, so a failure midway leaves no
  // half answer on standard output.
  const std::string text = core::json::dumps(answer) + "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  return 0;
}

}  // namespace vekra_cloudflare
