// The all-flags workbook's upload with the data sources' Google sign-in: an
// account stored the way the sign-in stores it, its token refreshed at the
// token stand-in, and the workbook delivered to a Drive stand-in, all
// through the engine program as a user runs it.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/process.h"
#include "tests/farm/test_server.h"
#include "vekra_sources/sources_test_support.h"

namespace {

using namespace sources_test;
using vekra_test::farm::Exchange;

void json(Exchange& x, int status, const Json& body) {
  x.respond(status, core::json::dumps(body), {{"Content-Type", "application/json"}});
}

TEST(DriveCommand, TheWorkbookReachesDriveWithTheStoredAccount) {
  ::setenv("VEKRA_SECRETS_FILE", "1", 1);
  vekra_test::fakes::GoogleBing fakes;
  vekra_sources::Services sv;
  sv.secrets = vekra_sources::system_secrets();
  sv.data_dir = std::getenv("VEKRA_DATA");
  // The stored account has a refresh token but no access token, so the program must refresh before
  // it can upload.
  Json store = {{"accounts", Json{{"me@x.test", Json{{"client_id", "cid"},
                                                     {"client_secret", "cs"},
                                                     {"refresh_token", "rt-me"},
                                                     {"email", "me@x.test"}}}}}};
  vekra_sources::google_store_write(sv.secrets, store);
  fakes.allow_refresh("rt-me");

  vekra_test::farm::TestServer drive;
  // The empty list makes the program find nothing already in Drive; any other method is answered
  // as the making of a folder.
  drive.on("/drive/v3/files", [](Exchange& x) {
    if (x.request().method == "GET") json(x, 200, {{"files", Json::array()}});
    else json(x, 200, {{"id", "made-folder"}});
  });
  // The id returned here leads to the two spreadsheet routes below, whose paths contain "sheet1",
  // and the link is the one expected as the record's url.
  drive.on("/upload/drive/v3/files", [](Exchange& x) {
    json(x, 200, {{"id", "sheet1"}, {"webViewLink", "https://docs.test/view/sheet1"}});
  });
  drive.on("/v4/spreadsheets/sheet1", [](Exchange& x) { json(x, 200, {{"sheets", Json::array()}}); });
  drive.on("/v4/spreadsheets/sheet1/values:batchUpdate", [](Exchange& x) { json(x, 200, Json::object()); });

  // VEKRA_RUNS must be set, as a path cannot be built from a null pointer.
  const fs::path runs = std::getenv("VEKRA_RUNS");
  const std::string name = "20240607-1403-shop.test";
  vekra_test::whole_crawl(runs / name);
  core::process::Options o;
  o.argv = {vekra_test::engine_bin(), "vekra_xlsx", (runs / name).string(), "--drive", "--html"};
  for (const auto& [k, v] : fakes.env()) o.env[k] = v;
  // One server can play all three services because their paths differ.
  for (const char* k : {"VEKRA_GOOGLE_DRIVE_API", "VEKRA_GOOGLE_UPLOAD_API", "VEKRA_GOOGLE_SHEETS_API"})
    o.env[k] = drive.url("127.0.0.1", "");
  o.env["VEKRA_GOOGLE_DOCS"] = "https://docs.test";
  o.timeout = 300;
  auto r = core::process::run(o);
  ASSERT_EQ(r.code, 0) << r.err;
  Json rec = core::json::parse(r.out);
  EXPECT_EQ(rec["account"], "me@x.test");
  EXPECT_EQ(rec["url"], "https://docs.test/view/sheet1");
  auto up = drive.requests("/upload/drive/v3/files");
  // Exactly one upload, so a repeated delivery would fail the test. The rfind from position 0 is a
  // prefix check: the token must start with "at-", which shows that the refresh token itself was
  // not sent.
  ASSERT_EQ(up.size(), 1u);
  EXPECT_EQ(up[0].headers.get("Authorization").value_or("").rfind("Bearer at-", 0), 0u);
  // A single note means that one refresh served every call of the run.
  EXPECT_EQ(fakes.notes(), std::vector<std::string>{"refreshed"});

  // A refresh token Google no longer takes: the sentence that says to sign in again.
  Json revoked = vekra_sources::google_store(sv.secrets);
  revoked["accounts"]["me@x.test"]["refresh_token"] = "rt-revoked";
  vekra_sources::google_store_write(sv.secrets, revoked);
  // The same options are used again; the different outcome comes from the store alone.
  r = core::process::run(o);
  EXPECT_EQ(r.code, 1);
  // The whole error output is compared, so any extra line, such as a trace or the server's raw
  // answer, fails the test.
  EXPECT_EQ(r.err,
            "Google ended the sign-in of me@x.test. In Settings, Connections, Sign in with Google again with that "
            "account.\n");
  EXPECT_EQ(r.err.find("rt-revoked"), std::string::npos);
}

}  // namespace
