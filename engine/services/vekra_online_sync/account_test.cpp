/*
 * Checks the account client, linking and the part sync against a local test service, with the
 * token held in memory. Each test builds a Linked, whose service, token store and setup belong
 * together, calls the module's functions, and then looks at three places: the requests the service
 * got, the parts it holds, and the files and online.json on this side. Sync tests link before
 * their first sync, because the link is what stores the token. Some regression tests hook the
 * service's handling of an upload to change something in the middle of a sync.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/online_service.h"
#include "vekra_online_sync/sync_test_support.h"

namespace vekra_online_sync {
namespace {

namespace fs = std::filesystem;
using testing::fresh_setup;
using testing::Memory;
using testing::write;
using vekra_test::OnlineService;

// Strict parsing makes a typo in a test literal throw here, at its source, and not turn up later
// as an odd comparison.
Json j(const std::string& t) { return core::json::parse_strict(t); }

// Runs f and gives back the sentence of its ExitRequest. Other exceptions pass through and fail
// the test, and the fixed text at the end makes an absent failure readable in an EXPECT_EQ.
std::string message(const std::function<void()>& f) {
  try {
    f();
  } catch (const core::ExitRequest& e) {
    return e.what();
  }
  return "(no failure)";
}

struct Linked {
  // The service gets the module's own fp, so a version it reports can be compared with one
  // computed on this side.
  OnlineService svc{[](const Json& v) { return fp(v); }};
  // Declared before s, because members are built in this order and the constructor hands mem to
  // fresh_setup. Sharing it lets a test plant a token or see which one was stored.
  std::shared_ptr<Memory> mem = std::make_shared<Memory>();
  vekra_online_sync::Setup s;
  explicit Linked(const std::string& name) : s(fresh_setup(name, mem)) { s.timeout = 2; }
  // The two extra slashes make each link also exercise the trimming of the address; tests then
  // expect the bare base back.
  Json link_now() {
    return link(s, Json{{"server", svc.base() + "//"}, {"email", "ada@example.com"}, {"password", "secret"}});
  }
  // Uploads only: syncs also send GETs to the same path, so the method has to be checked.
  int puts() {
    int n = 0;
    for (const auto& r : svc.server().requests("/api/sync/meta")) n += r.method == "PUT";
    return n;
  }
};

TEST(OnlineSyncClient, FailuresBecomeOneSentence) {
  Linked t("client-failures");
  // Token and address must be in place before Online is built, as its constructor reads both once
  // and keeps them.
  t.mem->items["vekra-online-token"] = "tok-1";
  write(t.s.conf, "{\"server\": \"" + t.svc.base() + "///\"}");
  Online on(t.s);
  EXPECT_EQ(on.server(), t.svc.base());
  struct Case {
    const char* name;
    std::string path;
    OnlineService::Fault fault;
    std::string says;
  } cases[] = {
      {"401 on any path is the refused key",
       "/api/sync/storage",
       {401, R"({"error":"nope"})"},
       "Vekra Online refused this Mac's key: sign in again in Settings, Vekra Online."},
      {"401 on the link request keeps the service's text",
       "/api/sync/link",
       {401, R"({"error":"Wrong password."})"},
       "Wrong password."},
      {"401 on the link request without text", "/api/sync/link", {401, ""}, "Vekra Online answered 401"},
      {"500 with an error",
       "/api/sync/apikeys",
       {500, R"({"ok":false,"error":"Down for repairs."})"},
       "Down for repairs."},
      {"500 with an HTML page", "/api/sync/keys", {500, "<html>oops</html>"}, "Vekra Online answered 500"},
      {"ok false without error", "/api/sync/crawls", {200, R"({"ok":false})"}, "Vekra Online did not answer"},
      {"no ok at all", "/api/sync/upload", {200, R"({"data":1})"}, "Vekra Online did not answer"},
  };
  // The 401 and 500 cases fail inside call, from the status; the 200 ones pass call and fail in
  // json, which looks at ok.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    t.svc.fault(c.path, c.fault);
    EXPECT_EQ(message([&] { on.json("POST", c.path, Json::object()); }), c.says);
  }
  t.svc.fault("/api/sync/meta", {0, "", 1});
  // Only the start is compared, since the text in the parentheses is the transport's own.
  // Searching backwards from position 0 can match only at the beginning, so 0 means the sentence
  // starts as expected.
  EXPECT_EQ(
      message([&] { on.json("GET", "/api/sync/meta?part=projects"); }).rfind("Vekra Online cannot be reached (", 0),
      0u);
  // ok true without data gives null; an empty token sends no Authorization.
  t.svc.fault("/api/sync/storage", {200, R"({"ok":true})"});
  EXPECT_TRUE(on.json("GET", "/api/sync/storage").is_null());
  // An empty string is not the same as no argument: it asks for no token, while leaving it out
  // would load tok-1 from the store.
  Online anonymous(t.s, "", std::string());
  EXPECT_FALSE(anonymous.token());
  anonymous.call("GET", "/api/sync/storage");
  auto last = t.svc.server().requests().back();
  EXPECT_FALSE(last.headers.has("Authorization"));
  // No body was passed, so call has no content type to set.
  EXPECT_FALSE(last.headers.has("Content-Type"));
  EXPECT_EQ(last.headers.get("User-Agent").value_or(""), "VekraMac-Sync/1");
}

TEST(OnlineSyncAccount, LinkChecksTheAddressAndStoresTheToken) {
  Linked t("account-link");
  // In turn: a path after the host, a scheme in capitals, plain http to an outside host, and
  // another scheme.
  for (const char* bad : {"https://a.example/path", "HTTPS://a.example", "http://example.com", "ftp://x"})
    EXPECT_EQ(message([&] {
                link(t.s, Json{{"server", bad}});
              }),
              "The address of Vekra Online starts with https://")
        << bad;
  EXPECT_EQ(t.svc.server().requests().size(), 0u);
  // With an old token in the store, the link must both replace it and leave it out of the request,
  // as the checks below show.
  t.mem->items["vekra-online-token"] = "old";
  Json st = t.link_now();
  EXPECT_TRUE(st["linked"].get<bool>());
  EXPECT_EQ(st["server"], t.svc.base());
  // No part differs between the two sides here, so the link goes on to a sync at once;
  // FirstLookWaitsForTheChoice has the other case.
  EXPECT_TRUE(st.contains("synced"));
  EXPECT_EQ(t.mem->items["vekra-online-token"], "tok-1");
  auto req = t.svc.server().requests("/api/sync/link").at(0);
  EXPECT_FALSE(req.headers.has("Authorization"));
  EXPECT_EQ(j(req.body), j(R"({"email":"ada@example.com","password":"secret","device":"test-computer"})"));
  // The password is nowhere on disk.
  EXPECT_EQ(testing::read(t.s.conf).find("secret"), std::string::npos);

  // An answer without e-mail keeps the one signed in with.
  t.svc.lock()->answer_email = false;
  EXPECT_TRUE(t.link_now()["linked"].get<bool>());
  EXPECT_EQ(conf(t.s)["email"], "ada@example.com");

  // Unlinking keeps the address but drops the token and the record under last, against which later
  // changes would be measured.
  st = unlink(t.s);
  EXPECT_FALSE(st["linked"].get<bool>());
  EXPECT_EQ(conf(t.s)["server"], t.svc.base());
  EXPECT_FALSE(t.mem->items.count("vekra-online-token"));
  EXPECT_FALSE(conf(t.s).contains("last"));
}

// The service's answer never stops an unlink: a refusal, or a connection
// that drops after the answer's head, still forgets the token.
TEST(OnlineSyncAccount, UnlinkForgetsTheTokenWhateverTheServiceAnswers) {
  struct Case {
    const char* name;
    const char* folder;
    vekra_test::farm::Handler answer;
  } cases[] = {{"a refusal", "account-unlink-refused",
                vekra_test::farm::handlers::status(500, R"({"ok":false,"error":"Down."})")},
               {"a connection dropped after the head", "account-unlink-dropped", [](vekra_test::farm::Exchange& ex) {
                  // The head promises 100 bytes and only 6 follow before the reset. As a head has
                  // arrived, call rethrows the transport's error unchanged, whereas the refusal
                  // above becomes an ExitRequest; unlink has to cope with both.
                  ex.send_head(200, {{"Content-Type", "application/json"}, {"Content-Length", "100"}});
                  ex.send(R"({"ok":)");
                  ex.reset();
                }}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Linked t(c.folder);
    ASSERT_TRUE(t.link_now()["linked"].get<bool>());
    // Replaced only after linking, so that the account is properly linked when the bad answer
    // comes.
    t.svc.server().on("/api/sync/unlink", c.answer);
    Json st;
    ASSERT_NO_THROW(st = unlink(t.s));
    // One hit shows that the service was asked, and that the failure was not retried.
    EXPECT_EQ(t.svc.server().hits("/api/sync/unlink"), 1);
    EXPECT_FALSE(st["linked"].get<bool>());
    EXPECT_FALSE(t.mem->items.count("vekra-online-token"));
    EXPECT_FALSE(conf(t.s).contains("email"));
  }
}

// The steps build on one another: each sync leaves both sides equal, and the next step's change is
// measured from there.
TEST(OnlineSyncAccount, SyncFollowsTheFourRows) {
  Linked t("account-sync");
  t.link_now();
  // Nothing changed: three GETs, no PUT, nothing moved.
  int before = t.puts();
  EXPECT_EQ(sync(t.s), Json::object());
  EXPECT_EQ(t.puts(), before);

  // Changed here only: uploaded.
  save(t.s, "projects", j(R"({"folders":[{"id":1,"sites":["a.com"]}],"recent":[]})"));
  EXPECT_EQ(sync(t.s), j(R"({"projects":"to Vekra Online"})"));
  EXPECT_EQ(t.svc.lock()->parts["projects"], load(t.s, "projects"));

  // Changed online only: downloaded without a backup.
  t.svc.lock()->parts["connections"] = j(R"({"sites":{"b.com":{"gsc":"x"}}})");
  EXPECT_EQ(sync(t.s), j(R"({"connections":"from Vekra Online"})"));
  EXPECT_EQ(load(t.s, "connections"), j(R"({"sites":{"b.com":{"gsc":"x"}}})"));
  EXPECT_FALSE(fs::exists(fs::path(t.s.data) / "sync-backups"));

  // Both changed: a backup of both copies, the merge saved and uploaded
  // with the version read in this run as base.
  save(t.s, "projects", j(R"({"folders":[{"id":1,"sites":["a.com","c.com"]}],"recent":[]})"));
  // Since the last sync, folder 1 gained c.com here while online it gave way to folder 2. The
  // merge keeps both folders, hence the size of 2 below.
  t.svc.lock()->parts["projects"] = j(R"({"folders":[{"id":2,"sites":["d.com"]}],"recent":[]})");
  EXPECT_EQ(sync(t.s), j(R"({"projects":"merged"})"));
  const Json merged = load(t.s, "projects");
  EXPECT_EQ(merged["folders"].size(), 2u);
  EXPECT_EQ(t.svc.lock()->parts["projects"], merged);
  // The count also proves that the one-sided changes before left no backup.
  int backups = 0;
  for (const auto& e : fs::directory_iterator(fs::path(t.s.data) / "sync-backups")) {
    ++backups;
    EXPECT_EQ(e.path().filename().string().rfind("projects-", 0), 0u);
  }
  EXPECT_EQ(backups, 1);
  // Each PUT overwrites the one before, so the loop ends with the merge's upload. Its base must be
  // the version of the online copy set just above, not that of the earlier sync.
  std::string put;
  for (const auto& r : t.svc.server().requests("/api/sync/meta"))
    if (r.method == "PUT") put = r.body;
  EXPECT_EQ(j(put)["base"], fp(j(R"({"folders":[{"id":2,"sites":["d.com"]}],"recent":[]})")));
}

TEST(OnlineSyncAccount, FirstLookWaitsForTheChoice) {
  Linked t("account-first");
  // Folder 1 here and folder 2 online, with no earlier sync to tell which side changed: the user
  // has to choose.
  save(t.s, "projects", j(R"({"folders":[{"id":1,"sites":["a.com"]}]})"));
  t.svc.lock()->parts["projects"] = j(R"({"folders":[{"id":2,"sites":["b.com"]}]})");
  // Contained copies do not differ.
  save(t.s, "crawlsettings", j(R"({"properties":{"a":{}}})"));
  t.svc.lock()->parts["crawlsettings"] = j(R"({"properties":{"a":{},"b":{}}})");
  Json st = t.link_now();
  EXPECT_FALSE(st.contains("synced"));
  EXPECT_TRUE(st["first"]["projects"]["differ"].get<bool>());
  EXPECT_FALSE(st["first"]["crawlsettings"]["differ"].get<bool>());
  EXPECT_EQ(st["first"]["projects"]["online_changed"], 1767225600);
  // Blocked: nothing moves.
  const auto n = t.svc.server().requests().size();
  EXPECT_EQ(sync(t.s), Json::object());
  EXPECT_EQ(t.svc.server().requests().size(), n);

  // The word is matched exactly: with a capital it is refused, in lower case it is accepted just
  // below.
  EXPECT_EQ(message([&] { start(t.s, "Online"); }), "Choose Vekra Online, This Mac or Merge");
  Json moved = start(t.s, "online");
  // Json keeps its insertion order, so the place of moved in the answer is part of what is tested.
  EXPECT_EQ(moved.begin().key(), "moved");
  EXPECT_EQ(load(t.s, "projects"), j(R"({"folders":[{"id":2,"sites":["b.com"]}]})"));
  EXPECT_TRUE(moved["first"].is_null());
  // Pins the shape of the answer: a field added to it has to be counted here.
  EXPECT_EQ(moved.size(), 12u);
}

TEST(OnlineSyncAccount, ApiKeysCheckBeforeAnyRequest) {
  Linked t("account-apikeys");
  t.link_now();
  const auto n = t.svc.server().requests().size();
  // An absent password, a number and null are all refused before a request is made, which the
  // unchanged count below confirms.
  for (const Json& bad : {j("{}"), j(R"({"password":5})"), j(R"({"password":null})")})
    EXPECT_EQ(message([&] { apikey_create(t.s, bad); }), "Type the password of your Vekra Online account.");
  // The id accepted further down is k and 12 characters. These are empty, in capitals, one
  // character short, one too long, and led by a space.
  for (const char* id : {"", "k0123456789AB", "k0123456789a", "k0123456789abc", " k0123456789ab"})
    EXPECT_EQ(message([&] { apikey_revoke(t.s, id); }), "This key is not in your account any more.") << id;
  EXPECT_EQ(t.svc.server().requests().size(), n);
  // A name given as a number is turned into text, and a scope left out comes back as an empty
  // string.
  Json key = apikey_create(t.s, j(R"({"password":"secret","name":7})"));
  EXPECT_EQ(key["name"], "7");
  EXPECT_EQ(key["scope"], "");
  EXPECT_EQ(apikey_revoke(t.s, "k0123456789ab")["revoked"], "k0123456789ab");
  EXPECT_EQ(apikeys(t.s).size(), 1u);
  EXPECT_EQ(storage(t.s)["used"], 1234);
}

// ---- the faults' regressions --------------------------------------------------------------

TEST(OnlineSyncRegressions, ADamagedPartLeavesTheAccountCopyAlone) {
  Linked t("regress-damaged");
  t.link_now();
  save(t.s, "projects", j(R"({"folders":[{"id":1,"sites":["a.com"]}],"recent":[]})"));
  sync(t.s);
  // Copy and base are both remembered, because a damaged file taken for an empty part would look
  // like a change made here and be uploaded over the account's copy.
  const Json online = t.svc.lock()->parts["projects"];
  const Json base = conf(t.s)["last"]["projects"];
  write(fs::path(t.s.runs) / "_projects.json", "{\"folders\": [");
  save(t.s, "crawlsettings", j(R"({"properties":{"x":{}}})"));
  // The sync still ends in a sentence, though the healthy crawl settings were uploaded in the same
  // run: one bad part must not hold up the others.
  const std::string said = message([&] { sync(t.s); });
  EXPECT_NE(said.find("_projects.json is damaged"), std::string::npos) << said;
  EXPECT_EQ(t.svc.lock()->parts["projects"], online);
  EXPECT_EQ(conf(t.s)["last"]["projects"], base);
  // The other parts went on.
  EXPECT_EQ(t.svc.lock()->parts["crawlsettings"], j(R"({"properties":{"x":{}}})"));
  // A byte-order mark is no damage.
  write(fs::path(t.s.runs) / "_projects.json", "\xEF\xBB\xBF" + stored_text(online));
  EXPECT_NO_THROW(sync(t.s));
}

TEST(OnlineSyncRegressions, AChangedUploadAnswerIsNotSentAgain) {
  Linked t("regress-reshape");
  t.link_now();
  // The service keeps, and answers with, a form that differs from what was sent.
  t.svc.lock()->reshape = [](const std::string&, const Json& d) {
    Json k = d;
    k["kept_by"] = "online";
    return k;
  };
  save(t.s, "crawlsettings", j(R"({"properties":{}})"));
  EXPECT_EQ(sync(t.s), j(R"({"crawlsettings":"to Vekra Online"})"));
  // The answered form is stored here too. Otherwise the two sides would differ after every upload
  // and the next sync would send the part again.
  EXPECT_EQ(load(t.s, "crawlsettings")["kept_by"], "online");
  const int puts = t.puts();
  EXPECT_EQ(sync(t.s), Json::object());
  EXPECT_EQ(t.puts(), puts);
  EXPECT_FALSE(fs::exists(fs::path(t.s.data) / "sync-backups"));
}

// A part changed on this computer while a sync asks the account (the
// window saving the projects meanwhile) is not written over by what the
// account answered: it stays, and the next sync sends it.
TEST(OnlineSyncRegressions, AChangeMadeDuringASyncIsKept) {
  Linked t("regress-meanwhile");
  t.link_now();
  save(t.s, "projects", j(R"({"folders":[{"id":1,"sites":["a.com"]}],"recent":[]})"));
  const Json meanwhile = j(R"({"folders":[{"id":1,"sites":["a.com","b.com"]}],"recent":[]})");
  vekra_online_sync::Setup other = t.s;
  // The save runs while the service handles the upload, so it falls after sync has read the
  // projects and before it can store the answer, without any sleeping or guessing at times.
  t.svc.lock()->reshape = [other, meanwhile](const std::string&, const Json& d) {
    save(other, "projects", meanwhile);
    Json k = d;
    k["kept_by"] = "online";
    return k;
  };
  sync(t.s);
  EXPECT_EQ(load(t.s, "projects"), meanwhile);
  // Without this the hook would save the projects again during the second sync.
  t.svc.lock()->reshape = nullptr;
  sync(t.s);
  // Only the sites are compared, as the copies may carry the service's kept_by as well.
  EXPECT_EQ(t.svc.lock()->parts["projects"]["folders"][0]["sites"], meanwhile["folders"][0]["sites"]);
  EXPECT_EQ(load(t.s, "projects")["folders"][0]["sites"], meanwhile["folders"][0]["sites"]);
}

TEST(OnlineSyncRegressions, AnAutoSwitchDuringASlowSyncSurvives) {
  Linked t("regress-auto");
  t.link_now();
  save(t.s, "projects", j(R"({"folders":[{"id":1}],"recent":[]})"));
  vekra_online_sync::Setup other = t.s;  // another process's switch, made while the upload is served
  t.svc.lock()->reshape = [other](const std::string&, const Json& d) {
    // This rewrites online.json while sync waits for its answer, so sync must not later write back
    // a copy it read before the upload.
    conf_update(other, [](Json& c) { c["auto_upload"] = false; });
    return d;
  };
  sync(t.s);
  // Both changes to online.json have to be there: the switch made meanwhile and the sync's own
  // entry under last.
  EXPECT_EQ(conf(t.s)["auto_upload"], false);
  EXPECT_TRUE(conf(t.s)["last"].contains("projects"));
}

}  // namespace
}  // namespace vekra_online_sync
