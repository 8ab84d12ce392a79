// Alert evaluation: the four rules against a stored baseline, the alert
// list and the state as written, the order of the two writes, and the
// desktop and chat notices.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "app/bridge/alerts/alerts.h"
#include "core/fs.h"
#include "core/json.h"
#include "core/text.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;
using bridge::alerts::Json;

// Views that give back the facts `f` describes: a phone origin row, 14
// Search Console days whose windows sum to prev7 and last7, one day row
// per tracked search at its position, and two finished crawls whose flags
// differ by `new` checks.
bridge::alerts::Sources views_of(const Json& f) {
  bridge::alerts::Sources s;
  // The lambdas copy `f`, because callers pass temporaries such as `d.eval(Json::parse(...))` that
  // are gone by the time the views run. Capturing by reference would leave them dangling.
  s.cwv = [f](const std::string&) {
    if (!f.contains("cwv")) return Json::object();
    const Json& c = f["cwv"];
    Json metrics = Json::object();
    // A metric missing from the fact stays missing here, and `cwv_step` then reads it as null. A
    // case may therefore leave out "inp" and still be graded on the other two.
    if (c.contains("lcp")) metrics["largest_contentful_paint"] = c["lcp"];
    if (c.contains("inp")) metrics["interaction_to_next_paint"] = c["inp"];
    if (c.contains("cls")) metrics["cumulative_layout_shift"] = c["cls"];
    Json row{{"kind", "origin"}, {"form", "PHONE"}, {"metrics", metrics}};
    return Json{{"snapshots", Json::array({Json{{"at", c["at"]}, {"rows", Json::array({row})}}})}};
  };
  s.gsc_archive = [f](const std::string&) {
    Json days = Json::array();
    // An empty day list is below the 14 rows `gsc_step` needs, so a case without "gsc" yields no
    // clicks fact.
    if (!f.contains("gsc")) return Json{{"days", days}};
    const Json& g = f["gsc"];
    for (int i = 0; i < 14; ++i) {
      // The filler dates run from 2024-01-10 to 2024-01-22. `gsc_step` sorts by date text, so `to`
      // must sort after them, as "2024-02-01" and "b" do; an earlier one would make 2024-01-22 the
      // window's end.
      const std::string date = i == 13 ? g["to"].get<std::string>() : "2024-01-" + std::to_string(10 + i);
      // A whole week's clicks sit on that week's first day. With prev7 50 and last7 40, rows 0 to
      // 6 add up to 50 and rows 7 to 13 to 40.
      Json c = i == 0 ? g["prev7"] : i == 7 ? g["last7"] : Json(0);
      days.push_back(Json::array({date, c, 0}));
    }
    return Json{{"days", days}};
  };
  s.tracked = [f](const std::string&) {
    Json t{{"queries", Json::array()}, {"days", Json::object()}};
    if (!f.contains("tracked")) return t;
    for (const auto& [q, p] : f["tracked"]["pos"].items()) {
      t["queries"].push_back(q);
      // With a single row of one impression the weighted average is the position itself, so 10.1
      // comes out of `tracked_step` as 10.1.
      t["days"][q] = Json::array({Json::array({f["tracked"]["to"], 1, 1, p})});
    }
    return t;
  };
  s.crawls = [f] {
    std::vector<Json> out;
    if (!f.contains("crawl")) return out;
    // `crawl_step` takes the first two finished crawls as they are listed, so the newer run has to
    // come first and "before" is what it is compared with.
    out.push_back(Json{{"run", f["crawl"]["run"]}, {"host", "shop.test"}, {"kind", "crawl"}, {"state", "done"}});
    out.push_back(Json{{"run", "before"}, {"host", "shop.test"}, {"kind", "crawl"}, {"state", "done"}});
    return out;
  };
  s.flags = [f](const std::string& folder) {
    // This check has a finding in both crawls, so it does not count as new. It also keeps both
    // maps filled: `crawl_step` gives no count when either is empty, and a case with "new":0 needs
    // a count of 0.
    Json flags{{"always", Json::array({1, "Always", 1})}};
    // The folder's last part is the run name, which tells the two crawls apart. With "new":2 the
    // newer one gains new0 and new1, both absent from the other, so the count is 2.
    if (fs::path(folder).filename() != "before")
      for (long long i = 0; i < f["crawl"].value("new", 0LL); ++i)
        flags["new" + std::to_string(i)] = Json::array({3, "New", 1});
    return flags;
  };
  return s;
}

// One test's folder and what its evaluations sent out. The `Eval` it builds holds `this`, so the
// object must stay in place and outlive that `Eval`.
struct Data {
  // Must stay declared before `log`, which is built from it; members are initialised in the order
  // of declaration.
  fs::path dir;
  fs::path log;
  std::vector<std::pair<std::string, std::vector<std::string>>> chats;
  Json companion = Json::object();
  explicit Data(const std::string& name) : dir(vekra_test::fresh_dir(name)), log(dir / "notices.log") {}

  bridge::alerts::Eval eval(const Json& facts) {
    bridge::alerts::Eval ev;
    ev.data = (dir / "data").string();
    ev.sources = views_of(facts);
    ev.notices.log = log.string();
    ev.chat = [this](const std::string& title, const std::vector<std::string>& lines, const std::string&) {
      chats.emplace_back(title, lines);
    };
    // Read when called rather than copied into the `Eval`, so a test can change `companion` after
    // building it.
    ev.companion_state = [this] { return companion; };
    // A fixed clock lets the tests compare `ts` exactly; the half second shows that fractions are
    // kept.
    ev.now = [] { return 1700000000.5; };
    return ev;
  }
  // Writes the facts straight to the state file without going through the views, so they may have
  // shapes the views would not give, such as a `to` of "a" or a ready-made "gsc_down". The file is
  // replaced whole.
  void baseline(const Json& facts) {
    core::fs::ensure_dir(dir / "data");
    core::fs::write_atomic(dir / "data/alerts-state.json", core::json::dumps(Json{{"shop.test", facts}}));
  }
  Json state() const { return core::json::parse(core::fs::read_text(dir / "data/alerts-state.json")); }
  Json list() const { return core::json::parse(core::fs::read_text(dir / "data/alerts.json")); }
  std::vector<Json> notices() const {
    std::vector<Json> out;
    // A log that was never written reads as no notices, so the tests for silence need no separate
    // check for the file.
    if (auto t = core::fs::try_read(log))
      for (const auto& line : core::text::splitlines(*t)) out.push_back(core::json::parse(line));
    return out;
  }
};

TEST(AlertsEval, FirstEvaluationStoresTheBaselineAndRaisesNothing) {
  Data d("eval-first");
  // 10 clicks after 100 and 4 newly flagged checks would both be worth an alert, but without a
  // baseline there is nothing to compare them with.
  const Json facts = Json::parse(R"({"gsc":{"to":"2024-02-01","last7":10,"prev7":100},"crawl":{"run":"r2","new":4}})");
  EXPECT_EQ(bridge::alerts::alerts_eval("shop.test", d.eval(facts)), Json::array());
  EXPECT_FALSE(fs::exists(d.dir / "data/alerts.json"));
  EXPECT_TRUE(d.notices().empty());
  const std::string text = core::fs::read_text(d.dir / "data/alerts-state.json");
  // The state is written on one line, unlike the indented alert list.
  EXPECT_EQ(text.find('\n'), std::string::npos);
  // Stored as false in spite of the 90 % fall. A stored true silences the clicks rule, as the case
  // "down already at the evaluation before" shows.
  EXPECT_EQ(d.state()["shop.test"]["gsc_down"], false);
  EXPECT_EQ(d.state()["shop.test"]["crawl"]["new"], 4);
}

// `before` is stored as the baseline and `after` comes in through the views. The order of `raised`
// counts, since records are compared by index.
struct RuleCase {
  const char* name;
  const char* before;
  const char* after;
  std::vector<std::pair<std::string, std::string>> raised;  // level, text
  // Left empty, it means the stored state must have no "gsc_down" key at all, as when `after`
  // brings no clicks.
  std::optional<bool> gsc_down = std::nullopt;
};

TEST(AlertsEval, RulesRaiseOnlyOnNewDataAndRealChanges) {
  // The cases sit on both sides of each limit. From 50 clicks, 40 is 20 % down and raises, 41 is
  // 18 % and does not; 49 is too few to raise even at 0. A loss from 4.0 to 7.0 raises, 4.0 to 6.9
  // does not. 5.1 minus 2.1 comes out just under 3 in a double yet must count as 3.0, so a bare
  // comparison of the difference would fail. "e" has no earlier position and stays silent.
  const RuleCase cases[] = {
      {"lcp good to needs improvement",
       R"({"cwv":{"at":1,"lcp":2400,"inp":null,"cls":0.05}})",
       R"({"cwv":{"at":2,"lcp":3000,"cls":0.05}})",
       {{"warn", "LCP is Needs improvement on phones: 3.0 s, was 2.4 s (Good)."}}},
      {"needs improvement and good to poor",
       R"({"cwv":{"at":1,"lcp":3000,"inp":100,"cls":"0.05"}})",
       R"({"cwv":{"at":2,"lcp":4500,"inp":600,"cls":"0.05"}})",
       {{"poor", "LCP is Poor on phones: 4.5 s, was 3.0 s (Needs improvement)."},
        {"poor", "INP is Poor on phones: 600 ms, was 100 ms (Good)."}}},
      {"poor to needs improvement is quiet, back to good is told",
       R"({"cwv":{"at":1,"lcp":5000,"inp":300,"cls":0.3}})",
       R"({"cwv":{"at":2,"lcp":3000,"inp":150,"cls":"0.1"}})",
       {{"good", "INP is Good again on phones: 150 ms, was 300 ms."},
        {"good", "CLS is Good again on phones: 0.10, was 0.30."}}},
      {"the same snapshot time", R"({"cwv":{"at":1,"lcp":2000}})", R"({"cwv":{"at":1,"lcp":9000}})", {}},
      {"clicks 49 before never raise",
       R"({"gsc":{"to":"a","last7":49,"prev7":49}})",
       R"({"gsc":{"to":"2024-02-01","last7":0,"prev7":49}})",
       {},
       false},
      {"clicks 50 to 40 is 20 % down",
       R"({"gsc":{"to":"a","last7":50,"prev7":50}})",
       R"({"gsc":{"to":"2024-02-01","last7":40,"prev7":50}})",
       {{"warn", "Clicks down 20%: 40 in the 7 days to 2024-02-01, 50 the 7 days before (Google Search Console)."}},
       true},
      {"clicks 50 to 41",
       R"({"gsc":{"to":"a","last7":50,"prev7":50}})",
       R"({"gsc":{"to":"2024-02-01","last7":41,"prev7":50}})",
       {},
       false},
      {"thousands and half-to-even percentage",
       R"({"crawl":{"run":"r1"}})",
       R"({"gsc":{"to":"2024-02-01","last7":1500,"prev7":2000}})",
       {{"warn",
         "Clicks down 25%: 1,500 in the 7 days to 2024-02-01, 2,000 the 7 days before (Google Search Console)."}},
       true},
      {"down already at the evaluation before",
       R"({"gsc":{"to":"a","last7":40,"prev7":50},"gsc_down":true})",
       R"({"gsc":{"to":"2024-02-01","last7":10,"prev7":50}})",
       {},
       true},
      {"the same window",
       R"({"gsc":{"to":"2024-02-01","last7":50,"prev7":50},"gsc_down":false})",
       R"({"gsc":{"to":"2024-02-01","last7":10,"prev7":50}})",
       {},
       true},
      {"10.0 to 10.1 leaves the top 10",
       R"({"tracked":{"to":"a","pos":{"shoes":10.0}}})",
       R"({"tracked":{"to":"b","pos":{"shoes":10.1}}})",
       {{"warn", "\"shoes\" left the top 10: position 10.1, was 10.0 (7-day average)."}}},
      {"10.1 to 10.0 enters it",
       R"({"tracked":{"to":"a","pos":{"shoes":10.1}}})",
       R"({"tracked":{"to":"b","pos":{"shoes":10.0}}})",
       {{"good", "\"shoes\" entered the top 10: position 10.0, was 10.1 (7-day average)."}}},
      {"losses of three and more",
       R"({"tracked":{"to":"a","pos":{"a":4.0,"b":4.0,"c":2.1,"d":8}}})",
       R"({"tracked":{"to":"b","pos":{"a":7.0,"b":6.9,"c":5.1,"d":9.0,"e":30.0}}})",
       {{"warn", "\"a\" lost 3.0 positions: 7.0, was 4.0 (7-day average)."},
        {"warn", "\"c\" lost 3.0 positions: 5.1, was 2.1 (7-day average)."}}},
      {"the same tracked data",
       R"({"tracked":{"to":"b","pos":{"a":1.0}}})",
       R"({"tracked":{"to":"b","pos":{"a":20.0}}})",
       {}},
      {"one new check",
       R"({"crawl":{"run":"r1","new":0}})",
       R"({"crawl":{"run":"r2","new":1}})",
       {{"warn", "The new crawl has 1 check with new flags against the crawl before."}}},
      {"two new checks",
       R"({"crawl":{"run":"r1"}})",
       R"({"crawl":{"run":"r2","new":2}})",
       {{"warn", "The new crawl has 2 checks with new flags against the crawl before."}}},
      {"no new check", R"({"crawl":{"run":"r1"}})", R"({"crawl":{"run":"r2","new":0}})", {}},
      {"the same run", R"({"crawl":{"run":"r2","new":0}})", R"({"crawl":{"run":"r2","new":5}})", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one folder name, so each needs it emptied first; a list left by the case
    // before would break the check that no list exists.
    Data d("eval-rules");
    d.baseline(Json::parse(c.before));
    const Json got = bridge::alerts::alerts_eval("shop.test", d.eval(Json::parse(c.after)), true);
    // Stops here on a wrong count, since the loop below would otherwise index past the end of
    // `raised`. It ends the whole test, so later cases do not run.
    ASSERT_EQ(got.size(), c.raised.size()) << got.dump();
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i]["level"], c.raised[i].first);
      EXPECT_EQ(got[i]["text"], c.raised[i].second);
      EXPECT_EQ(got[i]["host"], "shop.test");
      EXPECT_EQ(got[i]["ts"], 1700000000.5);
      EXPECT_EQ(got[i]["id"].get<std::string>().size(), 12u);
    }
    if (!got.empty()) {
      EXPECT_EQ(d.list(), got);
      std::vector<std::string> keys;
      // The keys are compared in order, and that order is not alphabetical, so `Json` has to keep
      // keys as inserted.
      for (const auto& [k, v] : got[0].items()) keys.push_back(k);
      EXPECT_EQ(keys, (std::vector<std::string>{"id", "ts", "host", "rule", "text", "level", "before", "after"}));
    } else {
      EXPECT_FALSE(fs::exists(d.dir / "data/alerts.json"));
    }
    const Json st = d.state()["shop.test"];
    // Asks whether the case sets an expectation, not whether it is true; a case expecting false
    // takes this branch too. In "the same window" nothing is raised, yet the flag must still turn
    // true.
    if (c.gsc_down) EXPECT_EQ(st["gsc_down"], *c.gsc_down);
    else EXPECT_FALSE(st.contains("gsc_down"));
    EXPECT_TRUE(d.notices().empty());  // quiet
  }
}

TEST(AlertsEval, RecordsCarryTheComparedValues) {
  Data d("eval-values");
  d.baseline(
      Json::parse(R"({"cwv":{"at":1,"cls":"0.05"},"gsc":{"to":"a","last7":90,"prev7":90},"crawl":{"run":"r1"}})"));
  const Json got = bridge::alerts::alerts_eval(
      "shop.test",
      d.eval(Json::parse(
          R"({"cwv":{"at":2,"cls":"0.3"},"gsc":{"to":"b","last7":9,"prev7":90},"crawl":{"run":"r2","new":3}})")),
      true);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0]["rule"], "cwv");
  // Values are recorded in the form they were stored in: a CLS given as text stays text and is not
  // turned into a number.
  EXPECT_EQ(got[0]["before"], "0.05");
  EXPECT_EQ(got[0]["after"], "0.3");
  EXPECT_EQ(got[1]["rule"], "clicks");
  EXPECT_EQ(got[1]["before"], 90);
  EXPECT_EQ(got[1]["after"], 9);
  EXPECT_EQ(got[2]["rule"], "crawl");
  // The baseline crawl had no count of new checks, so the record says null rather than 0.
  EXPECT_EQ(got[2]["before"], nullptr);
  EXPECT_EQ(got[2]["after"], 3);
  // Both records share host and time, so the id must depend on something more.
  EXPECT_NE(got[0]["id"], got[1]["id"]);
}

TEST(AlertsEval, KeepsTheNewest300AndWritesTheListBeforeTheState) {
  Data d("eval-list");
  Json stored = Json::array();
  // 298 stored records and 5 new ones make 303, so the oldest three go. Id "3" is then first, the
  // 295 old ones left fill indexes 0 to 294, and the first new record is at 295.
  for (int i = 0; i < 298; ++i) stored.push_back(Json{{"id", std::to_string(i)}, {"ts", i}});
  core::fs::ensure_dir(d.dir / "data");
  core::fs::write_atomic(d.dir / "data/alerts.json", core::json::dumps_indent(stored, 1));
  // Going from 1.0 to 11.0 both leaves the top 10 and loses ten positions, but each search gives
  // one record, hence 5 and not 10.
  Json before = Json::parse(R"({"tracked":{"to":"a","pos":{"a":1.0,"b":1.0,"c":1.0,"d":1.0,"e":1.0}}})");
  Json after = Json::parse(R"({"tracked":{"to":"b","pos":{"a":11.0,"b":11.0,"c":11.0,"d":11.0,"e":11.0}}})");
  d.baseline(before);
  EXPECT_EQ(bridge::alerts::alerts_eval("shop.test", d.eval(after), true).size(), 5u);
  const Json list = d.list();
  ASSERT_EQ(list.size(), 300u);
  EXPECT_EQ(list[0]["id"], "3");
  EXPECT_EQ(list[295]["text"].get<std::string>().substr(0, 3), "\"a\"");
  EXPECT_EQ(core::fs::read_text(d.dir / "data/alerts.json").substr(0, 4), "[\n {");

  // A list that cannot be written fails the evaluation and keeps the old
  // baseline, so the same alerts are raised at the next one.
  if (::geteuid() != 0) {
    // The evaluation above moved the baseline to `after`. Without putting it back, `to` would be
    // unchanged and nothing would be raised, so the list would not need writing.
    d.baseline(before);
    fs::remove(d.dir / "data/alerts.json");
    fs::create_directory(d.dir / "data/alerts.json");  // a folder in the way of the rename
    // A file inside means a plain remove cannot clear the folder away, as that works only on an
    // empty one.
    core::fs::write_atomic(d.dir / "data/alerts.json/x", "keep");
    EXPECT_ANY_THROW(bridge::alerts::alerts_eval("shop.test", d.eval(after), true));
    EXPECT_EQ(d.state()["shop.test"], before);
    fs::remove_all(d.dir / "data/alerts.json");
    EXPECT_EQ(bridge::alerts::alerts_eval("shop.test", d.eval(after), true).size(), 5u);
  }
}

TEST(AlertsEval, NoticesThreeAndASummaryAndOneChatNotice) {
  // Raises `n` records: q0 falls from 12 to 20, a warning for lost positions as it was outside the
  // top 10 already, and the others enter the top 10 at 3. The baseline is written anew on each
  // call, so repeated calls on the same `Data` raise again.
  auto raise = [](int n, Data& d, bool quiet = false, bool no_chat = false) {
    Json before{{"tracked", {{"to", "a"}, {"pos", Json::object()}}}};
    Json after{{"tracked", {{"to", "b"}, {"pos", Json::object()}}}};
    for (int i = 0; i < n; ++i) {
      before["tracked"]["pos"]["q" + std::to_string(i)] = 12.0;
      after["tracked"]["pos"]["q" + std::to_string(i)] = i == 0 ? 20.0 : 3.0;
    }
    d.baseline(before);
    auto ev = d.eval(after);
    ev.no_chat = no_chat;
    return bridge::alerts::alerts_eval("shop.test", ev, quiet);
  };
  {
    SCOPED_TRACE("three records");
    Data d("eval-notices-3");
    raise(3, d);
    const auto n = d.notices();
    ASSERT_EQ(n.size(), 3u);
    EXPECT_EQ(n[0]["title"], "shop.test: alert");
    EXPECT_EQ(n[0]["text"], "\"q0\" lost 8.0 positions: 20.0, was 12.0 (7-day average).");
    // A desktop notice takes its title from its own record's level, while the chat title below
    // counts warnings and good news together as alerts.
    EXPECT_EQ(n[1]["title"], "shop.test: good news");
    ASSERT_EQ(d.chats.size(), 1u);
    EXPECT_EQ(d.chats[0].first, "shop.test: 3 alerts");
    EXPECT_EQ(d.chats[0].second.size(), 3u);
  }
  {
    SCOPED_TRACE("four records");
    Data d("eval-notices-4");
    raise(4, d);
    const auto n = d.notices();
    ASSERT_EQ(n.size(), 4u);
    // Three records get a notice of their own and the fourth becomes the summary: 4 - 3 = 1 more.
    EXPECT_EQ(n[3]["title"], "shop.test: 1 more alerts");
    EXPECT_EQ(n[3]["text"], "Open Vekra, Settings, Vekra Go.");
  }
  {
    SCOPED_TRACE("nine records");
    Data d("eval-notices-9");
    raise(9, d);
    ASSERT_EQ(d.chats.size(), 1u);
    // Chat has its own limit: eight records are listed and the ninth line counts the rest, 9 - 8 =
    // 1. The desktop still gets three notices and a summary.
    ASSERT_EQ(d.chats[0].second.size(), 9u);
    EXPECT_EQ(d.chats[0].second[8], "1 more in Vekra, Settings › Vekra Go.");
    EXPECT_EQ(d.notices().size(), 4u);
  }
  {
    SCOPED_TRACE("one good record alone");
    Data d("eval-notices-good");
    d.baseline(Json::parse(R"({"tracked":{"to":"a","pos":{"q":12.0}}})"));
    bridge::alerts::alerts_eval("shop.test", d.eval(Json::parse(R"({"tracked":{"to":"b","pos":{"q":2.0}}})")));
    ASSERT_EQ(d.chats.size(), 1u);
    EXPECT_EQ(d.chats[0].first, "shop.test: good news");
  }
  {
    SCOPED_TRACE("quiet, the companion's switch and no chat");
    Data d("eval-notices-off");
    // Quiet holds back both kinds of notice, but the records are still returned and stored.
    EXPECT_EQ(raise(2, d, true).size(), 2u);
    EXPECT_TRUE(d.notices().empty());
    EXPECT_TRUE(d.chats.empty());
    EXPECT_EQ(d.list().size(), 2u);
    // The companion's switch governs the desktop notices only, so the chat still gets its one
    // message.
    d.companion = Json{{"alerts_notify", false}};
    raise(2, d);
    EXPECT_TRUE(d.notices().empty());
    EXPECT_EQ(d.chats.size(), 1u);
    // A stored null switches desktop notices off just as false does. Here `no_chat` stops the chat
    // as well, so its count stays at 1.
    d.companion = Json{{"alerts_notify", nullptr}};
    raise(2, d, false, true);
    EXPECT_TRUE(d.notices().empty());
    EXPECT_EQ(d.chats.size(), 1u);
    // Without the "alerts_notify" key desktop notices are on, even though the companion state
    // holds other settings.
    d.companion = Json{{"on", true}};
    raise(1, d);
    EXPECT_EQ(d.notices().size(), 1u);
  }
  {
    SCOPED_TRACE("a chat that fails is no failure");
    Data d("eval-notices-chat-fails");
    d.baseline(Json::parse(R"({"tracked":{"to":"a","pos":{"q":12.0}}})"));
    auto ev = d.eval(Json::parse(R"({"tracked":{"to":"b","pos":{"q":2.0}}})"));
    ev.chat = [](const std::string&, const std::vector<std::string>&, const std::string&) {
      throw std::runtime_error("no route");
    };
    // The exception from `chat` must not reach the caller, and the record is still returned.
    EXPECT_EQ(bridge::alerts::alerts_eval("shop.test", ev).size(), 1u);
  }
}

TEST(AlertsEval, DamagedFilesCountAsEmpty) {
  Data d("eval-damaged");
  core::fs::ensure_dir(d.dir / "data");
  // Cut off in the middle, so it does not parse and the host has no baseline. The evaluation then
  // acts as a first one and raises nothing, despite the one new check.
  core::fs::write_atomic(d.dir / "data/alerts-state.json", "{\"shop.test\": [");
  // This one does parse but is an object where a list is expected, a different kind of damage.
  core::fs::write_atomic(d.dir / "data/alerts.json", "{}");
  EXPECT_EQ(bridge::alerts::alerts_eval("shop.test", d.eval(Json::parse(R"({"crawl":{"run":"r2","new":1}})"))),
            Json::array());
  d.baseline(Json::parse(R"({"crawl":{"run":"r1"}})"));
  EXPECT_EQ(
      bridge::alerts::alerts_eval("shop.test", d.eval(Json::parse(R"({"crawl":{"run":"r2","new":1}})")), true).size(),
      1u);
  // The damaged list added nothing, so the file now holds just the new record.
  EXPECT_EQ(d.list().size(), 1u);
}

}  // namespace
