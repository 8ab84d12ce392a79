// The Search Console pull: six search-analytics reports, the monthly archive,
// URL Inspection of the most important pages, and the status of the pages
// Search Console lists that the crawl never fetched.
#include <algorithm>
#include <filesystem>
#include <thread>

#include "core/fs.h"
#include "core/out.h"
#include "core/regex.h"
#include "core/text.h"
#include "core/time.h"
#include "core/url.h"
#include "vekra_crawl/vekra_crawl.h"
#include "vekra_crawldb/vekra_crawldb.h"
#include "vekra_sources/vekra_sources.h"

namespace vekra_sources {

namespace settings = vekra_crawldb::settings;
namespace source_rows = vekra_crawldb::source_rows;

namespace {

namespace fs = std::filesystem;

// The source name of the pages Search Console lists, in source_pages.
constexpr std::string_view SEARCH_CONSOLE = "Search Console";
// The keys beside the pull's status.
const settings::SourceKeys& keys() {
  static const settings::SourceKeys k("gsc");
  return k;
}

// Serves as the row limit sent, the step of startRow and the test for the last page, so all three
// agree: an answer with fewer rows than this ends a query.
constexpr int PAGE_ROWS = 25000;

std::string without_www(std::string h) {
  if (h.rfind("www.", 0) == 0) h.erase(0, 4);
  return h;
}

// A missing figure, or one that is not a number, counts as 0, so such a row sorts behind the pages
// with clicks instead of stopping the pull.
double num(const Json& row, const char* name) {
  if (!row.is_object() || !row.contains(name)) return 0;
  const Json& v = row[name];
  return v.is_number() ? v.get<double>() : 0;
}

// The values in "keys" stand in the order of the dimensions asked for, so i is an index into
// Report::dims. A row without that key gives an empty string, and a key that is not text gives its
// JSON form.
std::string key_at(const Json& row, size_t i) {
  if (!row.is_object() || !row.contains("keys") || !row["keys"].is_array() || row["keys"].size() <= i) return "";
  const Json& k = row["keys"][i];
  return k.is_string() ? k.get<std::string>() : core::json::dumps(k);
}

// The stored text of a row's figures: the named members in the order given,
// null where the row lacks one; the same text core::json::dumps writes for
// that object, written without building it (millions of rows pass here).
template <class Fields>
std::string data_text(const Json& row, const Fields& fields) {
  // Static, so that the choice below picks between two existing objects and copies neither.
  static const Json null_value;
  std::string out = "{";
  for (const char* f : fields) {
    // Only the opening brace is there before the first member, so no separator comes ahead of it.
    // A row with 5 clicks and no impressions gives {"clicks": 5, "impressions": null}.
    if (out.size() > 1) out += ", ";
    out += '"';
    out += f;
    out += "\": ";
    const auto it = row.is_object() ? row.find(f) : row.end();
    out += core::json::dumps(row.is_object() && it != row.end() ? *it : null_value);
  }
  out += '}';
  return out;
}

// How one report's rows are stored.
struct Report {
  // Goes into the name of each request, as in "gsc-query-page-25000", and into the list of failed
  // steps when the report fails.
  std::string name;
  // The order matters: the stored key is put together from the answer's keys in this order.
  std::vector<std::string> dims;
  std::string label;
  std::string kind;
  // True when the key is the first two dimensions joined with "|". It has to match dims: with one
  // dimension the part after the bar would be empty.
  bool two_keys;
  // Bare pointers, so they must point at string literals or other text that outlives the report.
  std::vector<const char*> fields;
};

// The reports asked after the page report. Their order here is also the order in which failed ones
// are named, and a failure of one does not keep the next from being asked.
const std::vector<Report>& secondary() {
  static const std::vector<Report> r = {
      {"page-device", {"page", "device"}, "clicks by device", "page_device", true, {"clicks", "impressions"}},
      {"query-page", {"query", "page"}, "searches by page", "query_page", true, {"clicks", "impressions", "position"}},
      {"appearance", {"searchAppearance"}, "search appearance", "appearance", false, {"clicks", "impressions"}},
      {"page-country",
       {"page", "country"},
       "clicks by page and country",
       "page_country",
       true,
       {"clicks", "impressions"}},
      {"discover-page", {"page"}, "Discover pages", "discover_page", false, {"clicks", "impressions"}},
  };
  return r;
}

// One pull's shared state.
struct Pull {
  // The three references are borrowed: the services, the database and the calls must outlive the
  // pull.
  const Services& sv;
  core::sqlite::Db& db;
  Calls& calls;
  // d0 and d1 are the first and last day asked for, url is the endpoint with the property filled
  // in, prop is that property, start is the crawl's start URL and host its host name.
  std::string d0, d1, url, prop, start, host;
  // Stays empty when no token was asked for, as with recorded calls or a transport that is not
  // their own.
  Headers hdr;
  // Report names, then "inspection" or "probes" when those steps are cut short. It is stored
  // joined with commas, and written again whenever a later step adds to it.
  std::vector<std::string> failed;
  // Empty until gsc() has passed the sign-in. stage() uses it without a check, so it must be
  // filled before the first query.
  std::optional<source_rows::Staged> staged{};

  void say(const std::string& t) { core::out::line("Google Search Console: " + t); }

  // Rows wait in a temporary table, each page of an answer committed by
  // itself, so that memory stays flat however many rows a report has; the
  // crawl's own rows change only in the one transaction of replace().
  void stage(const std::string& kind, const std::string& key, const std::string& data) {
    staged->add(kind, key, data, core::time::now());
  }

  // Pages of one query; each page's rows go to on_rows. (error or null).
  Json query(const std::string& name, const std::vector<std::string>& dims, const std::optional<std::string>& typ,
             const std::function<void(const Json& rows)>& on_rows) {
    // Asks from row 0, 25,000, 50,000 and so on until a page comes back short. A report of exactly
    // 25,000 rows therefore costs a second request, whose empty answer ends the loop.
    for (int64_t row = 0;; row += PAGE_ROWS) {
      Json body = Json::object();
      body["startDate"] = d0;
      body["endDate"] = d1;
      body["dimensions"] = dims;
      body["rowLimit"] = PAGE_ROWS;
      body["startRow"] = row;
      // Only a query with a type, here Discover, sends "type"; the others ask for final data
      // instead. The two members are never sent together.
      if (typ && !typ->empty()) body["type"] = *typ;
      else body["dataState"] = "final";
      auto ans = calls.json("gsc-" + name + "-" + std::to_string(row), url, body, hdr);
      if (!ans || (ans->is_object() && ans->contains("error"))) {
        // Google's own error object is passed on so that outcome_of can read its code. No answer
        // at all, or an error that is empty or not an object, becomes "no answer". Pages handed
        // over before the error stay staged.
        if (ans && (*ans)["error"].is_object() && !(*ans)["error"].empty()) return (*ans)["error"];
        Json e = Json::object();
        e["code"] = "no answer";
        return e;
      }
      // The page's rows, read in place: a copy of 25,000 row objects cost as
      // much as storing them.
      static const Json none = Json::array();
      // Refers into ans or to the static empty list, so it is valid for this round of the loop
      // only. An answer without a list of rows counts as an empty page and ends the query without
      // an error.
      const Json& rows = ans->is_object() && ans->contains("rows") && (*ans)["rows"].is_array() ? (*ans)["rows"] : none;
      begin(db);
      on_rows(rows);
      commit(db);
      // Null means success; callers test for it with is_null().
      if (rows.size() < static_cast<size_t>(PAGE_ROWS)) return Json();
    }
  }
};

// Turns an error into words for the status: code 403 gives "answered 403", while "no answer" and
// "time limit" both give "did not answer in time". gsc() looks for the leading "did not" to decide
// whether to promise another try, so the wording here and the test there belong together.
std::string outcome_of(const Json& err) {
  const Json code = err.is_object() ? err.value("code", Json()) : Json();
  if (code.is_string() && (code == "no answer" || code == "time limit")) return "did not answer in time";
  return "answered " + (code.is_string() ? code.get<std::string>() : core::json::dumps(code));
}

// Opens a transaction and leaves it open on return, so that what the caller writes next lands
// together with the removal. Committing here would let a reader see the pull with no rows at all.
void drop(core::sqlite::Db& db) {
  begin(db);
  source_rows::clear(db, "gsc");
  source_rows::clear_pages(db, SEARCH_CONSOLE);
}

// Falls back to the text as given when normalizing yields nothing, so that an odd URL can still be
// compared with others of the same spelling.
std::string norm(const std::string& u) {
  auto n = vekra_crawl::normalize(u);
  return n && !n->empty() ? *n : u;
}

// Declared ahead because gsc() calls it; the body follows in the second unnamed namespace.
void inspection_and_status(Pull& p, const std::string& run, const PullOptions& a, const std::vector<Json>& pages);

}  // namespace

// Asks for one page and returns its status with the redirect target, which is empty for a 2xx
// answer or one without a Location header. A request that fails, for instance on an expired
// certificate, throws; the caller stores that as status 0.
std::pair<int, std::string> status_of(const std::string& u, double timeout, const std::vector<std::string>& resolve,
                                      const std::string& ca_file) {
  core::http::Request req;
  req.resolve = resolve;
  req.ca_file = ca_file;
  req.url = u;
  // The page's own answer is wanted: following a 301 would report the status of its target and
  // lose the Location.
  req.follow_redirects = false;
  req.headers.set("User-Agent", vekra_crawl::UA);
  req.connect_timeout = timeout;
  req.read_timeout = timeout;
  req.total_timeout = timeout;
  // The body is not read: its first byte ends the transfer.
  req.max_body = 1;
  req.truncate = true;
  auto r = core::http::request(req);
  if (r.status >= 200 && r.status <= 299) return {r.status, ""};
  return {r.status, r.headers.get("Location").value_or("")};
}

// Rebuilds the page_month rows from the files <data_dir>/gsc/<site>/YYYY-MM.json. The old rows are
// cleared first, so a second call gives the same result. The transaction is left open for the
// caller to commit.
void archive_months(const Services& sv, core::sqlite::Db& db, const std::string& host) {
  begin(db);
  source_rows::clear(db, "gsc", "page_month");
  std::vector<std::string> names;
  fs::path folder;
  const std::string lower = without_www(core::text::lower(host));
  if (!sv.data_dir.empty()) {
    for (const std::string& cand : {lower, "www." + lower, host}) {
      // An empty host, "." and ".." name no site: never the archive itself or its parent.
      if (cand.empty() || cand == "." || cand == ".." || cand == "www." || cand.find('/') != std::string::npos ||
          cand.find('\\') != std::string::npos)
        continue;
      fs::path f = fs::path(sv.data_dir) / "gsc" / cand;
      // With an error code, is_directory answers false for a path it cannot look at instead of
      // throwing.
      std::error_code ec;
      if (fs::is_directory(f, ec)) {
        folder = f;
        break;
      }
    }
  }
  if (!folder.empty()) {
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    // A folder is listed in no fixed order. Names of the form YYYY-MM sort by date, which gives
    // the order of the months and of the pages first seen in them.
    std::sort(names.begin(), names.end());
  }
  static const core::regex::Regex month_file("^\\d{4}-\\d{2}\\.json$");
  Json months = Json::array();
  std::vector<std::string> order;
  std::map<std::string, Json> maps;
  for (const auto& name : names) {
    if (!month_file.search(name)) continue;
    Json doc;
    try {
      std::string text = core::fs::read_text(folder / name);
      if (!core::text::is_utf8(text)) continue;
      doc = core::json::parse(text);
    } catch (const std::exception&) {
      continue;
    }
    // A file of another shape is skipped, so one odd month never loses the others.
    if (!doc.is_object()) continue;
    if (doc.contains("empty") && doc["empty"] == true) continue;
    // A month not marked complete is left out altogether, so partial figures never stand beside
    // full ones.
    if (!(doc.contains("complete") && doc["complete"] == true)) continue;
    if (!doc.contains("month") || !doc["month"].is_string()) continue;
    std::string month = doc["month"];
    // Listed before its pages are looked at, so a complete month counts as archived even when none
    // of its entries can be used. The month comes from the document, not from the file name.
    months.push_back(month);
    if (!doc.contains("pages") || !doc["pages"].is_array()) continue;
    for (const auto& entry : doc["pages"]) {
      if (!entry.is_array() || entry.size() < 3 || !entry[0].is_string()) continue;
      // Reads a count leniently: null and empty text are 0, "4" is 4, 3.7 is cut to 3 and true is
      // 1. A list or an object gives no value, and the entry is then skipped.
      auto count = [](const Json& v) -> std::optional<int64_t> {
        if (v.is_null()) return 0;
        if (v.is_number_integer()) return v.get<int64_t>();
        if (v.is_number_float()) return static_cast<int64_t>(v.get<double>());
        if (v.is_string()) {
          if (v.get<std::string>().empty()) return 0;
          return core::text::parse_int(core::text::strip(v.get<std::string>()));
        }
        if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
        return std::nullopt;
      };
      auto clicks = count(entry[1]), impressions = count(entry[2]);
      if (!clicks || !impressions) continue;  // a count such as "12x"
      std::string page = entry[0];
      auto [it, fresh] = maps.try_emplace(page, Json::object());
      // The map sorts by URL, so the order in which pages first appear is kept beside it and used
      // for the rows below.
      if (fresh) order.push_back(page);
      it->second[month] = Json::array({*clicks, *impressions});
    }
  }
  source_rows::Rows archived(db);
  for (const auto& page : order) archived.add("gsc", "page_month", page, core::json::dumps(maps[page]));
  // Written even when no folder was found, as "[]", so that the months of an earlier call do not
  // linger.
  setting(db, settings::GSC_MONTHS, core::json::dumps(months));
}

// Runs in a fixed order: sign-in, page report, the other reports, the swap of the rows, then
// inspection and status. A failed sign-in or page report ends the pull with a "not connected"
// status; a failure further on is just noted in Pull::failed.
void gsc(const Services& sv, core::sqlite::Db& db, const std::string& run, const PullOptions& a, Calls& calls) {
  // The values follow the order of Pull's members: six empty strings for d0 to host, then the
  // headers and the failed names.
  Pull p{sv, db, calls, "", "", "", "", "", "", {}, {}};
  p.start = site_of(db);
  p.host = core::url::hostname(p.start);
  p.prop = !a.property.empty() ? a.property : "sc-domain:" + without_www(p.host);
  std::optional<std::string> token;
  if (!calls.recorded && calls.own_transport()) {
    try {
      token = google_token(sv);
    } catch (const std::exception& e) {
      drop(db);
      std::string who = sv.google_account && !sv.google_account->empty() ? *sv.google_account : "the Google account";
      setting(db, settings::SOURCE_GSC,
              "not connected: Google did not answer the sign-in of " + who + " (" + core::text::cut(e.what(), 120) +
                  "); the next crawl asks again");
      return;
    }
    // Without a token the rows of an earlier pull stay; the refused sign-in above removes them.
    if (!token) {
      setting(db, settings::SOURCE_GSC,
              "not connected: connect Google in Settings, Connections, and choose the site's Google Search Console "
              "property");
      return;
    }
  }
  if (token) p.hdr = {{"Authorization", "Bearer " + *token}};
  std::tie(p.d0, p.d1) = dates(a.days);
  p.url = sv.endpoints.gsc;
  // The endpoint must contain "{site}", which is 6 characters long: replace() throws when find()
  // returns npos. The property is encoded because its name can hold characters such as the colon
  // of "sc-domain:site.test".
  p.url.replace(p.url.find("{site}"), 6, core::text::percent_encode(p.prop, ""));

  p.staged.emplace(db);
  p.say("reading the pages of " + p.prop + ", " + p.d0 + " to " + p.d1);
  std::vector<Json> pages;
  Json err = p.query("page", {"page"}, std::nullopt, [&](const Json& rows) {
    for (const auto& r : rows) {
      // Kept in memory as well as staged, because the list of pages, the inspection, the probes
      // and the final count need the rows after the query.
      pages.push_back(r);
      p.stage("page", key_at(r, 0),
              data_text(r, std::initializer_list<const char*>{"clicks", "impressions", "ctr", "position"}));
    }
  });
  // Everything after this builds on the list of pages, so an error here ends the pull, even if
  // earlier pages of the report had arrived.
  if (!err.is_null()) {
    drop(db);
    std::string outcome = outcome_of(err);
    setting(db, settings::SOURCE_GSC,
            "not connected: Google Search Console " + outcome + " for " + p.prop +
                (outcome.rfind("did not", 0) == 0 ? "; the next crawl asks again" : ""));
    p.staged->drop();
    return;
  }
  for (const auto& rep : secondary()) {
    p.say(rep.label);
    std::optional<std::string> typ;
    if (rep.name == "discover-page") typ = "discover";
    Json e = p.query(rep.name, rep.dims, typ, [&](const Json& rows) {
      for (const auto& r : rows) {
        std::string key = rep.two_keys ? key_at(r, 0) + "|" + key_at(r, 1) : key_at(r, 0);
        p.stage(rep.kind, key, data_text(r, rep.fields));
      }
    });
    // What was staged before the error is still published: of 25,001 rows with the second page
    // refused, 25,000 are stored and the report is named as failed.
    if (!e.is_null()) p.failed.push_back(rep.name);
  }
  // Replace the rows: one transaction, so a reader sees the old set or the new.
  drop(db);
  setting(db, settings::GSC_DAYS, std::to_string(a.days));
  // Comes after drop() and inside its transaction; the other way round, the clearing would take
  // the new rows with it.
  p.staged->publish("gsc");
  {
    source_rows::Pages listed(db, SEARCH_CONSOLE);
    for (const auto& r : pages) listed.add(key_at(r, 0));
  }
  // An empty list is written too, so names from an earlier pull do not remain.
  setting(db, keys().failed(), core::text::join(p.failed, ","));
  archive_months(sv, db, p.host);
  commit(db);
  p.staged->drop();
  // Called after the commit: the slow requests for single pages then hold no transaction open, and
  // the report rows are already stored if that part is cut short.
  inspection_and_status(p, run, a, pages);
}

namespace {

void inspection_and_status(Pull& p, const std::string& run, const PullOptions& a, const std::vector<Json>& pages) {
  auto& db = p.db;
  // Without a crawl view the lists are empty, so just the pages Search Console lists are inspected
  // and none of them counts as fetched.
  CrawlView c = p.sv.crawl ? p.sv.crawl(run) : CrawlView{};
  // Most clicked pages first (Search Console's order among equal clicks),
  // then the crawl's most linked indexable pages; each URL once.
  std::vector<size_t> by_clicks(pages.size());
  for (size_t i = 0; i < pages.size(); ++i) by_clicks[i] = i;
  // Sorts indexes, so the rows themselves are not moved; the minus signs turn the ascending order
  // into most clicks first.
  std::stable_sort(by_clicks.begin(), by_clicks.end(),
                   [&](size_t x, size_t y) { return -num(pages[x], "clicks") < -num(pages[y], "clicks"); });
  std::vector<std::string> crawl_pages = c.indexable;
  auto inl = [&](const std::string& u) {
    auto it = c.inlinks.find(u);
    return it == c.inlinks.end() ? int64_t{0} : it->second;
  };
  std::sort(crawl_pages.begin(), crawl_pages.end(), [&](const std::string& x, const std::string& y) {
    auto ix = -inl(x), iy = -inl(y);
    // The URL breaks ties, so equal inlink counts give the same order on each run.
    return ix != iy ? ix < iy : x < y;
  });
  std::vector<std::string> list;
  std::set<std::string> seen;
  for (size_t i : by_clicks) {
    std::string u = key_at(pages[i], 0);
    // The first appearance counts: a page that is both listed and crawled keeps its place among
    // the clicked pages.
    if (seen.insert(u).second) list.push_back(u);
  }
  for (const auto& u : crawl_pages)
    if (seen.insert(u).second) list.push_back(u);
  // No value means no limit. Zero or a negative number empties the list, which turns the
  // inspection off.
  if (a.inspect && list.size() > static_cast<size_t>(std::max(0, *a.inspect))) list.resize(std::max(0, *a.inspect));

  const std::string total = core::text::group_thousands(static_cast<int64_t>(list.size()));
  int n = 0, quiet = 0;
  std::vector<std::pair<std::string, Json>> got;
  if (!list.empty()) p.say("URL Inspection of " + total + " pages");
  for (size_t i = 0; i < list.size(); ++i) {
    const std::string at = core::text::group_thousands(static_cast<int64_t>(i));
    // Tested before each request, so i is the number of pages already asked. Three misses from the
    // start stop the loop at i = 3, reported as "after 3".
    if (p.calls.out_of_time() || quiet >= 3) {
      p.failed.push_back("inspection");
      p.say("URL Inspection stopped after " + at + " of " + total +
            " pages: " + (quiet >= 3 ? "Google did not answer 3 times in a row" : "the step's time was up"));
      break;
    }
    if (i != 0 && i % 25 == 0) p.say("URL Inspection, " + at + " of " + total + " pages");
    Json body = Json::object();
    body["inspectionUrl"] = list[i];
    body["siteUrl"] = p.prop;
    auto ans = p.calls.json("gsc-inspect-" + page_name(list[i]), p.sv.endpoints.inspect, body, p.hdr);
    bool missed = false;
    if (ans && ans->is_object() && !ans->empty() && ans->contains("error") && (*ans)["error"].is_object()) {
      Json code = (*ans)["error"].value("code", Json());
      // Only silence counts as a miss. An error such as 403 is an answer, and sets the run of
      // misses back to 0.
      missed = code == "no answer" || code == "time limit";
    }
    quiet = missed ? quiet + 1 : 0;
    if (ans && ans->is_object() && !ans->empty() && !ans->contains("error")) {
      // An answer without a result is stored as an empty object and still counts as an inspection.
      Json r = ans->contains("inspectionResult") ? (*ans)["inspectionResult"] : Json::object();
      got.emplace_back(list[i], r);
      ++n;
    }
  }
  // Written after the loop, so no write is pending while Google is being asked. Results gathered
  // before an early stop are kept.
  for (const auto& [u, r] : got) put(db, "gsc", "inspection", u, r);
  if (std::count(p.failed.begin(), p.failed.end(), "inspection"))
    setting(db, keys().failed(), core::text::join(p.failed, ","));
  commit(db);

  begin(db);
  db.exec(vekra_crawldb::PROBES);
  vekra_crawldb::stages::clear_probes(db, {source_rows::SEARCH_CONSOLE_PURPOSE});
  std::set<std::string> fetched;
  // Both sides of the comparison go through norm(), so a page spelled differently by Search
  // Console and by the crawl is not taken for unfetched.
  for (const auto& u : c.fetched) fetched.insert(norm(u));
  const std::string site_host = without_www(core::url::hostname(p.start));
  std::vector<size_t> by_rank(pages.size());
  for (size_t i = 0; i < pages.size(); ++i) by_rank[i] = i;
  // Unlike the inspection's order, equal clicks are settled by impressions and then by URL.
  std::stable_sort(by_rank.begin(), by_rank.end(), [&](size_t x, size_t y) {
    double cx = -num(pages[x], "clicks"), cy = -num(pages[y], "clicks");
    if (cx != cy) return cx < cy;
    double ix = -num(pages[x], "impressions"), iy = -num(pages[y], "impressions");
    if (ix != iy) return ix < iy;
    return key_at(pages[x], 0) < key_at(pages[y], 0);
  });
  std::vector<std::string> unfetched;
  for (size_t i : by_rank) {
    std::string u = key_at(pages[i], 0);
    if (fetched.count(norm(u))) continue;
    if (without_www(core::url::hostname(u)) != site_host) continue;
    unfetched.push_back(u);
  }
  // The inspection's limit applies to this list separately: 10 allows up to 10 inspections and up
  // to 10 probes, and 0 turns both off.
  if (a.inspect && unfetched.size() > static_cast<size_t>(std::max(0, *a.inspect)))
    unfetched.resize(std::max(0, *a.inspect));
  commit(db);

  if (!unfetched.empty())
    p.say("asking " + core::text::group_thousands(static_cast<int64_t>(unfetched.size())) +
          " pages it lists that the crawl did not fetch for their status");
  std::vector<std::tuple<std::string, int, std::string>> asked;
  auto sleep = p.sv.sleep ? p.sv.sleep : std::function<void(double)>([](double s) {
    std::this_thread::sleep_for(std::chrono::duration<double>(s));
  });
  for (const auto& u : unfetched) {
    if (p.calls.out_of_time()) {
      // The pages asked so far are still stored below; the name in the failed list tells that the
      // rest were not.
      p.failed.push_back("probes");
      setting(db, keys().failed(), core::text::join(p.failed, ","));
      break;
    }
    int status = 0;
    std::string target;
    try {
      auto ask = p.sv.status;
      double timeout = p.sv.probe_timeout;
      // The wait can end before the request does, as probe_wait may be shorter than the request's
      // own timeout. The function therefore holds copies of what it uses, not references to this
      // loop's variables.
      Json r = bounded(
          [ask, u, timeout] {
            auto [s, loc] = ask ? ask(u) : status_of(u, timeout);
            return Json::array({s, loc});
          },
          p.sv.probe_wait);
      status = r[0].get<int>();
      target = r[1].get<std::string>();
    } catch (const std::exception&) {
      // Status 0 stands for a page that gave no usable answer. Both values are reset, since the
      // status may have been set before reading the target threw.
      status = 0;
      target.clear();
    }
    asked.emplace_back(u, status, target);
    // Spaces the requests to the site: at most about three a second, however quickly it answers.
    sleep(0.34);
  }
  begin(db);
  for (const auto& [u, s, t] : asked) source_rows::put_listed_probe(db, u, s, t);
  // Written last, when the three counts are known. pages.size() counts the rows of the page
  // report, n the inspections that brought a result, and asked the probes made, including those
  // with status 0.
  setting(db, settings::SOURCE_GSC,
          p.prop + ", " + p.d0 + " to " + p.d1 + ": " +
              core::text::group_thousands(static_cast<int64_t>(pages.size())) +
              " pages with impressions (Google Search Console's top rows only; the queries it anonymizes are never "
              "listed), " +
              std::to_string(n) + " URL inspections, " + std::to_string(asked.size()) +
              " pages not in the crawl asked for their status");
}

}  // namespace

}  // namespace vekra_sources
