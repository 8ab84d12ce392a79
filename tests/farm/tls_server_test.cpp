// The test server in its TLS mode: answers over HTTPS to a client that
// trusts the test CA, and to no other.
#include <gtest/gtest.h>

#include "core/errors.h"
#include "core/http.h"
#include "tests/farm/pki.h"
#include "tests/farm/test_server.h"
#include "tests/support/test_env.h"

namespace {

using namespace vekra_test::farm;

TEST(TlsTestServer, AnswersOverHttpsToClientsThatTrustTheTestCa) {
  TestCa ca(vekra_test::fresh_dir("tls-ca"));
  TestServer s(ca.issue("localhost", {"localhost"}));
  s.on("/a", handlers::status(200, "over tls", {{"Content-Type", "text/plain"}}));
  ASSERT_TRUE(s.tls());
  const std::string url = s.url("localhost", "/a");
  EXPECT_EQ(url.rfind("https://localhost:", 0), 0u);

  core::http::Request r;
  r.url = url;
  r.method = "POST";
  r.body = std::string(100000, 'x');  // a body over several TLS records
  r.ca_file = ca.ca_file().string();
  for (int i = 0; i < 2; ++i) {
    const auto a = core::http::request(r);
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body, "over tls");
  }
  ASSERT_EQ(s.hits("/a"), 2);
  EXPECT_EQ(s.requests("/a")[1].body.size(), 100000u);

  // The system's trust does not know the test CA: no answer, and the
  // server goes on serving.
  r.ca_file = "/etc/ssl/certs/ca-certificates.crt";
  EXPECT_THROW(core::http::request(r), core::Error);
  r.ca_file = ca.ca_file().string();
  EXPECT_EQ(core::http::request(r).status, 200);
}

}  // namespace
