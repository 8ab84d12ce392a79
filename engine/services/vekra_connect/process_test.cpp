// The connections process as the bridge starts it: vekra-engine
// vekra_connect ACTION [ARG] [--host H], the secrets in the data folder's
// file, the outside services on loopback stand-ins.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/fs.h"
#include "core/process.h"
#include "core/text.h"
#include "vekra_connect/connect_test_support.h"

namespace {

using connect_test::Reply;
using core::Json;
namespace fs = std::filesystem;

struct Engine {
  vekra_test::fakes::GoogleBing google;
  connect_test::Stand stand;
  fs::path data = vekra_test::fresh_dir("engine-data"), runs = vekra_test::fresh_dir("engine-runs");
  fs::path bin = vekra_test::fresh_dir("engine-bin");
  std::map<std::string, std::optional<std::string>> env;

  Engine() {
    env["VEKRA_DATA"] = data.string();
    env["VEKRA_RUNS"] = runs.string();
    env["VEKRA_HOME_DATA"] = data.string();
    env["VEKRA_SECRETS_FILE"] = "1";
    env["VEKRA_CONNECT_ENDPOINTS"] = core::json::dumps(Json{{"openai", stand.url("")},
                                                            {"gsc_sites", stand.url("")},
                                                            {"ga4_admin", stand.url("")},
                                                            {"revoke", stand.url("")}});
    for (const auto& [k, v] : google.env()) env[k] = v;
    // The browser: follows the authorization address as a browser follows
    // Google's redirect back to the sign-in's listener.
    core::fs::write_atomic(bin / "xdg-open",
                           "#!/bin/sh\nexec curl -s -L --noproxy '*' -o /dev/null --max-time 20 \"$1\"\n");
    ::chmod((bin / "xdg-open").c_str(), 0755);
    // The test's own folder comes first, so its xdg-open is found ahead of a real browser opener.
    // The former path stays behind it because the script needs curl.
    env["PATH"] = bin.string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
  }

  core::process::Result run(const std::vector<std::string>& args, const std::string& input = "") const {
    core::process::Options o;
    o.argv = {vekra_test::engine_bin(), "vekra_connect"};
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    o.env = env;
    o.stdin_data = input;
    o.timeout = 120;
    return core::process::run(o);
  }
  // The one answer line, checked to be the whole of standard output and ASCII.
  Json answer(const std::vector<std::string>& args, const std::string& input = "") const {
    // Fits actions that end in an answer, failed ones included, since those exit with 0 as well.
    // Usage errors and a refused sign-in print no answer, so their tests call run directly.
    auto r = run(args, input);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
    for (unsigned char c : r.out) EXPECT_LT(c, 0x80);
    return Json::parse(r.out);
  }
};

TEST(ConnectProcess, AKeySetShowsInTheStatusAndTestsLive) {
  Engine e;
  e.stand.on("/v1/models", Json::parse(R"({"data": [{"id": "a"}, {"id": "b"}, {"id": "c"}]})"));
  // The key goes in on standard input and not as an argument; the call prints no more than ok.
  EXPECT_EQ(e.answer({"key-set", "openai"}, "sk-test"), (Json{{"ok", true}}));
  // The command line accepts an argument and --host for every action, and status makes no use of
  // them.
  EXPECT_EQ(e.answer({"status", "ignored", "--host", "ignored.test"})["keys"]["openai"], true);
  EXPECT_EQ(e.answer({"key-test", "openai"}), Json::parse(R"({"ok": true, "said": "Connected. 3 models available."})"));
  EXPECT_EQ(e.stand.server().requests("/v1/models").back().headers.get("Authorization"), "Bearer sk-test");
  // The key is in the data folder's secrets file, and in no answer.
  EXPECT_NE(core::fs::read_file(e.data / "secrets.json").find("sk-test"), std::string::npos);
  EXPECT_EQ(core::json::dumps(e.answer({"status"})).find("sk-test"), std::string::npos);
}

TEST(ConnectProcess, GoogleSignInThenTheHostsProperties) {
  Engine e;
  core::fs::write_atomic(e.data / "client.json", R"({"installed": {"client_id": "cid", "client_secret": "cs"}})");
  e.env["VEKRA_GOOGLE_CLIENT"] = (e.data / "client.json").string();
  e.google.account("owner@example.com");
  auto r = e.run({"google-connect"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "{\"ok\": true, \"email\": \"owner@example.com\"}\n");
  EXPECT_NE(r.err.find("signed in: "), std::string::npos);  // the confirmation goes to standard error
  Json st = e.answer({"status"});
  EXPECT_EQ(st["google"]["accounts"], Json::array({"owner@example.com"}));
  EXPECT_EQ(st["google"]["client"], true);

  e.stand.on("/webmasters/v3/sites", Json::parse(R"({"siteEntry": [{"siteUrl": "https://other.test/"},
      {"siteUrl": "sc-domain:example.com"}]})"));
  e.stand.on("/v1beta/accountSummaries", Json::parse(R"({"accountSummaries": [{"displayName": "A",
      "propertySummaries": [{"property": "properties/9", "displayName": "Other"},
                            {"property": "properties/5", "displayName": "example.com"}]}]})"));
  Json p = e.answer({"google-properties", "example.com"});
  EXPECT_EQ(p["gsc"], Json::parse(R"(["sc-domain:example.com", "https://other.test/"])"));
  EXPECT_EQ(p["ga4"][0]["id"], "5");
  EXPECT_EQ(p["suggest"], Json::parse(R"({"gsc": "sc-domain:example.com", "ga4": "5"})"));
  // With --host given, the argument changes its meaning from the host to the account.
  EXPECT_EQ(e.answer({"google-properties", "owner@example.com", "--host", "example.com"})["account"],
            "owner@example.com");

  // Google's refusal: the sign-in's sentence on standard error, no answer.
  e.google.refuse("access_denied");
  r = e.run({"google-connect"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(core::text::strip(r.err), "Google did not give access: access_denied.");
}

TEST(ConnectProcess, SiteSetKeepsOtherSitesAndRefusesADamagedFile) {
  Engine e;
  core::fs::write_atomic(e.runs / "_connections.json", R"({"sites": {"other.test": {"gsc": "sc-domain:other.test"}}})");
  EXPECT_EQ(e.answer({"site-set", "www.Example.com"}, R"({"gsc": "sc-domain:example.com", "account": "Jos\u00e9"})"),
            (Json{{"ok", true}}));
  Json st = e.answer({"status"});
  EXPECT_EQ(st["sites"]["other.test"]["gsc"], "sc-domain:other.test");
  EXPECT_EQ(st["sites"]["example.com"]["account"], "Jos\u00e9");  // written as \u00e9 on the ASCII line

  const std::string damaged = R"({"sites": {"other.test": )";
  core::fs::write_atomic(e.runs / "_connections.json", damaged);
  // The input is good here, so the refusal comes from the damaged file alone, and the file must
  // keep its text unchanged.
  Json a = e.answer({"site-set", "example.com"}, R"({"gsc": "x"})");
  EXPECT_EQ(a["ok"], false);
  EXPECT_EQ(core::fs::read_file(e.runs / "_connections.json"), damaged);
}

TEST(ConnectProcess, TheCommandLine) {
  Engine e;
  // The parser takes the action as free text, so an unknown one is not a usage error: it gives an
  // answer line and exit status 0.
  EXPECT_EQ(e.answer({"sync"}), Json::parse(R"({"ok": false, "error": "unknown action sync"})"));
  EXPECT_EQ(e.answer({"key-delete", "moz"}), (Json{{"ok", true}}));
  // These fail in the parser, before an action runs: no action, one argument too many, an unknown
  // option, and --host without its value. They exit with 2 and leave standard output empty.
  for (std::vector<std::string> bad :
       {std::vector<std::string>{}, {"status", "a", "b"}, {"status", "--nope"}, {"status", "--host"}}) {
    SCOPED_TRACE(bad.size());
    auto r = e.run(bad);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("usage: vekra_connect"), std::string::npos) << r.err;
  }
}

}  // namespace
