// Uploads into a Drive stand-in over TLS that keeps files and folders, so a
// search finds what an earlier request made, and that can answer errors.
#include <gtest/gtest.h>

#include <deque>
#include <mutex>

#include "core/fs.h"
#include "core/regex.h"
#include "core/text.h"
#include "tests/farm/pki.h"
#include "tests/farm/test_server.h"
#include "tests/support/test_env.h"
#include "vekra_export/vekra_export.h"

namespace vekra_export {
namespace {

namespace fs = std::filesystem;
using vekra_test::farm::Exchange;
using vekra_test::farm::TestServer;

struct Item {
  std::string id, name, parent;
  bool folder = false, trashed = false;
  std::string content{};
};

// Answers the requests an upload makes: a search by name and parent, the making of a folder, the
// start of a file's upload and the PUT of its bytes. The start answers with a session address that
// holds the item's id, and the PUT to that address fills the item.
class DriveStandIn {
 public:
  DriveStandIn() : ca_(vekra_test::fresh_dir("drive-ca")), server_(ca_.issue("drive", {"drive.test"})) {
    server_.otherwise([this](Exchange& x) { answer(x); });
  }
  std::string base() const { return "https://drive.test:" + std::to_string(server_.port()); }
  const fs::path& ca() const { return ca_.ca_file(); }
  std::vector<vekra_test::farm::RecordedRequest> requests() const { return server_.requests(); }

  // Held by answer() for the whole of a request. The tests read and change the items without it,
  // between uploads, when no request is under way.
  std::mutex mu;
  std::vector<Item> items;
  // Statuses (with bodies) answered before the real answer, per method.
  std::deque<std::pair<int, std::string>> fail_next;
  // no_location leaves the session address out of the start's answer, lowercase_location sends its
  // header name in small letters, and with_link decides whether the PUT's answer names a
  // webViewLink.
  bool no_location = false, lowercase_location = false, with_link = true;

 private:
  void json(Exchange& x, int status, const Json& body, core::http::Headers h = {}) {
    h.add("Content-Type", "application/json");
    x.respond(status, core::json::dumps(body), h);
  }
  static std::string param(const std::string& query, const std::string& key) {
    for (const auto& kv : core::text::split(query, "&")) {
      const auto eq = kv.find('=');
      if (eq != std::string::npos && kv.substr(0, eq) == key) {
        std::string v = kv.substr(eq + 1);
        // The plus signs turn into spaces before the percent decoding, so an encoded plus
        // survives: "a+b%2Bc" becomes "a b+c".
        std::replace(v.begin(), v.end(), '+', ' ');
        return core::text::percent_decode(v);
      }
    }
    return "";
  }
  static std::string unq(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
      // A backslash is dropped and the character after it kept as it is, so O\'Brien gives O'Brien
      // and two backslashes give one. A lone backslash at the end has nothing to escape and stays.
      if (s[i] == '\\' && i + 1 < s.size()) ++i;
      out += s[i];
    }
    return out;
  }
  void answer(Exchange& x) {
    const auto& r = x.request();
    std::lock_guard<std::mutex> lock(mu);
    // A queued failure goes to whichever request comes next, before its path is looked at, and
    // leaves the items untouched.
    if (!fail_next.empty()) {
      auto [status, body] = fail_next.front();
      fail_next.pop_front();
      return x.respond(status, body, {{"Content-Type", "application/json"}});
    }
    if (r.path == "/drive/v3/files" && r.method == "GET") {
      // The whole query must have this form. The first two groups take the name and the parent
      // still escaped, so a quote sent without its backslash ends the name early and the query
      // gets a 400. The third group tells a search for folders ("=") from one for files ("!=").
      static const core::regex::Regex re(
          R"(^name='((?:[^'\\]|\\.)*)' and '((?:[^'\\]|\\.)*)' in parents and trashed=false and mimeType(=|!=)'application/vnd\.google-apps\.folder'$)");
      const std::string search = param(r.query, "q");
      const auto m = re.match(search);
      if (!m) return json(x, 400, {{"error", {{"message", "bad q " + search}}}});
      Json files = Json::array();
      for (const auto& it : items)
        if (it.name == unq(m->group(1)) && it.parent == unq(m->group(2)) && !it.trashed &&
            it.folder == (m->group(3) == "="))
          files.push_back({{"id", it.id}, {"webViewLink", "https://docs.test/" + it.id}});
      return json(x, 200, {{"files", files}});
    }
    if (r.path == "/drive/v3/files" && r.method == "POST") {
      const Json b = core::json::parse(r.body);
      // The id is the count of items so far: f0, f1 and so on. That stays unique because items are
      // never removed, only marked as trashed.
      items.push_back({"f" + std::to_string(items.size()), b["name"], b["parents"][0], true, false, ""});
      return json(x, 200, {{"id", items.back().id}});
    }
    if (r.path.starts_with("/upload/drive/v3/files")) {
      std::string id;
      // A PATCH names an existing file in its path and makes no item; any other method makes a
      // new, still empty one.
      if (r.method == "PATCH") {
        id = r.path.substr(std::string("/upload/drive/v3/files/").size());
      } else {
        const Json b = core::json::parse(r.body);
        items.push_back({"f" + std::to_string(items.size()), b["name"], b["parents"][0], false, false, ""});
        id = items.back().id;
      }
      core::http::Headers h;
      if (!no_location) h.add(lowercase_location ? "location" : "Location", base() + "/session/" + id);
      return json(x, 200, Json::object(), h);
    }
    if (r.path.starts_with("/session/") && r.method == "PUT") {
      // 9 is the length of "/session/".
      const std::string id = r.path.substr(9);
      for (auto& it : items)
        if (it.id == id) it.content = r.body;
      Json a = {{"id", id}, {"name", "x"}};
      if (with_link) a["webViewLink"] = "https://docs.test/put/" + id;
      return json(x, 200, a);
    }
    json(x, 404, {{"error", {{"message", "no " + r.path}}}});
  }

  // Declared before server_, as members are built in this order and the server's certificate is
  // issued by this authority.
  vekra_test::farm::TestCa ca_;
  TestServer server_;
};

class Drive : public ::testing::Test {
 protected:
  void SetUp() override {
    s.api = d.base();
    s.web = "https://drive.web.test";
    s.store = [this] { return store; };
    // The token carries the account's address, so a request's Authorization header shows whose
    // token was asked for.
    s.token = [](const std::string& e) { return std::optional<std::string>("tok-" + e); };
    // Waits are noted instead of slept, which keeps the retry tests fast and lets them compare the
    // exact waits.
    s.sleep = [this](double w) { sleeps.push_back(w); };
    s.prepare = [this](core::http::Request& r) {
      r.ca_file = d.ca().string();
      // The name drive.test is pinned to this computer for the server's port, which is the last
      // part of the base address split at ":". No name look-up is needed, and the certificate
      // still matches the host.
      r.resolve.push_back("drive.test:" + core::text::split(d.base(), ":").back() + ":127.0.0.1");
      r.resolve.push_back("drive.test:1:127.0.0.1");  // nothing listens there
      r.read_timeout = 30;
    };
  }
  Json upload(const Json& sends) { return drive_upload(sends, "a@example.test", s); }
  fs::path file(const std::string& name, const std::string& bytes) {
    const fs::path p = dir / name;
    fs::create_directories(p.parent_path());
    core::fs::write_atomic(p, bytes);
    return p;
  }
  // The pointer leads into the items vector, so it holds only until an upload adds an item.
  const Item* find(const std::string& name, bool folder = false) {
    for (const auto& it : d.items)
      if (it.name == name && it.folder == folder && !it.trashed) return &it;
    return nullptr;
  }

  DriveStandIn d;
  DriveServices s;
  Json store = {{"accounts", {{"a@example.test", Json::object()}}}};
  std::vector<double> sleeps;
  fs::path dir = vekra_test::fresh_dir("drive-files");
  // The escaped bytes are the UTF-8 form of the "›" sign that stands between the parts of a shown
  // place.
  const std::string home = "Google Drive (a@example.test) \xE2\x80\xBA Vekra exports";
};

TEST_F(Drive, FilesLandInTheExportFolderAndSameNamesAreReplaced) {
  // 300,003 bytes with an end unlike the rest, so that content cut short or joined in the wrong
  // order does not compare equal.
  const std::string bytes = std::string(300000, 'x') + "end";
  const fs::path f = file("O'Brien \\ one.csv", bytes);
  Json r = upload(Json::array({{{"name", "O'Brien \\ one.csv"}, {"path", f.string()}}}));
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0]["remote"], home + " \xE2\x80\xBA O'Brien \\ one.csv");
  const Item* top = find("Vekra exports", true);
  ASSERT_TRUE(top);
  EXPECT_EQ(top->parent, "root");
  const Item* put = find("O'Brien \\ one.csv");
  ASSERT_TRUE(put);
  EXPECT_EQ(put->parent, top->id);
  EXPECT_EQ(put->content, bytes);  // the PUT carried the file's bytes
  EXPECT_EQ(r[0]["url"], "https://docs.test/put/" + put->id);

  // Again: the folder is found, the file is patched in place.
  const size_t before = d.items.size();
  d.with_link = false;
  core::fs::write_atomic(f, "new");
  r = upload(Json::array({{{"name", "O'Brien \\ one.csv"}, {"path", f.string()}}}));
  EXPECT_EQ(d.items.size(), before);
  EXPECT_EQ(find("O'Brien \\ one.csv")->content, "new");
  // put still points at the item here, as the line on the item count shows that this upload added
  // none.
  EXPECT_EQ(r[0]["url"], "https://docs.test/" + put->id);  // the old file's link
  bool patched = false;
  for (const auto& q : d.requests())
    if (q.method == "PATCH") {
      patched = true;
      // The start of a replacement changes no metadata, hence the empty object, and announces the
      // size of what follows: "new" is 3 bytes.
      EXPECT_EQ(q.body, "{}");
      EXPECT_EQ(q.headers.get("X-Upload-Content-Length"), "3");
      EXPECT_EQ(q.headers.get("Authorization"), "Bearer tok-a@example.test");
    }
  EXPECT_TRUE(patched);

  // A trashed file of the name is not matched: a new file is made.
  for (auto& it : d.items)
    if (it.name == "O'Brien \\ one.csv") it.trashed = true;
  d.with_link = true;
  upload(Json::array({{{"name", "O'Brien \\ one.csv"}, {"path", f.string()}}}));
  EXPECT_EQ(d.items.size(), before + 1);
}

TEST_F(Drive, FoldersAreSentWholeWithoutDotNames) {
  file("pack/b.txt", "b");
  file("pack/A.txt", "a");
  file("pack/.hidden", "h");
  file("pack/sub/c.txt", "c");
  fs::create_directories(dir / "empty");
  const fs::path dot = file(".dot.csv", "d");
  const Json r = upload(Json::array({{{"name", "pack"}, {"path", (dir / "pack").string()}},
                                     {{"name", "empty"}, {"path", (dir / "empty").string()}},
                                     {{"name", ".dot.csv"}, {"path", dot.string()}}}));
  std::vector<std::string> remotes;
  for (const auto& e : r) remotes.push_back(e["remote"]);
  const std::string sep = " \xE2\x80\xBA ";
  // Within a folder the files come sorted by name, A.txt before b.txt though b.txt was written
  // first, and the folder's own entry follows them. The subfolder sub gets no entry. The name
  // .hidden is passed over inside the folder, while .dot.csv, named by the caller itself, is sent.
  EXPECT_EQ(remotes, (std::vector<std::string>{home + sep + "pack" + sep + "A.txt", home + sep + "pack" + sep + "b.txt",
                                               home + sep + "pack" + sep + "sub" + sep + "c.txt", home + sep + "pack",
                                               home + sep + "empty", home + sep + ".dot.csv"}));
  // Entry 3 is pack, after its three files; entry 4 is the empty folder, which is made all the
  // same.
  EXPECT_EQ(r[3]["folder"], true);
  EXPECT_EQ(r[3]["url"], "https://drive.web.test/drive/folders/" + find("pack", true)->id);
  EXPECT_EQ(r[4]["folder"], true);
  EXPECT_FALSE(find(".hidden"));
  EXPECT_TRUE(upload(Json::array()).empty());
}

TEST_F(Drive, RetriesAndStops) {
  const fs::path f = file("a.csv", "a");
  const Json sends = Json::array({{{"name", "a.csv"}, {"path", f.string()}}});
  // Both bodies come with status 403, so only the reason inside tells a passing limit from a
  // lasting refusal.
  const std::string rate = R"({"error": {"errors": [{"reason": "rateLimitExceeded"}], "message": "slow"}})";
  const std::string plain403 = R"({"error": {"errors": [{"reason": "forbidden"}], "message": "Nope here"}})";
  // The answers queued for one upload, the waits expected between its tries, and whether it
  // succeeds. Three tries have two waits between them, 2 and then 6 seconds; the third failure
  // ends the upload without another wait.
  struct Case {
    const char* name;
    std::vector<std::pair<int, std::string>> fails;
    std::vector<double> sleeps;
    bool ok;
  } cases[] = {
      {"503 then success", {{503, "{}"}}, {2}, true},
      {"503 503 then success", {{503, "{}"}, {503, "{}"}}, {2, 6}, true},
      {"503 three times", {{503, "{}"}, {503, "{}"}, {503, "{}"}}, {2, 6}, false},
      {"403 rate limit is retried", {{403, rate}}, {2}, true},
      {"403 other is not", {{403, plain403}}, {}, false},
      {"400 is not", {{400, "{}"}}, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sleeps.clear();
    d.fail_next.assign(c.fails.begin(), c.fails.end());
    if (c.ok) {
      EXPECT_EQ(upload(sends).size(), 1u);
    } else {
      EXPECT_THROW(upload(sends), Stop);
    }
    EXPECT_EQ(sleeps, c.sleeps);
    // An answer left over from this case would otherwise fail the first request of the next.
    d.fail_next.clear();
  }
  d.fail_next.assign({{400, "{}"}});
  try {
    upload(sends);
  } catch (const Stop& e) {
    EXPECT_EQ(std::string(e.what()), "Google Drive returned status code 400 for a@example.test.");
  }
}

TEST_F(Drive, SignInAndStartFailures) {
  const fs::path f = file("a.csv", "a");
  const Json sends = Json::array({{{"name", "a.csv"}, {"path", f.string()}}});
  // Returns the text of the Stop that fn throws. "no stop" makes a missing throw show up as a
  // plain mismatch, and an exception of another type goes through and fails the test.
  auto stop_of = [&](const std::function<void()>& fn) -> std::string {
    try {
      fn();
    } catch (const Stop& e) {
      return e.what();
    }
    return "no stop";
  };
  EXPECT_EQ(
      stop_of([&] { drive_upload(sends, "b@example.test", s); }),
      "b@example.test is not signed in to Vekra. In Settings, Connections, Sign in with Google with that account.");
  // The account is looked up in the store before anything is sent, so an unknown one costs no
  // request.
  EXPECT_TRUE(d.requests().empty());
  s.token = [](const std::string&) -> std::optional<std::string> {
    throw core::Error("TokenError", "400 invalid_grant");
  };
  EXPECT_EQ(stop_of([&] { upload(sends); }),
            "Google ended the sign-in of a@example.test. In Settings, Connections, Sign in with Google again with that "
            "account.");
  // An empty token is a case apart from a token call that throws: it asks for a first connection,
  // not for a new sign-in.
  s.token = [](const std::string&) { return std::optional<std::string>(""); };
  EXPECT_EQ(stop_of([&] { upload(sends); }), "Connect Google in Settings, Connections first.");
  // A given token reads no accounts record.
  s.store = [] { return Json::object(); };
  // HTTP header names have no letter case, so the session address must be found under "location"
  // too.
  d.lowercase_location = true;
  EXPECT_EQ(drive_upload(sends, "x@example.test", s, std::string("t")).size(), 1u);
  // lowercase_location is still set, but no_location is tested first and drops the header
  // altogether.
  d.no_location = true;
  EXPECT_EQ(stop_of([&] { drive_upload(sends, "x@example.test", s, std::string("t")); }),
            "Google Drive did not start the upload of a.csv.");
  // Nothing listening: at once, without waits.
  s.api = "https://drive.test:1";
  sleeps.clear();
  EXPECT_EQ(stop_of([&] { drive_upload(sends, "x@example.test", s, std::string("t")); }),
            "Google Drive is not reachable: check the internet connection, then try again.");
  EXPECT_TRUE(sleeps.empty());
}

TEST(DrivePlaces, AccountPlaces) {
  DriveServices s;
  const Json store = {{"accounts", {{"b@x", 1}, {"a@x", 2}}}};
  const auto list = google_places(store, s);
  ASSERT_EQ(list.size(), 2u);
  // The places keep the order of the accounts record: b@x is written first and comes first, though
  // a@x sorts before it.
  EXPECT_EQ(list[0], (Json{{"id", "gapi:b@x"}, {"name", "Google Drive (b@x)"}, {"path", "gdrive:b@x"}, {"api", true}}));
  // A store that cannot be read gives an empty list, not an error.
  s.store = []() -> Json { throw std::runtime_error("no secret service"); };
  EXPECT_TRUE(google_places(std::nullopt, s).empty());
  // The store works again, so the empty list below comes from downloads_set alone.
  s.store = [store] { return store; };
  s.downloads_set = true;
  EXPECT_TRUE(google_places(std::nullopt, s).empty());
  EXPECT_EQ(q("it's a \\ b"), "'it\\'s a \\\\ b'");
}

}  // namespace
}  // namespace vekra_export
