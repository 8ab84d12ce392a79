// What a site has (crawls, stored work, export files), the share selection
// and the share plan, over the fixture's folders.
#include <gtest/gtest.h>

#include "core/errors.h"
#include "vekra_link/test_fixture.h"
#include "vekra_link/vekra_link.h"

namespace {

using core::Json;
using vekra_link_test::Folders;
using vekra_link_test::message_of;
namespace fs = std::filesystem;

std::vector<std::string> runs_of(const std::vector<vekra_link::CrawlPair>& cs) {
  std::vector<std::string> out;
  for (const auto& c : cs) out.push_back(c.run);
  return out;
}

TEST(LinkSite, FinishedCrawlsOfAHostNewestFirst) {
  Folders f;
  struct Case {
    std::string host;
    std::vector<std::string> want;
  } cases[] = {
      // Unfinished, hidden and other hosts' crawls stay out; an unreadable
      // start time counts as 0, after the timed ones, in listing order.
      {"shop.test", {"r-shop-3", "r-shop-2", "r-shop-1"}},
      {"localhost", {"a#b%c"}},  // a folder named with "#" and "%" opens as a plain file name
      {"blog.shop.test", {"r-blog"}},
      {"Shop.test", {}},
      {"nowhere.test", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    auto got = runs_of(vekra_link::crawls_of(f.settings, c.host));
    // r-shop-none and r-shop-odd come last, in the order the folder lists them.
    if (c.host == "shop.test") {
      ASSERT_EQ(got.size(), 5u);
      std::vector<std::string> tail(got.begin() + 3, got.end());
      std::sort(tail.begin(), tail.end());
      EXPECT_EQ(tail, (std::vector<std::string>{"r-shop-none", "r-shop-odd"}));
      got.resize(3);
    }
    EXPECT_EQ(got, c.want);
  }
  // A database that is no database, and a crawl.sqlite that is a folder, are skipped.
  vekra_link_test::write(f.run("r-shop-junk") / "crawl.sqlite", "not a database");
  vekra_link_test::write(f.run("r-shop-junk") / "ledger.json", "{}");
  fs::create_directories(f.run("r-shop-dir") / "crawl.sqlite");
  vekra_link_test::write(f.run("r-shop-dir") / "ledger.json", "{}");
  EXPECT_EQ(vekra_link::crawls_of(f.settings, "shop.test").size(), 5u);
  // Once its ledger is written, the running crawl is listed.
  vekra_link_test::write(f.run("r-shop-running") / "ledger.json", "{}");
  EXPECT_EQ(vekra_link::crawls_of(f.settings, "shop.test").front().run, "r-shop-running");
  Folders none;
  none.settings.RUNS = (none.root / "no-such-folder").string();
  EXPECT_TRUE(vekra_link::crawls_of(none.settings, "shop.test").empty());
}

TEST(LinkSite, CrawlLabels) {
  struct Case {
    std::optional<std::string> started;
    std::string want;
  } cases[] = {
      {std::nullopt, "Crawl"},
      {"0", "Crawl"},
      {"", "Crawl"},
      {"soon", "Crawl"},
      {"1780322700", "Crawl of Jun 1, 2026, 9:05 AM"},
      {"1796252820.25", "Crawl of Dec 2, 2026, 5:07 PM"},
  };
  for (const auto& c : cases) {
    vekra_link::CrawlPair p{"r", {}};
    if (c.started) p.settings.emplace_back("started_at", *c.started);
    EXPECT_EQ(vekra_link::label_of(p), c.want) << c.started.value_or("(none)");
  }
}

TEST(LinkSite, StoredWorkUnderItsWritersNames) {
  Folders f;
  const Json all = {{"plan", 1}, {"analysis", true}, {"competitors", "yes"}};
  const Json labs = vekra_link::labs_of(f.settings, "localhost:8080", all);
  ASSERT_TRUE(labs.contains("plan"));
  EXPECT_EQ(labs["plan"]["saved"], 12.5);
  EXPECT_EQ(labs["plan"]["items"][0].dump(),
            R"({"title":"Fix titles","check":null,"status":"open","owner":null,"note":null,"why":null,"done":null})");
  // Analyses: one.md, two.txt read from the folder itself (the steps in its
  // name are dropped), edge.md at 1,999,999 bytes; big.md at 2,000,000
  // bytes, the wrong kinds, the folder and the missing file are left out.
  ASSERT_TRUE(labs.contains("analysis"));
  const Json& a = labs["analysis"];
  ASSERT_EQ(a.size(), 3u);
  EXPECT_EQ(a[0]["title"], "One");
  EXPECT_EQ(a[0]["by"], "Ann");
  EXPECT_EQ(a[0]["added"], 5);
  EXPECT_EQ(a[0]["text"], "line one\nline two\nline three \xEF\xBF\xBD end");
  EXPECT_EQ(a[1]["title"], "");
  EXPECT_EQ(a[1]["by"], "");
  EXPECT_EQ(a[1]["added"], nullptr);
  EXPECT_EQ(a[1]["text"], "\xEF\xBB\xBFtwo");
  EXPECT_EQ(a[2]["title"], "Edge");
  EXPECT_EQ(a[2]["text"].get<std::string>().size(), 1999999u);
  // The market study: 100 of 150 gaps, the largest volumes first, equal
  // volumes in stored order, gaps without a volume after every positive one.
  ASSERT_TRUE(labs.contains("competitors"));
  const Json& c = labs["competitors"];
  EXPECT_EQ(c["market"], "United States");
  EXPECT_EQ(c["domains"].size(), 2u);
  ASSERT_EQ(c["gaps"].size(), 100u);
  for (size_t i = 1; i < 100; ++i) EXPECT_GE(c["gaps"][i - 1].value("volume", 0), c["gaps"][i].value("volume", 0)) << i;
  EXPECT_EQ(c["gaps"][0]["volume"], 999);
  EXPECT_EQ(labs.size(), 3u);

  struct Case {
    const char* name;
    std::string host;
    Json want;
    std::vector<std::string> keys;
  } cases[] = {
      {"nothing asked", "localhost:8080", Json{{"plan", 0}, {"analysis", ""}, {"other", 1}}, {}},
      {"the plan alone", "localhost:8080", Json{{"plan", 1}}, {"plan"}},
      {"a site without stored work", "shop.test", all, {}},
      {"a host of dots reads nothing outside", "..", all, {}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    const Json got = vekra_link::labs_of(f.settings, k.host, k.want);
    std::vector<std::string> keys;
    for (auto it = got.begin(); it != got.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, k.keys);
  }
  // An empty study still gives its member, with empty values.
  vekra_link_test::write(f.data / "market" / "localhost" / "latest.json", "{}");
  EXPECT_EQ(vekra_link::labs_of(f.settings, "localhost:8080", Json{{"competitors", 1}}).dump(),
            R"({"competitors":{"at":null,"market":"","listed":[],"domains":{},"gaps":[]}})");
  // Content of the wrong shape fails the call.
  vekra_link_test::write(f.data / "plans" / "localhost_8080.json", R"({"items": "many"})");
  EXPECT_THROW(vekra_link::labs_of(f.settings, "localhost:8080", Json{{"plan", 1}}), core::Error);
}

TEST(LinkSite, ExportFilesOfChosenCrawls) {
  Folders f;
  const Json got = vekra_link::files_of(f.settings, {"r-shop-3", "r-shop-3", "r-nowhere", "r-shop-1"});
  // The deleted file, the folder and the drive entry give nothing; the file
  // without "at" comes last with "at" null and "kind" "".
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].dump(), Json({{"run", "r-shop-3"},
                                 {"path", (f.files / "report.pdf").string()},
                                 {"name", "report.pdf"},
                                 {"kind", "pdf"},
                                 {"bytes", 8},
                                 {"at", 30}})
                               .dump());
  EXPECT_EQ(got[1]["name"], "late.xlsx");
  EXPECT_EQ(got[1]["kind"], "");
  EXPECT_EQ(got[1]["at"], nullptr);
  // A file listed by two crawls keeps the newer entry and its crawl.
  vekra_link_test::write(f.run("r-shop-2") / "files.json",
                         Json{{{"where", "here"}, {"path", (f.files / "report.pdf").string()}, {"at", 35}}}.dump());
  const Json both = vekra_link::files_of(f.settings, {"r-shop-3", "r-shop-2"});
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[0]["run"], "r-shop-2");
  EXPECT_EQ(both[0]["kind"], "");
  EXPECT_TRUE(vekra_link::files_of(f.settings, {}).empty());
  vekra_link_test::write(f.run("r-shop-2") / "files.json", R"([{"where": "here", "path": "x", "at": "soon"}])");
  EXPECT_NO_THROW(vekra_link::files_of(f.settings, {"r-shop-2"}));  // "x" is no file: the entry does not count
  vekra_link_test::write(f.run("r-shop-2") / "files.json",
                         Json{{{"where", "here"}, {"path", (f.files / "report.pdf").string()}, {"at", "soon"}}}.dump());
  EXPECT_THROW(vekra_link::files_of(f.settings, {"r-shop-2"}), core::Error);
}

TEST(LinkShare, SelectionsOfHostsAndPortfolios) {
  Folders f;
  struct Case {
    const char* name;
    Json spec;
    std::string title;  // or the refusal
    std::vector<std::string> hosts;
    std::vector<std::vector<std::string>> runs;
  } cases[] = {
      {"nothing", Json::object(), "Choose a property to share.", {}, {}},
      {"one host in many forms",
       Json{{"hosts", {"Shop.Test", "  shop.test ", nullptr, "", "www.shop.test"}}},
       "shop.test",
       {"shop.test"},
       {{"r-shop-3"}}},
      {"two hosts, no title",
       Json{{"hosts", {"shop.test", "nowhere.test"}}},
       "Shared properties",
       {"shop.test", "nowhere.test"},
       {{"r-shop-3"}, {}}},
      {"a title",
       Json{{"hosts", {"shop.test", "nowhere.test"}}, {"title", "For Ann"}},
       "For Ann",
       {"shop.test", "nowhere.test"},
       {{"r-shop-3"}, {}}},
      {"a portfolio", Json{{"portfolio", "clients"}}, "Clients", {"b.test", "a.test"}, {{}, {}}},
      {"a portfolio with hosts", Json{{"portfolio", "clients"}, {"hosts", {"c.test"}}}, "Clients", {"c.test"}, {{}}},
      {"no such portfolio",
       Json{{"portfolio", "gone"}, {"hosts", {"shop.test"}}},
       "There is no such portfolio on this computer.",
       {},
       {}},
      {"a number is no portfolio's text id",
       Json{{"portfolio", 7}},
       "There is no such portfolio on this computer.",
       {},
       {}},
      {"an empty portfolio", Json{{"portfolio", "empty"}}, "Choose a property to share.", {}, {}},
      {"all",
       Json{{"hosts", {"shop.test"}}, {"crawls", "all"}},
       "shop.test",
       {"shop.test"},
       {{"r-shop-3", "r-shop-2", "r-shop-1", "*", "*"}}},
      {"by name",
       Json{{"hosts", {"shop.test"}}, {"crawls", {{"shop.test", {"r-shop-2", "a#b%c", "x9", "r-shop-1"}}}}},
       "shop.test",
       {"shop.test"},
       {{"r-shop-2", "r-shop-1"}}},
      {"by name, another host only",
       Json{{"hosts", {"shop.test"}}, {"crawls", {{"Shop.test", {"r-shop-2"}}}}},
       "shop.test",
       {"shop.test"},
       {{}}},
      {"an empty object counts as absent",
       Json{{"hosts", {"shop.test"}}, {"crawls", Json::object()}},
       "shop.test",
       {"shop.test"},
       {{"r-shop-3"}}},
      {"a list is no mode", Json{{"hosts", {"shop.test"}}, {"crawls", {"r-shop-1"}}}, "shop.test", {"shop.test"}, {{}}},
      {"a host with a slash", Json{{"hosts", {"shop.test/../x"}}}, "*refused", {}, {}},
      {"a host of dots", Json{{"hosts", {".."}}}, "*refused", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.hosts.empty()) {
      const std::string m = message_of([&] { vekra_link::resolve(f.settings, c.spec); });
      if (c.title == "*refused") EXPECT_NE(m.find("is not a property's host"), std::string::npos) << m;
      else EXPECT_EQ(m, c.title);
      continue;
    }
    const auto sel = vekra_link::resolve(f.settings, c.spec);
    EXPECT_EQ(sel.title, c.title);
    ASSERT_EQ(sel.hosts.size(), c.hosts.size());
    for (size_t i = 0; i < c.hosts.size(); ++i) {
      EXPECT_EQ(sel.hosts[i].host, c.hosts[i]);
      std::vector<std::string> runs = sel.hosts[i].runs;
      for (size_t j = 0; j < runs.size() && j < c.runs[i].size(); ++j)
        if (c.runs[i][j] == "*") runs[j] = "*";  // the untimed crawls, in listing order
      EXPECT_EQ(runs, c.runs[i]);
    }
  }
  // Every crawl of a host is offered, whatever was chosen.
  const auto sel = vekra_link::resolve(f.settings, Json{{"hosts", {"localhost"}}, {"crawls", "none"}});
  EXPECT_EQ(sel.hosts[0].all.dump(),
            R"([{"run":"a#b%c","label":"Crawl of Jun 1, 2026, 9:05 AM","started_at":1780322700.0}])");
  EXPECT_TRUE(sel.hosts[0].runs.empty());
}

TEST(LinkShare, ThePlanCountsEverythingStored) {
  Folders f;
  const Json p =
      vekra_link::plan(f.settings, Json{{"hosts", {"localhost:8080", "shop.test"}}, {"labs", {{"plan", 0}}}});
  EXPECT_EQ(p["title"], "Shared properties");
  EXPECT_EQ(p["mirror"], "https://mirror.vekra.app");
  ASSERT_EQ(p["sites"].size(), 2u);
  // localhost:8080 has stored work but no crawl on its port-less host.
  EXPECT_EQ(
      p["sites"][0].dump(),
      R"({"host":"localhost:8080","crawls":[],"chosen":[],"labs":{"plan":2,"analysis":3,"competitors":2},"files":[]})");
  const Json& shop = p["sites"][1];
  EXPECT_EQ(shop["chosen"], Json({"r-shop-3"}));
  EXPECT_EQ(shop["crawls"].size(), 5u);
  EXPECT_EQ(shop["labs"].dump(), R"({"plan":0,"analysis":0,"competitors":0})");
  EXPECT_EQ(shop["files"].size(), 2u);
  EXPECT_EQ(message_of([&] { vekra_link::plan(f.settings, Json::object()); }), "Choose a property to share.");
}

}  // namespace
