// The extra-fetch run: host variants, mobile alternates, the IndexNow key
// file, the image sample, and the summary line.
#include <cstdlib>
#include <set>

#include "core/errors.h"
#include "core/json.h"
#include "core/out.h"
#include "core/regex.h"
#include "core/text.h"
#include "core/url.h"
#include "vekra_crawl/vekra_crawl.h"
#include "vekra_crawldb/vekra_crawldb.h"
#include "vekra_fetch/vekra_fetch.h"

namespace vekra_fetch {

namespace {

using core::regex::IGNORECASE;
using core::regex::Regex;

// One list serves both the clearing at the start and the summary at the end, so a new purpose must
// be added here to be cleared and counted.
const std::vector<std::string_view>& PURPOSES() {
  static const std::vector<std::string_view> p = {HOST_VARIANT, MOBILE, KEY_FILE, RESOURCE_HOST, RERENDER, IMAGES};
  return p;
}


// SQLite refuses a BEGIN inside an open transaction, so one that is already open is simply joined.
void begin(core::sqlite::Db& db) {
  if (db.autocommit()) db.exec("BEGIN");
}
// Does nothing when no transaction is open, since COMMIT would then fail.
void commit(core::sqlite::Db& db) {
  if (!db.autocommit()) db.exec("COMMIT");
}

// The separate mobile pages the crawled pages name; returns how many were
// asked for.
size_t mobile_alternates(core::sqlite::Db& db, Pages& pages, const std::string& host, const Client& client,
                         Polite& p) {
  static const Regex ALT(R"(<link\b[^>]*>)", IGNORECASE);
  static const Regex REL(R"(rel\s*=\s*["']?alternate)", IGNORECASE);
  // Media together with the absence of hreflang tells a mobile alternate from a language
  // alternate, which also uses rel=alternate.
  static const Regex MEDIA(R"(\bmedia\s*=)", IGNORECASE);
  static const Regex HREFLANG("hreflang", IGNORECASE);
  static const Regex HREF(R"(href\s*=\s*["']([^"']+))", IGNORECASE);
  std::set<std::string> seen;
  for (const auto& u : pages.html()) {
    if (seen.size() >= ALT_MAX) break;
    auto bytes = pages.raw(u);
    if (!bytes || bytes->empty()) continue;
    // The cut comes before decoding, so the limit is in bytes and the encoding is judged from the
    // same bytes that get decoded. A link tag that ends after the limit is not found.
    const std::string head = bytes->substr(0, ALT_SCAN);
    const std::string text = vekra_crawl::decode_text(head, pages.encoding(u, head));
    for (const auto& tag : ALT.finditer(text)) {
      const std::string_view t = tag.view();
      if (!REL.search(t) || !MEDIA.search(t) || HREFLANG.search(t)) continue;
      auto href = HREF.search(t);
      if (!href) continue;
      const std::string value = href->group(1);
      auto alt = vekra_crawl::normalize(core::text::strip(value), u);
      // Three kinds of link are passed over: an address that does not normalize, one already asked
      // for, and one on the site's own host, such as a link back to the page itself.
      if (!alt || seen.count(*alt) || core::url::hostname(*alt) == host) continue;
      // Entered before the request, so an address that fails is not asked again for the next page
      // that names it, and it still counts in the result.
      seen.insert(*alt);
      // Follows redirects, sends the phone agent and asks for the full result, which supplies the
      // raw_ctype read below.
      FetchResult r = get(client, p, *alt, true, MOBILE_UA(), true);
      core::Json header = core::Json::object();
      header["desktop"] = u;
      header["href"] = core::text::cut(core::text::strip(value), 500);
      header["content_type"] = core::text::cut(r.raw_ctype.value_or(""), 200);
      // The JSON header goes in front of the body in the same column. store() cuts the two
      // together at CAP, so a body of full length loses as many bytes at its end as the header and
      // newline take.
      store(db, *alt, r.status, r.redirect, MOBILE, r.ctype, core::json::dumps(header) + "\n" + r.body);
    }
  }
  return seen.size();
}

}  // namespace

std::string run(const Options& o, const Client& given, const Renders& renders) {
  // The requests of the run keep their connections to the site between them.
  core::http::Pool pool;
  // A copy, because the caller's client is const and may need the local pool. A pool the caller
  // supplied is kept.
  Client client = given;
  if (!client.pool) client.pool = &pool;
  const std::filesystem::path folder(o.run);
  if (!std::filesystem::exists(folder / "crawl.sqlite"))
    throw core::ExitRequest("vekra_fetch: " + o.run + " holds no crawl database (crawl.sqlite); give the folder of a finished crawl");
  auto db = core::sqlite::open_rw((folder / "crawl.sqlite").string());
  // Read once, before the run writes anything; the settings put below do not show up in this copy.
  const auto settings = vekra_crawldb::settings::all(db);
  auto found = settings.find("start");
  if (found == settings.end())
    throw core::ExitRequest("vekra_fetch: the crawl in " + o.run +
                            " has no start address (setting \"start\"), so there is no site to ask; crawl it again");
  const std::string start = found->second;
  const std::string host = core::url::hostname(start);
  // Worked out before the first transaction: a start address with a bad port throws here, while
  // the rows of the previous run are still in place.
  const std::vector<std::string> origins = variants(start, o.hosts);

  // 1. The earlier rows of the six purposes, the host variants.
  begin(db);
  db.exec(vekra_crawldb::PROBES);
  // Clears all six purposes at once, in the same transaction as the new host variant rows. After
  // this commit a run that stops early leaves the later purposes without their old rows.
  vekra_crawldb::stages::clear_probes(db, PURPOSES());
  // One pacer for the whole run, so the gap to a host also holds across the steps.
  Polite p(o.rps);
  for (const auto& v : origins) {
    FetchResult r = get(client, p, v + "/robots.txt");
    store(db, v + "/robots.txt", r.status, r.redirect, HOST_VARIANT, r.ctype, r.body);
  }
  vekra_crawldb::settings::put(db, vekra_crawldb::settings::HOST_VARIANTS, core::text::join(origins, ","));
  commit(db);

  // 2. Mobile alternates and the key file.
  Pages pages(folder, db);
  auto robots_txt = settings.find("robots_txt");
  const vekra_robots::Robots rp = vekra_robots::Robots::from_setting(
      robots_txt == settings.end() ? std::string_view() : std::string_view(robots_txt->second));
  begin(db);
  // The requests run while the argument is evaluated, so the rows are stored before the setting.
  // The count is written even when it is 0.
  vekra_crawldb::settings::put(db, vekra_crawldb::settings::MOBILE_ALTERNATES, std::to_string(mobile_alternates(db, pages, host, client, p)));
  if (!o.key.empty()) {
    const std::string url = core::url::resolve(start, "/" + o.key + ".txt").value_or(start);
    // A refusal by robots.txt is stored as a row too, with status -1, so it can be told from a
    // failed request, which has status 0.
    const FetchResult r = rp.allowed(url, UA()) ? get(client, p, url, true) : disallowed();
    store(db, url, r.status, r.redirect, KEY_FILE, r.ctype, r.body);
    vekra_crawldb::settings::put(db, vekra_crawldb::settings::INDEXNOW_KEY, o.key);
  }
  commit(db);

  // 3. The image sample.
  begin(db);
  vekra_crawldb::settings::put(db, vekra_crawldb::settings::IMAGE_LICENSE_SAMPLE, std::to_string(image_sample(db, pages, folder, client, p, rp)));
  commit(db);

  // 4. The re-render without blocked resources.
  begin(db);
  blocked_resources(db, client, p, renders);
  commit(db);

  // The summary: rows per purpose of this run's six.
  core::Json counts = core::Json::object();
  // The table may hold rows of other purposes; only those on this run's list enter the summary.
  for (const auto& [purpose, n] : vekra_crawldb::stages::probe_counts(db))
    for (auto k : PURPOSES())
      if (purpose == k) counts[purpose] = n;
  std::string line = core::json::dumps(counts);
  core::out::line(line);
  return line;
}

int main(const std::vector<std::string>& args, const Renders& renders) {
  Options o = parse_args(args, std::getenv("VEKRA_HOSTS"), std::getenv("VEKRA_INDEXNOW_KEY"));
  // Errors from the run pass through to the caller, so 0 is returned only when every step
  // finished.
  run(o, {}, renders);
  return 0;
}

}  // namespace vekra_fetch
