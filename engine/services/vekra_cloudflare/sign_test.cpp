// The request signer, checked against two independent signers: botocore's
// S3 signer (python3-botocore) over a table of requests with a fixed time,
// and curl's --aws-sigv4 against a recording server.
#include <gtest/gtest.h>

#include "core/json.h"
#include "core/process.h"
#include "core/text.h"
#include "core/time.h"
#include "tests/farm/test_server.h"
#include "tests/support/test_env.h"
#include "vekra_cloudflare/vekra_cloudflare.h"

namespace vekra_cloudflare {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

// 2024-05-01 12:34:56 UTC.
constexpr double MAY_1 = 1714566896;

std::string header(const Headers& h, const std::string& name) {
  for (const auto& [k, v] : h)
    if (k == name) return v;
  return "<none>";
}

// One row of the table shared by both signers. Rows are filled by position, so a new field belongs
// at the end with a default, or every row shifts.
struct Case {
  const char* name;
  std::string method, url;
  Headers headers;
  std::string payload;
  // The expected SignedHeaders list, or nullptr to skip that extra check. The comparison with
  // botocore runs either way.
  const char* signed_headers;
  // The canonical path the rule gives, for botocore, which signs a path as
  // it stands in the URL.
  const char* canonical_path = nullptr;
};

// The index of a row ties it to the line botocore's script prints for it, so both loops must walk
// the table in the same order.
const Case CASES[] = {
    {"an empty prefix is kept",
     "GET",
     "http://127.0.0.1:9000/bucket?list-type=2&prefix=",
     {},
     "",
     "host;x-amz-content-sha256;x-amz-date"},
    {"pairs sort by name, then value", "GET", "http://127.0.0.1:9000/b?b=2&a=1&a=0", {}, "", nullptr},
    {"the listing query", "GET", "http://127.0.0.1:9000/b?list-type=2&prefix=p&continuation-token=t", {}, "", nullptr},
    {"a plus sign and %20 are both a space", "GET", "http://127.0.0.1:9000/b?x=a+b&y=a%20b", {}, "", nullptr},
    {"a slash escaped or not", "GET", "http://127.0.0.1:9000/b?prefix=site.test%2F&p=a/b", {}, "", nullptr},
    {"%7E decodes to a tilde", "GET", "http://127.0.0.1:9000/b?t=%7Ex", {}, "", nullptr},
    {"a token with / + =", "GET", "http://127.0.0.1:9000/b?continuation-token=a%2Fb%2Bc%3D", {}, "", nullptr},
    {"a blank in the path", "GET", "http://127.0.0.1:9000/logs/a b", {}, "", nullptr, "/logs/a%20b"},
    {"an escape in the path is escaped again",
     "GET",
     "http://127.0.0.1:9000/logs/a%20b",
     {},
     "",
     nullptr,
     "/logs/a%2520b"},
    {"dot segments and doubled slashes stay", "GET", "http://127.0.0.1:9000/a/../b//c", {}, "", nullptr},
    {"no path", "GET", "http://127.0.0.1:9000", {}, "", nullptr, "/"},
    {"an extra header joins the signed set",
     "GET",
     "http://127.0.0.1:9000/b/k",
     {{"X-Trace", "  a\tb  "}},
     "",
     "host;x-amz-content-sha256;x-amz-date;x-trace"},
    {"a body is hashed", "PUT", "http://127.0.0.1:9000/b/k", {{"Content-Type", "text/plain"}}, "hello", nullptr},
    {"an https address with its port",
     "GET",
     "https://acc.r2.example:8443/vekra-crawler-logs/site.test/20240501/x.log.gz",
     {},
     "",
     nullptr},
};

// botocore's authorization header for each case, in order.
std::vector<std::string> botocore_signatures() {
  // All cases go to a single python3 run, one JSON object per line on its standard input. The tab
  // in the X-Trace value is escaped by JSON and so can't break a line.
  std::string input;
  for (const auto& c : CASES) {
    core::Json h = core::Json::array();
    for (const auto& [k, v] : c.headers) h.push_back({k, v});
    core::Json row = {{"method", c.method}, {"url", c.url}, {"key_id", "AKID"},    {"secret", "s3cr3t"},
                      {"now", MAY_1},       {"headers", h}, {"payload", c.payload}};
    // Only a row with its own canonical path sends this key.
    if (c.canonical_path) row["path"] = c.canonical_path;
    input += core::json::dumps_compact(row) + "\n";
  }
  core::process::Options o;
  o.argv = {"python3", (vekra_test::source_dir() / "engine/services/vekra_cloudflare/testdata/botocore_sign.py").string()};
  o.stdin_data = input;
  const auto r = core::process::run(o);
  // gtest's ASSERT macros need a function that returns void, so this one records the failure and
  // goes on. The caller's size check then stops the test.
  EXPECT_EQ(r.code, 0) << r.err;
  // Stripping first removes the final line end, which would otherwise leave an empty entry and
  // upset the count.
  auto lines = core::text::split(core::text::strip(r.out), "\n");
  return lines;
}

TEST(Sigv4, AgreesWithBotocore) {
  const auto theirs = botocore_signatures();
  // This has to stop the test, because the loop indexes theirs by the case number.
  ASSERT_EQ(theirs.size(), std::size(CASES));
  for (size_t i = 0; i < std::size(CASES); ++i) {
    const auto& c = CASES[i];
    SCOPED_TRACE(c.name);
    SignInput in;
    in.now = MAY_1;
    in.headers = c.headers;
    in.payload = c.payload;
    const auto h = sigv4(c.method, c.url, "AKID", "s3cr3t", in);
    // Comparing the whole header covers the key id, the scope, the signed names and the signature
    // at once.
    EXPECT_EQ(header(h, "authorization"), theirs[i]);
    if (c.signed_headers) {
      // The closing comma pins the end of the list: with a further name signed, a semicolon would
      // stand there and the search would fail.
      EXPECT_NE(header(h, "authorization").find(std::string("SignedHeaders=") + c.signed_headers + ","),
                std::string::npos);
    }
  }
}

// The returned list keeps its own order, not the sorted one used for signing: the three base
// headers, then the caller's, then authorization. X-Amz-Date overrides a base header and so adds
// no sixth name.
TEST(Sigv4, HeaderMapOrderAndValues) {
  SignInput in;
  in.now = MAY_1;
  in.headers = {{"X-Trace", "a"}, {"X-Amz-Date", "20000101T000000Z"}};
  const auto h = sigv4("GET", "http://127.0.0.1:9000/b", "AKID", "s", in);
  std::vector<std::string> names;
  for (const auto& [k, v] : h) names.push_back(k);
  EXPECT_EQ(names,
            (std::vector<std::string>{"host", "x-amz-content-sha256", "x-amz-date", "x-trace", "authorization"}));
  EXPECT_EQ(header(h, "host"), "127.0.0.1:9000");
  // A caller's base header replaces the value in its place and is signed so.
  EXPECT_EQ(header(h, "x-amz-date"), "20000101T000000Z");
  EXPECT_EQ(header(h, "x-amz-content-sha256"), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(Sigv4, TimeChangesDateAndSignatureAndTheScopeAtUtcMidnight) {
  auto sign = [](double t) {
    SignInput in;
    in.now = t;
    return sigv4("GET", "http://127.0.0.1:9000/b?list-type=2&prefix=", "AKID", "s", in);
  };
  // Cuts out the text between "Credential=", which is 11 characters long, and the next comma: the
  // key id followed by the scope.
  auto scope = [&](double t) {
    const std::string a = header(sign(t), "authorization");
    const size_t at = a.find("Credential=") + 11;
    return a.substr(at, a.find(',', at) - at);
  };
  EXPECT_EQ(sign(MAY_1), sign(MAY_1));
  // One second changes x-amz-date, which is part of what is signed, while the scope holds only the
  // day and stays the same.
  EXPECT_NE(header(sign(MAY_1 + 1), "authorization"), header(sign(MAY_1), "authorization"));
  EXPECT_EQ(header(sign(MAY_1 + 1), "x-amz-date"), "20240501T123457Z");
  EXPECT_EQ(scope(MAY_1 + 1), scope(MAY_1));
  // Midnight at the start of 2 May, so one second earlier is 23:59:59 on 1 May and must still give
  // the old day.
  const double midnight = core::time::days_from_civil(2024, 5, 2) * 86400.0;
  EXPECT_EQ(scope(midnight - 1), "AKID/20240501/auto/s3/aws4_request");
  EXPECT_EQ(scope(midnight), "AKID/20240502/auto/s3/aws4_request");
}

// curl signs a GET to a recording server; the same request signed here at
// the moment curl stamped must carry the same authorization.
TEST(Sigv4, AgreesWithCurl) {
  vekra_test::farm::TestServer server;
  server.otherwise([](vekra_test::farm::Exchange& ex) { ex.respond(200, "ok"); });
  const std::vector<std::string> targets = {"/vekra-crawler-logs?list-type=2&prefix=site.test%2F",
                                            "/vekra-crawler-logs/site.test/20240501/a.log.gz"};
  for (const auto& target : targets) {
    SCOPED_TRACE(target);
    // Both signers get this same URL, so the host with its port, the path and the query agree.
    const std::string url = server.url("127.0.0.1", target);
    const std::string payload_hash = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
    core::process::Options o;
    // The region auto and the service s3 must match the scope sigv4 builds by default. The hash
    // header is passed by hand so that it is among the headers curl signs, as it is in sigv4.
    o.argv = {"curl",   "-sS",         "--aws-sigv4", "aws:amz:auto:s3",
              "--user", "AKID:s3cr3t", "-H",          "x-amz-content-sha256: " + payload_hash,
              url};
    const auto r = core::process::run(o);
    ASSERT_EQ(r.code, 0) << r.err;
    // curl has exited by now, so the last recorded request is the one from this round.
    const auto seen = server.requests().back();
    const std::string amz = seen.headers.get("x-amz-date").value_or("");
    // A stamp such as 20240501T123456Z has 16 characters. Stopping here on a missing or odd one
    // keeps the substr and stoi calls below from throwing.
    ASSERT_EQ(amz.size(), 16u);
    // Turns the stamp back into seconds, skipping the T at position 8. For 20240501T123456Z that
    // is 19844 days * 86400 + 45296 = 1714566896.
    const double t = core::time::days_from_civil(std::stoi(amz.substr(0, 4)), std::stoi(amz.substr(4, 2)),
                                                 std::stoi(amz.substr(6, 2))) *
                         86400.0 +
                     std::stoi(amz.substr(9, 2)) * 3600 + std::stoi(amz.substr(11, 2)) * 60 +
                     std::stoi(amz.substr(13, 2));
    SignInput in;
    in.now = t;
    const auto mine = sigv4("GET", url, "AKID", "s3cr3t", in);
    EXPECT_EQ(seen.headers.get("authorization").value_or(""), header(mine, "authorization"));
  }
}

// The token id passes through unchanged and the secret is a digest of the token in 64 hex
// characters. An endpoint set in the Config wins over the one built from the account.
TEST(R2, KeysAndEndpoint) {
  const auto [id, secret] = r2_keys("tok-en", "token-id");
  EXPECT_EQ(id, "token-id");
  EXPECT_EQ(secret.size(), 64u);
  EXPECT_NE(secret, "tok-en");
  Config c;
  EXPECT_EQ(r2_endpoint(c, "acc1"), std::string("https://acc1.") + R2_DOMAIN);
  c.r2_endpoint = "http://127.0.0.1:1234";
  EXPECT_EQ(r2_endpoint(c, "acc1"), "http://127.0.0.1:1234");
}

}  // namespace
}  // namespace vekra_cloudflare
