// A site's login settings for the crawler (one secret item per host) and
// the robots.txt tester (the live file explained, one draft per site tested
// against it for seven crawlers).
#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/bridge/base/base.h"
#include "app/bridge/base/names.h"
#include "app/bridge/orchestration/orchestration.h"
#include "app/bridge/pages/pages.h"
#include "app/bridge/tools/tools.h"
#include "core/base64.h"
#include "core/errors.h"
#include "core/fs.h"
#include "core/json.h"
#include "core/json_members.h"
#include "core/json_text.h"
#include "core/sqlite.h"
#include "core/text.h"
#include "vekra_crawldb/vekra_crawldb.h"
#include "vekra_robots/vekra_robots.h"
#include "vekra_robots_explain/vekra_robots_explain.h"
#include "vekra_secrets/vekra_secrets.h"

namespace bridge {

namespace fs = std::filesystem;
using core::Json;

namespace {

std::string host_key(const std::string& s) { return host_of(s.find("://") == std::string::npos ? "https://" + s : s); }

std::string text_of(const Json& v) { return v.is_string() ? v.get<std::string>() : core::json::text_form(v); }

// The stored headers from the lines of a save, in the order of first
// appearance; a repeated name (same case) keeps its place, the later value.
Json header_lines(const std::string& text) {
  Json headers = Json::object();
  for (const auto& line : core::text::splitlines(text)) {
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string name = core::text::strip(line.substr(0, colon));
    const std::string value = core::text::strip(line.substr(colon + 1));
    // A name has 1 to 80 ASCII letters, digits or hyphens. A line such as ": x" has an empty name
    // and is refused, not skipped.
    const bool ok = !name.empty() && name.size() <= 80 && std::all_of(name.begin(), name.end(), [](char c) {
      return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    });
    if (!ok) throw core::ExitRequest("not a header name: " + name);
    const std::string low = core::text::lower(name);
    // The comparison ignores case, but names are stored as typed, so X-A and x-a would be two
    // headers.
    if (low == "host" || low == "content-length" || low == "cookie" || low == "authorization")
      throw core::ExitRequest(name + " is set by Vekra; use the fields for cookies and authentication");
    headers[name] = value;
  }
  return headers;
}

// The fields treat a missing value differently: cookies keep what is stored, headers and user are
// cleared, and the password follows the user. Header lines are checked before anything is stored,
// so a refused line leaves the old item as it was.
void put_access(const std::string& host, const std::string& text) {
  Json in = core::json::parse(core::text::strip(text).empty() ? std::string("{}") : text);
  if (!in.is_object()) throw core::ExitRequest("the site access settings must be a JSON object");
  const Json old = site_access_conf(host).value_or(Json::object());
  const Json oldo = old.is_object() ? old : Json::object();
  const Json headers =
      header_lines(in.contains("headers") && core::json::truthy(in["headers"]) ? text_of(in["headers"]) : "");
  // Missing cookies keep the stored ones, since the caller is told only that they exist; an empty
  // string clears them.
  const std::string cookies =
      core::text::strip(in.contains("cookies") ? text_of(in["cookies"]) : core::json::text_member(oldo, "cookies"));
  const bool user_given = in.contains("user") && core::json::truthy(in["user"]);
  const std::string user = user_given ? core::text::strip(text_of(in["user"])) : "";
  std::string password;
  if (in.contains("password") && core::json::truthy(in["password"])) password = text_of(in["password"]);
  else if (in.contains("user") == oldo.contains("user") && (!in.contains("user") || in["user"] == oldo["user"]))
    password = core::json::text_member(oldo, "password");
  const std::string item = access_item(host);
  // The password does not count here: without headers, cookies and user there is nothing to apply
  // it to, so the item is deleted.
  if (headers.empty() && cookies.empty() && user.empty()) {
    vekra_secrets::secret_delete(item);
    return;
  }
  const Json stored{{"headers", headers}, {"cookies", cookies}, {"user", user}, {"password", password}};
  // Base64 keeps the stored text to plain ASCII, whatever the cookies or header values hold.
  if (!vekra_secrets::secret_set(item, core::base64::encode(core::json::dumps(stored)), "Vekra site access " + host))
    throw core::ExitRequest("the keychain refused: " + vekra_secrets::LAST_ERROR());
}

// The settings map of a crawl database: key to text (null kept as null).
std::map<std::string, Json> settings_map(core::sqlite::Db& db) {
  std::map<std::string, Json> m;
  for (const auto& [key, v] : vekra_crawldb::settings::values(db))
    m[key] = std::holds_alternative<std::string>(v) ? Json(std::get<std::string>(v))
             : std::holds_alternative<int64_t>(v)   ? Json(std::to_string(std::get<int64_t>(v)))
                                                    : Json(nullptr);
  return m;
}

// A missing key, a null and an empty text all come back empty; callers that must tell them apart
// look in the map themselves.
std::string setting(const std::map<std::string, Json>& m, const std::string& key) {
  auto it = m.find(key);
  return it != m.end() && it->second.is_string() ? it->second.get<std::string>() : std::string();
}

// The URLs of a query, each once, in the order the query returns them.
std::vector<std::string> url_list(core::sqlite::Stmt st) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  while (st.step()) {
    std::string u = st.text(0);
    // The set keeps a copy of its own, so the string can then be moved into the list.
    if (seen.insert(u).second) out.push_back(std::move(u));
  }
  return out;
}

fs::path crawl_db_of(const std::string& run) {
  // Only the last part of `run` is used, so a full path and a bare name lead to the same folder
  // under the crawls folder.
  return fs::path(ctx().RUNS) / fs::path(run).filename() / "crawl.sqlite";
}

core::sqlite::Db open_crawl(const std::string& run) {
  const fs::path db = crawl_db_of(run);
  // Tested before opening, so a wrong name ends in a sentence about the crawl and not in a
  // database error.
  if (!fs::is_regular_file(db))
    throw core::ExitRequest("no crawl named " + fs::path(run).filename().string() + " in the crawls folder");
  return core::sqlite::open_ro(db.string());
}

// A draft as text: CR LF and lone CR read as LF.
std::string read_draft(const std::string& path) {
  auto bytes = core::fs::try_read(path);
  if (!bytes) return "";
  // valid_utf8 gives the text back in valid form, so a difference means the bytes were not UTF-8.
  if (core::text::valid_utf8(*bytes) != *bytes)
    throw core::ExitRequest("the robots.txt draft " + path + " is not UTF-8 text: save the draft again");
  std::string out;
  out.reserve(bytes->size());
  for (size_t i = 0; i < bytes->size(); ++i) {
    const char c = (*bytes)[i];
    if (c == '\r') {
      out.push_back('\n');
      // Steps over the LF of a CR LF pair, which would otherwise count as a second line end:
      // "a\r\nb\rc" becomes "a\nb\nc".
      if (i + 1 < bytes->size() && (*bytes)[i + 1] == '\n') ++i;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace

// An action other than "put" and "delete" only reads. The host is checked before either of them,
// so a text that is no site cannot create or delete an item.
Json site_access(const std::string& action, const std::string& host_in, const std::string& text) {
  const std::string host = host_key(host_in);
  if (host != "localhost" && host.find('.') == std::string::npos) throw core::ExitRequest("no site");
  if (action == "delete") vekra_secrets::secret_delete(access_item(host));
  else if (action == "put") put_access(host, text);
  // Read again after the action, so the answer shows what is stored now. A stored value that is
  // not an object reads as no settings.
  Json conf = site_access_conf(host).value_or(Json::object());
  if (!conf.is_object()) conf = Json::object();
  const Json& h = core::json::member(conf, "headers");
  std::vector<std::string> names;
  std::vector<std::string> lines;
  if (h.is_object())
    for (const auto& [k, v] : h.items()) {
      names.push_back(k);
      lines.push_back(k + ": " + text_of(v));
    }
  // Only the names are sorted; header_lines keeps the stored order, so the text can go back into a
  // save unchanged.
  std::sort(names.begin(), names.end());
  return Json{{"host", host},
              {"headers", names},
              {"header_lines", core::text::join(lines, "\n")},
              {"cookies", !core::json::text_member(conf, "cookies").empty()},
              {"user", core::json::text_member(conf, "user")},
              {"password", !core::json::text_member(conf, "password").empty()}};
}

// The first of each pair is the name shown in the report, the second the token the rules are
// tested with; they differ for Bingbot. robots_compare pairs its tallies with this list by index.
const std::vector<std::pair<std::string, std::string>>& ROBOT_AGENTS() {
  static const std::vector<std::pair<std::string, std::string>> agents = {{"Googlebot", "Googlebot"},
                                                                          {"Bingbot", "bingbot"},
                                                                          {"GPTBot", "GPTBot"},
                                                                          {"OAI-SearchBot", "OAI-SearchBot"},
                                                                          {"ClaudeBot", "ClaudeBot"},
                                                                          {"PerplexityBot", "PerplexityBot"},
                                                                          {"Google-Extended", "Google-Extended"}};
  return agents;
}

// Explains the given text, or the robots.txt stored with the crawl when the text is blank. Both
// are judged against the same URLs, sitemaps and status from the crawl.
Json robots_explain(const std::string& run, const std::string& text) {
  std::map<std::string, Json> st;
  std::vector<std::string> urls;
  vekra_robots_explain::SitemapRows sitemaps;
  {
    auto db = open_crawl(run);
    st = settings_map(db);
    urls = url_list(vekra_crawldb::exports::tested_urls(db, false));
    // A crawl database may lack this table; the sitemap rows then stay empty.
    if (vekra_crawldb::has_table(db, "sitemaps")) {
      auto q = vekra_crawldb::exports::sitemaps(db);
      while (q.step()) {
        vekra_robots_explain::SitemapRecord r;
        r.status = static_cast<int>(q.opt_int64(1).value_or(0));
        r.n_urls = q.opt_int64(3).value_or(0);
        r.error = q.opt_text(4).value_or("");
        sitemaps[q.text(0)] = r;
      }
    }
  }
  const bool draft = !core::text::strip(text).empty();
  std::optional<std::string> chosen = draft ? std::optional<std::string>(text) : std::nullopt;
  if (!draft) {
    auto it = st.find("robots_txt");
    // Gives `chosen` a value even if no robots.txt was stored, as it is dereferenced below without
    // a check.
    chosen = it != st.end() && it->second.is_string() ? it->second.get<std::string>() : std::string();
  }
  // A missing status is passed on as null, which keeps it apart from a stored one.
  auto status = st.find("robots_status");
  Json out = vekra_robots_explain::explain(*chosen, urls, sitemaps, status == st.end() ? Json(nullptr) : status->second,
                                           setting(st, "start"));
  out["of"] = draft ? "draft" : "live";
  auto ru = st.find("robots_url");
  out["robots_url"] = ru == st.end() ? Json(nullptr) : ru->second;
  return out;
}

// "blocked" and "allowed" hold only the URLs whose verdict changes, while draft_blocks counts all
// that the draft blocks. If the live rules block 2 URLs and the draft blocks those and 3 more,
// blocked is 3, allowed 0 and draft_blocks 5.
Json robots_compare(const vekra_robots::Robots& live, const vekra_robots::Robots& draft,
                    const std::vector<std::string>& urls) {
  // Each URL's judged path is made once and tried for every crawler under
  // both rule sets.
  const auto& agents = ROBOT_AGENTS();
  struct Tally {
    Json blocked = Json::array(), allowed = Json::array();
    long long draft_blocks = 0;
  };
  std::vector<Tally> tally(agents.size());
  for (const auto& u : urls) {
    const std::string path = vekra_robots::path_to_judge(u);
    for (size_t i = 0; i < agents.size(); ++i) {
      const std::string& token = agents[i].second;
      // disallow_all overrides the path rules, so it is tested first on both sides.
      const bool l = !live.disallow_all && live.allowed_path(path, token);
      const bool d = !draft.disallow_all && draft.allowed_path(path, token);
      if (!d) ++tally[i].draft_blocks;
      if (l && !d) tally[i].blocked.push_back(u);
      else if (!l && d) tally[i].allowed.push_back(u);
    }
  }
  Json out = Json::array();
  // The sizes stand before the moves in the braced list, which is evaluated from left to right;
  // after a move the array could no longer be counted.
  for (size_t i = 0; i < agents.size(); ++i)
    out.push_back({{"agent", agents[i].first},
                   {"blocked", tally[i].blocked.size()},
                   {"allowed", tally[i].allowed.size()},
                   {"blocked_examples", std::move(tally[i].blocked)},
                   {"allowed_examples", std::move(tally[i].allowed)},
                   {"draft_blocks", tally[i].draft_blocks}});
  return out;
}

// The draft belongs to the host, not to the crawl, so crawls of the same site share one. The crawl
// is opened first, so an unknown name is refused before a draft is written or deleted.
Json robots_draft(const std::string& action, const std::string& run, const std::string& text) {
  auto db = open_crawl(run);
  const std::string host = host_of_run(crawl_db_of(run).parent_path().string());
  const std::string path = draft_file(host);
  const auto st = settings_map(db);
  const std::string live = setting(st, "robots_txt");
  if (action == "delete") {
    std::error_code ec;
    // Deleting a draft that does not exist is no error, and `saved` below tells whether a file is
    // left.
    fs::remove(path, ec);
  } else if (action == "put") {
    fs::create_directories(fs::path(path).parent_path());
    core::fs::write_atomic(path, text);
  }
  // Read back from disk even after a "put", so the answer has the line ends normalized as the
  // comparison uses them.
  const std::string draft = read_draft(path);
  std::error_code ec;
  Json out{
      {"host", host}, {"live", live}, {"draft", draft}, {"saved", fs::exists(path, ec)}, {"agents", Json::array()}};
  // A blank draft is not compared: agents stays empty and the answer has no urls member. A saved
  // file holding only blanks still reports saved as true.
  if (core::text::strip(draft).empty()) return out;
  const auto urls = url_list(vekra_crawldb::exports::tested_urls(db, true));
  out["agents"] = robots_compare(vekra_robots::Robots::from_setting(live), vekra_robots::Robots(draft), urls);
  out["urls"] = urls.size();
  return out;
}

}  // namespace bridge
