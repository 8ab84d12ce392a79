// The ticket side of the tracker sending: labels, a crawl's tickets, whether
// a crawl may move issues, and the sent record's file.
#include <gtest/gtest.h>

#include "core/fs.h"
#include "core/process.h"
#include "tests/support/test_env.h"
#include "vekra_library/vekra_library.h"
#include "vekra_send/tracker_crawl_test.h"
#include "vekra_send/vekra_send.h"

namespace {

namespace fs = std::filesystem;
using core::Json;
using vekra_test::TrackerCrawl;

TEST(Labels, SlugsAndTheKeyHash) {
  // A run of other characters gives one hyphen, but hyphens already in the key are kept beside it:
  // in "s-\xc3\xa0-la" the two bytes of the letter become one hyphen between two real ones, hence
  // "s---la".
  const std::vector<std::pair<std::string, std::string>> slugs = {
      {"IN-001|/blog/*", "IN-001-blog-"},
      {"ME-002|single-post", "ME-002-single-post"},
      {"A_b.c-d", "A_b.c-d"},
      {"IN-001|caf\xc3\xa9s-\xc3\xa0-la", "IN-001-caf-s---la"},
      {"X|a  b", "X-a-b"},
  };
  for (const auto& [key, want] : slugs) EXPECT_EQ(vekra_send::slug(key), want) << key;
  EXPECT_EQ(vekra_send::old_label("IN-001|/blog/*"), "vekra-IN-001-blog-");
  EXPECT_EQ(vekra_send::legacy_label("IN-001|/blog/*"), "twq-IN-001-blog-");

  // Keys whose slugs agree get labels of their own.
  const std::string a = vekra_send::vekra_label("IN-001|/p/*"), b = vekra_send::vekra_label("IN-001|/p/*/*");
  // The two slugs must agree here, or the different labels on the next line would say nothing
  // about the hash.
  EXPECT_EQ(vekra_send::slug("IN-001|/p/*"), vekra_send::slug("IN-001|/p/*/*"));
  EXPECT_NE(a, b);
  EXPECT_EQ(a.rfind("vekra-", 0), 0u);
  // Characters 6 to 13 are the hash; the rest, from 14, is the hyphen and the slug.
  EXPECT_EQ(a.substr(6, 8).find_first_not_of("0123456789abcdef"), std::string::npos) << a;
  EXPECT_EQ(a.substr(14), "-IN-001-p-");
  EXPECT_EQ(a, vekra_send::vekra_label("IN-001|/p/*"));  // the same key, the same label

  // A long key still fits Jira's limit and keeps its hash.
  const std::string long_key = "IN-001|/" + std::string(400, 'x');
  // The slug has 407 characters, so the whole label would have 422 and is cut to 255. The extra
  // "y" of the second key falls beyond the cut, which leaves the hash as the only difference
  // between the two labels.
  const std::string l = vekra_send::vekra_label(long_key);
  EXPECT_EQ(l.size(), vekra_send::MAX_LABEL);
  EXPECT_NE(l, vekra_send::vekra_label(long_key + "y"));
}

// Gives each test a small rule library of its own in which only OLD-001 is retired, so the results
// do not hang on the real rule files. No check is defined in it, which also shows that tickets_of
// drops retired rules but not unknown ones.
class TrackerTickets : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto dir = vekra_test::fresh_dir("checks");
    core::fs::write_atomic(dir / "library.json", R"({"aliases": {}, "categories": [], "checks": {}})");
    core::fs::write_atomic(dir / "retired.json", R"({"ids": ["OLD-001"]})");
    vekra_library::init(dir);
  }
  // The library is shared by the whole process, so it is set up again without the test folder for
  // whatever runs next.
  void TearDown() override { vekra_library::init(); }
};

TEST_F(TrackerTickets, TicketsOfACrawl) {
  TrackerCrawl c(vekra_test::fresh_dir("tickets") / "run-1");
  // This list is overwritten by the second ticket of the same key below, because both have the
  // same file name.
  c.ticket("IN-001|single-post", 2, "open", "https://a/1\r\nhttps://a/2\rhttps://a/3\n");
  c.ticket("ME-002|/p/*", 1, "", std::nullopt);  // no table row, no URL list
  c.ticket("OLD-001|page", 4, "open");           // a retired check
  c.ticket("IN-009|page", 3, "closed");
  // The reference points into the crawl's own records, so the edit reaches tickets.json only
  // because it comes before write(). It is also made before another ticket() could move the
  // records.
  Json& again = c.ticket("IN-001|single-post", 5, "open", "https://a/9\n");
  again["state"] = "stale";  // replaced by the table's state
  c.write();

  const Json t = vekra_send::tickets_of(c.dir.string());
  std::vector<std::string> keys;
  for (const auto& [k, v] : t.items()) keys.push_back(k);
  // The order is that of first appearance, not alphabetical: ME-002 stands before IN-009. OLD-001
  // is gone, while the closed ticket stays.
  EXPECT_EQ(keys, (std::vector<std::string>{"IN-001|single-post", "ME-002|/p/*", "IN-009|page"}));
  const Json& first = t["IN-001|single-post"];
  EXPECT_EQ(first["urls"], 5);  // the later record, in the earlier place
  EXPECT_EQ(first["state"], "open");
  EXPECT_EQ(first["file"], "IN-001_single-post.urls.txt");
  EXPECT_EQ(first["urls_text"], "https://a/9\n");
  std::vector<std::string> members;
  for (const auto& [k, v] : first.items()) members.push_back(k);
  EXPECT_EQ(members.back(), "urls_text");
  // "state" was already the record's last member, so replacing it keeps its place, and "file" and
  // "urls_text" are added after it.
  EXPECT_EQ(members[members.size() - 3], "state");  // replaced where it stood
  EXPECT_EQ(t["ME-002|/p/*"]["state"], "open");
  EXPECT_EQ(t["ME-002|/p/*"]["file"], vekra_templates::ticket_base("ME-002|/p/*") + ".urls.txt");
  EXPECT_EQ(t["ME-002|/p/*"]["urls_text"], "");
  EXPECT_EQ(t["IN-009|page"]["state"], "closed");

  // Line ends of the URL list.
  TrackerCrawl d(vekra_test::fresh_dir("tickets") / "run-2");
  // One line end of each kind: CR LF, a lone CR and LF.
  d.ticket("IN-001|single-post", 3, "open", "https://a/1\r\nhttps://a/2\rhttps://a/3\n");
  d.write();
  EXPECT_EQ(vekra_send::tickets_of(d.dir.string())["IN-001|single-post"]["urls_text"],
            "https://a/1\nhttps://a/2\nhttps://a/3\n");
}

TEST_F(TrackerTickets, TicketsOfFailures) {
  TrackerCrawl c(vekra_test::fresh_dir("tickets") / "run");
  // The crawl's constructor makes the database and the tickets folder, but tickets.json appears
  // only with write().
  EXPECT_EQ(vekra_send::tickets_of(c.dir.string()), Json::object());  // no tickets.json
  core::fs::write_atomic(c.dir / "tickets/tickets.json", "[{\"check\": \"IN-001\"}]");
  EXPECT_THROW(vekra_send::tickets_of(c.dir.string()), std::exception);
  core::fs::write_atomic(c.dir / "tickets/tickets.json", "[{");
  EXPECT_THROW(vekra_send::tickets_of(c.dir.string()), std::exception);
  // The crawl database is read even without tickets.json.
  const auto bare = vekra_test::fresh_dir("tickets") / "no-db";
  // A plain folder instead of a TrackerCrawl, so that there is no database at all.
  fs::create_directories(bare);
  EXPECT_THROW(vekra_send::tickets_of(bare.string()), std::exception);
  EXPECT_FALSE(fs::exists(bare / "crawl.sqlite"));  // read-only: nothing made
}

TEST(Partial, WhichCrawlsMayMoveIssues) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> settings;
    int queued;
    bool tickets;
    std::optional<std::string> why;
  };
  const std::string watch = "a watch crawl fetches only the watched pages, so it cannot say a ticket is fixed";
  const std::string import = "an imported crawl is another tool's copy, so it does not move tickets";
  // Some cases hold two reasons at once to fix which one wins: watch over queued URLs, import over
  // stopped, and stopped over queued URLs.
  const std::vector<Case> cases = {
      {{}, 0, true, std::nullopt},
      {{{"mode", ""}, {"stopped", ""}, {"source", ""}}, 0, true, std::nullopt},
      {{{"mode", "full"}}, 0, true, std::nullopt},
      {{{"mode", "watch"}}, 3, true, watch},
      {{{"mode", "import"}, {"stopped", "user"}}, 0, true, import},
      {{{"source", "other tool"}}, 0, true, import},
      {{{"stopped", "the disk is full"}}, 5, true, "this crawl was stopped before the end (the disk is full)"},
      {{}, 1234, true, "this crawl left 1,234 URLs queued, so it did not see the whole site"},
      {{}, 0, false, "this crawl has no tickets.json, so it cannot say which tickets are fixed"},
  };
  int n = 0;
  for (const auto& k : cases) {
    TrackerCrawl c(vekra_test::fresh_dir("partial") / ("run-" + std::to_string(n++)));
    for (const auto& [key, v] : k.settings) c.setting(key, v);
    // Even rows are "fetching" and odd ones "queued", so 1234 rows are 617 of each, and the
    // expected "1,234" comes out only if both states count as not fetched.
    for (int i = 0; i < k.queued; ++i) c.url("https://a/" + std::to_string(i), i % 2 ? "queued" : "fetching");
    // A finished URL in every case shows that "done" rows are not counted as waiting.
    c.url("https://a/done", "done");
    // With no ticket added this writes an empty list, which is enough: partial() asks whether the
    // file exists, not what it holds.
    if (k.tickets) c.write();
    // n has already moved on, so a failure message counts the cases from 1.
    EXPECT_EQ(vekra_send::partial(c.dir.string()), k.why) << n;
  }
}

TEST(SentRecord, LoadAndSave) {
  const auto dir = vekra_test::fresh_dir("sent");
  const std::string path = (dir / "site-www.site.test" / "sent.json").string();
  EXPECT_EQ(vekra_send::load(path), Json::object());  // no file
  // The last text would be an object but for the byte 0xff, so it tests the UTF-8 check rather
  // than the parser.
  for (const std::string bad : {"not json", "[1, 2]", "{\"a\": \"\xff\"}"}) {
    core::fs::write_atomic(dir / "bad.json", bad);
    EXPECT_EQ(vekra_send::load((dir / "bad.json").string()), Json::object()) << bad;
  }

  // ME-002 is put before IN-001 on purpose: a writer that sorted its keys would fail the text
  // comparison below. The .25 has an exact binary form, so it can be compared as text.
  Json rec{{"jira http://127.0.0.1:1 ABC",
            {{"issues",
              {{"ME-002|caf\xc3\xa9", {{"issue", "ABC-2"}, {"urls", 3}, {"sent_at", 1700000000.0}}},
               {"IN-001|a", {{"issue", "ABC-1"}, {"urls", 1}, {"sent_at", 1700000000.25}}}}},
             {"synced", Json::object()}}}};
  vekra_send::save(path, rec);  // the site folder is made
  rec["jira http://127.0.0.1:1 ABC"]["issues"]["IN-001|a"]["urls"] = 7;
  // The second save goes over an existing file, so the comparison also shows that the old content
  // is replaced.
  vekra_send::save(path, rec);
  // The exact text matters: one space of indent per level, the accented letter as an escape, a
  // whole-number time still with ".0", and no line end after the last brace.
  EXPECT_EQ(core::fs::read_file(path),
            "{\n"
            " \"jira http://127.0.0.1:1 ABC\": {\n"
            "  \"issues\": {\n"
            "   \"ME-002|caf\\u00e9\": {\n"
            "    \"issue\": \"ABC-2\",\n"
            "    \"urls\": 3,\n"
            "    \"sent_at\": 1700000000.0\n"
            "   },\n"
            "   \"IN-001|a\": {\n"
            "    \"issue\": \"ABC-1\",\n"
            "    \"urls\": 7,\n"
            "    \"sent_at\": 1700000000.25\n"
            "   }\n"
            "  },\n"
            "  \"synced\": {}\n"
            " }\n"
            "}");
  EXPECT_EQ(vekra_send::load(path), rec);  // order and text come back
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(fs::path(path).parent_path())) left.push_back(e.path().filename());
  // After two saves a leftover temporary would show up here as a second name.
  EXPECT_EQ(left, std::vector<std::string>{"sent.json"});  // no temporary stays

  // A folder where the file should go: save fails and changes nothing.
  fs::create_directories(dir / "taken.json");
  // A folder holds the target name, so the finished file cannot take its place and the error must
  // reach the caller.
  EXPECT_THROW(vekra_send::save((dir / "taken.json").string(), rec), std::exception);

  // Python reads the file as the same record.
  core::process::Options o;
  // Needs python3 on the machine. The script prints whether the first key is still ME-002, the
  // updated count, and the type of a time, which would be "int" if the ".0" were lost in writing.
  o.argv = {"python3", "-c",
            "import json,sys; r=json.load(open(sys.argv[1], encoding='utf-8')); "
            "i=r['jira http://127.0.0.1:1 ABC']['issues']; print(list(i)[0] == 'ME-002|caf\\u00e9', "
            "i['IN-001|a']['urls'], type(i['ME-002|caf\\u00e9']['sent_at']).__name__)",
            path};
  const auto r = core::process::run(o);
  EXPECT_EQ(r.out, "True 7 float\n") << r.err;
}

}  // namespace
