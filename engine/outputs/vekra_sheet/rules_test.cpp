// The audit workbook's small rules: caps, row words, look-ups, orders,
// shares and medians, and the style kit on the in-memory model.
#include <gtest/gtest.h>

#include <optional>

#include "core/errors.h"
#include "core/fs.h"
#include "core/text.h"
#include "tests/support/test_env.h"
#include "vekra_sheet/vekra_sheet.h"

namespace {

using core::Json;
namespace vs = vekra_sheet;

// init() changes settings that the cap functions read without arguments, so each test puts all
// three back to unset, or its values would leak into the tests that follow.
struct Caps : ::testing::Test {
  void TearDown() override { vs::init(std::nullopt, std::nullopt, std::nullopt); }
};

// Sets the same text for all three caps and reads them back. Unset and empty both mean the
// defaults, blanks around the number and a plus sign are accepted, a negative number becomes 0,
// and "2e6" is refused although it names a whole number.
TEST_F(Caps, WholeNumbersWithBlanksAndSignsOtherTextsFail) {
  struct Case {
    std::optional<std::string> text;
    int64_t want;  // -1: an error
  };
  for (const Case& c : std::vector<Case>{{std::nullopt, 2000000},
                                         {"", 2000000},
                                         {"0", 0},
                                         {" 250 ", 250},
                                         {"+7", 7},
                                         {"-5", 0},
                                         {"2e6", -1},
                                         {"many", -1}}) {
    vs::init(c.text, c.text, c.text);
    // The rows that expect an error all carry a text, so *c.text can be read in this branch.
    if (c.want < 0) {
      // Caught by hand rather than with EXPECT_THROW, because the message must also quote the
      // refused text, so that the user can see which setting is wrong.
      try {
        vs::BUDGET();
        // Reached only when BUDGET() did not throw.
        ADD_FAILURE() << *c.text;
      } catch (const core::Error& e) {
        EXPECT_NE(std::string(e.what()).find(*c.text), std::string::npos) << e.what();
      }
      EXPECT_THROW(vs::URL_CAP(), core::Error);
      EXPECT_THROW(vs::FLAG_CAP(), core::Error);
      continue;
    }
    // The budget's default is 2,000,000 but the two row caps default to 100,000, so the default
    // rows of the table expect a different number here. Any other number reads the same in all
    // three.
    const int64_t rows = c.want == 2000000 ? 100000 : c.want;
    EXPECT_EQ(vs::BUDGET(), c.want) << c.text.value_or("unset");
    EXPECT_EQ(vs::URL_CAP(), rows);
    EXPECT_EQ(vs::FLAG_CAP(), rows);
  }
}

TEST_F(Caps, TheFlagsSheetsRoomFollowsTheBudgetWithAFloorAndACap) {
  // With the default budget the room is (2,000,000 - used - 20,000) / 6. For 1,600,000 used that
  // is 380,000 / 6, or 63,333. For 1,180,000 it would be 133,333, which the cap cuts to 100,000.
  // For 2,100,000 it is negative, so the floor of 1,000 applies.
  for (auto [used, want] :
       {std::pair<int64_t, int64_t>{1180000, 100000}, {1600000, 63333}, {2100000, 1000}, {0, 100000}})
    EXPECT_EQ(vs::room(used), want) << used;
  vs::init(std::nullopt, std::nullopt, "500");
  EXPECT_EQ(vs::room(2100000), 500);  // the cap wins over the floor
  vs::init("50005", std::nullopt, std::nullopt);
  EXPECT_EQ(vs::room(0), 5000);  // (50,005 - 20,000) / 6 rounds down
  // 1,020,005 - 1,000,000 - 20,000 leaves 5, which divided by 6 is 0, so the floor of 1,000
  // applies to a small positive remainder as well as to an overrun.
  vs::init("1020005", std::nullopt, std::nullopt);
  EXPECT_EQ(vs::room(1000000), 1000);
}

// 12.5 gives "12%" and 37.5 gives "38%", so halves go to the even number. A total of 0 gives "0%"
// instead of a division by zero, and a share above the whole is not cut off: 5 of 4 is "125%".
TEST(SheetRules, SharesAndMedians) {
  for (auto [a, b, want] : {std::tuple{1.0, 8.0, "12%"},
                            {3, 8, "38%"},
                            {5, 0, "0%"},
                            {1, 3, "33%"},
                            {2, 3, "67%"},
                            {0, 5, "0%"},
                            {5, 4, "125%"}})
    EXPECT_EQ(vs::pct(a, b), want) << a << "/" << b;
  struct M {
    std::vector<double> v;
    std::optional<double> want;
  };
  // With an even count the median is the upper of the two middle values, not their mean: 4, 1, 3,
  // 2 sorts to 1, 2, 3, 4 and gives 3. The input need not be sorted, and an empty list gives no
  // value at all, which cards() turns into 0.
  for (const M& m : std::vector<M>{{{3, 1, 2}, 2},
                                   {{4, 1, 3, 2}, 3},
                                   {{7}, 7},
                                   {{}, std::nullopt},
                                   {{1.5, 2, 10}, 2},
                                   {{120, 80, 300, 200}, 200},
                                   {{120.5, 80}, 120.5}})
    EXPECT_EQ(vs::med(m.v), m.want);
}

// A readable template name is the label itself. A name that looks like a generated id gives way to
// the path of the example URL, and with neither the label is "Other Pages", the same words
// Tallies::G() uses.
TEST(SheetRules, GroupLabels) {
  // Carries both a query and a fragment, so the cases can show that the fragment is dropped and
  // that the query changes the label.
  const Json ex = "https://shop.test/products/shoes/red-42?x=1#top";
  struct Case {
    Json t;
    std::string want;
  };
  // The last part of a longer path becomes an ellipsis (the bytes e2 80 a6), while a path of one
  // part stands whole. "T-3FA9B2" in upper case and the short "abc12" do not count as generated
  // ids, so they stay. An ftp example gives no path, so the name is kept. Doubled slashes count as
  // one, and percent escapes are left as written.
  for (const Case& c :
       std::vector<Case>{{nullptr, "Other Pages"},
                         {Json::object(), "Other Pages"},
                         {{{"name", ""}, {"example", ""}}, "Other Pages"},
                         {{{"name", "Blog posts"}, {"example", ex}}, "Blog posts"},
                         {{{"name", "t-3fa9b2"}, {"example", "https://shop.test/products/shoes/red-42#top"}},
                          "/products/shoes/\xe2\x80\xa6"},
                         // With a query, its first key, as the Overview names such a group.
                         {{{"name", "t-3fa9b2"}, {"example", ex}}, "/products/shoes/red-42?x\xe2\x80\xa6"},
                         {{{"name", "3fa9b2c0"}, {"example", "https://shop.test/about"}}, "/about"},
                         {{{"name", "t-3fa9b2"}, {"example", "https://shop.test/"}}, "/"},
                         {{{"name", "t-3fa9b2"}, {"example", "https://shop.test"}}, "/"},
                         {{{"name", "t-3fa9b2"}, {"example", "ftp://shop.test/a/b"}}, "t-3fa9b2"},
                         {{{"name", "T-3FA9B2"}, {"example", ex}}, "T-3FA9B2"},
                         {{{"name", "abc12"}, {"example", ex}}, "abc12"},
                         {{{"name", "t-3fa9b2"}, {"example", "http://shop.test//blog//2024//"}}, "/blog/\xe2\x80\xa6"},
                         {{{"example", "https://shop.test/a%20b/c"}}, "/a%20b/\xe2\x80\xa6"}})
    EXPECT_EQ(vs::group_label(c.t), c.want) << c.t.dump();
}

TEST(SheetRules, Indexability) {
  // Indexable as it stands, so each case below changes one field and the result can be put down to
  // that field.
  const Json base = {{"url", "https://shop.test/a"}, {"status", 200}, {"content_type", "text/html"}};
  // Builds a page from the base record. A null in the patch removes the field instead of storing
  // null, which is how the table expresses a page with no status.
  auto with = [&](const Json& patch) {
    Json p = base;
    for (auto& [k, v] : patch.items()) {
      if (v.is_null())
        p.erase(k);
      else
        p[k] = v;
    }
    return p;
  };
  struct Case {
    Json patch;
    std::string word, why;
  };
  // A status that is not a number reads as no response, even the text "200". 204 passes here,
  // although the HTML list in prepare() takes 200 alone. The content type is matched by case,
  // while the robots word is not. A canonical may differ from the URL by a trailing slash or
  // blanks around it, but a difference in letter case or scheme makes the page canonicalized.
  for (const Case& c : std::vector<Case>{{Json::object(), "Indexable", ""},
                                         {{{"status", 0}}, "Not Indexable", "No response"},
                                         {{{"status", nullptr}}, "Not Indexable", "No response"},
                                         {{{"status", "200"}}, "Not Indexable", "No response"},
                                         {{{"status", 301}}, "Not Indexable", "Redirect (301)"},
                                         {{{"status", 399}}, "Not Indexable", "Redirect (399)"},
                                         {{{"status", 404}}, "Not Indexable", "Error (404)"},
                                         {{{"status", 503}}, "Not Indexable", "Error (503)"},
                                         {{{"status", 204}}, "Indexable", ""},
                                         {{{"content_type", "application/pdf"}}, "Not Indexable", "Not HTML"},
                                         {{{"content_type", "text/HTML"}}, "Not Indexable", "Not HTML"},
                                         {{{"content_type", "application/xhtml+xml"}}, "Indexable", ""},
                                         {{{"robots", "NOINDEX, follow"}}, "Not Indexable", "Noindex"},
                                         {{{"canonical", "https://shop.test/a/"}}, "Indexable", ""},
                                         {{{"canonical", "  https://shop.test/a  "}}, "Indexable", ""},
                                         {{{"canonical", "   "}}, "Indexable", ""},
                                         {{{"canonical", "https://shop.test/A"}}, "Not Indexable", "Canonicalized"},
                                         {{{"canonical", "http://shop.test/a"}}, "Not Indexable", "Canonicalized"}}) {
    // Judged twice below, as the pack's JSON and as the cut-down Page, so the two forms cannot
    // drift apart.
    const Json rec = with(c.patch);
    const auto [word, why] = vs::indexability(rec);
    EXPECT_EQ(word, c.word) << c.patch.dump();
    EXPECT_EQ(why, c.why) << c.patch.dump();
    // The record the build keeps of the page reads the same.
    EXPECT_EQ(vs::indexability(vs::Page::of(rec)), std::pair(c.word, c.why)) << c.patch.dump();
  }
  // A canonical to compare needs the page's URL.
  const Json no_url = {{"status", 200}, {"content_type", "text/html"}, {"canonical", "x"}};
  // The canonical "x" is what makes the URL necessary here; both forms of the record have to
  // refuse it.
  EXPECT_THROW(vs::indexability(no_url), core::Error);
  EXPECT_THROW(vs::indexability(vs::Page::of(no_url)), core::Error);
}

// The record the build keeps of a page reads each field as the pack's record
// does: a text as text() gives it (a number as its JSON text, null and a
// missing field as ""), whether the field is there, the numbers as they
// stand, and the URL for its look-ups; a page without a URL, or one that is
// no text, is refused where the URL is needed.
TEST(SheetRules, AKeptPageReadsAsItsRecord) {
  // Each odd value covers one way of reading: h1 is a number in a text field and reads as "42",
  // depth is text in a number field and stays text, description is there but empty, canonical is
  // null, robots and ms are missing, and extra is a field that Page does not keep.
  const Json rec = {{"url", "https://shop.test/a"}, {"status", 200},        {"title", "Caf\u00e9 \"A\""},
                    {"description", ""},            {"h1", 42},             {"canonical", nullptr},
                    {"size", 1.5},                  {"depth", "3"},         {"group", "blog"},
                    {"redirect_to", nullptr},       {"render_need", "server"}, {"extra", "left behind"}};
  const vs::Page p = vs::Page::of(rec);
  // Runs over the lists in Page itself, so a field added there is compared with the raw record
  // without a change to this loop. Fields missing from the record are compared as well.
  for (const char* key : vs::Page::TEXTS)
    EXPECT_EQ(vs::fields::text(p, key), vs::fields::text(rec, key)) << key;
  for (const char* key : vs::Page::VALUES) EXPECT_EQ(vs::fields::member(p, key), vs::fields::member(rec, key)) << key;
  // An empty text still counts as held, because the bit marks a value that is not null. That is
  // what tells "description" apart from "canonical", though both read as "".
  EXPECT_TRUE(p.holds("description"));
  EXPECT_FALSE(p.holds("canonical"));
  EXPECT_FALSE(p.holds("robots"));
  // A number field has no bit of its own; holds() looks at the value instead.
  EXPECT_TRUE(p.holds("status"));
  EXPECT_FALSE(p.holds("ms"));
  EXPECT_EQ(vs::fields::need(p, "url", "a page"), "https://shop.test/a");
  // The name is in neither list, so text() falls through to get(), which gives null, and null
  // reads as "". The value in the record was left behind by Page::of().
  EXPECT_EQ(vs::fields::text(p, "extra"), "");
  // A text is read as one, never as a value that would read as missing.
  EXPECT_THROW(vs::fields::member(p, "title"), core::Error);
  // Page::of() keeps the number 7 as the text "7", so the URL is not empty. need() refuses it all
  // the same, because the bit for a string is not set.
  for (const Json& url : {Json(nullptr), Json(7)}) {
    Json r = rec;
    r["url"] = url;
    EXPECT_THROW(vs::fields::need(vs::Page::of(r), "url", "a page"), core::Error) << url;
  }
}

TEST(SheetRules, LibraryAndPropertyCodeFallBackToEmpty) {
  // The folder starts without a settings file, and the check for that case has to run before the
  // first write below.
  const auto dir = vekra_test::fresh_dir("sheet_data");
  EXPECT_EQ(vs::prop_code("shop.test", ""), "");
  EXPECT_EQ(vs::prop_code("shop.test", dir.string()), "");  // no settings file
  core::fs::write_atomic(dir / "crawl-settings.json",
                         R"({"properties": {"shop.test": {"code": "SHOP"}, "blank.test": {"code": ""}}})");
  // A code is found by the exact host. An empty code and a host that is not listed look the same
  // to the caller: both give "".
  EXPECT_EQ(vs::prop_code("shop.test", dir.string()), "SHOP");
  EXPECT_EQ(vs::prop_code("blank.test", dir.string()), "");
  EXPECT_EQ(vs::prop_code("other.test", dir.string()), "");
  // Valid JSON of the wrong shape, an array where an object belongs, counts as having no settings
  // rather than as an error.
  core::fs::write_atomic(dir / "crawl-settings.json", "[1, 2]");
  EXPECT_EQ(vs::prop_code("shop.test", dir.string()), "");
}

// A pack with the fields the rules read, and its tallies.
Json pack_of(const Json& patch) {
  // Each list starts empty, so a test names just the fields it is about.
  Json d = {{"site", "https://www.shop.test/"}, {"pages", Json::array()},    {"templates", Json::array()},
            {"checks", Json::array()},          {"findings", Json::array()}, {"tickets", Json::array()}};
  // A patched field replaces the default whole; lists are not merged.
  for (auto& [k, v] : patch.items()) d[k] = v;
  return d;
}

// A pack read as a stream, and the build's tallies of it.
struct Prepared {
  // Keeps the stream beside its tallies because the tallies point into it. The empty data folder
  // means that no property code is looked up in these tests.
  explicit Prepared(const Json& d, Json L = Json::object())
      : s(vekra_pack::Stream::of(d)), t(vs::prepare(s, std::move(L), "")) {}
  // Must be declared before t: members are built in the order of their declaration, and t is
  // prepared from s.
  vekra_pack::Stream s;
  vs::Tallies t;
};

TEST(SheetRules, SiteAndHost) {
  struct Case {
    Json site;
    std::string site_text, host;
  };
  for (const Case& c : std::vector<Case>{{nullptr, "", ""},
                                         {"https://www.shop.test/en/", "www.shop.test/en", "shop.test"},
                                         {"http://www.www.shop.test", "www.www.shop.test", "www.shop.test"},
                                         {"shop.test/a", "shop.test/a", "shop.test"},
                                         {"https://shop.test:8443/", "shop.test:8443", "shop.test:8443"},
                                         {"HTTPS://WWW.Shop.test/", "HTTPS://WWW.Shop.test", "HTTPS:"},
                                         {"https://WWW.Shop.test", "WWW.Shop.test", "WWW.Shop.test"}}) {
    const Prepared pr(pack_of({{"site", c.site}}));
    const vs::Tallies& t = pr.t;
    EXPECT_EQ(t.site, c.site_text) << c.site.dump();
    EXPECT_EQ(t.host, c.host) << c.site.dump();
  }
}

TEST(SheetRules, LookUpsAndSeverityRollUps) {
  // One entry has a category that should win over the pack's, the other an empty category that
  // should not.
  const Json L = {{"lib-cat", {{"category", "Library"}, {"title", "Library title"}}},
                  {"empty-cat", {{"category", ""}, {"title", "A"}}}};
  // The three pages stand for a group with a template, an empty group, and a group no template
  // describes. "mixed" gets a lesser severity before a graver one, and "one-fail" gets its fail
  // last, so a roll-up that kept the first severity would show.
  const Json d = pack_of(
      {{"pages",
        {{{"url", "u1"}, {"group", "g1"}}, {{"url", "u2"}, {"group", ""}}, {{"url", "u3"}, {"group", "nowhere"}}}},
       {"templates", {{{"name", "g1"}, {"example", "https://shop.test/x"}}}},
       {"checks",
        {{{"check_id", "lib-cat"}, {"category", "Pack"}, {"title", ""}},
         {{"check_id", "empty-cat"}, {"category", "Speed"}, {"title", "B"}}}},
       {"findings",
        {{{"check_id", "mixed"}, {"url", "u1"}, {"severity", "advisory"}},
         {{"check_id", "odd"}, {"url", "u1"}, {"severity", "info"}},
         {{"check_id", "mixed"}, {"url", "u2"}, {"severity", "review"}},
         {{"check_id", "one-fail"}, {"url", "u2"}, {"severity", "optional"}},
         {{"check_id", "one-fail"}, {"url", "u3"}, {"severity", "fail"}}}}});
  const Prepared pr(d, L);
  const vs::Tallies& t = pr.t;
  EXPECT_EQ(t.G(*t.pages[0]), "g1");
  EXPECT_EQ(t.G(*t.pages[1]), "Other Pages");
  EXPECT_EQ(t.G(*t.pages[2]), "Other Pages");
  // In order: the library beats the pack, an empty library value yields to the pack, and a check
  // known to neither falls back to the id before its hyphen, or to the whole id without one.
  EXPECT_EQ(t.cat("lib-cat"), "Library");
  EXPECT_EQ(t.cat("empty-cat"), "Speed");
  EXPECT_EQ(t.cat("perf-lcp"), "perf");
  EXPECT_EQ(t.cat("canonical"), "canonical");
  // Titles look the other way round. The pack's empty title yields to the library's, while the
  // pack's "B" beats the library's "A".
  EXPECT_EQ(t.title_of("lib-cat"), "Library title");
  EXPECT_EQ(t.title_of("empty-cat"), "B");
  EXPECT_EQ(t.title_of("perf-lcp"), "perf-lcp");
  std::vector<std::string> order;
  for (const auto& [cid, fs] : t.fby) order.push_back(cid);
  // The order of first findings, not of names or severities. "mixed" has two findings but one
  // place.
  EXPECT_EQ(order, (std::vector<std::string>{"mixed", "odd", "one-fail"}));
  EXPECT_EQ(t.worst.at("mixed"), 1);
  EXPECT_EQ(t.sev_of.at("mixed"), "review");
  // "info" is no severity the sheets have a word for; it ranks with review and is shown as one.
  EXPECT_EQ(t.sev_of.at("odd"), "review");
  EXPECT_EQ(t.worst.at("one-fail"), 0);
  EXPECT_EQ(t.sev_of.at("one-fail"), "fail");
  // The check has no findings, so this is the fallback value and not a stored rank.
  EXPECT_EQ(t.worst_of("nothing"), 9);
  // Only "fail" counts as Must Fix on a URL; every finding counts as a flag.
  EXPECT_EQ(t.per_url.at("u1"), 2);
  // Uses count() because a page without a fail has no entry at all, rather than an entry of 0.
  EXPECT_EQ(t.mf_url.count("u1"), 0u);
  EXPECT_EQ(t.mf_url.at("u3"), 1);

  // A page record without an address is left out of the build; a record
  // without another field the build needs stops it, naming the field.
  EXPECT_NO_THROW(Prepared pr(pack_of({{"pages", {{{"status", 200}}}}})));
  // One pack each for a finding without severity, a finding without a check id, a template without
  // a name and an open ticket without a check id. The ticket has to be open, since prepare() drops
  // the others before it orders them.
  for (const Json& bad : {pack_of({{"findings", {{{"check_id", "a"}, {"url", "u"}}}}}),
                          pack_of({{"findings", {{{"url", "u"}, {"severity", "fail"}}}}}),
                          pack_of({{"templates", {{{"pages", 3}}}}}),
                          pack_of({{"tickets", {{{"state", "open"}, {"severity", "fail"}}}}})})
    EXPECT_THROW(Prepared pr(bad), core::Error) << bad.dump();
}

// Adds the field n to the id where there is one, so that several findings of one check can be told
// apart: "ff" with n 5 reads "ff5".
std::vector<std::string> ids(const std::vector<const Json*>& v, const char* key = "check_id") {
  std::vector<std::string> out;
  for (const Json* j : v) out.push_back(j->at(key).get<std::string>() + (j->contains("n") ? (*j)["n"].dump() : ""));
  return out;
}
// The URLs of page records, in order.
std::vector<std::string> ids(const std::vector<const vs::Page*>& v, const char* key) {
  std::vector<std::string> out;
  for (const vs::Page* p : v) out.push_back(p->text(key));
  return out;
}
// The pointers last as long as v, which covers the call below; the result holds copies of the
// texts.
std::vector<std::string> ids(const std::vector<Json>& v) {
  std::vector<const Json*> at;
  for (const Json& j : v) at.push_back(&j);
  return ids(at);
}
// The Flags order as a list; every place is given once, the findings come
// in pack order.
std::vector<Json> flag_order(const vs::Tallies& t, const vekra_pack::Stream& s, size_t limit) {
  // A plain reading of the same stream, used as the reference for the order in which findings must
  // arrive.
  std::vector<Json> pack_order;
  s.each_finding([&](const Json& f) { pack_order.push_back(f); });
  std::vector<std::optional<Json>> at;
  size_t next = 0;
  // The callback moves one cursor forward through pack_order to the finding it was given. Findings
  // may be skipped, as a limit does, but one that comes too early or twice runs the cursor off the
  // end and fails.
  vs::flag_order(t, s, limit, [&](size_t place, const Json& f) {
    while (next < pack_order.size() && pack_order[next] != f) ++next;
    EXPECT_LT(next++, pack_order.size()) << "a finding out of pack order: " << f.dump();
    // Places do not arrive in rising order, so the list grows to the highest place seen. A gap
    // that is never filled stays empty and is caught below.
    if (place >= at.size()) at.resize(place + 1);
    EXPECT_FALSE(at[place]) << "place " << place << " given twice";
    at[place] = f;
  });
  std::vector<Json> out;
  // An empty entry is reported and replaced by null, so the list keeps its length and later places
  // do not shift.
  for (auto& f : at) {
    EXPECT_TRUE(f) << "a place left out";
    out.push_back(f ? *f : Json());
  }
  return out;
}

// Flags of many checks and URLs in a scrambled order: the leading ones of
// the whole order come out the same whatever the limit, also when the pass
// has to drop keys on the way.
TEST(SheetRules, TheLeadingFlagsOfAManyFlagCrawl) {
  Json findings = Json::array();
  const char* sevs[] = {"review", "fail", "advisory", "optional"};
  // The multipliers share no factor with 13, 17 or 4, so checks, URLs and severities all vary in a
  // scrambled but repeatable way: i = 1 gives c-7, u14 and optional. No two of the 400 findings
  // share all three, and n names each one.
  for (int i = 0; i < 400; ++i)
    findings.push_back({{"check_id", "c-" + std::to_string(i * 7 % 13)},
                        {"url", "u" + std::to_string(i * 31 % 17)},
                        {"severity", sevs[i * 11 % 4]},
                        {"n", i}});
  const Prepared pr(pack_of({{"findings", findings}}));
  // With no real limit no key is dropped, so this is the whole order against which the limited
  // runs are measured.
  const std::vector<std::string> all = ids(flag_order(pr.t, pr.s, SIZE_MAX));
  ASSERT_EQ(all.size(), 400u);
  // Keys are trimmed during the pass once there are 2 * limit + 64 of them: at 66 for a limit of
  // 1, 74 for 5 and 192 for 64. For 200 and 399 that number is above the 400 findings, so only the
  // last trim after the pass does the work.
  for (size_t limit : {1, 5, 64, 200, 399})
    EXPECT_EQ(ids(flag_order(pr.t, pr.s, limit)),
              std::vector<std::string>(all.begin(), all.begin() + static_cast<long>(limit)))
        << limit;
}

TEST(SheetRules, TheSevenRowOrders) {
  // One pack feeds all the orders. Tickets 5 and 6 must drop out, as "Open" is not "open". Ticket
  // 4 has no severity and ranks with the reviews, and ticket 7 has no URL count and counts as 0.
  // Pages p-b, p-d and p-g have two flags each, so their inlinks decide. n tells the findings of
  // "ff" apart.
  const Json d =
      pack_of({{"tickets",
                {{{"key", "1"}, {"state", "open"}, {"severity", "review"}, {"urls", 3}, {"check_id", "b-1"}},
                 {{"key", "2"}, {"state", "open"}, {"severity", "fail"}, {"urls", 1}, {"check_id", "z-9"}},
                 {{"key", "3"}, {"state", "open"}, {"severity", "fail"}, {"urls", 5}, {"check_id", "z-9"}},
                 {{"key", "4"}, {"state", "open"}, {"urls", 3}, {"check_id", "a-1"}},
                 {{"key", "5"}, {"state", "Open"}, {"severity", "fail"}, {"urls", 9}, {"check_id", "c-1"}},
                 {{"key", "6"}, {"state", "closed"}, {"severity", "fail"}, {"urls", 9}, {"check_id", "c-1"}},
                 {{"key", "7"}, {"state", "open"}, {"severity", "review"}, {"check_id", "a-0"}},
                 {{"key", "8"}, {"state", "open"}, {"severity", "fail"}, {"urls", 2}, {"check_id", "IN-9"}},
                 {{"key", "9"}, {"state", "open"}, {"severity", "fail"}, {"urls", 2}, {"check_id", "IN-010"}}}},
               {"pages",
                {{{"url", "p-a"}, {"inlinks", 5}, {"status", 200}},
                 {{"url", "p-b"}, {"status", 301}, {"inlinks", 3}},
                 {{"url", "p-c"}, {"status", 0}, {"inlinks", 12}},
                 {{"url", "p-d"}, {"status", 204}},
                 {{"url", "p-e"}, {"status", 404}},
                 {{"url", "p-f"}, {"status", "301"}},
                 {{"url", "p-g"}, {"inlinks", 9}, {"status", 200}}}},
               {"templates",
                {{{"name", "small"}, {"pages", 2}},
                 {{"name", "none"}},
                 {{"name", "big"}, {"pages", 40}},
                 {{"name", "big2"}, {"pages", 40}}}},
               {"checks", {{{"check_id", "Zc"}, {"category", "C2"}}, {{"check_id", "ac"}, {"category", "C3"}}}},
               {"findings",
                {{{"check_id", "b-x"}, {"url", "p-g"}, {"severity", "review"}, {"n", 1}},
                 {{"check_id", "a-x"}, {"url", "p-g"}, {"severity", "review"}, {"n", 2}},
                 {{"check_id", "adv"}, {"url", "p-b"}, {"severity", "advisory"}, {"n", 3}},
                 {{"check_id", "ff"}, {"url", "p-b"}, {"severity", "advisory"}, {"n", 4}},
                 {{"check_id", "ff"}, {"url", "p-a"}, {"severity", "fail"}, {"n", 5}},
                 {{"check_id", "ff"}, {"url", "p-a"}, {"severity", "advisory"}, {"n", 6}},
                 {{"check_id", "Zc"}, {"url", "p-d"}, {"severity", "review"}, {"n", 7}},
                 {{"check_id", "ac"}, {"url", "p-d"}, {"severity", "review"}, {"n", 8}}}}});
  const Prepared pr(d);
  const vs::Tallies& t = pr.t;
  // Tickets: rank, most URLs, check id as text (IN-010 before IN-9), pack order.
  EXPECT_EQ(ids(t.tk, "key"), (std::vector<std::string>{"3", "9", "8", "2", "4", "1", "7"}));
  // Issues: worst rank, distinct URLs, id (upper case before lower).
  EXPECT_EQ(vs::issue_order(t), (std::vector<std::string>{"ff", "Zc", "a-x", "ac", "b-x", "adv"}));
  // URLs: Must Fix flags, flags, inlinks, pack order.
  EXPECT_EQ(ids(vs::url_order(t), "url"), (std::vector<std::string>{"p-a", "p-g", "p-b", "p-d", "p-c", "p-e", "p-f"}));
  // Flags: own rank, the check's worst, check id, URL, pack order; a lesser flag
  // of a check with a Must Fix flag comes first within its rank.
  const std::vector<std::string> flags = {"ff5", "Zc7", "a-x2", "ac8", "b-x1", "ff6", "ff4", "adv3"};
  // The one fail leads. The reviews follow by check id, upper case first. Of the advisories, ff6
  // and ff4 come before adv3 because their check also has a fail, and ff6 goes ahead of ff4
  // because p-a sorts before p-b.
  EXPECT_EQ(ids(flag_order(t, pr.s, SIZE_MAX)), flags);
  // A limit keeps the leading flags of that order.
  for (size_t limit : {0, 1, 3, 7, 8, 9})
    EXPECT_EQ(ids(flag_order(t, pr.s, limit)),
              std::vector<std::string>(flags.begin(), flags.begin() + static_cast<long>(std::min<size_t>(limit, 8))))
        << limit;
  std::vector<std::string> groups;
  for (const auto& [name, tm] : vs::group_order(t)) groups.push_back(name);
  // "big" and "big2" both have 40 pages and keep the order of the templates; "none" has no count,
  // reads as 0 and goes last.
  EXPECT_EQ(groups, (std::vector<std::string>{"big", "big2", "small", "none"}));
  // Redirects & Errors: not a whole-number status, 0, or 300 and more; most inlinks, then URL.
  EXPECT_EQ(ids(vs::bad_order(t), "url"), (std::vector<std::string>{"p-c", "p-b", "p-e", "p-f"}));
  const auto cats = vs::category_order(t);
  std::vector<std::string> names;
  for (const auto& [c, pair] : cats)
    names.push_back(c + " " + std::to_string(pair.first) + "/" + std::to_string(pair.second));
  // "ff" has three findings but counts once, by its worst severity. The advisory check "adv"
  // counts in the second number. Zc and ac take their categories from the pack's checks, the rest
  // from the start of their ids. The five ties stay in the order their first findings came.
  EXPECT_EQ(names, (std::vector<std::string>{"ff 1/0", "b 0/1", "a 0/1", "adv 0/1", "C2 0/1", "C3 0/1"}));
}

TEST(SheetRules, CategoriesSortByMustFixThenReviewKeepingFirstCount) {
  // Pairs (2, 0), (0, 7), (2, 3) first counted in that order.
  Json findings = Json::array();
  // Makes n different checks with one finding each, because category_order() counts checks. An id
  // such as "C-fail0" has no check record, so its category is the part before the hyphen.
  auto add = [&](const std::string& cat, int n, const char* s) {
    for (int i = 0; i < n; ++i)
      findings.push_back({{"check_id", cat + "-" + s + std::to_string(i)}, {"url", "u"}, {"severity", s}});
  };
  add("A", 2, "fail");
  add("B", 7, "review");
  add("C", 2, "fail");
  // Advisory checks count in the second number together with reviews, which gives C its (2, 3).
  add("C", 3, "advisory");
  const Json d = pack_of({{"findings", findings}});
  std::vector<std::string> names;
  const Prepared pr(d);
  for (const auto& [c, pair] : vs::category_order(pr.t)) names.push_back(c);
  // C and A tie on two Must Fix checks and C's three others decide. B's seven reviews do not
  // outweigh a single Must Fix check.
  EXPECT_EQ(names, (std::vector<std::string>{"C", "A", "B"}));
}

TEST(SheetRules, TheOverviewCards) {
  // A page that counts as HTML and indexable unless `more` overrides a field or adds one.
  auto html = [](int i, const Json& more = Json::object()) {
    Json p = {{"url", "https://shop.test/" + std::to_string(i)}, {"status", 200}, {"content_type", "text/html"}};
    for (auto& [k, v] : more.items()) p[k] = v;
    return p;
  };
  // Makes `of` HTML pages, of which the first `indexable` stay indexable and the rest are marked
  // noindex.
  auto build = [&](int indexable, int of) {
    Json pages = Json::array();
    for (int i = 0; i < of; ++i) pages.push_back(html(i, i < indexable ? Json::object() : Json{{"robots", "noindex"}}));
    return pages;
  };
  // Flattens each card to one text with label, value, caption and colour, so a failed comparison
  // shows the whole card. The tallies live just for this call, so the texts are copied out.
  auto values = [](const Json& d) {
    const Prepared pr(d);
    const vs::Tallies& t = pr.t;
    std::vector<std::string> out;
    for (const vs::Card& c : vs::cards(t))
      out.push_back(c.label + " " + core::text::format_g(c.value, 10) + " " + c.sub + " " + std::string(c.color));
    return out;
  };
  // 8 of 10 indexable is green, 7 of 10 amber; no HTML page at all is amber too.
  EXPECT_EQ(values(pack_of({{"pages", build(8, 10)}}))[1], "INDEXABLE 8 80% of the HTML pages 1E7B45");
  EXPECT_EQ(values(pack_of({{"pages", build(7, 10)}}))[1], "INDEXABLE 7 70% of the HTML pages 9A5B00");
  // With no pages at all, the share is "0%", the median is 0, and the counts of problems are
  // green.
  const auto none = values(pack_of({}));
  EXPECT_EQ(none, (std::vector<std::string>{
                      "HTML PAGES 0 of 0 URLs, answering 200 1E1B3A", "INDEXABLE 0 0% of the HTML pages 9A5B00",
                      "MUST FIX TICKETS 0 fix these first 1E7B45", "REVIEW TICKETS 0 worth a look 1E7B45",
                      "4XX AND 5XX 0 URLs answering an error 1E7B45", "REDIRECTS 0 URLs answering 3xx 1E7B45",
                      "MEDIAN RESPONSE 0 milliseconds, HTML pages 1E1B3A",
                      "NEED JAVASCRIPT 0 HTML pages without their content in the HTML 1E7B45"}));
  // Errors and redirects count whole-number statuses only; the median is the
  // upper middle of the HTML pages' times; a PDF answering 200 is no HTML page.
  Json pages = {html(1, {{"ms", 120}}), html(2, {{"ms", 80}, {"render_need", "javascript"}}), html(3, {{"ms", 300}}),
                html(4, {{"ms", 200}}), html(5, {{"ms", "fast"}})};
  // These six make 11 URLs together with the five HTML pages. "t301" has its status as text and
  // "none" has no status: both count as URLs, but not as redirects or errors.
  pages.push_back({{"url", "u404"}, {"status", 404}});
  pages.push_back({{"url", "u503"}, {"status", 503}});
  pages.push_back({{"url", "u301"}, {"status", 301}});
  pages.push_back({{"url", "t301"}, {"status", "301"}});
  pages.push_back({{"url", "none"}});
  pages.push_back(
      {{"url", "pdf"}, {"status", 200}, {"content_type", "application/pdf"}, {"render_need", "javascript"}});
  Json tickets = Json::array();
  // Only the two exact "fail" and the one exact "review" are counted; "Fail", "advisory" and
  // "info" add to neither card. All share one check id, which shows that tickets are counted, not
  // checks.
  for (const char* sev : {"fail", "fail", "review", "Fail", "advisory", "info"})
    tickets.push_back({{"key", sev}, {"check_id", "X"}, {"severity", sev}, {"state", "open"}});
  tickets.push_back({{"key", "closed"}, {"check_id", "X"}, {"severity", "fail"}, {"state", "closed"}});
  const auto v = values(pack_of({{"pages", pages}, {"tickets", tickets}}));
  EXPECT_EQ(v[0], "HTML PAGES 5 of 11 URLs, answering 200 1E1B3A");
  EXPECT_EQ(v[2], "MUST FIX TICKETS 2 fix these first C0262D");
  EXPECT_EQ(v[3], "REVIEW TICKETS 1 worth a look 9A5B00");
  EXPECT_EQ(v[4], "4XX AND 5XX 2 URLs answering an error C0262D");
  EXPECT_EQ(v[5], "REDIRECTS 1 URLs answering 3xx 9A5B00");
  // The times are 80, 120, 200 and 300 once "fast" is left out, and the upper middle is 200.
  EXPECT_EQ(v[6], "MEDIAN RESPONSE 200 milliseconds, HTML pages 1E1B3A");
  // The PDF also says "javascript", but this card looks through the HTML pages alone.
  EXPECT_EQ(v[7], "NEED JAVASCRIPT 1 HTML pages without their content in the HTML C0262D");
}

TEST(SheetStyleKit, HeadFinishLinkRowFontAndChips) {
  vekra_workbook::Workbook wb;
  vekra_workbook::Sheet& ws = wb.at(0);
  // A width of 0 leaves the column's width unset, as the counts for columns 1 and 2 show below.
  vs::head(ws, 1, {{"A", 12, "a note"}, {"B", 0, ""}});
  EXPECT_EQ(ws.style(1, 1).font, vs::F(9, true, vs::INK));
  EXPECT_EQ(ws.style(1, 1).border.side, "bottom");
  EXPECT_EQ(ws.widths().count(1), 1u);
  EXPECT_EQ(ws.widths().count(2), 0u);

  // The last row equals the header row, so there are no rows of data: no filter and no row format
  // are added, but the panes are still frozen below the header.
  vs::finish(ws, 1, 1, 5);
  EXPECT_EQ(ws.autofilter, "");
  EXPECT_TRUE(ws.formats().empty());
  EXPECT_EQ(ws.freeze, "B2");
  // The filter takes in the header row 3 while the format starts on row 4. The letter "A" moves
  // the freeze to the first column, so rows stay fixed but no column does.
  vs::finish(ws, 3, 10, 4, "A");
  EXPECT_EQ(ws.autofilter, "A3:D10");
  ASSERT_EQ(ws.formats().size(), 1u);
  EXPECT_EQ(ws.formats()[0].range, "A4:D10");
  EXPECT_EQ(ws.freeze, "A4");
  // Row 5 to row 4 is an empty range and adds nothing, so after both calls there is one format
  // more, the one for the single row 2.
  vs::body(ws, 5, 4, 3);
  vs::body(ws, 2, 2, 3);
  EXPECT_EQ(ws.formats().back().range, "A2:C2");
  EXPECT_EQ(ws.formats().size(), 2u);

  for (const char* url : {"HTTPS://shop.test/", "mailto:a@shop.test", "ftp://shop.test/", ""}) {
    vs::link(ws, 5, 1, url, std::string("shown"));
    EXPECT_FALSE(ws.link(5, 1)) << url;
    EXPECT_EQ(std::get<std::string>(ws.value(5, 1)), "shown");
  }
  // A target that starts with "#" leads to a place in the workbook itself; it is accepted and the
  // cell takes the link font.
  vs::link(ws, 5, 2, "#'Action Plan'!A9", std::string("Open"));
  ASSERT_TRUE(ws.link(5, 2));
  EXPECT_EQ(ws.style(5, 2).font, vs::F(10, false, vs::LINKC));

  // Three starting points for row_font(): cell 1 has no font, cell 2 has one chosen on purpose,
  // and cell 3 carries Calibri 11. The first and third get the kit's font and the second keeps its
  // own, so special fonts may be set before the row is finished.
  ws.set_font(6, 2, vs::F(10, true, vs::RED));
  ws.set_font(6, 3, {.name = "Calibri", .size = 11});
  vs::row_font(ws, 6, 3);
  EXPECT_EQ(ws.style(6, 1).font, vs::F());
  EXPECT_EQ(ws.style(6, 2).font, vs::F(10, true, vs::RED));
  EXPECT_EQ(ws.style(6, 3).font, vs::F());

  // The next three calls get a last row above their first, as a sheet without data would give, and
  // must add no format.
  const size_t before = ws.formats().size();
  vs::chips(ws, "D", 2, 1, {{"Indexable", vs::GREEN, "E3F4EA"}});
  vs::sev_chips(ws, "D", 3, 2);
  vs::status_colors(ws, "D", 3, 2);
  EXPECT_EQ(ws.formats().size(), before);
  vs::chips(ws, "D", 2, 9, {{"Indexable", vs::GREEN, "E3F4EA"}, {"Not Indexable", vs::GREY, "F1F2F6"}});
  EXPECT_EQ(ws.formats()[before].range, "D2:D9");
  // The text to match is written as a formula, so it needs its own double quotes inside the
  // string.
  EXPECT_EQ(ws.formats()[before].formulas, std::vector<std::string>{"\"Indexable\""});
  vs::status_colors(ws, "B", 2, 2);
  vs::status_colors(ws, "B", 2, 2);
  // Two formats come from the chips and three from each status_colors() call, 2 + 3 + 3. Calling
  // it again on the same range adds its formats again instead of replacing them, and a range of
  // one row is not taken for an empty one.
  EXPECT_EQ(ws.formats().size(), before + 8);
  EXPECT_EQ(ws.formats().back().range, "B2:B2");
}

}  // namespace
