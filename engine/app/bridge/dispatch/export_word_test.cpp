// The export word: its targets over stand-in deliveries, and the engine
// program's answers and exit statuses.
#include "app/bridge/dispatch/export_word.h"

#include <gtest/gtest.h>

#include "core/fs.h"
#include "core/process.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/test_env.h"
#include "vekra_pack/vekra_pack.h"

namespace bridge::dispatch {
namespace {

namespace fs = std::filesystem;
using core::Json;

// A crawls folder with the crawl "shop" of two tickets.
fs::path runs_with_shop(const std::string& name) {
  // Each test passes its own folder name, so one test's exports cannot turn up in another's
  // checks.
  const fs::path runs = vekra_test::fresh_dir(name);
  const fs::path run = runs / "shop";
  {
    // The block ends the fixture's life once the crawl is finished, before the tickets are added
    // and the crawl is read.
    vekra_test::CrawlFixture f(run, "https://shop.test/");
    f.page({.url = "https://shop.test/", .body = "<html><head><title>t</title></head></html>"});
    f.rendered("https://shop.test/", "<html></html>");
    f.finish();
  }
  fs::create_directories(run / "tickets");
  // The first ticket has no "kind" and the second has one, so an export of this crawl meets both
  // shapes.
  core::fs::write_atomic(run / "tickets" / "tickets.json",
                         R"([{"key": "a|x", "check": "a", "summary": "S1", "description": "d", "urls": 0,
                              "template": "x", "source": ""},
                             {"key": "b|x", "check": "b", "summary": "S2", "description": "d", "urls": 0,
                              "template": "x", "source": "", "kind": "Review"}])");
  return runs;
}

ExportServices services(const fs::path& runs) {
  ExportServices s;
  s.exp.pack = [](const std::string& run) { return vekra_pack::Stream::open(run); };
  s.runs = runs.string();
  s.downloads = (runs / "dl").string();
  s.drives = [] {
    // One place is on and one is off, so the list test can tell "places" from "all_places".
    return Json{{"places", Json::array({{{"id", "downloads"}, {"on", true}}, {{"id", "dropbox"}, {"on", false}}})}};
  };
  s.server_status = [] { return Json{{"set", false}}; };
  s.server_conf = [] { return std::optional<Json>(); };
  s.filed = [](const std::vector<std::string>& runs, const std::string& kind, const Json& rec) {
    Json r = rec;
    // Adds the arguments filed was called with to the answer, where a test can read them.
    r["filed_as"] = Json::array({runs.at(0), kind});
    return r;
  };
  return s;
}

Json opts(const std::string& run, const std::string& dest, const std::string& to, bool list = false) {
  return Json{{"run", run}, {"dest", dest}, {"list", list}, {"to", to}};
}

// Returns the refusal's sentence, or "no stop" when fn returns normally, so a case that wrongly
// succeeds fails its comparison. Exceptions of other types pass through to the test framework.
std::string stop_of(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const core::ExitRequest& e) {
    return e.what();
  }
  return "no stop";
}

TEST(ExportWord, ListsToolsPlacesAndServer) {
  const fs::path runs = runs_with_shop("export-word-list");
  // The empty run shows that the list is answered before a crawl is looked for.
  const Json a = export_word(opts("", "", "", true), services(runs));
  EXPECT_EQ(a["dests"].size(), 16u);
  EXPECT_EQ(a["places"], Json::array({{{"id", "downloads"}, {"on", true}}}));
  EXPECT_EQ(a["all_places"].size(), 2u);
  EXPECT_EQ(a["server"], Json({{"set", false}}));
}

TEST(ExportWord, Refusals) {
  const fs::path runs = runs_with_shop("export-word-refuse");
  ExportServices s = services(runs);
  // The rows also fix the order of the checks: "gone" with target "server" stops at the crawl,
  // while "x/shop" is accepted as the crawl "shop" and stops only at the missing server.
  struct Case {
    const char* name;
    Json o;
    std::string want;
  } cases[] = {
      {"missing crawl", opts("gone", "asana", "server"), "no crawl named gone in runs/"},
      {"dot dot", opts("..", "asana", ""), "no crawl named .. in runs/"},
      {"no server", opts("x/shop", "asana", "server"), "no export server is set up"},
      {"relative folder", opts("shop", "asana", "rel/out"), "no such folder: rel/out"},
      {"parent missing", opts("shop", "asana", (runs / "no" / "out").string()),
       "no such folder: " + (runs / "no" / "out").string()},
      {"unknown tool", opts("shop", "nope", (runs / "o").string()), "no export for nope; known: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the start is compared, because the unknown-tool sentence goes on with the known tools.
    EXPECT_TRUE(stop_of([&] { export_word(c.o, s); }).starts_with(c.want));
  }
  // The parent of this folder exists, so the target passed its check; the unknown tool still must
  // not leave the folder behind.
  EXPECT_FALSE(fs::exists(runs / "o"));
}

TEST(ExportWord, FolderServerAndDriveTargets) {
  const fs::path runs = runs_with_shop("export-word-targets");
  ExportServices s = services(runs);

  // A new folder whose parent exists: written there, paths kept.
  const fs::path out = runs / "new";
  // The crawl is found by "shop" alone, yet the record keeps "anything/shop" as it was typed.
  Json r = export_word(opts("anything/shop", "asana", out.string()), s);
  EXPECT_EQ(r["to"], out.string());
  EXPECT_EQ(r["filed_as"], Json::array({"anything/shop", "export:asana"}));
  EXPECT_TRUE(fs::exists(r["files"][0]["path"].get<std::string>()));

  // The server: the upload's records replace the files, without paths.
  std::string sent_from;
  s.server_conf = [] {
    return std::optional<Json>(Json{{"protocol", "sftp"}, {"host", "h.test"}, {"password", "pw"}});
  };
  s.upload = [&](const Json& files, const Json& conf) {
    EXPECT_EQ(conf["password"], "pw");
    // The copy still holds "path" when it is returned, so its absence in the answer below proves
    // that the word removed it.
    Json out = files;
    for (auto& f : out) {
      sent_from = f["path"].get<std::string>();
      // The file must exist while the upload runs; the same path is checked again after the word
      // returns, when it must be gone.
      EXPECT_TRUE(fs::exists(sent_from));
      f["remote"] = "sftp://h.test/Vekra exports/" + f["name"].get<std::string>();
    }
    return out;
  };
  r = export_word(opts("shop", "asana", "server"), s);
  EXPECT_EQ(r["to"], "sftp://h.test");
  EXPECT_FALSE(r["files"][0].contains("path"));
  EXPECT_TRUE(r["files"][0]["remote"].get<std::string>().starts_with("sftp://h.test/Vekra exports/"));
  EXPECT_FALSE(fs::exists(sent_from));  // the temporary folder is gone
  // Searches the whole answer, so the temporary path may not survive in another member either.
  EXPECT_EQ(r.dump().find(sent_from), std::string::npos);

  // Drive: the account after the prefix; a file without an answer gets
  // empty remote and url.
  std::string account;
  s.drive_upload = [&](const Json& sends, const std::string& a) {
    account = a;
    // Two members mean that just the name and path were sent.
    EXPECT_EQ(sends[0].size(), 2u);
    // An empty answer leaves the file unmatched, which leads to the empty "remote" and "url"
    // checked below.
    return Json::array();
  };
  r = export_word(opts("shop", "asana", "gdrive:a@example.test"), s);
  EXPECT_EQ(account, "a@example.test");
  EXPECT_EQ(r["to"], "gdrive");
  EXPECT_EQ(r["account"], "a@example.test");
  EXPECT_EQ(r["files"][0]["remote"], "");
  EXPECT_EQ(r["files"][0]["url"], "");
  EXPECT_FALSE(r["files"][0].contains("path"));
  // A failed upload still removes the temporary folder and records nothing.
  s.drive_upload = [&](const Json& sends, const std::string&) -> Json {
    // The path is kept before the throw, as there is no answer to read it from afterwards.
    sent_from = sends[0]["path"].get<std::string>();
    throw vekra_export::Stop("Google Drive is not reachable: check the internet connection, then try again.");
  };
  // The export module's Stop has to be caught as a core::ExitRequest here for its sentence to come
  // back.
  EXPECT_TRUE(stop_of([&] { export_word(opts("shop", "asana", "gdrive:a@example.test"), s); }).starts_with("Google"));
  EXPECT_FALSE(fs::exists(sent_from));
}

TEST(ExportWord, EngineAnswers) {
  const fs::path runs = runs_with_shop("export-word-engine");
  const fs::path out = runs / "out\xC3\xA9";
  auto run = [&](std::vector<std::string> args) {
    core::process::Options o;
    o.argv = {vekra_test::engine_bin(), "export"};
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    // Both folders are set through the environment of the child process, so it finds the fixture's
    // crawl and its Downloads folder lies inside the test folder.
    o.env["VEKRA_RUNS"] = runs.string();
    o.env["VEKRA_DOWNLOADS"] = (runs / "dl").string();
    o.timeout = 120;
    return core::process::run(o);
  };
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int code;
    std::string has;
  } cases[] = {
      {"list", {"--list"}, 0, "\"dests\": [{\"id\": \"jira\""},
      {"no crawl", {"gone", "asana"}, 1, "no crawl named gone in runs/"},
      {"export", {"shop", "basecamp", "--to", out.string()}, 0, "out\\u00e9"},
      {"server", {"shop", "asana", "--to", "server"}, 1, "no export server is set up"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = run(c.args);
    EXPECT_EQ(r.code, c.code) << r.err;
    // A refusal must leave standard output empty and put its sentence on standard error; a success
    // must end its JSON object with one line end.
    if (c.code) {
      EXPECT_EQ(r.out, "");
      EXPECT_NE(r.err.find(c.has), std::string::npos) << r.err;
    } else {
      EXPECT_NE(r.out.find(c.has), std::string::npos) << r.out;
      EXPECT_TRUE(r.out.ends_with("}\n"));
    }
  }
}

}  // namespace
}  // namespace bridge::dispatch
