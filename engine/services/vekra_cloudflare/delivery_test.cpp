// The delivery's constants, set-up, status and removal against the
// Cloudflare stand-in.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/digest.h"
#include "core/fs.h"
#include "vekra_cloudflare/stand_in_test.h"

namespace vekra_cloudflare {
namespace {

using testing::StandIn;
using Reply = vekra_test::fakes::Cloudflare::Reply;

// Pins the exact length, so a change to BOTS or to the filter's form shows up here together with
// the room left under the limit.
TEST(Delivery, FilterAndItsLimit) {
  EXPECT_EQ(FILTER.size(), 941u);
  EXPECT_EQ(FILTER.find_first_of(" \t\n"), std::string::npos);
  const Json f = core::json::parse(FILTER);
  ASSERT_EQ(f["where"]["or"].size(), BOTS.size());
  for (size_t i = 0; i < BOTS.size(); ++i)
    EXPECT_EQ(f["where"]["or"][i],
              (Json{{"key", "ClientRequestUserAgent"}, {"operator", "contains"}, {"value", BOTS[i]}}));
  // One more word passes Logpush's 1,000 characters.
  std::vector<std::string> more = BOTS;
  // The new entry adds 66 characters and the ten of its name: 941 + 76 = 1,017.
  more.push_back("Bytespider");
  EXPECT_THROW(filter_of(more), std::length_error);
}

TEST(Delivery, DestinationAndPrefix) {
  // The slash, plus and equals signs of the secret must come through unencoded.
  EXPECT_EQ(destination("acc", "kid", "s/+=", "site.test"),
            "r2://vekra-crawler-logs/site.test/{DATE}?account-id=acc&access-key-id=kid&secret-access-key=s/+=");
  // In the second case S, underscore and T each turn into a hyphen, while the dot stays.
  struct Case {
    const char* zone;
    const char* prefix;
  } cases[] = {{"site.test", "site.test"},
               {"Site_Test.example", "-ite--est.example"},
               {"xn--bcher-kva.test", "xn--bcher-kva.test"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.zone);
    EXPECT_EQ(prefix_of(c.zone), c.prefix);
  }
}

// A stand-in account with the zone site.test (and its blog as another host).
struct Account : StandIn {
  Account() : StandIn("cf-delivery") {
    cf.zone("z-1", "site.test", "active", "acc-1");
    cf.ownership(true);
  }
  // The R2 secret that setup must derive: the SHA-256 of the token in hex. Tests use it to build
  // the expected destination and to search for leaks.
  std::string secret() const { return core::digest::sha256_hex(testing::TOKEN); }
  // The raw text of the state file, so a search also finds what a check of single members would
  // miss.
  std::string state_text() const { return core::fs::read_file(state_path(c)); }
};

TEST(Setup, CreatesBucketAndJobThroughTheOwnershipChallenge) {
  Account a;
  // Host, capitals and path must all be reduced to "site.test", the key of the record.
  const Json answer = setup(a.c, "https://www.Site.test/page");
  EXPECT_EQ(answer, (Json{{"ok", true},
                          {"host", "site.test"},
                          {"zone", "site.test"},
                          {"plan", "Free Website"},
                          {"job_id", 1001},
                          {"since", 1714566896.0},
                          {"bots", BOTS}}));
  EXPECT_TRUE(a.cf.has_bucket("acc-1", BUCKET));
  const auto posts = a.cf.requests("POST", "/client/v4/zones/z-1/logpush/jobs");
  // The first POST is refused for want of proof; the second carries the challenge.
  ASSERT_EQ(posts.size(), 2u);
  const Json first = core::json::parse(posts[0].body), second = core::json::parse(posts[1].body);
  const std::string dest = destination("acc-1", testing::TOKEN_ID, a.secret(), "site.test");
  EXPECT_EQ(
      first,
      (Json{{"name", JOB_NAME},
            {"dataset", "http_requests"},
            {"enabled", true},
            {"destination_conf", dest},
            {"filter", FILTER},
            {"output_options", {{"output_type", "ndjson"}, {"field_names", FIELDS}, {"timestamp_format", "rfc3339"}}},
            {"max_upload_interval_seconds", 300}}));
  // back() is the ownership_challenge member, which send_proving adds after the settings.
  EXPECT_EQ(second.back(), "challenge-1-x9");  // stripped of its blanks and line ends
  EXPECT_EQ(a.cf.requests("POST", "/client/v4/zones/z-1/logpush/ownership").size(), 1u);
  // The path has a single slash between prefix folder and file name, as the lstrip in send_proving
  // ensures.
  EXPECT_EQ(a.cf.requests("GET", "/vekra-crawler-logs/site.test/ownership-challenge-1.txt").size(), 1u);
  // The refused first POST must not have left a job of its own.
  EXPECT_EQ(a.cf.jobs("z-1").size(), 1u);
  // The record holds where the logs go, never the key that reads them.
  const Json state = load_state(a.c);
  // Compares the whole record, so a member added to it by mistake fails here too.
  EXPECT_EQ(state["site.test"], (Json{{"zone_id", "z-1"},
                                      {"zone", "site.test"},
                                      {"account_id", "acc-1"},
                                      {"plan", "Free Website"},
                                      {"job_id", 1001},
                                      {"bucket", BUCKET},
                                      {"prefix", "site.test"},
                                      {"since", 1714566896.0}}));
  // Both the R2 secret and the token itself are looked for, in the stored state and in the answer
  // printed to the user.
  for (const std::string& text : {a.state_text(), core::json::dumps(answer)}) {
    EXPECT_EQ(text.find(a.secret()), std::string::npos);
    EXPECT_EQ(text.find(testing::TOKEN), std::string::npos);
  }
}

// The second setup must find the job by name, send it fresh settings and a new key pair, and leave
// alone what it does not own in the state.
TEST(Setup, ARepeatKeepsTheRecordAndRefreshesTheJob) {
  Account a;
  setup(a.c, "site.test");
  Json state = load_state(a.c);
  // Setup writes neither last_pull nor note; both stand for members that others put into the
  // record.
  state["site.test"]["last_pull"] = 1714570000.5;
  state["site.test"]["note"] = "kept";
  state["other.test"] = {{"zone_id", "z-9"}};
  save_state(a.c, state);
  // The job is switched off in Cloudflare and the token replaced.
  Json job = a.cf.jobs("z-1")[0];
  // Replaces the answer to the job list with the same job switched off, so that the PUT has
  // something to switch on again.
  a.cf.fault("GET /client/v4/zones/z-1/logpush/jobs",
             {Reply::of(200, core::json::dumps(Json{{"success", true}, {"result", Json::array({[&] {
                                                                          Json j = job;
                                                                          j["enabled"] = false;
                                                                          return j;
                                                                        }()})}}))});
  // A new token with a new id gives another key pair, and with it another destination for the job.
  a.cf.token("new-token", "tok-id-2");
  a.c.env_token = [] { return std::optional<std::string>("new-token"); };
  *a.clock += 3600;
  // The clock is an hour further on, so a renewed "since" would read 1714570496; the old value
  // shows that it was kept.
  const Json answer = setup(a.c, "site.test");
  EXPECT_EQ(answer["job_id"], 1001);
  EXPECT_EQ(answer["since"], 1714566896.0);
  // Both belong to the first setup: the refused one and the one with the proof.
  EXPECT_EQ(a.cf.requests("POST", "/client/v4/zones/z-1/logpush/jobs").size(), 2u);  // none new
  const auto puts = a.cf.requests("PUT", "/client/v4/zones/z-1/logpush/jobs/1001");
  ASSERT_EQ(puts.size(), 2u);  // the new key pair needed a fresh ownership proof
  const Json sent = core::json::parse(puts.back().body);
  EXPECT_EQ(sent["enabled"], true);
  // The dataset is taken out of the settings before a PUT, since it cannot change on an existing
  // job.
  EXPECT_FALSE(sent.contains("dataset"));
  EXPECT_EQ(sent["destination_conf"],
            destination("acc-1", "tok-id-2", core::digest::sha256_hex("new-token"), "site.test"));
  EXPECT_EQ(a.cf.jobs("z-1")[0]["destination_conf"], sent["destination_conf"]);
  const Json rec = load_state(a.c)["site.test"];
  EXPECT_EQ(rec["last_pull"], 1714570000.5);
  EXPECT_EQ(rec["note"], "kept");
  EXPECT_EQ(rec["since"], 1714566896.0);
  // Saving one host must not touch the record of another.
  EXPECT_EQ(load_state(a.c)["other.test"], (Json{{"zone_id", "z-9"}}));
}

// A "since" that is present but not truthy counts as missing, while the rest of the record stays.
TEST(Setup, ASinceOfZeroOrNullIsRenewed) {
  for (const Json& since : {Json(0), Json(nullptr)}) {
    SCOPED_TRACE(since.dump());
    Account a;
    a.cf.ownership(false);
    // The record is incomplete on purpose, without zone or job; setup fills these in around
    // last_pull.
    save_state(a.c, Json{{"site.test", {{"since", since}, {"last_pull", 5.5}}}});
    EXPECT_EQ(setup(a.c, "site.test")["since"], 1714566896.0);
    EXPECT_EQ(load_state(a.c)["site.test"]["last_pull"], 5.5);
  }
}

// Covers the steps at which setup can stop: the token check, the bucket and the job. In each case
// the refusal's own text must reach the caller.
TEST(Setup, RefusalsThatStopIt) {
  const testing::Refusal cases[] = {
      {"a bucket that does not exist", "POST /client/v4/accounts/acc-1/r2/buckets",
       Reply::refusal(404, {{10006, "The specified bucket does not exist."}}),
       "Cloudflare: The specified bucket does not exist. (10006)"},
      {"a bucket refusal without the word", "POST /client/v4/accounts/acc-1/r2/buckets",
       Reply::refusal(403, {{10042, "Please enable R2 through the Cloudflare Dashboard."}}),
       "Cloudflare: Please enable R2 through the Cloudflare Dashboard. (10042)"},
      {"a job refusal that is not about ownership", "POST /client/v4/zones/z-1/logpush/jobs",
       Reply::refusal(400, {{1004, "the filter is not valid"}}), "Cloudflare: the filter is not valid (1004)"},
      {"a token that is off", "", Reply{}, "the Cloudflare token is disabled"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Account a;
    // An empty route marks the case without a fault: there the token itself is reported as
    // disabled.
    if (c.route.empty()) {
      a.cf.token("off", "tok-x", "disabled");
      a.c.env_token = [] { return std::optional<std::string>("off"); };
    } else {
      a.cf.fault(c.route, {c.reply});
    }
    EXPECT_EQ(testing::refusal_of([&] { setup(a.c, "site.test"); }), c.message);
    // The state is saved after Cloudflare has accepted the job, so a refused first setup leaves no
    // file.
    EXPECT_FALSE(std::filesystem::exists(state_path(a.c)));
  }
}

// An existing bucket lets setup go on, and a job counts as ours only if both its name and its
// dataset match.
TEST(Setup, ABucketThereAlreadyAndAJobOfAnotherDataset) {
  Account a;
  a.cf.ownership(false);
  // Has our name but another dataset, so it must be left alone and a second job made beside it.
  a.cf.job("z-1", Json{{"id", 7}, {"name", JOB_NAME}, {"dataset", "firewall_events"}});
  a.cf.fault("POST /client/v4/accounts/acc-1/r2/buckets",
             {Reply::refusal(409, {{10004, "The bucket you tried to create already exists, and you own it."}})});
  const Json answer = setup(a.c, "site.test");
  EXPECT_EQ(answer["job_id"], 1001);
  EXPECT_EQ(a.cf.jobs("z-1").size(), 2u);
  EXPECT_TRUE(a.cf.requests("POST", "/client/v4/zones/z-1/logpush/ownership").empty());
}

TEST(Status, NotSetUpSetUpAndFilesCounted) {
  Account a;
  EXPECT_EQ(status(a.c, "site.test"), (Json{{"ok", true}, {"set", false}, {"host", "site.test"}}));
  // The answer for an unknown host comes from the local state alone.
  EXPECT_TRUE(a.cf.server().requests().empty());
  setup(a.c, "site.test");
  const Json before = status(a.c, "https://www.site.test/x");
  // The cache folder does not exist yet, which must count as no files rather than as an error.
  EXPECT_EQ(before["files"], 0);
  EXPECT_EQ(before["last_pull"], nullptr);
  EXPECT_EQ(before["enabled"], true);
  EXPECT_EQ(before["last_error"], nullptr);
  const std::filesystem::path dir = cache_dir(a.c, "site.test");
  // Files at three depths check that the count goes down into subfolders and leaves the folders
  // themselves out.
  std::filesystem::create_directories(dir / "20240501" / "deep");
  core::fs::write_atomic(dir / "combined.log", "x");
  core::fs::write_atomic(dir / "20240501" / "a.log.gz", "x");
  core::fs::write_atomic(dir / "20240501" / "deep" / "b", "x");
  const Json after = status(a.c, "site.test");
  EXPECT_EQ(after["files"], 3);
  // Pins the number of members, so a new one is noticed and its content considered.
  EXPECT_EQ(after.size(), 11u);
  // The job fetched from Cloudflare holds the destination with the secret, so no member of the
  // answer may pass it on.
  for (const auto& [k, v] : after.items()) EXPECT_EQ(core::json::dumps(v).find(a.secret()), std::string::npos) << k;
}

// Two hosts of one zone share one job: the first removal drops just the record, the second deletes
// the job as well.
TEST(Remove, TheJobGoesOnlyWithItsLastHost) {
  Account a;
  a.cf.ownership(false);
  EXPECT_EQ(remove(a.c, "site.test"), (Json{{"ok", true}, {"removed", false}}));
  // Removing an unknown host returns before the save and must not create a state file.
  EXPECT_FALSE(std::filesystem::exists(state_path(a.c)));
  setup(a.c, "site.test");
  // Belongs to the zone site.test as well, so this setup finds the job of the first host and
  // updates it.
  setup(a.c, "blog.site.test");
  const std::string kept = "the bucket vekra-crawler-logs in Cloudflare and the files on this computer";
  EXPECT_EQ(remove(a.c, "blog.site.test"),
            (Json{{"ok", true},
                  {"removed", true},
                  {"kept", kept + ", and the zone's Logpush job, which still delivers for site.test"}}));
  EXPECT_EQ(a.cf.jobs("z-1").size(), 1u);
  EXPECT_TRUE(a.cf.requests("DELETE", "/client/v4/zones/z-1/logpush/jobs/1001").empty());
  // The www form leads to the same record as "site.test", now the last host of the zone.
  EXPECT_EQ(remove(a.c, "www.site.test"), (Json{{"ok", true}, {"removed", true}, {"kept", kept}}));
  EXPECT_TRUE(a.cf.jobs("z-1").empty());
  // The state file remains, holding an empty object.
  EXPECT_EQ(load_state(a.c), Json::object());
  EXPECT_EQ(remove(a.c, "site.test")["removed"], false);
}

// Which refusals of the deletion let the host go: only a 404 after which
// the zone's list no longer holds the job.
TEST(Remove, DecidesOnTheStatusAndTheJobList) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, Reply>> faults;
    bool removed;
  } cases[] = {
      {"the job is gone already",
       {{"DELETE /client/v4/zones/z-1/logpush/jobs/1001", Reply::refusal(404, {{1003, "job not found"}})},
        {"GET /client/v4/zones/z-1/logpush/jobs", Reply::of(200, R"({"success": true, "result": null})")}},
       true},
      {"the zone is not found",
       {{"DELETE /client/v4/zones/z-1/logpush/jobs/1001", Reply::refusal(404, {{1001, "zone not found"}})},
        {"GET /client/v4/zones/z-1/logpush/jobs", Reply::refusal(404, {{1001, "zone not found"}})}},
       false},
      {"a 404 while the job is still listed",
       {{"DELETE /client/v4/zones/z-1/logpush/jobs/1001", Reply::refusal(404, {{1003, "job not found"}})}},
       false},
      {"the account is not found",
       {{"DELETE /client/v4/zones/z-1/logpush/jobs/1001", Reply::refusal(403, {{9109, "account not found"}})}},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Account a;
    a.cf.ownership(false);
    setup(a.c, "site.test");
    // Set after setup, because setup reads the same job list and would use up or trip over these
    // answers.
    for (const auto& [route, reply] : c.faults) a.cf.fault(route, {reply});
    // Either way out is checked against the case: a normal return needs `removed` true, a refusal
    // needs it false.
    try {
      EXPECT_EQ(remove(a.c, "site.test")["removed"], true);
      EXPECT_TRUE(c.removed);
    } catch (const CFError& e) {
      EXPECT_FALSE(c.removed) << e.what();
    }
    // The record must stay exactly when the removal was refused, so that it can be repeated.
    EXPECT_EQ(load_state(a.c).contains("site.test"), !c.removed);
  }
}

}  // namespace
}  // namespace vekra_cloudflare
