// The farm itself: servers start on their own ports and stop with the
// farm, and child processes reach the test names through nss_wrapper.
#include "tests/farm/farm.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/process.h"
#include "tests/farm/net.h"
#include "tests/support/test_env.h"

using namespace vekra_test::farm;

TEST(Farm, TwoFarmsRunSideBySideAndStopWithTheirScope) {
  int https = 0, server = 0;
  {
    Farm a(vekra_test::fresh_dir("farm-a"));
    Farm b(vekra_test::fresh_dir("farm-b"));
    EXPECT_NE(a.nginx().https_port(), b.nginx().https_port());
    EXPECT_NE(a.server().port(), b.server().port());
    for (Farm* f : {&a, &b}) {
      auto r = core::http::request(f->get(f->https_url("site.test")));
      EXPECT_EQ(r.status, 200);
    }
    https = a.nginx().https_port();
    server = a.server().port();
  }
  EXPECT_FALSE(accepts(https));
  EXPECT_FALSE(accepts(server));
}

// A port that accepts is not yet proof that a starter's own server is up:
// under load another process can take a freshly picked port first.
TEST(Farm, APortIsListenedOnByTheProcessThatHoldsItsSocket) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child never returns into the test: it holds one listener and
    // waits to be killed.
    int port = 0;
    try {
      listen_loopback(port);
    } catch (...) {
      port = 0;
    }
    (void)!write(ends[1], &port, sizeof port);
    if (port) pause();
    _exit(port ? 0 : 1);
  }
  // The child is killed and reaped however the checks below end.
  struct Reap {
    pid_t pid;
    int ends[2];
    ~Reap() {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      close(ends[0]);
      close(ends[1]);
    }
  } reap{child, {ends[0], ends[1]}};
  int theirs = 0;
  ASSERT_EQ(read(ends[0], &theirs, sizeof theirs), static_cast<ssize_t>(sizeof theirs));
  ASSERT_NE(theirs, 0) << "the child could not listen";
  int mine = 0;
  int fd = listen_loopback(mine);  // after the fork, so the child does not hold it too
  EXPECT_TRUE(listens(getpid(), mine));
  EXPECT_TRUE(accepts(theirs));
  EXPECT_FALSE(listens(getpid(), theirs)) << "another process's listener";
  EXPECT_TRUE(listens(child, theirs));
  EXPECT_FALSE(listens(child, mine));

  close(fd);
  EXPECT_FALSE(listens(getpid(), mine)) << "a closed socket";
}

TEST(Farm, ChildProcessesResolveTheTestNamesThroughNssWrapper) {
  Farm farm(vekra_test::fresh_dir("farm-child"));
  auto scratch = vekra_test::fresh_dir("farm-child-run");
  auto run = [&](std::vector<std::string> argv) {
    core::process::Options o;
    o.argv = std::move(argv);
    o.cwd = scratch.string();
    o.merge_stderr = true;
    o.timeout = 30;
    for (const auto& [k, v] : farm.child_env()) o.env[k] = v;
    return core::process::run(o);
  };
  core::process::Result hosts = run({"/usr/bin/getent", "hosts", "www.site.test"});
  EXPECT_EQ(hosts.code, 0) << hosts.out;
  EXPECT_NE(hosts.out.find("127.0.0.1"), std::string::npos) << hosts.out;

  // A whole child client: name, port and trust from the environment alone.
  core::process::Result curl = run({"/usr/bin/curl", "-sS", "--noproxy", "*", "--http2", "-o", "/dev/null", "-w",
                                    "%{http_code} %{http_version}", farm.https_url("other.test", "/")});
  EXPECT_EQ(curl.code, 0) << curl.out;
  EXPECT_EQ(curl.out, "200 2");
}

TEST(Farm, ChromiumRulesMapEveryTestNameAndNothingElse) {
  HostMap m;
  std::string rules = m.chromium_rules();
  for (const std::string& n : test_hosts()) EXPECT_NE(rules.find("MAP " + n + " 127.0.0.1"), std::string::npos) << n;
  EXPECT_NE(rules.find("MAP * ~NOTFOUND"), std::string::npos);
}

TEST(Farm, NginxAnswersChosenStatusesAndRetryAfter) {
  Farm farm(vekra_test::fresh_dir("farm-status"));
  struct Case {
    const char* path;
    int status;
    const char* header;
    const char* value;
  } cases[] = {
      {"/gone", 410, nullptr, nullptr},
      {"/busy", 503, "Retry-After", "7"},
      {"/slow-down", 429, "Retry-After", "2"},
      {"/old", 301, "Location", "/about.html"},
      {"/missing.html", 404, nullptr, nullptr},
      {"/robots.txt", 200, "Content-Type", "text/plain"},
  };
  for (const Case& c : cases) {
    auto req = farm.get(farm.https_url("site.test", c.path));
    req.follow_redirects = false;
    auto r = core::http::request(req);
    EXPECT_EQ(r.status, c.status) << c.path;
    if (c.header) {
      auto v = r.headers.get(c.header);
      EXPECT_TRUE(v && v->ends_with(c.value)) << c.path << ": " << v.value_or("(none)");
    }
  }
}
