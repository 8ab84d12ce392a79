// The projects, dashboards and preferences stores: what a put keeps, the
// stored form byte for byte, refusals that leave the file alone, backups and
// their retention, and two writers at once.
#include <gtest/gtest.h>

#include <thread>

#include "app/bridge/state/app_state.h"
#include "app/bridge/state/app_state_test_support.h"
#include "core/errors.h"
#include "core/json.h"
#include "tests/support/crawl_folders.h"

namespace {

using app_state_test::Folders;
using app_state_test::read;
using core::Json;
namespace fs = std::filesystem;

// Folders f0, f1 and so on with only an id, the one member normalise_projects insists on, so the
// count alone decides whether such a document passes.
Json folders_of(int n) {
  Json f = Json::array();
  for (int i = 0; i < n; ++i) f.push_back({{"id", "f" + std::to_string(i)}});
  return f;
}

// Runs fn and gives back the text of its ExitRequest, or an empty text when the request carries
// none. Another kind of exception passes through and fails the calling test. A call that returns
// normally yields "(no refusal)", which matches none of the expected messages, so a missing
// refusal shows up as a failed comparison.
std::string exit_message(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const core::ExitRequest& e) {
    return e.message.value_or("");
  }
  return "(no refusal)";
}

// ---- Projects ------------------------------------------------------------------

TEST(Projects, GetWithoutAFileAnswersTwoEmptyListsAndWritesNothing) {
  Folders f;
  // The answer without a file has two members only, not the six that normalise_projects builds, so
  // readers must cope with an absent "pinned" or "order".
  EXPECT_EQ(core::json::dumps(bridge::projects("get")), R"({"folders": [], "recent": []})");
  EXPECT_FALSE(fs::exists(f.runs / "_projects.json"));
}

TEST(Projects, RefusesWhatIsNoObjectAndMoreThan200Folders) {
  // A body that is no object is refused with the same text as too many folders, so one expected
  // message serves all four inputs.
  for (const Json& bad : {Json{{"folders", folders_of(201)}}, Json::array(), Json("text"), Json(3)}) {
    // The dump is cut because 201 folders would flood the failure output.
    SCOPED_TRACE(core::json::dumps(bad).substr(0, 40));
    EXPECT_EQ(exit_message([&] { bridge::normalise_projects(bad); }), "200 folders at most");
  }
  // The check is "more than 200", so exactly 200 must pass.
  EXPECT_EQ(bridge::normalise_projects({{"folders", folders_of(200)}})["folders"].size(), 200u);
}

TEST(Projects, SiteListsAreCleanedDeduplicatedAndCutAfterRepeats) {
  struct Case {
    const char* name;
    Json given;
    // The cap counts the sites kept, not the members read. In the case with 3 repeats, "A", " b"
    // and "C" add nothing, so 12 members give 9 sites and the cap of 10 is not reached.
    size_t cap;
    Json want;
  } cases[] = {
      {"trim and lower", Json::array({"  Site.TEST ", "site.test", "B.test"}), 10,
       Json::array({"site.test", "b.test"})},
      {"empties skipped, blanks kept", Json::array({nullptr, "", 0, false, Json::array(), Json::object(), "   ", "a"}),
       10, Json::array({"", "a"})},
      {"numbers in decimal", Json::array({7, 2.5}), 10, Json::array({"7", "2.5"})},
      {"others name no site", Json::array({true, Json::array({1}), Json{{"a", 1}}}), 10, Json::array()},
      {"12 distinct keep 10", Json::array({"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l"}), 10,
       Json::array({"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"})},
      {"12 with 3 repeats keep 9", Json::array({"a", "A", "b", "c", " b", "d", "e", "f", "g", "C", "h", "i"}), 10,
       Json::array({"a", "b", "c", "d", "e", "f", "g", "h", "i"})},
      {"cut to 253", Json::array({std::string(300, 'x')}), 10, Json::array({std::string(253, 'x')})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The test for an empty value comes before the cleaning: "" is skipped, but "   " passes it,
    // is stripped and stays in the list as an empty site.
    EXPECT_EQ(bridge::site_list(c.given, c.cap), c.want);
  }
  // A null is no array and throws. Only an absent member counts as an empty list, and that choice
  // is made in list_member, before this function is reached.
  EXPECT_THROW(bridge::site_list(nullptr, 10), core::Error);
}

// Each folder breaks different rules at once. A bad colour, logo or parent never fails the put:
// colour and logo fall back to an empty text, and the parent is left out.
TEST(Projects, FolderRecordsKeepOnlyCheckedValues) {
  const std::string png = "data:image/png;base64,iVBORw0KGgo=";
  // The prefix "data:image/png;base64," is 22 characters long, so this logo has exactly 300,000,
  // the largest length kept. The grandkid's logo adds one more "A" and goes over.
  const std::string big = "data:image/png;base64," + std::string(300000 - 22, 'A');
  Json in = {
      {"folders",
       Json::array({
           {{"id", "top"}, {"name", "Clients"}, {"color", "#aBcDeF"}, {"logo", png}, {"x", 1}},
           {{"id", "kid"}, {"parent", "top"}, {"color", "abcdef"}, {"logo", big}, {"rivals", " Rival.TEST "}},
           {{"id", "grandkid"}, {"parent", "kid"}, {"color", "#abcde"}, {"logo", big + "A"}},
           {{"id", "self"}, {"parent", "self"}, {"color", "#abcdef12"}, {"logo", "data:image/svg+xml;base64,AA"}},
           {{"id", "lost"}, {"parent", "nobody"}, {"name", ""}, {"rivals", ""}},
           {{"id", 7}, {"name", std::string(100, 'n')}, {"sites", Json::array({"A.test", "a.test"})}},
       })},
      {"unknown", true}};
  Json doc = bridge::normalise_projects(in);
  // The trailing underscore keeps the name apart from the namespace alias fs.
  const Json& fs_ = doc["folders"];
  EXPECT_EQ(fs_[0],
            (Json{{"id", "top"}, {"name", "Clients"}, {"color", "#aBcDeF"}, {"logo", png}, {"sites", Json::array()}}));
  // "top" has no parent, so the first pass puts it among the ids that may be a parent. "kid" has
  // one and is not among them, which is why the grandkid below loses its parent and folders nest
  // one level deep at most.
  EXPECT_EQ(fs_[1]["parent"], "top");
  EXPECT_EQ(fs_[1]["name"], "Folder");
  EXPECT_EQ(fs_[1]["color"], "");
  EXPECT_EQ(fs_[1]["logo"], big) << "300,000 characters are kept";
  EXPECT_EQ(fs_[1]["rivals"], "rival.test");
  EXPECT_FALSE(fs_[2].contains("parent")) << "a parent that has a parent";
  EXPECT_EQ(fs_[2]["color"], "");
  EXPECT_EQ(fs_[2]["logo"], "") << "300,001 characters";
  // A folder that names itself has a parent member, so its id is not among the top folders and the
  // link is already refused there. The comparison with its own id matters when another folder
  // without a parent carries the same id.
  EXPECT_FALSE(fs_[3].contains("parent")) << "its own id";
  EXPECT_EQ(fs_[3]["color"], "");
  EXPECT_EQ(fs_[3]["logo"], "");
  EXPECT_FALSE(fs_[4].contains("parent")) << "an id no folder has";
  // An empty text counts as not given: "rivals" is then left out altogether, while an empty name
  // is replaced by "Folder".
  EXPECT_FALSE(fs_[4].contains("rivals"));
  EXPECT_EQ(fs_[4]["name"], "Folder");
  // Ids are compared and stored as text, so the number 7 and the text "7" name the same folder.
  EXPECT_EQ(fs_[5]["id"], "7");
  EXPECT_EQ(fs_[5]["name"], std::string(80, 'n'));
  EXPECT_EQ(fs_[5]["sites"], Json::array({"a.test"}));
  EXPECT_FALSE(doc.contains("unknown"));
  // The members come back in the order in which normalise_projects sets them, not sorted by name.
  // Moving an assignment there changes the stored bytes and fails this check.
  std::vector<std::string> keys;
  for (auto it = doc.begin(); it != doc.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"folders", "recent", "pinned", "competitors", "competitors2", "order"}));
}

// Covers the limit on competitor members, the entries dropped for their value, and two keys that
// become one after cleaning.
TEST(Projects, CompetitorsAndOrder) {
  Json comp = Json::object();
  // These two come first on purpose: their values are rejected, yet they use up two of the 500
  // places. That leaves 498 places, filled by "s0" to "s497".
  comp["empty"] = Json::array();
  comp["text"] = "x.test";
  for (int i = 0; i < 600; ++i) comp["s" + std::to_string(i)] = Json::array({"c.test"});
  // This is member 603 and its value is valid, so only the limit can keep it out.
  comp["A.test"] = Json::array({"one.test"});
  Json c2 = Json::object();
  // An entry whose two lists both end up empty is removed after the cleaning. This one and
  // "missing.test" go that way, while "notobj.test" is already rejected for not being an object.
  c2["None.test"] = Json{{"secondary", Json::array()}};
  c2["missing.test"] = Json::object();
  c2["notobj.test"] = Json::array({"x"});
  c2["Key.test"] = Json{{"secondary", Json::array({"S.test"})}, {"off", "no list"}};
  // Cleans to "key.test", like the entry before it. The later value replaces the earlier one whole
  // and the two are not merged, so "s.test" is gone from the result.
  c2[" key.test"] = Json{{"off", Json::array({"o.test"})}};
  Json doc = bridge::normalise_projects({{"competitors", comp}, {"competitors2", c2}, {"order", Json::object()}});
  // Members after the 500th are ignored, also when earlier ones were dropped.
  EXPECT_EQ(doc["competitors"].size(), 498u);
  EXPECT_FALSE(doc["competitors"].contains("a.test"));
  EXPECT_FALSE(doc["competitors"].contains("empty"));
  EXPECT_FALSE(doc["competitors"].contains("text"));
  // A repeat of a cleaned key keeps the first place and the later value.
  EXPECT_EQ(core::json::dumps(doc["competitors2"]), R"({"key.test": {"secondary": [], "off": ["o.test"]}})");
  // An "order" that is no list counts as empty, unlike "recent" and "pinned", where a value of the
  // wrong type throws.
  EXPECT_EQ(doc["order"], Json::array());
}

TEST(Projects, StoredFormIsTheGoldenFileByteForByte) {
  Folders f;
  // The names hold accented letters and an emoji, so the golden file also fixes how text outside
  // ASCII is written and lowered.
  Json in = {{"folders", Json::array({{{"id", "é1"}, {"name", "Café 😀"}, {"sites", Json::array({"Ünï.TEST"})}}})},
             {"recent", Json::array({"b.test"})},
             {"competitors", {{"b.test", Json::array({"c.test"})}}}};
  Json answer = bridge::projects("put", core::json::dumps(in));
  const std::string stored = read(f.runs / "_projects.json");
  const fs::path golden = vekra_test::source_dir() / "engine/app/bridge/state/testdata/projects.golden.json";
  // In a rebaseline run the golden file is replaced first and the comparison below passes whatever
  // was written, so the changed golden file has to be read by a person.
  if (vekra_test::rebaseline()) core::fs::write_atomic(golden, stored);
  EXPECT_EQ(stored, read(golden));
  // A put answers with what it reads back from the file, not with the document in memory, so this
  // also proves that the stored form parses to the same value.
  EXPECT_EQ(answer, core::json::parse(stored));
  EXPECT_EQ(bridge::projects("get"), answer);
  // Text outside ASCII has to be stored as escapes. The loop variable must be unsigned: where char
  // is signed, a byte of 0x80 or more would be negative and pass the check.
  for (unsigned char c : stored) EXPECT_LT(c, 0x80);
}

// The body is parsed and normalised in full before write_record is entered, so a bad body cannot
// reach the file.
TEST(Projects, AFailedPutLeavesTheFileAsItWas) {
  Folders f;
  bridge::projects("put", R"({"recent": ["a.test"]})");
  const std::string before = read(f.runs / "_projects.json");
  for (const char* bad : {R"({"folders": [{"name": "no id"}]})", R"({"folders": ["x"]})", R"({"recent": null})",
                          "not json", R"({"folders": 3})"}) {
    SCOPED_TRACE(bad);
    // The kind of exception differs from case to case (a parse error, a KeyError, a TypeError), so
    // the test asks only that something is thrown.
    EXPECT_ANY_THROW(bridge::projects("put", bad));
    EXPECT_EQ(read(f.runs / "_projects.json"), before);
  }
}

TEST(Projects, EngineRefuses201FoldersAndStoresTheNormalisedDocument) {
  Folders f;
  // Through the engine a refusal becomes exit code 1 with the bare message on stderr and nothing
  // on stdout, so a caller never meets half an answer.
  auto r = f.engine({"projects", "put"}, core::json::dumps(Json{{"folders", folders_of(201)}}));
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "200 folders at most\n");
  EXPECT_FALSE(fs::exists(f.runs / "_projects.json"));

  Json many = folders_of(200);
  many[0]["sites"] = Json::array({"Shop.TEST", " shop.test ", "Blog.test"});
  r = f.engine({"projects", "put"}, core::json::dumps(Json{{"folders", many}, {"recent", Json::array({"A", "a"})}}));
  ASSERT_EQ(r.code, 0) << r.err;
  Json put = core::json::parse(r.out);
  EXPECT_EQ(put["folders"].size(), 200u);
  EXPECT_EQ(put["folders"][0]["sites"], Json::array({"shop.test", "blog.test"}));
  EXPECT_EQ(put["recent"], Json::array({"a"}));
  r = f.engine({"projects", "get"});
  ASSERT_EQ(r.code, 0) << r.err;
  // A put prints the document as stored, so a later get in a new process must give the same value.
  EXPECT_EQ(core::json::parse(r.out), put);
}

// ---- Dashboards ----------------------------------------------------------------

TEST(Dashboards, CleansCapsAndSizes) {
  Folders f;
  EXPECT_EQ(bridge::dashboards("get"), Json::array());
  EXPECT_EQ(bridge::dashboards("put", "[]"), Json::array());
  EXPECT_EQ(read(f.runs / "_dashboards.json"), "[]");

  Json blocks = Json::array();
  // Five blocks more than the 40 that are kept. The first four are replaced below to try the
  // conversions of size and group.
  for (int i = 0; i < 45; ++i) blocks.push_back({{"b", "b" + std::to_string(i)}});
  // A size of 0 counts as not given and becomes the default 2, and an empty group is left out. The
  // blocks after it show the other conversions: "3" gives 3, 2.9 is cut to 2, and true gives 1.
  blocks[0] = {{"b", 1}, {"size", 0}, {"group", ""}, {"colour", "red"}};
  blocks[1] = {{"b", "x"}, {"size", "3"}, {"group", std::string(250, 'g')}};
  blocks[2] = {{"b", "y"}, {"size", 2.9}};
  blocks[3] = {{"b", "z"}, {"size", true}};
  Json in = Json::array({{{"id", 7}, {"blocks", blocks}, {"extra", 1}},
                         {{"id", std::string(50, 'i')}, {"name", std::string(80, 'n')}},
                         {{"id", "e"}, {"name", ""}}});
  Json out = bridge::dashboards("put", core::json::dumps(in));
  EXPECT_EQ(out, bridge::dashboards("get"));
  EXPECT_EQ(out[0]["id"], "7");
  EXPECT_EQ(out[0]["name"], "My dashboard");
  EXPECT_FALSE(out[0].contains("extra"));
  ASSERT_EQ(out[0]["blocks"].size(), 40u);
  EXPECT_EQ(out[0]["blocks"][0], (Json{{"b", "1"}, {"size", 2}}));
  EXPECT_EQ(out[0]["blocks"][1], (Json{{"b", "x"}, {"size", 3}, {"group", std::string(200, 'g')}}));
  EXPECT_EQ(out[0]["blocks"][2]["size"], 2);
  EXPECT_EQ(out[0]["blocks"][3]["size"], 1);
  EXPECT_EQ(out[1]["id"], std::string(40, 'i'));
  EXPECT_EQ(out[1]["name"], std::string(60, 'n'));
  EXPECT_EQ(out[1]["blocks"], Json::array());
  EXPECT_EQ(out[2]["name"], "My dashboard");
}

TEST(Dashboards, RefusalsLeaveTheFileAlone) {
  Folders f;
  bridge::dashboards("put", R"([{"id": "keep"}])");
  const std::string before = read(f.runs / "_dashboards.json");
  // Eleven is one over the limit. The list of ten made from it is put at the end, to show that the
  // limit itself is allowed.
  Json eleven = Json::array();
  for (int i = 0; i < 11; ++i) eleven.push_back({{"id", i}});
  Json ten = eleven;
  ten.erase(ten.begin());
  EXPECT_EQ(exit_message([&] { bridge::dashboards("put", core::json::dumps(eleven)); }), "10 dashboards at most");
  // As with projects, a body of the wrong type gets the message about the limit.
  EXPECT_EQ(exit_message([&] { bridge::dashboards("put", "{}"); }), "10 dashboards at most");
  // A bad block past the fortieth fails the whole put too.
  Json blocks = Json::array();
  for (int i = 0; i < 41; ++i) blocks.push_back({{"b", "b"}});
  // Index 40 is the forty-first block, which would be cut from the stored list. It must fail the
  // put all the same, so blocks are checked before the list is cut.
  blocks[40] = {{"b", "b"}, {"size", "big"}};
  for (const std::string& bad :
       {std::string("not json"), std::string(R"([{"name": "no id"}])"), std::string(R"([{"id": 1, "blocks": "x"}])"),
        std::string(R"([{"id": 1, "blocks": [{}]}])"),
        core::json::dumps(Json::array({{{"id", 1}, {"blocks", blocks}}}))}) {
    SCOPED_TRACE(bad.substr(0, 60));
    EXPECT_ANY_THROW(bridge::dashboards("put", bad));
    EXPECT_EQ(read(f.runs / "_dashboards.json"), before);
  }
  EXPECT_EQ(bridge::dashboards("put", core::json::dumps(ten)).size(), 10u);
}

// Each writer stores lists in which every dashboard carries that writer's tag as its name, so a
// file mixed from two puts would show two different names in one reply.
TEST(Dashboards, TwoWritersAndAReaderNeverMeetAMixedFile) {
  Folders f;
  auto big = [](const std::string& tag) {
    Json list = Json::array();
    for (int d = 0; d < 10; ++d) {
      Json blocks = Json::array();
      for (int b = 0; b < 40; ++b)
        blocks.push_back({{"b", tag + std::to_string(b)}, {"group", std::string(150, tag[0])}});
      list.push_back({{"id", tag + std::to_string(d)}, {"name", tag}, {"blocks", blocks}});
    }
    return core::json::dumps(list);
  };
  // Two engine processes loop over put while a third loops over get.
  const std::string loop = R"(for i in $(seq 1 15); do "$0" dashboards put < "$1" >/dev/null || exit 9; done)";
  fs::path a = f.data / "a.json", b = f.data / "b.json";
  core::fs::write_atomic(a, big("a"));
  core::fs::write_atomic(b, big("b"));
  auto writer = [&](const fs::path& body) {
    core::process::Options o;
    // The words after the script become $0 and $1 inside sh -c: the engine binary and the body
    // file. A failed put ends the loop with code 9, which the checks after the joins would report.
    o.argv = {"sh", "-c", loop, vekra_test::engine_bin(), body.string()};
    o.env["VEKRA_RUNS"] = f.runs.string();
    o.env["VEKRA_DATA"] = f.data.string();
    o.timeout = 300;
    return core::process::run(o);
  };
  // Each result is written by one thread only and read after both joins, so no lock is needed.
  core::process::Result ra, rb;
  std::thread ta([&] { ra = writer(a); });
  std::thread tb([&] { rb = writer(b); });
  int reads = 0;
  for (; reads < 30; ++reads) {
    auto r = f.engine({"dashboards", "get"});
    ASSERT_EQ(r.code, 0) << r.err;
    Json got = core::json::parse(r.out);
    ASSERT_TRUE(got.is_array());
    // A reader that comes before the first put gets an empty list, which is a valid answer and has
    // no tag to compare.
    if (!got.empty()) {
      const std::string tag = got[0]["name"];
      for (const auto& d : got) EXPECT_EQ(d["name"], tag) << "one whole list";
    }
  }
  ta.join();
  tb.join();
  EXPECT_EQ(ra.code, 0) << ra.err;
  EXPECT_EQ(rb.code, 0) << rb.err;
  // Once both writers are done, a file with another extension would be a leftover of a write.
  for (const auto& e : fs::directory_iterator(f.runs)) EXPECT_EQ(e.path().extension(), ".json") << e.path();
}

// ---- Preferences ---------------------------------------------------------------

class Prefs : public ::testing::Test {
 protected:
  Folders f;
  double t = 1767000000;  // a moment; each test moves it on
  // The clock reads t at each call, so a test moves time on by changing t and needs no new clock.
  bridge::Clock clock = [this] { return t; };
  fs::path backups() const { return f.data / "settings-backups"; }
  // Counts by the start of the name only, so a copy kept aside as "settings-….json.broken" would
  // count too. The folder has to exist, because the iterator throws on a missing one.
  size_t backup_count() const {
    size_t n = 0;
    for (const auto& e : fs::directory_iterator(backups()))
      n += e.path().filename().string().rfind("settings-", 0) == 0;
    return n;
  }
  Json put(const Json& body) { return bridge::prefs("put", "", core::json::dumps(body), clock); }
};

TEST_F(Prefs, PutKeepsOnlyVekraNamesAndCuts) {
  Json in = {{"version", "2.4.1 (beta) and a very long tail"},
             {"prefs",
              {{"vekra-crawls-at-once", 3},
               {"other", "x"},
               {"Vekra-cap", "y"},
               {"vekra" + std::string(130, 'n'), "a"},
               {"vekra" + std::string(115, 'n') + "zzzzzzzzzz", "b"},
               {"vekra-long", std::string(20010, 'v')}}}};
  Json r = put(in);
  // The version is cut to 20 characters, while the backup's name below carries only its first
  // word, "2.4.1".
  EXPECT_EQ(r["version"], "2.4.1 (beta) and a v");
  EXPECT_EQ(r["saved"], core::time::local_stamp(t, "%Y-%m-%dT%H:%M:%S"));
  const Json& p = r["prefs"];
  // Three of six remain. "other" and "Vekra-cap" lack the lower-case "vekra" start, and the two
  // long names are cut to the same 120 characters: 5 of "vekra" and 115 times "n".
  EXPECT_EQ(p.size(), 3u);
  EXPECT_EQ(p["vekra-crawls-at-once"], "3");
  EXPECT_EQ(p["vekra" + std::string(115, 'n')], "b") << "the later of two names equal in 120 characters";
  EXPECT_EQ(p["vekra-long"].get<std::string>().size(), 20000u);
  ASSERT_EQ(r["backups"].size(), 1u);
  EXPECT_EQ(r["backups"][0]["name"], "settings-2.4.1-" + core::time::local_stamp(t, "%Y%m%d") + ".json");
  EXPECT_EQ(r, bridge::prefs("get", "", "", clock));
  std::vector<std::string> keys;
  for (auto it = r.begin(); it != r.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"version", "saved", "prefs", "backups"}));
}

TEST_F(Prefs, NothingToKeepIsRefusedAndWritesNothing) {
  // No preferences at all, an empty set, and a set with only foreign names are refused alike: what
  // counts is whether something is left after the filter.
  for (const Json& in : {Json::object(), Json{{"prefs", Json::object()}}, Json{{"prefs", {{"other", 1}}}}}) {
    SCOPED_TRACE(core::json::dumps(in));
    EXPECT_EQ(exit_message([&] { put(in); }), "no settings in what was sent");
  }
  EXPECT_FALSE(fs::exists(f.data / "settings.json"));
  EXPECT_EQ(backup_count(), 0u);
  EXPECT_EQ(core::json::dumps(bridge::prefs("get", "", "", clock)), R"({"prefs": {}, "backups": []})");
}

TEST_F(Prefs, OneBackupPerVersionTagAndLocalDay) {
  put({{"version", "1.0"}, {"prefs", {{"vekra-a", "first"}}}});
  // A minute later is still the same day, so the second put changes the settings but leaves the
  // day's backup alone, which goes on holding "first".
  t += 60;
  Json r = put({{"version", "1.0"}, {"prefs", {{"vekra-a", "second"}}}});
  EXPECT_EQ(r["prefs"]["vekra-a"], "second");
  ASSERT_EQ(r["backups"].size(), 1u);
  Json kept = core::json::parse(read(backups() / r["backups"][0]["name"].get<std::string>()));
  EXPECT_EQ(kept["prefs"]["vekra-a"], "first");
  // A put without a version is filed under the tag "x" and so gets a backup of its own on the same
  // day.
  put({{"prefs", {{"vekra-a", "no version"}}}});
  EXPECT_TRUE(fs::exists(backups() / ("settings-x-" + core::time::local_stamp(t, "%Y%m%d") + ".json")));
  t += 86400;
  r = put({{"version", "1.0"}, {"prefs", {{"vekra-a", "next day"}}}});
  // The three are "1.0" and "x" of the first day and "1.0" of the next.
  EXPECT_EQ(r["backups"].size(), 3u);
  EXPECT_EQ(r["backups"][0]["saved"], r["saved"]) << "newest first";
}

TEST_F(Prefs, RetentionKeepsThe30MostRecentlyModified) {
  fs::create_directories(backups());
  auto seed = [&](int n) {
    for (const auto& e : fs::directory_iterator(backups())) fs::remove(e.path());
    for (int i = 0; i < n; ++i) {
      fs::path p = backups() / ("settings-9." + std::to_string(i) + "-20200101.json");
      core::fs::write_atomic(p, R"({"version": "9", "saved": "then", "prefs": {}})");
      // The age is set through the modification time, since files written in one loop would
      // otherwise be too close together to order reliably.
      vekra_test::set_mtime(p, 1600000000 + i * 60);  // file 0 is the oldest
    }
  };
  struct Case {
    int present;
    const char* version;  // a new tag adds a backup; "9.0" was seeded
    size_t left;
    // Retention also runs when the put adds no backup: 35 files with "9.0" shrink to 30. With
    // "5.0", 30 files become 31 and the oldest goes, while 29 become 30 and nothing goes.
    bool oldest_gone;
  } cases[] = {{30, "9.0", 30, false}, {30, "5.0", 30, true}, {35, "9.0", 30, true}, {29, "5.0", 30, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.present) + " " + c.version);
    seed(c.present);
    // "9.0" on the seeded day already has its backup: the file name matches.
    fs::path same = backups() / ("settings-9.0-" + core::time::local_stamp(t, "%Y%m%d") + ".json");
    if (std::string(c.version) == "9.0") {
      fs::rename(backups() / "settings-9.0-20200101.json", same);
      // Sets the time of file 0 again after the rename, so that it is still the oldest although
      // its name now bears today's date.
      vekra_test::set_mtime(same, 1600000000);
    }
    put({{"version", c.version}, {"prefs", {{"vekra-a", "b"}}}});
    EXPECT_EQ(backup_count(), c.left);
    const fs::path oldest = std::string(c.version) == "9.0" ? same : backups() / "settings-9.0-20200101.json";
    EXPECT_EQ(!fs::exists(oldest), c.oldest_gone);
  }
}

// A preferences file cut short (a full disk, a crash mid-write) or edited by
// hand: the newest sound backup answers in its place and the reply says so;
// a damaged backup is passed over and not offered; with no sound copy the
// preferences are empty and the reply says that too. The file is left as
// it is until the next save, which keeps it aside and writes the file whole.
TEST_F(Prefs, ADamagedFileIsAnsweredByTheNewestSoundBackup) {
  struct Case {
    const char* name;
    const char* file;       // what settings.json holds
    bool newest_damaged;    // the newest backup is cut short too
    bool only_damaged;      // no sound backup at all
    const char* taken;      // the preference the reply carries ("" none)
  } cases[] = {
      {"cut short", R"({"version": "1.0", "saved": "2026-12-1)", false, false, "10"},
      {"no object", R"(["vekra-a"])", false, false, "10"},
      {"the newest copy cut too", R"({"prefs": {"vek)", true, false, "5"},
      {"no sound copy", R"({"prefs": )", false, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The files of the case before, those kept aside included, would change the names expected
    // below, so each case starts from an empty folder and the same moment.
    fs::remove_all(f.data);
    fs::create_directories(f.data);
    t = 1767000000;
    if (!c.only_damaged) {
      // The two backups differ in "vekra-rps", 5 in the older and 10 in the newer, so the value in
      // the reply tells which copy was used.
      put({{"version", "1.0"}, {"prefs", {{"vekra-rps", "5"}, {"vekra-own-site", "1"}}}});
      t += 86400;
      put({{"version", "1.1"}, {"prefs", {{"vekra-rps", "10"}, {"vekra-own-site", "1"}}}});
    }
    const std::string newest = "settings-1.1-" + core::time::local_stamp(t, "%Y%m%d") + ".json";
    fs::create_directories(backups());
    // Written under the name that a put of version 1.1 uses on this day, so the later save meets a
    // damaged backup in its own place.
    if (c.newest_damaged || c.only_damaged) core::fs::write_atomic(backups() / newest, R"({"version": "1.1", "pre)");
    core::fs::write_atomic(f.data / "settings.json", c.file);

    Json r = bridge::prefs("get", "", "", clock);
    EXPECT_EQ(r["damaged"], (f.data / "settings.json").string());
    const std::string taken = c.taken;
    if (taken.empty()) {
      EXPECT_EQ(r["restored_from"], "");
      EXPECT_EQ(r["prefs"], Json::object());
    } else {
      EXPECT_EQ(r["restored_from"], c.newest_damaged ? "settings-1.0-" + core::time::local_stamp(t - 86400, "%Y%m%d") +
                                                            ".json"
                                                      : newest);
      EXPECT_EQ(r["prefs"]["vekra-rps"], taken);
      EXPECT_EQ(r["prefs"]["vekra-own-site"], "1");
    }
    for (const auto& b : r["backups"]) EXPECT_NE(b["name"], c.newest_damaged || c.only_damaged ? newest : "") << b;
    // Answering from a backup must not repair the file: a get only reads.
    EXPECT_EQ(read(f.data / "settings.json"), c.file);
    // The next save keeps the damaged file aside, writes the file whole
    // again and the reply is plain; a cut backup of the day gives way to a
    // sound one and is kept aside too.
    Json saved = put({{"version", "1.1"}, {"prefs", {{"vekra-rps", "7"}}}});
    EXPECT_FALSE(saved.contains("damaged"));
    EXPECT_EQ(bridge::prefs("get", "", "", clock)["prefs"]["vekra-rps"], "7");
    EXPECT_EQ(read(f.data / "settings.json.broken"), c.file);
    // The save has the same version and day as the cut copy, so the sound backup takes over that
    // very name and is listed first again.
    EXPECT_EQ(saved["backups"][0]["name"], newest);
    if (c.newest_damaged || c.only_damaged) {
      EXPECT_EQ(read(backups() / (newest + ".broken")), R"({"version": "1.1", "pre)");
    }
    // Damaged again and saved again: the first file kept aside stays.
    core::fs::write_atomic(f.data / "settings.json", "{");
    put({{"version", "1.1"}, {"prefs", {{"vekra-rps", "8"}}}});
    EXPECT_EQ(read(f.data / "settings.json.broken"), c.file);
    // A second damaged file gets a numbered name, so the first one kept aside is not overwritten.
    EXPECT_EQ(read(f.data / "settings.json.broken-2"), "{");
  }
}

TEST_F(Prefs, RestorePutsABackupBackAndNeverLeavesTheFolder) {
  put({{"version", "1.0"}, {"prefs", {{"vekra-a", "one"}}}});
  t += 86400;
  put({{"version", "1.0"}, {"prefs", {{"vekra-a", "two"}}}});
  const std::string first = "settings-1.0-" + core::time::local_stamp(t - 86400, "%Y%m%d") + ".json";
  // The folders in the given path do not count: only the last part is looked up among the backups,
  // so a full path from elsewhere works too.
  Json r = bridge::prefs("restore", "/some/where/" + first, "", clock);
  EXPECT_EQ(r["prefs"]["vekra-a"], "one");
  // Restoring adds no backup, so the two from the puts are all there is.
  EXPECT_EQ(r["backups"].size(), 2u);
  const std::string now = read(f.data / "settings.json");
  // The first name points to a file that does exist, one level above the backups, so its refusal
  // shows that the lookup stays inside the folder. The message repeats the name as it was given.
  for (const char* bad : {"../settings.json", "", "..", "settings-none.json"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(exit_message([&] { bridge::prefs("restore", bad, "", clock); }), std::string("no such copy: ") + bad);
  }
  // None of the refused restores may have touched the settings that the successful one put in
  // place.
  EXPECT_EQ(read(f.data / "settings.json"), now);
}

}  // namespace
