// The group's value forms, opening-hours problems, node facts and page
// facts, as tables of JSON-LD snippets and the values they must give.
#include <gtest/gtest.h>

#include "checks/local/rules.h"
#include "core/html.h"
#include "core/json_text.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/test_env.h"

namespace lo = checks::local;
using core::Json;

namespace {

Json j(const char* text) { return core::json::parse(text); }

// Reduces each match of the phone pattern to its digits, one entry per match, so the expectations
// below show both how many runs were found and where each one ended.
std::vector<std::string> run_digits(const std::string& text) {
  std::vector<std::string> out;
  for (const auto& m : lo::tables().PHONE_RUN.finditer(text)) out.push_back(lo::digits(m.view()));
  return out;
}

}  // namespace

TEST(LocalTables, TimeDateAndPhoneRuns) {
  const auto& T = lo::tables();
  // Seconds are optional, and so is a zone, given as Z or as an offset with or without its colon.
  for (const char* ok : {"09:00", "23:59:59", "09:00Z", "09:00+0530", "00:00", "18:30-05:00"})
    EXPECT_TRUE(T.TIME.search(ok)) << ok;
  // The pattern is applied with search, yet "09:00 am" and "09:00:60" must fail although both
  // begin with a good time, so the pattern itself has to be anchored.
  for (const char* bad : {"9:00", "24:00", "09:60", "09:00:60", "09:00 am", "09h00"}) EXPECT_FALSE(T.TIME.search(bad)) << bad;
  EXPECT_TRUE(T.DATE.search("2024-01-31"));
  // Only the shape of a date is tested: month 13 and day 45 pass. The opening-hours cases below
  // rely on this too.
  EXPECT_TRUE(T.DATE.search("2024-13-45"));
  EXPECT_FALSE(T.DATE.search("2024-01-01T00:00:00"));
  EXPECT_FALSE(T.DATE.search("24-01-01"));

  EXPECT_EQ(run_digits("Call +1 (555) 010-0199 today"), std::vector<std::string>{"15550100199"});
  // These two lines fix the lower bound of a run: six digits give no match and seven give one, the
  // same minimum that same_phone asks of the shorter number.
  EXPECT_EQ(run_digits("code 12-3456 here"), std::vector<std::string>{});
  EXPECT_EQ(run_digits("code 12-34567 here"), std::vector<std::string>{"1234567"});
  // The no-break space joins a number; two numbers on a line stay two.
  EXPECT_EQ(run_digits("Tel. 020\u00a07946\u00a00000, fax 020 7946 0001"),
            (std::vector<std::string>{"02079460000", "02079460001"}));

  EXPECT_TRUE(T.LOCAL_TYPES.contains("LocalBusiness"));
  EXPECT_TRUE(T.LOCAL_TYPES.contains("Winery"));
  // The broader types are left out on purpose of the rule: a node typed only Organization or Place
  // is not a local business.
  EXPECT_FALSE(T.LOCAL_TYPES.contains("Organization"));
  EXPECT_FALSE(T.LOCAL_TYPES.contains("Place"));
  // A guard on the table's size; adding or removing a type means changing this number as well.
  EXPECT_EQ(T.LOCAL_TYPES.size(), 150u);

  for (const char* u : {"https://www.google.com/maps/place/x", "https://google.co.uk/maps?q=1",
                        "https://maps.google.de/?q=x", "https://goo.gl/maps/abc", "https://maps.app.goo.gl/xyz",
                        "https://maps.apple.com/?ll=1,2", "https://www.openstreetmap.org/#map=1",
                        "https://www.bing.com/maps?q=x", "HTTPS://WWW.GOOGLE.COM/MAPS"})
    EXPECT_TRUE(T.MAP.search(u)) << u;
  // The word maps is not enough by itself: here it stands in a query, on an unrelated host, or is
  // missing from a known host.
  for (const char* u : {"https://www.google.com/search?q=maps", "https://example.com/maps", "https://bing.com/"})
    EXPECT_FALSE(T.MAP.search(u)) << u;
}

// 20 of 100 fails on its share and 30 of 100 passes, while 4 of 4 fails on its count although the
// share is full. With nothing considered, 5 of 0 still passes, so the share must not be computed
// by a plain division by zero.
TEST(LocalTables, FooterNeedsBothBounds) {
  struct Case {
    size_t count, considered;
    bool site_wide;
  } cases[] = {{20, 100, false}, {30, 100, true}, {4, 10, false}, {5, 10, true},
               {10, 10, true},   {4, 4, false},   {5, 0, true},     {0, 0, false}};
  for (const auto& c : cases) EXPECT_EQ(lo::footer(c.count, c.considered), c.site_wide) << c.count << "/" << c.considered;
}

TEST(LocalValues, TypesAndLocalness) {
  struct Case {
    const char* t;
    // The prefixed form "schema:Dentist" keeps its prefix, which is why the same type is not local
    // in the cases further down.
    const char* short_name;
  } shorts[] = {{"https://schema.org/Dentist", "Dentist"},    {"https://schema.org/Dentist/", "Dentist"},
                {"http://schema.org/#Dentist", "Dentist"},     {"schema:Dentist", "schema:Dentist"},
                {"", ""},                                      {"Dentist", "Dentist"}};
  for (const auto& c : shorts) EXPECT_EQ(lo::short_type(c.t), c.short_name) << c.t;

  // The empty string and the number 5 are skipped without disturbing the order of the types around
  // them.
  EXPECT_EQ(lo::types_of(j(R"({"@type": ["Organization", "", 5, "https://schema.org/Dentist"]})")),
            (std::vector<std::string>{"Organization", "Dentist"}));
  EXPECT_EQ(lo::types_of(j(R"({"name": "x"})")), std::vector<std::string>{});

  struct Local {
    const char* node;
    // Matching is exact after shortening, so lower-case "dentist" is not local. One local type in
    // a list is enough, whatever stands before it.
    bool local;
  } locals[] = {{R"({"@type": "Restaurant"})", true},    {R"({"@type": "LocalBusiness"})", true},
                {R"({"@type": "Organization"})", false}, {R"({"@type": "schema:Dentist"})", false},
                {R"({"@type": "dentist"})", false},      {R"({"name": "Harbor Dental"})", false},
                {R"({"@type": ["Thing", "https://schema.org/Plumber"]})", true}};
  for (const auto& c : locals) EXPECT_EQ(lo::is_local(j(c.node)), c.local) << c.node;
}

TEST(LocalValues, TextFormsOfValues) {
  struct Case {
    const char* value;
    // Numbers and booleans are spelled as Python would print them: 10001.0 keeps its fraction,
    // 1e16 gains a plus sign and true becomes "True". The no-break space is a JSON escape that the
    // parser decodes, so stripping has to remove that character too.
    const char* text;
  } cases[] = {
      {R"("  Harbor Dental \u00a0")", "Harbor Dental"},
      {R"({"name": "", "@value": "X"})", "X"},
      {R"({"name": {"@value": " Y "}})", "Y"},
      {R"({"@type": "Thing"})", ""},
      {R"([" first ", "second"])", "first"},
      {"10001", "10001"},
      {"10001.0", "10001.0"},
      {"-7", "-7"},
      {"0.0001", "0.0001"},
      {"1e16", "1e+16"},
      {"true", "True"},
      {"null", ""},
      {"[]", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(lo::text_of(j(c.value)), c.text) << c.value;

  // The quoted form names a value inside a message.
  struct Quoted {
    const char* value;
    // Follows Python's literal style: single quotes unless the text itself holds one, None for
    // null, and a tab written as a backslash and a t. Unlike text_of, this form keeps "9:00" and 9
    // apart, so a message shows the value's type.
    const char* quoted;
  } quoted[] = {{R"("9:00")", "'9:00'"},     {"9", "9"},          {"[]", "[]"},
                {R"("it's")", "\"it's\""},   {"null", "None"},    {R"({"a": [1, "b"]})", "{'a': [1, 'b']}"},
                {R"("a\tb")", "'a\\tb'"},    {"40.0", "40.0"},    {"false", "False"}};
  for (const auto& c : quoted) EXPECT_EQ(core::json::literal(j(c.value)), c.quoted) << c.value;
}

TEST(LocalValues, AddressParts) {
  using V = std::vector<std::string>;
  struct Case {
    const char* node;
    // Street, locality, region, postal code and country, then the non-empty ones joined with a
    // comma. The number 10001 becomes text, and a country given as an object is read through its
    // name. In a mixed list the object is used although a plain string comes first.
    V parts;
  } cases[] = {
      {R"({"address": {"streetAddress": "1 Main St", "postalCode": 10001}})",
       {"1 Main St", "", "", "10001", "", "1 Main St, 10001"}},
      {R"({"address": ["2 Side St", {"streetAddress": "3 High St", "addressCountry": {"name": "US"}}]})",
       {"3 High St", "", "", "", "US", "3 High St, US"}},
      {R"({"address": ["4 Low St"]})", {"4 Low St", "", "", "", "", "4 Low St"}},
      {R"({"address": []})", {"", "", "", "", "", ""}},
      {R"({"address": "1 Main St, Springfield"})", {"1 Main St, Springfield", "", "", "", "", "1 Main St, Springfield"}},
      {R"({"name": "no address"})", {"", "", "", "", "", ""}},
  };
  for (const auto& c : cases) EXPECT_EQ(lo::address_of(j(c.node)), c.parts) << c.node;
}

TEST(LocalValues, TelephonesAndStreets) {
  struct Case {
    const char* a;
    const char* b;
    // Texts without digits, such as "call us" or an empty one, are not the same as anything, not
    // even as each other.
    bool same;
  } cases[] = {
      {"+1 (555) 123-4567", "555-123-4567", true},  // 11 and 10 digits, same last 10
      {"123-4567", "555-123-4567", true},           // 7 digits ending the 10
      {"23-4567", "555-123-4567", false},           // 6 digits are too few
      {"1 555 123 4567", "2 555 123 4567", true},   // last 10 agree
      {"555 123 4567", "555 123 4568", false},
      {"555 123 4567", "", false},
      {"555 123 4567", "call us", false},
      {"", "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(lo::same_phone(c.a, c.b), c.same) << c.a << " / " << c.b;
  // The Arabic-Indic digits stay as they are written; they are not converted to 012.
  EXPECT_EQ(lo::digits("tel:+1 (555) ٠١٢"), "1555٠١٢");

  using S = std::set<std::string>;
  // Long words are expected in their short forms and the sign # as the word "no". The result is a
  // set, so the order of the words in the address does not matter.
  EXPECT_EQ(lo::street_words("123 North Main Street, Suite #5"), (S{"123", "n", "main", "st", "ste", "no", "5"}));
  // The apostrophe splits the name in two, and "St." ends up as the same "st" that "Street" gives
  // above.
  EXPECT_EQ(lo::street_words("O'Farrell St."), (S{"o", "farrell", "st"}));
  // "Number" and "Av." meet the spellings "no" and "ave", so differently written addresses can be
  // compared by their sets.
  EXPECT_EQ(lo::street_words("Number 9, Av. Foch"), (S{"no", "9", "ave", "foch"}));
  EXPECT_EQ(lo::street_words(""), S{});
}

TEST(LocalValues, CoordinateDecimals) {
  struct Case {
    const char* value;
    // Empty braces mean that the value is not a plain decimal at all, which differs from 0, the
    // answer for a whole number. The string "40.712800" keeps its closing zeros and has 6 places;
    // the same number has lost them in parsing and has 4. A plus sign, a bare point at either end
    // and a decimal comma are refused.
    std::optional<int> places;
  } cases[] = {
      {"40.712800", 4},          {R"("40.712800")", 6}, {"40.0", 1},       {"40", 0},
      {R"(" -73.98 ")", 2},      {R"("+40.7")", {}},    {R"("40.")", {}},  {R"(".5")", {}},
      {R"("40,7128")", {}},      {"0.00001", {}},       {"true", {}},      {"null", {}},
      {R"({"a": 1})", {}},       {R"("")", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(lo::decimals(j(c.value)), c.places) << c.value;
}

TEST(LocalHours, ProblemsOfOpeningHours) {
  using V = std::vector<std::string>;
  // An entry with no problems, reused beside a faulty one to show that only the faulty one is
  // reported.
  const std::string sound = R"({"dayOfWeek": "Monday", "opens": "09:00", "closes": "17:00"})";
  // Takes JSON text rather than a plain string, so a string value has to bring its own quotes.
  auto spec = [](const std::string& s) { return core::json::parse(R"({"openingHoursSpecification": )" + s + "}"); };
  struct Case {
    std::string spec;
    // An absent value and a wrong one are reported differently: closes of "" gives "no closes",
    // while closes of [] is named as not being a time. A dayOfWeek of false or [] counts as
    // absent. Null, an empty string, an empty list and an empty object as the whole specification
    // give no problems.
    V problems;
  } cases[] = {
      {"null", {}},
      {R"("")", {}},
      {"[]", {}},
      {"{}", {}},
      {sound, {}},
      {R"({"dayOfWeek": "https://schema.org/Monday", "opens": " 09:00:00 ", "closes": "17:00Z"})", {}},
      {R"({"dayOfWeek": ["Monday"], "opens": "09:00+01:00", "closes": "17:00"})", {}},
      {R"(["Mo-Fr 09:00-17:00", )" + sound + "]", {"an entry that is not an OpeningHoursSpecification"}},
      {R"({"dayOfWeek": "Monday", "opens": "9:00", "closes": "24:00"})",
       {"opens '9:00' is not a time (hh:mm or hh:mm:ss)", "closes '24:00' is not a time (hh:mm or hh:mm:ss)"}},
      {R"({"dayOfWeek": "Monday", "opens": 9, "closes": ""})",
       {"opens 9 is not a time (hh:mm or hh:mm:ss)", "an entry with no closes"}},
      {R"({"dayOfWeek": "Monday", "opens": "09:00", "closes": []})",
       {"closes [] is not a time (hh:mm or hh:mm:ss)"}},
      {R"({"dayOfWeek": ["Mon", "Tue", "Wed", "Thu"], "opens": "09:00", "closes": "17:00"})",
       {"dayOfWeek Mon, Tue, Wed is not a schema.org day"}},
      {R"({"dayOfWeek": "https://schema.org/Funday", "opens": "09:00", "closes": "17:00"})",
       {"dayOfWeek https://schema.org/Funday is not a schema.org day"}},
      {R"({"dayOfWeek": false, "opens": "09:00", "closes": "17:00"})", {"an entry with no dayOfWeek"}},
      {R"({"dayOfWeek": [], "opens": "09:00", "closes": "17:00"})", {"an entry with no dayOfWeek"}},
      {R"({"dayOfWeek": "monday", "opens": "09:00", "closes": "17:00", "validFrom": "2024-13-45",
           "validThrough": ""})",
       {"dayOfWeek monday is not a schema.org day"}},
      {R"({"dayOfWeek": "Monday", "opens": "09:00", "closes": "17:00", "validFrom": "2024-01-01T00:00:00"})",
       {"validFrom '2024-01-01T00:00:00' is not YYYY-MM-DD"}},
      {R"([{"dayOfWeek": "Monday"}, {"dayOfWeek": "Tuesday"}, {"dayOfWeek": "Friday", "closes": "17:00"}])",
       {"an entry with no opens", "an entry with no closes"}},
      {"[5]", {"an entry that is not an OpeningHoursSpecification"}},
  };
  // Problems are compared as an ordered list without repeats: of three entries, all lack opens and
  // two lack closes, yet each message appears once. Of four wrong day names only the first three
  // are quoted, and a day given as an address is quoted in full.
  for (const auto& c : cases) EXPECT_EQ(lo::hours_problems(spec(c.spec)), c.problems) << c.spec;
}

TEST(LocalNodeFacts, TypesAndRecommendedMembers) {
  using V = std::vector<std::string>;
  struct Case {
    const char* node;
    const char* type;
    // types holds only the local types, duplicates included; req and rec list the missing members.
    // A node without a local type is reported as LocalBusiness with no types. Restaurant and
    // Bakery are also asked for menu and servesCuisine, which Dentist is not.
    V types, req, rec;
  } cases[] = {
      {R"({"@type": ["Organization", "Dentist"], "name": "D", "address": "x"})", "Dentist", {"Dentist"}, {},
       {"telephone", "url", "geo", "openingHoursSpecification", "priceRange"}},
      {R"({"@type": ["Dentist", "Dentist"]})", "Dentist", {"Dentist", "Dentist"}, {"name", "address"},
       {"telephone", "url", "geo", "openingHoursSpecification", "priceRange"}},
      {R"({"@type": "Organization"})", "LocalBusiness", {}, {"name", "address"},
       {"telephone", "url", "geo", "openingHoursSpecification", "priceRange"}},
      {R"({"@type": "Restaurant"})", "Restaurant", {"Restaurant"}, {"name", "address"},
       {"telephone", "url", "geo", "openingHoursSpecification", "priceRange", "menu", "servesCuisine"}},
      {R"({"@type": "Bakery", "name": {"@value": ""}, "address": {}, "telephone": "1", "url": "/", "geo": [{}],
           "openingHoursSpecification": [], "openingHours": "Mo-Fr", "priceRange": "$", "menu": "",
           "servesCuisine": false})",
       "Bakery", {"Bakery"}, {"address"}, {"openingHoursSpecification", "menu"}},
  };
  for (const auto& c : cases) {
    const auto f = lo::node_facts(j(c.node), "https://example.com/a/");
    EXPECT_EQ(f.type, c.type) << c.node;
    EXPECT_EQ(f.types, c.types) << c.node;
    EXPECT_EQ(f.req, c.req) << c.node;
    // In the Bakery case servesCuisine of false and geo of [{}] count as present, while a menu of
    // "" and an empty list of hours count as missing. openingHours does not stand in for
    // openingHoursSpecification.
    EXPECT_EQ(f.rec, c.rec) << c.node;
  }
}

TEST(LocalNodeFacts, AddressNameGeoUrlAndHours) {
  const std::string base = "https://example.com/stores/";
  // The address is one piece of text and the telephone a number, so this covers the forms that are
  // not split into members.
  auto f = lo::node_facts(j(R"({"@type": "Dentist", "address": "1 Main St, Springfield", "telephone": 5550100})"), base);
  EXPECT_EQ(f.street, "1 Main St, Springfield");
  EXPECT_EQ(f.address, "1 Main St, Springfield");
  // Joining the four parts checks in one step that each of them is empty.
  EXPECT_EQ(f.locality + f.region + f.postal + f.country, "");
  EXPECT_TRUE(f.text_address);
  EXPECT_EQ(f.phone, "5550100");
  EXPECT_EQ(f.url, "");
  EXPECT_TRUE(f.lat.is_null() && f.lng.is_null());

  // An empty object and an empty list both count as no address: the member is reported as missing
  // and the node is not marked as having a text address.
  for (const char* empty : {R"({})", R"([])"}) {
    auto g = lo::node_facts(j((std::string(R"({"@type": "Dentist", "address": )") + empty + "}").c_str()), base);
    EXPECT_EQ(g.req, (std::vector<std::string>{"name", "address"})) << empty;
    EXPECT_FALSE(g.text_address);
    EXPECT_EQ(g.address, "");
  }
  // With a type inside, the object is no longer empty, so address is not reported as missing
  // although no text can be read from it.
  auto typed = lo::node_facts(j(R"({"@type": "Dentist", "address": {"@type": "PostalAddress"}})"), base);
  EXPECT_EQ(typed.req, std::vector<std::string>{"name"});
  EXPECT_EQ(typed.street + typed.address, "");

  // Both lengths exceed the limits checked below, 160 for a street and 80 for a locality, as the
  // name of 200 exceeds its 120.
  const std::string long_street(170, 's'), long_town(100, 't');
  Json n = {{"@type", "Dentist"},
            {"name", std::string(200, 'n')},
            {"address", {{"streetAddress", long_street}, {"addressLocality", long_town}}},
            {"geo", {{"latitude", "40.7128"}, {"longitude", -74.006}}},
            {"url", "../north/"},
            {"openingHoursSpecification", {{"dayOfWeek", "Monday"}, {"opens", "09:00"}}}};
  auto h = lo::node_facts(n, base);
  EXPECT_EQ(h.name.size(), 120u);
  EXPECT_EQ(h.street.size(), 160u);
  EXPECT_EQ(h.locality.size(), 80u);
  // The joined text is too long whether it is built from the full parts (170 + 2 + 100 = 272) or
  // from the shortened ones (160 + 2 + 80 = 242), so this fixes the limit of 240 and not the order
  // of the steps.
  EXPECT_EQ(h.address.size(), 240u);
  // Coordinates keep their JSON type, a string here and a number on the next line. That matters to
  // decimals, which counts closing zeros in a string only.
  EXPECT_EQ(h.lat, Json("40.7128"));
  EXPECT_EQ(h.lng, Json(-74.006));
  // The relative address is resolved against the page: from /stores/, "../north/" leads to
  // /north/.
  EXPECT_EQ(h.url, "https://example.com/north/");
  // has_hours says that hours were given, not that they are right; hours then lists what is wrong
  // with them.
  EXPECT_TRUE(h.has_hours);
  EXPECT_EQ(h.hours, std::vector<std::string>{"an entry with no closes"});

  // An address with nothing after its scheme is kept as written, and a geo that is text instead of
  // an object gives no coordinates.
  auto odd = lo::node_facts(j(R"({"@type": "Dentist", "url": "mailto:", "geo": "40.1,2.3"})"), base);
  EXPECT_EQ(odd.url, "mailto:");
  EXPECT_TRUE(odd.lat.is_null());
  auto obj = lo::node_facts(j(R"({"@type": "Dentist", "url": {"@id": "/x"}})"), base);
  EXPECT_EQ(obj.url, "");
  // An object as url gives no text, yet the member is present and so must not be listed among the
  // missing ones.
  EXPECT_EQ(std::count(obj.rec.begin(), obj.rec.end(), "url"), 0);

  // The shared record keeps its 18 members in order.
  const Json rec = h.to_json();
  std::vector<std::string> keys;
  for (auto it = rec.begin(); it != rec.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"type", "types", "name", "street", "locality", "region", "postal",
                                            "country", "address", "text_address", "phone", "url", "lat", "lng",
                                            "hours", "has_hours", "req", "rec"}));
}

// The record keeps 20 nodes and the 10 smallest tel: numbers, yet a node's
// telephone is looked for among all of the page's tel: numbers.
TEST(LocalPageFacts, KeepsTwentyNodesAndTenTelsButTestsEveryTel) {
  auto folder = vekra_test::fresh_dir("local_page_facts");
  vekra_test::CrawlFixture f(folder, "https://many.test/");
  // The fixture is finished before Crawl opens its folder. No page is stored here, since the
  // document goes to page_facts directly.
  f.finish();
  checks::base::Crawl c(folder);
  std::string head, body;
  // Node 0 gets the number ending in 1011 and node i the one ending in 1000 + i, so the first
  // node's number is outside the ten smallest links, which end in 1000 to 1009.
  for (int i = 0; i < 25; ++i)
    head += R"(<script type="application/ld+json">{"@type": "Dentist", "name": "N)" + std::to_string(i) +
            R"(", "telephone": "+1 555 010 )" + std::to_string(1000 + (i == 0 ? 11 : i)) + R"("}</script>)";
  for (int i = 0; i < 12; ++i) body += "<a href=\"tel:+1-555-010-" + std::to_string(1000 + i) + "\">t</a>";
  // Written with spaces, this is the first number again and must not be listed twice; the link
  // without a number adds nothing.
  body += R"(<a href="tel:+1 555 010 1000">same number</a><a href="tel:">none</a>)";
  const auto d = core::html::Document::html("<html><head>" + head + "</head><body>" + body + "</body></html>");
  const auto p = lo::page_facts(c, "https://many.test/", d);
  ASSERT_EQ(p.lb().size(), 20u);
  EXPECT_EQ(p.lb()[0].name, "N0");
  EXPECT_EQ(p.lb()[19].name, "N19");
  std::vector<std::string> ten;
  // All the numbers have the same length, so sorting them as text and as numbers gives the same
  // ten.
  for (int i = 0; i < 10; ++i) ten.push_back("1555010" + std::to_string(1000 + i));
  EXPECT_EQ(p.tels(), ten);
  // The fallback is the opposite of the expected answer, here and on the next line, so a result
  // that was never set fails the test.
  EXPECT_TRUE(p.lb()[0].phone_shown.value_or(false));            // +1 555 010 1011, the 12th number
  EXPECT_FALSE(p.lb()[12].phone_shown.value_or(true));           // +1 555 010 1012, on no link
  EXPECT_EQ(p.lb()[0].street_shown, std::optional<bool>(true));  // no street: nothing to show
  EXPECT_FALSE(p.micro);
  EXPECT_FALSE(p.map);
}

// A page's map links (any case, an iframe's or image's address too, a
// letter the pattern's case folding reads as s) and tel: links (any case,
// after white space), among relative links that are neither.
TEST(LocalPageFacts, MapsAndTelephonesAmongOrdinaryLinks) {
  auto folder = vekra_test::fresh_dir("local_page_links");
  vekra_test::CrawlFixture f(folder, "https://links.test/");
  f.finish();
  checks::base::Crawl c(folder);
  // This stands at the start of each case, so any map or number found must come from what the case
  // adds to it.
  const std::string plain = R"(<a href="library/os.html#os.path">p</a><a href="#top">t</a><img src="_static/x.png">)";
  struct Case {
    std::string body;
    bool map;
    // The query is cut off before the digits are taken: "555-0101?x=1" gives 5550101, not
    // 55501011. The expected order also fits sorting as text, where 15550101000 comes before
    // 5550101.
    std::vector<std::string> tels;
  };
  const std::vector<Case> cases = {
      {plain, false, {}},
      {plain + R"(<a href="HTTPS://WWW.GOOGLE.COM/MAPS/place/x">m</a>)", true, {}},
      {plain + R"(<iframe src="https://www.openstreetmap.org/export/embed.html"></iframe>)", true, {}},
      {plain + R"(<img src="https://maps.googleapis.com/maps/api/staticmap?c=1">)", true, {}},
      {plain + "<a href=\"https://www.open\u017Ftreetmap.org/\">m</a>", true, {}},
      {plain + R"(<a href="https://example.com/maps">m</a><a href="https://openstreet.test/">o</a>)", false, {}},
      {plain + R"(<a href="  TeL:+1 555 010 1000">t</a><a href="tel:555-0101?x=1">t</a><a href="te:1">x</a>)",
       false,
       {"15550101000", "5550101"}},
  };
  for (const auto& k : cases) {
    const auto d = core::html::Document::html("<html><body>" + k.body + "</body></html>");
    const auto p = lo::page_facts(c, "https://links.test/", d);
    EXPECT_EQ(p.map, k.map) << k.body;
    EXPECT_EQ(p.tels(), k.tels) << k.body;
  }
}

// The page map tells a page read with nothing to keep (the empty record)
// from one not read or not listed (none), whatever order the pages come in
// and when one is put again.
TEST(LocalPageFacts, TheMapKeepsOnlyRecordsWithSomethingYetKnowsEveryPageRead) {
  auto folder = vekra_test::fresh_dir("local_facts_map");
  vekra_test::CrawlFixture f(folder, "https://map.test/");
  const std::vector<std::string> urls = {"https://map.test/a", "https://map.test/b", "https://map.test/c",
                                         "https://map.test/d", "https://map.test/e"};
  for (const auto& u : urls) f.page({.url = u, .body = "<html><body>x</body></html>"});
  // This page is part of the crawl but not of the list handed to the map, so being crawled is not
  // enough to be kept.
  f.page({.url = "https://map.test/z", .body = "<html><body>x</body></html>"});
  f.finish();
  checks::base::Crawl c(folder);
  // Stand for the three kinds of record: two with something to keep and one, none, left as it was
  // built. Despite its name, none is a page that was read; a page never read has no record at all.
  lo::PageFacts micro, map, none;
  micro.micro = true;
  map.map = true;
  auto id = [&](const std::string& u) { return c.intern(u); };
  lo::FactsMap F(c, std::make_shared<const std::vector<std::string>>(urls));
  F.put(id(urls[3]), map);  // out of order
  F.put(id(urls[0]), micro);
  F.put(id(urls[1]), none);
  F.put(id(urls[4]), micro);
  // The second put has to remove the earlier record and still leave the page known as read, hence
  // "empty" and not "none" below.
  F.put(id(urls[4]), none);                // put again, now with nothing
  F.put(id(urls[1]), micro);               // put again, now with something
  F.put(id("https://map.test/z"), micro);  // not listed: left out
  struct Case {
    std::string url;
    const char* want;  // "none", "empty", "micro" or "map"
  } cases[] = {{urls[0], "micro"},
               {urls[1], "micro"},
               {urls[2], "none"},
               {urls[3], "map"},
               {urls[4], "empty"},
               {"https://map.test/z", "none"},
               {"https://map.test/", "none"}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.url);
    const lo::PageFacts* p = F.get(k.url);
    // The null pointer is tested first because the other tests read through it. The question mark
    // matches no expectation, so a record with other content would show up as a failure.
    const std::string got = !p ? "none" : p->micro ? "micro" : p->map ? "map" : p->empty() ? "empty" : "?";
    EXPECT_EQ(got, k.want);
  }
}
