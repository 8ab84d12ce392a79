// The settings two crawls of a site were made with, side by side: those that
// change what a crawl finds (rendering and the pages it rendered, the URL
// limit, the crawl mode and its sample, how pages were fetched, the user
// agent, the language asked for, Include, Exclude and the depth limit, the
// external link check and Lighthouse), read from each crawl database's
// settings through the crawl database's own readers, and one sentence for
// each that differs.
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/errors.h"
#include "core/json_members.h"
#include "core/sqlite.h"
#include "core/text.h"
#include "vekra_crawldb/vekra_crawldb.h"
#include "vekra_reports/vekra_reports.h"

namespace vekra_reports {

namespace fs = std::filesystem;
using core::Json;
namespace st = vekra_crawldb::settings;

namespace {

std::string text(const Json& s, const char* key) {
  auto it = s.find(key);
  if (it == s.end() || it->is_null()) return "";
  return it->is_string() ? it->get<std::string>() : it->dump();
}

// Rendering as its setting says it ran: "" and "no" are none, a stop or a
// skip keeps its first words.
std::string render_said(std::string r) {
  r = core::text::strip(r);
  if (r.empty() || r == "no" || r == "off") return "no rendering";
  if (r == "all") return "every HTML page";
  if (r == "list") return "a list of pages";
  if (r.rfind("stopped", 0) == 0) return "rendering stopped";
  if (r.rfind("skipped", 0) == 0) return "rendering skipped";
  return r;  // "5 of each page group", "sample of 30"
}

std::string pages(int64_t n) { return std::to_string(n) + (n == 1 ? " page" : " pages"); }

std::string limit_said(const std::string& v) { return v.empty() || v == "0" ? "none" : v + " URLs"; }

std::string list_said(const Json& v) {
  if (!v.is_array() || v.empty()) return "none";
  std::string out;
  for (const auto& e : v) out += (out.empty() ? "" : ", ") + (e.is_string() ? e.get<std::string>() : e.dump());
  return out;
}

Json crawl_option(const Json& s, const char* key) {
  auto o = s.find("crawl_options");
  if (o == s.end() || !o->is_object()) return nullptr;
  auto it = o->find(key);
  return it == o->end() ? Json(nullptr) : *it;
}

Json row(const char* key, std::string older, std::string newer, std::string said) {
  return {{"key", key}, {"older", std::move(older)}, {"newer", std::move(newer)}, {"said", std::move(said)}};
}

}  // namespace

Json crawl_settings(const std::string& runs, const std::string& run) {
  const fs::path db_path = fs::path(report_folder(runs, run)) / "crawl.sqlite";
  std::error_code ec;
  if (!fs::is_regular_file(db_path, ec))
    throw core::ExitRequest("no crawl named " + run + " in the crawls folder: choose a stored crawl");
  auto db = core::sqlite::open_ro(db_path.string());
  Json s = Json::object();
  auto put = [&](const char* key, const std::optional<std::string>& v) { s[key] = v ? Json(*v) : Json(nullptr); };
  put("render", st::get(db, st::RENDER));
  put("max_pages", st::text_of(db, st::MAX_PAGES));
  put("mode", st::get(db, st::MODE));
  put("sample", st::text_of(db, st::SAMPLE));
  put("fetch", st::get(db, st::FETCH));
  put("user_agent", st::get(db, st::USER_AGENT));
  put("accept_language", st::get(db, st::ACCEPT_LANGUAGE));
  put("external", st::get(db, st::EXTERNAL));
  put("lighthouse", st::get(db, st::LIGHTHOUSE));
  Json options = nullptr;
  if (auto o = st::get(db, st::CRAWL_OPTIONS); o && !o->empty()) {
    try {
      options = core::json::parse(*o);
    } catch (const std::exception&) {
      options = nullptr;  // options that do not read are compared as none
    }
  }
  s["crawl_options"] = options;
  s["rendered"] = vekra_crawldb::has_table(db, "rendered") ? vekra_crawldb::stages::rendered_count(db) : 0;
  return s;
}

Json settings_differences(const Json& older, const Json& newer) {
  Json out = Json::array();
  // Rendering: the pages each crawl rendered, and how it was asked to.
  {
    const int64_t a = older.value("rendered", int64_t{0}), b = newer.value("rendered", int64_t{0});
    const std::string ra = render_said(text(older, "render")), rb = render_said(text(newer, "render"));
    if (a != b || ra != rb) {
      std::string said = "the two crawls rendered " + std::to_string(a) + " and " + pages(b) + " with Chrome";
      if (ra != rb) said += " (" + ra + ", then " + rb + ")";
      out.push_back(row("render", ra + ", " + pages(a), rb + ", " + pages(b), said));
    }
  }
  auto plain = [&](const char* key, const std::string& a, const std::string& b, const std::string& what) {
    if (a != b) out.push_back(row(key, a, b, what + ": " + a + ", then " + b));
  };
  auto or_none = [](std::string v) { return v.empty() ? std::string("none") : v; };
  plain("max_pages", limit_said(text(older, "max_pages")), limit_said(text(newer, "max_pages")), "URL limit");
  // A crawl that stored no mode followed the links: earlier crawls did not store it.
  auto mode = [](std::string v) { return v.empty() ? std::string("full") : v; };
  plain("mode", mode(text(older, "mode")), mode(text(newer, "mode")), "crawl mode");
  plain("sample", or_none(text(older, "sample")), or_none(text(newer, "sample")), "sample size");
  auto fetch = [](std::string v) { return v == "chrome" ? std::string("Chrome") : std::string("HTTP"); };
  plain("fetch", fetch(text(older, "fetch")), fetch(text(newer, "fetch")), "pages fetched with");
  plain("user_agent", or_none(text(older, "user_agent")), or_none(text(newer, "user_agent")), "user agent");
  plain("accept_language", or_none(text(older, "accept_language")), or_none(text(newer, "accept_language")),
        "language asked for");
  for (const char* key : {"include", "exclude"})
    plain(key, list_said(crawl_option(older, key)), list_said(crawl_option(newer, key)),
          std::string(key) == "include" ? "Include" : "Exclude");
  {
    const Json da = crawl_option(older, "max_depth"), db = crawl_option(newer, "max_depth");
    auto depth = [](const Json& d) {
      return d.is_number() && d.get<int64_t>() > 0 ? std::to_string(d.get<int64_t>()) : "none";
    };
    plain("max_depth", depth(da), depth(db), "depth limit");
  }
  auto yes_no = [](std::string v) {
    return v == "yes" || v == "1" || v == "true" ? std::string("on") : std::string("off");
  };
  plain("external", yes_no(text(older, "external")), yes_no(text(newer, "external")), "external link check");
  auto ran = [](std::string v) {
    return v.empty() || v.rfind("skipped", 0) == 0 ? std::string("not run") : std::string("run");
  };
  plain("lighthouse", ran(text(older, "lighthouse")), ran(text(newer, "lighthouse")), "Lighthouse");
  return out;
}

Json compare_settings(const std::string& runs, const std::string& older, const std::string& newer) {
  return {{"differences", settings_differences(crawl_settings(runs, older), crawl_settings(runs, newer))}};
}

}  // namespace vekra_reports
