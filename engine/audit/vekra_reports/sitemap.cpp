// XML sitemap files of a crawl's indexable 200 HTML pages, written to the
// Downloads folder: one file, or files of 50,000 URLs behind an index.
#include "vekra_reports/vekra_reports.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <unordered_map>

#include "core/errors.h"
#include "core/fs.h"
#include "core/json_members.h"
#include "core/sqlite.h"
#include "core/text.h"
#include "core/time.h"
#include "vekra_crawldb/vekra_crawldb.h"
#include "vekra_pages/vekra_pages.h"
#include "vekra_paths/vekra_paths.h"

namespace vekra_reports {

namespace fs = std::filesystem;
using core::Json;
using core::json::truthy;
using vekra_pages::host_of_run;

std::string xml_escape(std::string_view s) { return core::text::markup_escape(s, "&apos;"); }

// Used for file names only. The default base URL of the index keeps the host as it is, so
// localhost:8080 becomes localhost_8080 in a name and keeps its colon in the URL.
std::string file_host(const std::string& host) {
  // A port's colon is no valid file-name character on every system.
  std::string h = host;
  for (char& c : h)
    if (c == ':') c = '_';
  return h;
}

// Reads a numeric option leniently: a missing or null value gives 0, which sitemap_file takes as
// no limit. Fractions are cut toward zero, so 3.9 gives 3, and true counts as 1. Text that does
// not parse, or an array or object with content, ends in an ExitRequest that names the option
// through what.
long long whole_option(const Json& v, const char* what) {
  if (!truthy(v)) return 0;
  double d = 0;
  if (v.is_number()) {
    d = std::trunc(v.get<double>());
  } else if (v.is_string()) {
    auto i = core::text::parse_int(core::text::strip(v.get<std::string>()));
    if (!i) throw core::ExitRequest(std::string(what) + " is not a whole number: " + v.get<std::string>());
    d = static_cast<double>(*i);
  } else if (v.is_boolean()) {
    d = 1;
  } else {
    throw core::ExitRequest(std::string(what) + " is not a whole number");
  }
  // Held inside the range of the integer before the cast.
  constexpr double BIG = 1e15;
  // NaN has to leave before the clamp: its comparisons are all false, so it would pass through
  // unchanged, and casting it to an integer is undefined.
  if (std::isnan(d)) return 0;
  return static_cast<long long>(std::clamp(d, -BIG, BIG));
}

namespace {

// The sitemap protocol allows at most 50,000 URLs in one file.
constexpr size_t PER_FILE = 50'000;
constexpr const char* NS = "http://www.sitemaps.org/schemas/sitemap/0.9";

// The headers of one URL as (name, value) pairs; none when unreadable.
std::vector<std::pair<std::string, std::string>> header_pairs(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> out;
  Json v = core::json::try_parse(text.empty() ? "[]" : text);
  if (!v.is_array()) return {};
  for (const auto& p : v) {
    // A malformed entry ends the reading, but the pairs before it are kept.
    if (!p.is_array() || p.size() != 2 || !p[0].is_string()) return out;
    out.emplace_back(p[0].get<std::string>(), p[1].is_string() ? p[1].get<std::string>() : core::json::dumps(p[1]));
  }
  return out;
}

bool says_noindex(std::string_view directives) {
  const std::string d = core::text::lower(directives);
  // "none" is noindex and nofollow together.
  if (d.find("noindex") != std::string::npos) return true;
  // "none" has to be a whole comma-separated part, unlike noindex, which counts anywhere in the
  // text. Otherwise "max-image-preview:none" would drop a page that may be indexed.
  for (const auto& part : core::text::split(d, ","))
    if (core::text::strip(part) == "none") return true;
  return false;
}

// The first Last-Modified header decides. If it is empty or does not parse, the result is an empty
// string and the URL is listed without a date. The day is taken in UTC, so 23:30 at -0500 on 1
// January gives 2 January.
std::string lastmod_of(const std::string& header_text) {
  for (const auto& [name, value] : header_pairs(header_text)) {
    if (core::text::ascii_lower(name) != "last-modified") continue;
    if (value.empty()) return {};
    auto t = core::time::parse_rfc5322(core::text::strip(value));
    if (!t) return {};
    return "<lastmod>" + core::time::format(core::time::utc(t->epoch), "%Y-%m-%d") + "</lastmod>";
  }
  return {};
}

}  // namespace

Json sitemap_file(const std::string& runs, const std::string& run, const Json& request) {
  if (!request.is_object()) throw core::ExitRequest("the sitemap options must be a JSON object");
  const std::string folder = report_folder(runs, run);
  auto db = core::sqlite::open_ro((fs::path(folder) / "crawl.sqlite").string());
  struct Page {
    std::string url;
    std::string canonical, robots;
    std::optional<int64_t> depth;
  };
  // Rows are copied out so the database can be closed before filtering and writing. A null
  // canonical or robots value becomes empty and excludes nothing, while a null depth stays unset.
  std::vector<Page> pages;
  {
    auto st = vekra_crawldb::pages::html_with_depth(db);
    while (st.step())
      pages.push_back({st.text(0), st.opt_text(1).value_or(""), st.opt_text(2).value_or(""), st.opt_int64(3)});
  }
  std::unordered_map<std::string, std::string> headers;
  // Without a headers table, the stored robots value alone decides noindex, and no URL gets a
  // lastmod.
  if (vekra_crawldb::has_table(db, "headers")) {
    auto st = vekra_crawldb::pages::headers(db);
    while (st.step()) headers[st.text(0)] = st.opt_text(1).value_or("");
  }
  db.close();
  const long long max_depth = whole_option(request.value("max_depth", Json()), "max_depth");
  const bool lastmod = truthy(request.value("lastmod", Json()));

  std::vector<std::string> listed, lines;
  Json left_out = Json::object();
  // Every call is followed by continue, so a page counts under its first matching reason only. The
  // listed URLs and the left_out counts therefore add up to html_200.
  auto leave = [&](const std::string& why) { left_out[why] = left_out.value(why, 0) + 1; };
  for (const auto& p : pages) {
    bool noindex = says_noindex(p.robots);
    if (!noindex) {
      // Headers are parsed only if the robots value has not already excluded the page; one
      // X-Robots-Tag with noindex among several is enough.
      if (auto h = headers.find(p.url); h != headers.end())
        for (const auto& [name, value] : header_pairs(h->second))
          if (core::text::ascii_lower(name) == "x-robots-tag" && says_noindex(value)) noindex = true;
    }
    if (noindex) {
      leave("noindex");
      continue;
    }
    // Trailing slashes are ignored, so a canonical of /a/ on the page /a counts as pointing to
    // itself.
    if (!p.canonical.empty() && core::text::rstrip(p.canonical, "/") != core::text::rstrip(p.url, "/")) {
      leave("canonical to another URL");
      continue;
    }
    // A page of unknown depth passes whatever the limit.
    if (max_depth != 0 && p.depth && *p.depth > max_depth) {
      leave("crawl depth above " + std::to_string(max_depth));
      continue;
    }
    std::string line = "  <url><loc>" + xml_escape(p.url) + "</loc>";
    if (lastmod)
      if (auto h = headers.find(p.url); h != headers.end()) line += lastmod_of(h->second);
    lines.push_back(line + "</url>\n");
  }
  // Thrown before the first write, so a crawl with nothing to list leaves no file behind.
  if (lines.empty()) throw core::ExitRequest("no indexable HTML page in this crawl to list");
  const std::string host = host_of_run(folder);
  const fs::path downloads = vekra_paths::downloads_dir();
  const std::string date = core::time::chicago_stamp(core::time::now(), "%Y-%m-%d");
  // Rounds up: 50,000 lines make one file, 50,001 make two.
  const size_t groups = (lines.size() + PER_FILE - 1) / PER_FILE;
  Json files = Json::array();
  const std::string stem = "sitemap-" + file_host(host) + "-" + date;
  for (size_t g = 0; g < groups; ++g) {
    const std::string name = groups == 1 ? stem + ".xml" : stem + "-" + std::to_string(g + 1) + ".xml";
    // The range excludes to, and the last file takes the remainder: with 120,000 lines, the third
    // file holds 100,000 up to 119,999.
    const size_t from = g * PER_FILE, to = std::min(lines.size(), from + PER_FILE);
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<urlset xmlns=\"" + std::string(NS) + "\">\n";
    for (size_t i = from; i < to; ++i) text += lines[i];
    text += "</urlset>\n";
    core::fs::write_atomic(downloads / name, text);
    files.push_back(Json{{"name", name}, {"path", (downloads / name).string()}, {"urls", to - from}});
  }
  if (groups > 1) {
    // The base is joined to each file name as it stands, so one given by the caller needs its own
    // closing slash. A value that is not text falls back to the root of the host.
    const std::string base = request.contains("base") && truthy(request["base"]) && request["base"].is_string()
                                 ? request["base"].get<std::string>()
                                 : "https://" + host + "/";
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<sitemapindex xmlns=\"" + std::string(NS) + "\">\n";
    for (const auto& f : files)
      text += "  <sitemap><loc>" + xml_escape(base + f["name"].get<std::string>()) + "</loc></sitemap>\n";
    text += "</sitemapindex>\n";
    const std::string name = "sitemap-index-" + file_host(host) + "-" + date + ".xml";
    core::fs::write_atomic(downloads / name, text);
    // Inserted only after the loop above has read files, or the index would list itself. Its count
    // is 0 because it holds no page URLs.
    files.insert(files.begin(), Json{{"name", name}, {"path", (downloads / name).string()}, {"urls", 0}});
  }
  Json ans = Json::object();
  ans["files"] = std::move(files);
  ans["urls"] = lines.size();
  ans["left_out"] = std::move(left_out);
  ans["html_200"] = pages.size();
  return ans;
}

}  // namespace vekra_reports
