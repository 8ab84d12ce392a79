// The pack command run as the engine runs it: its files, its summary, and
// its uploads to a share-service stand-in on loopback.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/base64.h"
#include "core/gzip.h"
#include "core/json.h"
#include "core/process.h"
#include "tests/farm/farm.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/crawl_command.h"
#include "tests/support/test_env.h"
#include "vekra_pack/vekra_pack.h"

namespace {

namespace fs = std::filesystem;
using core::Json;
namespace h = vekra_test::farm::handlers;

// Binary mode keeps blob bytes as they are. A file that cannot be opened reads as "", so a test
// that depends on the file checks its size or content.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream b;
  b << in.rdbuf();
  return b.str();
}

core::process::Result pack_cmd(const std::vector<std::string>& args,
                               const std::map<std::string, std::optional<std::string>>& env = {}) {
  core::process::Options o;
  o.argv = {vekra_test::engine_bin(), "vekra_pack"};
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  o.env = env;
  o.env["VEKRA_MIRROR_TOKEN"] = std::nullopt;
  // The caller's entries go in again after the token's default, so a test can supply a token of
  // its own. The two settings below come later still and win over whatever the caller gave.
  for (const auto& [k, v] : env) o.env[k] = v;
  o.env["VEKRA_SECRETS_FILE"] = "1";
  o.env["VEKRA_DATA"] = vekra_test::fresh_dir("pack-data").string();
  o.timeout = 120;
  return core::process::run(o);
}

core::process::Result tool(const std::vector<std::string>& argv) {
  core::process::Options o;
  o.argv = argv;
  o.timeout = 60;
  return core::process::run(o);
}

// The names in iteration order, so that comparing with a list checks the order of the members as
// well as their presence.
std::vector<std::string> keys_of(const Json& o) {
  std::vector<std::string> k;
  for (auto it = o.begin(); it != o.end(); ++it) k.push_back(it.key());
  return k;
}

// Error messages are compared by the last line of stderr, so whatever is printed before them does
// not matter. Trailing newlines go first, or the last line would be empty.
std::string last_line(const std::string& s) {
  std::string t = s;
  while (!t.empty() && t.back() == '\n') t.pop_back();
  return t.substr(t.rfind('\n') == std::string::npos ? 0 : t.rfind('\n') + 1);
}

TEST(PackCommand, AFarmCrawlLocksIntoABlobThatOpensWithItsKey) {
  const fs::path dir = vekra_test::fresh_dir("farm");
  vekra_test::farm::FarmOptions fo;
  fo.site_files = vekra_test::farm::generated_site("site.test", 6);
  vekra_test::farm::Farm farm(dir, fo);
  const fs::path run = vekra_test::crawl_farm_site(farm, farm.https_url("site.test"), "packed");
  ASSERT_FALSE(run.empty());
  auto r = pack_cmd({run.string(), "--plain"});
  ASSERT_EQ(r.code, 0) << r.err;
  const fs::path out = run / "mirror";
  // The summary as a script reads it.
  const fs::path summary = dir / "summary.json";
  // The temporary stream closes at the end of this statement, so the text is on disk before jq
  // opens it.
  std::ofstream(summary) << r.out;
  // With -e jq exits non-zero when the filter yields false, which turns the whole condition into
  // an exit code. keys_unsorted keeps the order of the document, where keys would sort it.
  auto jq = tool({"jq", "-e",
                 R"((keys_unsorted == ["crawl_id","pages","findings","tickets","json_bytes","gzip_bytes","blob_bytes",)"
                 R"("pack_seconds","blob_id"]) and .pages >= 7 and .blob_bytes == .gzip_bytes + 28 and )"
                 R"((.blob_id | test("^[0-9a-f]{20}$")) and (.pack_seconds | type) == "number")",
                 summary.string()});
  EXPECT_EQ(jq.code, 0) << jq.out << jq.err << r.out;
  // The blob opens with the key text as any AES-GCM implementation opens it.
  const std::string script =
      "import base64, gzip, sys\n"
      "from cryptography.hazmat.primitives.ciphers.aead import AESGCM\n"
      "out = sys.argv[1]\n"
      "key = open(out + '/key.txt').read().strip()\n"
      "key = base64.urlsafe_b64decode(key + '=' * (-len(key) % 4))\n"
      "blob = open(out + '/blob.bin', 'rb').read()\n"
      "plain = AESGCM(key).decrypt(blob[:12], blob[12:], b'vekra-mirror-1')\n"
      "sys.stdout.buffer.write(gzip.decompress(plain))\n";
  // Python shares no code with the engine, so this checks the format itself: nonce first, tag
  // last, the format name as associated data. The script restores the padding that key.txt lacks:
  // for 43 characters, -43 % 4 is 1, so one "=".
  auto py = tool({"python3", "-c", script, out.string()});
  ASSERT_EQ(py.code, 0) << py.err;
  auto zcat = tool({"zcat", (out / "pack.json.gz").string()});
  ASSERT_EQ(zcat.code, 0) << zcat.err;
  // The readable copy written by --plain must hold the same JSON, byte for byte, as the sealed
  // blob.
  EXPECT_EQ(py.out, zcat.out);
  EXPECT_EQ(Json::parse(py.out)["pages"].size(), Json::parse(r.out)["pages"].get<size_t>());
}

// Gives each test a folder of its own to put fixture crawls in. The folder's name matters: the
// tests expect it back as the crawl id or as the label in a bundle.
class PackRuns : public ::testing::Test {
 protected:
  fs::path runs = vekra_test::fresh_dir("runs");
  fs::path crawl(const std::string& name) {
    vekra_test::whole_crawl(runs / name);
    return runs / name;
  }
};

TEST_F(PackRuns, OneCrawlWritesBlobAndKeyAndIgnoresLabels) {
  const fs::path a = crawl("20240607-1403-shop.test");
  auto r = pack_cmd({a.string(), "--labels", "x,y"});
  ASSERT_EQ(r.code, 0) << r.err;
  const Json s = Json::parse(r.out);
  // The single-crawl summary: "crawl_id" is followed directly by "pages", where a bundle has
  // "crawls" in between.
  EXPECT_EQ(keys_of(s), (std::vector<std::string>{"crawl_id", "pages", "findings", "tickets", "json_bytes",
                                                   "gzip_bytes", "blob_bytes", "pack_seconds", "blob_id"}));
  EXPECT_EQ(s["crawl_id"], "20240607-1403-shop.test");
  EXPECT_EQ(s["pages"], 11);
  // The identifier comes from the account and the folder name alone, so a test can work it out
  // without reading the blob.
  EXPECT_EQ(s["blob_id"], vekra_pack::blob_id("test", "20240607-1403-shop.test"));
  EXPECT_EQ(r.out.substr(0, 4), "{\n \"");  // one space per level
  const std::string key = read(a / "mirror" / "key.txt");
  // 43 characters of unpadded base64url for the 32-byte key, and a newline.
  ASSERT_EQ(key.size(), 44u);
  EXPECT_EQ(key.back(), '\n');
  // Turns the key back into standard base64 for the decoder: one "=" brings 43 characters to 44, a
  // multiple of four, and "-" and "_" become "+" and "/".
  std::string padded = key.substr(0, 43) + "=";
  for (char& c : padded) c = c == '-' ? '+' : c == '_' ? '/' : c;
  auto raw = core::base64::decode(padded);
  ASSERT_TRUE(raw);
  const std::string json = vekra_pack::unlock(*raw, read(a / "mirror" / "blob.bin"));
  EXPECT_EQ(Json::parse(json)["crawl_id"], "20240607-1403-shop.test");
  EXPECT_FALSE(fs::exists(a / "mirror" / "pack.json.gz"));
}

TEST_F(PackRuns, SeveralCrawlsMakeABundleBesideThem) {
  const fs::path a = crawl("r1"), b = crawl("r2"), c = crawl("r3");
  {  // Without labels the folder names label the crawls.
    // The "/" after the second folder must not leave it with an empty label; it is still "r2"
    // below.
    auto r = pack_cmd({a.string(), b.string() + "/", "--plain"});
    ASSERT_EQ(r.code, 0) << r.err;
    const Json s = Json::parse(r.out);
    EXPECT_EQ(keys_of(s)[1], "crawls");
    EXPECT_EQ(s["crawls"], 2);
    // Two fixture crawls of 11 pages each.
    EXPECT_EQ(s["pages"], 22);
    EXPECT_EQ(s["crawl_id"], "site-shop.test");
    // Without --out the bundle gets a folder named after its crawl_id, next to the crawls it was
    // made from.
    const fs::path out = runs / "site-shop.test" / "mirror";
    const Json bundle = Json::parse(core::gzip::gunzip(read(out / "pack.json.gz")));
    EXPECT_EQ(keys_of(bundle), (std::vector<std::string>{"format", "bundle", "site", "crawl_id", "packed_on", "crawls"}));
    EXPECT_EQ(bundle["crawls"][0]["label"], "r1");
    EXPECT_EQ(bundle["crawls"][1]["label"], "r2");
    EXPECT_EQ(keys_of(bundle["crawls"][1]).back(), "label");
    // A run without --plain takes the readable copy away.
    ASSERT_EQ(pack_cmd({a.string(), b.string()}).code, 0);
    EXPECT_FALSE(fs::exists(out / "pack.json.gz"));
  }
  {  // Three crawls, two labels (one of them empty): two crawls go in.
    const fs::path out = vekra_test::fresh_dir("three");
    // "before," splits into "before" and "", and the empty label counts as one. The third crawl
    // has no label and stays out.
    auto r = pack_cmd({a.string(), b.string(), c.string(), "--labels=before,", "--out", out.string(), "--plain"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(Json::parse(r.out)["crawls"], 2);
    const Json bundle = Json::parse(core::gzip::gunzip(read(out / "pack.json.gz")));
    EXPECT_EQ(bundle["crawls"][1]["label"], "");
  }
}

TEST_F(PackRuns, UsageErrorsAndMissingCrawlsWriteNothing) {
  // No crawl at all, an unknown option, and an option without its value. These exit with 2 and
  // show the usage; a run that fails later exits with 1.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"r1", "--bogus"}, {"r1", "--out"}}) {
    auto r = pack_cmd(args);
    EXPECT_EQ(r.code, 2) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("usage: vekra_pack"), std::string::npos) << r.err;
  }
  const fs::path none = runs / "none";
  fs::create_directories(none);
  auto r = pack_cmd({none.string()});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  // The output folder must not appear before a crawl has been found to pack.
  EXPECT_FALSE(fs::exists(none / "mirror"));
}

// The share service stand-in: PUT and HEAD on /blob/ID.
struct Share {
  vekra_test::farm::TestServer server;
  // Ends in extra slashes on purpose: the requests must still arrive at /blob/ID, and the link
  // must not carry them over.
  std::string base() { return server.url("127.0.0.1", "") + "//"; }
};

TEST_F(PackRuns, UploadsWriteTheLinkAndSayWhatWentWrong) {
  const fs::path a = crawl("20240607-1403-shop.test");
  const std::string bid = vekra_pack::blob_id("test", "20240607-1403-shop.test");
  const fs::path out = a / "mirror";
  {  // A run without upload first: its key.txt is gone after the upload.
    ASSERT_EQ(pack_cmd({a.string()}).code, 0);
    ASSERT_TRUE(fs::exists(out / "key.txt"));
    Share share;
    share.server.on("/blob/" + bid, [](vekra_test::farm::Exchange& ex) { ex.respond(200); });
    // The token comes through the environment here; the failing cases below pass it with --token.
    auto r = pack_cmd({a.string(), "--upload", share.base()}, {{"VEKRA_MIRROR_TOKEN", "sekret"}});
    ASSERT_EQ(r.code, 0) << r.err;
    const Json s = Json::parse(r.out);
    const std::string base = share.server.url("127.0.0.1", "");
    EXPECT_EQ(s["upload_status"], 200);
    const std::string link = s["link"].get<std::string>();
    // The key stands after "#". That part of a URL is not sent in HTTP requests, so opening the
    // link does not give the key to the server.
    EXPECT_EQ(link.substr(0, link.find('#')), base + "/v/" + bid);
    EXPECT_EQ(link.size() - link.find('#') - 1, 43u);
    EXPECT_EQ(read(out / "link.txt"), link + "\n");
    EXPECT_FALSE(fs::exists(out / "key.txt"));
    auto reqs = share.server.requests("/blob/" + bid);
    // One PUT to send the blob, then one HEAD to see that it can be fetched. The HEAD carries no
    // token, as someone who only has the link would have none.
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].method, "PUT");
    EXPECT_EQ(reqs[0].headers.get("Authorization").value_or(""), "Bearer sekret");
    EXPECT_EQ(reqs[0].headers.get("User-Agent").value_or(""), "VekraSEOPlatform-Share/1");
    EXPECT_EQ(reqs[0].headers.get("Content-Type").value_or(""), "application/octet-stream");
    EXPECT_EQ(reqs[0].body, read(out / "blob.bin"));
    EXPECT_EQ(reqs[1].method, "HEAD");
    EXPECT_FALSE(reqs[1].headers.has("Authorization"));
    // The key in the link opens the blob that was sent.
    std::string padded = link.substr(link.find('#') + 1) + "=";
    for (char& c : padded) c = c == '-' ? '+' : c == '_' ? '/' : c;
    EXPECT_EQ(Json::parse(vekra_pack::unlock(*core::base64::decode(padded), reqs[0].body))["crawl_id"],
              "20240607-1403-shop.test");
  }
  // What the service answers to PUT (status and body) and to HEAD, and the last line of stderr
  // expected for it.
  struct Case {
    int put;
    std::string body;
    int head;
    std::string want;
  };
  // Only 200 counts as success here, so even 201 is reported as a failure. An "error" text in the
  // body is shown in place of the status, and the last case fails at the HEAD after a good PUT.
  const std::vector<Case> cases = {
      {201, "", 200, "The share service answered 201."},
      {401, R"({"error": "That token is not valid."})", 200, "That token is not valid."},
      {404, "", 200, "The share service answered 404."},
      {500, R"({"error": "The disk is full."})", 200, "The disk is full."},
      {500, "", 200, "The share service answered 500."},
      {200, "", 404,
       "Sent, but the share link does not open yet (the share service answered 404). Try again in a moment."},
  };
  for (const auto& c : cases) {
    Share share;
    share.server.on("/blob/" + bid, [&](vekra_test::farm::Exchange& ex) {
      if (ex.request().method == "HEAD") ex.respond(c.head);
      else ex.respond(c.put, c.body, {{"Content-Type", "application/json"}});
    });
    // The successful upload above left a link.txt; without this the check below could be seeing
    // that file and not this run's.
    fs::remove(out / "link.txt");
    auto r = pack_cmd({a.string(), "--upload", share.base(), "--token", "t"});
    EXPECT_EQ(r.code, 1) << c.want;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(last_line(r.err), c.want);
    // A failed upload keeps the blob but leaves neither a link nor a key file beside it.
    EXPECT_TRUE(fs::exists(out / "blob.bin"));
    EXPECT_FALSE(fs::exists(out / "link.txt"));
    EXPECT_FALSE(fs::exists(out / "key.txt"));
  }
  {  // No listener, and no way at all.
    auto r = pack_cmd({a.string(), "--upload", "http://127.0.0.1:9", "--token", "t"});
    EXPECT_EQ(r.code, 1);
    // Only the beginning is compared, since the reason in the parentheses depends on the system.
    // rfind from position 0 is a prefix test.
    EXPECT_EQ(last_line(r.err).rfind("The share service cannot be reached (", 0), 0u) << r.err;
    // With neither --token nor the environment variable the run must fail with the sign-in
    // message, not with the one about reaching the service.
    auto none = pack_cmd({a.string(), "--upload", "http://127.0.0.1:9"});
    EXPECT_EQ(none.code, 1);
    EXPECT_EQ(last_line(none.err),
              "Share links go through your Vekra Online account: sign in to Vekra Online in Settings, then try again.");
  }
}

}  // namespace
