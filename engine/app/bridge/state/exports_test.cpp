// Export places and routes over a real exports.json: the on-rule, signed-out
// accounts kept off, a body that is no JSON refused, long route keys, and
// the portfolio fallback through the projects store.
#include <gtest/gtest.h>

#include "app/bridge/state/app_state.h"
#include "app/bridge/state/app_state_test_support.h"
#include "core/errors.h"
#include "core/json.h"

namespace {

using app_state_test::Folders;
using app_state_test::read;
using core::Json;
namespace fs = std::filesystem;

// Downloads, two sync folders and the Drive of the accounts signed in now.
struct TestPlaces {
  // Read each time the places are asked for, so a test signs an account out or in by assigning a
  // new list.
  std::vector<std::string> accounts = {"a@x.test", "b@x.test"};
  // The second function captures this, so the object must outlive the Places it hands out.
  bridge::Places places() {
    return {[] {
              return std::vector<Json>{{{"id", "downloads"}, {"name", "Downloads"}, {"path", "/d"}},
                                       {{"id", "dropbox"}, {"name", "Dropbox"}, {"path", "/dbx"}},
                                       {{"id", "onedrive"}, {"name", "OneDrive"}, {"path", "/od"}}};
            },
            [this] {
              std::vector<Json> g;
              for (const auto& a : accounts)
                g.push_back(
                    {{"id", "gapi:" + a}, {"name", "Google Drive (" + a + ")"}, {"path", "gdrive:"}, {"api", true}});
              return g;
            }};
  }
};

std::map<std::string, bool> on_of(const Json& answer) {
  std::map<std::string, bool> m;
  for (const auto& p : answer["places"]) m[p["id"]] = p["on"];
  return m;
}

TEST(Drives, TheOnRuleAndSignedOutAccounts) {
  Folders f;
  TestPlaces t;
  Json a = bridge::drives("get", "", t.places());
  // No exports.json exists yet, so this is the default state: accounts are on until turned off,
  // sync folders off until turned on.
  EXPECT_EQ(on_of(a), (std::map<std::string, bool>{{"downloads", true},
                                                   {"dropbox", false},
                                                   {"onedrive", false},
                                                   {"gapi:a@x.test", true},
                                                   {"gapi:b@x.test", true}}));
  EXPECT_EQ(a["on"], Json::array());
  EXPECT_EQ(a["places"][3]["path"], "gdrive:") << "place members pass through";
  // A get must not create the file.
  EXPECT_FALSE(fs::exists(f.data / "exports.json"));

  a = bridge::drives("put", R"({"on": ["dropbox", "gapi:a@x.test", "nowhere"]})", t.places());
  EXPECT_EQ(a["on"], Json::array({"dropbox"}));
  EXPECT_EQ(on_of(a)["gapi:a@x.test"], true);
  EXPECT_EQ(on_of(a)["gapi:b@x.test"], false) << "left out, so turned off";
  EXPECT_EQ(bridge::exports_conf()["off"], Json::array({"gapi:b@x.test"}));

  // b signs out and comes back: its place is still off.
  t.accounts = {"a@x.test"};
  // Account b is neither offered nor named in this put. Its off entry must carry over, or it would
  // come back turned on.
  bridge::drives("put", R"({"on": ["dropbox", "gapi:a@x.test"]})", t.places());
  EXPECT_EQ(bridge::exports_conf()["off"], Json::array({"gapi:b@x.test"}));
  t.accounts = {"a@x.test", "b@x.test"};
  EXPECT_EQ(on_of(bridge::drives("get", "", t.places()))["gapi:b@x.test"], false);
  // Naming b while it is offered clears its entry. The same put replaces the whole on list, and
  // dropbox is not in it, so dropbox goes off.
  a = bridge::drives("put", R"({"on": ["gapi:b@x.test", "gapi:a@x.test"]})", t.places());
  EXPECT_EQ(bridge::exports_conf()["off"], Json::array());
  EXPECT_EQ(on_of(a)["dropbox"], false);
}

TEST(Drives, ABodyThatIsNoJsonIsRefusedAndWritesNothing) {
  Folders f;
  TestPlaces t;
  // Stores something first, so a refusal that wrote anyway would change the file.
  bridge::drives("put", R"({"on": ["dropbox"]})", t.places());
  const std::string before = read(f.data / "exports.json");
  try {
    bridge::drives("put", "on=dropbox", t.places());
    ADD_FAILURE() << "no refusal";
  } catch (const core::ExitRequest& e) {
    EXPECT_NE(e.message.value_or("").find("nothing was changed"), std::string::npos);
  }
  // An array is valid JSON but not an object, which is refused by another error than broken text;
  // the file must stay untouched there too.
  EXPECT_ANY_THROW(bridge::drives("put", "[1]", t.places()));
  EXPECT_EQ(read(f.data / "exports.json"), before);
  // An empty object names no places, so this put does turn dropbox off.
  EXPECT_EQ(bridge::drives("put", "", t.places())["on"], Json::array()) << "an empty body is {}";
}

TEST(Exports, TheStoredRecordIsReadLeniently) {
  Folders f;
  struct Case {
    const char* file;
    const char* conf;
  } cases[] = {
      {"not json", R"({"on": [], "off": [], "routes": {}})"},
      {"\xff\xfe", R"({"on": [], "off": [], "routes": {}})"},
      {R"({"on": [1, "a"], "off": null, "routes": {"property:a": "/x", "other": "/y", "portfolio:p": "", "property:b": false, "property:c": 0}})",
       R"({"on": ["1", "a"], "off": [], "routes": {"property:a": "/x", "property:c": "0"}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    core::fs::write_atomic(f.data / "exports.json", c.file);
    // Compared as text, which also fixes the order of the members. In the last case 0 is kept as
    // the text 0, while an empty text, false and a key with another prefix are dropped.
    EXPECT_EQ(core::json::dumps(bridge::exports_conf()), c.conf);
  }
  // Readable JSON of the wrong shape throws instead of counting as empty.
  for (const char* bad : {"[]", R"({"routes": [1]})"}) {
    SCOPED_TRACE(bad);
    core::fs::write_atomic(f.data / "exports.json", bad);
    EXPECT_ANY_THROW(bridge::exports_conf());
  }
}

TEST(ExportRoute, PropertyFirstThenTheFirstPortfolioThatHoldsTheHost) {
  Folders f;
  bridge::projects("put", R"({"folders": [
      {"id": "p1", "sites": ["other.test"]},
      {"id": "p2", "sites": [" WWW.Shop.TEST "]},
      {"id": "p3", "sites": ["shop.test"]}]})");
  Json a = bridge::exportroute("put", "",
                               R"({"routes": {"portfolio:p2": "/p2", "portfolio:p3": "/p3", "elsewhere": "/no"}})");
  EXPECT_EQ(a["routes"], (Json{{"portfolio:p2", "/p2"}, {"portfolio:p3", "/p3"}}));
  EXPECT_EQ(a["path"], "");
  a = bridge::exportroute("get", "Shop.test");
  EXPECT_EQ(a["path"], "/p2");
  EXPECT_EQ(a["from"], "portfolio");
  // This put names no portfolio, and their routes stay stored; the property's route is simply
  // looked up first.
  bridge::exportroute("put", "", R"({"routes": {"property:shop.test": "/own", "property:WWW.Shop.test": "/never"}})");
  a = bridge::exportroute("get", "www.shop.test");
  EXPECT_EQ(a["path"], "/own");
  EXPECT_EQ(a["from"], "property");
  EXPECT_TRUE(a["routes"].contains("property:WWW.Shop.test")) << "kept, never found";
  EXPECT_EQ(bridge::exportroute("get", "")["from"], "") << "no host: no portfolio";
}

TEST(ExportRoute, LongKeysAndValuesAndRemoval) {
  Folders f;
  // The key has 409 characters: the 9 of the prefix and 400 more. The stored key keeps 300, so the
  // prefix and 291 of them.
  const std::string key = "property:" + std::string(400, 'k');
  Json a = bridge::exportroute("put", "", core::json::dumps(Json{{"routes", {{key, std::string(1500, 'v')}}}}));
  const std::string stored = key.substr(0, 300);
  ASSERT_TRUE(a["routes"].contains(stored));
  EXPECT_EQ(a["routes"][stored].get<std::string>().size(), 1000u);
  // The same long key with an empty value removes what it stored.
  a = bridge::exportroute("put", "", core::json::dumps(Json{{"routes", {{key, nullptr}}}}));
  EXPECT_EQ(a["routes"], Json::object());
  a = bridge::exportroute("put", "", "no json");
  EXPECT_EQ(a["routes"], Json::object()) << "text that is no JSON changes no route";
  // A text in place of the object throws, unlike a body that can't be read at all.
  EXPECT_ANY_THROW(bridge::exportroute("put", "", R"({"routes": "x"})"));
}

TEST(ExportRoute, EngineWordsAnswer) {
  Folders f;
  // The host after put only selects the route in the answer; the body decides what is stored.
  auto r = f.engine({"exportroute", "put", "a.test"}, R"({"routes": {"property:a.test": "/to"}})");
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "{\"path\": \"/to\", \"from\": \"property\", \"routes\": {\"property:a.test\": \"/to\"}}\n");
  r = f.engine({"drives", "get"}, "", {{"VEKRA_DOWNLOADS", (f.data / "dl").string()}});
  ASSERT_EQ(r.code, 0) << r.err;
  Json d = core::json::parse(r.out);
  ASSERT_EQ(d["places"].size(), 1u);
  EXPECT_EQ(d["places"][0],
            (Json{{"id", "downloads"}, {"name", "Downloads"}, {"path", (f.data / "dl").string()}, {"on", true}}));
  r = f.engine({"drives", "put"}, "{oops", {{"VEKRA_DOWNLOADS", (f.data / "dl").string()}});
  // The refusal shows as exit code 1 with nothing on standard output, so a caller can't take it
  // for an answer.
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
}

}  // namespace
