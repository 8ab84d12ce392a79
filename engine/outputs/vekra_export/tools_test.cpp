// The tools table, the ticket texts and rows, and the inputs of a run.
#include <gtest/gtest.h>

#include "core/fs.h"
#include "core/time.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/test_env.h"
#include "vekra_export/vekra_export.h"
#include "vekra_library/vekra_library.h"

namespace vekra_export {
namespace {

namespace fs = std::filesystem;

Json ticket(const std::string& kind = "Fix", int n_urls = 1) {
  Json urls = Json::array();
  for (int i = 0; i < n_urls; ++i) urls.push_back("https://s.test/p" + std::to_string(i));
  return Json{{"key", "c-1|blog"},
              {"check", "c-1"},
              {"kind", kind},
              {"summary", "Fix the titles"},
              {"description", "*The rule:* x"},
              {"url_list", urls},
              {"urls", n_urls},
              {"template", "blog"},
              {"source", "crawl"}};
}

TEST(ExportTools, DestinationsListTheSixteenToolsWithSevenKeys) {
  const Json d = destinations();
  ASSERT_EQ(d.size(), 16u);
  EXPECT_EQ(d.front()["id"], "jira");
  EXPECT_EQ(d.back()["id"], "looker");
  const std::vector<std::string> keys = {"id", "name", "group", "what", "doc", "csv", "instead"};
  for (const auto& r : d) {
    std::vector<std::string> got;
    for (auto it = r.begin(); it != r.end(); ++it) got.push_back(it.key());
    EXPECT_EQ(got, keys) << r["id"];
    EXPECT_EQ(r["csv"].get<bool>(), !r["instead"].get<std::string>().size()) << r["id"];
  }
  EXPECT_EQ(d[10]["id"], "trello");
  EXPECT_FALSE(d[10]["csv"].get<bool>());
  EXPECT_EQ(d[12]["id"], "csv");
  EXPECT_EQ(d[12]["doc"], "");
  // Every tool with an import has exactly one way of output.
  for (const auto& t : DEST()) {
    const int ways = !t.copy.empty() + (t.row != nullptr) + t.markdown_todos + t.tables;
    EXPECT_EQ(ways, t.csv ? 1 : 0) << t.id;
    if (t.row) {
      EXPECT_EQ(t.row(ticket()).size(), t.cols.size()) << t.id;
    }
  }
}

TEST(ExportTools, CutSummaryCountsCodePoints) {
  const std::string e = "\xC3\xA9";  // é, two bytes
  struct Case {
    const char* name;
    std::string in, want;
  } cases[] = {
      {"255 ascii whole", std::string(255, 'a'), std::string(255, 'a')},
      {"256 ascii loses one", std::string(256, 'a'), std::string(255, 'a')},
      {"short", "abc", "abc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json t = ticket();
    t["summary"] = c.in;
    EXPECT_EQ(cut_summary(t), c.want);
  }
  std::string multi, multi255;
  for (int i = 0; i < 256; ++i) multi += e;
  for (int i = 0; i < 255; ++i) multi255 += e;
  Json t = ticket();
  t["summary"] = multi;
  EXPECT_EQ(cut_summary(t), multi255);
  t["summary"] = multi255;
  EXPECT_EQ(cut_summary(t), multi255);
}

TEST(ExportTools, BodyListsAtMostFiftyUrls) {
  struct Case {
    int n;
    std::string heading;
    int listed;
  } cases[] = {{0, "Affected URLs (0):\n", 0},
               {50, "Affected URLs (50):\n", 50},
               {51, "Affected URLs (51, the first 50):\n", 50}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    const std::string b = body(ticket("Fix", c.n));
    const auto at = b.find("\n\nAffected URLs (");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(b.substr(0, at), "The rule: x");
    const std::string rest = b.substr(at + 2);
    ASSERT_EQ(rest.substr(0, c.heading.size()), c.heading);
    const std::string urls = rest.substr(c.heading.size());
    EXPECT_EQ(std::count(urls.begin(), urls.end(), '\n'), c.listed ? c.listed - 1 : 0);
    if (c.listed) EXPECT_TRUE(urls.ends_with("p" + std::to_string(c.listed - 1)));
    else EXPECT_EQ(urls, "");
  }
}

TEST(ExportTools, PlainAndHtmlForms) {
  struct Case {
    const char* in;
    const char* plain;
    const char* html;
  } cases[] = {
      {"*Done when:* ok", "Done when: ok", "<b>Done when:</b> ok"},
      {"**double** stays", "**double** stays", "**double** stays"},
      {"*across\nlines*", "*across\nlines*", "*across<br>lines*"},
      {"a < b & *c & d*", "a < b & c & d", "a &lt; b &amp; <b>c &amp; d</b>"},
      {"\"q\" 'a' >", "\"q\" 'a' >", "&quot;q&quot; &#x27;a&#x27; &gt;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(plain(c.in), c.plain);
    EXPECT_EQ(html(c.in), c.html);
  }
}

TEST(ExportTools, RowsOfTheTaskLayouts) {
  const Json opt = ticket("Optional");
  const Json rev = ticket("Review");
  EXPECT_EQ(task_row(opt)[1], "Review");
  EXPECT_EQ(tool("asana")->row(opt), tool("asana")->row(rev));
  EXPECT_EQ(tool("asana")->row(opt)[3], "Medium");
  EXPECT_EQ(tool("clickup")->row(opt)[2], 3);
  EXPECT_EQ(tool("clickup")->row(ticket())[2], 2);
  EXPECT_EQ(tool("clickup")->row(ticket())[3], "seo,vekra,c-1,fix");
  const Row az = tool("azure")->row(ticket());
  EXPECT_EQ(az[0], "Task");
  EXPECT_EQ(az[4], "SEO; Vekra; c-1; Fix");
  // A ticket without a field the rows read is an error naming the field.
  Json no_source = ticket();
  no_source.erase("source");
  try {
    task_row(no_source);
    FAIL() << "no error";
  } catch (const core::Error& e) {
    EXPECT_NE(std::string(e.what()).find("source"), std::string::npos);
  }
}

TEST(ExportTools, AzureBodyEscapesTheUrlsAndBreaksEachLine) {
  Json t = ticket("Fix", 0);
  t["description"] = "*The rule:* a\nb";
  t["url_list"] = Json::array({"https://x/?a=1&b=<2>", "https://x/two"});
  const std::string d = tool("azure")->row(t)[2].get<std::string>();
  EXPECT_EQ(d,
            "<b>The rule:</b> a<br>b<br>\n<br>\nAffected URLs (2):<br>\nhttps://x/?a=1&amp;b=&lt;2&gt;<br>\n"
            "https://x/two<br>");
  EXPECT_EQ(d.find("<2>"), std::string::npos);
}

// ---- inputs ----

class ExportInputs : public ::testing::Test {
 protected:
  void SetUp() override {
    data_ = vekra_test::fresh_dir("export-checks");
    core::fs::write_atomic(data_ / "retired.json", R"({"ids": ["OLD-1"]})");
    vekra_library::init(data_);
  }
  void TearDown() override { vekra_library::init(); }
  fs::path data_;
};

TEST_F(ExportInputs, TicketsOfLeavesOutRetiredAndFillsKindAndUrls) {
  const fs::path run = vekra_test::fresh_dir("export-tickets");
  fs::create_directories(run / "tickets");
  core::fs::write_atomic(run / "tickets" / "tickets.json",
                         R"([{"key": "a|x", "check": "a"}, {"key": "OLD-1|x", "check": "OLD-1"},
                             {"key": "b|x", "check": "b", "kind": ""}, {"key": "c|x", "kind": "Review"},
                             {"key": "d|x", "check": "d", "kind": null}])");
  core::fs::write_atomic(run / "tickets" / "a_x.urls.txt", "https://s/1\n\n  https://s/2 \nhttps://s/3");
  const auto t = tickets_of(run.string());
  ASSERT_EQ(t.size(), 4u);
  EXPECT_EQ(t[0]["url_list"], Json::array({"https://s/1", "", "https://s/2", "https://s/3"}));
  EXPECT_EQ(t[0]["kind"], "Fix");
  EXPECT_EQ(t[1]["kind"], "Fix");
  EXPECT_EQ(t[1]["url_list"], Json::array());
  EXPECT_EQ(t[2]["kind"], "Review");
  EXPECT_EQ(t[3]["kind"], "Fix");
}

TEST_F(ExportInputs, TicketCsvCopiesOrRewrites) {
  const fs::path dir = vekra_test::fresh_dir("export-ticket-csv");
  struct Case {
    const char* name;
    std::string src;
    std::string want;  // "" means a byte-for-byte copy
    long long rows;
  } cases[] = {
      {"no labels column", "A,B\n1,OLD-1\n", "", 1},
      {"no retired label", "Summary,Labels\r\nx,\"seo, a\"\r\n", "", 1},
      {"comma without space is one label", "Summary,Labels\nx,\"seo,OLD-1\"\n", "", 1},
      {"retired label dropped", "Summary,Labels,Labels\nx,seo,a\ny,seo,OLD-1\nz,\"a, OLD-1\"\n",
       "Summary,Labels,Labels\r\nx,seo,a\r\n", 1},
      {"short row is not tested on a far column", "S,X,Labels\nshort\nfar,1,OLD-1\n", "S,X,Labels\r\nshort\r\n", 1},
      {"header stays", "OLD-1,Labels\n\"a\nb\",OLD-1\n", "OLD-1,Labels\r\n", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path src = dir / "src.csv", dst = dir / "dst.csv";
    core::fs::write_atomic(src, c.src);
    EXPECT_EQ(ticket_csv(src.string(), dst.string()), c.rows);
    EXPECT_EQ(core::fs::read_file(dst), c.want.empty() ? c.src : c.want);
    EXPECT_EQ(core::fs::read_file(src), c.src);
  }
}

TEST(ExportStamp, DayInChicago) {
  auto at = [](const char* iso) { return core::time::parse_iso(iso).value(); };
  struct Case {
    const char* utc;
    const char* want;
  } cases[] = {
      {"2025-07-05T04:59:00+00:00", "July 4, 2025"},  // CDT, UTC-5
      {"2025-07-05T05:00:00+00:00", "July 5, 2025"},
      {"2025-03-05T05:59:00+00:00", "March 4, 2025"},  // CST, UTC-6
      {"2025-03-05T06:00:00+00:00", "March 5, 2025"},
      {"2025-03-09T07:59:00+00:00", "March 9, 2025"},     // 01:59 CST on the day DST starts
      {"2025-11-02T05:30:00+00:00", "November 2, 2025"},  // 00:30 CDT on the day it ends
      {"2025-12-12T18:00:00+00:00", "December 12, 2025"},
  };
  for (const auto& c : cases) EXPECT_EQ(stamp(at(c.utc)), c.want) << c.utc;
}

TEST(ExportSite, SiteOfTheStartAddress) {
  struct Case {
    const char* start;
    const char* want;
  } cases[] = {{"https://www.site.test/a/b", "site.test"},
               {"http://site.test:8080/", "site.test:8080"},
               {"HTTP://Site.test/", "HTTP:"},
               {"https://wwwx.test/", "wwwx.test"},
               {nullptr, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.start ? c.start : "no start");
    const fs::path run = vekra_test::fresh_dir("export-site");
    {
      vekra_test::CrawlFixture f(run, "https://placeholder.test/");
      if (c.start) f.setting("start", c.start);
      else f.exec("DELETE FROM settings WHERE key='start'");
      f.finish();
    }
    EXPECT_EQ(site_of(run.string()), c.want);
  }
  EXPECT_ANY_THROW(site_of(vekra_test::fresh_dir("export-no-db").string()));
}

TEST(ExportWrite, HeaderRowsAndBom) {
  const fs::path dir = vekra_test::fresh_dir("export-write");
  write((dir / "a.csv").string(), {"A", "B"}, {}, true);
  EXPECT_EQ(core::fs::read_file(dir / "a.csv"),
            "\xEF\xBB\xBF"
            "A,B\r\n");
  write((dir / "b.csv").string(), {"A", "B"}, {{Json("x,y"), Json(3)}, {Json("q\"\nr"), Json()}});
  EXPECT_EQ(core::fs::read_file(dir / "b.csv"), "A,B\r\n\"x,y\",3\r\n\"q\"\"\nr\",\r\n");
  // A write that cannot finish leaves nothing under the final name.
  fs::create_directories(dir / "c.csv.part" / "x");
  EXPECT_ANY_THROW(write((dir / "c.csv").string(), {"A"}, {}));
  EXPECT_FALSE(fs::exists(dir / "c.csv"));
}

TEST(ExportRenderNote, FilledForCrawlsWithoutRendering) {
  EXPECT_EQ(render_note(Json{{"rendering", {{"on", true}}}}), "");
  const std::string none = render_note(Json::object());
  EXPECT_NE(none.find(" 0 checks that read"), std::string::npos);
  EXPECT_NE(render_note(Json{{"rendering", {{"on", false}}}, {"blocked_by_rendering", 7}}).find(" 7 checks"),
            std::string::npos);
}

}  // namespace
}  // namespace vekra_export
