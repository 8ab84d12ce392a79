// The re-render without blocked resources: the robots.txt of every host that
// rendered pages load resources from, then up to ten pages that load
// resources those files refuse Googlebot rendered twice in the browser, with
// everything loaded and with the refused resources failed, each render
// measured by its body words and navigation links.
#include <algorithm>
#include <chrono>
#include <set>
#include <thread>

#include "core/errors.h"
#include "core/json.h"
#include "core/sqlite.h"
#include "core/text.h"
#include "core/url.h"
#include "vekra_browser/vekra_browser.h"
#include "vekra_crawl/vekra_crawl.h"
#include "vekra_crawldb/vekra_crawldb.h"
#include "vekra_fetch/vekra_fetch.h"
#include "vekra_render/vekra_render.h"
#include "vekra_robots/vekra_robots.h"

namespace vekra_fetch {

namespace {

constexpr size_t RERENDER_MAX = 10;
constexpr size_t BLOCKED_SHOWN = 10;
constexpr std::string_view TOO_MANY = "only the first 10 such pages are rendered again";

struct Page {
  std::string url;
  std::vector<std::string> resources;
};

// A record's "blocked" and "unreachable" keys.
core::Json record(const std::vector<std::string>& blocked, const std::set<std::string>& unreachable) {
  core::Json shown = core::Json::array();
  for (size_t k = 0; k < blocked.size() && k < BLOCKED_SHOWN; ++k) shown.push_back(blocked[k]);
  std::set<std::string> out;
  for (const auto& u : blocked)
    if (unreachable.count(host_of(u))) out.insert(host_of(u));
  return core::Json{{"blocked", shown}, {"unreachable", core::Json(std::vector<std::string>(out.begin(), out.end()))}};
}

void write(core::sqlite::Db& db, const std::string& url, const core::Json& rec) {
  store(db, url, 1, "", RERENDER, "application/json", core::json::dumps(rec));
}

int status_number(const std::string& s) {
  if (s.empty() || !std::all_of(s.begin(), s.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) return 0;
  return core::text::parse_int(s).value_or(0);
}

// One render: the page loaded with `refuse` failed (and trackers in both
// renders, never the page's own document), measured once the network was
// idle and half a second more had passed.
core::Json render(vekra_browser::Browser& browser, const std::string& url, const std::set<std::string>& refuse,
                  const Renders& r) {
  auto tab = vekra_browser::Tab::open(browser.cdp());
  tab->call("Network.clearBrowserCookies");
  tab->call("Emulation.setDeviceMetricsOverride",
            {{"width", 1366}, {"height", 900}, {"deviceScaleFactor", 1}, {"mobile", false}});
  tab->call("Network.setUserAgentOverride", {{"userAgent", UA() + " Chrome"}});
  tab->block_requests([&url, &refuse](const std::string& u) {
    if (u == url) return false;
    return refuse.count(u) > 0 || vekra_render::is_tracker_url(u);
  });
  const auto start = std::chrono::steady_clock::now();
  vekra_browser::Navigation nav = tab->navigate(url, r.timeout);
  if (!nav.answered)
    throw core::Error(nav.error.find("timeout") != std::string::npos ? "TimeoutError" : "Error", nav.error);
  if (nav.response.is_redirect()) throw core::Error("Error", "the page redirects elsewhere");
  if (!nav.loaded) throw core::Error("TimeoutError", "no load event within the time limit");
  const double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!tab->wait_idle(std::max(0.0, r.timeout - spent)))
    throw core::Error("TimeoutError", "the network did not go idle within the time limit");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  auto [words, links] = measure(tab->dom(), r);
  return core::Json::array({words, links});
}

}  // namespace

std::string host_of(std::string_view url) {
  const size_t sep = url.find("://");
  if (sep == std::string_view::npos) return "";
  std::string_view rest = url.substr(sep + 3);
  return core::text::ascii_lower(url.substr(0, sep)) + "://" + std::string(rest.substr(0, rest.find_first_of("/?#")));
}

std::pair<long long, long long> measure(const std::string& html, const Renders& r) {
  std::optional<core::html::Document> d;
  try {
    d.emplace(vekra_crawl::parse_html(html));
  } catch (const core::Error&) {
    return {0, 0};
  }
  const long long words = r.words ? static_cast<long long>(r.words(*d)) : 0;
  const long long links = static_cast<long long>(d->xpath("//nav//a[@href] | //header//a[@href]").size());
  return {words, links};
}

void blocked_resources(core::sqlite::Db& db, const Client& client, Polite& p, const Renders& r) {
  // 1. Only a crawl whose renderer kept the pages' outside resources.
  auto rows = vekra_crawldb::stages::outside_resources(db);
  if (!rows) return;

  // 2. The pages and their resources, in the table's order.
  std::vector<Page> pages;
  {
    auto& st = *rows;
    while (st.step()) {
      Page pg{st.text(0), {}};
      const core::Json list = core::json::parse(st.text(1));
      if (!list.is_array()) throw core::Error("ValueError", "ext_resources of " + pg.url + " is not a JSON list");
      for (const auto& pair : list) {
        if (!pair.is_array() || pair.empty() || !pair[0].is_string())
          throw core::Error("ValueError", "ext_resources of " + pg.url + " holds an entry that is not a pair");
        pg.resources.push_back(pair[0].get<std::string>());
      }
      pages.push_back(std::move(pg));
    }
  }

  // 3. Each origin's robots.txt, once.
  std::set<std::string> origins;
  for (const auto& pg : pages)
    for (const auto& u : pg.resources) origins.insert(host_of(u));
  std::map<std::string, vekra_robots::Robots> rules;
  std::set<std::string> unreachable;
  vekra_robots::HttpClient http(client.timeout, client.prepare);
  for (const auto& origin : origins) {
    const std::string url = origin + "/robots.txt";
    p.wait(url);
    vekra_robots::FetchOptions fo;
    fo.client = &http;
    if (r.robots_sleep) fo.sleep = r.robots_sleep;
    vekra_robots::FetchResult got = vekra_robots::fetch(url, UA(), fo);
    store(db, url, status_number(got.status), "", RESOURCE_HOST, "text/plain", got.setting);
    if (got.setting.starts_with("unavailable:")) unreachable.insert(origin);
    rules.emplace(origin, std::move(got.robots));
  }

  // 4. The resources robots.txt refuses Googlebot, per page.
  std::vector<std::pair<std::string, std::vector<std::string>>> blocked;
  for (const auto& pg : pages) {
    std::vector<std::string> refused;
    for (const auto& u : pg.resources)
      if (!rules.at(host_of(u)).allowed(u, "Googlebot")) refused.push_back(u);
    if (!refused.empty()) blocked.emplace_back(pg.url, std::move(refused));
  }
  if (blocked.empty()) return;

  // 5. The pages past the first ten, before the browser starts.
  auto skipped = [&](size_t from, size_t to, const std::string& why) {
    for (size_t k = from; k < to && k < blocked.size(); ++k) {
      core::Json rec = record(blocked[k].second, unreachable);
      rec["error"] = why;
      write(db, blocked[k].first, rec);
    }
  };
  skipped(RERENDER_MAX, blocked.size(), std::string(TOO_MANY));
  const size_t first = std::min(blocked.size(), RERENDER_MAX);

  // 6-7. The browser, with the run's agent.
  std::unique_ptr<vekra_browser::Browser> browser;
  try {
    vekra_browser::LaunchOptions lo = r.launch ? r.launch() : vekra_browser::LaunchOptions{};
    lo.headless = true;
    lo.user_agent = UA() + " Chrome";
    browser = std::make_unique<vekra_browser::Browser>(lo);
  } catch (const std::exception& e) {
    skipped(0, first, "Chrome did not start (" + core::kind_of(e) + ")");
    return;
  }

  // 8. Two renders a page, each in a page of its own.
  for (size_t k = 0; k < first; ++k) {
    const auto& [url, refused] = blocked[k];
    core::Json rec = record(refused, unreachable);
    for (const char* mode : {"allowed", "refused"}) {
      const std::set<std::string> refuse =
          std::string(mode) == "refused" ? std::set<std::string>(refused.begin(), refused.end()) : std::set<std::string>();
      try {
        rec[mode] = render(*browser, url, refuse, r);
      } catch (const std::exception& e) {
        rec[mode] = nullptr;
        rec["error"] = core::kind_of(e);
      }
    }
    write(db, url, rec);
  }
  // 9.
  browser->close();
}

}  // namespace vekra_fetch
