/*
 * Fills the process-wide Cloudflare seam with stub operations, runs the cloudflare word in this
 * process through d::run, and checks either the captured output or the exception that comes back.
 */
#include <gtest/gtest.h>

#include "app/bridge/dispatch/dispatch.h"
#include "core/errors.h"
#include "tests/support/out_capture.h"

namespace {

using core::Json;
namespace d = bridge::dispatch;

// A Cloudflare operation's own refusal is an answer, not a failed command;
// other failures go on as they are.
TEST(OnlineWords, TheCloudflareSeamAnswersARefusalAsJson) {
  auto& seam = d::cloudflare_seam();
  seam.pull = [](const std::string& host) -> Json {
    throw core::ExitRequest("Cloudflare logs are not set up for " + host);
  };
  seam.status = [](const std::string& host) { return Json{{"ok", true}, {"set", false}, {"host", host}}; };
  {
    vekra_test::OutCapture out;
    EXPECT_EQ(d::run({"cloudflare", "pull", "example.com"}), 0);
    EXPECT_EQ(core::json::parse(out.text()),
              Json({{"ok", false}, {"error", "Cloudflare logs are not set up for example.com"}}));
  }
  {
    vekra_test::OutCapture out;
    EXPECT_EQ(d::run({"cloudflare", "status", "example.com"}), 0);
    EXPECT_EQ(core::json::parse(out.text())["host"], "example.com");
  }
  // setup gets no stub, so the handler throws before it enters its own try block and the refusal
  // reaches the caller instead of being printed.
  try {
    d::run({"cloudflare", "setup", "example.com"});
    ADD_FAILURE() << "an empty operation ran";
  } catch (const core::ExitRequest& e) {
    EXPECT_STREQ(e.what(), "cloudflare is not in this build yet: it needs the Cloudflare connection.");
  }
  // The seam is one static object, so stubs left in it would answer later tests too.
  seam = d::CloudflareSeam{};
}

}  // namespace
