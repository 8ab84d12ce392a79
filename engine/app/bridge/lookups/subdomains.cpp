// Subdomain discovery: names from the certificate-transparency search, DNS
// guesses, the links of every stored crawl and the domain itself, each
// probed once over HTTPS, the report kept for a week in _subdomains.
#include <netdb.h>
#include <sys/stat.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <thread>

#include "app/bridge/base/base.h"
#include "app/bridge/base/constants.h"
#include "app/bridge/base/names.h"
#include "app/bridge/lookups/net.h"
#include "app/bridge/lookups/site_lookups.h"
#include "core/fs.h"
#include "core/http.h"
#include "core/regex.h"
#include "core/text.h"
#include "core/time.h"
#include "core/url.h"
#include "vekra_crawl/vekra_crawl.h"
#include "vekra_crawldb/vekra_crawldb.h"

namespace bridge {

using core::Json;
namespace fs = std::filesystem;

namespace {

constexpr double FRESH_SECS = 604800;  // 7 days
constexpr int DNS_WORKERS = 16;
constexpr int PROBE_WORKERS = 8;

// Runs fn(i) for every i below n on `workers` threads and waits for all.
template <class Fn>
void each_on_threads(size_t n, int workers, Fn fn) {
  std::atomic<size_t> next{0};
  std::vector<std::thread> pool;
  // Never more threads than items: with n = 3 and 16 workers three start, and with n = 0 none
  // does.
  for (int w = 0; w < workers && static_cast<size_t>(w) < n; ++w)
    pool.emplace_back([&] {
      // The atomic increment hands each index to exactly one thread. An exception leaving fn would
      // leave the thread and end the process, so callers have to catch inside fn.
      for (size_t i; (i = next++) < n;) fn(i);
    });
  // The threads hold references to next, n and fn, so they must be finished before this function
  // returns.
  for (auto& t : pool) t.join();
}

bool system_resolves(const std::string& name) { return core::http::resolves(name); }

// The age in seconds of a file, or nothing when it is not there.
std::optional<double> age_of(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return std::nullopt;
  const double mtime = static_cast<double>(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9;
  return core::time::now() - mtime;
}

// Collects host names under one domain together with the sources that named them. The domain is
// held by reference and must outlive the object. Nothing here is locked, so add is called from one
// thread only.
struct Names {
  const std::string& domain;
  std::map<std::string, std::set<std::string>> from;  // name -> source labels

  void add(std::string_view candidate, const char* label) {
    // Different spellings of one host fall on one key: " Blog.Example.com. " becomes
    // "blog.example.com".
    std::string name = core::text::strip(core::text::strip(core::text::lower(candidate)), ".");
    // A certificate wildcard such as "*.example.com" would pass the suffix test below, but it
    // names no host that could be probed.
    if (name.starts_with("*.")) return;
    // The dot in front of the domain matters: without it "notexample.com" would count as a name
    // under "example.com".
    if (name != domain && !name.ends_with("." + domain)) return;
    from[name].insert(label);
  }
};

// Turns one name into one record and reports a failed request as the kind "no answer" instead of
// throwing, because it runs on the worker threads. Technical names are sorted out first and get no
// request.
Json probe(const std::string& name, const std::string& domain, const Net& net) {
  if (technical_name(name, domain)) return Json{{"host", name}, {"kind", "technical"}};
  try {
    core::http::Request req;
    req.url = "https://" + name + "/";
    req.headers = {{"User-Agent", vekra_crawl::UA}, {"Accept", std::string(vekra_crawl::ACCEPT_HTML)}};
    req.connect_timeout = 8;
    req.read_timeout = 8;
    req.total_timeout = 8;
    // At most 4 MiB of the body is kept; a longer page is cut instead of failing, since only the
    // status, the headers and the final address are used.
    req.max_body = 4 << 20;
    req.truncate = true;
    const auto r = lookups::send(net, req);
    std::string final_host = core::url::hostname(r.url);
    if (final_host.empty()) final_host = name;
    const bool html = r.status == 200 && r.headers.get("content-type").value_or("").starts_with("text/html");
    // Only a 200 with HTML is a site or a redirect. If blog.example.com ends on example.com with
    // such a page, the kind is "redirect" and "to" is "example.com"; if it ends there with a 404,
    // the kind is "other" and "to" is still filled.
    const std::string kind = html ? (final_host == name ? "site" : "redirect") : "other";
    return Json{{"host", name}, {"status", r.status}, {"kind", kind}, {"to", final_host != name ? final_host : ""}};
  } catch (const std::exception&) {
    return Json{{"host", name}, {"kind", "no answer"}};
  }
}

}  // namespace

std::string subdomain_domain(std::string_view host) {
  static const core::regex::Regex other(R"([^a-z0-9.-])");
  std::string d = core::text::strip(other.sub(core::text::lower(host), ""), ".");
  d = core::text::cut(d, 253);
  if (d.starts_with("www.")) d.erase(0, 4);
  return d;
}

bool technical_name(const std::string& name, const std::string& domain) {
  static const core::regex::Regex tech{std::string(TECH)};
  if (name == domain) return false;
  std::string rest = name;
  const std::string tail = "." + domain;
  // The domain is cut out so that only the labels in front of it are tested: "mail.example.com"
  // leaves "mail". A technical word inside the domain itself therefore does not mark every name
  // under it.
  for (size_t at; !tail.empty() && (at = rest.find(tail)) != std::string::npos;) rest.erase(at, tail.size());
  return tech.search(rest).has_value();
}

Json subdomains(const std::string& host, const std::string& ct_search, const Net& net) {
  const std::string domain = subdomain_domain(host);
  const fs::path folder = fs::path(ctx().RUNS) / "_subdomains";
  fs::create_directories(folder);
  const fs::path cache = folder / (domain + ".json");
  // A report younger than seven days is returned as it is, without any DNS lookup or request.
  if (const auto age = age_of(cache); age && *age < FRESH_SECS) {
    // A cache file that does not parse (a crash mid-write of an older
    // engine) counts as absent and is written anew.
    const Json kept = core::json::try_parse(core::fs::read_file(cache));
    if (!kept.is_discarded()) return kept;
  }

  Names names{domain, {}};
  bool certificates = false;
  try {
    core::http::Request req;
    req.url = ct_search + "/v1/issuances?domain=" + core::url::quote(domain, "._-~") +
              "&include_subdomains=true&expand=dns_names";
    // A redirect is not followed, so it counts like any answer other than 200: no names, and
    // certificates stays false.
    req.follow_redirects = false;
    req.connect_timeout = 20;
    req.read_timeout = 20;
    req.total_timeout = 20;
    const auto r = lookups::send(net, req);
    if (r.status == 200) {
      const Json doc = core::json::parse(r.body);
      // The throws in this block end only the certificate step, as the catch below takes them.
      // Names added before the throw stay in the list.
      if (!doc.is_array()) throw core::Error("ValueError", "not a list of issuances");
      for (const auto& issuance : doc) {
        if (!issuance.is_object()) throw core::Error("ValueError", "not an issuance");
        const auto it = issuance.find("dns_names");
        if (it == issuance.end()) continue;
        if (!it->is_array()) throw core::Error("ValueError", "dns_names is not a list");
        for (const auto& n : *it)
          if (n.is_string()) names.add(n.get<std::string>(), "certificates");
      }
      // Reached only when the whole list was read, so false in the report means the certificate
      // names may be incomplete or absent.
      certificates = true;
    }
  } catch (const std::exception&) {
    // The run goes on without the certificate names read after the failure.
  }

  // One slot per word, sized beforehand: each thread writes only its own slot and needs no lock.
  // The names are added afterwards, on the calling thread.
  std::vector<std::optional<std::string>> guessed(SUB_WORDS.size());
  // A resolver given in net takes the place of the system lookup. It is called from several
  // threads at once.
  const auto resolves = net.resolves ? net.resolves : system_resolves;
  each_on_threads(SUB_WORDS.size(), DNS_WORKERS, [&](size_t i) {
    const std::string name = std::string(SUB_WORDS[i]) + "." + domain;
    try {
      if (resolves(name)) guessed[i] = name;
    } catch (const std::exception&) {
    }
  });
  for (const auto& g : guessed)
    if (g) names.add(*g, "dns");

  // The links of every stored crawl, whatever its site.
  std::error_code ec;
  std::vector<fs::path> dbs;
  for (const auto& e : fs::directory_iterator(ctx().RUNS, ec))
    if (e.is_directory(ec) && fs::exists(vekra_crawldb::file_of(e.path()), ec))
      dbs.push_back(vekra_crawldb::file_of(e.path()));
  // Directory order is unspecified; sorting makes the crawls be read in the same order each time.
  std::sort(dbs.begin(), dbs.end());
  for (const auto& file : dbs) {
    try {
      auto db = vekra_crawldb::open_reading(file);
      auto st = vekra_crawldb::links::targets_under(db, domain);
      while (st.step()) {
        if (st.is_null(0)) continue;
        names.add(core::url::hostname(st.text_view(0)), "links");
      }
    } catch (const std::exception&) {
      // A crawl that cannot be read adds nothing.
    }
  }
  // The domain itself is listed and probed even when no other source named it.
  names.add(domain, "domain");

  std::vector<std::string> sorted;
  for (const auto& [n, labels] : names.from) sorted.push_back(n);  // std::map keeps plain byte order
  std::vector<Json> records(sorted.size());
  each_on_threads(sorted.size(), PROBE_WORKERS, [&](size_t i) { records[i] = probe(sorted[i], domain, net); });

  Json sites = Json::array(), others = Json::array();
  for (size_t i = 0; i < records.size(); ++i) {
    Json& r = records[i];
    // This has to come before the next statement, which moves the record away. The key exists
    // already, so the lookup inserts nothing, and the set gives the labels in alphabetical order.
    r["from"] = std::vector<std::string>(names.from[sorted[i]].begin(), names.from[sorted[i]].end());
    (r["kind"] == "site" ? sites : others).push_back(std::move(r));
  }
  Json report = {{"domain", domain},
                 {"certificates", certificates},
                 {"names", records.size()},
                 {"sites", std::move(sites)},
                 {"others", std::move(others)},
                 {"checked_on", us_time(core::time::now())}};
  core::fs::write_atomic(cache, core::json::dumps(report));
  return report;
}

}  // namespace bridge
