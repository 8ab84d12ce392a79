/*
 * Runs the Drive export against a loopback server and checks both what the caller gets back and
 * what went over the wire. The fixture routes answer from plain members, read when a request
 * arrives, so a test sets folders, upload_status or sheet_ids first, then calls send_drive, then
 * reads the recorded requests. An export passes through up to four stages: find or make the
 * folder, upload the workbook, list the sheets with their ids, and write the links again in
 * batches. The last test calls the request function directly, without an export.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

#include "core/errors.h"
#include "core/fs.h"
#include "core/text.h"
#include "tests/farm/test_server.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/test_env.h"
#include "vekra_xlsx/packs_test.h"
#include "vekra_pack/vekra_pack.h"
#include "vekra_xlsx/vekra_xlsx_drive.h"

namespace {

namespace fs = std::filesystem;
using core::Json;
using vekra_test::farm::Exchange;
using vekra_test::farm::TestServer;
namespace handlers = vekra_test::farm::handlers;

void json(Exchange& x, int status, const Json& body) {
  x.respond(status, core::json::dumps(body), {{"Content-Type", "application/json"}});
}

// A crawl with n flagged checks, one finding each; check i is titled t(i).
Json crawl(int n, const std::function<std::string(int)>& t) {
  // Ids count up from AB-1000, so check 599 is AB-1599 and each sheet name has a distinct start
  // even where titles repeat.
  Json d = {{"site", "https://shop.test/"}, {"checks", Json::array()}, {"findings", Json::array()}};
  for (int i = 0; i < n; ++i) {
    const std::string id = "AB-" + std::to_string(1000 + i);
    d["checks"].push_back({{"check_id", id}, {"title", t(i)}, {"pages_judged", 1}});
    d["findings"].push_back({{"check_id", id}, {"url", "https://shop.test/"}, {"severity", "review"}});
  }
  return d;
}

// Google Drive and Sheets on a loopback server, recording every request.
class Drive : public ::testing::Test {
 protected:
  // The caps set by init are shared by the whole process, so each test starts from the defaults
  // whatever ran before it.
  void SetUp() override {
    vekra_xlsx::init(std::nullopt, std::nullopt);
    // Three services share one server and are told apart by path alone. The docs address is never
    // requested: it only appears in the link built when the upload answer carries none.
    s.endpoints = {.drive = server.url("127.0.0.1", ""), .upload = server.url("127.0.0.1", ""),
                   .sheets = server.url("127.0.0.1", ""), .docs = "https://docs.test"};
    // Returns the member as it stands at the call, which is why store can be filled further down.
    s.google.store = [this] { return store; };
    // The token carries the account's name, so the Authorization header of a recorded request
    // shows which account was used.
    s.google.token = [](const std::string& account) { return std::optional<std::string>("tok-" + account); };
    // An empty answer means there is no special sentence for this status, and the caller falls
    // back to the status and the server's message.
    s.google.drive_said = [](int code, const std::string&, const std::string& account) {
      return code == 507 ? "The Google Drive of " + account + " is full." : std::string();
    };
    // One path serves two steps: GET looks the folder up, any other method creates it.
    server.on("/drive/v3/files", [this](Exchange& x) {
      if (x.request().method == "GET") json(x, 200, {{"files", folders}});
      else json(x, 200, {{"id", "made-folder"}});
    });
    server.on("/upload/drive/v3/files", [this](Exchange& x) {
      if (upload_status != 200) return json(x, upload_status, {{"error", {{"message", "no room"}}}});
      Json a = {{"id", "sheet1"}};
      if (with_link) a["webViewLink"] = "https://docs.test/view/sheet1";
      json(x, 200, a);
    });
    // Titles and ids come from sheet_ids, which plays the part of the converted spreadsheet. A
    // link can only be repaired for a title listed here.
    server.on("/v4/spreadsheets/sheet1", [this](Exchange& x) {
      if (sheets_status != 200) return json(x, sheets_status, {{"error", {{"message", "no access"}}}});
      Json list = Json::array();
      for (const auto& [title, id] : sheet_ids) list.push_back({{"properties", {{"sheetId", id}, {"title", title}}}});
      json(x, 200, {{"sheets", list}});
    });
    server.on("/v4/spreadsheets/sheet1/values:batchUpdate", [this](Exchange& x) {
      // Drops the connection without an answer. The request is still recorded, so a test can count
      // it.
      if (drop_batch) return x.reset();
      json(x, 200, Json::object());
    });
    store = {{"accounts", {{"a@x.test", Json::object()}, {"me@x.test", Json::object()}}}, {"default", "me@x.test"}};
  }
  void TearDown() override { vekra_xlsx::init(std::nullopt, std::nullopt); }

  std::vector<vekra_test::farm::RecordedRequest> sent(const std::string& path) { return server.requests(path); }
  // Counts files only, so the empty folders an export leaves behind do not matter. The iterator
  // throws if _exports does not exist, so call this only after an export has got far enough to
  // make it.
  size_t left_in_exports() {
    size_t n = 0;
    for (const auto& e : fs::recursive_directory_iterator(runs / "_exports"))
      if (e.is_regular_file()) ++n;
    return n;
  }

  TestServer server;
  vekra_xlsx::DriveServices s;
  vekra_test::Packs packs;
  fs::path runs = vekra_test::fresh_dir("runs");
  Json store;
  Json folders = Json::array();
  int upload_status = 200, sheets_status = 200;
  bool with_link = true, drop_batch = false;
  std::vector<std::pair<std::string, int>> sheet_ids;
};

TEST_F(Drive, UploadsIntoTheFolderAndWritesTheLinksAgain) {
  // The first two titles hold an apostrophe and double quotes, which need different escapes in a
  // range and in a formula. The other 598 are plain.
  const std::string run = packs.add(runs, "now", crawl(600, [](int i) {
    return i == 0 ? std::string("O'Brien") : i == 1 ? std::string("Say \"hi\"") : "Check " + std::to_string(i);
  }));
  s.pack = packs.packer();
  // sheet_name compares in lower case, so the names of the fixed sheets are reserved in lower case
  // too.
  std::set<std::string> used = {"summary", "all flags", "about", "by page group", "tickets", "html pages",
                                core::text::lower(vekra_xlsx::AIVIS)};
  // An id other than 0 shows that the back links use the id that was listed, not the fallback of
  // 0.
  sheet_ids = {{"Summary", 7}};
  // Names are worked out in the order of the checks because each call adds to the used set. Check
  // i gets id 100 + i, so the first Summary link must point at 100.
  for (int i = 0; i < 600; ++i) {
    const Json& c = packs.docs.begin()->second["checks"][i];
    sheet_ids.push_back({vekra_xlsx::sheet_name(c["check_id"].get<std::string>(), c["title"].get<std::string>(), used), 100 + i});
  }
  Json r = vekra_xlsx::send_drive(run, std::nullopt, std::nullopt, s);
  EXPECT_EQ(r["url"], "https://docs.test/view/sheet1");
  EXPECT_EQ(r["links_fixed"], true);
  EXPECT_EQ(r["account"], "me@x.test");  // the default account
  EXPECT_EQ(r["flags"], 600);
  // Searching backwards from position 0 can only match at the start, so this is a prefix test. The
  // rest of the name is left open.
  EXPECT_EQ(r["name"].get<std::string>().rfind("All flags - shop.test - ", 0), 0u);
  std::vector<std::string> keys;
  for (const auto& [k, v] : r.items()) keys.push_back(k);
  // Compares the order of the keys as well as their names.
  EXPECT_EQ(keys, (std::vector<std::string>{"url", "name", "flags", "rows", "listed", "left_out", "links_fixed",
                                            "compared_with", "account"}));

  // The folder: looked for by name, and made when Drive has none.
  auto drive = sent("/drive/v3/files");
  // An ASSERT, because the lines below index both requests: the lookup first, then the creation.
  ASSERT_EQ(drive.size(), 2u);
  EXPECT_EQ(drive[0].target,
            "/drive/v3/files?q=name%3D%27Vekra%20exports%27%20and%20mimeType%3D%27application/"
            "vnd.google-apps.folder%27%20and%20trashed%3Dfalse&fields=files(id)&spaces=drive");
  EXPECT_EQ(drive[0].headers.get("Authorization"), "Bearer tok-me@x.test");
  EXPECT_FALSE(drive[0].headers.has("Content-Type"));
  EXPECT_EQ(drive[1].method, "POST");
  EXPECT_EQ(drive[1].target, "/drive/v3/files?fields=id");
  EXPECT_EQ(drive[1].body, R"({"name":"Vekra exports","mimeType":"application/vnd.google-apps.folder"})");
  EXPECT_EQ(drive[1].headers.get("Content-Type"), "application/json");

  // The upload: two parts, the metadata then the workbook's bytes.
  auto up = sent("/upload/drive/v3/files");
  ASSERT_EQ(up.size(), 1u);
  EXPECT_EQ(up[0].query, "uploadType=multipart&fields=id,webViewLink");
  const std::string ctype = up[0].headers.get("Content-Type").value_or("");
  ASSERT_EQ(ctype.rfind("multipart/related; boundary=", 0), 0u);
  // The text before the boundary, "multipart/related; boundary=", is 28 characters long.
  const std::string b = ctype.substr(28);
  EXPECT_EQ(b.size(), 32u);
  EXPECT_EQ(b.find_first_not_of("0123456789abcdef"), std::string::npos);
  // The expected start of the body runs up to "PK", the first two bytes of a zip archive, which is
  // what an xlsx file is. This shows that the raw workbook follows the blank line, with no
  // encoding in between.
  const std::string head = "--" + b + "\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n" +
                           core::json::dumps_compact(Json{{"name", r["name"]},
                                                          {"mimeType", "application/vnd.google-apps.spreadsheet"},
                                                          {"parents", {"made-folder"}}}) +
                           "\r\n--" + b +
                           "\r\nContent-Type: application/vnd.openxmlformats-officedocument.spreadsheetml.sheet\r\n\r\nPK";
  EXPECT_EQ(up[0].body.substr(0, head.size()), head);
  // The closing line is 38 bytes: 2 for the line break, 2 dashes, 32 for the boundary and 2
  // dashes. Nothing may follow it.
  EXPECT_EQ(up[0].body.substr(up[0].body.size() - 38), "\r\n--" + b + "--");

  // 1,200 links: the Summary's, then the back links, 500 to a request.
  auto batches = sent("/v4/spreadsheets/sheet1/values:batchUpdate");
  ASSERT_EQ(batches.size(), 3u);
  std::vector<size_t> sizes;
  Json all = Json::array();
  for (const auto& q : batches) {
    Json body = core::json::parse(q.body);
    EXPECT_EQ(body["valueInputOption"], "USER_ENTERED");
    sizes.push_back(body["data"].size());
    // Joined in the order sent, so entries 0 to 599 are the Summary's links and entry 600 is the
    // first back link.
    for (auto& e : body["data"]) all.push_back(e);
  }
  // The split ignores the kind of link: the second request holds the last 100 Summary links and
  // the first 400 back links.
  EXPECT_EQ(sizes, (std::vector<size_t>{500, 500, 200}));
  // An apostrophe stays single inside the formula's label. In the range of entry 600 it is
  // doubled, because there the sheet name itself stands between apostrophes.
  EXPECT_EQ(all[0], Json::parse(R"J({"range": "'Summary'!B2", "values": [["=HYPERLINK(\"#gid=100\",\"O'Brien\")"]]})J"));
  // Inside a formula string each double quote is written twice, so "hi" becomes ""hi"" before the
  // closing quote.
  EXPECT_EQ(all[1]["values"][0][0], "=HYPERLINK(\"#gid=101\",\"Say \"\"hi\"\"\")");
  EXPECT_EQ(all[600], Json::parse(R"J({"range": "'AB-1000 O''Brien'!A4", "values": [["=HYPERLINK(\"#gid=7\",\"\u2190 Back to Summary\")"]]})J"));
  EXPECT_EQ(sent("/v4/spreadsheets/sheet1")[0].query, "fields=sheets.properties(sheetId,title)");
  EXPECT_EQ(left_in_exports(), 0u);
  EXPECT_TRUE(fs::is_directory(runs / "_exports"));
}

TEST_F(Drive, AFarmCrawlsWorkbookBecomesASheetWithItsLinks) {
  const fs::path run = runs / "20240607-1403-shop.test";
  vekra_test::whole_crawl(run);
  s.pack = [](const std::string& r) { return vekra_pack::Stream::open(r); };
  // The converted spreadsheet holds the sheets the workbook has.
  const Json built = vekra_xlsx::build(run.string(), {.out = vekra_test::fresh_dir("local").string()}, s.pack);
  sheet_ids = {{"Summary", 0}};
  // Ids follow the size of the list before the push: the Summary is already in, so the first check
  // gets 10 + 1 = 11.
  for (const Json& l : built["links"]["summary"]) sheet_ids.push_back({l[1], 10 + static_cast<int>(sheet_ids.size())});
  // Without this guard a crawl with no flagged checks would leave nothing for the link count below
  // to prove.
  ASSERT_GT(sheet_ids.size(), 1u);
  Json r = vekra_xlsx::send_drive(run.string(), std::nullopt, std::nullopt, s);
  EXPECT_EQ(r["url"], "https://docs.test/view/sheet1");
  EXPECT_EQ(r["links_fixed"], true);
  EXPECT_EQ(r["flags"], built["flags"]);
  auto batches = sent("/v4/spreadsheets/sheet1/values:batchUpdate");
  ASSERT_EQ(batches.size(), 1u);
  // Each check sheet accounts for two links, one from the Summary and one back; the Summary entry
  // itself is taken off the count.
  EXPECT_EQ(core::json::parse(batches[0].body)["data"].size(), 2 * (sheet_ids.size() - 1));
  EXPECT_EQ(left_in_exports(), 0u);
}

TEST_F(Drive, ARepairThatFailsLeavesTheSheetStanding) {
  const std::string run = packs.add(runs, "now", crawl(2, [](int i) { return "Check " + std::to_string(i); }));
  s.pack = packs.packer();
  folders = {{{"id", "first"}}, {{"id", "second"}}};
  // With no link in the upload answer, the address is put together from the docs endpoint and the
  // file id.
  with_link = false;
  struct Case {
    int sheets_status;
    bool drop;
    std::vector<std::pair<std::string, int>> ids;
    bool fixed;
    size_t batches;
  } cases[] = {
      {403, false, {}, false, 0},
      {200, true, {{"Summary", 0}, {"AB-1000 Check 0", 5}}, false, 1},  // the connection drops
      // A sheet missing from the converted spreadsheet is skipped; no Summary: back links go to 0.
      {200, false, {{"AB-1000 Check 0", 5}}, true, 1},
  };
  for (const auto& c : cases) {
    sheets_status = c.sheets_status;
    drop_batch = c.drop;
    sheet_ids = c.ids;
    // The server keeps the requests of earlier cases, so each case counts only what it added.
    const size_t before = sent("/v4/spreadsheets/sheet1/values:batchUpdate").size();
    Json r = vekra_xlsx::send_drive(run, "a@x.test", std::nullopt, s);
    EXPECT_EQ(r["links_fixed"], c.fixed) << c.sheets_status;
    EXPECT_EQ(r["url"], "https://docs.test/spreadsheets/d/sheet1/edit");
    EXPECT_EQ(r["account"], "a@x.test");
    auto batches = sent("/v4/spreadsheets/sheet1/values:batchUpdate");
    EXPECT_EQ(batches.size() - before, c.batches);
    // Of the two checks only AB-1000 has a sheet here, so two entries are left out of four. Its id
    // 5 serves the Summary link, and the back link takes 0 because no Summary is listed.
    if (!c.drop && c.batches) {
      EXPECT_EQ(core::json::parse(batches.back().body)["data"],
                Json::parse(R"J([{"range": "'Summary'!B2", "values": [["=HYPERLINK(\"#gid=5\",\"Check 0\")"]]},
                  {"range": "'AB-1000 Check 0'!A4", "values": [["=HYPERLINK(\"#gid=0\",\"\u2190 Back to Summary\")"]]}])J"));
    }
    EXPECT_EQ(left_in_exports(), 0u);
  }
  // The first folder Drive lists is used; none is made.
  EXPECT_EQ(core::json::parse(sent("/upload/drive/v3/files")[0].body.substr(
                sent("/upload/drive/v3/files")[0].body.find("{"),
                sent("/upload/drive/v3/files")[0].body.find("}") + 1 - sent("/upload/drive/v3/files")[0].body.find("{")))["parents"],
            Json::array({"first"}));
  for (const auto& q : sent("/drive/v3/files")) EXPECT_EQ(q.method, "GET");
}

TEST_F(Drive, StopsWithASentenceForTheUser) {
  const std::string run = packs.add(runs, "now", crawl(1, [](int) { return std::string("One"); }));
  s.pack = packs.packer();
  // Returns the sentence of the ExitRequest, or a marker if send_drive comes back normally. An
  // exception of another type passes through and fails the test.
  auto stop = [&](const std::optional<std::string>& email) {
    try {
      vekra_xlsx::send_drive(run, email, std::nullopt, s);
    } catch (const core::ExitRequest& e) {
      return e.message.value_or("");
    }
    return std::string("(no stop)");
  };
  EXPECT_EQ(stop("other@x.test"),
            "other@x.test is not signed in to Vekra. In Settings, Connections, Sign in with Google with that account.");
  // An account that is not in the store is refused before anything goes over the network.
  EXPECT_EQ(server.requests().size(), 0u);
  EXPECT_FALSE(fs::exists(runs / "_exports"));  // stopped before any workbook was built

  // An upload refused: Google's explanation, else the status and message; the file is deleted.
  upload_status = 507;
  EXPECT_EQ(stop(std::nullopt), "The Google Drive of me@x.test is full.");
  // drive_said has no sentence for 500, so the message is made of the status, the account and the
  // server's text.
  upload_status = 500;
  EXPECT_EQ(stop("a@x.test"), "Google Drive answered 500 for a@x.test: no room");
  EXPECT_EQ(left_in_exports(), 0u);

  // A connection failure while getting the token must also reach the user as a sentence, not as
  // the raw error.
  s.google.token = [](const std::string&) -> std::optional<std::string> {
    throw core::Error(core::http::kind::kConnectError, "refused");
  };
  EXPECT_EQ(stop(std::nullopt), "Google Drive is not reachable: check the internet connection, then try again.");
  // Replaces all the Google hooks set up by the fixture, as for a user who has connected no
  // account.
  s.google = vekra_xlsx::no_google();
  EXPECT_EQ(stop(std::nullopt), "Connect Google in Settings, Connections first");
}

TEST_F(Drive, TheCallTurnsErrorAnswersIntoDriveErrors) {
  server.on("/html", [](Exchange& x) { x.respond(502, "<html>" + std::string(300, 'x') + "</html>"); });
  server.on("/bare", [](Exchange& x) { json(x, 404, {{"code", 404}}); });
  server.on("/forbidden", [](Exchange& x) { json(x, 403, {{"error", {{"code", 403}, {"message", "Rate limit"}}}}); });
  server.on("/ok", handlers::echo_headers());
  struct Case {
    const char* path;
    int code;
    std::string message;
  } cases[] = {{"/html", 502, "<html>" + std::string(194, 'x')}, {"/bare", 404, "{}"}, {"/forbidden", 403, "Rate limit"}};
  for (const auto& c : cases) {
    try {
      vekra_xlsx::_call("GET", server.url("127.0.0.1", c.path), "t");
      // Reached only if the call did not throw; the loop then goes on to the next path.
      ADD_FAILURE() << c.path;
    } catch (const vekra_xlsx::DriveError& e) {
      EXPECT_EQ(e.code, c.code);
      EXPECT_EQ(std::string(e.what()), c.message);
      EXPECT_FALSE(e.raw.empty());
    }
  }
  // The length is given because the body starts with a zero byte, where a plain C string would
  // end. All 4 bytes must arrive.
  vekra_xlsx::_call("POST", server.url("127.0.0.1", "/ok"), "t", {.bytes = std::string("\x00raw", 4), .ctype = "x/y"});
  auto q = server.requests("/ok");
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q[0].body, std::string("\x00raw", 4));
  EXPECT_EQ(q[0].headers.get("Content-Type"), "x/y");
  // The slash and the tilde stay as they are, and é becomes its two UTF-8 bytes.
  EXPECT_EQ(vekra_xlsx::urllib_quote("a b'=/é~"), "a%20b%27%3D/%C3%A9~");
}

}  // namespace
