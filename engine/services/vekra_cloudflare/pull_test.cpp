// One record as a combined-format line, the day window, and the pull from
// the stand-in's bucket into the host's cache folder and combined.log.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/fs.h"
#include "core/gzip.h"
#include "core/url.h"
#include "vekra_cloudflare/stand_in_test.h"

namespace vekra_cloudflare {
namespace {

namespace fs = std::filesystem;
using testing::StandIn;

// Members of `more` replace those already set, so a case can name another host by passing its own
// ClientRequestHost.
Json rec_at(const char* time, Json more = Json::object()) {
  Json r = {{"ClientRequestHost", "site.test"}, {"EdgeStartTimestamp", time}};
  for (auto& [k, v] : more.items()) r[k] = v;
  return r;
}

// `line` hands make_line neither a HostKeys nor a LastStart, so the host and the start time are
// worked out afresh for each record here. The reuse of both between records is exercised by the
// Pull tests, which go through convert_file.
TEST(Line, Table) {
  struct Case {
    const char* name;
    Json rec;
    // None stands for a record of another host. make_line compares hosts before it reads a field,
    // so the blog.site.test record gives none although it has no time, while a matching record
    // without a time throws.
    std::optional<std::string> line;  // none: no line
  } cases[] = {
      {"only a host and a time", rec_at("2024-05-01T12:34:56Z"),
       R"(- - - [01/May/2024:12:34:56 +0000] "GET / HTTP/1.1" 0 0 "-" "-")"},
      {"every field",
       rec_at("2024-05-01T12:34:56.789Z", {{"ClientIP", "66.249.66.1"},
                                           {"ClientRequestMethod", "HEAD"},
                                           {"ClientRequestURI", "/a b?q=\"x\""},
                                           {"ClientRequestProtocol", "HTTP/2"},
                                           {"ClientRequestReferer", "https://r.test/"},
                                           {"ClientRequestUserAgent", "Mozilla \"Googlebot\" \\x"},
                                           {"EdgeResponseStatus", 301},
                                           {"EdgeResponseBytes", 1234}}),
       R"(66.249.66.1 - - [01/May/2024:12:34:56 +0000] "HEAD /a b?q=%22x%22 HTTP/2" 301 1234 "https://r.test/" "Mozilla %22Googlebot%22 \x")"},
      {"an offset is kept", rec_at("2024-05-01T14:34:56+02:00"),
       R"(- - - [01/May/2024:14:34:56 +0200] "GET / HTTP/1.1" 0 0 "-" "-")"},
      {"no offset at all", rec_at("2024-05-01T12:34:56"),
       R"(- - - [01/May/2024:12:34:56 ] "GET / HTTP/1.1" 0 0 "-" "-")"},
      {"empty and null referrers",
       rec_at("2024-05-01T12:34:56Z", {{"ClientRequestReferer", nullptr}, {"ClientRequestUserAgent", ""}}),
       R"(- - - [01/May/2024:12:34:56 +0000] "GET / HTTP/1.1" 0 0 "-" "-")"},
      {"a status as text, a real size",
       rec_at("2024-05-01T12:34:56Z", {{"EdgeResponseStatus", " 200 "}, {"EdgeResponseBytes", 12.9}}),
       R"(- - - [01/May/2024:12:34:56 +0000] "GET / HTTP/1.1" 200 12 "-" "-")"},
      {"line breaks and controls cannot start a line",
       rec_at("2024-05-01T12:34:56Z", {{"ClientRequestURI", "/p\n1.2.3.4 - - [x]"},
                                       {"ClientRequestUserAgent", "a\r\tb\x7f"},
                                       {"ClientRequestReferer", "\x01"}}),
       R"(- - - [01/May/2024:12:34:56 +0000] "GET /p%0A1.2.3.4 - - [x] HTTP/1.1" 0 0 "%01" "a%0D%09b%7F")"},
      {"the host's web name and port match",
       Json{{"ClientRequestHost", "WWW.Site.Test:443"}, {"EdgeStartTimestamp", "2024-05-01T00:00:00Z"}},
       R"(- - - [01/May/2024:00:00:00 +0000] "GET / HTTP/1.1" 0 0 "-" "-")"},
      {"another subdomain, even without a time", Json{{"ClientRequestHost", "blog.site.test"}}, std::nullopt},
      {"no host at all", Json{{"EdgeStartTimestamp", "2024-05-01T00:00:00Z"}}, std::nullopt},
  };
  // The host argument is already in the form host_of gives, since make_line normalises the
  // record's host and compares it with this text as it stands.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(line(c.rec, "site.test"), c.line);
  }
  // Records of the right host that cannot be written as a line. They throw out of `line`, whereas
  // convert_file catches both kinds and drops the record, so one bad record does not stop a pull.
  struct Fault {
    const char* name;
    Json rec;
    // True for a core::Error of kind "TypeError", which `whole` throws for a list or an object.
    // The others end in std::invalid_argument: a number as the start time is refused because
    // append_start accepts texts alone.
    bool type_fault;
  } faults[] = {
      {"no time", Json{{"ClientRequestHost", "site.test"}}, false},
      {"a Unix time", Json{{"ClientRequestHost", "site.test"}, {"EdgeStartTimestamp", 1714566896}}, false},
      {"a time that is no date", rec_at("yesterday"), false},
      {"a status of letters", rec_at("2024-05-01T00:00:00Z", {{"EdgeResponseStatus", "OK"}}), false},
      {"a size that is a list", rec_at("2024-05-01T00:00:00Z", {{"EdgeResponseBytes", {1}}}), true},
  };
  for (const auto& f : faults) {
    SCOPED_TRACE(f.name);
    if (f.type_fault) {
      // Written out by hand because EXPECT_THROW would not look at the kind, and convert_file
      // decides by the kind whether to drop the record or pass the error on.
      try {
        line(f.rec, "site.test");
        ADD_FAILURE() << "no failure";
      } catch (const core::Error& e) {
        EXPECT_EQ(e.kind(), "TypeError");
      }
    } else {
      EXPECT_THROW(line(f.rec, "site.test"), std::invalid_argument);
    }
  }
}

// pull compares the cutoff as text with the names of the day folders and leaves out the smaller
// ones, so the cutoff day itself still counts.
TEST(Pull, CutoffOnTheClock) {
  // Days since 1970 times 86400 is midnight UTC, and 43200 seconds more make noon. Thirty days
  // earlier is noon of 1 April, hence 20240401.
  const double may_1_noon = core::time::days_from_civil(2024, 5, 1) * 86400.0 + 43200;
  EXPECT_EQ(cutoff_of(may_1_noon, 30), "20240401");
  EXPECT_EQ(cutoff_of(may_1_noon, 0), "20240501");
  // A negative count puts the cutoff on the next day, which shuts out today's folder as well.
  EXPECT_EQ(cutoff_of(may_1_noon, -1), "20240502");
  // Exactly midnight less one day is the first second of 30 April, so the boundary falls on the
  // earlier day and not one further back.
  EXPECT_EQ(cutoff_of(core::time::days_from_civil(2024, 5, 1) * 86400.0, 1), "20240430");
}

TEST(Pull, CacheFolderNames) {
  Config c;
  c.data = "/d";
  EXPECT_EQ(cache_dir(c, "site.test"), "/d/cloudflare/site.test");
  // The replacement goes byte by byte: the accented letter is two bytes in UTF-8 and becomes two
  // underscores, and the colon becomes a third.
  EXPECT_EQ(cache_dir(c, "s\u00e9te.test:1"), "/d/cloudflare/s__te.test_1");
  // A name of dots alone turns into one underscore more than it had dots, so two dots give three
  // underscores and the path stays below the cloudflare folder.
  EXPECT_EQ(cache_dir(c, ".."), "/d/cloudflare/___");
}

// `end` closes each record, so a fixture can end its lines in CRLF and check that convert_file
// drops the CR.
std::string ndjson(const std::vector<Json>& recs, const char* end = "\n") {
  std::string s;
  for (const auto& r : recs) s += core::json::dumps_compact(r) + end;
  return s;
}

// A set-up site.test whose bucket holds the fixture objects.
struct Bucket : StandIn {
  // The setup call has to come before a pull, which refuses a host without a state record. Of the
  // eight objects five are downloaded, two have keys that are refused, and the ownership challenge
  // is passed over uncounted.
  Bucket() : StandIn("cf-pull") {
    cf.zone("z-1", "site.test", "active", "acc-1");
    setup(c, "site.test");
    // Eight objects at three a page make the listing need its continuation token.
    cf.page_size(3);
    const Json googlebot = rec_at("2024-05-01T12:00:01Z", {{"ClientIP", "66.249.66.1"},
                                                           {"ClientRequestHost", "www.site.test"},
                                                           {"ClientRequestURI", "/a"},
                                                           {"ClientRequestUserAgent", "Googlebot/2.1"},
                                                           {"EdgeResponseStatus", 200},
                                                           {"EdgeResponseBytes", 512}});
    // This file lies in the host folder itself, whose name counts as empty in the day check, so no
    // cutoff leaves it out, however old its record is.
    cf.object("site.test/top.json", ndjson({rec_at("2024-04-01T00:00:00Z", {{"ClientIP", "1.1.1.1"}})}));
    cf.object("site.test/20240430/20240430T230000Z_x.log.gz",
              core::gzip::gzip(ndjson({rec_at("2024-04-30T23:00:00Z", {{"ClientIP", "2.2.2.2"}})})));
    // Seven lines, of which three become log lines: the Googlebot, ClaudeBot and line-break
    // records. The other host, the array, the bad time and the text that is no JSON are dropped
    // without adding to `skipped`.
    cf.object(
        "site.test/20240501/20240501T120000Z_a.log.gz",
        core::gzip::gzip(ndjson({googlebot, rec_at("2024-05-01T12:00:02Z", {{"ClientRequestHost", "blog.site.test"}}),
                                 rec_at("2024-05-01T12:00:03Z", {{"ClientRequestUserAgent", "ClaudeBot\u2028/1.0"}}),
                                 rec_at("2024-05-01T12:00:04Z", {{"ClientRequestURI", "/p\n9.9.9.9 - - [x]"}}),
                                 Json::array({1, 2}), rec_at("not a time")}) +
                         "{not json\n"));
    // The same record as in the file before, and it is counted again: pull does not look for
    // duplicates across files.
    cf.object("site.test/20240501/20240501T120500Z_b.log.gz", core::gzip::gzip(ndjson({googlebot}, "\r\n")));
    // Half of a gzip stream followed by junk. Lines may have been converted before the error
    // shows, and pull must take them back, so the file adds nothing to the log or to `requests`
    // and one to `skipped`.
    std::string cut = core::gzip::gzip(ndjson(std::vector<Json>(2000, googlebot)), 1);
    cf.object("site.test/20240501/corrupt.log.gz", cut.substr(0, cut.size() / 2) + std::string(64, 'z'));
    // The ".." segment here and the empty segment in the next key make usable_key refuse them.
    // Nothing is stored for them, so they count as skipped again at each pull.
    cf.object("site.test/../escape.log.gz", core::gzip::gzip(ndjson({googlebot})));
    cf.object("site.test/20240501//double.log.gz", core::gzip::gzip(ndjson({googlebot})));
    cf.object("site.test/ownership-challenge-9.txt", "challenge");
  }
  fs::path dir() const { return cache_dir(c, "site.test"); }
};

// The order is by folder path and then by file name, not by time: the host folder comes first,
// then the days. That is why the last line, from the second file of 1 May, goes back to 12:00:01.
const char* const EXPECTED_LOG =
    "1.1.1.1 - - [01/Apr/2024:00:00:00 +0000] \"GET / HTTP/1.1\" 0 0 \"-\" \"-\"\n"
    "2.2.2.2 - - [30/Apr/2024:23:00:00 +0000] \"GET / HTTP/1.1\" 0 0 \"-\" \"-\"\n"
    "66.249.66.1 - - [01/May/2024:12:00:01 +0000] \"GET /a HTTP/1.1\" 200 512 \"-\" \"Googlebot/2.1\"\n"
    "- - - [01/May/2024:12:00:03 +0000] \"GET / HTTP/1.1\" 0 0 \"-\" \"ClaudeBot\u2028/1.0\"\n"
    "- - - [01/May/2024:12:00:04 +0000] \"GET /p%0A9.9.9.9 - - [x] HTTP/1.1\" 0 0 \"-\" \"-\"\n"
    "66.249.66.1 - - [01/May/2024:12:00:01 +0000] \"GET /a HTTP/1.1\" 200 512 \"-\" \"Googlebot/2.1\"\n";

TEST(Pull, DownloadsOnceAndRebuildsTheLog) {
  Bucket b;
  // A ".part" left by an earlier pull is replaced and never converted.
  fs::create_directories(b.dir() / "20240501");
  // The cache index holds this file under its name with ".part", which is not the object's key, so
  // the object still counts as new and is downloaded.
  core::fs::write_atomic(b.dir() / "20240501" / "20240501T120000Z_a.log.gz.part", "half");
  // The address is reduced to site.test by host_of, and the day count is left to its default,
  // which the result reports as 30.
  const Json first = pull(b.c, "https://www.site.test/");
  // The five new files include the corrupt one, because a download is stored without being
  // inflated. The three skipped are the two refused keys and that corrupt file. The six requests
  // are 1 + 1 + 3 + 1 lines.
  EXPECT_EQ(first, (Json{{"ok", true},
                         {"host", "site.test"},
                         {"new_files", 5},
                         {"requests", 6},
                         {"log", (b.dir() / "combined.log").string()},
                         {"days", 30},
                         {"since", 1714566896.0},
                         {"skipped", 3}}));
  EXPECT_EQ(core::fs::read_file(b.dir() / "combined.log"), EXPECTED_LOG);
  EXPECT_FALSE(fs::exists(b.dir() / "escape.log.gz"));
  // The parent folder is where the ".." key would have landed had it been joined to the host
  // folder unchecked.
  EXPECT_FALSE(fs::exists(b.dir().parent_path() / "escape.log.gz"));
  EXPECT_FALSE(fs::exists(b.dir() / "ownership-challenge-9.txt"));
  for (const auto& e : fs::recursive_directory_iterator(b.dir())) EXPECT_NE(e.path().extension(), ".part") << e.path();
  // The listing came in pages, the continuation token escaped alike in
  // the address and in its signature.
  const auto pages = b.cf.requests("GET", "/vekra-crawler-logs");
  // An ASSERT, since the next lines index into the pages and must not run when there are too few.
  ASSERT_GE(pages.size(), 3u);
  // The prefix ends in an escaped slash, so a folder whose name merely begins with site.test is
  // not listed.
  EXPECT_EQ(pages[0].query, "list-type=2&prefix=site.test%2F");
  EXPECT_EQ(pages[1].query, "list-type=2&prefix=site.test%2F&continuation-token=p%2F3%2Bx%3D");
  EXPECT_EQ(load_state(b.c)["site.test"]["last_pull"], 1714566896.0);

  *b.clock += 60;
  // All five files are in the index by now, the corrupt one too, so nothing is fetched again. The
  // log is still rebuilt whole from the cache, and `requests` counts its lines rather than the new
  // ones.
  const Json second = pull(b.c, "site.test");
  EXPECT_EQ(second["new_files"], 0);
  EXPECT_EQ(second["requests"], 6);
  EXPECT_EQ(core::fs::read_file(b.dir() / "combined.log"), EXPECTED_LOG);
  EXPECT_EQ(load_state(b.c)["site.test"]["last_pull"], 1714566956.0);
}

TEST(Pull, DayWindowAndOut) {
  Bucket b;
  // The clock stands at 12:34:56 UTC on 1 May 2024, so zero days give the cutoff 20240501 and the
  // folder 20240430 falls out, leaving 1 + 3 + 1 lines.
  const Json today = pull(b.c, "site.test", 0);
  EXPECT_EQ(today["requests"], 5);  // the top file and today's folder
  const std::string out = (fs::path(b.c.data) / "mine.log").string();
  // Marks the default log, so that a pull writing there despite its own `out` path would show.
  core::fs::write_atomic(b.dir() / "combined.log", "kept");
  // The cutoff is 20240502, which drops both day folders and leaves the one record of top.json.
  const Json none = pull(b.c, "site.test", -1, out);
  EXPECT_EQ(none["requests"], 1);
  EXPECT_EQ(none["log"], out);
  EXPECT_EQ(core::fs::read_file(b.dir() / "combined.log"), "kept");
  // A log that cannot be opened stops the pull before the state changes.
  EXPECT_THROW(pull(b.c, "site.test", 30, (fs::path(b.c.data) / "no" / "such" / "x.log").string()), std::system_error);
}

TEST(Pull, RefusalsAndAnEmptyBucket) {
  StandIn s("cf-pull-empty");
  s.cf.zone("z-1", "site.test", "active", "acc-1");
  try {
    // The zone exists, but setup has not run, so the state has no record of the host and pull
    // throws before it asks for the token.
    pull(s.c, "site.test");
    ADD_FAILURE() << "no failure";
  } catch (const CFError& e) {
    EXPECT_STREQ(e.what(), "Cloudflare logs are not set up for site.test");
  }
  setup(s.c, "site.test");
  const Json r = pull(s.c, "site.test");
  EXPECT_EQ(r["new_files"], 0);
  EXPECT_EQ(r["requests"], 0);
  // A pull without records still commits its log, so the path in the result names a file that
  // exists and is empty.
  EXPECT_EQ(core::fs::read_file(r["log"].get<std::string>()), "");
  s.cf.fault("GET /vekra-crawler-logs", {vekra_test::fakes::Cloudflare::Reply::of(
                                            403, "<Error>" + std::string(500, 'x') + "</Error>", "application/xml")});
  try {
    pull(s.c, "site.test");
    ADD_FAILURE() << "no failure";
  } catch (const CFError& e) {
    // The error keeps the first 200 characters of the body: 7 of the opening tag and 193 of the
    // 500 letters.
    EXPECT_EQ(std::string(e.what()), "R2 answered 403 to /vekra-crawler-logs: <Error>" + std::string(193, 'x'));
  }
}

// What stops a pull leaves the last whole log in place; an object that
// inflates past its cap is left out like a broken one.
TEST(Pull, FailuresKeepTheLastLogAndCapsSkip) {
  Bucket b;
  // A first good pull, so that there is a log to keep and the later pulls have one object left to
  // fetch.
  pull(b.c, "site.test");
  const std::string log = core::fs::read_file(b.dir() / "combined.log");
  using Reply = vekra_test::fakes::Cloudflare::Reply;
  // 100000 line feeds pack into a small object that inflates far past the cap of 4096 set below.
  // They are blank lines, so the object would add no request even if it were read.
  b.cf.object("site.test/20240501/late.log.gz", core::gzip::gzip(std::string(100000, '\n')));
  const testing::Refusal cases[] = {
      {"the listing breaks off", "GET /vekra-crawler-logs", Reply::cut(), "R2 did not answer: "},
      {"an object breaks off", "GET /vekra-crawler-logs/site.test/20240501/late.log.gz", Reply::cut(),
       "R2 did not answer: "},
      {"an object is refused", "GET /vekra-crawler-logs/site.test/20240501/late.log.gz",
       Reply::of(403, "<Error>no</Error>", "application/xml"),
       "R2 answered 403 to /vekra-crawler-logs/site.test/20240501/late.log.gz: <Error>no</Error>"},
  };
  // Listing and downloads come before pull opens the new log, so each of these failures leaves the
  // old one untouched. The object's part file is not committed either, so late.log.gz is still
  // missing from the cache and the next case asks for it again.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    b.cf.fault(c.route, {c.reply});
    const std::string got = testing::refusal_of([&] { pull(b.c, "site.test"); });
    // rfind from position 0 tests for a beginning, as the text after "R2 did not answer: " is not
    // fixed here.
    EXPECT_EQ(got.rfind(c.message, 0), 0u) << got;
    EXPECT_EQ(core::fs::read_file(b.dir() / "combined.log"), log);
    EXPECT_FALSE(fs::exists(b.dir() / "20240501" / "late.log.gz"));
  }
  // The cap is checked against the bytes Source hands out, which for gzip are the inflated ones.
  // "TooLarge" then takes the same way out as "zlib.error": the log goes back to where the file
  // began.
  b.c.object_cap = 4096;
  const Json capped = pull(b.c, "site.test");
  // The object is downloaded and counted as new although the conversion then leaves it out.
  EXPECT_EQ(capped["new_files"], 1);
  EXPECT_EQ(capped["requests"], 6);
  EXPECT_EQ(capped["skipped"], 4);  // the two keys, the broken object and the one past the cap
  EXPECT_EQ(core::fs::read_file(b.dir() / "combined.log"), log);
}

// Listing pages as R2 may write them, and the ones no listing can use.
TEST(R2List, PagesAndTheirFaults) {
  using Reply = vekra_test::fakes::Cloudflare::Reply;
  // r2_list is called directly here, so the key pair that pull would derive from the token and its
  // id has to be made first.
  const auto [id, secret] = r2_keys(testing::TOKEN, testing::TOKEN_ID);
  auto page = [](const std::string& inner) {
    return Reply::of(200, "<?xml version=\"1.0\"?><ListBucketResult>" + inner + "</ListBucketResult>",
                     "application/xml");
  };
  struct Case {
    const char* name;
    std::vector<Reply> pages;
    std::vector<std::pair<std::string, std::int64_t>> listing;
    // Null when the listing must succeed, otherwise a part of the CFError's message.
    const char* fault;
  } cases[] = {
      {"no namespace, an empty size, an empty last token",
       {page("<Contents><Key>p/a</Key><Size></Size></Contents><Contents><Key>p/b</Key><Size>12</Size></Contents>"
             "<NextContinuationToken></NextContinuationToken>")},
       {{"p/a", 0}, {"p/b", 12}},
       nullptr},
      {"nothing under the prefix", {page("<KeyCount>0</KeyCount>")}, {}, nullptr},
      {"an entry without a key", {page("<Contents><Size>1</Size></Contents>")}, {}, "with an entry that has no Key"},
      {"a size that is no number",
       {page("<Contents><Key>k</Key><Size>-1</Size></Contents>")},
       {},
       "which is no number"},
      {"no XML at all", {Reply::of(200, "<html>", "text/html")}, {}, "is not XML"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StandIn s("cf-list");
    // The replies are queued for the listing's route, and each case has its own server, so none
    // carries over to the next.
    s.cf.fault("GET /vekra-crawler-logs", c.pages);
    try {
      EXPECT_EQ(r2_list(s.c, "acc-1", id, secret, BUCKET, "p/"), c.listing);
      // Needed beside the comparison above: a fault case has an empty `listing`, so an empty
      // result would pass there without any error having been thrown.
      EXPECT_EQ(c.fault, nullptr);
    } catch (const CFError& e) {
      // Stops the test before a null `fault` reaches find, which needs a real text.
      ASSERT_NE(c.fault, nullptr) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.fault), std::string::npos) << e.what();
    }
  }
}

// Two hosts of one zone read the zone's objects each for itself; a ".gz"
// that is plain text is read as it stands, a combined.log in a day folder
// never.
TEST(Pull, HostsOfOneZoneAndFilesByTheirBytes) {
  StandIn s("cf-pull-zone");
  s.cf.zone("z-1", "site.test", "active", "acc-1");
  setup(s.c, "site.test");
  setup(s.c, "blog.site.test");
  const std::string day = "site.test/20240501/";
  // Both hosts read below the zone's prefix, and the host check in make_line sorts this file's two
  // records between them.
  s.cf.object(day + "a.log.gz",
              core::gzip::gzip(ndjson({rec_at("2024-05-01T00:00:00Z"),
                                       rec_at("2024-05-01T00:00:01Z", {{"ClientRequestHost", "blog.site.test"}})})));
  // Source goes by the first two bytes and not by the name, so this text is read without
  // inflating.
  s.cf.object(day + "plain.gz", ndjson({rec_at("2024-05-01T00:00:02Z")}));
  // It is downloaded and counts as a new file, but `convertible` refuses the name in any folder,
  // so its record is missing from the counts below.
  s.cf.object(day + "combined.log", ndjson({rec_at("2024-05-01T00:00:03Z")}));
  const Json site = pull(s.c, "site.test"), blog = pull(s.c, "blog.site.test");
  // The records of seconds 0 and 2; second 1 belongs to the blog host.
  EXPECT_EQ(site["requests"], 2);
  EXPECT_EQ(blog["requests"], 1);
  EXPECT_EQ(site["new_files"], 3);
  // Each host has a cache folder and an index of its own, so the first pull saves the second no
  // download.
  EXPECT_EQ(blog["new_files"], 3);
  EXPECT_TRUE(fs::exists(fs::path(cache_dir(s.c, "blog.site.test")) / "20240501" / "plain.gz"));
}

TEST(Pull, ARepeatedContinuationTokenStops) {
  StandIn s("cf-pull-loop");
  const std::string page =
      "<?xml version=\"1.0\"?><ListBucketResult><Contents><Key>site.test/a.log</Key><Size></Size></Contents>"
      "<NextContinuationToken>same</NextContinuationToken></ListBucketResult>";
  // Three equal pages are ready although two should be asked for, so a listing that went on would
  // get an answer and show in the request count.
  s.cf.fault("GET /vekra-crawler-logs", std::vector<vekra_test::fakes::Cloudflare::Reply>(
                                            3, vekra_test::fakes::Cloudflare::Reply::of(200, page, "application/xml")));
  const auto [id, secret] = r2_keys(testing::TOKEN, testing::TOKEN_ID);
  try {
    r2_list(s.c, "acc-1", id, secret, BUCKET, "site.test/");
    ADD_FAILURE() << "no failure";
  } catch (const CFError& e) {
    EXPECT_STREQ(e.what(), "R2 sent the same continuation token twice while listing /vekra-crawler-logs");
  }
  // The first page gives the token and the second, fetched with it, gives it again. That repeat
  // ends the listing before a third request.
  EXPECT_EQ(s.cf.requests("GET", "/vekra-crawler-logs").size(), 2u);
}

}  // namespace
}  // namespace vekra_cloudflare
