// The follow command run as the shell runs it, against the share-service
// stand-in on loopback; a python3 viewer opens what was uploaded with the
// key from the link alone.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "core/fs.h"
#include "core/json.h"
#include "core/process.h"
#include "core/sqlite.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/share_service.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;
using core::Json;

constexpr const char* RUN = "20240607-1403-shop.test";

// Opens a payload as a viewer does: nonce, then ciphertext and tag, with
// the key behind the link's "#" and the format's associated data.
constexpr const char* VIEWER = R"(
import base64, gzip, sys
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
blob = open(sys.argv[1], 'rb').read()
key = sys.argv[2]
key = base64.urlsafe_b64decode(key + '=' * (-len(key) % 4))
try:
    plain = AESGCM(key).decrypt(blob[:12], blob[12:], sys.argv[3].encode())
except Exception:
    print('REFUSED'); sys.exit(0)
sys.stdout.write(gzip.decompress(plain).decode('ascii'))
)";

struct Follow {
  fs::path runs = vekra_test::fresh_dir("follow-runs");
  fs::path data = vekra_test::fresh_dir("follow-data");
  vekra_test::ShareService share;
  // Declared after share because the constructor reads share.base() to fill it. A test may
  // overwrite it to send later commands elsewhere.
  std::string mirror;
  Follow() : mirror(share.base()) {
    vekra_test::whole_crawl(runs / RUN);
    // Must equal the VEKRA_MIRROR_TOKEN that run() passes to the engine.
    share.token("tok");
  }
  core::process::Result run(const std::vector<std::string>& words) {
    core::process::Options o;
    o.argv = {vekra_test::engine_bin()};
    o.argv.insert(o.argv.end(), words.begin(), words.end());
    o.env["VEKRA_RUNS"] = runs.string();
    o.env["VEKRA_DATA"] = data.string();
    o.env["VEKRA_SECRETS_FILE"] = "1";
    o.env["VEKRA_MIRROR"] = mirror;
    o.env["VEKRA_MIRROR_TOKEN"] = "tok";
    // Given no value rather than a path: with a key file named, follow_key would keep the keys
    // there instead of in the secret store.
    o.env["VEKRA_FOLLOW_KEYFILE"] = std::nullopt;
    o.timeout = 120;
    return core::process::run(o);
  }
  Json answer(const std::vector<std::string>& words) {
    auto r = run(words);
    // An EXPECT rather than an ASSERT, so a failed command prints its output before the parse
    // below throws on it.
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    return Json::parse(r.out);
  }
  // The stored payload of the share, opened with the link's key.
  Json view(const std::string& link, const std::string& aad = "vekra-follow-1") {
    const auto hash = link.find('#');
    const std::string id = link.substr(link.rfind('/', hash) + 1, hash - link.rfind('/', hash) - 1);
    const auto blob = share.blob(id);
    if (!blob) return nullptr;
    const fs::path file = vekra_test::fresh_dir("follow-view") / "blob";
    core::fs::write_atomic(file, *blob);
    core::process::Options o;
    o.argv = {"python3", "-c", VIEWER, file.string(), link.substr(hash + 1), aad};
    o.timeout = 60;
    auto r = core::process::run(o);
    EXPECT_EQ(r.code, 0) << r.err;
    // The viewer exits with 0 on a failed decryption too, so a refusal is told apart by its text
    // and not by the exit code.
    if (r.out == "REFUSED\n") return "REFUSED";
    return Json::parse(r.out);
  }
  // The record names this test process, which is running, so the engine takes the crawl for a live
  // one. Removing the record ends the crawl in the engine's eyes.
  void alive(bool on) {
    if (on) core::fs::write_atomic(runs / RUN / "job.json", core::json::dumps(Json{{"pid", ::getpid()}}));
    else fs::remove(runs / RUN / "job.json");
  }
};

TEST(FollowProcess, StartTickEndAndStop) {
  Follow f;
  f.alive(true);
  core::fs::write_atomic(f.runs / RUN / "phase.json", R"({"i": 1, "n": 3, "at": 1})");
  Json a = f.answer({"follow", "start", (f.runs / RUN).string()});
  ASSERT_EQ(a["shares"].size(), 1u) << a.dump();
  const Json sh = a["shares"][0];
  const std::string id = sh["id"];
  EXPECT_EQ(id.size(), 20u);
  EXPECT_EQ(sh["run"], RUN);
  EXPECT_EQ(sh["state"], "live");
  EXPECT_EQ(sh["error"], "");
  EXPECT_EQ(a["mirror"], f.mirror);
  EXPECT_EQ(a["days"], 7);
  const std::string link = sh["link"];
  ASSERT_EQ(link.rfind(f.mirror + "/f/" + id + "#", 0), 0u) << link;
  // "/f/" is 3 characters, the id 20, the "#" 1, and a key of 32 bytes in base64 without padding
  // 43.
  EXPECT_EQ(link.size(), f.mirror.size() + 3 + 20 + 1 + 43);
  EXPECT_EQ(core::fs::read_text(f.data / "follow-live"), "live");

  Json v = f.view(link);
  ASSERT_TRUE(v.is_object()) << v.dump();
  EXPECT_EQ(v["state"], "running");
  EXPECT_EQ(v["phase"], "crawling");
  EXPECT_EQ(v["host"], "shop.test");
  const long long fetched = v["fetched"];
  const long long missing = v["bad"].contains("4") ? v["bad"]["4"]["n"].get<long long>() : 0;
  // The key is right and only the associated data differs, so the format name is bound to the
  // payload.
  EXPECT_EQ(f.view(link, "vekra-follow-2"), "REFUSED");

  {
    // The inner block closes the database before the tick opens it from another process.
    auto db = core::sqlite::open_rw((f.runs / RUN / "crawl.sqlite").string());
    db.run("INSERT INTO responses(url,status,ms,fetched_at) VALUES('https://shop.test/new',404,10,?)", 1.0e9);
  }
  a = f.answer({"follow", "tick"});
  v = f.view(link);
  EXPECT_EQ(v["fetched"], fetched + 1);
  EXPECT_EQ(v["bad"]["4"]["n"], missing + 1);

  f.alive(false);
  a = f.answer({"follow", "tick"});
  EXPECT_EQ(a["shares"][0]["state"], "ended");
  EXPECT_EQ(a["shares"][0]["final"], "done");
  EXPECT_TRUE(a["shares"][0]["until"].is_number());
  v = f.view(link);
  EXPECT_EQ(v["state"], "done");
  EXPECT_TRUE(v.contains("ended_at"));
  // A share that ended as done is neither live nor waiting, so follow_save removes the marker.
  EXPECT_FALSE(fs::exists(f.data / "follow-live"));
  // Ended and done: a tick sends nothing more.
  const size_t puts = f.share.log().size();
  f.answer({"follow", "tick"});
  EXPECT_EQ(f.share.log().size(), puts);

  // Starting again reuses the share and its link.
  a = f.answer({"follow", "start", RUN});
  EXPECT_EQ(a["shares"][0]["link"], link);

  a = f.answer({"follow", "stop", id});
  EXPECT_EQ(a["shares"], Json::array());
  // The old link still opens after the stop, but now on a short notice that carries "off" in place
  // of the crawl.
  v = f.view(link);
  EXPECT_EQ(v["off"], "stopped");
  EXPECT_EQ(v["host"], "shop.test");
  EXPECT_EQ(v["v"], 1);
}

TEST(FollowProcess, RefusalsAndUploadErrors) {
  Follow f;
  auto r = f.run({"follow", "start"});
  EXPECT_NE(r.code, 0);
  EXPECT_NE(r.err.find("no such crawl: none"), std::string::npos) << r.err;
  r = f.run({"follow", "start", "../" + std::string(RUN) + "x"});
  EXPECT_NE(r.err.find("no such crawl: ../" + std::string(RUN) + "x"), std::string::npos) << r.err;

  struct Case {
    const char* method;
    int status;
    const char* body;
    std::string error;
  };
  const Case cases[] = {
      {"PUT", 500, R"({"error": "The share service is full."})", "The share service is full."},
      {"PUT", 500, "", "The share service answered 500."},
      {"HEAD", 404, "", "Sent, but the share link does not open yet (the share service answered 404). Try again in a moment."},
  };
  for (const auto& c : cases) {
    // Clears the answer forced by the case before. The HEAD case needs this, as its upload has to
    // succeed before the link is probed.
    f.share.serve_all();
    f.share.always(c.method, c.status, c.body);
    // answer() also expects exit code 0: a failed upload is reported in the share's error field
    // and does not fail the command.
    Json a = f.answer({"follow", "start", RUN});
    EXPECT_EQ(a["shares"][0]["error"], c.error) << c.method << " " << c.status;
  }
  f.share.serve_all();
  f.mirror = "http://127.0.0.1:1";
  Json a = f.answer({"follow", "start", RUN});
  const std::string err = a["shares"][0]["error"];
  // The text inside the brackets comes from the failed connection and can vary, so only the start
  // and the end are compared.
  EXPECT_EQ(err.rfind("The share service cannot be reached (", 0), 0u) << err;
  EXPECT_TRUE(err.ends_with("): check the connection, or a company network that blocks it.")) << err;

  Json route = f.answer({"follow", "route"});
  EXPECT_EQ(route.dump(), R"({"can":true,"how":"direct","email":false,"server":false,"why":""})");
}

}  // namespace
