// fetch over real loopback servers: retries, redirects, certificates,
// lasting 429 answers and the size cap.
#include <gtest/gtest.h>

#include "tests/farm/farm.h"
#include "tests/support/test_env.h"
#include "vekra_robots/http_client.h"
#include "vekra_robots/vekra_robots.h"

namespace rb = vekra_robots;
using namespace vekra_test::farm;

namespace {

// The one rule forbids /x, so a refused /x shows that the body was fetched and parsed, while an
// allowed /x shows that no rules were taken from it.
const std::string FILE_TEXT = "User-agent: *\nDisallow: /x\n";

FarmOptions server_only() {
  FarmOptions o;
  o.nginx = false;
  return o;
}

struct Outcome {
  rb::FetchResult result;
  std::vector<double> waits;
};

// Runs fetch with a real HttpClient whose prepare hook lets the farm adjust each request, so that
// names such as site.test reach the loopback servers. The client, the hook and the list of waits
// are locals that only need to last until fetch returns.
Outcome fetch_on(const Farm& farm, const std::string& url) {
  rb::HttpClient client(5, [&farm](core::http::Request& req) { farm.prepare(req); });
  std::vector<double> waits;
  rb::FetchOptions opts;
  opts.client = &client;
  // Waits are recorded and not slept, so a test with two waits of 30 seconds still finishes at
  // once.
  opts.sleep = [&waits](double s) { waits.push_back(s); };
  auto result = rb::fetch(url, "VekraBot/1.0", opts);
  return Outcome{std::move(result), std::move(waits)};
}

Handler robots_file(std::string body = FILE_TEXT) {
  return handlers::status(200, std::move(body), {{"Content-Type", "text/plain"}});
}

}  // namespace

TEST(RobotsFetchFarm, ServerErrorThenFile) {
  Farm farm(vekra_test::fresh_dir("robots-503"), server_only());
  // The handlers answer in turn: the first request gets the 503, the second the file, which makes
  // two hits and one wait.
  farm.server().on("/robots.txt", handlers::sequence({handlers::status(503), robots_file()}));
  const auto o = fetch_on(farm, farm.server_url("site.test", "/robots.txt"));
  EXPECT_EQ(o.result.status, "200");
  EXPECT_EQ(o.result.setting, FILE_TEXT);
  EXPECT_EQ(o.waits, std::vector<double>{2});
  EXPECT_FALSE(o.result.robots.allowed("https://site.test/x", "bot"));
  EXPECT_EQ(farm.server().hits("/robots.txt"), 2);
  const auto sent = farm.server().requests("/robots.txt");
  // The user agent passed to fetch must arrive as a header on the wire, since no headers were set
  // in the options.
  EXPECT_EQ(sent[0].headers.get("user-agent").value_or(""), "VekraBot/1.0");
}

TEST(RobotsFetchFarm, FiveRedirectsAreFollowedSixAreNot) {
  Farm farm(vekra_test::fresh_dir("robots-hops"), server_only());
  // Builds the chain /r1 to /r2 and so on up to /r6, which leads to /robots.txt. Starting at /r2
  // takes five redirects and starting at /r1 takes six, one on each side of the limit.
  for (int i = 1; i <= 6; ++i)
    farm.server().on("/r" + std::to_string(i),
                     handlers::redirect(301, i == 6 ? "/robots.txt" : "/r" + std::to_string(i + 1)));
  farm.server().on("/robots.txt", robots_file());

  auto o = fetch_on(farm, farm.server_url("site.test", "/r2"));  // r2..r6: five hops
  EXPECT_EQ(o.result.status, "200");
  // final_url is the address after the last hop, not the one that was asked for.
  EXPECT_EQ(o.result.robots.final_url, farm.server_url("site.test", "/robots.txt"));
  EXPECT_FALSE(o.result.robots.allowed("https://site.test/x", "bot"));

  o = fetch_on(farm, farm.server_url("site.test", "/r1"));  // six hops
  EXPECT_EQ(o.result.status, "too many redirects");
  EXPECT_EQ(o.result.setting, "");
  // The file at the end of the chain forbids /x, so an allowed /x proves that it was not used.
  EXPECT_TRUE(o.result.robots.allowed("https://site.test/x", "bot"));
  EXPECT_TRUE(o.waits.empty());
  EXPECT_EQ(farm.server().hits("/r1"), 1);  // no second try
}

TEST(RobotsFetchFarm, ExpiredCertificateStopsAfterOneTry) {
  // Unlike the other tests, this one keeps the farm's default options, as it needs an https
  // address.
  Farm farm(vekra_test::fresh_dir("robots-expired"));
  const auto o = fetch_on(farm, farm.https_url("expired.test", "/robots.txt"));
  EXPECT_EQ(o.result.status, "failed: CertificateError");
  EXPECT_TRUE(o.waits.empty());
  // Only the start and the end of the setting are checked, because the words between them come
  // from the certificate check itself.
  EXPECT_TRUE(o.result.setting.starts_with("unavailable: CertificateError: CERTIFICATE_VERIFY_FAILED"))
      << o.result.setting;
  EXPECT_NE(o.result.setting.find("(no response after 1 try; unreachable: everything disallowed, RFC 9309 2.3.1.4)"),
            std::string::npos)
      << o.result.setting;
  EXPECT_TRUE(o.result.robots.disallow_all);
  // The stored text alone must bring back the disallow-all state.
  EXPECT_TRUE(rb::Robots::from_setting(o.result.setting).disallow_all);
}

TEST(RobotsFetchFarm, LastingTooManyRequests) {
  Farm farm(vekra_test::fresh_dir("robots-429"), server_only());
  farm.server().on("/robots.txt", handlers::retry_after(429, "30"));
  const auto o = fetch_on(farm, farm.server_url("site.test", "/robots.txt"));
  EXPECT_EQ(o.result.status, "429");
  // The planned waits are 2 and 6; 30 exceeds both and stays under the cap. Three tries leave room
  // for two waits.
  EXPECT_EQ(o.waits, (std::vector<double>{30, 30}));  // Retry-After stretches both waits
  EXPECT_EQ(o.result.setting, "unavailable: " + rb::reason_for(429, 3));
  EXPECT_TRUE(o.result.robots.disallow_all);
  EXPECT_EQ(farm.server().hits("/robots.txt"), 3);
}

TEST(RobotsFetchFarm, RefusedConnections) {
  Farm farm(vekra_test::fresh_dir("robots-refused"), server_only());
  // The connection to port 1 is refused, which must count as a failed request and be retried with
  // the plain waits, there being no reply to carry a Retry-After.
  const auto o = fetch_on(farm, "http://site.test:1/robots.txt");
  EXPECT_EQ(o.result.status, "failed: ConnectError");
  EXPECT_EQ(o.waits, (std::vector<double>{2, 6}));
  EXPECT_NE(o.result.setting.find("(no response after 3 tries;"), std::string::npos) << o.result.setting;
}

TEST(RobotsFetchFarm, OversizedFileIsCutAtTheCap) {
  Farm farm(vekra_test::fresh_dir("robots-big"), server_only());
  // The rule for /x stands at the head and the one for /late after more than MAX_BYTES of padding,
  // so the two checks below tell which part of the file was kept.
  std::string big = FILE_TEXT;
  while (big.size() < rb::MAX_BYTES + 4096) big += "# padding padding padding padding padding padding\n";
  big += "Disallow: /late\n";  // beyond the cap: not part of the file
  farm.server().on("/robots.txt", robots_file(big));
  farm.server().on("/bomb.txt", handlers::gzip_bomb(rb::MAX_BYTES + (std::size_t{1} << 20)));

  auto o = fetch_on(farm, farm.server_url("site.test", "/robots.txt"));
  EXPECT_EQ(o.result.status, "200");
  // The sizes can match exactly because the text is plain ASCII: the UTF-8 repair in strip_bom
  // could otherwise change the length after the cut.
  EXPECT_EQ(o.result.setting.size(), rb::MAX_BYTES);
  EXPECT_EQ(o.result.setting, big.substr(0, rb::MAX_BYTES));
  EXPECT_FALSE(o.result.robots.allowed("https://site.test/x", "bot"));
  // Nothing forbids /late once its rule has been cut off, so the path is allowed.
  EXPECT_TRUE(o.result.robots.allowed("https://site.test/late", "bot"));

  // The cap counts decoded bytes: a small compressed body that inflates past it.
  o = fetch_on(farm, farm.server_url("site.test", "/bomb.txt"));
  EXPECT_EQ(o.result.status, "200");
  EXPECT_EQ(o.result.setting.size(), rb::MAX_BYTES);
}
