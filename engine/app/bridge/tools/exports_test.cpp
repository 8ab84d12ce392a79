// The exports as a user runs them: `exportall RUN` in an engine process,
// its files read back with Python's csv module and counted with sqlite3.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/bridge/base/base.h"
#include "app/bridge/pages/test_crawl.h"
#include "app/bridge/tools/tools.h"
#include "core/errors.h"
#include "core/fs.h"
#include "core/json.h"
#include "core/process.h"
#include "core/text.h"
#include "tests/support/small_drive.h"
#include "tests/support/test_env.h"
#include "vekra_crawldb/vekra_crawldb.h"
#include "vekra_pack/vekra_pack.h"

namespace {

namespace fs = std::filesystem;
using core::Json;
using vekra_test::CrawlFixture;

const char* const TITLE = "Shoes, \"red\"\nand blue";

void fill(CrawlFixture& f, bool pos, bool sitemaps) {
  f.page({.url = "https://ex.test:8443/",
          .body = "<html><head><title>Home</title></head><body>x</body></html>",
          .links = {"https://ex.test:8443/a", "https://ex.test:8443/never"},
          .title = std::string(TITLE)});
  f.page({.url = "https://ex.test:8443/a",
          .body = "<html><body>a</body></html>",
          .title = std::string("=HYPERLINK(\"x\")")});
  for (int status : {299, 300, 399, 400})
    f.page({.url = "https://ex.test:8443/s" + std::to_string(status),
            .status = status,
            .ctype = "text/html",
            .body = "<html></html>",
            .redirect_to = status / 100 == 3 ? "https://ex.test:8443/" : ""});
  f.resource("https://ex.test:8443/", "https://ex.test:8443/app.js");
  f.resource("https://ex.test:8443/", "https://ex.test:8443/s400");
  // Links to other sites, another server of the host (its default port)
  // among them, and to the www twin of the site on its port.
  for (const char* to : {"https://other.test/x", "https://ex.test/elsewhere", "https://sub.ex.test:8443/",
                         "https://www.ex.test:8443/twin"})
    f.link("https://ex.test:8443/a", to);
  f.exec("UPDATE links SET anchor='@cmd' WHERE dst='https://ex.test:8443/a'");
  if (pos) f.exec("UPDATE links SET pos='menu'");
  else f.exec("ALTER TABLE links DROP COLUMN pos");
  f.check_run({.check_id = "title_long", .judged = 6, .findings = 2, .title = "Long title"});
  f.check_run({.check_id = "quiet", .judged = 6, .title = "Nothing flagged"});
  f.finding("title_long", "https://ex.test:8443/", "+1 too long");
  f.finding("title_long", "https://ex.test:8443/", "again");
  f.finding("orphan_check", "https://ex.test:8443/a", "-x");
  if (sitemaps) {
    f.sitemap({.url = "https://ex.test:8443/sitemap.xml", .n_urls = 2});
    f.sitemap_entry("https://ex.test:8443/sitemap.xml", "https://ex.test:8443/");
    f.sitemap_entry("https://ex.test:8443/sitemap.xml", "https://ex.test:8443/a");
  } else {
    f.drop_table("sitemap_entries");
    f.drop_table("sitemaps");
  }
}

core::process::Result engine(const std::vector<std::string>& args, const std::string& input,
                             const fs::path& downloads) {
  core::process::Options o;
  o.argv = {vekra_test::engine_bin()};
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  o.env["VEKRA_RUNS"] = bridge::ctx().RUNS;
  o.env["VEKRA_DATA"] = bridge::ctx().DATA;
  o.env["VEKRA_DOWNLOADS"] = downloads.string();
  o.stdin_data = input;
  o.timeout = 120;
  return core::process::run(o);
}

// Every CSV file of a folder as Python's csv module reads it (utf-8-sig):
// {name: [[field, ...], ...]}.
Json read_csvs(const fs::path& folder) {
  core::process::Options o;
  o.argv = {"python3", "-c",
            "import csv, json, os, sys\n"
            "d = sys.argv[1]\n"
            "out = {}\n"
            "for n in sorted(os.listdir(d)):\n"
            "    with open(os.path.join(d, n), newline='', encoding='utf-8-sig') as f:\n"
            "        out[n] = list(csv.reader(f))\n"
            "print(json.dumps(out))\n",
            folder.string()};
  o.timeout = 60;
  auto r = core::process::run(o);
  EXPECT_EQ(r.code, 0) << r.err;
  return core::json::parse(r.out);
}

long long sqlite_count(const fs::path& db, const std::string& sql) {
  core::process::Options o;
  o.argv = {"sqlite3", "-readonly", db.string(), sql};
  o.timeout = 60;
  auto r = core::process::run(o);
  EXPECT_EQ(r.code, 0) << r.err;
  return std::stoll(core::text::strip(r.out));
}

TEST(ExportAll, CsvFilesReadBackAndCountAsTheDatabase) {
  struct Case {
    const char* name;
    bool pos, sitemaps;
  } cases[] = {{"links with positions and sitemaps", true, true},
               {"an older crawl: no pos, no sitemaps", false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string run = std::string("ex-") + (c.pos ? "new" : "old");
    const fs::path crawl =
        vekra_test::bridge_crawl(run, "https://ex.test:8443/", [&](CrawlFixture& f) { fill(f, c.pos, c.sitemaps); });
    const fs::path downloads = vekra_test::fresh_dir("ex-downloads"), out = vekra_test::fresh_dir("ex-out") / "sync";
    auto r = engine({"exportall", "elsewhere/" + run}, core::json::dumps(Json{{"to", out.string()}}), downloads);
    ASSERT_EQ(r.code, 0) << r.err;
    const Json a = core::json::parse(r.out);
    const fs::path folder = out / ("Vekra export ex.test_8443 " + run);
    EXPECT_EQ(a["folder"], folder.string());
    EXPECT_EQ(a["to"], out.string());
    EXPECT_FALSE(fs::exists(downloads / folder.filename()));
    std::vector<std::string> names;
    for (const auto& f : a["files"]) names.push_back(f["name"]);
    std::vector<std::string> want = {"urls.csv",           "flags.csv",     "checks.csv",   "tickets.csv",
                                     "internal_links.csv", "redirects.csv", "resources.csv"};
    if (c.sitemaps) want.insert(want.end(), {"sitemaps.csv", "sitemap_urls.csv"});
    EXPECT_EQ(names, want);

    const Json csv = read_csvs(folder);
    ASSERT_EQ(csv.size(), want.size());
    for (const auto& f : a["files"])
      EXPECT_EQ(csv[f["name"].get<std::string>()].size(), f["rows"].get<size_t>() + 1) << f;
    const fs::path db = crawl / "crawl.sqlite";
    struct Count {
      const char* file;
      const char* sql;
    } counts[] = {{"urls.csv", "SELECT count(*) FROM responses"},
                  {"internal_links.csv",
                   "SELECT count(*) FROM links WHERE dst NOT IN ('https://other.test/x', "
                   "'https://ex.test/elsewhere', 'https://sub.ex.test:8443/')"},
                  {"redirects.csv", "SELECT count(*) FROM responses WHERE status BETWEEN 300 AND 399"},
                  {"resources.csv", "SELECT count(*) FROM resources"},
                  {"sitemap_urls.csv", "SELECT count(*) FROM sitemap_entries"}};
    for (const auto& n : counts)
      if (csv.contains(n.file)) {
        EXPECT_EQ(csv[n.file].size() - 1, sqlite_count(db, n.sql)) << n.file;
      }

    // The title keeps its comma, quotes and line feed; crawled text that a
    // spreadsheet would run gets its apostrophe, the URLs stay.
    const Json& urls = csv["urls.csv"];
    EXPECT_EQ(urls[0].size(), 14u);
    std::map<std::string, Json> by_url;
    for (size_t i = 1; i < urls.size(); ++i) by_url[urls[i][0]] = urls[i];
    EXPECT_EQ(by_url["https://ex.test:8443/"][7], TITLE);
    EXPECT_EQ(by_url["https://ex.test:8443/"][13], "2");
    EXPECT_EQ(by_url["https://ex.test:8443/a"][7], "'=HYPERLINK(\"x\")");
    EXPECT_EQ(by_url["https://ex.test:8443/a"][13], "1");
    EXPECT_EQ(by_url["https://ex.test:8443/a"][12], "");
    std::vector<std::string> redirects;
    for (size_t i = 1; i < csv["redirects.csv"].size(); ++i) redirects.push_back(csv["redirects.csv"][i][1]);
    std::sort(redirects.begin(), redirects.end());
    EXPECT_EQ(redirects, (std::vector<std::string>{"300", "399"}));
    // Only links between pages of the site: the www twin on the site's port
    // is the site, another host or port is not.
    std::set<std::string> dsts;
    for (size_t i = 1; i < csv["internal_links.csv"].size(); ++i) dsts.insert(csv["internal_links.csv"][i][1]);
    EXPECT_EQ(dsts, (std::set<std::string>{"https://ex.test:8443/a", "https://ex.test:8443/never",
                                           "https://www.ex.test:8443/twin"}));
    for (size_t i = 1; i < csv["internal_links.csv"].size(); ++i) {
      const Json& l = csv["internal_links.csv"][i];
      EXPECT_EQ(l[4], c.pos ? "menu" : "");
      if (l[1] == "https://ex.test:8443/a") {
        EXPECT_EQ(l[2], "'@cmd");
      }
      if (l[1] == "https://ex.test:8443/never") {
        EXPECT_EQ(l[5], "");
      }
    }
    // Flags: the evidence is guarded; a finding of a check the pack does
    // not list has empty check and category. Checks: only those that flagged.
    const Json& flags = csv["flags.csv"];
    ASSERT_EQ(flags.size(), 4u);
    bool orphan = false;
    for (size_t i = 1; i < flags.size(); ++i) {
      if (flags[i][0] == "orphan_check") {
        orphan = true;
        EXPECT_EQ(flags[i][1], "");
        EXPECT_EQ(flags[i][5], "'-x");
      }
      if (flags[i][5] == "'+1 too long") {
        EXPECT_EQ(flags[i][1], "Long title");
      }
    }
    EXPECT_TRUE(orphan);
    ASSERT_EQ(csv["checks.csv"].size(), 2u);
    EXPECT_EQ(csv["checks.csv"][1][0], "title_long");
    EXPECT_EQ(csv["checks.csv"][1][4], "1");

    // The files list of the site shows the export where it now is.
    auto listed = engine({"files", "get", "ex.test:8443"}, "", downloads);
    ASSERT_EQ(listed.code, 0) << listed.err;
    const Json l = core::json::parse(listed.out);
    ASSERT_FALSE(l["files"].empty()) << l;
    EXPECT_EQ(l["files"][0]["path"], folder.string());
    EXPECT_EQ(l["files"][0]["kind"], "all");
    EXPECT_EQ(l["files"][0]["folder"], true);
    EXPECT_EQ(l["files"][0]["gone"], false);
    EXPECT_EQ(l["files"][0]["run"], run);
  }
}

TEST(ExportAll, TheSameCrawlExportsIntoTheSameFolderAndMarkdownIsEmptiedFirst) {
  vekra_test::bridge_crawl("ex-again", "https://again.test/", [](CrawlFixture& f) { fill(f, true, false); });
  const fs::path downloads = vekra_test::fresh_dir("ex-again-downloads");
  const fs::path folder = downloads / "Vekra export again.test ex-again";
  fs::create_directories(folder);
  core::fs::write_atomic(folder / "mine.txt", "kept");
  core::fs::write_atomic(folder / "urls.csv", "old");
  auto r = engine({"exportall", "ex-again"}, "", downloads);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(core::fs::read_file(folder / "mine.txt"), "kept");
  EXPECT_NE(core::fs::read_file(folder / "urls.csv"), "old");
  EXPECT_FALSE(core::json::parse(r.out).contains("to"));

  const fs::path md = downloads / "Vekra Markdown again.test ex-again";
  fs::create_directories(md / "blog");
  fs::create_directories(md / "my notes");
  core::fs::write_atomic(md / "stale.md", "x");
  core::fs::write_atomic(md / "blog" / "old-post.MD", "x");
  core::fs::write_atomic(md / "notes.txt", "the user's own");
  core::fs::write_atomic(md / "my notes" / "plan.docx", "the user's own");
  r = engine({"exportall", "ex-again"}, R"({"format": "markdown"})", downloads);
  ASSERT_EQ(r.code, 0) << r.err;
  const Json a = core::json::parse(r.out);
  EXPECT_EQ(a["folder"], md.string());
  ASSERT_EQ(a["files"].size(), 1u);
  EXPECT_EQ(a["files"][0]["name"], "_index.md");
  EXPECT_EQ(a["files"][0]["rows"], a["pages"]);
  EXPECT_FALSE(fs::exists(md / "stale.md"));
  EXPECT_FALSE(fs::exists(md / "blog"));
  EXPECT_TRUE(fs::exists(md / "_index.md"));
  // What the user put in the folder stays, as in the CSV folder.
  EXPECT_EQ(core::fs::read_file(md / "notes.txt"), "the user's own");
  EXPECT_EQ(core::fs::read_file(md / "my notes" / "plan.docx"), "the user's own");

  auto missing = engine({"exportall", "no-such-run"}, "", downloads);
  EXPECT_EQ(missing.code, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err, "no crawl named no-such-run in the crawls folder\n");
}

// Every file below a folder by its path relative to it.
std::map<std::string, std::string> files_below(const fs::path& folder) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file()) out[e.path().lexically_relative(folder).string()] = core::fs::read_file(e.path());
  return out;
}

// The export of everything reading the pack record by record writes the
// files of the pack built whole, byte for byte: over a crawl with templates,
// tickets, search and AI rows, link scores and extracted values, the CSV
// fixture above (links with and without positions, a finding of an unlisted
// check) and a crawl of no pages.
TEST(ExportAll, AStreamedPackWritesTheFilesOfTheWholeDocument) {
  const fs::path runs = bridge::ctx().RUNS;
  {
    const fs::path whole = runs / "ex-same-whole";
    fs::remove_all(whole);
    vekra_test::whole_crawl(whole);
    const std::string S = vekra_test::WHOLE_SITE;
    core::fs::write_atomic(whole / "link_score.json", R"({")" + S + R"(": 3.5, ")" + S + R"(about": null})");
    core::fs::write_atomic(
        whole / "extractions.json",
        R"({"values": {"price": {")" + S + R"(": "=9.99, \"net\""}, "sku": {")" + S + R"(about": 12}}})");
  }
  vekra_test::bridge_crawl("ex-same-new", "https://ex.test:8443/", [](CrawlFixture& f) { fill(f, true, true); });
  vekra_test::bridge_crawl("ex-same-old", "https://ex.test:8443/", [](CrawlFixture& f) { fill(f, false, false); });
  vekra_test::bridge_crawl("ex-same-empty", "https://empty.test/", [](CrawlFixture&) {});
  using Open = std::function<vekra_pack::Stream(const std::string&)>;
  const Open streamed = [](const std::string& crawl) { return vekra_pack::Stream::open(crawl); };
  const Open whole = [](const std::string& crawl) { return vekra_pack::Stream::of(vekra_pack::pack_document(crawl)); };
  auto export_with = [](const std::string& run, const Open& open, const fs::path& downloads) {
    ::setenv("VEKRA_DOWNLOADS", downloads.c_str(), 1);
    Json r = bridge::export_all(run, Json::object(), open);
    ::unsetenv("VEKRA_DOWNLOADS");
    return r;
  };
  for (const char* run : {"ex-same-whole", "ex-same-new", "ex-same-old", "ex-same-empty"}) {
    SCOPED_TRACE(run);
    const fs::path a = vekra_test::fresh_dir("ex-same-a"), b = vekra_test::fresh_dir("ex-same-b");
    Json ra = export_with(run, streamed, a), rb = export_with(run, whole, b);
    EXPECT_EQ(ra["files"], rb["files"]);
    EXPECT_EQ(fs::path(ra["folder"].get<std::string>()).lexically_relative(a),
              fs::path(rb["folder"].get<std::string>()).lexically_relative(b));
    const auto fa = files_below(a), fb = files_below(b);
    ASSERT_EQ(fa.size(), fb.size());
    EXPECT_GE(fa.size(), 7u);
    for (const auto& [name, bytes] : fb) {
      ASSERT_TRUE(fa.count(name)) << name;
      EXPECT_EQ(fa.at(name), bytes) << name;
    }
  }
}

// An export that fails midway (a finding the pack cannot give, as a full
// disk or a kill would cut it) leaves no folder under the export's name and
// no part of it; an earlier export of the crawl stays as it was.
TEST(ExportAll, AnExportCutShortLeavesNoFolderUnderItsName) {
  vekra_test::bridge_crawl("ex-cut", "https://cut.test/", [](CrawlFixture& f) { fill(f, true, false); });
  const fs::path downloads = vekra_test::fresh_dir("ex-cut-downloads");
  const std::function<vekra_pack::Stream(const std::string&)> broken = [](const std::string& crawl) {
    Json doc = vekra_pack::pack_document(crawl);
    doc["findings"].push_back(Json{{"url", "https://cut.test/"}});  // no check: refused after the first rows
    return vekra_pack::Stream::of(std::move(doc));
  };
  ::setenv("VEKRA_DOWNLOADS", downloads.c_str(), 1);
  EXPECT_ANY_THROW(bridge::export_all("ex-cut", Json::object(), broken));
  EXPECT_TRUE(fs::is_empty(downloads));
  const Json done = bridge::export_all("ex-cut", Json::object());
  const fs::path folder = downloads / "Vekra export cut.test ex-cut";
  EXPECT_EQ(done["folder"], folder.string());
  const std::string urls = core::fs::read_file(folder / "urls.csv");
  EXPECT_ANY_THROW(bridge::export_all("ex-cut", Json::object(), broken));
  ::unsetenv("VEKRA_DOWNLOADS");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(downloads)) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{folder.filename().string()});
  EXPECT_EQ(core::fs::read_file(folder / "urls.csv"), urls);
}

// An export of a crawl while another export of it is being written is
// refused in a sentence, for the CSV folder and the Markdown alike; the
// other one's part is not touched.
TEST(ExportAll, TwoExportsOfOneCrawlAtOnceAreToldInASentence) {
  vekra_test::bridge_crawl("ex-busy", "https://busy.test/", [](CrawlFixture& f) { fill(f, true, false); });
  const fs::path downloads = vekra_test::fresh_dir("ex-busy-downloads");
  const std::pair<const char*, const char*> kinds[] = {
      {"Vekra export busy.test ex-busy", "{}"},
      {"Vekra Markdown busy.test ex-busy", R"({"format": "markdown"})"},
  };
  for (const auto& [name, request] : kinds) {
    SCOPED_TRACE(name);
    core::fs::PartDir other(downloads / name);
    core::fs::write_atomic(other.path() / "flags.csv", "being written");
    const auto r = engine({"exportall", "ex-busy"}, request, downloads);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, std::string(request[1] == '}' ? "An export" : "A Markdown export") +
                         " of this crawl is already being written: wait for it to end, then try again.\n");
    EXPECT_EQ(core::fs::read_file(other.path() / "flags.csv"), "being written");
  }
}

// A crawl whose tickets step (or checks) did not finish keeps the tickets of
// an earlier run: the export writes no tickets.csv of them, and its answer
// says which step failed and what to do, as the report pack says it.
TEST(ExportAll, AFailedStepsTicketsAreNotExported) {
  struct Case {
    const char* name;
    const char* failed;  // nullptr: every step finished
  } cases[] = {{"tickets failed", "tickets"}, {"checks failed", "checks"}, {"all finished", nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vekra_test::bridge_crawl("ex-failed", "https://ex.test:8443/", [&](CrawlFixture& f) {
      fill(f, true, false);
      f.ticket({.check_id = "title_long", .template_name = "home", .severity = "fail", .urls = 61});
      if (c.failed) f.setting("failed_step", c.failed);
    });
    const fs::path downloads = vekra_test::fresh_dir("ex-failed-downloads");
    ::setenv("VEKRA_DOWNLOADS", downloads.c_str(), 1);
    const Json r = bridge::export_all("ex-failed", Json::object());
    ::unsetenv("VEKRA_DOWNLOADS");
    const fs::path folder = r["folder"].get<std::string>();
    EXPECT_EQ(fs::exists(folder / "tickets.csv"), c.failed == nullptr);
    EXPECT_TRUE(fs::exists(folder / "urls.csv"));
    if (c.failed) {
      EXPECT_EQ(r["failed_step"]["step"], c.failed) << r;
      EXPECT_EQ(r["failed_step"]["said"], vekra_crawldb::settings::failed_step_sentence(c.failed) + ".");
      for (const auto& file : r["files"]) EXPECT_NE(file["name"], "tickets.csv");
    } else {
      EXPECT_FALSE(r.contains("failed_step"));
      EXPECT_NE(core::fs::read_file(folder / "tickets.csv").find("title_long"), std::string::npos);
    }
  }
}

// An export onto a full Downloads drive leaves no folder there, nor a part;
// the sentence names the file whose write failed (in the part) and the
// export's folder it was for.
TEST(ExportAll, AnExportOntoAFullDriveLeavesNoFolder) {
  vekra_test::bridge_crawl("ex-full", "https://full.test/", [](CrawlFixture& f) {
    fill(f, true, false);
    for (int i = 0; i < 400; ++i)
      f.finding("title_long", "https://full.test/p" + std::to_string(i), std::string(600, 'e') + std::to_string(i));
  });
  const fs::path downloads = vekra_test::fresh_dir("ex-full-downloads") / "Downloads";
  const int rc = vekra_test::on_small_drive(downloads, 64 * 1024, [&] {
    ::setenv("VEKRA_DOWNLOADS", downloads.c_str(), 1);
    try {
      bridge::export_all("ex-full", Json::object());
      return 1;
    } catch (const core::ExitRequest& e) {
      const std::string said = e.message.value_or("");
      const std::string folder = (downloads / "Vekra export full.test ex-full").string();
      if (!said.starts_with("cannot write " + folder + ".part/") ||
          said.find(".csv while making the export " + folder + ": check the free disk space") == std::string::npos) {
        std::fprintf(stderr, "%s\n", said.c_str());
        return 4;
      }
    }
    return fs::is_empty(downloads) ? 0 : 3;
  });
  if (rc == vekra_test::SMALL_DRIVE_UNAVAILABLE) GTEST_SKIP() << "no mount namespace here";
  EXPECT_EQ(rc, 0);
}

}  // namespace
