// Site information: the first look at a site before a crawl, read through
// one client with one time budget and the pace for other people's sites.
#include <algorithm>
#include <chrono>
#include <optional>
#include <set>
#include <thread>

#include "app/bridge/base/constants.h"
#include "app/bridge/lookups/net.h"
#include "app/bridge/lookups/site_lookups.h"
#include "core/regex.h"
#include "core/text.h"
#include "core/time.h"
#include "core/url.h"
#include "vekra_crawl/vekra_crawl.h"
#include "vekra_platforms/vekra_platforms.h"

namespace bridge {

using core::Json;
namespace rx = core::regex;

namespace {

// The decoded page is cut to this before it is lowered and searched, which bounds the work of
// every pattern below. Marks behind the cut are not seen.
constexpr size_t BODY_CHARS = 2'000'000;
// Compared letter for letter with the detected names. `siteinfo` adds "Angular" and "React"
// itself, so a change of spelling here has to be made there too.
constexpr const char* FRAMEWORKS[] = {"Next.js", "Nuxt", "Gatsby", "Angular", "React"};

// The paced fetch of one run: no request starts with less than a second of
// budget left, starts at least 1 / MAX_RPS apart, each request's time-out
// the smaller of the time left and `per`.
struct Budget {
  // Only a reference: the Net has to outlive the Budget.
  const Net& net;
  // `end` and `last` are moments in seconds on the clock of core::time::now(), and `per` is a
  // length in seconds. `end` must be set before the first `get`, since with 0 no time is left and
  // every call throws. `last` at 0 lets the first request go without a wait.
  double end = 0, last = 0, per = 6;

  core::http::Response get(const std::string& url) {
    const double left = end - core::time::now();
    // Uses the kind of a real read time-out, so callers handle a spent budget and a slow server in
    // the same way.
    if (left < 1) throw core::Error(core::http::kind::kReadTimeout, "the time for reading the site ran out");
    // Negative when the previous request took longer than the interval; then there is no sleep.
    const double wait = last + 1.0 / MAX_RPS - core::time::now();
    if (wait > 0) std::this_thread::sleep_for(std::chrono::duration<double>(wait));
    // Taken after the sleep and before sending, so the pace runs from start to start and a failed
    // request counts as well.
    last = core::time::now();
    core::http::Request req;
    req.url = url;
    req.headers = {{"User-Agent", vekra_crawl::UA}, {"Accept", std::string(vekra_crawl::ACCEPT_HTML)}};
    // With 3 seconds left and `per` at 10 the request gets 3; with 15 left it gets 10.
    const double t = std::min(left, per);
    req.connect_timeout = t;
    req.read_timeout = t;
    // The total limit is needed besides the other two: a server that sends a little at a time
    // could otherwise stay within the read limit for long.
    req.total_timeout = t;
    return lookups::send(net, req);
  }
};

// `seen` is a plain function pointer, so the table's lambdas cannot capture anything. It expects
// header names and cookies in lower case.
struct Vendor {
  const char* name;
  bool (*seen)(const std::map<std::string, std::string>& h, const std::string& cookies);
};

// A missing header and an empty one both give "". The name is matched exactly, so it must be in
// lower case.
std::string header(const std::map<std::string, std::string>& h, const std::string& name) {
  auto it = h.find(name);
  return it == h.end() ? "" : it->second;
}

// The order of the rows is the order of the names reported, and the tests depend on it.
const Vendor VENDORS[] = {
    {"Cloudflare", [](const auto& h, const auto&) {
       // The whole value has to match, so "cloudflare-nginx" does not count.
       return h.count("cf-ray") > 0 || core::text::lower(header(h, "server")) == "cloudflare";
     }},
    {"DataDome", [](const auto& h, const auto& c) {
       return h.count("x-datadome") > 0 || c.find("datadome") != std::string::npos;
     }},
    {"Akamai", [](const auto& h, const auto& c) {
       return core::text::lower(header(h, "server")).find("akamai") != std::string::npos || akamai_header(h) ||
              c.find("_abck") != std::string::npos;
     }},
    {"Imperva", [](const auto& h, const auto& c) {
       // Searched as parts of the cookie text because the cookie names carry a suffix, as in
       // "visid_incap_1".
       return h.count("x-iinfo") > 0 || c.find("incap_ses") != std::string::npos ||
              c.find("visid_incap") != std::string::npos;
     }},
    {"Sucuri", [](const auto& h, const auto&) { return h.count("x-sucuri-id") > 0; }},
    {"Fastly", [](const auto& h, const auto&) {
       // The header's presence proves nothing here; its value has to name the vendor.
       return core::text::lower(header(h, "x-served-by")).find("fastly") != std::string::npos ||
              h.count("x-fastly-request-id") > 0;
     }},
    {"Vercel", [](const auto& h, const auto&) { return h.count("x-vercel-id") > 0; }},
    {"Netlify", [](const auto& h, const auto&) { return h.count("x-nf-request-id") > 0; }},
};

// Returns the addresses in file order, duplicates included; callers remove those. An address ends
// at the first blank. Without `http_only` a relative one such as "sitemap.xml" is kept, so that
// the reading can record why it failed.
std::vector<std::string> sitemap_lines(const std::string& robots, bool http_only) {
  static const rx::Regex any(R"((?im)^\s*sitemap:\s*(\S+))");
  static const rx::Regex web(R"((?im)^\s*sitemap:\s*(https?://\S+))");
  return (http_only ? web : any).findall(robots);
}

std::string failure_kind(const core::Error& e) { return lookups::timed_out(e) ? "timed out" : e.kind(); }

}  // namespace

// Takes the first record with a non-empty list, so the order of the variants decides. Records of
// another shape are skipped, and input that is not an array gives an empty one.
Json platform_pick(const Json& records) {
  if (records.is_array())
    for (const auto& r : records)
      if (r.is_object() && r.contains("platforms") && r["platforms"].is_array() && !r["platforms"].empty())
        return r["platforms"];
  return Json::array();
}

// Compares the names as they stand, so they must already be in lower case.
bool akamai_header(const std::map<std::string, std::string>& headers) {
  for (const auto& [name, value] : headers)
    if (name.starts_with("x-akamai")) return true;
  return false;
}

bool framework_named(const std::vector<std::string>& names) {
  for (const char* f : FRAMEWORKS)
    if (std::find(names.begin(), names.end(), f) != names.end()) return true;
  return false;
}

// Each row is asked once, so several vendors can be named but none twice.
std::vector<std::string> protection_names(const std::map<std::string, std::string>& headers,
                                          const std::string& cookies) {
  std::vector<std::string> names;
  for (const auto& vendor : VENDORS)
    if (vendor.seen(headers, cookies)) names.push_back(vendor.name);
  return names;
}

// `low` must already be in lower case. "captcha" counts only within the first 20000 characters, so
// a mention far down an ordinary page does not mark it as blocked.
bool blocked_page(int status, std::string_view low) {
  return status == 401 || status == 403 || status == 429 || status == 503 ||
         low.substr(0, core::text::cut_offset(low, 20000)).find("captcha") != std::string_view::npos ||
         low.find("challenge-platform") != std::string_view::npos;
}

// "needed" is decided first, so a framework page with 79 words and 3 scripts is still "needed";
// with 80 words it becomes "framework".
std::string javascript_need(long long words, long long scripts, bool spa) {
  return words < 80 && scripts >= 3 ? "needed" : spa ? "framework" : "not needed";
}

// Returns the visible words and the script tags. Hidden elements go before the tags do: in the
// other order the script and style texts would stay and count as words. Each removal leaves a
// blank, so "ab<br>cd" stays two words.
std::pair<long long, long long> page_counts(std::string_view body) {
  // The back reference ends an element only at its own closing tag, so a "</style>" inside a
  // script does not end the script.
  static const rx::Regex hidden(R"(<(script|style|noscript|template)[^>]*>.*?</\1>)", rx::IGNORECASE | rx::DOTALL);
  static const rx::Regex tag(R"(<[^>]+>)");
  // A word character that is neither digit nor underscore is a letter; two or more in a row make a
  // word.
  static const rx::Regex letters(R"([^\W\d_]{2,})");
  static const rx::Regex script_tag(R"(<script\b)", rx::IGNORECASE);
  const std::string visible = tag.sub(hidden.sub(body, " "), " ");
  // The scripts are counted in the untouched body, because `visible` no longer has any.
  return {static_cast<long long>(letters.spans(visible).size()), static_cast<long long>(script_tag.spans(body).size())};
}

// Gives the first word of the generator tag, so "Hugo 0.120" becomes "Hugo", or "" when there is
// no tag or the word is not 2 to 31 letters, dots, pluses and hyphens starting with a letter.
std::string generator_product(std::string_view body) {
  static const rx::Regex generator(R"re(<meta[^>]+name=["\']generator["\'][^>]+content=["\']([^"\']+))re",
                                   rx::IGNORECASE);
  static const rx::Regex product(R"([A-Za-z][A-Za-z.+-]{1,30})");
  const auto g = generator.search(body);
  if (!g) return "";
  const std::string text = g->group(1);
  // Without a blank, find gives npos and the whole text is the word.
  const std::string word = text.substr(0, text.find(' '));
  return product.fullmatch(word) ? word : "";
}

// Works in stages: the variants, the picked page, robots.txt, a linked main site's robots.txt,
// then the sitemaps. A failed or blocked page returns the record as far as it got, while later
// failures are noted in it and the work goes on. A target that is no site name throws from
// `variants`.
Json siteinfo(const std::string& target, const Net& net) {
  const Json v = variants(target, net);
  const Json pick = v.contains("pick") ? v["pick"] : Json(nullptr);
  // Every early return hands out this record, so these keys exist in all of them. Null means not
  // determined.
  Json rec = {{"host", v["host"]},
              {"pick", pick},
              {"answers_200", v["answers_200"]},
              {"variants", v["variants"]},
              {"status", nullptr},
              {"platform", nullptr},
              {"javascript", nullptr},
              {"platforms", Json::array()},
              {"protection", nullptr},
              {"sitemaps", Json::array()},
              {"sitemap_urls", 0},
              {"languages", Json::array()},
              {"words", nullptr}};
  // With no address to read, the platform can come only from the variants' own records.
  if (!pick.is_string() || pick.get<std::string>().empty()) {
    rec["platforms"] = platform_pick(v["variants"]);
    rec["platform"] = rec["platforms"].empty() ? Json(nullptr) : rec["platforms"][0]["name"];
    return rec;
  }

  Budget b{net};
  // Set after `variants` has returned, so the time it took is not charged to this budget.
  b.end = core::time::now() + 20;
  b.per = 6;
  core::http::Response page;
  try {
    page = b.get(pick.get<std::string>());
  } catch (const core::Error& e) {
    rec["error"] = e.kind();
    return rec;
  }
  rec["status"] = page.status;
  std::map<std::string, std::string> headers;
  std::string cookies;
  for (const auto& f : page.headers) {
    const std::string name = core::text::ascii_lower(f.name);
    // A repeated header keeps its first value, as emplace does not overwrite. That would lose
    // cookies, so they are gathered separately in the next line.
    headers.emplace(name, f.value);
    if (name == "set-cookie") cookies += (cookies.empty() ? "" : " ") + f.value;
  }
  cookies = core::text::lower(cookies);
  const std::string body =
      core::text::cut(lookups::body_text(page.body, page.headers.get("content-type").value_or("")), BODY_CHARS);
  // The raw bytes are decoded by now and not needed again; the headers and the final address still
  // are.
  page.body.clear();
  const std::string low = core::text::lower(body);

  const std::vector<std::string> names_seen = protection_names(headers, cookies);
  const bool blocked = blocked_page(page.status, low);
  // Stays null when there is no sign at all. A page can be blocked with no vendor named, and a
  // vendor can be named on a page that is not blocked.
  if (!names_seen.empty() || blocked) rec["protection"] = {{"names", names_seen}, {"blocked", blocked}};
  const std::string word = generator_product(body);
  const auto header_list = lookups::header_pairs(page.headers);
  const std::string final_url = page.url;
  // Called once without robots.txt and again once its text is known. Each call replaces both
  // `platforms` and `platform`, so the later result stands. The generator's word is used only when
  // nothing is detected.
  auto platform_of = [&](const std::string& robots) {
    auto found = vekra_platforms::detect(header_list, body, robots, final_url);
    Json list = Json::array();
    for (const auto& f : found) list.push_back({{"key", f.key}, {"name", f.name}, {"markers", f.markers}});
    rec["platforms"] = list;
    if (!found.empty())
      rec["platform"] = found.front().name;
    else
      rec["platform"] = word.empty() ? Json(nullptr) : Json(word);
    return found;
  };
  std::vector<std::string> names;
  for (const auto& f : platform_of("")) names.push_back(f.name);
  // Marks in the page itself. A name that is already in the list does no harm, since only its
  // presence is asked.
  if (low.find("ng-version") != std::string::npos) names.push_back("Angular");
  if (low.find("data-reactroot") != std::string::npos || low.find("react-dom") != std::string::npos)
    names.push_back("React");

  const auto [words, scripts] = page_counts(body);
  // Set before the blocked return, so a blocked record still has its word count.
  rec["words"] = words;
  const bool spa = framework_named(names);
  // The text may be a challenge page instead of the site's own, so it is not used to judge
  // JavaScript, languages or links, and no further request is made.
  if (blocked) {
    rec["javascript"] = nullptr;
    return rec;
  }
  rec["javascript"] = javascript_need(words, scripts, spa);

  static const rx::Regex hreflang(R"re(<link[^>]+hreflang=["\']([^"\']+))re", rx::IGNORECASE);
  // The set removes duplicates and sorts, so when there are more than 30 codes the alphabetically
  // first 30 are kept.
  std::set<std::string> langs;
  for (const auto& code : hreflang.findall(body)) langs.insert(core::text::lower(code));
  Json languages = Json::array();
  for (const auto& code : langs) {
    if (languages.size() >= 30) break;
    languages.push_back(code);
  }
  rec["languages"] = languages;
  try {
    // Relative links are read against the address the page ended at, not the one asked. An address
    // that cannot be parsed throws, which leaves null here.
    rec["links_elsewhere"] = links_elsewhere(body, final_url);
  } catch (const std::exception&) {
    rec["links_elsewhere"] = nullptr;
  }

  // The robots.txt and sitemap phase: at least 20 seconds from here.
  b.end = std::max(b.end, core::time::now() + 20);
  b.per = 10;
  std::string robots;
  try {
    // Resolved from the final address, so after a redirect the robots.txt of the host that really
    // answered is read.
    const auto r = b.get(core::url::resolve(final_url, "/robots.txt").value_or(final_url + "/robots.txt"));
    // Other statuses leave `robots` empty, so an error page is never searched for sitemap lines.
    // The status itself is recorded either way.
    if (r.status == 200) robots = lookups::body_text(r.body, r.headers.get("content-type").value_or(""));
    rec["robots"] = {{"status", r.status}};
  } catch (const core::Error& e) {
    rec["robots"] = {{"status", nullptr}, {"error", failure_kind(e)}};
  }
  const std::vector<std::string> declared = sitemap_lines(robots, false);
  // The record lists up to 20 lines as found, while the queue below takes at most 10 distinct
  // ones.
  rec["sitemaps_declared"] = std::vector<std::string>(declared.begin(), declared.begin() + std::min<size_t>(20, declared.size()));
  // An empty text would only repeat the first detection.
  if (!robots.empty()) platform_of(robots);

  // A reference into `rec`, so the sitemaps set below land in the record itself. It is null when
  // no other site was found, and then no request is made.
  Json& other = rec["links_elsewhere"];
  if (other.is_object() && !other.empty()) {
    const std::string other_host = other["host"].get<std::string>();
    Json found = Json::array();
    try {
      const auto r = b.get("https://" + other_host + "/robots.txt");
      if (r.status == 200) {
        std::set<std::string> have;
        // Only absolute addresses are taken, because the next check compares their host with the
        // other site's.
        for (const auto& s : sitemap_lines(lookups::body_text(r.body, ""), true)) {
          if (found.size() >= 5) break;
          // A sitemap on a third host is skipped before it can enter `have`. At most five are
          // listed; they are not read here.
          if (core::url::hostname(s) != core::text::lower(other_host) || !have.insert(s).second) continue;
          found.push_back(s);
        }
      }
    } catch (const core::Error&) {
      found = Json::array();
    }
    // Set after a failure too, as an empty list.
    other["sitemaps"] = found;
  }

  std::vector<std::string> usual_paths = {"/sitemap.xml", "/sitemap_index.xml"};
  for (const auto& p : rec["platforms"]) {
    // A detected platform can lack a profile; it then adds no paths. This uses the list as it
    // stands after robots.txt was taken into account.
    const auto prof = vekra_platforms::profile(p["key"].get<std::string>());
    if (prof)
      for (const auto& f : prof->sitemap_fallbacks) usual_paths.push_back(f);
  }
  std::vector<std::pair<std::string, std::string>> queue;
  {
    std::set<std::string> have;
    for (const auto& d : declared) {
      // Counts queued entries, so a repeated line does not use up one of the ten places.
      if (queue.size() >= 10) break;
      if (have.insert(d).second) queue.emplace_back(d, "robots.txt");
    }
  }
  // Guessing happens only when robots.txt declares nothing. The label "usual address" makes the
  // reading drop 404 answers without a record and stop guessing at the first file that answers.
  if (queue.empty()) {
    std::set<std::string> have;
    for (const auto& p : usual_paths)
      if (have.insert(p).second) queue.emplace_back(core::url::resolve(final_url, p).value_or(p), "usual address");
  }
  // An error from `get` passes through to the reading, which turns it into a file's record. All
  // files share the remaining budget and the pace.
  const SitemapReading read = read_sitemaps(queue, [&](const std::string& u) {
    auto r = b.get(u);
    // Hands over the final address, from which the reading can tell a redirect.
    return Fetched{r.status, r.url, std::move(r.body)};
  });
  if (read.timed_out) rec["sitemap_capped"] = true;
  rec["sitemap_files"] = read.files;
  rec["sitemap_more"] = read.unread;
  rec["sitemaps"] = read.got;
  // Counts page addresses only; the entries of an index are not included.
  rec["sitemap_urls"] = read.total;
  rec["sitemap_capped"] = read.capped;
  return rec;
}

}  // namespace bridge
