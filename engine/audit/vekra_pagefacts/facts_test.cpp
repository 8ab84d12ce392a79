/*
 * Runs the page facts and the international report against small stored crawls whose pages are
 * built around edge cases. Each fixture writes its crawl once per suite, and its tests share that
 * folder together with the page_facts.json cached in it. The tests therefore either accept a
 * cached file or overwrite it themselves, and the expected values hold whichever runs first.
 * Search and analytics rows are inserted straight into the finished crawl's database.
 */
#include "vekra_pagefacts/vekra_pagefacts.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "checks/local/local.h"
#include "core/fs.h"
#include "core/sqlite.h"
#include "tests/fixtures/crawl_runs.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;
using core::Json;
using vekra_test::CrawlFixture;
using vekra_test::runs_dir;
using vekra_test::stop_message;
using vekra_test::titled_page;

// ---- Page facts and the international report ----

class Facts : public ::testing::Test {
 protected:
  // The crawl has to be stored before its database is opened again for writing, because the source
  // rows go into that same file.
  static void SetUpTestSuite() {
    // One page carries most of the odd spellings: capitals in rel and in the script types, spaces
    // around a language, a type listed twice, a trailing slash on an itemtype, and images that are
    // repeated, inline or loaded through data-src.
    const std::string en = titled_page(
        "<link rel='Alternate' hreflang=' en-GB ' href='/en/'><link rel='alternate stylesheet' hreflang='fr' "
        "href='/fr/'>"
        "<script "
        "type='application/"
        "LD+JSON'>{\"@graph\":[{\"@type\":\"Organization\"},{\"@type\":[\"WebSite\",\"Organization\"]}]}</script>"
        "<script type='Application/ld+json'>{\"@type\":\"Ignored\"}</script>"
        "<div itemscope itemtype='https://schema.org/Product/'></div>"
        "<img src='/logo.png'><img src='/logo.png' alt=' Logo '><img src='data:x' data-src='/d.png'><img "
        "data-src='rel.png'>");
    vekra_test::stored_crawl("facts", "https://s.test/", [&](CrawlFixture& f) {
      // The header repeats the page's own en-GB link and adds es-419 in quotes, so both the
      // duplicate and the quoted form are exercised.
      f.page({.url = "https://s.test/en/",
              .body = en,
              .headers = {
                  {"LINK", "</en/>; rel=alternate; hreflang=en-GB, </es/>; rel=\"alternate\"; hreflang=\"es-419\""}}});
      // The upper-case HREFLANG entry must leave no trace; the image has an alt attribute that is
      // empty, which counts as no text.
      f.page({.url = "https://s.test/es/",
              .body = titled_page("<img src='/logo.png' alt=''>"),
              .headers = {{"Link", "</es/>; rel=alternate; hreflang=es-419, </x/>; HREFLANG=de"}}});
      // Declares itself with an underscore code and as x-default, and is kept out of the index by
      // an upper-case robots value.
      f.page({.url = "https://s.test/gb/",
              .body = titled_page("<link rel=alternate hreflang=en_gb href='/gb/'>"
                                  "<link rel=alternate hreflang=x-default href='/gb/'>"),
              .robots = "NOINDEX, follow"});
      // Not HTML, so it must add a hreflang pair without raising the page count.
      f.page({.url = "https://s.test/file.pdf",
              .ctype = "application/pdf",
              .body = "%PDF",
              .headers = {{"Link", "<https://s.test/file.pdf>; rel=alternate; hreflang=de"}}});
      // source_gsc is left unset on purpose, so the report has to answer with an empty text for
      // it.
      f.setting("gsc_days", "28");
      f.setting("source_ga4", "not connected");
    });
    auto db = core::sqlite::open_rw(runs_dir() + "/facts/crawl.sqlite");
    db.exec("CREATE TABLE IF NOT EXISTS source_rows(source TEXT, kind TEXT, key TEXT, data TEXT)");
    // Amounts come as numbers and as text. The two gbr rows add up to 7, while the large amounts
    // for atlantis and (not set) would stand out at once if they were counted.
    const char* rows[][4] = {
        {"gsc", "page_country", "https://s.test/en/|gbr", R"({"clicks": 5})"},
        {"gsc", "page_country", "https://s.test/en/|gbr", R"({"clicks": "2"})"},
        {"gsc", "page_country", "https://s.test/en/|usa", R"({"clicks": 9})"},
        {"gsc", "page_country", "https://s.test/en/|atlantis", R"({"clicks": 100})"},
        {"ga4", "landing_country", "https://s.test/es/|MX", R"({"sessions": "3.7"})"},
        {"ga4", "landing_country", "https://s.test/es/|(not set)", R"({"sessions": 50})"},
    };
    for (auto& r : rows)
      db.run("INSERT INTO source_rows VALUES(?,?,?,?)", std::string(r[0]), std::string(r[1]), std::string(r[2]),
             std::string(r[3]));
  }
};

TEST_F(Facts, HreflangTypesAndImages) {
  // The crawl is found although its name has a leading path part.
  Json f = vekra_pagefacts::page_facts(runs_dir(), "x/facts");
  EXPECT_EQ(f["pages"], 3);
  EXPECT_EQ(f["local"], Json::object());
  // Link elements come first, then header entries. en-GB appears twice because the facts keep
  // repeats; removing them is left to the report.
  EXPECT_EQ(f["hreflang"]["https://s.test/en/"],
            Json::parse(R"([["en-GB","https://s.test/en/"],["fr","https://s.test/fr/"],
                            ["en-GB","https://s.test/en/"],["es-419","https://s.test/es/"]])"));
  EXPECT_EQ(f["hreflang"]["https://s.test/es/"], Json::parse(R"([["es-419","https://s.test/es/"]])"));
  EXPECT_EQ(f["hreflang"]["https://s.test/file.pdf"], Json::parse(R"([["de","https://s.test/file.pdf"]])"));
  // Organization appears once although it is declared twice, and Ignored is missing because of the
  // capital A in its script type.
  EXPECT_EQ(f["schema"]["https://s.test/en/"], Json::array({"Organization", "WebSite", "Product"}));
  // Two pages show the logo. The first has one bare and one described copy and so counts as
  // described; the second has none, giving no_alt 1.
  EXPECT_EQ(f["images"]["https://s.test/logo.png"], (Json{{"alt", "Logo"}, {"no_alt", 1}, {"pages", 2}}));
  // A relative data-src resolves against the page's own folder, /en/.
  EXPECT_TRUE(f["images"].contains("https://s.test/en/rel.png"));
  EXPECT_FALSE(f["images"].contains("https://s.test/d.png"));
  EXPECT_EQ(stop_message([] { vekra_pagefacts::page_facts(runs_dir(), ""); }), "no crawl named  in runs/");
}

// The torn text is written after the database, so the file passes the time check and only the
// failed parse can cause the rebuild. The last check makes sure the repaired file also reached the
// disk.
TEST_F(Facts, TornCacheIsRebuilt) {
  const std::string file = runs_dir() + "/facts/page_facts.json";
  vekra_pagefacts::page_facts(runs_dir(), "facts");
  ASSERT_TRUE(fs::exists(file));
  core::fs::write_atomic(file, "{\"hreflang\": {\"ht");
  EXPECT_EQ(vekra_pagefacts::page_facts(runs_dir(), "facts")["pages"], 3);
  EXPECT_TRUE(core::json::try_parse(*core::fs::try_read(file)).is_object());
}

// Local-business summaries: the page's local JSON-LD nodes, at most ten,
// each as the local checks read it, from the rendered copy when there is one.
class LocalFacts : public ::testing::Test {
 protected:
  // Complete except for priceRange, which makes that the single recommended member reported
  // missing. Latitude is text and longitude a number, to show that both keep their form.
  static constexpr const char* DENTIST =
      R"({"@type": "Dentist", "name": " Bright Teeth ", "telephone": "+1 555 0100", "url": "/contact/",)"
      R"( "address": {"@type": "PostalAddress", "streetAddress": "1 Main St", "addressLocality": "Springfield"},)"
      R"( "geo": {"latitude": "40.10", "longitude": -89.6},)"
      R"( "openingHoursSpecification": [{"dayOfWeek": "Monday", "opens": "09:00", "closes": "17:00"}]})";
  static std::string ld(const std::string& json) { return "<script type='application/ld+json'>" + json + "</script>"; }
  static void SetUpTestSuite() {
    std::string twelve = "[";
    // Twelve stores are two more than the limit of ten, so n10 and n11 must be cut.
    for (int i = 0; i < 12; ++i)
      twelve += (i ? "," : "") + std::string(R"({"@type": "Store", "name": "n)") + std::to_string(i) + "\"}";
    twelve += "]";
    vekra_test::stored_crawl("localfacts", "https://biz.test/", [&](CrawlFixture& f) {
      // Three nodes in one graph: an organisation that is not local, the full dentist, and a
      // restaurant with nothing but its type.
      f.page({.url = "https://biz.test/a/",
              .body = titled_page(ld(std::string(R"({"@graph": [{"@type": "Organization", "name": "Org"}, )") +
                                     DENTIST + R"(, {"@type": ["https://schema.org/Restaurant/"]}]})"))});
      f.page({.url = "https://biz.test/chain/", .body = titled_page(ld(twelve))});
      f.page({.url = "https://biz.test/org/", .body = titled_page(ld(R"({"@type": "Organization", "name": "Org"})"))});
      // The stored copy has no markup, so a summary for this page can come only from the rendered
      // one.
      f.page({.url = "https://biz.test/late/",
              .body = titled_page("<p>no markup</p>"),
              .rendered = titled_page(ld(R"({"@type": "Bakery", "name": "Rendered"})"))});
    });
  }
};

TEST_F(LocalFacts, SummariesOfTheLocalNodes) {
  Json f = vekra_pagefacts::page_facts(runs_dir(), "localfacts");
  std::vector<std::string> keys;
  for (const auto& [k, v] : f.items()) keys.push_back(k);
  // Key order is part of what is checked, not just the presence of the keys.
  EXPECT_EQ(keys, (std::vector<std::string>{"hreflang", "schema", "images", "local", "pages"}));
  const Json& local = f["local"];
  // Only pages with a local node are listed; the organisation is not one.
  ASSERT_EQ(local.size(), 3u) << local;
  EXPECT_FALSE(local.contains("https://biz.test/org/"));

  const Json& a = local["https://biz.test/a/"];
  ASSERT_EQ(a.size(), 2u) << a;
  std::vector<std::string> fields;
  for (const auto& [k, v] : a[0].items()) fields.push_back(k);
  EXPECT_EQ(fields, (std::vector<std::string>{"type", "name", "street", "locality", "region", "postal", "country",
                                              "address", "phone", "url", "lat", "lng", "has_hours", "req", "rec"}));
  EXPECT_EQ(a[0]["type"], "Dentist");
  EXPECT_EQ(a[0]["name"], "Bright Teeth");
  EXPECT_EQ(a[0]["street"], "1 Main St");
  EXPECT_EQ(a[0]["locality"], "Springfield");
  EXPECT_EQ(a[0]["phone"], "+1 555 0100");
  EXPECT_EQ(a[0]["url"], "https://biz.test/contact/");  // resolved against the page
  EXPECT_EQ(a[0]["lat"], "40.10");                      // as written
  EXPECT_EQ(a[0]["lng"], -89.6);
  EXPECT_EQ(a[0]["has_hours"], true);
  EXPECT_EQ(a[0]["req"], Json::array());
  EXPECT_EQ(a[0]["rec"], Json::array({"priceRange"}));
  // The summary is the local checks' own record of the node, cut to its keys.
  const Json full = checks::local::node_facts(Json::parse(DENTIST), "https://biz.test/a/").to_json();
  for (const auto& k : fields) EXPECT_EQ(a[0][k], full[k]) << k;
  // A type given as a full address counts by its short name; an empty node
  // misses both required members and every recommended one, the food
  // place's own included.
  EXPECT_EQ(a[1]["type"], "Restaurant");
  EXPECT_EQ(a[1]["req"], Json::array({"name", "address"}));
  EXPECT_EQ(a[1]["rec"], Json::array({"telephone", "url", "geo", "openingHoursSpecification", "priceRange", "menu",
                                      "servesCuisine"}));
  EXPECT_TRUE(a[1]["lat"].is_null());

  const Json& chain = local["https://biz.test/chain/"];
  ASSERT_EQ(chain.size(), 10u);
  EXPECT_EQ(chain[0]["name"], "n0");
  EXPECT_EQ(chain[9]["name"], "n9");
  EXPECT_EQ(local["https://biz.test/late/"][0]["name"], "Rendered");
}

// Plants a file claiming 99 pages, a number the real crawl of 4 cannot produce, so the answer
// shows whether the file was served or rebuilt.
TEST_F(LocalFacts, TheFileIsKeptWhileTheCrawlIsUnchanged) {
  const fs::path dir = fs::path(runs_dir()) / "localfacts";
  const fs::path file = dir / "page_facts.json";
  Json built = vekra_pagefacts::page_facts(runs_dir(), "localfacts");
  ASSERT_TRUE(core::json::parse(*core::fs::try_read(file)).contains("local"));
  const auto db_time = fs::last_write_time(dir / "crawl.sqlite");
  // One planted file: its age against the database, whether it has the local member, and whether
  // it should survive.
  struct Case {
    const char* what;
    std::chrono::seconds offset;  // of the file's time against the database's
    bool with_local;
    bool kept;
  };
  const Case cases[] = {
      {"same time", std::chrono::seconds(0), true, true},
      {"newer", std::chrono::seconds(60), true, true},
      {"a second older", std::chrono::seconds(-1), true, false},
      {"newer, without local", std::chrono::seconds(60), false, false},
  };
  for (const auto& c : cases) {
    Json marked = Json::parse(R"({"hreflang": {}, "schema": {}, "images": {}, "local": {}, "pages": 99})");
    if (!c.with_local) marked.erase("local");
    core::fs::write_atomic(file, core::json::dumps(marked));
    // Has to follow the write, which would otherwise leave the file with the current time and undo
    // the offset.
    fs::last_write_time(file, db_time + c.offset);
    Json got = vekra_pagefacts::page_facts(runs_dir(), "localfacts");
    EXPECT_EQ(got["pages"], c.kept ? 99 : 4) << c.what;
    if (!c.kept) {
      // A rebuild must give the whole of the original facts again, not merely the right page
      // count.
      EXPECT_EQ(got, built) << c.what;
    }
  }
}

// The French target of /en/ makes no version, because no crawled page declares itself as fr.
TEST_F(Facts, InternationalVersions) {
  Json a = vekra_pagefacts::international(runs_dir(), "facts");
  std::vector<std::string> codes;
  for (const auto& v : a["versions"]) codes.push_back(v["code"]);
  // Most pages first, then by code; the PDF declares itself in a header.
  ASSERT_EQ(codes, (std::vector<std::string>{"en-gb", "de", "es-419"}));
  const Json& en = a["versions"][0];
  // en-GB from a link element and the same from a header count once;
  // en_gb of /gb/ folds into the same version.
  EXPECT_EQ(en["region"], "GB");
  EXPECT_EQ(en["pages"], 2);
  // /gb/ belongs to the version but is noindex, leaving /en/ as the one indexable page.
  EXPECT_EQ(en["indexable"], 1);
  EXPECT_EQ(en["urls"], Json::array({"https://s.test/en/", "https://s.test/gb/"}));
  // 5 + 2 from gbr and 9 from usa; the 100 of the unknown country are left out.
  EXPECT_EQ(en["clicks"], 16);
  EXPECT_EQ(en["clicks_by"], Json::parse(R"([["US",9],["GB",7]])"));
  EXPECT_EQ(en["own_clicks"], 7);
  // Zero rather than null, since the version has the region GB but no sessions at all.
  EXPECT_EQ(en["own_sessions"], 0);
  const Json& es = a["versions"][2];
  EXPECT_EQ(es["region"], "");
  // The 419 in es-419 is no two-letter region, so there is no own country to count.
  EXPECT_TRUE(es["own_clicks"].is_null());
  // The text 3.7 is cut to 3, and the 50 sessions without a country are not added.
  EXPECT_EQ(es["sessions"], 3);
  EXPECT_EQ(es["sessions_by"], Json::parse(R"([["MX",3]])"));
  EXPECT_EQ(a["gsc"], true);
  EXPECT_EQ(a["ga4"], true);
  EXPECT_EQ(a["days"], "28");
  EXPECT_EQ(a["ga4_said"], "not connected");
  EXPECT_EQ(a["gsc_said"], "");
  EXPECT_EQ(vekra_pagefacts::vekra_crawl_normalize("mailto:a@b.c"), "mailto:a@b.c");
}
}  // namespace
