// A data folder and a crawls folder for the share-link tests, built by code:
//
//   crawls   shop.test: r-shop-1, r-shop-3, r-shop-2 (started 100, 300, 200),
//            r-shop-none (no start time), r-shop-odd (start time "soon"),
//            r-shop-running (no ledger.json), _hidden and .dot (skipped);
//            localhost:8080 in the folder "a#b%c"; blog.shop.test
//   projects _projects.json: "clients" (sites b.test, a.test), "empty" (no sites)
//   files    files.json of r-shop-3: a here file, a deleted file, a folder,
//            a drive entry, an entry without "at"
//   work     DATA/plans, analyses and market for localhost:8080, under the
//            names their writers give it
//
// packable: the shop.test crawls and "a#b%c" are whole crawls (the crawl
// pack's fixture), so publishing can pack them.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "core/errors.h"
#include "core/fs.h"
#include "core/json.h"
#include "core/sqlite.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/test_env.h"
#include "vekra_link/vekra_link.h"

namespace vekra_link_test {

namespace fs = std::filesystem;
using core::Json;

// The sentence f refuses with, "" when it returns.
template <class F>
std::string message_of(F&& f) {
  try {
    f();
  } catch (const core::ExitRequest& e) {
    return e.message.value_or("");
  }
  return "";
}

inline void write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

struct Folders {
  fs::path root, runs, data, files;
  vekra_link::Settings settings;
  std::vector<std::string> notes;

  explicit Folders(bool packable = false, const std::string& name = "link") {
    root = vekra_test::fresh_dir(name);
    runs = root / "runs";
    data = root / "data";
    files = root / "exports";
    fs::create_directories(runs);
    fs::create_directories(data);
    fs::create_directories(files);
    settings.RUNS = runs.string();
    settings.DATA = data.string();
    settings.mirror.data = settings.DATA;
    settings.mirror.env = [](const std::string&) { return std::nullopt; };
    settings.mirror.secret = [](const std::string&) { return std::nullopt; };
    settings.note = [this](const std::string& n) { notes.push_back(n); };

    crawl("r-shop-1", "https://shop.test/", "100", packable);
    crawl("r-shop-3", "https://WWW.Shop.test:8443/start?x", "300", packable);
    crawl("r-shop-2", "http://shop.test/", "200", packable);
    crawl("r-shop-none", "https://shop.test/", std::nullopt, false);
    crawl("r-shop-odd", "https://shop.test/", "soon", false);
    crawl("r-shop-running", "https://shop.test/", "400", false, false);
    crawl("_hidden", "https://shop.test/", "500", false);
    crawl(".dot", "https://shop.test/", "600", false);
    crawl("a#b%c", "http://localhost:8080/", "1780322700", packable);  // 9:05 AM CDT, 1 June 2026
    crawl("r-blog", "https://blog.shop.test/", "50", false);
    write(runs / "_projects.json", R"({"folders": [
      {"id": "clients", "name": "Clients", "sites": ["b.test", "A.test"]},
      {"id": "empty", "name": "Empty", "sites": []},
      {"id": "7", "name": "Seven", "sites": ["seven.test"]}]})");

    write(files / "report.pdf", "a report");
    write(files / "old.csv", "gone");
    fs::create_directories(files / "folder");
    write(files / "late.xlsx", "late");
    write(runs / "r-shop-3" / "files.json",
          Json{{{"where", "here"}, {"path", (files / "report.pdf").string()}, {"kind", "pdf"}, {"at", 30}},
               {{"where", "here"}, {"path", (files / "gone.csv").string()}, {"kind", "export"}, {"at", 40}},
               {{"where", "here"}, {"path", (files / "folder").string()}, {"kind", "folder"}, {"at", 41}},
               {{"where", "gdrive"}, {"path", (files / "report.pdf").string()}, {"kind", "pdf"}, {"at", 50}},
               {{"where", "here"}, {"path", (files / "late.xlsx").string()}, {"kind", nullptr}}}
              .dump());
    stored_work();
  }

  fs::path run(const std::string& name) const { return runs / name; }

  // A finished (or, without ledger, running) crawl of `start`.
  void crawl(const std::string& name, const std::string& start, const std::optional<std::string>& started,
             bool packable, bool ledger = true) {
    const fs::path dir = runs / name;
    if (packable) {
      vekra_test::whole_crawl(dir);
      core::sqlite::Db db = core::sqlite::open_rw((dir / "crawl.sqlite").string());
      db.run("UPDATE settings SET value=? WHERE key='start'", start);
      if (started) db.run("UPDATE settings SET value=? WHERE key='started_at'", *started);
      else db.run("DELETE FROM settings WHERE key='started_at'");
    } else {
      vekra_test::CrawlFixture f(dir, start);
      if (started) f.setting("started_at", *started);
      f.finish();
      if (ledger) write(dir / "ledger.json", "{}");
    }
    if (!ledger) fs::remove(dir / "ledger.json");
  }

  void stored_work() {
    // The property views name localhost:8080 "localhost_8080", the market
    // study "localhost".
    write(data / "plans" / "localhost_8080.json",
          R"({"items": [{"title": "Fix titles", "status": "open", "extra": 1}, {"check": "h1"}], "saved": 12.5})");
    const fs::path a = data / "analyses" / "localhost_8080";
    write(a / "index.json", Json{{{"file", "one.md"}, {"kind", "md"}, {"title", "One"}, {"by", "Ann"}, {"added", 5}},
                                 {{"file", "../../plans/two.txt"}, {"kind", "txt"}, {"title", nullptr}},
                                 {{"file", "big.md"}, {"kind", "md"}},
                                 {{"file", "edge.md"}, {"kind", "md"}, {"title", "Edge"}},
                                 {{"file", "one.md"}, {"kind", "MD"}},
                                 {{"file", "one.md"}, {"kind", "markdown"}},
                                 {{"file", "sub"}, {"kind", "md"}},
                                 {{"file", "missing.md"}, {"kind", "md"}}}
                                .dump());
    write(a / "one.md", "line one\r\nline two\rline three \xff end");
    write(a / "two.txt", "\xEF\xBB\xBFtwo");
    write(a / "big.md", std::string(2000000, 'b'));
    write(a / "edge.md", std::string(1999999, 'e'));
    fs::create_directories(a / "sub");
    Json gaps = Json::array();
    for (int i = 0; i < 150; ++i) {
      Json g = {{"keyword", "k" + std::to_string(i)}};
      if (i % 10 != 3) g["volume"] = (i * 37) % 1000;
      gaps.push_back(g);
    }
    write(data / "market" / "localhost" / "latest.json", Json{{"at", 99},
                                                              {"market", {{"name", "United States"}}},
                                                              {"listed", {"x"}},
                                                              {"domains", {{"a.test", 1}, {"b.test", 2}}},
                                                              {"gaps", gaps}}
                                                             .dump());
  }
};

}  // namespace vekra_link_test
