// The maker's feeds: the installed version, the update check and the
// help-video catalogue with its last good copy in the data folder.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>

#include "app/bridge/base/base.h"
#include "app/bridge/base/constants.h"
#include "app/bridge/lookups/net.h"
#include "app/bridge/lookups/site_lookups.h"
#include "core/fs.h"
#include "core/json_members.h"
#include "core/regex.h"
#include "core/text.h"

namespace bridge {

using core::Json;
namespace fs = std::filesystem;

namespace {

// The maker's web site (its download and video pages hang below it).
constexpr std::string_view WEB_SITE = "https://vekra.app";
// maker() cuts this suffix off the updates URL to get the app server. The leading slash goes with
// it, so update_check can append its own "/".
constexpr std::string_view UPDATES_PATH = "/download/updates.json";

std::string agent(const std::string& version) { return "Vekra SEO Platform/" + version; }

std::string text_of(const Json& v) { return core::json::as_text(v, core::json::NullText::Empty); }

// A whole number from a number (cut toward zero) or a text holding one; 0
// when missing; nothing when it is neither.
std::optional<long long> whole(const Json& entry, const char* key) {
  // A missing key counts as 0, but a key that is present with null falls through to nothing, and
  // the caller then skips the entry.
  if (!entry.contains(key)) return 0;
  const Json& v = entry[key];
  if (v.is_number_integer()) return v.get<long long>();
  // The range test guards the cast, which is undefined for NaN, infinity and values too large for
  // long long. 12.9 becomes 12 and -1.5 becomes -1.
  if (v.is_number_float() && std::isfinite(v.get<double>()) && std::fabs(v.get<double>()) < 9e18)
    return static_cast<long long>(std::trunc(v.get<double>()));
  if (v.is_string()) return core::text::parse_int(v.get<std::string>());
  return std::nullopt;
}

// Seconds: 0 for a missing or empty value; a number; a text holding one.
std::optional<double> seconds_of(const Json& entry) {
  if (!entry.contains("seconds")) return 0.0;
  const Json& v = entry["seconds"];
  // More lenient than whole(): null, false, "", [] and {} all mean a length of 0. True or a filled
  // list is no length, and gives nothing.
  if (v.is_null() || (v.is_boolean() && !v.get<bool>()) || (v.is_string() && v.get<std::string>().empty()) ||
      ((v.is_array() || v.is_object()) && v.empty()))
    return 0.0;
  if (v.is_number() && !v.is_boolean()) return v.get<double>();
  if (v.is_string()) return core::text::parse_number(v.get<std::string>());
  return std::nullopt;
}

// The whole text must match, and the pattern has no slash, so a name joined to video_base adds no
// further path. "intro-1.mp4" passes; "a/b.mp4" and "A.MP4" do not.
bool file_name_ok(const Json& v) {
  static const core::regex::Regex name(R"([A-Za-z0-9._-]+\.(mp4|jpg|png|webp))");
  return v.is_string() && name.fullmatch(v.get_ref<const std::string&>()).has_value();
}

// Any 2xx status is accepted. Everything else throws, which videos_get turns into its error text
// and the cached list.
Json get_json(const Net& net, const std::string& url, const std::string& version, double timeout) {
  core::http::Request req;
  req.url = url;
  req.headers = {{"User-Agent", agent(version)}};
  req.connect_timeout = timeout;
  req.read_timeout = timeout;
  req.total_timeout = timeout;
  const auto r = lookups::send(net, req);
  if (r.status < 200 || r.status > 299)
    throw core::Error("HTTPStatusError", "the video list answered with status " + std::to_string(r.status) + " at " + url);
  return core::json::parse(r.body);
}

}  // namespace

Maker maker() {
  Maker m;
  m.updates = ctx().UPDATES;
  m.videos = ctx().VIDEOS;
  m.video_base = ctx().VIDEO_BASE;
  // If the updates URL does not end in the known path, no server can be derived from it and
  // ACCOUNT_DEFAULT stands in.
  m.app_server = m.updates.ends_with(UPDATES_PATH) ? m.updates.substr(0, m.updates.size() - UPDATES_PATH.size())
                                                   : std::string(ACCOUNT_DEFAULT);
  m.web_site = std::string(WEB_SITE);
  m.home = ctx().HOME;
  return m;
}

// The sources are tried in turn, and a failed read or parse just moves on to the next, so callers
// need not handle a missing file.
std::string app_version(const std::string& home) {
  const fs::path app = fs::path(home) / "app";
  try {
    return core::text::strip(core::fs::read_file(app / "VERSION"));
  } catch (const std::exception&) {
  }
  // The desktop shell's configuration, for installations without the file.
  try {
    const Json cfg = core::json::parse(core::fs::read_file(app / "shell" / "shell.json"));
    if (cfg.is_object() && cfg.contains("version")) return text_of(cfg["version"]);
  } catch (const std::exception&) {
  }
  // Sorts below every version with a number above 0 in its key, so an installation of unknown
  // version is offered the update.
  return "0.0.0";
}

std::string app_version() { return app_version(ctx().HOME); }

// The first three runs of digits as numbers, made for comparing vectors: "1.10.2" gives {1, 10,
// 2}, which is above {1, 9, 8}, where comparing the texts would say the reverse. Anything after
// the third number is ignored, and a shorter key sorts below a longer one it begins: "1.2" is
// below "1.2.0".
std::vector<long long> version_key(std::string_view version) {
  static const core::regex::Regex digits(R"(\d+)");
  std::vector<long long> key;
  for (const auto& d : digits.findall(version)) {
    if (key.size() == 3) break;
    key.push_back(core::text::parse_int(d).value_or(0));
  }
  return key;
}

// Failures while asking the server come back as an answer with `available` false and the reason in
// `said`, not as an exception. `version`, `notes` and `url` are present only when the update file
// was read.
Json update_check(const Maker& m, const Net& net) {
  const std::string current = app_version(m.home);
  try {
    core::http::Request req;
    req.url = m.updates;
    req.headers = {{"User-Agent", agent(current)}};
    req.connect_timeout = 8;
    req.read_timeout = 8;
    req.total_timeout = 8;
    const auto r = lookups::send(net, req);
    if (r.status != 200)
      return Json{{"current", current},
                  {"available", false},
                  {"said", "no update file yet (" + std::to_string(r.status) + ")"}};
    const Json doc = core::json::parse(r.body);
    if (!doc.is_object()) throw core::Error("ValueError", "the update file is not a JSON object");
    const std::string newest = text_of(core::json::member(doc, "version"));
    std::string url;
    if (doc.contains("url") && !doc["url"].is_null()) {
      if (!doc["url"].is_string()) throw core::Error("TypeError", "the update file's url is not text");
      url = doc["url"].get<std::string>();
    }
    // The slash is part of the comparison, so a host that merely begins with the same letters does
    // not match. A missing or foreign URL is replaced by the web site's download page.
    if (!(url.starts_with(m.app_server + "/") || url.starts_with(m.web_site + "/"))) url = m.web_site + "/download";
    // An empty version is never an update, and an equal key is not one either.
    const bool available = !newest.empty() && version_key(newest) > version_key(current);
    const std::string notes = core::text::cut(text_of(core::json::member(doc, "notes")), 600);
    return Json{{"current", current}, {"available", available}, {"version", newest}, {"notes", notes}, {"url", url}};
  } catch (const std::exception& e) {
    return Json{{"current", current}, {"available", false}, {"said", lookups::first_line(e.what())}};
  }
}

// Takes the list from the feed, or from the last good copy when that fails, then filters both the
// same way, so a cached entry gets no easier treatment than a fresh one.
Json videos_get(const Maker& m, const std::string& data, const Net& net) {
  const fs::path cache = fs::path(data) / "videos.json";
  Json doc;
  bool fresh = false;
  std::string error;
  try {
    // A value that begins with a slash is a file on this machine and is read without the network.
    doc = m.videos.starts_with("/") ? core::json::parse(core::fs::read_file(m.videos))
                                    : get_json(net, m.videos, app_version(m.home), 6);
    // Checked before the cache is written: an answer without a list of videos must not replace the
    // last good copy.
    if (!doc.is_object() || !doc.contains("videos") || !doc["videos"].is_array())
      throw core::Error("ValueError", "not a list of videos");
    fresh = true;
    // Needs a try of its own. Without it, a data folder that cannot be written would reach the
    // outer handler and throw away a good answer.
    try {
      fs::create_directories(data);
      core::fs::write_atomic(cache, core::json::dumps(doc));
    } catch (const std::exception&) {
      // The cache is a convenience: the fresh answer stands without it.
    }
  } catch (const std::exception& e) {
    // Keeps the feed's failure even when the cache then serves the list; a failure to read the
    // cache is not reported.
    error = lookups::first_line(e.what());
    doc = Json::object();
    try {
      doc = core::json::parse(core::fs::read_file(cache));
    } catch (const std::exception&) {
    }
    if (!doc.is_object()) doc = Json::object();
    if (doc.empty()) doc = {{"videos", Json::array()}, {"coming", Json::array()}};
  }

  std::vector<std::pair<long long, Json>> videos, coming;
  if (doc.contains("videos") && doc["videos"].is_array()) {
    for (const auto& e : doc["videos"]) {
      if (!e.is_object() || !e.contains("file") || !file_name_ok(e["file"])) continue;
      // An entry whose number or length does not read is skipped like one
      // with a bad file name: one bad entry never hides the others.
      const auto n = whole(e, "n");
      const auto secs = seconds_of(e);
      // These test whether a value was read, not whether it is zero: an entry without `n` or
      // `seconds` is kept with 0.
      if (!n || !secs) continue;
      Json help = Json::array(), screens = Json::array();
      if (e.contains("help") && e["help"].is_array())
        for (const auto& h : e["help"])
          if (h.is_string() && h.get<std::string>().starts_with("/help")) help.push_back(h);
      if (e.contains("screens") && e["screens"].is_array())
        for (const auto& s : e["screens"])
          if (s.is_string()) screens.push_back(core::text::cut(s.get<std::string>(), 60));
      // A bad poster name costs only the poster, while a bad video file name drops the whole entry
      // above.
      const bool poster = e.contains("poster") && file_name_ok(e["poster"]);
      // The number is stored beside the JSON so that the sort and the check against `coming` can
      // use it directly.
      videos.emplace_back(*n, Json{{"n", *n},
                                   {"slug", core::text::cut(text_of(core::json::member(e, "slug")), 80)},
                                   {"title", core::text::cut(text_of(core::json::member(e, "title")), 80)},
                                   {"what", core::text::cut(text_of(core::json::member(e, "what")), 300)},
                                   {"seconds", *secs},
                                   {"help", help},
                                   {"screens", screens},
                                   {"src", m.video_base + e["file"].get<std::string>()},
                                   {"poster", poster ? m.video_base + e["poster"].get<std::string>() : ""}});
    }
  }
  // Must run after the videos are collected, because an announced number that already has a video
  // is dropped. A video skipped above does not count, so its announcement stays.
  if (doc.contains("coming") && doc["coming"].is_array()) {
    for (const auto& e : doc["coming"]) {
      if (!e.is_object()) continue;
      const auto n = whole(e, "n");
      if (!n) continue;
      if (std::any_of(videos.begin(), videos.end(), [&](const auto& v) { return v.first == *n; })) continue;
      coming.emplace_back(*n, Json{{"n", *n}, {"title", core::text::cut(text_of(core::json::member(e, "title")), 80)}});
    }
  }
  auto by_n = [](const auto& a, const auto& b) { return a.first < b.first; };
  // Stable, so entries with the same number keep the order of the list they came from.
  std::stable_sort(videos.begin(), videos.end(), by_n);
  std::stable_sort(coming.begin(), coming.end(), by_n);
  Json vj = Json::array(), cj = Json::array();
  for (auto& [n, v] : videos) vj.push_back(std::move(v));
  for (auto& [n, c] : coming) cj.push_back(std::move(c));
  return Json{{"videos", vj}, {"coming", cj}, {"fresh", fresh}, {"error", error}, {"page", m.web_site + "/videos"}};
}

}  // namespace bridge
