// The follow state, its marker, share keys, the paused-job probe, news
// items, pruning and the snapshot of a crawl folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "app/bridge/base/base.h"
#include "app/bridge/remote/follow.h"
#include "core/base64.h"
#include "core/fs.h"
#include "core/sqlite.h"
#include "core/time.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;
using core::Json;

// A data folder and a crawls folder of their own for one test.
struct Folders {
  fs::path data, runs;
  std::string old_data, old_runs;
  explicit Folders(const std::string& name)
      : data(vekra_test::fresh_dir(name + "-data")), runs(vekra_test::fresh_dir(name + "-runs")) {
    // The bridge context is shared by the whole process, so the old paths are put back at the end;
    // otherwise the next test would work in this one's folders.
    old_data = bridge::ctx().DATA;
    old_runs = bridge::ctx().RUNS;
    bridge::ctx().DATA = data.string();
    bridge::ctx().RUNS = runs.string();
    ::setenv("VEKRA_SECRETS_FILE", "1", 1);
    ::unsetenv("VEKRA_FOLLOW_KEYFILE");
    ::unsetenv("VEKRA_MIRROR_TOKEN");
  }
  // Puts back the two paths and clears the key file variable. The other two variables keep what
  // the constructor gave them.
  ~Folders() {
    bridge::ctx().DATA = old_data;
    bridge::ctx().RUNS = old_runs;
    ::unsetenv("VEKRA_FOLLOW_KEYFILE");
  }
  // No value means that the file is absent, so the result can be compared directly with a case's
  // expected marker.
  std::optional<std::string> marker() const { return core::fs::try_read(data / "follow-live"); }
};

TEST(FollowState, DamagedOrForeignFilesReadAsTheEmptyState) {
  Folders f("fstate-read");
  EXPECT_EQ(bridge::follow_state().dump(), R"({"shares":[]})");
  // Covers both valid JSON that is no object and text that does not parse.
  for (const char* text : {"[1,2]", "\"x\"", "{bad", "7"}) {
    core::fs::write_atomic(f.data / "follow.json", text);
    EXPECT_EQ(bridge::follow_state().dump(), R"({"shares":[]})") << text;
  }
  // "keep" is a field that the follow code does not know. It has to survive being read and saved.
  core::fs::write_atomic(f.data / "follow.json", R"({"keep":{"a":1},"shares":[{"id":"x"}]})");
  Json st = bridge::follow_state();
  bridge::follow_save(st);
  // Compared byte for byte, which fixes the one-space indent, the order of the keys and the
  // missing newline at the end.
  EXPECT_EQ(core::fs::read_text(f.data / "follow.json"), "{\n \"keep\": {\n  \"a\": 1\n },\n \"shares\": [\n  {\n   \"id\": \"x\"\n  }\n ]\n}");
}

TEST(FollowState, MarkerFollowsTheShares) {
  Folders f("fstate-marker");
  struct Case {
    const char* shares;
    std::optional<std::string> marker;
  };
  // A live share outweighs a stopped one, and a leftover "final" on a live share does not change
  // that. An interrupted end waits, while done and deleted ends leave no marker.
  const Case cases[] = {
      {R"([{"state":"live"},{"final":"stopped","state":"ended"}])", "live"},
      {R"([{"state":"ended","final":"interrupted"}])", "wait"},
      {R"([{"state":"live","final":"stopped","ended":5}])", "live"},
      {R"([{"state":"ended","final":"done"},{"state":"ended","final":"deleted"}])", std::nullopt},
      {R"([])", std::nullopt},
  };
  for (const auto& c : cases) {
    // An old marker is laid down first, so the cases without one prove that it is removed, and the
    // "wait" case that it is overwritten.
    core::fs::write_atomic(f.data / "follow-live", "live");
    Json st{{"shares", Json::parse(c.shares)}};
    bridge::follow_save(st);
    EXPECT_EQ(f.marker(), c.marker) << c.shares;
  }
  bridge::follow_save(Json{{"shares", Json::array()}});  // already absent: nothing more
  EXPECT_FALSE(fs::exists(f.data / "follow-live"));
}

TEST(FollowKey, MakeReadAndDropInTheSecretStore) {
  Folders f("fkey-store");
  // Reading alone must not create a key.
  EXPECT_FALSE(bridge::follow_key("abc"));
  const auto k = bridge::follow_key("abc", true);
  ASSERT_TRUE(k);
  EXPECT_EQ(k->size(), 43u);
  EXPECT_EQ(k->find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"), std::string::npos);
  // The decoder is given the padding that the key leaves out: 43 characters and one "=" make 44,
  // which is 33 bytes less 1.
  EXPECT_EQ(core::base64::decode_url(*k + "=")->size(), 32u);
  // Asking to make a key that exists returns the same one, or links already given out would stop
  // opening.
  EXPECT_EQ(bridge::follow_key("abc", true), k);
  EXPECT_EQ(bridge::follow_key("abc"), k);
  // With both flags set the key is dropped and no new one is made.
  EXPECT_FALSE(bridge::follow_key("abc", true, true));
  EXPECT_FALSE(bridge::follow_key("abc"));
  // A key drop without a key file set leaves no key file behind.
  EXPECT_FALSE(fs::exists(f.data / "keys.json"));
  ::setenv("VEKRA_FOLLOW_KEYFILE", "", 1);  // empty: still the secret store
  EXPECT_TRUE(bridge::follow_key("def", true));
  EXPECT_FALSE(fs::exists(f.data / "keys.json"));
}

TEST(FollowKey, KeyFileIsReplacedWholeAndPrivate) {
  Folders f("fkey-file");
  const fs::path file = f.data / "keys.json";
  ::setenv("VEKRA_FOLLOW_KEYFILE", file.c_str(), 1);
  // Dropping an unknown key still writes the file, hence the "{}" below.
  EXPECT_FALSE(bridge::follow_key("a", false, true));
  EXPECT_EQ(core::fs::read_text(file), "{}");
  // "a" is present but empty, which counts as having no key, and "b" shows that its neighbour
  // survives the rewrite.
  core::fs::write_atomic(file, R"({"a": "", "b": "kept"})");
  const auto a = bridge::follow_key("a", true);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->size(), 43u);
  EXPECT_EQ(bridge::follow_key("b"), "kept");
  EXPECT_EQ(Json::parse(core::fs::read_text(file)).dump(), R"({"a":")" + *a + R"(","b":"kept"})");
  struct stat st{};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // Checked after follow_key has replaced the file that the ordinary writer laid down above, so
  // the mode is that of the private write.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(bridge::follow_key("a", true, true));
  EXPECT_EQ(Json::parse(core::fs::read_text(file)).dump(), R"({"b":"kept"})");
}

TEST(JobPaused, ReadsTheStateLetterThatPsPrints) {
  Folders f("fpaused");
  const fs::path bin = vekra_test::fresh_dir("fpaused-bin");
  // A fake ps that ignores its arguments, sleeps if told to and prints the state given in the
  // environment, so no process has to be paused for real.
  core::fs::write_atomic(bin / "ps", "#!/bin/sh\n[ -n \"$FAKE_PS_SLEEP\" ] && sleep \"$FAKE_PS_SLEEP\"\nprintf '%s\\n' \"$FAKE_PS_STATE\"\n");
  fs::permissions(bin / "ps", fs::perms::owner_all);
  // The fake's folder goes in front and the old path stays behind it, because the script itself
  // still needs sleep.
  const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);
  const fs::path run = f.runs / "r";
  fs::create_directories(run);
  EXPECT_FALSE(bridge::job_paused(run.string()));  // no job.json
  core::fs::write_atomic(run / "job.json", R"({"pid": 4242})");
  // A "T" counts with or without letters after it; the small "t" of a traced process does not.
  // Empty text stands for a process that ps does not know.
  const std::pair<const char*, bool> states[] = {{"T", true},   {"T+", true}, {"Ts", true}, {"S", false},
                                                 {"Ss", false}, {"R+", false}, {"Z", false}, {"t", false}, {"", false}};
  for (const auto& [state, paused] : states) {
    ::setenv("FAKE_PS_STATE", state, 1);
    EXPECT_EQ(bridge::job_paused(run.string()), paused) << state;
  }
  ::setenv("FAKE_PS_STATE", "T", 1);
  // A process id stored as text with spaces around it is still read as 4242.
  core::fs::write_atomic(run / "job.json", R"({"pid": " 4242 "})");
  EXPECT_TRUE(bridge::job_paused(run.string()));
  core::fs::write_atomic(run / "job.json", R"({"pid": "abc"})");
  // The fake would still answer "T" here, so false shows that an unusable id ends the probe early.
  EXPECT_FALSE(bridge::job_paused(run.string()));
  core::fs::write_atomic(run / "job.json", R"({"pid": 4242})");
  ::setenv("FAKE_PS_SLEEP", "20", 1);  // past the 5-second limit
  // The state is still "T", so only the time limit can make this false.
  EXPECT_FALSE(bridge::job_paused(run.string()));
  ::unsetenv("FAKE_PS_SLEEP");
  ::setenv("PATH", old_path.c_str(), 1);
}

TEST(FollowNews, KeepsRecentSecureItemsNewestFirstAndSkipsDamage) {
  Folders f("fnews");
  const std::string cut = core::time::local_stamp(core::time::now() - 7776000, "%Y-%m-%d");
  // Three days past the cut, so an item with this date stays only if it is a live update.
  const std::string old = core::time::local_stamp(core::time::now() - 7776000 - 3 * 86400, "%Y-%m-%d");
  const std::string today = core::time::local_stamp(core::time::now(), "%Y-%m-%d");
  // Each entry stands for one rule. "Rolling" has no end and stays in spite of its age, "Old"
  // ended too long ago, and "Cut" lies exactly on the limit and stays. "Plain" and "Caps" fail the
  // https test, "Undated" has no date, and the first docs entry has no title.
  Json news{{"updates", Json::array({Json{{"title", "Rolling"}, {"url", "https://u/1"}, {"begin", old}, {"end", ""}},
                                     Json{{"title", "Old"}, {"url", "https://u/2"}, {"begin", old}, {"end", old}},
                                     Json{{"title", "Same"}, {"url", "https://u/3"}, {"begin", old}, {"end", today}},
                                     "not an object"})},
            {"blog", Json::array({Json{{"title", "Cut"}, {"url", "https://b/1"}, {"date", cut}},
                                  Json{{"title", "Plain"}, {"url", "http://b/2"}, {"date", today}},
                                  Json{{"title", "Caps"}, {"url", "HTTPS://b/3"}, {"date", today}},
                                  Json{{"title", "Undated"}, {"url", "https://b/4"}},
                                  Json{{"title", "SameBlog"}, {"url", "https://b/5"}, {"date", today}}})},
            {"docs", Json::array({Json{{"title", ""}, {"url", "https://d/1"}, {"date", today}},
                                  Json{{"title", "SameDoc"}, {"url", "https://d/2"}, {"date", today}}})}};
  core::fs::write_atomic(f.data / "news.json", core::json::dumps(news));
  std::vector<std::string> titles;
  for (const auto& it : bridge::follow_news()) titles.push_back(it["t"]);
  // The three items of today keep the order of their sources, then comes "Cut", then "Rolling"
  // with a begin three days older.
  EXPECT_EQ(titles, (std::vector<std::string>{"Same", "SameBlog", "SameDoc", "Cut", "Rolling"}));
  const Json first = bridge::follow_news()[0];
  // The exact text fixes the order of the fields and shows that an ended update carries its end as
  // the date, not its begin.
  EXPECT_EQ(first.dump(), R"({"t":"Same","u":"https://u/3","d":")" + today + R"(","s":"Ranking update","live":false})");
  for (const char* text : {"[1]", "{bad", "\"x\""}) {
    core::fs::write_atomic(f.data / "news.json", text);
    EXPECT_EQ(bridge::follow_news(), Json::array()) << text;
  }
}

TEST(FollowPrune, EndedSharesExpireAfterSevenDays) {
  Folders f("fprune");
  const double now = core::time::now();
  // 604800 seconds are seven days. "a" is a minute short of that and stays, "b" is a minute past
  // it and goes. "c" has ended without a time and goes too, while "d" stays because it is live,
  // however old its "ended" is.
  Json st{{"shares", Json::array({Json{{"id", "a"}, {"state", "ended"}, {"ended", now - 604800 + 60}},
                                  Json{{"id", "b"}, {"state", "ended"}, {"ended", now - 604801 - 60}},
                                  Json{{"id", "c"}, {"state", "ended"}},
                                  Json{{"id", "d"}, {"state", "live"}, {"ended", 1}}})}};
  // Made beforehand so that its loss after pruning can be seen.
  bridge::follow_key("b", true);
  EXPECT_TRUE(bridge::follow_prune(st));
  std::vector<std::string> ids;
  for (const auto& s : st["shares"]) ids.push_back(s["id"]);
  EXPECT_EQ(ids, (std::vector<std::string>{"a", "d"}));
  EXPECT_FALSE(bridge::follow_key("b"));  // closed: the key went with it
  // The return value tells whether anything was removed, and a second run finds nothing.
  EXPECT_FALSE(bridge::follow_prune(st));
}

// A crawl folder whose database the snapshot reads.
struct Crawl {
  fs::path dir;
  std::unique_ptr<vekra_test::CrawlFixture> f;
  Crawl(const fs::path& runs, const std::string& name) : dir(runs / name) {
    f = std::make_unique<vekra_test::CrawlFixture>(dir, "https://s.test/");
    // One page and one link; a later test counts on exactly one fetched address.
    f->page({.url = "https://s.test/", .links = {"https://s.test/a"}});
    f->finish();
  }
  // A job record naming this test process, which is alive.
  void live(const Json& phase) {
    // Both files are needed: the process id makes the job alive, and the phase record says which
    // step it is in.
    core::fs::write_atomic(dir / "job.json", core::json::dumps(Json{{"pid", ::getpid()}}));
    core::fs::write_atomic(dir / "phase.json", core::json::dumps(phase));
  }
};

TEST(FollowSnapshot, DeletedStubAndUnreadableDatabase) {
  Folders f("fsnap-stub");
  const Json stub = bridge::follow_snapshot("nothing");
  // Just the version, the time and the state, with no host and no counts.
  EXPECT_EQ(stub.size(), 3u);
  EXPECT_EQ(stub["v"], 1);
  EXPECT_EQ(stub["state"], "deleted");
  fs::create_directories(f.runs / "broken");
  // The file exists but is no database, so the answer has to be null and not the deleted stub.
  core::fs::write_atomic(f.runs / "broken" / "crawl.sqlite", "this is not a database, not at all.....");
  EXPECT_TRUE(bridge::follow_snapshot("broken").is_null());
}

TEST(FollowSnapshot, PhaseOfALiveJob) {
  Folders f("fsnap-phase");
  Crawl c(f.runs, "20240101-0000-s.test");
  struct Case {
    Json phase;
    const char* want;
  };
  // Steps are given as i of n. The recheck cases show that its first step is already "checks", and
  // the last case that an unreadable record falls back to step 1 of 3.
  const Case cases[] = {
      {Json{{"i", 1}, {"n", 3}}, "crawling"},         {Json{{"i", 2}, {"n", 4}}, "rendering"},
      {Json{{"i", 2}, {"n", 3}}, "checks"},           {Json{{"i", 3}, {"n", 3}}, "tickets"},
      {Json{{"i", 1}, {"n", 2}, {"job", "recheck"}}, "checks"},
      {Json{{"i", 2}, {"n", 2}, {"job", "recheck"}}, "tickets"},
      {Json("not an object"), "crawling"},
  };
  for (const auto& cs : cases) {
    c.live(cs.phase);
    const Json s = bridge::follow_snapshot("20240101-0000-s.test");
    EXPECT_EQ(s["phase"], cs.want) << cs.phase.dump();
    EXPECT_EQ(s["state"], "running");
    // The icon folder of this fresh crawls folder is empty, and a missing icon is sent as null,
    // not as empty text.
    EXPECT_TRUE(s["icon"].is_null());
  }
  // The connection is a temporary that closes at the end of the statement, before the next
  // snapshot reads the new setting.
  core::sqlite::open_rw((c.dir / "crawl.sqlite").string()).run("INSERT INTO settings VALUES('stopped','user')");
  c.live(Json{{"i", 1}, {"n", 3}});
  EXPECT_EQ(bridge::follow_snapshot("20240101-0000-s.test")["state"], "stopping");
  // The stop setting is still there, but it no longer shows once the crawl step is over.
  c.live(Json{{"i", 2}, {"n", 3}});
  EXPECT_EQ(bridge::follow_snapshot("20240101-0000-s.test")["state"], "running");
}

TEST(FollowSnapshot, CheckProgressOfAnEarlierRunIsLeftOut) {
  Folders f("fsnap-progress");
  Crawl c(f.runs, "20240101-0000-s.test");
  c.live(Json{{"i", 2}, {"n", 3}, {"at", 1000.0}});
  // The step began at 1000, so the limit is 995: this progress of 994 is too old, and the 995
  // below is just accepted.
  core::fs::write_atomic(c.dir / "checks_progress.json", R"({"at": 994, "p": [3], "st": "run", "tree": {}})");
  Json s = bridge::follow_snapshot("20240101-0000-s.test");
  EXPECT_FALSE(s.contains("chk"));
  core::fs::write_atomic(c.dir / "checks_progress.json", R"({"at": 995, "p": [3], "st": "run", "g": null, "tree": {}})");
  s = bridge::follow_snapshot("20240101-0000-s.test");
  // A single number stays single and is not filled up to a pair.
  EXPECT_EQ(s["chk"], Json::array({3}));
  // The null "g" is dropped, "at" and "p" are not copied, and an empty tree gets no checks list.
  EXPECT_EQ(s["chkt"].dump(), R"({"st":"run","tree":{}})");
  core::fs::write_atomic(c.dir / "checks_progress.json", R"({"at": 1000})");
  // Progress without "p" is shown as nothing done out of nothing.
  EXPECT_EQ(bridge::follow_snapshot("20240101-0000-s.test")["chk"], Json::array({0, 0}));
}

TEST(FollowSnapshot, FolderNamesWithQueryAndFragmentCharactersOpen) {
  Folders f("fsnap-names");
  // "?", "#" and "%" have a meaning in SQLite's file addresses. Put in unescaped, they would open
  // another file or change the mode.
  for (const char* name : {"a?mode=rw", "b#x", "c%20d"}) {
    Crawl c(f.runs, name);
    const Json s = bridge::follow_snapshot(name);
    ASSERT_TRUE(s.is_object()) << name;
    EXPECT_EQ(s["host"], "s.test") << name;
    EXPECT_EQ(s["fetched"], 1) << name;
  }
}

TEST(FollowSend, AnUnreadableCrawlWithoutAJobEndsTheShare) {
  Folders f("fsend-dead");
  fs::create_directories(f.runs / "broken");
  core::fs::write_atomic(f.runs / "broken" / "crawl.sqlite", "this is not a database, not at all.....");
  // The share still counts as live and its last snapshot says "running", though the folder has no
  // job record and its database cannot be read.
  Json sh{{"id", "00"}, {"run", "broken"}, {"state", "live"}, {"host", "s.test"},
          {"last", Json{{"v", 1}, {"state", "running"}}}};
  bridge::follow_send(sh);
  EXPECT_EQ(sh["state"], "ended");
  EXPECT_EQ(sh["final"], "interrupted");
  // The last snapshot is dropped, while the host, which the broken database could not supply
  // again, stays in the record.
  EXPECT_FALSE(sh.contains("last"));
  EXPECT_EQ(sh["host"], "s.test");
  // The end is recorded even though there was no way to send it.
  EXPECT_EQ(sh["error"], std::string(vekra_mirror::NO_WAY));
}

}  // namespace
