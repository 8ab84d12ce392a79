// The shared readers: crawl date, answer fields, unique inlinks, the owner's
// decisions, review states and robots.txt groups.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <limits>
#include <map>
#include <random>

#include "checks/reading/utilities.h"
#include "core/fs.h"
#include "core/sqlite.h"
#include "core/text.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/test_env.h"

namespace rd = checks::reading;
using core::Json;

namespace {

// Sets TZ for the scope of a test and restores the previous value.
class ZoneScope {
 public:
  explicit ZoneScope(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~ZoneScope() {
    if (old_)
      ::setenv("TZ", old_->c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }

 private:
  std::optional<std::string> old_;
};

// 2024-06-01 22:13:00 UTC.
constexpr double LATE_EVENING = 1717279980;
// 2025-01-10 12:00:00 UTC.
constexpr double NOON = 1736510400;

// "key=[a|b] key2=[]" for a compact comparison of groups.
std::string shown(const rd::RobotsGroups& g) {
  std::string out;
  for (const auto& [k, lines] : g.groups) {
    if (!out.empty()) out += " ";
    out += k + "=[" + core::text::join(lines, "|") + "]";
  }
  return out;
}

}  // namespace

TEST(readingUtilities, CrawlDateIsTheLocalDayOfTheStart) {
  struct Case {
    const char* zone;
    std::optional<std::string> started_at;
    std::string want;
  } table[] = {
      // 22:13 UTC is still the same afternoon in Chicago and already the
      // next day two hours east of UTC.
      {"America/Chicago", "1717279980", "2024-06-01"},
      {"Etc/GMT-2", "1717279980", "2024-06-02"},
      {"UTC", " 1717279980.75 ", "2024-06-01"},
      {"Etc/GMT-2", "1.71727998e9", "2024-06-02"},
      // Missing, empty and unusable values give the date of "now".
      {"Etc/GMT-2", std::nullopt, "2025-01-10"},
      {"Etc/GMT-2", "", "2025-01-10"},
      {"Etc/GMT-2", "yesterday", "2025-01-10"},
      {"Etc/GMT-2", "nan", "2025-01-10"},
      {"Etc/GMT-2", "inf", "2025-01-10"},
      {"Etc/GMT-2", "1e300", "2025-01-10"},
      {"UTC", "-62135596800", "0001-01-01"},
  };
  for (const auto& c : table) {
    ZoneScope z(c.zone);
    EXPECT_EQ(rd::crawl_date_of(c.started_at, NOON), c.want) << c.zone << " " << c.started_at.value_or("(none)");
  }
}

TEST(readingUtilities, CrawlDateReadsTheCrawlSetting) {
  auto dir = vekra_test::fresh_dir("reading_crawl_date");
  {
    vekra_test::CrawlFixture f(dir, "https://site.test/");
    f.setting("started_at", "1717279980");
    f.finish();
  }
  checks::base::Crawl c(dir);
  ZoneScope z("Etc/GMT-2");
  EXPECT_EQ(rd::crawl_date(c), "2024-06-02");
  ZoneScope chicago("America/Chicago");
  EXPECT_EQ(rd::crawl_date(c), "2024-06-01");
}

TEST(readingUtilities, AnswerFields) {
  const Json a = {{"applies", true}, {"problem", "true"}, {"one", 1}, {"no", false}, {"nil", nullptr}};
  EXPECT_TRUE(rd::said(a, "applies"));
  for (const char* k : {"problem", "one", "no", "nil", "missing"}) EXPECT_FALSE(rd::said(a, k)) << k;
  EXPECT_FALSE(rd::said(Json::array({true}), "applies"));
  EXPECT_FALSE(rd::said(Json(nullptr), "applies"));

  const std::string excerpt = "Prices   start at\n$40 a month.  Call 555 0100 today.";
  struct Case {
    Json quote;
    std::string want;
  } table[] = {
      // Letter case and white space differ: found, returned in its own case.
      {"  PRICES start\tAT\n $40 ", "PRICES start AT $40"},
      {"prices start at $45", ""},  // one word differs
      {" \n\t ", ""},
      {"", ""},
      {nullptr, ""},
      {false, ""},
      {0, ""},
      {555, "555"},
      {40.0, ""},  // written 40.0, which the excerpt does not hold
      {Json::array({"Prices"}), ""},
      {true, ""},
  };
  for (const auto& c : table)
    EXPECT_EQ(rd::quoted({{"quote", c.quote}}, excerpt), c.want) << c.quote.dump();
  EXPECT_EQ(rd::quoted(Json::object(), excerpt), "");
  EXPECT_EQ(rd::quoted("Prices", excerpt), "");
  // Full Unicode lower-casing on both sides.
  EXPECT_EQ(rd::quoted({{"quote", "ÉTÉ À PARIS"}}, "Un été à Paris."), "ÉTÉ À PARIS");
}

TEST(readingUtilities, UniqueInlinksCountDistinctPlainSources) {
  auto dir = vekra_test::fresh_dir("reading_unique_inlinks");
  const std::string a = "https://site.test/a", b = "https://site.test/b", t = "https://site.test/t",
                    self = "https://site.test/self", nofollowed = "https://site.test/nofollowed";
  {
    vekra_test::CrawlFixture f(dir, "https://site.test/");
    for (const auto& u : {a, t, self, nofollowed}) f.page({.url = u, .body = "<html><body><p>x</p></body></html>"});
    for (int i = 0; i < 3; ++i) f.link(a, t);  // three links from one page count 1
    f.link(b, t);                              // a source without a response counts too
    f.link(t, t);  // a page's link to itself adds nothing
    f.link(a, self);
    f.link(self, self);
    f.link(a, nofollowed, "nofollow");
    f.link(b, nofollowed, "nofollow");
    f.finish();
  }
  checks::base::Crawl c(dir);
  const auto ul = rd::unique_inlinks(c);
  EXPECT_EQ(ul.of(c, t), 2);
  EXPECT_EQ(ul.of(c, self), 1);
  EXPECT_EQ(ul.of(c, nofollowed), 0);
  EXPECT_EQ(ul.of(c, a), 0);
  EXPECT_EQ(ul.of(c, "https://site.test/unknown"), 0);
}

namespace {

// A crawl of HTML pages, error pages, files and URLs without a response,
// linked at random by `rows` links rows: repeats, self links, every kind of
// rel (NULL and cased nofollow words among them) and NULL or empty ends.
std::filesystem::path tangled_crawl(const std::string& name, size_t rows, unsigned seed) {
  auto dir = vekra_test::fresh_dir(name);
  std::vector<std::string> urls;
  for (int i = 0; i < 70; ++i) urls.push_back("https://site.test/p" + std::to_string(i));
  for (int i = 0; i < 10; ++i) urls.push_back("https://other.test/x" + std::to_string(i));
  {
    vekra_test::CrawlFixture f(dir, "https://site.test/");
    const std::string body = "<html><body><p>x</p></body></html>";
    for (int i = 0; i < 30; ++i) f.page({.url = urls[i], .body = body});
    for (int i = 30; i < 40; ++i) f.page({.url = urls[i], .status = 404, .body = body});
    for (int i = 40; i < 45; ++i) f.page({.url = urls[i], .ctype = "application/pdf", .body = "%PDF"});
    f.finish();
  }
  std::mt19937 gen(seed);
  auto pick = [&](size_t n) { return static_cast<size_t>(gen() % n); };
  const std::optional<std::string> rels[] = {"",    "",  "",          "", "nofollow", "sponsored", "noopener NoFollow",
                                             "ugc", " ", std::nullopt};
  auto end = [&]() -> std::optional<std::string> {
    const size_t k = pick(100);
    if (k == 0) return std::nullopt;
    if (k == 1) return std::string();
    return urls[pick(urls.size())];
  };
  auto db = core::sqlite::open_rw((dir / "crawl.sqlite").string());
  core::sqlite::Transaction tx(db);
  {
    auto st = db.prepare("INSERT INTO links(src, dst, anchor, rel) VALUES(?,?,'a',?)");
    auto bind = [&](int i, const std::optional<std::string>& v) {
      if (v) st.bind_text(i, *v);
      else st.bind_null(i);
    };
    // A page's links are stored together: runs of one source.
    for (size_t n = 0; n < rows;) {
      const auto src = end();
      for (size_t k = 1 + pick(40); k > 0 && n < rows; --k, ++n) {
        const auto dst = pick(10) == 0 ? src : end();
        st.reset();
        bind(1, src);
        bind(2, dst);
        bind(3, rels[pick(std::size(rels))]);
        st.run();
      }
    }
  }
  tx.commit();
  return dir;
}

}  // namespace

TEST(readingUtilities, UniqueInlinksEqualTheGroupedQuery) {
  // The counts equal SQLite's own grouping of the same rows, for a crawl
  // whose links the graph reads in one part and for one read in several
  // (each part numbering the URLs outside the crawl on its own).
  for (const auto& [rows, seed] : {std::pair<size_t, unsigned>{3000, 1}, {3000, 2}, {230'000, 3}}) {
    const auto dir = tangled_crawl("reading_unique_inlinks_query", rows, seed);
    checks::base::Crawl c(dir);
    std::map<std::string, int64_t> want;
    for (const auto& row :
         c.db.query("SELECT dst, count(DISTINCT src) FROM links WHERE rel='' AND src != dst GROUP BY dst"))
      want[std::get<std::string>(row[0])] = std::get<int64_t>(row[1]);
    const auto ul = rd::unique_inlinks(c);
    size_t counted = 0;
    for (size_t id = 0; id < c.url_count(); ++id) {
      const std::string& u = c.url_of(static_cast<checks::base::UrlId>(id));
      const auto it = want.find(u);
      EXPECT_EQ(ul.of(c, u), it == want.end() ? 0 : it->second) << u << " of " << rows << " rows";
      counted += it != want.end();
    }
    EXPECT_GE(counted, 40u);
  }
}

TEST(readingUtilities, UniqueInlinksJoinTheGraphsParts) {
  // More rows than the graph reads in one part: in the first part source
  // a/j links page j, in the second source b/j does. Neither source has a
  // response, so each part numbers it on its own; joined, every page has 2.
  auto dir = vekra_test::fresh_dir("reading_unique_inlinks_parts");
  const int pages = 20;
  auto page = [](int j) { return "https://site.test/p" + std::to_string(j); };
  {
    vekra_test::CrawlFixture f(dir, "https://site.test/");
    for (int j = 0; j < pages; ++j) f.page({.url = page(j), .body = "<html><body><p>x</p></body></html>"});
    f.finish();
  }
  {
    auto db = core::sqlite::open_rw((dir / "crawl.sqlite").string());
    core::sqlite::Transaction tx(db);
    auto st = db.prepare("INSERT INTO links(src, dst, anchor, rel) VALUES(?,?,'a','')");
    auto row = [&](const std::string& src, const std::string& dst) {
      st.reset();
      st.bind_text(1, src).bind_text(2, dst);
      st.run();
    };
    for (const char* half : {"a", "b"}) {
      for (int j = 0; j < pages; ++j) row("https://site.test/" + std::string(half) + "/" + std::to_string(j), page(j));
      for (int k = 0; k < 120'000; ++k) row(page(0), page(1));  // filler between two crawl pages
    }
    tx.commit();
  }
  checks::base::Crawl c(dir);
  const auto ul = rd::unique_inlinks(c);
  for (int j = 0; j < pages; ++j) EXPECT_EQ(ul.of(c, page(j)), j == 1 ? 3 : 2) << page(j);
}

TEST(readingUtilities, DecisionsFile) {
  struct Case {
    const char* name;
    std::optional<std::string> text;  // none: no file
    Json want;
  } table[] = {
      {"no file", std::nullopt, Json::object()},
      {"empty", "", Json::object()},
      {"trailing comma", R"({"markets": ["de", "fr"],})", Json::object()},
      {"byte-order mark", "\xEF\xBB\xBF{\"review_cycle_days\": 90}", Json::object()},
      {"not UTF-8", "{\"robots_txt\": \"caf\xE9\"}", Json::object()},
      {"a list", R"([{"faq_review": "2024-03-01"}])", Json::object()},
      {"a text", R"("2024-03-01")", Json::object()},
      {"too deep", std::string(200, '[') + std::string(200, ']'), Json::object()},
      {"an object", " {\"review_cycle_days\": \"90\", \"markets\": [\"de\"]}\n",
       {{"review_cycle_days", "90"}, {"markets", {"de"}}}},
  };
  for (const auto& c : table) {
    auto dir = vekra_test::fresh_dir("reading_decisions");
    if (c.text) core::fs::write_atomic(dir / "decisions.json", *c.text);
    const Json got = rd::decisions_in(dir.string());
    EXPECT_EQ(core::json::dumps(got), core::json::dumps(c.want)) << c.name;
  }
  // Members keep the file's order (the review dates are searched in it).
  auto dir = vekra_test::fresh_dir("reading_decisions");
  core::fs::write_atomic(dir / "decisions.json", R"({"z": 1, "a": 2})");
  EXPECT_EQ(core::json::dumps(rd::decisions_in(dir.string())), R"({"z": 1, "a": 2})");
  // A folder in the file's place is an error of the crawl folder, not "no decisions".
  std::filesystem::remove(dir / "decisions.json");
  std::filesystem::create_directory(dir / "decisions.json");
  EXPECT_THROW(rd::decisions_in(dir.string()), std::system_error);
}

TEST(readingUtilities, ReviewState) {
  const std::string old = "last dated 2024-03-01, older than the review cycle of 365 days";
  struct Case {
    Json value;
    long long cycle;
    std::string today;
    std::optional<std::string> want;
  } table[] = {
      {nullptr, 365, "2025-03-01", "nothing recorded"},
      {false, 365, "2025-03-01", "nothing recorded"},
      {0, 365, "2025-03-01", "nothing recorded"},
      {0.0, 365, "2025-03-01", "nothing recorded"},
      {"", 365, "2025-03-01", "nothing recorded"},
      {Json::array(), 365, "2025-03-01", "nothing recorded"},
      {Json::object(), 365, "2025-03-01", "nothing recorded"},
      {true, 365, "2025-03-01", "recorded without a date"},
      // 2024 is a leap year: 2024-03-01 to 2025-03-01 is 365 days, not more.
      {"reviewed 2024-03-01 by the team", 365, "2025-03-01", std::nullopt},
      {"reviewed 2024-03-01 by the team", 365, "2025-03-02", old},
      {"reviewed 2024-03-01", 366, "2025-03-02", std::nullopt},
      {"2024-3-1", 365, "2025-03-02", "recorded without a date"},
      {"2024-03-01T09:00", 365, "2025-03-02", "recorded without a date"},
      {"2024-03-01 09:00", 365, "2025-03-02", old},
      {"line one\n2024-03-01", 365, "2025-03-02", "recorded without a date"},
      {"x_2024-03-01", 365, "2025-03-02", "recorded without a date"},
      {{{"first", "2023-02-30"}, {"second", "2024-03-01"}}, 365, "2025-03-02", "recorded without a valid date"},
      {"2024-13-01", 365, "2025-03-02", "recorded without a valid date"},
      {"0000-01-01", 365, "2025-03-02", "recorded without a valid date"},
      {"2024-03-01", 365, "not a date", "recorded without a valid date"},
      {"2024-03-01", 365, "2025-02-30", "recorded without a valid date"},
      // The first date counts, not the latest.
      {Json::array({"2024-03-01", "2025-03-01"}), 365, "2025-03-02", old},
      // A date after the crawl date is in time, whatever the cycle.
      {"2031-01-01", 0, "2025-03-02", std::nullopt},
      {"2024-03-01", 0, "2024-03-01", std::nullopt},
      {"2024-02-29", 0, "2024-03-01", "last dated 2024-02-29, older than the review cycle of 0 days"},
      // agent_checkout members: a cycle of a million days reports only what is missing.
      {{{"decided", "2001-05-05"}}, 1000000, "2025-03-02", std::nullopt},
      {"reviewed 2024-03-01", std::numeric_limits<long long>::max(), "2025-03-02", std::nullopt},
  };
  for (const auto& c : table)
    EXPECT_EQ(rd::review_state(c.value, c.cycle, c.today), c.want) << c.value.dump() << " " << c.today;
}

TEST(readingUtilities, RobotsGroups) {
  struct Case {
    const char* name;
    std::string text;
    std::string want;
  } table[] = {
      {"groups in first-named order, lines sorted",
       "User-agent: *\nDisallow: /private\nAllow: /public\n\nUser-agent: GPTBot\nUser-agent: CCBot\nDisallow: /\n"
       "Sitemap: https://site.test/sitemap.xml\n",
       "*=[allow: /public|disallow: /private] gptbot=[disallow: /] ccbot=[disallow: /] "
       "(sitemaps)=[sitemap: https://site.test/sitemap.xml]"},
      {"a byte-order mark hides the first user-agent line",
       "\xEF\xBB\xBFUser-agent: *\nDisallow: /x\nUser-agent: a\nDisallow: /y", "a=[disallow: /y]"},
      {"rules before any agent go nowhere; a sitemap there comes first",
       "Disallow: /x\nSitemap: /s.xml\nUser-agent: a\nAllow: /", "(sitemaps)=[sitemap: /s.xml] a=[allow: /]"},
      {"blank, comment, sitemap and unknown lines do not end the gathering",
       "User-agent: a\n\n# note\nSitemap: /s\nHost: x\nUser-agent: b\nDisallow: /p",
       "a=[disallow: /p] (sitemaps)=[sitemap: /s] b=[disallow: /p]"},
      {"an agent line after a rule line starts a new group", "User-agent: a\nDisallow: /p\nUser-agent: b\nAllow: /q",
       "a=[disallow: /p] b=[allow: /q]"},
      {"one agent in two groups, any case, merged",
       "User-agent: GoogleBot\nDisallow: /z\n\nUser-agent: googlebot\nCrawl-delay: 5\nContent-Signal: ai-train=no",
       "googlebot=[content-signal: ai-train=no|crawl-delay: 5|disallow: /z]"},
      {"an agent named twice gets each rule twice", "User-agent: a\nUser-agent: A\nDisallow: /p",
       "a=[disallow: /p|disallow: /p]"},
      {"directive names in any case, values keep theirs", "USER-AGENT: A\nDISALLOW: /Private",
       "a=[disallow: /Private]"},
      {"an empty rule value", "User-agent: a\nDisallow:", "a=[disallow: ]"},
      {"a # cuts the value", "User-agent: a\nDisallow: /p # not /q\nSitemap: https://s.test/m.xml#part",
       "a=[disallow: /p] (sitemaps)=[sitemap: https://s.test/m.xml]"},
      {"an empty agent", "User-agent:\nDisallow: /p", "=[disallow: /p]"},
      {"user agent with a blank is no directive", "User agent: a\nDisallow: /p\nUser-agent: b", "b=[]"},
      {"CR, CR LF, NEL and U+2028 end lines",
       "User-agent: a\rDisallow: /1\r\nAllow: /2\xC2\x85" "Allow: /3\xE2\x80\xA8" "Allow: /4",
       "a=[allow: /2|allow: /3|allow: /4|disallow: /1]"},
      {"sorted by code point", "User-agent: a\nDisallow: /é\nDisallow: /z\nDisallow: /Z",
       "a=[disallow: /Z|disallow: /z|disallow: /é]"},
      {"empty text", "", ""},
  };
  for (const auto& c : table) EXPECT_EQ(shown(rd::robots_groups(c.text)), c.want) << c.name;

  const auto g = rd::robots_groups("User-agent: a\nDisallow: /p");
  ASSERT_NE(g.find("a"), nullptr);
  EXPECT_EQ(g.find("b"), nullptr);
  EXPECT_FALSE(g.cut);
}

TEST(readingUtilities, RobotsGroupsBoundManyAgentsTimesManyRules) {
  // 2,000 agents in one group followed by 2,000 rules would make four million
  // entries; the reduction stops storing at its cap and says so.
  std::string t;
  for (int i = 0; i < 2000; ++i) t += "User-agent: bot" + std::to_string(i) + "\n";
  for (int i = 0; i < 2000; ++i) t += "Disallow: /p" + std::to_string(i) + "\n";
  const auto g = rd::robots_groups(t);
  EXPECT_TRUE(g.cut);
  size_t n = 0;
  for (const auto& [k, lines] : g.groups) n += lines.size();
  EXPECT_EQ(n, rd::ROBOTS_ENTRIES);
  EXPECT_EQ(g.groups.size(), 2000u);
}
