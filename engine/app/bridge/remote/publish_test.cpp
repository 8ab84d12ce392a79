// The publish job run as the shell runs it, against a share-service
// stand-in on loopback.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/bridge/remote/remote.h"
#include "core/fs.h"
#include "core/json.h"
#include "core/process.h"
#include "tests/farm/test_server.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/test_env.h"
#include "vekra_pack/vekra_pack.h"

namespace {

namespace fs = std::filesystem;
using core::Json;

// Each test builds its own instance, so an id file or link written by one run never meets another
// test. The folders are set up as members, before the constructor body fills runs with two crawls
// of the same host.
struct Site {
  fs::path runs = vekra_test::fresh_dir("publish-runs");
  fs::path data = vekra_test::fresh_dir("publish-data");
  Site() {
    vekra_test::whole_crawl(runs / "20240607-1403-shop.test");
    vekra_test::whole_crawl(runs / "20240608-0900-shop.test");
  }
  // The caller's variables are copied in first and the folders set after them, so a test cannot
  // point the engine at other runs or data by accident.
  core::process::Result publish(const std::string& host, const std::map<std::string, std::optional<std::string>>& env) {
    core::process::Options o;
    o.argv = {vekra_test::engine_bin(), "publish", host};
    o.env = env;
    o.env["VEKRA_RUNS"] = runs.string();
    o.env["VEKRA_DATA"] = data.string();
    o.env["VEKRA_SECRETS_FILE"] = "1";
    // The refusal test depends on no token reaching the engine, so a missing one is entered as
    // nullopt instead of being left out of the map.
    if (!o.env.count("VEKRA_MIRROR_TOKEN")) o.env["VEKRA_MIRROR_TOKEN"] = std::nullopt;
    o.timeout = 120;
    return core::process::run(o);
  }
};

// Gives the last matching line without its newline, or "" when there is none. In "STEP a\nRESULT
// b\n" the prefix "RESULT " is found at 6, the next newline at 15, and 15 - 6 - 1 = 8 characters
// are returned. The very first line has no newline before it, hence the separate test.
std::string line_starting(const std::string& out, const std::string& prefix) {
  size_t at = out.rfind("\n" + prefix);
  if (at == std::string::npos) return out.rfind(prefix, 0) == 0 ? out.substr(0, out.find('\n')) : "";
  return out.substr(at + 1, out.find('\n', at + 1) - at - 1);
}

TEST(Publish, UploadsEveryCrawlOfTheSiteAsOneLockedCopy) {
  Site site;
  const std::string id = "0123456789abcdef0123456789abcdef";
  core::fs::write_atomic(site.data / "installation_id", id + "\n");
  // The id is fixed beforehand so that the blob's path is known and its route registered before
  // the engine starts.
  const std::string bid = vekra_pack::blob_id(id, "site-shop.test");
  vekra_test::farm::TestServer share;
  share.on("/blob/" + bid, [](vekra_test::farm::Exchange& ex) { ex.respond(200); });
  // The address ends in a slash on purpose: the link expected below has just one slash before
  // "v/".
  auto r = site.publish("shop.test", {{"VEKRA_MIRROR", share.url("127.0.0.1", "") + "/"}, {"VEKRA_MIRROR_TOKEN", "tok"}});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(line_starting(r.out, "STEP "),
            "STEP 1/1 packing 2 crawls of shop.test into one locked copy and uploading it to https://mirror.vekra.app");
  const std::string result = line_starting(r.out, "RESULT ");
  ASSERT_FALSE(result.empty()) << r.out;
  const Json res = Json::parse(result.substr(7));
  std::vector<std::string> keys;
  for (auto it = res.begin(); it != res.end(); ++it) keys.push_back(it.key());
  // Comparing vectors pins the order of the keys as well as their names.
  EXPECT_EQ(keys, (std::vector<std::string>{"link", "crawls", "pages", "findings", "tickets", "blob_bytes",
                                             "upload_seconds", "upload_status", "host"}));
  EXPECT_EQ(res["crawls"], 2);
  EXPECT_EQ(res["pages"], 22);
  EXPECT_EQ(res["upload_status"], 200);
  EXPECT_EQ(res["host"], "shop.test");
  const std::string link = res["link"];
  // Only the part before "#" can be predicted here; the whole link is compared with link.txt
  // below.
  EXPECT_EQ(link.substr(0, link.find('#')), share.url("127.0.0.1", "/v/") + bid);
  const fs::path out = site.runs / "site-shop.test" / "mirror-app";
  std::ifstream in(out / "link.txt");
  std::string written;
  std::getline(in, written);
  EXPECT_EQ(written, link);
  auto reqs = share.requests("/blob/" + bid);
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].headers.get("Authorization").value_or(""), "Bearer tok");
}

TEST(Publish, RefusesWithoutAWayOrWithoutCrawls) {
  Site site;
  auto none = site.publish("shop.test", {{"VEKRA_MIRROR", "http://127.0.0.1:9"}});
  EXPECT_EQ(none.code, 1);
  EXPECT_EQ(none.out.find("STEP"), std::string::npos) << none.out;
  EXPECT_NE(none.err.find("Share links go through your Vekra Online account: sign in to Vekra Online in Settings, "
                          "then try again."),
            std::string::npos)
      << none.err;
  // The token is given so that the refusal comes from the crawls. The host differs from the stored
  // one only in its capital S, so names must match by case.
  auto other = site.publish("Shop.test", {{"VEKRA_MIRROR_TOKEN", "tok"}});
  EXPECT_EQ(other.code, 1);
  EXPECT_NE(other.err.find("no crawls of Shop.test in runs/"), std::string::npos) << other.err;
}

TEST(Publish, TheInstallationIdIsMadeOnceAndKept) {
  const fs::path data = vekra_test::fresh_dir("install");
  const std::string a = bridge::installation_id(data.string());
  EXPECT_EQ(a.size(), 32u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(bridge::installation_id(data.string()), a);
  EXPECT_NE(bridge::installation_id(vekra_test::fresh_dir("install2").string()), a);
  // This content is neither 32 characters long nor all hex digits, so a new id must replace it and
  // then stay.
  core::fs::write_atomic(data / "installation_id", "damaged");
  const std::string b = bridge::installation_id(data.string());
  EXPECT_EQ(b.size(), 32u);
  EXPECT_NE(b, a);
  EXPECT_EQ(bridge::installation_id(data.string()), b);
}

}  // namespace
