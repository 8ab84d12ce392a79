// The command line and the host-variant list.
#include <algorithm>
#include <cmath>

#include "core/errors.h"
#include "core/text.h"
#include "core/url.h"
#include "vekra_fetch/vekra_fetch.h"

namespace vekra_fetch {

namespace {

// Throws instead of exiting, with the help text ahead of the problem. The table's own refusals and
// the rate check in parse_args both end here.
[[noreturn]] void usage_error(const std::string& problem) {
  throw core::UsageError(core::args::help(Options::table()) + "\nvekra_fetch: error: " + problem);
}

}  // namespace

const core::args::Table& Options::table() {
  static const core::args::Table t = [] {
    namespace a = core::args;
    a::Table t;
    t.prog = "vekra_fetch";
    a::Arg run = a::pos("run");
    run.help = "the crawl folder";
    // The missing default matters: parse_args tells from a non-string value that the option was
    // not given and turns to the environment.
    t.args = {a::text("--hosts", nullptr, "other host names of this site, comma separated, with http:// or https://"),
              a::text("--indexnow-key"), a::always(a::decimal("--rps", 3.0, "requests per second per host (default 3)")),
              run};
    // The table is looked up when the rule runs, not while it is being built; calling table()
    // inside this initializer would re-enter the static's own initialization.
    t.rules.refuse = [](const std::string& problem) { usage_error(problem); };
    t.rules.help = [] { throw core::ExitRequest(core::args::help(Options::table()), 0); };
    return t;
  }();
  return t;
}

// Turns the options back into arguments through the same table. Empty hosts and an empty key are
// left out, so parsing the result falls back to the environment for them.
std::vector<std::string> Options::to_argv() const {
  core::Json v = {{"run", run}, {"rps", rps}};
  if (!hosts.empty()) v["hosts"] = core::text::join(hosts, ",");
  if (!key.empty()) v["indexnow_key"] = key;
  return core::args::to_argv(table(), v);
}

Options parse_args(const std::vector<std::string>& args, const char* env_hosts, const char* env_key) {
  const core::Json v = core::args::parse(Options::table(), args);
  // A rate of 0 would fail only when the pace is built, and a negative or
  // NaN rate would leave every host unpaced: refuse them here.
  const double rps = v["rps"].get<double>();
  if (!std::isfinite(rps) || rps <= 0) {
    std::string given;
    // The parsed value is only a number, so the text the user typed is looked up again for the
    // message, in both the "--rps X" and "--rps=X" forms. The last one given wins.
    for (size_t i = 0; i < args.size(); ++i) {
      if (args[i] == "--rps" && i + 1 < args.size()) given = args[i + 1];
      else if (args[i].rfind("--rps=", 0) == 0) given = args[i].substr(6);
    }
    usage_error("argument --rps: the rate must be a number above 0, not '" + given + "'");
  }
  Options o;
  o.run = v["run"].get<std::string>();
  // A string from the command line beats the environment, even an empty one; a null pointer for
  // the environment counts as empty.
  const std::string hosts = v["hosts"].is_string() ? v["hosts"].get<std::string>() : (env_hosts ? env_hosts : "");
  const std::string key = v["indexnow_key"].is_string() ? v["indexnow_key"].get<std::string>() : (env_key ? env_key : "");
  // Blank pieces are dropped, so "a,,b" names two hosts.
  for (const auto& piece : core::text::split(hosts, ","))
    if (!core::text::strip(piece).empty()) o.hosts.push_back(piece);
  o.key = core::text::strip(key);
  o.rps = rps;
  return o;
}

std::vector<std::string> variants(const std::string& start, const std::vector<std::string>& extra) {
  auto parts = core::url::split(start);
  if (!parts) throw core::Error("ValueError", "Invalid IPv6 URL");
  const std::string host = core::url::hostname(*parts);
  std::string port;
  if (parts->has_port && !parts->port.empty()) {
    auto n = core::text::parse_int(parts->port);
    if (!n || *n < 0 || *n > 65535)
      throw core::Error("ValueError", "Port could not be cast to integer value as '" + parts->port + "'");
    // Port 0 is treated like no port.
    if (*n != 0) port = ":" + std::to_string(*n);
  }
  const std::string scheme = core::text::ascii_lower(parts->scheme);
  const std::string other = scheme == "https" ? "http" : "https";
  const std::string twin = host.rfind("www.", 0) == 0 ? host.substr(4) : "www." + host;
  std::vector<std::string> names = {host, twin};
  // Sorting makes the order the same whether the crawl began at the www name or the bare one.
  std::sort(names.begin(), names.end());
  std::vector<std::string> out;
  auto add = [&](std::string v) {
    // A repeated entry keeps its first place.
    if (std::find(out.begin(), out.end(), v) == out.end()) out.push_back(std::move(v));
  };
  for (const auto& s : {scheme, other})
    for (const auto& n : names)
      if (!(s == scheme && n == host)) add(s + "://" + n + port);
  for (const auto& e : extra) {
    if (core::text::strip(e).empty()) continue;
    add(core::text::rstrip(e, "/"));
  }
  return out;
}

}  // namespace vekra_fetch
