// The workbook and share-file words as the shell runs them, through the
// engine program: `gsheet make` on both roads (Google Drive through the
// Drive and Sheets stand-in with an account signed in at the token
// stand-in, and the Downloads folder), `share` delivered to a folder, and
// `install` of what it wrote on another computer's folders; the export
// server set up over SFTP against an sshd of the test's own, then an export
// sent to it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app/bridge/connectors/connectors.h"
#include "app/bridge/orchestration/test_support.h"
#include "core/fs.h"
#include "core/process.h"
#include "core/text.h"
#include "tests/fakes/drive.h"
#include "tests/fakes/google_bing.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/sshd.h"
#include "tests/support/test_env.h"
#include "vekra_sources/vekra_sources.h"

namespace {

namespace fs = std::filesystem;
using core::Json;
using Env = std::map<std::string, std::optional<std::string>>;

// Runs the engine to its end with the input on stdin and gives back its exit code and both
// outputs. A failing exit is not an error here, since several runs below are meant to fail.
core::process::Result engine_word(const std::vector<std::string>& args, const std::string& input, const Env& env) {
  core::process::Options o;
  o.argv = {vekra_test::engine_bin()};
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  o.env = env;
  o.stdin_data = input;
  o.timeout = 180;
  o.new_group = true;
  return core::process::run(o);
}

// The names are sorted because a directory is listed in no fixed order and callers compare whole
// lists. A folder that cannot be opened gives an empty list and does not throw.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    out.push_back(it->path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// runs/NAME: a one-page crawl of a site with a non-ASCII name.
std::string small_crawl(const std::string& name) {
  // The run is made directly in the runs folder, and the name is returned, not the path, because
  // the engine's words take crawls by name.
  const fs::path run = fs::path(bridge::ctx().RUNS) / name;
  vekra_test::CrawlFixture f(run, "https://s\xC3\xA9.test/");
  f.setting("started_at", "1000.5");
  f.page({.url = "https://s\xC3\xA9.test/", .body = "<html><head><title>t</title></head><body>x</body></html>"});
  f.finish();
  core::fs::write_atomic(run / "ledger.json", R"({"start": "https://s\u00e9.test/", "mode": "full"})");
  return name;
}

TEST(GsheetProcess, TheDriveRoadAndTheDownloadsRoad) {
  orch_test::Folders f("gsheet-process");
  vekra_test::fakes::GoogleBing google;
  vekra_test::fakes::Drive drive;
  // The account is written through the same secret store and data folder that the child is given,
  // so the child finds it signed in.
  vekra_sources::Services sv;
  sv.secrets = vekra_sources::system_secrets();
  sv.data_dir = bridge::ctx().DATA;
  Json store = {{"accounts", Json{{"a@example.test", Json{{"client_id", "cid"},
                                                          {"client_secret", "cs"},
                                                          {"refresh_token", "rt-a"},
                                                          {"email", "a@example.test"}}}}}};
  vekra_sources::google_store_write(sv.secrets, store);
  google.allow_refresh("rt-a");

  const std::string run = small_crawl("20260101-0900-site");
  const fs::path downloads = vekra_test::fresh_dir("gsheet-downloads");
  // The child's temporary folder is one of the test's own, so that anything left behind can be
  // seen.
  const fs::path tmp = vekra_test::fresh_dir("gsheet-tmp");
  Env env = {{"VEKRA_RUNS", bridge::ctx().RUNS},
             {"VEKRA_DATA", bridge::ctx().DATA},
             {"VEKRA_SECRETS_FILE", "1"},
             {"VEKRA_DOWNLOADS", downloads.string()},
             {"TMPDIR", tmp.string()},
             {"SSL_CERT_FILE", drive.ca().string()},
             {"VEKRA_GOOGLE_DOCS", "https://docs.test"}};
  for (const auto& [k, v] : google.env()) env[k] = v;
  for (const char* k : {"VEKRA_GOOGLE_DRIVE_API", "VEKRA_GOOGLE_UPLOAD_API", "VEKRA_GOOGLE_SHEETS_API"})
    env[k] = drive.local();

  // Drive: the answer of the send, nothing in Downloads, no folder left.
  auto r = engine_word({"gsheet", "make", "/elsewhere/" + run}, R"({"to": "gdrive:a@example.test"})", env);
  // The crawl was given as "/elsewhere/" and its name. That folder does not exist, so success
  // means that just the last part was used and looked up in the runs folder.
  ASSERT_EQ(r.code, 0) << r.err;
  // The caller reads a single line, so the answer must hold no other line break.
  ASSERT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
  // The host has a non-ASCII letter, which must leave as an escape. The loop variable is unsigned
  // because a plain char can be signed, and the byte C3 would then be negative and pass.
  for (unsigned char ch : r.out) EXPECT_LT(ch, 0x80);
  const Json sent = core::json::parse(r.out);
  // A sent workbook is not kept on this computer, so there is no path to report.
  EXPECT_FALSE(sent.contains("path"));
  EXPECT_EQ(sent["to"], "gdrive");
  EXPECT_EQ(sent["account"], "a@example.test");
  EXPECT_EQ(sent["links_fixed"], true);
  // Parsing turns the escape back into the two UTF-8 bytes.
  EXPECT_EQ(sent["host"], "s\xC3\xA9.test");
  const auto sheet = drive.find(sent["name"].get<std::string>());
  // An empty id means that no sheet of that name arrived. It must stop here, since the search for
  // an empty string in the ledger below would succeed.
  ASSERT_FALSE(sheet.id.empty());
  EXPECT_EQ(sent["url"], "https://docs.test/put/" + sheet.id);
  EXPECT_TRUE(names_in(downloads).empty());
  EXPECT_TRUE(names_in(tmp).empty());
  // The send is also noted in the crawl's own files.json, with the kind and the sheet's id.
  const std::string ledger = core::fs::try_read(fs::path(bridge::ctx().RUNS) / run / "files.json").value_or("");
  EXPECT_NE(ledger.find("\"sheet\""), std::string::npos) << ledger;
  EXPECT_NE(ledger.find(sheet.id), std::string::npos) << ledger;

  // "gdrive:" names the empty account: the sentence, and nothing left.
  r = engine_word({"gsheet", "make", run}, R"({"to": "gdrive:"})", env);
  EXPECT_NE(r.code, 0);
  // A refusal goes to stderr alone, so a reader of stdout does not take it for an answer.
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find(" is not signed in to Vekra. In Settings, Connections, Sign in with Google with that account."),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(names_in(downloads).empty());
  EXPECT_TRUE(names_in(tmp).empty());

  // No destination: the workbook stays in Downloads, the build record back.
  r = engine_word({"gsheet", "make", run}, "", env);
  ASSERT_EQ(r.code, 0) << r.err;
  const Json built = core::json::parse(r.out);
  // Exactly one file, checked with ASSERT because the next lines take element 0.
  ASSERT_EQ(names_in(downloads).size(), 1u);
  EXPECT_EQ(fs::path(built["path"].get<std::string>()), downloads / names_in(downloads)[0]);
  EXPECT_EQ(built["name"], names_in(downloads)[0]);
}

TEST(ShareProcess, ShareToAFolderThenInstallElsewhere) {
  orch_test::Folders f("share-process");
  const std::string run = small_crawl("20260101-0900-site");
  const fs::path downloads = vekra_test::fresh_dir("share-downloads");
  const fs::path usb = vekra_test::fresh_dir("share-usb");
  const Env env = {{"VEKRA_RUNS", bridge::ctx().RUNS},
                   {"VEKRA_DATA", bridge::ctx().DATA},
                   {"VEKRA_SECRETS_FILE", "1"},
                   {"VEKRA_DOWNLOADS", downloads.string()}};
  // The blanks around the destination must be trimmed. The step line below shows the bare path,
  // and the file arrives in that folder.
  auto r = engine_word({"share", "--crawl", run, "--to", "  " + usb.string() + " "}, "", env);
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  const auto lines = core::text::splitlines(r.out);
  // The next line indexes size() - 2, which would wrap to a huge number with fewer than two lines.
  ASSERT_GE(lines.size(), 2u);
  // The three bytes at the end are the UTF-8 ellipsis. The line is found by its place just before
  // the result.
  EXPECT_EQ(lines[lines.size() - 2], "@SHARESTEP\tSending the file to " + usb.string() + "\xE2\x80\xA6");
  ASSERT_TRUE(lines.back().starts_with("RESULT ")) << r.out;
  // "RESULT " has seven characters, and the JSON follows it.
  const Json rec = core::json::parse(lines.back().substr(7));
  EXPECT_EQ(rec["runs"], Json::array({run}));
  // Without a name the file gets the default one, and nothing else may be left in the folder.
  EXPECT_EQ(names_in(usb), std::vector<std::string>{"Vekra file.vekra"});
  const std::string ledger = core::fs::try_read(fs::path(bridge::ctx().RUNS) / run / "files.json").value_or("");
  EXPECT_NE(ledger.find("\"vekra\""), std::string::npos) << ledger;

  // Another computer's folders take it in.
  const fs::path other_runs = vekra_test::fresh_dir("share-other-runs");
  const fs::path other_data = vekra_test::fresh_dir("share-other-data");
  // Only the runs and data folders differ, which is what makes the second run another computer for
  // the engine.
  Env there = env;
  there["VEKRA_RUNS"] = other_runs.string();
  there["VEKRA_DATA"] = other_data.string();
  r = engine_word({"install", (usb / "Vekra file.vekra").string()}, "", there);
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  const auto got = core::text::splitlines(r.out);
  // The check for an empty list comes first, because back() on one is undefined.
  ASSERT_TRUE(!got.empty() && got.back().starts_with("RESULT ")) << r.out;
  const Json installed = core::json::parse(got.back().substr(7));
  // The crawl keeps its folder name when it is installed.
  EXPECT_EQ(installed["added"], Json::array({run})) << installed.dump();
  EXPECT_TRUE(fs::is_regular_file(other_runs / run / "crawl.sqlite"));

  // No file there: the module's failure, no result line.
  r = engine_word({"install", (usb / "none.vekra").string()}, "", there);
  EXPECT_NE(r.code, 0);
  // A reader that waits for the result line must not find one after a failure, so the exit code
  // and the output have to agree.
  EXPECT_EQ(r.out.find("RESULT "), std::string::npos);
}

TEST(ServerProcess, AnSftpServerIsSetUpPinnedAndSentAnExport) {
  vekra_test::Sshd d;
  // The usable function gives a reason when the server cannot run here and an empty string when it
  // can. The test is then skipped with that reason.
  if (!d.usable().empty()) GTEST_SKIP() << d.usable();
  orch_test::Folders f("server-process");
  const std::string run = small_crawl("20260101-0900-site");
  const Env env = {{"VEKRA_RUNS", bridge::ctx().RUNS}, {"VEKRA_DATA", bridge::ctx().DATA}, {"VEKRA_SECRETS_FILE", "1"}};
  // The form's values are passed as text, the port included, and the protocol has blanks to be
  // trimmed. The password goes with the key file as its passphrase.
  const Json setup = {{"protocol", " sftp "}, {"host", "127.0.0.1"},         {"port", std::to_string(d.port())},
                      {"user", "root"},       {"key", d.key(true).string()}, {"password", "pp"},
                      {"folder", "/in"}};
  auto r = engine_word({"tracker", "connect", "server"}, core::json::dumps(setup), env);
  ASSERT_EQ(r.code, 0) << r.err;
  const Json answer = core::json::parse(r.out);
  EXPECT_EQ(answer["ok"], true) << r.out;
  // The answer says that a key is in use, as a plain true, and does not give its path.
  EXPECT_EQ(answer["key"], true);
  // The stored record pins the host key; no answer shows it, the key path
  // or the passphrase.
  const auto kept = bridge::server_conf();
  ASSERT_TRUE(kept);
  // The fingerprint was not part of the setup. It was learned from the server during connect and
  // stored for later comparison.
  EXPECT_EQ((*kept)["fingerprint"], d.fingerprint());
  // The server's root is the jail folder, so the remote folder "/in" is the folder "in" inside it.
  EXPECT_TRUE(fs::is_directory(d.jail() / "in"));

  r = engine_word({"export", run, "csv", "--to", "server"}, "", env);
  ASSERT_EQ(r.code, 0) << r.err;
  const Json sent = core::json::parse(r.out);
  EXPECT_EQ(sent["to"], "sftp://127.0.0.1");
  // An empty list would let the loop below pass without a single check.
  ASSERT_FALSE(sent["files"].empty());
  for (const auto& file : sent["files"]) {
    const std::string name = file["name"];
    // The remote address leaves out the port and keeps the blank in the folder name as it is.
    EXPECT_EQ(file["remote"], "sftp://127.0.0.1/in/Vekra exports/" + name);
    EXPECT_FALSE(file.contains("path"));
    EXPECT_TRUE(fs::is_regular_file(d.jail() / "in" / "Vekra exports" / name)) << name;
  }
  for (const std::string& shown : {r.out, r.err, answer.dump()}) {
    EXPECT_EQ(shown.find(d.fingerprint()), std::string::npos);
    EXPECT_EQ(shown.find(d.key(true).string()), std::string::npos);
    // The passphrase is searched for with its quotes, as it would stand in JSON. Two bare letters
    // could turn up inside another word.
    EXPECT_EQ(shown.find("\"pp\""), std::string::npos);
  }

  // Another key at the same address: refused before the login.
  Json changed = *kept;
  // A well-formed fingerprint that is not the server's: SHA-256 gives 32 bytes, which are 43
  // characters of base64 without padding. The rest of the record stays valid, so the pin is the
  // one thing that can fail.
  changed["fingerprint"] = "SHA256:" + std::string(43, 'A');
  // Written to the item that holds the export server's record, so the next export reads the
  // changed pin.
  ASSERT_TRUE(bridge::keep_record(bridge::ctx().UPLOAD_ITEM, "Vekra export server", changed));
  r = engine_word({"export", run, "csv", "--to", "server"}, "", env);
  EXPECT_NE(r.code, 0);
  // The message is compared up to the bracket, because what follows is specific to the run.
  EXPECT_NE(r.err.find("the server's key changed ("), std::string::npos) << r.err;
}

}  // namespace
