// The connections starter with the real back end: the engine's
// `connections` word and bridge::connections starting vekra-engine
// vekra_connect, the outside services on loopback stand-ins.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "app/bridge/base/base.h"
#include "app/bridge/connectors/connectors.h"
#include "app/bridge/connectors/test_support.h"
#include "core/fs.h"
#include "core/json.h"
#include "core/process.h"
#include "tests/fakes/google_bing.h"
#include "tests/farm/test_server.h"

namespace {

using namespace connectors_test;
namespace fs = std::filesystem;
using bridge_test::EnvVar;
using core::Json;

// A browser on PATH: after `pause` seconds it follows the authorization
// address, as a browser follows Google's redirect back to the sign-in's
// listener; "never" leaves the sign-in waiting.
std::string browser(const fs::path& dir, const std::string& pause) {
  const std::string body = pause == "never" ? "#!/bin/sh\nexit 0\n"
                                            : "#!/bin/sh\nsleep " + pause +
                                                  "\nexec curl -s -L --noproxy '*' -o /dev/null --max-time 20 \"$1\"\n";
  core::fs::write_atomic(dir / "xdg-open", body);
  ::chmod((dir / "xdg-open").c_str(), 0755);
  return dir.string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
}

struct RealBackEnd {
  Here here;
  vekra_test::fakes::GoogleBing google;
  vekra_test::farm::TestServer models;
  std::vector<std::unique_ptr<EnvVar>> vars;

  explicit RealBackEnd(const std::string& name) : here(name) {
    bridge::reinit({.self = VEKRA_ENGINE_BIN, .launcher = VEKRA_ENGINE_BIN, .modules = {"vekra_connect"}});
    models.on("/v1/models", [](vekra_test::farm::Exchange& ex) {
      ex.respond(200, R"({"data": [{"id": "a"}, {"id": "b"}, {"id": "c"}]})", {{"Content-Type", "application/json"}});
    });
    set("VEKRA_CONNECT_ENDPOINTS", core::json::dumps(Json{{"openai", models.url("127.0.0.1", "")}}));
    for (const auto& [k, v] : google.env()) set(k.c_str(), v);
    core::fs::write_atomic(here.dir / "client.json", R"({"installed": {"client_id": "cid", "client_secret": "cs"}})");
    set("VEKRA_GOOGLE_CLIENT", (here.dir / "client.json").string());
  }
  void set(const char* name, const std::string& value) { vars.push_back(std::make_unique<EnvVar>(name, value)); }
};

TEST(ConnectionsBackEnd, KeysAndSiteChoicesThroughTheStarter) {
  RealBackEnd b("connections-real");
  EXPECT_EQ(bridge::connections("key-set", "openai", "", body("sk-test")), (Json{{"ok", true}}));
  // Standard input goes only to key-set and site-set: a key-test never reads the body.
  EXPECT_EQ(bridge::connections("key-test", "openai", "", body("ignored")),
            Json::parse(R"({"ok": true, "said": "Connected. 3 models available."})"));
  EXPECT_EQ(b.models.requests("/v1/models").back().headers.get("Authorization"), "Bearer sk-test");
  EXPECT_EQ(bridge::connections("site-set", "www.Example.com", "", body(R"({"gsc": "sc-domain:example.com"})")),
            (Json{{"ok", true}}));
  const Json st = bridge::connections("status", "", "", body("{}"));
  EXPECT_EQ(st["keys"]["openai"], true);
  EXPECT_EQ(st["sites"]["example.com"]["gsc"], "sc-domain:example.com");
  EXPECT_TRUE(fs::exists(fs::path(bridge::ctx().RUNS) / "_connections.json"));
}

TEST(ConnectionsBackEnd, TheEngineWordAnswersOneLine) {
  RealBackEnd b("connections-word");
  core::process::Options o;
  o.argv = {VEKRA_ENGINE_BIN, "connections", "key-set", "openai"};
  o.stdin_data = "sk-test";
  o.timeout = 120;
  auto r = core::process::run(o);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Json::parse(r.out)["ok"], true);
  o.argv = {VEKRA_ENGINE_BIN, "connections", "key-test", "openai"};
  o.stdin_data = "";
  r = core::process::run(o);
  EXPECT_EQ(Json::parse(r.out), Json::parse(R"({"ok": true, "said": "Connected. 3 models available."})"));
}

TEST(ConnectionsBackEnd, TheSignInHasItsOwnLimitAndItsOwnSentence) {
  RealBackEnd b("connections-signin");
  const fs::path bin = vekra_test::fresh_dir("connections-browser");
  // Past the other actions' limit but within the sign-in's: the answer comes.
  EnvVar path("PATH", browser(bin, "2"));
  b.google.account("owner@example.com");
  const bridge::ConnectLimits limits{.google_connect = 60, .other = 1};
  EXPECT_EQ(bridge::connections("google-connect", "", "", body(""), limits),
            Json::parse(R"({"ok": true, "email": "owner@example.com"})"));
  // Google's refusal: the back end prints only the sign-in's sentence on
  // standard error, which becomes the answer.
  b.google.refuse("access_denied");
  EXPECT_EQ(bridge::connections("google-connect", "", "", body(""), limits),
            (Json{{"ok", false}, {"error", "Google did not give access: access_denied."}}));
  // No answer from the browser within the sign-in's limit: the child is ended.
  EnvVar never("PATH", browser(bin, "never"));
  try {
    bridge::connections("google-connect", "", "", body(""), {.google_connect = 1, .other = 1});
    ADD_FAILURE() << "no time-out";
  } catch (const core::Error& e) {
    EXPECT_EQ(e.kind(), "TimeoutError");
  }
}

}  // namespace
