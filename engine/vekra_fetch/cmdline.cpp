// The command line and the host-variant list.
#include <algorithm>
#include <cmath>

#include "core/errors.h"
#include "core/text.h"
#include "core/url.h"
#include "vekra_fetch/vekra_fetch.h"

namespace vekra_fetch {

namespace {

// Turns the argument list and two environment strings into an Options, and works out the other
// addresses under which a start URL may answer. parse_args takes the environment values as
// defaults, lets options overwrite them and reports bad input by throwing, so the caller decides
// what is printed and how the process ends. variants is independent of it: it splits one URL,
// combines both schemes with both www forms, then appends the caller's extra hosts without
// repeats.
constexpr const char* USAGE =
    "usage: vekra_fetch [-h] [--hosts HOSTS] [--indexnow-key INDEXNOW_KEY] [--rps RPS] run\n"
    "\n"
    "positional arguments:\n"
    "  run                   the crawl folder\n"
    "\n"
    "options:\n"
    "  -h, --help            show this help message and exit\n"
    "  --hosts HOSTS         other host names of this site, comma separated, with http:// or https://\n"
    "  --indexnow-key INDEXNOW_KEY\n"
    "  --rps RPS             requests per second per host (default 3)";

[[noreturn]] void usage_error(const std::string& problem) {
  throw core::UsageError(std::string(USAGE) + "\nvekra_fetch: error: " + problem);
}

}  // namespace

Options parse_args(const std::vector<std::string>& args, const char* env_hosts, const char* env_key) {
  Options o;
  std::string hosts = env_hosts ? env_hosts : "";
  std::string key = env_key ? env_key : "";
  std::optional<std::string> run;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Accepts both spellings, "--rps 5" and "--rps=5"; value then cuts at the first "=", so a
    // later "=" stays part of the value.
    auto is = [&](const char* opt) { return a == opt || a.rfind(std::string(opt) + "=", 0) == 0; };
    auto value = [&](const char* opt) -> std::string {
      if (auto eq = a.find('='); eq != std::string::npos) return a.substr(eq + 1);
      if (i + 1 >= args.size()) usage_error(std::string("argument ") + opt + ": expected one argument");
      // Advancing i here makes the loop skip the consumed value; a still refers to the option
      // itself.
      return args[++i];
    };
    if (a == "-h" || a == "--help") {
      throw core::ExitRequest(std::string(USAGE), 0);
    } else if (is("--hosts")) {
      hosts = value("--hosts");
    } else if (is("--indexnow-key")) {
      key = value("--indexnow-key");
    } else if (is("--rps")) {
      const std::string v = value("--rps");
      auto n = core::text::parse_number(v, true);
      if (!n) usage_error("argument --rps: invalid float value: '" + v + "'");
      // A rate of 0 would fail only when the pace is built, and a negative
      // or NaN rate would leave every host unpaced: refuse them here.
      if (!std::isfinite(*n) || *n <= 0) usage_error("argument --rps: the rate must be a number above 0, not '" + v + "'");
      // An option given twice is simply assigned twice, so the last one wins.
      o.rps = *n;
    } else if (a.size() > 1 && a[0] == '-') {
      // The length test lets a lone "-" through as the run folder.
      usage_error("unrecognized arguments: " + a);
    } else if (!run) {
      run = a;
    } else {
      usage_error("unrecognized arguments: " + a);
    }
  }
  if (!run) usage_error("the following arguments are required: run");
  o.run = *run;
  for (const auto& piece : core::text::split(hosts, ","))
    if (!core::text::strip(piece).empty()) o.hosts.push_back(piece);
  o.key = core::text::strip(key);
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
    // An empty port or port 0 leaves the text blank, so no colon is added to the variants.
    if (*n != 0) port = ":" + std::to_string(*n);
  }
  const std::string scheme = core::text::ascii_lower(parts->scheme);
  const std::string other = scheme == "https" ? "http" : "https";
  const std::string twin = host.rfind("www.", 0) == 0 ? host.substr(4) : "www." + host;
  std::vector<std::string> names = {host, twin};
  // Sorting makes the order within a scheme independent of which twin the start URL used.
  std::sort(names.begin(), names.end());
  std::vector<std::string> out;
  auto add = [&](std::string v) {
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
