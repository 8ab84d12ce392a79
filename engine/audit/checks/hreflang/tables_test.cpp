// The group's tables, code validation, and the URL-form comparison of
// redirect ends.
#include <gtest/gtest.h>

#include "checks/hreflang/analysis.h"
#include "checks/hreflang/hreflang.h"

namespace hr = checks::hreflang;

namespace {

// ASSERT_EQ on the rule count comes first because front() and back() on an empty table would be
// undefined behaviour. Thirty-seven rules ending at HR-042 mean that the identifiers are not
// consecutive, so a rule's position must not be derived from its number.
TEST(Tables, RuleTablesAndCountries) {
  ASSERT_EQ(hr::EXPECT().size(), 37u);
  EXPECT_EQ(hr::EXPECT().front().id, "HR-001");
  EXPECT_EQ(hr::EXPECT().back().id, "HR-042");
  EXPECT_EQ(hr::SEVERITY().size(), 7u);
  EXPECT_EQ(hr::ISO3166().size(), 249u);
  // The lookup is exact and the set holds upper-case codes, so callers have to fold the case
  // first.
  for (const char* gone : {"UK", "EU", "XK", "uk"}) EXPECT_FALSE(hr::ISO3166().count(gone)) << gone;
  for (const char* in : {"GB", "SS", "AX", "BQ"}) EXPECT_TRUE(hr::ISO3166().count(in)) << in;
}

// Pins both the kind and the full message. The messages quote the code stripped but in its own
// letter case, so " DE_at " is reported as "DE_at". A script is accepted only between language and
// region or at the end: in "de-Latn-Latn" the second "Latn" is judged as a country and fails.
TEST(Tables, CodeProblem) {
  struct Row {
    const char* code;
    const char* kind;  // "" for a valid code
    const char* message;
  };
  const std::vector<Row> rows = {
      {"x-default", "", ""},
      {"X-Default", "", ""},
      {"  x-default ", "", ""},
      {"en_GB", "form", "en_GB: underscore instead of a hyphen"},
      {"en-US-x", "form", "en-US-x: too many subtags"},
      {"sr-Latn-RS", "", ""},
      {"zh-Hant", "", ""},
      {"sr-Latn-RS-x", "form", "sr-Latn-RS-x: too many subtags"},
      {"es-419", "country", "es-419: 419 is not an ISO 3166-1 alpha-2 country"},
      {"en-UK", "country", "en-UK: UK is not an ISO 3166-1 alpha-2 country"},
      {"gb", "language", "gb: gb is not an ISO 639-1 language (a region alone?)"},
      {"eng", "language", "eng: eng is not an ISO 639-1 language"},
      {"de-1234", "country", "de-1234: 1234 is not an ISO 3166-1 alpha-2 country"},
      {"de-Latn-Latn", "country", "de-Latn-Latn: Latn is not an ISO 3166-1 alpha-2 country"},
      {"en-", "country", "en-:  is not an ISO 3166-1 alpha-2 country"},
      {"", "language", ":  is not an ISO 639-1 language"},
      {"   ", "language", ":  is not an ISO 639-1 language"},
      {"EN-us", "", ""},
      {" de-AT ", "", ""},
      {" DE_at ", "form", "DE_at: underscore instead of a hyphen"},
      {" en-XX ", "country", "en-XX: XX is not an ISO 3166-1 alpha-2 country"},
  };
  for (const auto& r : rows) {
    auto p = hr::code_problem(r.code);
    // An empty kind marks a valid code; the continue keeps the checks below from reading an empty
    // result.
    if (!*r.kind) {
      EXPECT_FALSE(p) << "'" << r.code << "' gave " << (p ? p->second : "");
      continue;
    }
    // ASSERT ends the test here, since p is dereferenced next.
    ASSERT_TRUE(p) << "'" << r.code << "'";
    EXPECT_EQ(p->first, r.kind) << r.code;
    EXPECT_EQ(p->second, r.message) << r.code;
  }
}

// The pattern covers a path that is nothing but a locale, with hyphen or underscore and in either
// case; "/" counts too, the empty path does not.
TEST(Tables, LocaleRootAndHtmlLang) {
  for (const char* yes : {"/", "/de", "/de/", "/en-GB/", "/pt_br", "/FR/", "/EN_gb"})
    EXPECT_TRUE(hr::LOCALE_ROOT().search(std::string_view(yes))) << yes;
  for (const char* no : {"", "/de/shop", "/deu/", "/fr/page", "/en-us/about", "/en-us-x/"})
    EXPECT_FALSE(hr::LOCALE_ROOT().search(std::string_view(no))) << no;

  struct Row {
    std::string body;
    // The dash keeps a missing match apart from a lang attribute that is present but empty.
    std::string want;  // "-" for no match
  };
  // The attribute must sit in the html tag itself, yet any name ending in lang is taken, as the
  // xml:lang and data-x-lang rows show.
  const std::vector<Row> rows = {
      {"<!doctype html><HTML class=x LANG='en-GB'><head>", "en-GB"},
      {"<html lang=de_AT>", "de_AT"},
      {"<html>\n<head lang=fr>", "-"},
      {"<html xml:lang=\"nl\">", "nl"},
      {"<html data-x-lang=\"pt\">", "pt"},
      {"<html title=\"\xff\xfe caf\xe9\" lang=\"es\">", "es"},  // bytes that are not UTF-8 before lang
      {"<body lang=en>", "-"},
  };
  for (const auto& r : rows) {
    auto m = hr::HTML_LANG().search(r.body);
    EXPECT_EQ(m ? m->group(1) : "-", r.want) << r.body;
  }
}

TEST(Tables, SameForm) {
  struct Row {
    const char* a;
    const char* b;
    bool same;
  };
  // Scheme, leading www, port, fragment, trailing slashes and path case do not count. The query is
  // compared as written, so reordered parameters or another letter case make the forms differ, as
  // does another subdomain.
  const std::vector<Row> rows = {
      {"https://site.test/de/", "http://www.site.test:8080/de#top", true},
      {"https://SITE.test/De//", "https://site.test/de", true},
      {"https://site.test/de?a=1&b=2", "https://site.test/de?a=1&b=2", true},
      {"https://site.test/de?a=1&b=2", "https://site.test/de?b=2&a=1", false},
      {"https://site.test/de?A=1", "https://site.test/de?a=1", false},
      {"https://site.test/de", "https://site.test/fr", false},
      {"https://shop.site.test/de", "https://site.test/de", false},
  };
  for (const auto& r : rows) EXPECT_EQ(hr::same_form(r.a, r.b), r.same) << r.a << " vs " << r.b;
}

}  // namespace
