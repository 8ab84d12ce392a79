// Name look-ups against a name server on loopback: an answer, a name that
// has no address, a server that never answers, and a caller that gives up.
#include "core/dns.h"

#include <gtest/gtest.h>

#include "core/loop.h"
#include "tests/support/name_server.h"

namespace {

core::dns::Options at(const vekra_test::NameServer& ns) {
  core::dns::Options o;
  o.servers = ns.servers();
  o.try_timeout = 0.2;
  o.tries = 1;
  o.limit = 1;
  return o;
}

}  // namespace

TEST(Dns, AnswersFromTheNameServer) {
  const std::map<std::string, std::string> names = {{"a.test", "127.0.0.9"}};
  vekra_test::NameServer ns(names);
  core::Loop loop;
  struct Case {
    const char* host;
    core::dns::Outcome outcome;
    std::vector<std::string> addresses;
  };
  const Case cases[] = {
      {"a.test", core::dns::Outcome::kFound, {"127.0.0.9"}},
      {"A.Test", core::dns::Outcome::kFound, {"127.0.0.9"}},
      {"nowhere.test", core::dns::Outcome::kNoSuchName, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    const auto a = loop.run(core::dns::look_up(loop, c.host, at(ns)));
    EXPECT_EQ(a.outcome, c.outcome) << a.error;
    EXPECT_EQ(a.addresses, c.addresses);
    EXPECT_EQ(a.error.empty(), c.outcome == core::dns::Outcome::kFound);
  }
}

// The system's resolver, on its own thread: an address written as one
// needs no name server.
TEST(Dns, TheSystemsResolver) {
  core::Loop loop;
  const auto a = loop.run(core::dns::look_up(loop, "127.0.0.1", core::dns::Options{}));
  EXPECT_EQ(a.outcome, core::dns::Outcome::kFound) << a.error;
  EXPECT_EQ(a.addresses, std::vector<std::string>{"127.0.0.1"});
}

TEST(Dns, ASilentNameServerEndsTheLookUpUnanswered) {
  vekra_test::NameServer ns(std::map<std::string, std::string>{}, true);
  core::Loop loop;
  const auto a = loop.run(core::dns::look_up(loop, "a.test", at(ns)));
  EXPECT_EQ(a.outcome, core::dns::Outcome::kNoAnswer);
  EXPECT_FALSE(a.error.empty());
  EXPECT_GT(ns.questions(), 0);

  // A caller that gives up ends the look-up at its next look, answered or not.
  auto o = at(ns);
  o.try_timeout = o.limit = 3600;
  int asked = 0;
  const auto given_up = loop.run(core::dns::look_up(loop, "b.test", o, [&] { return ++asked > 3; }));
  EXPECT_EQ(given_up.outcome, core::dns::Outcome::kCancelled);
  EXPECT_EQ(asked, 4);

  // And the look-up's own limit ends a wait the name server's tries would
  // make longer.
  o.limit = 0.3;
  const auto limited = loop.run(core::dns::look_up(loop, "c.test", o));
  EXPECT_EQ(limited.outcome, core::dns::Outcome::kNoAnswer);
  EXPECT_EQ(limited.error, "no name server answered within 0.3 s");
}
