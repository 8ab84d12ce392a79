/*
 * Tests the share client at two levels: Fake supplies settings from memory for the route, token
 * and link decisions, and Service adds a loopback HTTP server that records the requests sent.
 * Failures are compared as text, because message_of turns a thrown ExitRequest into its sentence
 * and a normal return into "". Each table row builds its own Fake or Service, so settings and
 * recorded requests do not carry over to the next row. Where a test needs a service that does not
 * answer, it points an address at port 9 of the loopback interface.
 */
#include <gtest/gtest.h>

#include <map>

#include "core/errors.h"
#include "core/fs.h"
#include "tests/farm/test_server.h"
#include "tests/support/share_service.h"
#include "tests/support/test_env.h"
#include "vekra_mirror/vekra_mirror.h"

namespace {

using vekra_mirror::Setup;

// The lookups made by setup() capture this object, so a Fake must outlive the Setups it gives out.
// Changes to the maps or to store_fails are seen by a Setup made earlier, while the data path is
// copied.
struct Fake {
  std::map<std::string, std::string> env, secrets;
  // Makes a secret lookup throw, which differs from an unknown item: that one returns nullopt.
  bool store_fails = false;
  std::string data = vekra_test::fresh_dir("mirror-data").string();

  Setup setup() const {
    Setup s;
    s.env = [this](const std::string& n) -> std::optional<std::string> {
      auto it = env.find(n);
      return it == env.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    s.secret = [this](const std::string& n) -> std::optional<std::string> {
      if (store_fails) throw std::runtime_error("the secret store is locked");
      auto it = secrets.find(n);
      return it == secrets.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    s.data = data;
    // The extra slashes are there so that the addresses expected below also prove the trimming in
    // base.
    s.mirror = "https://mirror.example///";
    s.online_server = "https://online.example";
    return s;
  }
  // A test that does not call this leaves the data folder without online.json, which is the case
  // of a missing configuration.
  void online_json(const std::string& text) const { core::fs::write_atomic(data + "/online.json", text); }
};

// The message a call ends with ("" when it returned).
template <class F> std::string message_of(F&& f) {
  // Only ExitRequest is caught. Another exception escapes and fails the test, so an ordinary error
  // cannot pass for a sentence or for success.
  try {
    f();
  } catch (const core::ExitRequest& e) {
    return e.message.value_or("");
  }
  return "";
}

TEST(MirrorRoute, DirectWinsThenTheAccountThenNothing) {
  {
    Fake f;
    // An override set to "" must act like an unset one, leaving the Setup's own mirror in use.
    f.env["VEKRA_MIRROR"] = "";
    EXPECT_EQ(vekra_mirror::base(f.setup()), "https://mirror.example");
    f.env["VEKRA_MIRROR"] = "http://127.0.0.1:9///";
    EXPECT_EQ(vekra_mirror::base(f.setup()), "http://127.0.0.1:9");
  }
  {  // The environment's token is used as it stands; the stored one is trimmed by the store.
    Fake f;
    f.env["VEKRA_MIRROR_TOKEN"] = " tok ";
    // Both tokens are present, so the "direct" expected below proves precedence and not just
    // availability.
    f.secrets["vekra-online-token"] = "online";
    auto r = vekra_mirror::route(f.setup());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->how, "direct");
    EXPECT_EQ(r->url, "https://mirror.example/blob/");
    EXPECT_EQ(r->tok, " tok ");
    EXPECT_EQ(vekra_mirror::piece_max(f.setup()), 209715200);
  }
  struct Case {
    std::optional<std::string> online_json;
    std::string url;
  };
  // The rows are a missing file, an empty server, a server with a trailing slash and a file that
  // does not parse. Only the third changes the address; the others fall back to online_server.
  for (const Case& c : {Case{std::nullopt, "https://online.example/api/mirror/blob/"},
                        Case{R"({"server": ""})", "https://online.example/api/mirror/blob/"},
                        Case{R"({"server": "https://acct.example/"})", "https://acct.example/api/mirror/blob/"},
                        Case{"not json", "https://online.example/api/mirror/blob/"}}) {
    Fake f;
    f.secrets["vekra-online-token"] = "online";
    if (c.online_json) f.online_json(*c.online_json);
    auto r = vekra_mirror::route(f.setup());
    ASSERT_TRUE(r) << c.url;
    EXPECT_EQ(r->how, "account");
    EXPECT_EQ(r->url, c.url);
    EXPECT_EQ(r->tok, "online");
    // The limit follows the route: the same call gave 209715200 for the direct one above.
    EXPECT_EQ(vekra_mirror::piece_max(f.setup()), 83886080);
  }
  {  // A configuration that is no object gives no account.
    Fake f;
    f.secrets["vekra-online-token"] = "online";
    // This is valid JSON but an array, so unlike the "not json" row it does not fall back to the
    // default server.
    f.online_json("[1]");
    EXPECT_FALSE(vekra_mirror::route(f.setup()));
  }
  {  // No token anywhere: no route, whatever the configuration names.
    Fake f;
    f.online_json(R"({"server": "https://acct.example"})");
    EXPECT_FALSE(vekra_mirror::route(f.setup()));
    // piece_max does not throw without a route, whereas put and delete_blob stop with NO_WAY
    // before a request is made.
    EXPECT_EQ(vekra_mirror::piece_max(f.setup()), 209715200);
    EXPECT_EQ(message_of([&] { vekra_mirror::put(f.setup(), "abc", "x"); }), vekra_mirror::NO_WAY);
    EXPECT_EQ(message_of([&] { vekra_mirror::delete_blob(f.setup(), "abc"); }), vekra_mirror::NO_WAY);
  }
  {  // A failing store means no token, and no route either.
    Fake f;
    // The environment holds no token either, so both sources come up empty. The exception must be
    // swallowed inside direct_token and account for these calls to return at all.
    f.store_fails = true;
    EXPECT_FALSE(vekra_mirror::direct_token(f.setup()));
    EXPECT_FALSE(vekra_mirror::route(f.setup()));
  }
}

TEST(MirrorLink, BaseKindIdAndKey) {
  Fake f;
  // With the default empty key the link must not end in a bare "#".
  EXPECT_EQ(vekra_mirror::link(f.setup(), "v", "abc"), "https://mirror.example/v/abc");
  EXPECT_EQ(vekra_mirror::link(f.setup(), "v", "abc", "KEY"), "https://mirror.example/v/abc#KEY");
}

// The share service and the account relay, both on one loopback stand-in.
struct Service {
  vekra_test::ShareService service;
  // A reference into `service`, which must stay declared first because members are initialised in
  // declaration order.
  vekra_test::farm::TestServer& server = service.server();
  Fake f;
  explicit Service(bool account) {
    if (account) {
      f.secrets["vekra-online-token"] = "online-tok";
      // The slash after the base address has to be trimmed by account, or the request path would
      // begin with "//".
      f.online_json(R"({"server": ")" + service.base() + "/\"}");
    } else {
      f.env["VEKRA_MIRROR_TOKEN"] = "direct-tok";
    }
    // Needed for the account case too: put sends its HEAD check to the mirror's base whichever
    // route took the blob.
    f.env["VEKRA_MIRROR"] = service.base();
  }
  std::string put_message(const std::string& body = "blob") {
    return message_of([&] { vekra_mirror::put(f.setup(), "b1", body, 5); });
  }
};

TEST(MirrorTransfer, AnswersOfTheServiceBecomeSentences) {
  struct Case {
    bool account;
    int put_status;
    std::string body;
    int head_status;
    std::string want;
  };
  const std::string refused = "Vekra Online refused this computer's key: sign in to Vekra Online again in Settings.";
  const std::string update = "Vekra Online does not take share links yet: it needs its update. Try again later.";
  // An empty `want` means that put returned normally. The rows with 500 walk through
  // service_message: a usable text, a body that is no JSON, an array instead of an object, and an
  // empty "error"; the last three end in the sentence with the status.
  const std::vector<Case> cases = {
      {false, 200, "", 200, ""},
      {false, 201, "", 200, "The share service answered 201."},
      {false, 404, "", 200, "The share service answered 404."},
      {false, 401, R"({"error": "That token is not valid."})", 200, "That token is not valid."},
      {false, 500, R"({"error": "Disk full."})", 200, "Disk full."},
      {false, 500, "not json", 200, "The share service answered 500."},
      {false, 500, R"(["error"])", 200, "The share service answered 500."},
      {false, 500, R"({"error": ""})", 200, "The share service answered 500."},
      {false, 200, "", 404,
       "Sent, but the share link does not open yet (the share service answered 404). Try again in a moment."},
      {true, 401, R"({"error": "bad key"})", 200, refused},
      {true, 404, "", 200, update},
      {true, 200, "", 200, ""},
  };
  for (const auto& c : cases) {
    Service s(c.account);
    const std::string put_path = c.account ? "/api/mirror/blob/b1" : "/blob/b1";
    // A row with a plain 200 leaves the service's own handling of PUT in place; other rows force a
    // fixed answer.
    if (c.put_status != 200 || !c.body.empty()) s.service.always("PUT", c.put_status, c.body);
    if (c.head_status != 200) s.service.always("HEAD", c.head_status);
    EXPECT_EQ(s.put_message(), c.want) << c.put_status << " " << c.body;
    auto puts = s.server.requests(put_path);
    // Stops the test here, since indexing an empty list below would be undefined behaviour.
    ASSERT_FALSE(puts.empty());
    const auto& put = puts[0];
    EXPECT_EQ(put.method, "PUT");
    EXPECT_EQ(put.body, "blob");
    EXPECT_EQ(put.headers.get("Authorization").value_or(""),
              std::string("Bearer ") + (c.account ? "online-tok" : "direct-tok"));
    EXPECT_EQ(put.headers.get("User-Agent").value_or(""), vekra_mirror::UA);
    EXPECT_EQ(put.headers.get("Content-Type").value_or(""), "application/octet-stream");
    // The check goes to the share service itself, with no credential.
    const bool checked = c.put_status == 200;
    // On the direct route the upload and the check share this path, so the loop has to pick out
    // the HEAD requests by method.
    auto heads = s.server.requests("/blob/b1");
    int head_count = 0;
    for (const auto& r : heads)
      if (r.method == "HEAD") {
        ++head_count;
        EXPECT_FALSE(r.headers.has("Authorization"));
      }
    // A 201 is expected to bring no HEAD, because put rejects it before the check.
    EXPECT_EQ(head_count, checked ? 1 : 0) << c.put_status;
  }
}

TEST(MirrorTransfer, UnreachableServicesAndTheAccountSizeLimit) {
  {
    Fake f;
    f.env["VEKRA_MIRROR_TOKEN"] = "t";
    f.env["VEKRA_MIRROR"] = "http://127.0.0.1:9";
    const std::string m = message_of([&] { vekra_mirror::put(f.setup(), "b1", "x", 5); });
    // rfind with position 0 is a prefix test. The words in the brackets come from the HTTP layer,
    // so only the text around them is compared.
    EXPECT_EQ(m.rfind("The share service cannot be reached (", 0), 0u) << m;
    EXPECT_NE(m.find("): check the connection, or a company network that blocks it."), std::string::npos) << m;
  }
  {
    Fake f;
    f.secrets["vekra-online-token"] = "o";
    // VEKRA_MIRROR can stay unset here, because the upload fails first and the check at the
    // mirror's base is not reached.
    f.online_json(R"({"server": "http://127.0.0.1:9"})");
    const std::string m = message_of([&] { vekra_mirror::put(f.setup(), "b1", "x", 5); });
    EXPECT_EQ(m.rfind("Vekra Online cannot be reached (", 0), 0u) << m;
  }
  {  // Over the account's limit nothing is sent; at the limit it is.
    Service s(true);
    // The body is one byte over 80 * 1048576 = 83886080.
    EXPECT_EQ(s.put_message(std::string(83886081, 'x')),
              "This part of the share is 84 MB; through Vekra Online one part holds 80 MB at most. Share fewer "
              "crawls at once.");
    // Must be read before the next upload, which goes to the same path and would add a hit.
    EXPECT_EQ(s.server.hits("/api/mirror/blob/b1"), 0);
    EXPECT_EQ(s.put_message(std::string(83886080, 'x')), "");
  }
  {  // A check that finds no listener passes: the upload counts as done.
    // The base names the server for the upload and a closed port after it.
    Service s(false);
    vekra_mirror::Setup setup = s.f.setup();
    int reads = 0;
    // The token lookup returns before the counter moves, so `reads` counts lookups of VEKRA_MIRROR
    // only. The first comes from route for the upload and gets the live server; the second comes
    // from put for the HEAD address and gets the closed port. An additional base() call ahead of
    // the upload address would shift this and break the test.
    setup.env = [&, server = s.service.base()](const std::string& n) -> std::optional<std::string> {
      if (n == "VEKRA_MIRROR_TOKEN") return "t";
      return ++reads == 1 ? server : std::string("http://127.0.0.1:9");
    };
    int status = 0;
    EXPECT_EQ(message_of([&] { status = vekra_mirror::put(setup, "b1", "x", 5); }), "");
    // The variable starts at 0, so 200 shows that put really returned the upload's status.
    EXPECT_EQ(status, 200);
  }
}

TEST(MirrorTransfer, DeletesCountTheBlobGoneAsDone) {
  struct Case {
    int status;
    int want;
    std::string message;
  };
  // In the 500 row delete_blob throws before the assignment, so `got` keeps its initial 0. The 404
  // row runs on the account route as well, where the same status on an upload would be an error.
  for (const Case& c : {Case{204, 204, ""}, Case{404, 404, ""}, Case{500, 0, "The share service answered 500."}}) {
    for (bool account : {false, true}) {
      Service s(account);
      const std::string path = account ? "/api/mirror/blob/b1" : "/blob/b1";
      s.service.always("DELETE", c.status);
      int got = 0;
      EXPECT_EQ(message_of([&] { got = vekra_mirror::delete_blob(s.f.setup(), "b1", 5); }), c.message);
      EXPECT_EQ(got, c.want);
      auto r = s.server.requests(path);
      // Exactly one request: a deletion, unlike an upload, has no check after it.
      ASSERT_EQ(r.size(), 1u);
      EXPECT_EQ(r[0].method, "DELETE");
      // send adds this header only together with a body, and a deletion passes none.
      EXPECT_FALSE(r[0].headers.has("Content-Type"));
    }
  }
}

}  // namespace
