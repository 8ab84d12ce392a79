// The arguments the job hands to a child module read back, in the module, as
// the same arguments: struct -> command line -> struct.
#include <gtest/gtest.h>

#include <functional>

#include "core/text.h"
#include "vekra_botview/vekra_botview.h"
#include "vekra_fetch/vekra_fetch.h"

namespace {

template <class Args>
std::function<void()> round_trip(Args args, std::function<Args(const std::vector<std::string>&)> read) {
  return [args, read] {
    const std::vector<std::string> argv = args.to_argv();
    EXPECT_TRUE(read(argv) == args) << core::text::join(argv, " ");
  };
}

vekra_botview::Command botview(std::string run, long long n, double rps) {
  vekra_botview::Command c;
  c.run = std::move(run);
  c.n = n;
  c.rps = rps;
  return c;
}

vekra_fetch::Options fetch(std::string run, std::vector<std::string> hosts, std::string key, double rps) {
  vekra_fetch::Options o;
  o.run = std::move(run);
  o.hosts = std::move(hosts);
  o.key = std::move(key);
  o.rps = rps;
  return o;
}

TEST(ModuleArgs, WhatTheJobWritesTheModuleReads) {
  const auto read_botview = [](const std::vector<std::string>& a) { return vekra_botview::Command::from_argv(a); };
  const auto read_fetch = [](const std::vector<std::string>& a) { return vekra_fetch::parse_args(a, nullptr, nullptr); };
  struct Case {
    const char* name;
    std::function<void()> check;
  } cases[] = {
      {"bot view, defaults", round_trip(botview("/runs/site-1", 20, 3.0), {read_botview})},
      {"bot view, a sample and a rate", round_trip(botview("/runs/site 2", 7, 0.5), {read_botview})},
      {"bot view, a folder that reads as an option", round_trip(botview("-site", 1, 2.25), {read_botview})},
      {"extra requests, the job's form", round_trip(fetch("/runs/site-1", {}, "", 3.0), {read_fetch})},
      {"extra requests, an own-site pace", round_trip(fetch("/runs/site-1", {}, "", 40.0), {read_fetch})},
      {"extra requests, hosts and a key",
       round_trip(fetch("/runs/x", {"https://a.test", " http://b.test"}, "k1", 0.1), {read_fetch})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.check();
  }
}

}  // namespace
