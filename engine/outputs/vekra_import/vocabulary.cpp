// The tables every reader shares: the import fields, the tool presets, the
// named readers and the tool words; and the moment as the user reads it.
#include "core/text.h"
#include "core/time.h"
#include "vekra_import/vekra_import.h"

namespace vekra_import {

// The order of the names inside an entry matters, because the earlier name is preferred: for
// status, "status code" stands ahead of the bare "status" and "code", which other columns could
// also carry. Three of the words, inlinks, indexability and noindex, have no member of the same
// name in PageRow, so an entry here does not by itself give the imported row a new value.
const std::vector<Names>& FIELDS() {
  // Built on the first call and kept until the program ends, so callers may hold the returned
  // reference. Names stores views, not copies, so every text put in here must outlive the table,
  // as string literals do.
  static const std::vector<Names> t = {
      {"url",
       {"url", "address", "page url", "page", "uri", "location", "full url", "loc", "page address", "source url"}},
      {"status",
       {"status code", "http status code", "http status", "status", "http code", "response code", "httpstatus",
        "code"}},
      {"ctype", {"content type", "content-type", "mime type", "mime", "type"}},
      {"title", {"title", "title 1", "page title", "title tag", "meta title", "html title"}},
      {"description", {"meta description", "meta description 1", "description", "meta desc"}},
      {"h1", {"h1", "h1-1", "h1 1", "first h1", "h1 tag", "h1 heading"}},
      {"canonical", {"canonical", "canonical url", "canonical link element 1", "canonical link", "rel canonical"}},
      {"robots", {"meta robots", "meta robots 1", "robots", "robots directives", "meta robots tag"}},
      {"inlinks",
       {"inlinks", "unique inlinks", "internal inlinks", "incoming links", "internal links to", "inlinks count",
        "no. of inlinks", "incoming internal links"}},
      {"depth", {"crawl depth", "depth", "click depth", "level", "distance from home"}},
      {"size", {"size (bytes)", "size", "page size", "bytes", "content length", "html size", "file size"}},
      {"redirect_to",
       {"redirect url", "redirect target", "redirects to", "redirect location", "redirect to", "location header"}},
      {"indexability", {"indexability", "indexable", "is indexable", "indexability status"}},
      {"noindex", {"noindex", "is noindex", "has noindex", "meta noindex", "noindex page"}},
  };
  return t;
}

// Compares exactly and only with the field words, not with the column names listed under them:
// "url" is a field, while "URL" and "page url" are not.
bool is_field(sv name) {
  for (const auto& f : FIELDS())
    if (f.field == name) return true;
  return false;
}

// The entries are filled by position: key, name, exp, detect, alt, domain, fields, nostatus. An
// empty brace therefore holds a place, and dropping one would move the later lists into the wrong
// members. The first word of each pair in fields is a word of FIELDS and has to stay one. An entry
// need not cover every field: semrush gives no column for status, although "HTTP Status Code" is
// in its detect list, and the lower-case form of that name stands under status in FIELDS.
const std::vector<Preset>& PRESETS() {
  static const std::vector<Preset> t = {
      {"ahrefs",
       "Ahrefs Site Audit",
       "Page explorer",
       {"PR", "URL", "HTTP status code", "Is indexable page"},
       {},
       {},
       {{"status", {"HTTP status code"}},
        {"indexability", {"Is indexable page"}},
        {"inlinks", {"No. of href inlinks", "No. of all inlinks", "No. of inlinks dofollow"}},
        {"redirect_to", {"Redirect URL", "Final redirect URL"}},
        {"robots", {"Meta robots"}},
        {"size", {"Size (bytes)"}}},
       {}},
      {"semrush",
       "Semrush Site Audit",
       "Crawled Pages",
       {"Page URL", "HTTP Status Code", "Crawl Depth", "ILR"},
       {},
       {"Domain"},
       {{"url", {"Page URL"}},
        {"title", {"Page Title"}},
        {"description", {"Description"}},
        {"inlinks", {"Incoming Internal Links"}}},
       {}},
      {"seranking",
       "SE Ranking Website Audit",
       "Crawled pages",
       {"Page URL", "Page HTTP status code"},
       {{"URL-адрес страницы", "Код ответа сервера страницы"}},
       {},
       {{"url", {"Page URL", "URL-адрес страницы"}},
        {"status", {"Page HTTP status code", "Код ответа сервера страницы"}},
        {"indexability", {"Indexable", "Можно проиндексировать"}},
        {"depth", {"Depth", "Глубина"}},
        {"canonical", {"Canonical URL", "Каноническая ссылка"}},
        {"inlinks", {"Inlinks", "Внутренние ссылки на страницу"}}},
       {}},
      {"moz",
       "Moz Pro Site Crawl",
       "All Crawled Pages",
       {"URL", "Referring URL", "Status Code", "Page Authority", "Crawl Depth"},
       {},
       {},
       {{"redirect_to", {"Redirect Location"}}, {"noindex", {"No Index"}}, {"robots", {"X-robots"}}},
       {}},
      {"lumar",
       "Lumar",
       "All Pages report",
       {"URL", "DeepRank", "Level"},
       {{"url", "deeprank", "level", "httpStatusCode"}, {"URL", "Deep Rank", "Level"}},
       {},
       {{"status", {"httpStatusCode", "Http Status Code"}},
        {"title", {"pageTitle", "Page Title"}},
        {"depth", {"level", "Level"}},
        {"canonical", {"canonicalUrl", "Canonical Url"}},
        {"indexability", {"indexable", "Indexable"}}},
       {}},
      {"botify",
       "Botify",
       "URL Explorer",
       {"url", "http_code", "inlinks_internal.nb.unique"},
       {{"Full URL", "HTTP Code", "No. of Inlinks"}},
       {},
       {{"url", {"url", "Full URL"}},
        {"status", {"http_code", "HTTP Code"}},
        {"title", {"metadata.title.content", "Title"}},
        {"h1", {"metadata.h1.first", "metadata.h1.content"}},
        {"description", {"metadata.description.content"}},
        {"canonical", {"canonical.to.url", "Canonical To"}},
        {"inlinks", {"inlinks_internal.nb.unique", "No. of Inlinks"}},
        {"indexability", {"compliant.is_compliant", "Is Compliant"}},
        {"size", {"byte_size"}},
        {"redirect_to", {"redirect.to.url", "Redirects to"}}},
       {}},
      {"oncrawl",
       "Oncrawl",
       "Data Explorer, Pages",
       {"Full url", "Status code", "Inrank"},
       {},
       {},
       {{"url", {"Full url"}},
        {"canonical", {"Rel canonical"}},
        {"inlinks", {"No. of inlinks"}},
        {"size", {"Weight (in ko)"}}},
       {}},
      {"jetoctopus",
       "JetOctopus",
       "Data Tables, Pages",
       {"Distance from index", "Is Indexable"},
       {},
       {},
       {{"depth", {"Distance from index"}}, {"size", {"Content size"}}, {"inlinks", {"Inlinks"}}},
       {}},
      {"contentking",
       "Conductor Website Monitoring",
       "Pages",
       {"Importance", "Health", "Full URL"},
       {},
       {},
       {{"url", {"Full URL"}},
        {"status", {"Status"}},
        {"inlinks", {"Incoming internal links"}},
        {"size", {"HTML Size"}}},
       {}},
      {"netpeak",
       "Netpeak Spider",
       "All results",
       {"Compliance", "Internal PageRank"},
       {},
       {},
       {{"redirect_to", {"Target redirect URL"}},
        {"indexability", {"Compliance"}},
        {"h1", {"H1 Content"}},
        {"size", {"HTML Size"}},
        {"inlinks", {"Incoming Links"}}},
       {}},
      {"xenu",
       "Xenu's Link Sleuth",
       "TAB separated file",
       {"Address", "Status-Code", "Status-Text"},
       {},
       {},
       {{"inlinks", {"Links In", "In Links"}}, {"depth", {"Level"}}},
       {}},
      {"visualseo",
       "Visual SEO Studio",
       "Tabular View",
       {"Status Code", "Crawl Status", "Redirected To"},
       {},
       {},
       {{"redirect_to", {"Redirected To"}}, {"h1", {"H1 title (first found)"}}, {"robots", {"Robots meta tag"}}},
       {}},
      {"macroscope",
       "SEO Macroscope",
       "Overview Report",
       {"Links In", "Hyperlinks In", "Page Depth"},
       {},
       {},
       {{"depth", {"Page Depth"}}, {"inlinks", {"Links In"}}},
       {}},
      {"greenflare",
       "Greenflare",
       "All Crawl Data",
       {"crawl_status", "status_code", "page_title"},
       {},
       {},
       {{"canonical", {"canonical_tag"}}},
       {}},
      {"beamusup",
       "Beam Us Up",
       "All",
       {"Description Length", "Keywords Length", "Redirect Location"},
       {},
       {},
       {{"redirect_to", {"Redirect Location"}}},
       {}},
      {"websiteauditor",
       "WebSite Auditor",
       "Site Structure, Pages",
       {"HTTP Status Code", "Click Depth", "Links to page"},
       {},
       {},
       {{"inlinks", {"Links to page"}}},
       {}},
  };
  return t;
}

// Finds a preset by its exact key. The pointer leads into the static table, so it stays valid and
// must not be deleted. An unknown key gives nullptr, and so do "screamingfrog", "sitebulb",
// "siteone" and "csv", which are tool words without a preset; callers have to test the result.
const Preset* preset(sv k) {
  for (const auto& p : PRESETS())
    if (p.key == k) return &p;
  return nullptr;
}

// Only two of the four tool words that are not presets appear here; siteone and csv have no
// signature. The words are typed a second time in TOOL_WORDS, so a change to one has to be made in
// both places.
const std::vector<Reader>& READERS() {
  static const std::vector<Reader> t = {
      {"screamingfrog", "Screaming Frog SEO Spider", {"Address", "Status Code", "Indexability", "Title 1"}},
      {"sitebulb", "Sitebulb", {"Url", "HttpStatus", "UrlType"}},
  };
  return t;
}

// The four words typed here come first and the preset keys follow in table order, 4 + 16 = 20. A
// new preset gets its tool word from the loop, while a new reader has to be added to the first
// list by hand.
const std::vector<std::string>& TOOL_WORDS() {
  static const std::vector<std::string> t = [] {
    std::vector<std::string> w = {"screamingfrog", "sitebulb", "siteone", "csv"};
    // Calling PRESETS() builds that table if nothing has used it yet, so the result does not
    // depend on which table is asked for first.
    for (const auto& p : PRESETS()) w.emplace_back(p.key);
    return w;
  }();
  return t;
}

// The whole cell has to equal one of the texts once it is in lower case: "Yes" counts, "yes,
// partly" does not, and neither does an empty cell. The check mark is compared as its three UTF-8
// bytes.
bool is_yes(sv cell) {
  const std::string low = core::text::lower(cell);
  for (sv y : YES)
    if (low == y) return true;
  return false;
}

std::string when(double ts) {
  std::string s = core::time::chicago_stamp(ts, "%A, %B %d, %Y, %I:%M %p %Z");
  // No leading zero on the day and the hour; the minute follows a colon and keeps its own.
  std::string out;
  // The loop only leaves characters out, so the length of the stamp is enough room.
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    out += s[i];
    // Steps over one zero that directly follows a blank. A digit always remains, since days run
    // from 01 to 31 and hours from 01 to 12: "02" becomes "2", while "10" and "12" do not start
    // with a zero and stay whole.
    if (s[i] == ' ' && i + 1 < s.size() && s[i + 1] == '0') ++i;
  }
  return out;
}

}  // namespace vekra_import
