// The audit workbook sent to the Drive and Sheets stand-in (tests/fakes):
// folder, title, upload, the rewrite of the links between tabs, and every
// way a request can fail.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/errors.h"
#include "core/fs.h"
#include "tests/fakes/drive.h"
#include "tests/support/test_env.h"
#include "vekra_sheet/vekra_sheet.h"

namespace {

namespace fs = std::filesystem;
using core::Json;
using vekra_test::fakes::DriveFault;
using vekra_test::fakes::DriveItem;

// The store holds this account as signed in, so sends to it go through unless a test changes the
// store or sets a fault.
const std::string ACCOUNT = "a@example.test";
// The bytes C3 A9 are a UTF-8 é, so the title takes a non-ASCII character through the search, the
// JSON body and the result.
const std::string NAME = "SEO Audit - s\xC3\xA9.test - 2026-12-28";
const char* XLSX_TYPE = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";

class SheetSend : public ::testing::Test {
 protected:
  void SetUp() override {
    // The store is read anew on each call, so a test that assigns to it changes what the next send
    // sees.
    s.store = [this] { return store; };
    // The token carries the email, which lets a test tell from the Authorization header which
    // account a request was made for.
    s.token = [](const std::string& e) { return std::optional<std::string>("tok-" + e); };
    s.hosts = {d.base(), d.base(), d.sheets_base(), "https://docs.web.test"};
    // Waits are recorded instead of slept, so retries cost no time and their lengths can be
    // compared.
    s.sleep = [this](double w) { sleeps.push_back(w); };
    s.prepare = [this](core::http::Request& r) {
      d.prepare(r);
      r.read_timeout = 30;
    };
  }

  // A workbook of two tabs: Overview with links into the workbook and out
  // of it, and Action Plan with one link back.
  Json workbook(const std::string& file = NAME + ".xlsx") {
    vekra_workbook::Workbook wb;
    auto& ov = wb.add_sheet("Overview");
    auto& plan = wb.add_sheet("Action Plan");
    wb.remove("Sheet");
    // The quotes in the text must come out doubled inside the HYPERLINK formula.
    ov.set(2, 2, std::string("Say \"hi\""));
    ov.set_link(2, 2, {.target = "#'Action Plan'!A5"});
    ov.set(3, 2, std::string("pinned"));
    ov.set_link(3, 2, {.target = "#'Action Plan'!$A$5"});  // a dollar sign: left alone
    ov.set(4, 2, std::string("no tab"));
    // No tab has this name, so there is no gid to point at and the link must stay as it is.
    ov.set_link(4, 2, {.target = "#'Missing'!A1"});
    ov.set(5, 2, std::string("web"));
    // The address ends like a reference to a tab, but it begins with https and must not be taken
    // for one.
    ov.set_link(5, 2, {.target = "https://e.test/'x'!A1"});
    plan.set(5, 1, std::string("back"));
    // A tab name without quotes, the other form a link inside the workbook can have.
    plan.set_link(5, 1, {.target = "#Overview!B2"});
    const fs::path p = dir / file;
    wb.save(p.string());
    return Json{{"path", p.string()}, {"name", file}, {"host", "s\xC3\xA9.test"},
                {"crawled", "today"}, {"tickets", 3}, {"sheets", Json::array({"Overview", "Action Plan"})}};
  }
  Json send(const Json& r, const std::string& account = ACCOUNT) { return vekra_sheet::send(r, account, s); }
  // Gives the sentence of the ExitRequest, or "no stop" when the send returned. An exception of
  // another type is not caught here and fails the test.
  std::string stop_of(const Json& r, const std::string& account = ACCOUNT) {
    try {
      send(r, account);
    } catch (const core::ExitRequest& e) {
      return e.what();
    }
    return "no stop";
  }
  std::vector<std::string> requests() {
    std::vector<std::string> out;
    for (const auto& q : d.requests()) out.push_back(q.method + " " + q.path);
    return out;
  }

  vekra_test::fakes::Drive d;
  vekra_sheet::SendServices s;
  // An empty sign-in object is enough, because the access token comes from s.token and not from
  // this record.
  Json store = {{"accounts", {{ACCOUNT, Json::object()}}}, {"default", ACCOUNT}};
  std::vector<double> sleeps;
  fs::path dir = vekra_test::fresh_dir("sheet-send");
};

TEST_F(SheetSend, MakesTheSheetAndWritesItsLinksAgain) {
  const Json r = workbook();
  // Read before the send, so that the uploaded content is compared with the file as it was built.
  const std::string bytes = core::fs::read_file(r["path"].get<std::string>());
  const Json out = send(r);

  // The result: the build's members but path, then the send's own.
  std::vector<std::string> keys;
  // The expected order is not alphabetical: it relies on Json keeping members in the order they
  // were added.
  for (auto it = out.begin(); it != out.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "host", "crawled", "tickets", "sheets", "to", "account", "url",
                                            "id", "links_fixed", "drive"}));
  const DriveItem sheet = d.find(NAME);
  // The expectations below are built from this id, so the test ends here when no sheet was found.
  ASSERT_FALSE(sheet.id.empty());
  EXPECT_EQ(out["name"], NAME);
  EXPECT_EQ(out["id"], sheet.id);
  EXPECT_EQ(out["url"], "https://docs.test/put/" + sheet.id);
  EXPECT_EQ(out["links_fixed"], true);
  EXPECT_EQ(out["drive"], Json::array({Json{{"name", NAME},
                                            {"url", out["url"]},
                                            {"remote", "Google Drive (" + ACCOUNT +
                                                           ") \xE2\x80\xBA Vekra exports \xE2\x80\xBA " + NAME}}}));
  EXPECT_EQ(sheet.content, bytes);
  EXPECT_EQ(sheet.mime, "application/vnd.google-apps.spreadsheet");
  EXPECT_EQ(sheet.parent, d.find("Vekra exports", true).id);
  EXPECT_EQ(d.find("Vekra exports", true).parent, "root");
  EXPECT_TRUE(fs::exists(r["path"].get<std::string>()));  // read, never moved or removed

  // The requests, and what the upload said of itself.
  EXPECT_EQ(requests(), (std::vector<std::string>{"GET /drive/v3/files", "POST /drive/v3/files", "GET /drive/v3/files",
                                                  "POST /upload/drive/v3/files", "PUT /session/" + sheet.id,
                                                  "GET /v4/spreadsheets/" + sheet.id,
                                                  "POST /v4/spreadsheets/" + sheet.id + "/values:batchUpdate"}));
  const auto all = d.requests();
  // Decoded, the search asks for name='Vekra exports', the folder type, trashed=false and 'root'
  // in parents. Finding nothing is what leads to the POST that makes the folder.
  EXPECT_EQ(all[0].query,
            "q=name%3D%27Vekra%20exports%27%20and%20mimeType%3D%27application/vnd.google-apps.folder%27%20and%20"
            "trashed%3Dfalse%20and%20%27root%27%20in%20parents&fields=files%28id%29&spaces=drive");
  EXPECT_EQ(all[3].query, "uploadType=resumable&fields=id,webViewLink");
  EXPECT_EQ(all[3].headers.get("X-Upload-Content-Type"), XLSX_TYPE);
  // The size is announced when the upload starts, before the PUT to the session address carries
  // the bytes.
  EXPECT_EQ(all[3].headers.get("X-Upload-Content-Length"), std::to_string(bytes.size()));
  EXPECT_EQ(all[3].headers.get("Content-Type"), "application/json; charset=UTF-8");
  // Non-ASCII in JSON bodies goes as \u escapes.
  EXPECT_NE(all[3].body.find("s\\u00e9.test"), std::string::npos) << all[3].body;
  EXPECT_EQ(all[4].headers.get("Content-Type"), XLSX_TYPE);
  for (const auto& q : all) EXPECT_EQ(q.headers.get("Authorization"), "Bearer tok-" + ACCOUNT);

  // Only the two links to a tab the sheet has, without dollar signs.
  const auto gid = sheet.tabs;
  // The formulas below index gid[1], the id of Action Plan, so both tabs must be there first.
  ASSERT_EQ(gid.size(), 2u);
  ASSERT_EQ(d.batches().size(), 1u);
  // Of the five links two are rewritten, in one batch. "#'Action Plan'!A5" on Overview!B2 becomes
  // "#gid=" with that tab's id and "&range=A5", and the cell's text becomes the formula's second
  // argument.
  EXPECT_EQ(
      d.batches()[0],
      (Json{
          {"valueInputOption", "USER_ENTERED"},
          {"data",
           {{{"range", "'Overview'!B2"},
             {"values", {{"=HYPERLINK(\"#gid=" + std::to_string(gid[1].second) + "&range=A5\",\"Say \"\"hi\"\"\")"}}}},
            {{"range", "'Action Plan'!A5"}, {"values", {{"=HYPERLINK(\"#gid=0&range=B2\",\"back\")"}}}}}}}));
}

TEST_F(SheetSend, TitlesTakenInTheFolder) {
  const Json r = workbook("O'Brien.xlsx");
  // The id that add returns serves as the parent of the items below, which puts them in the export
  // folder.
  const std::string folder = d.add({"", "Vekra exports", "root", "application/vnd.google-apps.folder"});
  d.add({"", "O'Brien", folder, "application/vnd.google-apps.spreadsheet"});
  d.add({"", "O'Brien (2)", folder, "application/vnd.google-apps.spreadsheet"});
  // This one lies in another folder and must not count: the plain title and (2) are taken, so the
  // next is (3), not (5).
  d.add({"", "O'Brien (4)", "elsewhere", "application/vnd.google-apps.spreadsheet"});
  EXPECT_EQ(send(r)["name"], "O'Brien (3)");
  // The quote went into the search with a backslash before it.
  bool searched = false;
  for (const auto& q : d.requests())
    if (q.query.find("name%20contains%20%27O%5C%27Brien%27") != std::string::npos) searched = true;
  EXPECT_TRUE(searched);
  // The folder was found, not made again.
  int folders = 0;
  for (const auto& it : d.items()) folders += it.folder();
  EXPECT_EQ(folders, 1);

  // Only "T (2)" left: T is free again.
  d.edit([](std::vector<DriveItem>& items) {
    // Trashed items no longer hold their titles. The folder is spared so that the send finds it
    // again.
    for (auto& it : items)
      if (it.name != "O'Brien (2)" && !it.folder()) it.trashed = true;
  });
  EXPECT_EQ(send(r)["name"], "O'Brien");
}

TEST_F(SheetSend, StopsAndPassingFailures) {
  const Json r = workbook();
  const std::string rate = R"({"error": {"errors": [{"reason": "rateLimitExceeded"}], "message": "slow"}})";
  const std::string plain = R"({"error": {"code": 400, "message": "Bad thing"}})";
  // One row sets faults for the paths under a prefix and names the waits and outcome expected.
  // Three 503 answers give waits of 2 and 6 seconds and then the end, so there are three attempts.
  // A 400 or a reset gives no wait. Under /v4/ the sheet already exists, so even a final failure
  // returns a result, with links_fixed false.
  struct Case {
    const char* name;
    std::string prefix;
    std::vector<DriveFault> faults;
    std::vector<double> sleeps;
    // The value "x" accepts any stop sentence; other text must match exactly.
    std::string stop;  // "": a result
    bool fixed = true;
  } cases[] = {
      {"503, then success", "/drive/", {{503}}, {2}, ""},
      {"503 three times", "/drive/", {{503}, {503}, {503}}, {2, 6}, "Google Drive answered 503 for a@example.test."},
      {"403 rate limit is retried", "/upload/", {{403, rate}}, {2}, ""},
      {"400 stops at once", "/session/", {{400, plain}}, {}, "x"},
      {"a reset stops at once",
       "/drive/",
       {{0, "", true}},
       {},
       "Google Drive is not reachable: check the internet connection, then try again."},
      {"Sheets 503 three times", "/v4/", {{503}, {503}, {503}}, {2, 6}, "", false},
      {"Sheets 400", "/v4/", {{400, plain}}, {}, "", false},
      {"Sheets 403", "/v4/", {{403, plain}}, {}, "", false},
      {"Sheets 401 after the sheet is made", "/v4/", {{401, plain}}, {}, "", false},
      {"Sheets reset after the sheet is made", "/v4/", {{0, "", true}}, {}, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The list gathers waits over all sends, so it is emptied to hold those of this case alone.
    sleeps.clear();
    d.fail(c.prefix, c.faults);
    if (c.stop.empty()) {
      const Json out = send(r);
      EXPECT_EQ(out["links_fixed"], c.fixed);
      EXPECT_FALSE(out["url"].get<std::string>().empty());
    } else {
      const std::string got = stop_of(r);
      if (c.stop == "x") {
        EXPECT_NE(got, "no stop");
      } else {
        EXPECT_EQ(got, c.stop);
      }
    }
    EXPECT_EQ(sleeps, c.sleeps);
  }
}

TEST_F(SheetSend, SignInUploadStartAndLinkOfTheSheet) {
  const Json r = workbook();
  const std::string not_in =
      " is not signed in to Vekra. In Settings, Connections, Sign in with Google with that account.";
  EXPECT_EQ(stop_of(r, "b@example.test"), "b@example.test" + not_in);
  // An empty account gets the same sentence with nothing before it.
  EXPECT_EQ(stop_of(r, ""), not_in);
  store = Json::object();
  EXPECT_EQ(stop_of(r), ACCOUNT + not_in);
  EXPECT_TRUE(d.requests().empty());  // nothing asked of Google before the test
  // This store has no "default" member; the sends below name their account and do without it.
  store = {{"accounts", {{ACCOUNT, Json::object()}}}};

  d.no_location(true);
  EXPECT_EQ(stop_of(r), "Google Drive did not start the upload.");
  d.no_location(false);
  // Header names ignore case in HTTP, so the upload's address must be found under a lowercase name
  // too.
  d.lowercase_location(true);
  // Without a link in Drive's answer the url is put together from the web host and the sheet's id.
  d.with_link(false);
  const Json out = send(r);
  EXPECT_EQ(out["url"], "https://docs.web.test/spreadsheets/d/" + out["id"].get<std::string>() + "/edit");

  // Each send is handed s as it stands, so the new host applies from the next call.
  s.hosts.drive = "https://drive.test:1";  // nothing listens
  sleeps.clear();
  EXPECT_EQ(stop_of(r), "Google Drive is not reachable: check the internet connection, then try again.");
  // A failed connection is not tried again, unlike a 503.
  EXPECT_TRUE(sleeps.empty());
}

TEST_F(SheetSend, LinkCellsGoFiveHundredAWrite) {
  // 1234 links need writes of 500, 500 and 234. With none there must be no write at all, and
  // links_fixed is still true.
  for (int n : {1234, 0}) {
    SCOPED_TRACE(n);
    vekra_workbook::Workbook wb;
    auto& ws = wb.add_sheet("Flags");
    wb.add_sheet("Action Plan");
    wb.remove("Sheet");
    for (int i = 1; i <= n; ++i) {
      ws.set(i, 1, std::string("go ") + std::to_string(i));
      ws.set_link(i, 1, {.target = "#'Action Plan'!A" + std::to_string(i)});
    }
    // A cell without a link: it keeps the sheet from being empty when n is 0 and must not add to
    // the counts.
    ws.set(n + 1, 1, std::string("plain"));
    const fs::path p = dir / ("links-" + std::to_string(n) + ".xlsx");
    wb.save(p.string());
    const size_t before = d.batches().size();
    // The path and name are all a send needs of the build's result.
    const Json out = send({{"path", p.string()}, {"name", "links.xlsx"}});
    EXPECT_EQ(out["links_fixed"], true);
    std::vector<size_t> sizes;
    for (size_t i = before; i < d.batches().size(); ++i) sizes.push_back(d.batches()[i]["data"].size());
    const std::vector<size_t> want = n ? std::vector<size_t>{500, 500, 234} : std::vector<size_t>{};
    EXPECT_EQ(sizes, want);
  }
}

}  // namespace
