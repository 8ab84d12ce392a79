// The site icon: the icon the home page's link tags name, else /favicon.ico
// or /apple-touch-icon.png, returned inline as a data URL and cached per host
// in _icons (30 days for an icon, a day for none).
#include <sys/stat.h>

#include <filesystem>
#include <optional>

#include "app/bridge/base/base.h"
#include "app/bridge/lookups/net.h"
#include "app/bridge/lookups/site_lookups.h"
#include "app/bridge/state/catalogue.h"
#include "core/base64.h"
#include "core/fs.h"
#include "core/html.h"
#include "core/text.h"
#include "core/time.h"
#include "core/url.h"
#include "vekra_crawl/vekra_crawl.h"

namespace bridge {

using core::Json;
namespace fs = std::filesystem;

namespace {

constexpr double ICON_SECS = 2592000;  // 30 days
constexpr double NONE_SECS = 86400;    // 1 day
constexpr size_t PAGE_CHARS = 300'000;
constexpr size_t ICON_MAX = 300'000;
constexpr const char* ACCEPT = "text/html,image/*;q=0.9,*/*;q=0.8";
constexpr const char* BROWSER_UA =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/130.0.0.0 "
    "Safari/537.36";

std::string clean_host(std::string_view host) {
  std::string out;
  for (char c : core::text::lower(host))
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-') out += c;
  return out.substr(0, 253);
}

std::optional<double> age_of(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return std::nullopt;
  return core::time::now() - (static_cast<double>(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9);
}

bool has_token(const std::vector<std::string>& tokens, std::string_view t) {
  return std::find(tokens.begin(), tokens.end(), t) != tokens.end();
}

// The href of the best icon link of a page's first characters, if any.
std::optional<std::string> best_icon_href(const std::string& text) {
  if (text.empty()) return std::nullopt;
  std::optional<std::pair<int, std::string>> best;
  try {
    const auto doc = core::html::Document::html(text);
    for (const auto& link : doc.xpath("//link")) {
      std::vector<std::pair<std::string, std::string>> attrs;
      for (auto& [k, v] : link.attributes()) attrs.emplace_back(core::text::ascii_lower(k), v);
      const int score = icon_score(attrs);
      if (score < 0) continue;
      std::string href;
      for (const auto& [k, v] : attrs)
        if (k == "href") href = v;
      if (!best || score > best->first) best = {score, href};
    }
  } catch (const core::Error&) {
    return std::nullopt;  // no document in the text
  }
  if (!best) return std::nullopt;
  return best->second;
}

core::http::Response get(const Net& net, const std::string& url, const char* agent) {
  core::http::Request req;
  req.url = url;
  req.headers = {{"User-Agent", agent}, {"Accept", ACCEPT}};
  req.connect_timeout = 8;
  req.read_timeout = 8;
  req.total_timeout = 8;
  return lookups::send(net, req);
}

}  // namespace

int icon_score(const std::vector<std::pair<std::string, std::string>>& attributes) {
  std::map<std::string, std::string> a;
  for (const auto& [k, v] : attributes) a[k] = v;  // a repeated attribute keeps its last value
  const std::vector<std::string> rel = core::text::split(core::text::lower(a["rel"]));
  const std::string& href = a["href"];
  if (href.empty() || !(has_token(rel, "icon") || has_token(rel, "apple-touch-icon"))) return -1;
  if (has_token(rel, "apple-touch-icon")) return 2;
  if (a["type"].ends_with("png") || href.ends_with(".png") || href.ends_with(".svg")) return 1;
  return 0;
}

std::string icon_data_url(int status, std::string_view content_type, std::string_view body) {
  const std::string type = core::http::media_type(content_type, false);
  if (status != 200 || !type.starts_with("image/") || body.empty() || body.size() > ICON_MAX) return "";
  return "data:" + type + ";base64," + core::base64::encode(body);
}

Json icon(const std::string& host, const Net& net) {
  const std::string clean = clean_host(host);
  const fs::path folder = fs::path(ctx().RUNS) / "_icons";
  fs::create_directories(folder);
  const fs::path cache = folder / (clean + ".json");
  if (const auto age = age_of(cache)) {
    // A cache file that does not parse counts as absent: it is fetched and
    // written anew rather than failing this host for ever.
    const Json kept = core::json::try_parse(core::fs::read_file(cache));
    if (!kept.is_discarded()) {
      const bool set = kept.is_object() && kept.contains("icon") && !kept["icon"].is_null() &&
                       !(kept["icon"].is_string() && kept["icon"].get<std::string>().empty());
      if (*age < (set ? ICON_SECS : NONE_SECS)) return kept;
    }
  }

  std::string start = "https://" + clean + "/";
  auto records = crawls();
  // The catalogue lists the newest crawl first; the earliest start wins.
  for (auto it = records.rbegin(); it != records.rend(); ++it) {
    const Json& r = *it;
    if (r.value("host", "") == clean && r.contains("start") && r["start"].is_string() &&
        !r["start"].get<std::string>().empty()) {
      start = r["start"].get<std::string>();
      break;
    }
  }

  Json answer = {{"icon", nullptr}};
  for (const char* agent : {vekra_crawl::UA.c_str(), BROWSER_UA}) {
    try {
      const auto page = get(net, start, agent);
      const std::string text =
          core::text::cut(lookups::body_text(page.body, page.headers.get("content-type").value_or("")), PAGE_CHARS);
      std::vector<std::string> candidates;
      if (const auto href = best_icon_href(text)) candidates.push_back(core::url::resolve(page.url, *href).value_or(*href));
      for (const char* path : {"/favicon.ico", "/apple-touch-icon.png"})
        candidates.push_back(core::url::resolve(page.url, path).value_or(path));
      for (const auto& c : candidates) {
        const auto r = get(net, c, agent);
        const std::string url = icon_data_url(r.status, r.headers.get("content-type").value_or(""), r.body);
        if (!url.empty()) {
          answer["icon"] = url;
          break;
        }
      }
    } catch (const std::exception&) {
      // The attempt ends here; the next user agent may still find one.
    }
    if (!answer["icon"].is_null()) break;
  }
  core::fs::write_atomic(cache, core::json::dumps(answer));
  return answer;
}

}  // namespace bridge
