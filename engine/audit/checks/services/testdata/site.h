// The fixture crawl of the group's tests: fifteen responses under
// https://www.fernway.test/ (key pages with main and article content,
// headings, JSON-LD Organization then LocalBusiness on the home page, price
// and stock markup, nav and footer links, a redirect, a noindex page, a
// canonicalised page, a 404) with source rows of every kind the group reads.
// Also a loopback model server that embeds each text by its topic words, so
// that any request gets one well-formed vector per text.
#pragma once

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/text.h"
#include "tests/farm/test_server.h"
#include "tests/fixtures/crawl_fixture.h"

namespace services_test {

using core::Json;

// The address ends in a slash, so paths given to at() carry no leading slash, and at("") is the
// home page.
inline const std::string SITE = "https://www.fernway.test/";
inline std::string at(const std::string& path) { return SITE + path; }

struct Sources {
  // Each flag switches one block of build_site(); with a flag off, neither the setting nor the
  // rows of that source are written.
  bool gsc = true, dataforseo = true, feed = true, entities = true;
  // Both texts take effect only while gsc is true, because they are written inside its block.
  std::string gsc_failed{};   // setting source_gsc_failed
  std::string gsc_file{};     // setting source_gsc_file
  bool text_impressions = false;  // one query row with "impressions" as a text
  bool odd_feed_record = false;   // one feed record that is a list
};

struct Section {
  std::string heading, text;
};

// The links go inside main, while the nav and footer links are the same on every page and stand
// outside it, so LINKS_SCOPED does not pick them up. The head text is put in before the closing
// head tag and the tail text after main. Nothing is escaped, so callers must pass text that is
// already valid HTML.
inline std::string page_html(const std::string& title, const std::string& h1, const std::vector<Section>& secs,
                             const std::vector<std::string>& links, const std::string& head = "",
                             const std::string& tail = "") {
  std::string body = "<h1>" + h1 + "</h1>";
  // Each section becomes one h2 and one paragraph; the h1 has no text of its own before the first
  // h2.
  for (const auto& s : secs) body += "<h2>" + s.heading + "</h2><p>" + s.text + "</p>";
  for (const auto& l : links) body += "<p><a href=\"" + l + "\">more</a></p>";
  return "<!DOCTYPE html><html lang=\"en\"><head><title>" + title + "</title>" + head +
         "</head><body><nav><a href=\"/contact/\">Contact</a><a href=\"/jobs/\">Jobs</a></nav><main>" + body +
         "</main>" + tail + "<footer><a href=\"/about/\">About</a></footer></body></html>";
}

// The price is written as a JSON text, not a number, and availability is the last part of a
// schema.org address, such as InStock. Each call returns a whole script element, so two results
// can be joined, as the soil page does.
inline std::string product_ld(const std::string& price, const std::string& availability) {
  return "<script type=\"application/ld+json\">{\"@type\": \"Product\", \"offers\": {\"@type\": \"Offer\", \"price\": \"" +
         price + "\", \"availability\": \"https://schema.org/" + availability + "\"}}</script>";
}

inline void build_site(const std::filesystem::path& folder, const Sources& o = {}) {
  vekra_test::CrawlFixture f(folder, SITE);
  // The recorded links are passed apart from the HTML and are not read from it, so the two can
  // differ: the soil page has no link in its main element but records one to seeds/.
  auto page = [&](const std::string& path, const std::string& html, std::vector<std::string> links) {
    f.page({.url = at(path), .body = html, .links = std::move(links)});
  };
  // Two separate blocks that disagree: the plain Organization comes first with another name and
  // phone, and the LocalBusiness sits inside an @graph in the second. Code that stops at the first
  // block gets "Old Name" and never sees the street address.
  const std::string org =
      "<script type=\"application/ld+json\">{\"@type\": \"Organization\", \"name\": \"Old Name\", "
      "\"telephone\": \"+1 555 000 0000\"}</script>"
      "<script type=\"application/ld+json\">{\"@context\": \"https://schema.org\", \"@graph\": [{\"@type\": "
      "\"LocalBusiness\", \"name\": \"Fernway Supply\", \"telephone\": \"+1 (555) 123-4567\", \"address\": "
      "{\"@type\": \"PostalAddress\", \"streetAddress\": \"12 Elm Street, Suite 4\"}}]}</script>";
  // Wider than what the home page's HTML links to: hoses/long/ and both blog pages are only
  // recorded links, and jobs/ is linked from the nav but not from main.
  const std::vector<std::string> all = {at("hoses/"), at("hoses/long/"), at("soil/"),  at("seeds/"),
                                        at("watering-cans/"), at("blog/reset-timer/"), at("blog/winter/"),
                                        at("tools/"), at("jobs/")};
  page("",
       page_html("Fernway Supply: garden hoses, soil and seeds", "Garden supplies",
                 {{"What we sell", "We sell garden hoses, potting soil and vegetable seeds for home gardens."},
                  {"Delivery", "We deliver across the region within two days."}},
                 {"/hoses/", "/soil/", "/seeds/", "/watering-cans/", "/tools/"}, org),
       all);
  page("hoses/",
       page_html("Garden hoses", "Garden hoses",
                 {{"Choosing a garden hose", "Pick a hose length that reaches every bed. Rubber hoses last longer."},
                  {"Hose prices", "Our garden hoses cost from 19.99 a piece."}},
                 {"/hoses/long/"}, product_ld("19.99", "InStock")),
       {at("hoses/long/"), at("soil/")});
  page("hoses/long/",
       page_html("Long garden hoses", "Long garden hoses",
                 {{"Long hoses", "A long garden hose reaches the far end of every garden bed."},
                  {"Hose prices", "Long garden hoses cost 34.50 each."}},
                 {}, product_ld("34.50", "InStock")),
       {at("hoses/")});
  // Two Product blocks with the same price but opposite stock states, so the markup of this one
  // page gives no single answer on availability.
  page("soil/",
       page_html("Potting soil", "Potting soil",
                 {{"Soil for pots", "Potting soil keeps moisture for the roots of potted plants."}}, {},
                 product_ld("8.50", "InStock") + product_ld("8.50", "OutOfStock")),
       {at("seeds/")});
  page("seeds/",
       page_html("Vegetable seeds", "Seeds", {{"Sowing seeds", "Sow seeds in spring after the last frost."}}, {}),
       {at("soil/")});
  page("watering-cans/",
       page_html("Watering cans", "Watering cans", {{"Metal cans", "Galvanised watering cans do not rust."}}, {}), {});
  page("blog/reset-timer/",
       page_html("Reset a water timer", "Water timer help",
                 {{"Batteries", "Change the batteries of the timer every season."}}, {}),
       {});
  page("blog/winter/",
       page_html("Winter tips", "Winter tips", {{"Cold weather", "Drain the pipes before the first frost."}}, {}), {});
  page("tools/", page_html("Garden tools", "Tools", {{"Hand tools", "Spades, rakes and hoes for every garden."}}, {}),
       {});
  // In TopicModel::vector_of() this page's text counts only for "job" and "depot", words that no
  // other page's title, headings or paragraphs hold, so its vector points away from those of the
  // garden pages.
  page("jobs/",
       page_html("Careers at the depot", "Jobs", {{"Warehouse staff", "We hire forklift drivers for the depot."}}, {}),
       {});
  page("contact/", page_html("Contact Fernway", "Contact us", {{"Visit", "Call us or visit the shop."}}, {}), {});
  page("about/", page_html("About us", "About Fernway", {{"History", "A family business since 1990."}}, {}), {});
  // The Search Console row for "old hoses" names this address, which redirects and has no body to
  // read.
  f.page({.url = at("old-hoses/"), .status = 301, .body = "", .redirect_to = at("hoses/")});
  f.page({.url = at("draft/"),
          .body = page_html("Draft", "Draft", {{"Soon", "More soon."}}, {}, "<meta name=\"robots\" content=\"noindex\">")});
  // A page of its own text that names hoses/ as its canonical address, so it answers 200 without
  // being the address meant for the index.
  f.page({.url = at("canon/"),
          .body = page_html("Hoses again", "Hoses again", {{"Copy", "The same hoses."}}, {},
                            "<link rel=\"canonical\" href=\"" + at("hoses/") + "\">")});
  // Answers 404 but still has an HTML body, so the status has to be checked and not just the
  // presence of content. The feed's spade record points here.
  f.page({.url = at("gone/"), .status = 404, .body = page_html("Not found", "Not found", {}, {})});

  if (o.gsc) {
    f.source_gsc("Search Console: 2026-11-01 to 2026-11-28");
    // The last two numbers are impressions and clicks. Three pages share this query with 120, 60
    // and 30 impressions, 210 together, so the home page competes with both hose pages.
    f.gsc_query_page("garden hoses", at("hoses/"), 120, 10);
    f.gsc_query_page("garden hoses", at("hoses/long/"), 60, 5);
    f.gsc_query_page("garden hoses", at(""), 30, 0);
    f.gsc_query_page("hoses", at(""), 50, 1);
    // Here the home page is shown for a query on the subject of soil/, which has its own row for
    // "potting soil" below.
    f.gsc_query_page("potting soil mix", at(""), 40, 0);
    f.gsc_query_page("old hoses", at("old-hoses/"), 25, 0);
    f.gsc_query_page("how do i reset my water timer", at("blog/reset-timer/"), 45, 3);
    f.gsc_query_page("how to winterize garden hoses", at("blog/winter/"), 1234, 12);
    // 19 impressions is one below MIN_IMPRESSIONS, and the query has no second row to add to it;
    // "watering can sizes" with 22 lies just above the bound.
    f.gsc_query_page("what is loam", at("soil/"), 19, 0);
    f.gsc_query_page("fernway opening hours", at("contact/"), 80, 9);
    // The word "price" appears nowhere on seeds/, while "vegetable" and "seeds" are both in its
    // title.
    f.gsc_query_page("vegetable seeds price", at("seeds/"), 30, 2);
    f.gsc_query_page("watering can sizes", at("watering-cans/"), 22, 1);
    f.gsc_query_page("potting soil", at("soil/"), 35, 4);
    // Written as a raw row because gsc_query_page is given its counts as numbers, and this one
    // must hold "27" as a text. The key joins query and page with a bar.
    if (o.text_impressions)
      f.source_row("gsc", "query_page", "garden tools|" + at("tools/"), R"({"impressions": "27", "clicks": 1})");
    // An empty text writes no setting at all, so by default the crawl lacks the setting instead of
    // holding an empty one.
    if (!o.gsc_failed.empty()) f.setting("source_gsc_failed", o.gsc_failed);
    if (!o.gsc_file.empty()) f.setting("source_gsc_file", o.gsc_file);
  }
  if (o.dataforseo) {
    f.setting("source_dataforseo", "Fernway Supply, 9 key pages");
    // Ten sentences were compared, so 5 shared is a share of 0.5, exactly FULL, and 3 shared is
    // 0.3. The last three copies differ by one fact each: a link back, a canonical pointing to
    // hoses/, and a page that was not fetched. They also leave out keys that the first two have,
    // so a reader of this row must cope with missing "shared", "noindex", "canonical" and
    // "links_back".
    f.source_row("dataforseo", "copies", at("hoses/"), Json{
        {"sentence", "Pick a hose length that reaches every bed."}, {"sentences", 10},
        {"copies", Json::array({
            Json{{"url", "https://copycat.test/hoses"}, {"fetched", true}, {"shared", 5}, {"noindex", false},
                 {"canonical", ""}, {"links_back", false}},
            Json{{"url", "https://blog.test/a-long-article-about-hoses-and-the-garden-with-a-very-long-address-that-goes-on"},
                 {"fetched", true}, {"shared", 3}, {"noindex", false}, {"canonical", ""}, {"links_back", false}},
            Json{{"url", "https://friend.test/"}, {"fetched", true}, {"shared", 3}, {"links_back", true}},
            Json{{"url", "https://licensed.test/"}, {"fetched", true}, {"shared", 9}, {"canonical", at("hoses/")}},
            Json{{"url", "https://quiet.test/"}, {"fetched", false}}})}}.dump());
    // This row and the next have no "copies" list: one records a failed search, the other a page
    // that gave no sentence to search for.
    f.source_row("dataforseo", "copies", at("soil/"), R"({"failed": "no answer"})");
    f.source_row("dataforseo", "copies", at("seeds/"), R"({"no_sentence": true})");
    // The host notfernway.test ends with the letters of fernway.test, so a plain suffix comparison
    // would take this listing for the site's own. The match has to be the whole host or follow a
    // dot, as in shop.fernway.test of the next row.
    f.source_row("dataforseo", "business", "Fernway Supply|0",
                 R"({"url": "https://notfernway.test/", "domain": "notfernway.test", "phone": "555 999 9999"})");
    // The last ten digits are 5557654321 here and 5551234567 on the home page, so the phones
    // differ. The address writes "St" where the page writes "Street", which STREET() brings to one
    // form; it lacks the suite and adds a town.
    f.source_row("dataforseo", "business", "Fernway Supply|1",
                 R"({"url": "https://shop.fernway.test/", "domain": "shop.fernway.test", "phone": "+1 555 765 4321",
                     "address": "12 Elm St, Springfield 12345"})");
    f.source_row("dataforseo", "business_search", "Fernway Supply", R"({"answered": true, "error": ""})");
    f.source_row("dataforseo", "brand_search", "Fernway Supply", R"({"answered": true, "error": ""})");
    // Addresses sit at three depths: at the top, in an item, and in the links of an item, while
    // "link" is here a plain text and not an object. The five "url" values cover four hosts, since
    // en.wiki.test comes up twice.
    f.source_row("dataforseo", "knowledge_graph", "Fernway Supply",
                 R"({"title": "Fernway", "url": "https://en.wiki.test/Fernway", "link": "https://ignored.test/",
                     "items": [{"url": "https://www.social.test/fernway"}, {"url": "https://en.wiki.test/x"},
                               {"links": [{"url": "https://maps.test/"}, {"url": "https://fourth.test/"}]}]})");
    // The index rows pair up by page: hoses/ has one yes and one no, soil/ one no and one failure,
    // seeds/ two failures with different reasons. A failure is no answer and must not be read as
    // "not found".
    f.source_row("dataforseo", "index_google", at("hoses/"), R"({"found": true})");
    f.source_row("dataforseo", "index_bing", at("hoses/"), R"({"found": false})");
    f.source_row("dataforseo", "index_google", at("soil/"), R"({"found": false})");
    f.source_row("dataforseo", "index_bing", at("soil/"), R"({"failed": "no answer"})");
    f.source_row("dataforseo", "index_google", at("seeds/"), R"({"failed": "the service hid results"})");
    f.source_row("dataforseo", "index_bing", at("seeds/"), R"({"failed": "no answer"})");
    // No page of the crawl has this address, so the row cannot be joined to one.
    f.source_row("dataforseo", "index_google", at("nowhere/"), R"({"found": false})");
  }
  if (o.feed) {
    f.setting("source_feed", "Fernway feed: 5 products");
    // TRACKING() matches utm_source and gclid but not colour, so removing the tracking names still
    // leaves a query, and the crawled page has none. The fragment must go as well before the
    // addresses can be compared. The sale price is present but empty.
    f.source_row("feed", "item", at("hoses/?utm_source=feed&gclid=1&colour=green#top"),
                 R"({"id": "1", "title": "Garden hose 25 m", "price": "19.99 USD", "sale_price": "", "availability": "in stock"})");
    // The price agrees with the page although the currency stands in front, but the page says
    // InStock. This record has no "sale_price" key at all.
    f.source_row("feed", "item", at("hoses/long/"),
                 R"({"id": "2", "title": "Long hose", "price": "USD 34.50", "availability": "out of stock"})");
    // The point groups thousands and the comma marks decimals, so this means 1299.00 against 8.50
    // on the page.
    f.source_row("feed", "item", at("soil/"),
                 R"({"id": "3", "title": "Potting soil 20 l", "price": "1.299,00 EUR", "availability": "out of stock"})");
    f.source_row("feed", "item", at("gone/"), R"({"id": "4", "title": "Spade", "price": "5.00 USD", "availability": "in stock"})");
    // This address is not in the crawl, unlike gone/, which was crawled and answered 404. The
    // record also has no "availability".
    f.source_row("feed", "item", at("missing/"), R"({"id": "5", "title": "Rake", "price": "7.00 USD"})");
    // A sixth row, valid JSON but a list where the other records are objects; the setting above
    // still says 5 products.
    if (o.odd_feed_record) f.source_row("feed", "item", at("tools/"), R"(["Rake", "7.00 USD"])");
  }
  if (o.entities) {
    f.setting("source_entities", "Google Natural Language on 3 key pages");
    f.source_row("entities", "page", at("hoses/"), R"({"title": "Garden hoses", "h1": "Garden hoses",
        "entities": [{"name": "garden hose", "type": "CONSUMER_GOOD", "salience": 0.456, "mid": "/m/01"}]})");
    // The most salient entity is the brand and not the page's subject: "soil" follows with 0.2.
    // The brand's "mid" is empty, whereas the seeds/ row below has no "mid" key and an empty "h1".
    f.source_row("entities", "page", at("soil/"), R"({"title": "Potting soil", "h1": "Potting soil",
        "entities": [{"name": "Fernway", "type": "ORGANIZATION", "salience": 0.456, "mid": ""},
                     {"name": "soil", "type": "OTHER", "salience": 0.2, "mid": "/m/02"}]})");
    f.source_row("entities", "page", at("seeds/"), R"({"title": "Vegetable seeds", "h1": "",
        "entities": [{"name": "vegetable seeds", "type": "OTHER", "salience": 0.9}]})");
  }
  // Ends the writing of the crawl, so new pages, settings and rows belong above this call.
  f.finish();
}

// A model server on 127.0.0.1 that lists one embedding model and embeds
// every text as the counts of a few topic words (and a constant), so every
// request gets one vector per text. Requests are recorded.
class TopicModel {
 public:
  // The default name holds "nomic", so prefixes_for() picks the NOMIC() table. page_requests()
  // depends on that: with an mxbai name there is no cluster prefix and it would count 0.
  explicit TopicModel(const std::string& model = "nomic-embed-text:v1.5") {
    // The name is captured by value because the handler runs after the constructor's parameter is
    // gone.
    server_.on("/api/tags", [model](vekra_test::farm::Exchange& ex) {
      ex.respond(200, core::json::dumps(Json{{"models", Json::array({Json{{"name", model}, {"size", 1000}}})}}),
                 {{"Content-Type", "application/json"}});
    });
    server_.on("/api/embed", [](vekra_test::farm::Exchange& ex) {
      const Json body = core::json::parse(ex.request().body);
      Json out = Json::array();
      // Vectors are added in the order of the input, so the vector at a position belongs to the
      // text at that position. A request without "input" gets an empty list.
      for (const auto& t : body.value("input", Json::array())) out.push_back(vector_of(t.get<std::string>()));
      ex.respond(200, core::json::dumps(Json{{"embeddings", out}}), {{"Content-Type", "application/json"}});
    });
  }
  std::string base() const { return server_.url("127.0.0.1", ""); }
  std::vector<vekra_test::farm::RecordedRequest> embeds() const { return server_.requests("/api/embed"); }
  // How many embedding requests sent the key pages' texts.
  size_t page_requests() const {
    size_t n = 0;
    // Adds 0 or 1 per request: a body with ten prefixed texts still counts once.
    for (const auto& r : embeds()) n += r.body.find("clustering: ") != std::string::npos;
    return n;
  }

  // Returns eleven numbers: the constant, then one count per topic in the order of the list.
  // "Garden hoses and a hose timer" gives 0.5, 2, 0, 0, 1 and six zeros. Matches are parts of
  // words in any letter case, so "hoses" counts for "hose" and "American" would count for "can".
  static Json vector_of(const std::string& text) {
    static const char* topics[] = {"hose", "soil", "seed", "timer", "winter", "can", "tool", "job", "depot", "frost"};
    const std::string low = core::text::lower(text);
    // The constant keeps a text without a topic word from becoming the zero vector, which has no
    // direction and would make a cosine divide by zero.
    Json v = Json::array({0.5});
    for (const char* t : topics) {
      size_t n = 0;
      for (size_t at = low.find(t); at != std::string::npos; at = low.find(t, at + 1)) ++n;
      v.push_back(static_cast<double>(n));
    }
    return v;
  }

 private:
  vekra_test::farm::TestServer server_;
};

}  // namespace services_test
