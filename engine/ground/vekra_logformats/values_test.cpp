/*
 * Checks the value readers of the log library on in-memory data, from single fields up to whole
 * records. Nearly every test is a table of inputs and expected results walked by one loop, with
 * SCOPED_TRACE naming the row that failed. The early tests pin alias lists, times, addresses, URLs
 * and lookups one at a time; the from_obj and w3c tests then compare a whole record as compact
 * JSON, so they show how those rules combine. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/json.h"
#include "vekra_logformats/vekra_logformats.h"

namespace {

using core::Json;
namespace lf = vekra_logformats;

TEST(LogValues, AliasTablesKeepTheirOrderAndRepeats) {
  const std::vector<std::size_t> sizes = {13, 11, 10, 4, 8, 10, 7, 6, 8};
  // Has to be an ASSERT: the loop below indexes KEYS() by the positions of `sizes`, so a shorter
  // table must end the test here.
  ASSERT_EQ(lf::KEYS().size(), sizes.size());
  for (std::size_t i = 0; i < sizes.size(); ++i)
    EXPECT_EQ(lf::KEYS()[i].second.size(), sizes[i]) << lf::KEYS()[i].first;
  // Two entries that read "clientip" in lower case both stay in the list. begin() and end() come
  // from separate calls, which form one range only because low_of returns a reference to the same
  // vector.
  EXPECT_EQ(std::count(lf::low_of("ip").begin(), lf::low_of("ip").end(), "clientip"), 2);
}

TEST(LogValues, When) {
  struct Case {
    Json value;
    std::optional<double> t;
  };
  // The size of a count picks its unit: 1700000000123 is above 10^11 and is divided by 1000, while
  // 100000000000 is exactly 10^11 and stays seconds. A string needs more than eight digits to pass
  // as a count, but a JSON number may be as small as -5. An offset is subtracted to reach UTC:
  // 13:55:36 -0700 is 20:55:36 UTC, 25200 seconds after the same clock time with Z.
  const Case cases[] = {
      {1700000000, 1700000000},
      {"1700000000", 1700000000},
      {"1700000000123", 1700000000.123},
      {1700000000123456789ULL, 1700000000.123456789},
      {"1700000000123456", 1700000000123.456},  // microseconds are divided by 1000 only
      {"123456789", 123456789},
      {"12345678", std::nullopt},
      {" 1700000000", std::nullopt},  // a leading blank: no epoch count
      {100000000000LL, 100000000000.0},
      {true, 1},
      {-5, -5},
      {"10/Oct/2000:13:55:36 -0700", 971211336},
      {"10/oct/2000:13:55:36 -07:00", 971211336},
      {"10/Oct/2000:13:55:36 Z", 971186136},
      {"10/Oct/2000:13:55:36", std::nullopt},
      {"2024-05-01T10:00:00Z", 1714557600},
      {"2024-05-01T10:00:00+00:00", 1714557600},
      {"2024-05-01 10:00:00", 1714557600},
      {"2024-05-01T10:00:00", 1714557600},
      {"2024-05-01", 1714521600},
      {"2024-05-01T12:00:00+02:00", 1714557600},
      {"2024-05-01T10:00:00.123456789Z", 1714557600.123457},
      {"", std::nullopt},
      {nullptr, std::nullopt},
      {"-", std::nullopt},
      {"yesterday", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(core::json::dumps(c.value));
    const auto t = lf::when(c.value);
    if (!c.t) {
      // The streamed *t is evaluated only when the expectation fails, which is when t holds a
      // value.
      EXPECT_FALSE(t) << *t;
      continue;
    }
    ASSERT_TRUE(t);
    // The tolerance grows with the value because doubles get coarser: near 1.7e12 neighbours lie
    // about 0.0002 apart, so a fixed 1e-6 would be too strict for the microsecond row.
    EXPECT_NEAR(*t, *c.t, std::fabs(*c.t) * 1e-15 + 1e-6);
  }
}

TEST(LogValues, BareIp) {
  struct Case {
    Json value;
    const char* ip;
  };
  // A port is cut from a bracketed address or an IPv4 one, while a bare IPv6 address keeps all its
  // colons. A hyphen comes back unchanged, but null and the number 0 give the empty string.
  const Case cases[] = {
      {"[2001:db8::1]:443", "2001:db8::1"},
      {"[2001:db8::1]", "2001:db8::1"},
      {"2001:db8::1", "2001:db8::1"},
      {"  198.51.100.7:8080 ", "198.51.100.7"},
      {"198.51.100.7, 10.0.0.1", "198.51.100.7"},
      // The list is split before the port goes: a port on the last member
      // or on both gives the first address alone.
      {"198.51.100.7, 203.0.113.5:443", "198.51.100.7"},
      {"198.51.100.7:80, 203.0.113.5:443", "198.51.100.7"},
      {"[2001:db8::1]:443, 203.0.113.5", "2001:db8::1"},
      {nullptr, ""},
      {"-", "-"},
      {0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(core::json::dumps(c.value));
    EXPECT_EQ(lf::bare_ip(c.value), c.ip);
  }
}

TEST(LogValues, SplitUrl) {
  struct Case {
    const char* text;
    const char* path;
    const char* host;
  };
  const Case cases[] = {
      {"GET /a/b?x=1 HTTP/1.1", "/a/b?x=1", ""},
      {"GET https://Shop.Example.COM:8443/p?q=2#frag HTTP/2", "/p?q=2", "shop.example.com"},
      {"https://example.com", "/", "example.com"},
      {"https://example.com?q=1", "/?q=1", "example.com"},
      {"http://user@[2001:db8::1]:80/x", "/x", "2001:db8::1"},
      {"get /x HTTP/1.1", "get /x HTTP/1.1", ""},
      {"GET  /x", "", ""},
      {"HTTPS://example.com/x", "HTTPS://example.com/x", ""},
      {"/plain/path", "/plain/path", ""},
      {"https://[broken/x", "https://[broken/x", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(lf::split_url(Json(c.text)), std::make_pair(std::string(c.path), std::string(c.host)));
  }
}

TEST(LogValues, GetWalksDottedNamesAndSkipsEmptyValues) {
  const auto& ip = lf::keys_of("ip");
  // The pointer from get is read inside the same full expression, while the temporary Json still
  // exists; storing it for a later line would leave it dangling.
  EXPECT_EQ(*lf::get(Json{{"ip", ""}, {"client", "198.51.100.7"}}, ip), "198.51.100.7");
  EXPECT_EQ(*lf::get(Json{{"httpRequest", {{"remoteIp", "2001:db8::2"}}}}, ip), "2001:db8::2");
  EXPECT_EQ(lf::get(Json{{"httpRequest", "text"}}, ip), nullptr);
  // A dotted name is only ever walked: a member literally called "httpRequest.remoteIp" does not
  // match.
  EXPECT_EQ(lf::get(Json{{"httpRequest.remoteIp", "192.0.2.1"}}, ip), nullptr);
  // Zero counts as a value, so a status of 0 is not skipped in favour of a later alias.
  EXPECT_EQ(*lf::get(Json{{"status", 0}}, lf::keys_of("status")), 0);
}

TEST(LogValues, FromObj) {
  struct Case {
    const char* name;
    const char* obj;
    const char* record;  // compact JSON, or nullptr: no record
  };
  // The request line is joined from method, path and protocol with the blanks kept, hence " /x "
  // when only the path is known. Lower-casing reaches top-level names only: HTTPREQUEST is found,
  // REMOTEIP inside it is not. A query is appended with a single "?", and left out when the path
  // already has one or the query is a hyphen.
  const Case cases[] = {
      {"cloudflare",
       R"({"ClientIP": "198.51.100.7", "ClientRequestURI": "/a?b=1", "EdgeResponseStatus": 200,
           "ClientRequestUserAgent": "Googlebot/2.1", "EdgeStartTimestamp": 1714557600123456789,
           "ClientRequestHost": "Shop.Example:8443", "ClientRequestMethod": "GET", "ClientRequestProtocol": "HTTP/2"})",
       R"(["198.51.100.7",1714557600.1234567,"/a?b=1",200,"Googlebot/2.1","Shop.Example:8443","GET /a?b=1 HTTP/2"])"},
      {"capitals", R"({"IP": "192.0.2.1", "URL": "/x", "STATUS": "304", "USER_AGENT": "ua", "TIME": "2024-05-01"})",
       R"(["192.0.2.1",1714521600.0,"/x",304,"ua",""," /x "])"},
      {"exact case first", R"({"ip": "192.0.2.9", "ClientIP": "192.0.2.1", "url": "/", "status": 200, "ua": "u"})",
       R"(["192.0.2.1",null,"/",200,"u",""," / "])"},
      {"nested after lower-casing",
       R"({"HTTPREQUEST": {"remoteip": "192.0.2.3"}, "url": "/", "status": 200, "ua": "u"})",
       R"(["192.0.2.3",null,"/",200,"u",""," / "])"},
      {"inner names keep their case",
       R"({"HTTPREQUEST": {"REMOTEIP": "192.0.2.3"}, "url": "/", "status": 200, "ua": "u"})", nullptr},
      {"no user agent", R"({"ip": "192.0.2.1", "url": "/", "status": 200})", nullptr},
      {"status a hyphen", R"({"ip": "192.0.2.1", "url": "/", "status": "-", "ua": "u"})", nullptr},
      {"status cut toward zero", R"({"ip": "1.2.3.4", "url": "/", "status": "404.7", "ua": "u"})",
       R"(["1.2.3.4",null,"/",404,"u",""," / "])"},
      {"query added", R"({"ip": "1.2.3.4", "path": "/a", "query_string": "?x=1", "status": 200, "ua": "u"})",
       R"(["1.2.3.4",null,"/a?x=1",200,"u",""," /a?x=1 "])"},
      {"query not added twice", R"({"ip": "1.2.3.4", "path": "/a?z", "query_string": "x=1", "status": 200, "ua": "u"})",
       R"(["1.2.3.4",null,"/a?z",200,"u",""," /a?z "])"},
      {"query a hyphen", R"({"ip": "1.2.3.4", "path": "/a", "args": "-", "status": 200, "ua": "u"})",
       R"(["1.2.3.4",null,"/a",200,"u",""," /a "])"},
      {"request line as url", R"({"ip": "1.2.3.4", "request": "GET /x HTTP/1.1", "status": 200, "ua": "u"})",
       R"(["1.2.3.4",null,"/x",200,"u",""," GET /x HTTP/1.1 "])"},
      {"host from an absolute url", R"({"ip": "1.2.3.4", "url": "https://A.Example/p", "status": 200, "ua": "u"})",
       R"(["1.2.3.4",null,"/p",200,"u","a.example"," /p "])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = lf::from_obj(core::json::parse(c.obj));
    if (!c.record) {
      EXPECT_FALSE(r);
      continue;
    }
    ASSERT_TRUE(r);
    // Comparing the serialised text also pins field order and number types: a time stays a float
    // (1714521600.0) and a missing one is null.
    EXPECT_EQ(core::json::dumps_compact(r->to_json()), c.record);
  }
}

TEST(LogValues, W3c) {
  const std::vector<std::string> cloudfront = {
      "date",        "time",      "c-ip",           "cs-method",    "cs(host)",
      "cs-uri-stem", "sc-status", "cs(user-agent)", "cs-uri-query", "cs-protocol-version"};
  // These names have no host or protocol column, so the expected record has an empty host and a
  // request line ending in a blank.
  const std::vector<std::string> iis = {"date",         "time", "cs-method",      "cs-uri-stem",
                                        "cs-uri-query", "c-ip", "cs(user-agent)", "sc-status"};
  struct Case {
    const char* name;
    const std::vector<std::string>* fields;
    const char* line;
    const char* record;
  };
  // The agent "%2520" is decoded twice, first to "%20" and then to a blank, and "+" becomes a
  // blank as well. The number of values must equal the number of fields: with eight names, nine or
  // seven values give no record.
  const Case cases[] = {
      {"cloudfront", &cloudfront,
       "2024-05-01\t10:00:00\t66.249.66.1\tGET\td1.cloudfront.net\t/a\t200\t"
       "Mozilla/5.0%2520(compatible;%2520Googlebot/2.1)\tx=1\tHTTP/2.0",
       R"j(["66.249.66.1",1714557600.0,"/a?x=1",200,"Mozilla/5.0 (compatible; Googlebot/2.1)","d1.cloudfront.net","GET /a?x=1 HTTP/2.0"])j"},
      {"iis", &iis, "2024-05-01 10:00:00 GET /b - 192.0.2.1 Mozilla/5.0+(compatible;+bingbot/2.0) 301",
       R"j(["192.0.2.1",1714557600.0,"/b",301,"Mozilla/5.0 (compatible; bingbot/2.0)","","GET /b "])j"},
      {"one value too many", &iis, "2024-05-01 10:00:00 GET /b - 192.0.2.1 ua 301 extra", nullptr},
      {"one value too few", &iis, "2024-05-01 10:00:00 GET /b - 192.0.2.1 301", nullptr},
      {"status no number", &iis, "2024-05-01 10:00:00 GET /b - 192.0.2.1 ua x", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = lf::w3c(*c.fields, c.line);
    if (!c.record) {
      EXPECT_FALSE(r);
      continue;
    }
    ASSERT_TRUE(r);
    EXPECT_EQ(core::json::dumps_compact(r->to_json()), c.record);
  }
  // Without date and time columns a record still comes back, only with no time; dropping such
  // records is left to records().
  const auto no_date = lf::w3c({"c-ip", "cs(user-agent)", "sc-status"}, "192.0.2.1 ua 200");
  ASSERT_TRUE(no_date);
  EXPECT_FALSE(no_date->ts);
}

TEST(LogValues, Said) {
  struct Case {
    std::vector<std::pair<std::string, long long>> formats;
    const char* text;
  };
  // Formats are listed by falling count, and equal counts keep the order they were stored in. A
  // key without a label is printed as it is.
  const Case cases[] = {
      {{{"json", 10}, {"csv", 10}}, "JSON (10 lines), CSV with a header row (10 lines)"},
      {{{"csv", 10}, {"json", 10}}, "CSV with a header row (10 lines), JSON (10 lines)"},
      {{{"json", 5}, {"combined", 1234}}, "Apache or Nginx combined (1,234 lines), JSON (5 lines)"},
      {{{"odd", 1234567}, {"common", 1}}, "odd (1,234,567 lines), Apache common (no user agent) (1 lines)"},
      {{}, "no format Vekra reads"},
  };
  for (const auto& c : cases) {
    lf::Stats s;
    s.formats = c.formats;
    EXPECT_EQ(lf::said(s), c.text);
  }
}

}  // namespace
