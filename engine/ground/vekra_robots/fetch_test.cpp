// fetch's outcome rules over a scripted client: no network, no waiting.
#include <gtest/gtest.h>

#include <system_error>

#include "vekra_robots/vekra_robots.h"

namespace rb = vekra_robots;

namespace {

const std::string URL = "https://site.test/robots.txt";

// One scripted step: a reply, or a failure of the request.
struct Step {
  // The defaults describe a successful answer with a file that forbids /x; a test changes only the
  // fields it cares about.
  int status = 200;
  std::string body = "User-agent: *\nDisallow: /x\n";
  rb::HeaderList headers;
  int redirects = 0;
  std::string fail_kind;  // non-empty: throw RequestFailed
  std::string fail_message = "failed";
};

// Plays the steps in order, one for each call, and keeps the headers of each request. The position
// moves on before a failure is thrown, so failed requests count in used() like answered ones.
class Script : public rb::Client {
 public:
  explicit Script(std::vector<Step> steps) : steps_(std::move(steps)) {}
  rb::Reply get(const std::string& url, const rb::HeaderList& headers) override {
    sent.push_back(headers);
    // fetch catches RequestFailed and std::system_error only, so this logic_error escapes it and a
    // try too many fails the test loudly.
    if (next_ >= steps_.size()) throw std::logic_error("script: no step left");
    const Step& s = steps_[next_++];
    if (!s.fail_kind.empty()) throw rb::RequestFailed(s.fail_kind, s.fail_message);
    // The added "?final" makes the reply's address differ from the requested one, which shows that
    // final_url is taken from the reply.
    return rb::Reply{s.status, url + "?final", s.redirects, s.body, s.headers};
  }
  std::vector<rb::HeaderList> sent;
  size_t used() const { return next_; }

 private:
  std::vector<Step> steps_;
  size_t next_ = 0;
};

struct Outcome {
  rb::FetchResult result;
  std::vector<double> waits;
  size_t requests;
};

// Runs fetch over a script. The options come by value, so putting in the local client and sleep
// leaves the caller's copy unchanged and lets a test use the same options again.
Outcome run(std::vector<Step> steps, rb::FetchOptions opts = {}) {
  Script script(std::move(steps));
  std::vector<double> waits;
  opts.client = &script;
  opts.sleep = [&](double s) { waits.push_back(s); };
  auto result = rb::fetch(URL, "VekraBot/1.0", opts);
  return Outcome{std::move(result), waits, script.used()};
}

// The default body stays in place for every code, so status(404) still carries a file that forbids
// /x.
Step status(int code, rb::HeaderList headers = {}) {
  Step s;
  s.status = code;
  s.headers = std::move(headers);
  return s;
}

// The kind must not be empty, or Script would treat the step as a reply.
Step failure(std::string kind, std::string message = "connection refused") {
  Step s;
  s.fail_kind = std::move(kind);
  s.fail_message = std::move(message);
  return s;
}

}  // namespace

TEST(RobotsFetch, RetriesThenReads) {
  const auto o = run({status(503), status(200)});
  EXPECT_EQ(o.result.status, "200");
  EXPECT_EQ(o.result.setting, "User-agent: *\nDisallow: /x\n");
  // A single failure costs the first default wait of 2 seconds, and the success after it costs
  // none.
  EXPECT_EQ(o.waits, std::vector<double>{2});
  EXPECT_FALSE(o.result.robots.allowed("https://site.test/x", "bot"));
  EXPECT_EQ(o.result.robots.final_url, URL + "?final");
}

TEST(RobotsFetch, LastingServerErrorsDisallowEverything) {
  auto o = run({status(500), status(500), status(500)});
  EXPECT_EQ(o.result.status, "500");
  // By default there are three tries, with waits of 2 and 6 between them and none after the last.
  EXPECT_EQ(o.waits, (std::vector<double>{2, 6}));
  EXPECT_EQ(o.result.setting, "unavailable: " + rb::reason_for(500, 3));
  EXPECT_EQ(o.result.setting,
            "unavailable: answered 500 after 3 tries (unreachable: everything disallowed, RFC 9309 2.3.1.4)");
  EXPECT_TRUE(o.result.robots.disallow_all);
  // An unreachable file has no final address, even though the server did answer.
  EXPECT_TRUE(o.result.robots.final_url.empty());
  EXPECT_TRUE(rb::Robots::from_setting(o.result.setting).disallow_all);

  o = run({status(429), status(429), status(429)});
  EXPECT_EQ(o.result.setting,
            "unavailable: answered 429 after 3 tries (unreachable: everything disallowed; Google counts 429 as a "
            "server error)");
  // The plural is fixed in reason_for, unlike in the message for requests without a response,
  // which says "1 try".
  EXPECT_EQ(rb::reason_for(503, 1), "answered 503 after 1 tries (unreachable: everything disallowed, RFC 9309 2.3.1.4)");
}

TEST(RobotsFetch, RetryAfterStretchesButNeverShortensTheWait) {
  // The planned wait is 2. "30", " 45 " and "2.5" exceed it and are used, "120" is capped at 60,
  // and "1" and "-5" are numbers but too small. The date, the empty value and "1e3" do not count
  // as plain numbers, so 2 stays.
  const std::pair<const char*, double> table[] = {
      {"30", 30}, {"120", 60}, {"1", 2}, {" 45 ", 45}, {"2.5", 2.5},
      {"Wed, 21 Oct 2015 07:28:00 GMT", 2}, {"-5", 2}, {"", 2}, {"1e3", 2},
  };
  for (auto [value, want] : table) {
    const auto o = run({status(503, {{"Retry-After", value}}), status(200)});
    EXPECT_EQ(o.waits, std::vector<double>{want}) << value;
  }
  // The header name is matched without regard to case.
  EXPECT_EQ(run({status(503, {{"retry-AFTER", "10"}}), status(200)}).waits, std::vector<double>{10});
}

TEST(RobotsFetch, AbsentFilesAllowEverything) {
  // Besides the 4xx codes, 301 and 100 stand for the codes that are neither a success nor a reason
  // to retry.
  for (int code : {404, 410, 401, 403, 301, 100}) {
    const auto o = run({status(code)});
    EXPECT_EQ(o.result.status, std::to_string(code));
    EXPECT_EQ(o.result.setting, "");
    EXPECT_EQ(o.requests, 1u);
    EXPECT_TRUE(o.waits.empty());
    EXPECT_FALSE(o.result.robots.disallow_all);
    // The scripted body forbids /x, so this also shows that the body of such an answer is not
    // parsed.
    EXPECT_TRUE(o.result.robots.allowed("https://site.test/x", "bot"));
  }
}

TEST(RobotsFetch, RedirectLimit) {
  // Exactly five redirects are still within the limit, as the check in fetch is a strict "more
  // than".
  Step five = status(200);
  five.redirects = 5;
  EXPECT_EQ(run({five}).result.status, "200");

  Step six = status(200);
  six.redirects = 6;  // a caller's client that allows more than five
  auto o = run({six});
  EXPECT_EQ(o.result.status, "too many redirects");
  EXPECT_EQ(o.result.setting, "");
  // The reply had status 200 and a rule against /x; the hop count overrides both.
  EXPECT_TRUE(o.result.robots.allowed("https://site.test/x", "bot"));

  // The same outcome must follow when the client itself reports the overrun, and without another
  // try.
  o = run({failure("TooManyRedirects", "more than 5 redirects")});
  EXPECT_EQ(o.result.status, "too many redirects");
  EXPECT_EQ(o.requests, 1u);
}

TEST(RobotsFetch, FailedRequests) {
  auto o = run({failure("ConnectError"), failure("ConnectError"), failure("ConnectError")});
  EXPECT_EQ(o.result.status, "failed: ConnectError");
  EXPECT_EQ(o.waits, (std::vector<double>{2, 6}));
  EXPECT_EQ(o.result.setting,
            "unavailable: ConnectError: connection refused (no response after 3 tries; unreachable: everything "
            "disallowed, RFC 9309 2.3.1.4)");
  EXPECT_TRUE(o.result.robots.disallow_all);

  // A certificate that fails verification ends the fetch at once.
  o = run({failure("CertificateError", "CERTIFICATE_VERIFY_FAILED: certificate has expired")});
  // Only one step is scripted, so a retry would also have ended in the script's logic_error.
  EXPECT_EQ(o.requests, 1u);
  EXPECT_TRUE(o.waits.empty());
  EXPECT_EQ(o.result.setting,
            "unavailable: CertificateError: CERTIFICATE_VERIFY_FAILED: certificate has expired (no response after 1 "
            "try; unreachable: everything disallowed, RFC 9309 2.3.1.4)");

  // Long messages are cut to 160 characters (code points, not bytes).
  std::string long_message;
  // Each character here is two bytes long: 200 of them make 400 bytes, and the cut keeps 160
  // characters, or 320 bytes. Cutting by bytes would keep just 80.
  for (int i = 0; i < 200; ++i) long_message += "\xC3\xA9";
  rb::FetchOptions one;
  one.tries = 1;
  o = run({failure("ReadTimeout", long_message)}, one);
  std::string cut;
  for (int i = 0; i < 160; ++i) cut += "\xC3\xA9";
  EXPECT_NE(o.result.setting.find("ReadTimeout: " + cut + " (no response after 1 try;"), std::string::npos);

  // Failures of the operating system count as failed requests.
  struct SystemFailure : rb::Client {
    rb::Reply get(const std::string&, const rb::HeaderList&) override {
      throw std::system_error(std::make_error_code(std::errc::too_many_files_open), "socket");
    }
  } sys;
  rb::FetchOptions opts;
  opts.client = &sys;
  // These options set no sleep, so a second try would really wait; one try avoids that.
  opts.tries = 1;
  const auto r = rb::fetch(URL, "bot", opts);
  // Only the prefix is checked, as the kind that follows it is worked out by core::kind_of.
  EXPECT_TRUE(r.status.starts_with("failed: "));
  EXPECT_TRUE(r.robots.disallow_all);
}

TEST(RobotsFetch, StopAndTries) {
  int asked = 0;
  rb::FetchOptions opts;
  opts.stop = [&] {
    ++asked;
    return true;
  };
  // The second step would succeed, but stop says true after the first 503, so the outcome is that
  // of one try and no wait is made.
  auto o = run({status(503), status(200)}, opts);
  EXPECT_EQ(o.result.status, "503");
  EXPECT_EQ(o.result.setting, "unavailable: " + rb::reason_for(503, 1));
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(o.waits.empty());

  asked = 0;
  opts.tries = 1;
  o = run({failure("ConnectError")}, opts);
  EXPECT_EQ(o.requests, 1u);
  EXPECT_EQ(asked, 0);  // never asked after the last try

  // stop answering false goes on; waits reuse their last value.
  rb::FetchOptions more;
  more.tries = 5;
  more.stop = [] { return false; };
  o = run({status(500), status(500), status(500), status(500), status(200)}, more);
  EXPECT_EQ(o.waits, (std::vector<double>{2, 6, 6, 6}));
  EXPECT_EQ(o.result.status, "200");

  rb::FetchOptions custom;
  // With a single entry, each wait uses it.
  custom.waits = {1};
  EXPECT_EQ(run({status(502), status(502), status(200)}, custom).waits, (std::vector<double>{1, 1}));
}

TEST(RobotsFetch, Headers) {
  // One step for each of the two fetches below; both succeed at once, so the missing sleep
  // function is never needed.
  Script s({status(200), status(200)});
  rb::FetchOptions opts;
  opts.client = &s;
  rb::fetch(URL, "VekraBot/1.0", opts);
  EXPECT_EQ(s.sent[0], (rb::HeaderList{{"User-Agent", "VekraBot/1.0"}}));
  opts.headers = {{"User-Agent", "Other"}, {"X-Secret", "1"}};
  rb::fetch(URL, "VekraBot/1.0", opts);
  // The list must arrive unchanged: the ua argument is neither added to it nor put in place of
  // "Other".
  EXPECT_EQ(s.sent[1], opts.headers);
}

TEST(RobotsFetch, Bodies) {
  Step empty = status(200);
  // An empty file is still a found file: it allows everything as a 404 does, but keeps status 200
  // and its final address.
  empty.body = "";
  auto o = run({empty});
  EXPECT_EQ(o.result.status, "200");
  EXPECT_EQ(o.result.setting, "");
  EXPECT_TRUE(o.result.robots.groups.empty());
  EXPECT_FALSE(o.result.robots.final_url.empty());

  Step marked = status(200);
  // The mark at the start is removed, and the invalid byte FF becomes U+FFFD, in UTF-8 the bytes
  // EF BF BD. The rule therefore matches the escaped path %EF%BF%BD.
  marked.body = "\xEF\xBB\xBFUser-agent: *\nDisallow: /\xFF\n";
  o = run({marked});
  EXPECT_EQ(o.result.setting, "User-agent: *\nDisallow: /\xEF\xBF\xBD\n");
  EXPECT_FALSE(o.result.robots.allowed("https://site.test/%EF%BF%BD", "bot"));
}

TEST(RobotsFetch, OtherFailuresPassThrough) {
  // Neither an HTTP nor a system failure: the script running dry.
  EXPECT_THROW(run({status(503)}), std::logic_error);
  rb::FetchOptions opts;
  // fetch asks stop outside its try block, so what stop throws reaches the caller.
  opts.stop = []() -> bool { throw std::runtime_error("stop failed"); };
  EXPECT_THROW(run({status(503), status(200)}, opts), std::runtime_error);
}
