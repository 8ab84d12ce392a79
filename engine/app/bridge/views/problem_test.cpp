// The problem-report archive: what list offers, what make takes in (and
// never takes in), the masking, and the archive as zip readers see it.
#include <gtest/gtest.h>

#include <string>

#include "app/bridge/views/test_support.h"
#include "core/fs.h"
#include "core/json.h"
#include "core/process.h"

namespace {

namespace fs = std::filesystem;
namespace v = bridge::views;
using core::Json;
using views_test::stop_of;

core::process::Result run(std::vector<std::string> argv) {
  core::process::Options o;
  o.argv = std::move(argv);
  o.timeout = 60;
  return core::process::run(o);
}

struct Problem : views_test::Views {
  Problem() : Views("problem") {}
  fs::path folder(const std::string& run) {
    fs::create_directories(runs() / run);
    return runs() / run;
  }
  // The archive's members in order, each with its compression and text.
  Json members(const std::string& path) {
    const auto r = run({"python3", "-c",
                        "import json, sys, zipfile\n"
                        "z = zipfile.ZipFile(sys.argv[1])\n"
                        "print(json.dumps([[i.filename, i.compress_type, z.read(i).decode()] for i in z.infolist()]))",
                        path});
    EXPECT_EQ(r.code, 0) << r.err;
    return Json::parse(r.out);
  }
};

TEST(ProblemReport, MakeTakesTheCrawlsFilesMaskedWithTheNewestResultLine) {
  Problem p;
  const fs::path f = p.folder("shop-1");
  core::fs::write_atomic(f / "crawl.log",
                         "start\r\nfetch https://u:hunter2@shop.test/ token=s3cr3tvalue\r\n"
                         "RESULT {\"state\": \"done\", \"token\": \"Authorization: Bearer abc123\"}\nafter");
  core::fs::write_atomic(f / "crawl.log.1", "RESULT {\"state\": \"older\"}\n");
  core::fs::write_atomic(f / "job.json", "{\"pid\": 12, \"cookie\": \"Cookie: sid=zzz\"}");
  core::fs::write_atomic(f / "crawl.sqlite", "never read");
  core::fs::write_atomic(p.root / "elsewhere.json", "{\"step\": 1}");
  fs::create_symlink(p.root / "elsewhere.json", f / "phase.json");
  fs::create_directories(p.data());
  core::fs::write_atomic(p.data() / "scheduler.log", "one\ntwo\n");

  const Json l = v::problem(p.env, "list", "", "");
  p.catalogue.push_back(Json{{"run", "shop-1"}, {"host", "shop.test"}, {"started_at", 5.0}});
  const Json listed = v::problem(p.env, "list", "", "");
  EXPECT_EQ(l["crawls"], Json::array());
  EXPECT_EQ(listed["scheduler"], true);
  EXPECT_EQ(listed["crawls"][0], Json::parse(R"({"run": "shop-1", "host": "shop.test", "label": null,
      "state": null, "started_at": 5.0, "files": ["crawl.log", "crawl.log.1", "job.json", "phase.json"],
      "log": true})"));

  const Json a =
      v::problem(p.env, "make", "some/where/shop-1", R"({"app": "9.9", "lang": "de-DE-extra", "online": 1})");
  EXPECT_EQ(a["run"], "shop-1");
  EXPECT_EQ(a["inside"], Json::parse(R"(["about.txt", "crawl/crawl.log", "crawl/crawl.log.1", "crawl/job.json",
      "crawl/result.txt", "scheduler-last-500-lines.log", "README.txt"])"));
  EXPECT_EQ(a["name"].get<std::string>().rfind("Vekra-Problem-Report-shop-1-", 0), 0u);
  EXPECT_EQ(a["bytes"], static_cast<int64_t>(fs::file_size(a["path"].get<std::string>())));
  EXPECT_EQ(run({"unzip", "-tq", a["path"]}).code, 0);

  const Json m = p.members(a["path"]);
  ASSERT_EQ(m.size(), 7u);
  std::map<std::string, std::string> text;
  for (const auto& e : m) {
    EXPECT_EQ(e[1], 8) << e[0];  // deflated
    text[e[0]] = e[2];
  }
  for (const auto& [name, t] : text) {
    EXPECT_EQ(t.find("hunter2"), std::string::npos) << name;
    EXPECT_EQ(t.find("s3cr3tvalue"), std::string::npos) << name;
    EXPECT_EQ(t.find("abc123"), std::string::npos) << name;
    EXPECT_EQ(t.find("sid=zzz"), std::string::npos) << name;
    EXPECT_EQ(t.find('\r'), std::string::npos) << name;
  }
  EXPECT_NE(text["crawl/crawl.log"].find("[masked]"), std::string::npos);
  EXPECT_EQ(text["crawl/crawl.log"].back(), '\n');
  EXPECT_EQ(text["crawl/result.txt"].rfind("RESULT {\"state\": \"done\"", 0), 0u);
  EXPECT_NE(text["crawl/result.txt"].find("[masked]"), std::string::npos);
  EXPECT_EQ(text["scheduler-last-500-lines.log"], "one\ntwo\n");
  EXPECT_NE(text["about.txt"].find("Vekra SEO Platform: 9.9\nEngine: 1.2.3\n"), std::string::npos);
  EXPECT_NE(text["about.txt"].find("Where: Vekra Online\nLanguage of the window: de-DE-ex\n"), std::string::npos);
  EXPECT_NE(text["README.txt"].find("to help find what went wrong with the crawl shop-1.\n"), std::string::npos);
  EXPECT_NE(text["README.txt"].find("  crawl/job.json: the engine process that ran it\n  crawl/result.txt"),
            std::string::npos);
  EXPECT_NE(text["README.txt"].find("Send it to support@vekra.app or to the person who invited you."),
            std::string::npos);
}

TEST(ProblemReport, TheSupportAddressIsASetting) {
  Problem p;
  p.env.support_email = "help@agency.test";
  const Json m = p.members(v::problem(p.env, "make", "", "[1]")["path"]);
  const std::string readme = m[2][2];
  EXPECT_NE(readme.find("Send it to help@agency.test or to the person who invited you."), std::string::npos);
  EXPECT_EQ(readme.find("support@vekra.app"), std::string::npos);
}

TEST(ProblemReport, WithoutACrawlOnlyTheVersionsAndTheScheduler) {
  Problem p;
  for (const char* arg : {"", "x/"}) {
    SCOPED_TRACE(arg);
    const Json a = v::problem(p.env, "make", arg, "[1]");
    EXPECT_EQ(a["run"], "");
    EXPECT_EQ(a["inside"], Json::parse(R"(["about.txt", "scheduler-last-500-lines.log", "README.txt"])"));
    const Json m = p.members(a["path"]);
    EXPECT_EQ(m[1][2], "No scheduled crawl has written to scheduler.log on this computer.\n");
    EXPECT_NE(m[0][2].get<std::string>().find("Vekra SEO Platform: 1.2.3\n"), std::string::npos);
    EXPECT_NE(m[0][2].get<std::string>().find("Where: the desktop app\nLanguage of the window: en\n"),
              std::string::npos);
    EXPECT_NE(m[2][2].get<std::string>().find("to help find what went wrong.\n"), std::string::npos);
  }
  // A crawl folder with none of the files still says how it ended.
  p.folder("empty-1");
  const Json e = p.members(v::problem(p.env, "make", "empty-1", "")["path"]);
  EXPECT_EQ(e[1][0], "crawl/result.txt");
  EXPECT_EQ(e[1][2], "No RESULT line: the crawl did not end, or ended before it could say how\n");
}

TEST(ProblemReport, RefusalsWriteNothing) {
  Problem p;
  EXPECT_EQ(stop_of([&] { v::problem(p.env, "Make", "", ""); }), "unknown action: Make");
  for (const char* run : {"nope", "..", "a/.."})
    EXPECT_EQ(stop_of([&] { v::problem(p.env, "make", run, ""); }),
              std::string("no crawl named ") + fs::path(run).filename().string());
  EXPECT_THROW(v::problem(p.env, "list", "", "{bad"), core::json::ParseError);
  EXPECT_FALSE(fs::exists(p.root / "Downloads"));
}

}  // namespace
