// Host variants: the four ways of writing a site's home address, asked one
// after another without following redirects, and the one the site treats as
// its main address.
#include <cmath>
#include <map>
#include <optional>
#include <tuple>

#include "app/bridge/base/names.h"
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

namespace {

bool local_host(const std::string& host) {
  static const core::regex::Regex numeric(R"([\d.]+|[0-9a-f:]*:[0-9a-f:]*)");
  return host == "localhost" || host.ends_with(".localhost") || numeric.fullmatch(host).has_value();
}

// The variant record's answer part.
void answered(Json& rec, const std::string& url, const core::http::Response& r) {
  rec["status"] = r.status;
  const auto loc = r.headers.get("location");
  if (loc && !loc->empty()) {
    const auto resolved = core::url::resolve(url, *loc);
    rec["location"] = resolved ? *resolved : *loc;
  } else {
    rec["location"] = nullptr;
  }
  // Platform detection runs on error answers only, over at most the first 2,000,000 units of text
  // that cut allows.
  if (r.status >= 400) {
    const std::string text =
        core::text::cut(lookups::body_text(r.body, r.headers.get("content-type").value_or("")), 2'000'000);
    Json list = Json::array();
    for (const auto& f : vekra_platforms::detect(lookups::header_pairs(r.headers), text, "", url))
      list.push_back({{"key", f.key}, {"name", f.name}, {"markers", f.markers}});
    rec["platforms"] = std::move(list);
  }
}

}  // namespace

std::string root_slash(std::string_view url) {
  if (url.empty()) return "";
  const auto p = core::url::split(url);
  if (p && (p->path.empty() || p->path == "/")) {
    std::string s(url);
    while (!s.empty() && s.back() == '/') s.pop_back();
    return s + "/";
  }
  return std::string(url);
}

Json variant_pick(const Json& records) {
  // Redirect counts by root-slash form, in the order first counted.
  std::vector<std::pair<std::string, int>> counted;
  for (const auto& r : records) {
    // A record of a failed request has no location at all, and an answer without a redirect has
    // null; neither counts.
    if (!r.contains("location") || !r["location"].is_string()) continue;
    const std::string loc = r["location"].get<std::string>();
    if (loc.empty()) continue;
    const std::string key = root_slash(loc);
    bool found = false;
    for (auto& [k, n] : counted)
      if (k == key) ++n, found = true;
    if (!found) counted.emplace_back(key, 1);
  }
  auto count_of = [&](const std::string& u) {
    for (const auto& [k, n] : counted)
      if (k == u) return n;
    return 0;
  };
  std::vector<std::string> answering;
  // Only a plain 200 makes an address a candidate. An address that redirects can be picked only
  // through the fallback further down.
  for (const auto& r : records)
    if (r["status"].is_number_integer() && r["status"].get<int>() == 200) answering.push_back(r["url"]);

  Json pick = nullptr;
  if (!answering.empty()) {
    auto key = [&](const std::string& u) {
      return std::make_tuple(count_of(u), u.starts_with("https:"), u.find("://www.") != std::string::npos);
    };
    std::string best = answering.front();
    for (const auto& u : answering)
      if (key(u) > key(best)) best = u;
    pick = best;
  } else if (!counted.empty()) {
    // No address answered 200, so the most frequent redirect target is taken, and on a tie the one
    // counted first.
    auto best = counted.front();
    for (const auto& c : counted)
      if (c.second > best.second) best = c;
    pick = best.first;
  }
  return pick;
}

Json variants(const std::string& target, const Net& net) {
  const std::string trimmed = core::text::strip(target);
  const bool has_scheme = trimmed.find("://") != std::string::npos;
  // The scheme is added only for splitting; whether the caller wrote one is remembered, as it
  // decides below what is asked.
  const auto parts = core::url::split(has_scheme ? trimmed : "https://" + trimmed);
  std::string host = parts ? core::url::hostname(*parts) : "";
  if (host.starts_with("www.")) host.erase(0, 4);
  bool port = false;
  if (parts && parts->has_port && !parts->port.empty()) {
    const auto n = core::text::parse_int(parts->port);
    bool digits = true;
    // Each character is checked as well as the parsed number, so anything but plain digits is
    // refused. Port 70000 passes this check and fails the range check.
    for (char c : parts->port) digits = digits && c >= '0' && c <= '9';
    if (!digits || !n) throw core::Error("ValueError", "Port could not be cast to integer value as '" + parts->port + "'");
    if (*n > 65535) throw core::Error("ValueError", "Port out of range 0-65535");
    port = true;
  }
  const bool local = local_host(host);
  const bool exact = has_scheme || port || local;
  if (host.find('.') == std::string::npos && !local) throw core::ExitRequest("not the name of a site: " + target);

  std::vector<std::string> urls;
  if (!exact)
    urls = {"https://www." + host + "/", "https://" + host + "/", "http://www." + host + "/", "http://" + host + "/"};
  else if (has_scheme)
    urls = {trimmed};
  else
    urls = {(local ? "http://" : "https://") + trimmed};

  Json records = Json::array();
  lookups::Pace pace;
  for (const auto& url : urls) {
    const double start = pace.next();
    Json rec = {{"url", url}, {"at", core::text::round_to(start, 3)}};
    core::http::Request req;
    req.url = url;
    req.headers = {{"User-Agent", vekra_crawl::UA}, {"Accept", std::string(vekra_crawl::ACCEPT_HTML)}};
    // The redirect itself is the finding: variant_pick counts the Location values, which following
    // would hide.
    req.follow_redirects = false;
    req.connect_timeout = 6;
    req.read_timeout = 6;
    std::optional<core::http::Response> got;
    try {
      got = lookups::send(net, req);
    } catch (const core::Error& e) {
      rec["status"] = nullptr;
      std::string err = e.kind();
      if (*e.what()) err += std::string(": ") + core::text::cut(e.what(), 160);
      rec["error"] = err;
    }
    // A failure of the detection is no failure of the request: it ends the run.
    if (got) answered(rec, url, *got);
    rec["ms"] = static_cast<long long>(std::nearbyint((core::time::now() - start) * 1000));
    records.push_back(std::move(rec));
  }

  // Both the pick and the count below read the records, so they come before the records are moved
  // into the result.
  const Json pick = variant_pick(records);
  long long answers = 0;
  for (const auto& r : records)
    if (r["status"].is_number_integer() && r["status"].get<int>() == 200) ++answers;
  return Json{{"host", host},
              {"variants", std::move(records)},
              {"pick", pick},
              {"answers_200", answers},
              {"asked_at", us_time(core::time::now())}};
}

}  // namespace bridge
