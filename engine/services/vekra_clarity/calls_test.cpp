#include <gtest/gtest.h>

#include "core/url.h"
#include "vekra_clarity/clarity_test_support.h"

namespace {

using clarity_test::Json;
using clarity_test::World;
using vekra_test::fakes::Reply;
namespace vc = vekra_clarity;

// Turns a thrown ClarityError into its text, so that a failure can be compared as a string. When
// fn returns normally the marker text comes back, which matches none of the expected sentences; an
// exception of another type passes through.
std::string error_of(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const vc::ClarityError& e) {
    return e.what();
  }
  return "<no ClarityError>";
}

// The day count is held between 1 and 3: 0 and -2 are sent as 1, 7 as 3, and the text "2" counts
// as a number. A fourth dimension is dropped, and no dimensions is a valid request.
TEST(ClarityAsk, DaysAndDimensionsAsSent) {
  World w;
  w.clarity.token("k");
  struct Case {
    Json days;
    std::vector<std::string> dims;
    std::string query;
  } cases[] = {
      {0, {"URL"}, "numOfDays=1&dimension1=URL"},
      {-2, {"URL"}, "numOfDays=1&dimension1=URL"},
      {1, {"URL"}, "numOfDays=1&dimension1=URL"},
      {3, {"URL", "Device"}, "numOfDays=3&dimension1=URL&dimension2=Device"},
      {7, {"URL"}, "numOfDays=3&dimension1=URL"},
      {"2", {"URL"}, "numOfDays=2&dimension1=URL"},
      {1, {"URL", "Device", "OS", "Browser"}, "numOfDays=1&dimension1=URL&dimension2=Device&dimension3=OS"},
      {1, {"Page Title"}, "numOfDays=1&dimension1=Page+Title"},
      {1, {}, "numOfDays=1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    // One World serves all cases and its list of requests keeps growing, so the count taken here
    // shows that a call sends exactly one.
    const size_t before = w.clarity.exports().size();
    vc::ask(w.sv, "k", c.days, c.dims);
    const auto reqs = w.clarity.exports();
    ASSERT_EQ(reqs.size(), before + 1);
    EXPECT_EQ(reqs.back().query, c.query);
    EXPECT_EQ(reqs.back().method, "GET");
    EXPECT_EQ(reqs.back().headers.get("Authorization"), "Bearer k");
    EXPECT_EQ(reqs.back().headers.get("Content-Type"), "application/json");
    EXPECT_EQ(reqs.back().headers.get("User-Agent"), "Vekra");
  }
}

// Whatever the shape of the answer, ask returns a list. A lone block is wrapped, "data" is
// unpacked, and "value" is used when "data" is empty; an object with neither gives an empty list,
// while a bare number or null becomes the single entry.
TEST(ClarityAsk, AnswersAreShapedIntoAListOfBlocks) {
  World w;
  w.clarity.token("k");
  const std::string block = R"({"metricName": "Traffic", "information": []})";
  struct Case {
    const char* name;
    Reply reply;
    std::string want;
  } cases[] = {
      {"empty body", Reply::of(200, ""), "[]"},
      {"empty list", Reply::of(200, "[]"), "[]"},
      {"one block", Reply::of(200, block), "[" + block + "]"},
      {"data of two blocks", Reply::of(200, R"({"data": [)" + block + ", " + block + "]}"),
       "[" + block + ", " + block + "]"},
      {"empty data, value", Reply::of(200, R"({"data": [], "value": [)" + block + "]}"), "[" + block + "]"},
      {"neither", Reply::of(200, R"({"other": 1})"), "[]"},
      {"data an object", Reply::of(200, R"({"data": {"a": 1}})"), R"([{"a": 1}])"},
      {"a number", Reply::of(200, "42"), "[42]"},
      {"null", Reply::of(200, "null"), "[null]"},
      {"UTF-16 with a mark", Reply::of(200, R"([{"metricName": "Traffic"}])", "utf-16"),
       R"([{"metricName": "Traffic"}])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    w.clarity.fault("/export", {c.reply});
    EXPECT_EQ(core::json::dumps(vc::ask(w.sv, "k")), c.want);
  }
}

// The first four sentences are taken from vc::SAID by position, so a change in the order of that
// table has to be followed here. A status without a sentence of its own is named by its number.
TEST(ClarityAsk, FailuresBecomeSentences) {
  World w;
  w.clarity.token("k");
  struct Case {
    const char* name;
    std::optional<Reply> reply;  // none: the stand-in's own refusal of an unknown token
    std::string want;
  } cases[] = {
      {"unknown token", std::nullopt, std::string(vc::SAID[0].second)},
      {"403", Reply::of(403), std::string(vc::SAID[1].second)},
      {"400", Reply::of(400), std::string(vc::SAID[2].second)},
      {"429", Reply::of(429), std::string(vc::SAID[3].second)},
      {"404", Reply::of(404), "Clarity answered 404."},
      {"an HTML error page", Reply::of(500, "<html>oops</html>", "text/html"), "Clarity answered 500."},
      {"HTML with 200", Reply::of(200, "<html>login</html>", "text/html"), "Clarity's answer is not JSON."},
      {"bytes that are no UTF-8", Reply::of(200, "[\"\xFF\"]"), "Clarity's answer is not JSON."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.reply) w.clarity.fault("/export", {*c.reply});
    const size_t before = w.clarity.exports().size();
    // With a queued reply the token is the registered one, so the failure can only come from that
    // reply; "wrong" was never registered.
    EXPECT_EQ(error_of([&] { vc::ask(w.sv, c.reply ? "k" : "wrong"); }), c.want);
    EXPECT_EQ(w.clarity.exports().size(), before + 1);  // never retried
  }
}

TEST(ClarityAsk, AStalledAnswerEndsAtTheLimitOfTheWholeExchange) {
  World w;
  w.clarity.token("k");
  // World allows 10; the shorter limit keeps the test quick while the reply stalls.
  w.sv.wait = 0.2;
  w.clarity.fault("/export", {Reply::stalled()});
  const std::string e = error_of([&] { vc::ask(w.sv, "k"); });
  // Only the beginning is compared, since the text after the colon depends on how the exchange
  // ended.
  EXPECT_EQ(e.rfind("Clarity did not answer: ", 0), 0u) << e;
}

// refused_address gives the reason for a refusal, or an empty text when the address is accepted. A
// host that merely begins with "127." is still a name and is refused over http, and ftp is refused
// even for 127.0.0.1.
TEST(ClarityAsk, TheTokenGoesOnlyToHttpsOrThisComputer) {
  for (const char* address : {"http://site.test/export", "http://127.evil.test/x", "ftp://127.0.0.1/x"}) {
    SCOPED_TRACE(address);
    EXPECT_NE(vc::refused_address(address), "");
  }
  for (const char* address : {"https://www.clarity.ms/x", "http://127.0.0.1:8080/x", "http://[::1]:9/x"}) {
    SCOPED_TRACE(address);
    EXPECT_EQ(vc::refused_address(address), "");
  }
  World w;
  // This replaces the addresses World has just set, so it must come after World's constructor. The
  // next World sets its own again.
  vc::init("http://clarity.test/export", w.clarity.ai_api());
  EXPECT_NE(error_of([&] { vc::ask(w.sv, "k"); }).find("only to https://"), std::string::npos);
  EXPECT_EQ(w.clarity.exports().size(), 0u);
}

TEST(ClarityMainHost, TheMostFrequentHostFirstSeenOnTies) {
  struct Case {
    Json pages;
    std::string want;
  } cases[] = {
      {Json::array(
           {"https://a.test/1", "https://b.test/1", "https://www.a.test/2", "https://b.test/2", "https://a.test/3"}),
       "a.test"},
      {Json::array({"https://b.test/", "https://a.test/"}), "b.test"},
      {Json::array({"/one", "/two", "https://a.test/"}), ""},
      {Json::array(), ""},
      {Json{{"https://a.test/x", 1}}, "a.test"},
  };
  for (const auto& c : cases) EXPECT_EQ(vc::main_host(c.pages), c.want) << c.pages;
}

// Each row has an address of its own, so the rows read can be counted without any falling
// together.
Json rows(int n) {
  Json r = Json::array();
  for (int i = 0; i < n; ++i)
    r.push_back(Json{{"pageUrl", "https://site.test/p" + std::to_string(i)}, {"citations", 1}});
  return r;
}

// A page holds 100 rows and a shorter one ends the reading. 37 rows need one request; exactly 100
// need a second, because a full page does not tell whether more follows; of 2500 rows the ten
// requests read 1000.
TEST(ClarityAiRows, ListsArePagedBySkipUpToTenRequests) {
  struct Case {
    int rows;
    size_t requests, read;
  } cases[] = {{37, 1, 37}, {100, 2, 100}, {2500, 10, 1000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rows);
    // A new World for each case starts the list of requests at zero.
    World w;
    w.clarity.token("k");
    w.clarity.citations(rows(c.rows));
    const Json got = vc::ai_rows(w.sv, "k", "/citations/pages", Json{{"date", "d"}});
    EXPECT_EQ(got.size(), c.read);
    const auto reqs = w.clarity.ai_requests("/citations/pages");
    ASSERT_EQ(reqs.size(), c.requests);
    for (size_t i = 0; i < reqs.size(); ++i) {
      const Json body = Json::parse(reqs[i].body);
      // The comparison covers the order of the members as well as their values; the third request,
      // for instance, must carry a skip of 200.
      EXPECT_EQ(core::json::dumps(body), R"({"filters": {"date": "d"}, "skip": )" + std::to_string(i * 100) +
                                             R"(, "limit": 100, "timeZone": "UTC"})");
      EXPECT_EQ(reqs[i].method, "POST");
    }
  }
}

TEST(ClarityAiRows, AnswerShapesAndRefusals) {
  World w;
  w.clarity.token("k");
  // Of the 120 entries the 20 texts are not rows, so 100 are kept and a second request follows.
  // Its object holds no list, which adds nothing and ends the reading.
  Json mixed = rows(100);
  for (int i = 0; i < 20; ++i) mixed.push_back("text");
  w.clarity.fault("/bot-activity/paths", {Reply::of(200, core::json::dumps(mixed)), Reply::of(200, R"({"total": 3})")});
  EXPECT_EQ(vc::ai_rows(w.sv, "k", "/bot-activity/paths", Json::object()).size(), 100u);
  EXPECT_EQ(w.clarity.ai_requests("/bot-activity/paths").size(), 2u);
  struct Case {
    const char* name;
    Reply reply;
    std::string want;
  } cases[] = {
      {"not verified", Reply::of(403, R"({"error": "DOMAIN NOT VERIFIED"})"),
       "the project's domain is not verified in Clarity's AI Visibility (Clarity, Settings, AI Visibility)"},
      {"another 403", Reply::of(403, R"({"error": "forbidden"})"), std::string(vc::SAID[1].second)},
      {"429", Reply::of(429), std::string(vc::SAID[3].second)},
      {"502", Reply::of(502), "Clarity answered 502."},
  };
  // The body tells two kinds of 403 apart: an unverified domain has a sentence of its own, another
  // 403 the general one.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    w.clarity.fault("/citations/pages", {c.reply});
    EXPECT_EQ(error_of([&] { vc::ai_rows(w.sv, "k", "/citations/pages", Json::object()); }), c.want);
  }
  // Here a page of HTML with status 200 counts as no answer at all, whereas ask reports it as an
  // answer that is not JSON.
  w.clarity.fault("/citations/pages", {Reply::of(200, "<html></html>", "text/html")});
  EXPECT_EQ(error_of([&] {
              vc::ai_post(w.sv, "k", "/citations/pages", Json::object());
            }).rfind("Clarity did not answer: ", 0),
            0u);
}

TEST(ClarityAiParse, RowsSumPerPage) {
  // Counts may be numbers or text, so 3 and "4" give 7.0. "Url" is preferred to "PageUrl", a count
  // of 0 keeps its page, and a relative address or a missing count drops the row.
  const Json cited = Json::parse(R"([
    {"PageUrl": "https://site.test/a", "Citations": 3},
    {"PageUrl": "https://site.test/a", "Citations": "4"},
    {"PageUrl": "/relative", "Citations": 9},
    {"Url": "https://site.test/b", "PageUrl": "https://site.test/c", "count": 0},
    {"PageUrl": "https://site.test/d"}])");
  // The first three spellings become the one path "/blog/post" with 5 + 7 + 1 = 13 requests. Its
  // share is 12 rather than the sum 22, and the empty status does not replace "200". The
  // utm_source parameter is cut, an upper-case scheme is taken for a path, and a row without a
  // count is dropped.
  const Json bots = Json::parse(R"([
    {"path": "blog/post", "count": 5, "percentage": 10, "statusCode": 200},
    {"path": "/blog/post", "count": 7, "percentage": 12, "statusCode": ""},
    {"path": "//blog/post", "count": 1},
    {"path": "https://site.test/x?utm_source=a", "requests": 2},
    {"path": "HTTPS://site.test/y", "requests": 3},
    {"path": "/no-count", "share": 5}])");
  EXPECT_EQ(core::json::dumps(vc::ai_parse(cited, bots)),
            R"({"cited": {"https://site.test/a": {"citations": 7.0}, "https://site.test/b": {"citations": 0.0}}, )"
            R"("bots": {"/blog/post": {"requests": 13.0, "share": 12.0, "status": "200"}, )"
            R"("https://site.test/x": {"requests": 2.0}, "/HTTPS://site.test/y": {"requests": 3.0}}})");
  EXPECT_EQ(core::json::dumps(vc::ai_parse(Json::array(), Json::array())), R"({"cited": {}, "bots": {}})");
}

}  // namespace
