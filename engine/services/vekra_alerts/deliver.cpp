// The channel texts of an alert event and the delivery of a comparison's
// events: the alerts folder's files, webhook posts, alert tickets and rows.
#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <system_error>

#include "core/errors.h"
#include "core/http.h"
#include "core/json_members.h"
#include "core/text.h"
#include "core/time.h"
#include "vekra_alerts/vekra_alerts.h"
#include "vekra_crawldb/vekra_crawldb.h"
#include "vekra_templates/vekra_templates.h"

namespace vekra_alerts {

namespace fs = std::filesystem;
using core::Json;

namespace {

// Event members are read through this required lookup and not with operator[], which on a const
// object needs the key to exist.
const Json& field(const Json& e, const char* key) { return core::json::required_member(e, key, "alert event"); }

// Slack's mrkdwn reads &, < and > as markup (<!channel>, <url|text>).
std::string slack_text(const Json& v) {
  std::string out;
  // One pass over the characters keeps an inserted entity from being escaped again: "<" becomes
  // "&lt;", not "&amp;lt;".
  for (char ch : display(v)) {
    if (ch == '&') out += "&amp;";
    else if (ch == '<') out += "&lt;";
    else if (ch == '>') out += "&gt;";
    else out += ch;
  }
  return out;
}

// Teams' card text is Markdown: a backslash before every character that
// could open a link, an emphasis or an HTML tag keeps crawled text plain.
std::string teams_text(const Json& v) {
  std::string out;
  for (char ch : display(v)) {
    // "a_b" becomes "a\_b". The listed characters are ASCII, so the bytes of a multi-byte UTF-8
    // character pass through unchanged.
    if (std::string_view("\\`*_[]()<>#~!|").find(ch) != std::string_view::npos) out += '\\';
    out += ch;
  }
  return out;
}

// Changes ASCII letters only and does not depend on the locale; other bytes stay as they are.
std::string upper(const std::string& s) {
  std::string out = s;
  for (auto& ch : out)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  return out;
}

void write_file(const fs::path& p, const std::string& text) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f << text;
  // Closing flushes the buffer, so the check below also catches a write that fails only at that
  // point, such as on a full disk.
  f.close();
  if (!f) throw core::Error("OSError", "cannot write " + p.string());
}

std::string json_file(const Json& v) { return core::json::dumps_indent(v, 1); }

bool our_ending(const std::string& name) {
  for (std::string_view e : {".json", ".txt", ".md"})
    if (name.size() >= e.size() && name.compare(name.size() - e.size(), e.size(), e) == 0) return true;
  return false;
}

// Removes files with the endings this module writes and leaves other files and subfolders alone,
// so cleaning the output folder does not touch its tickets folder. The folder must exist, or the
// iterator throws.
void clean(const fs::path& dir) {
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_directory() || !our_ending(name)) continue;
    fs::remove(entry.path());
  }
}

// One webhook post record: its status, or what went wrong.
Json post(const std::string& webhook, const Json& e) {
  Json rec{{"url", field(e, "url")}, {"rule", field(e, "rule")}};
  std::string error;
  // A failed post ends up as text in the record instead of an exception, so one unreachable
  // webhook does not stop the other posts or the tickets and rows that follow.
  try {
    core::http::Request r;
    r.method = "POST";
    r.url = webhook;
    r.headers.set("Content-Type", "application/json");
    r.body = core::json::dumps(e);
    // A redirect is not followed; its 3xx status falls outside the accepted range and is recorded
    // as an error.
    r.follow_redirects = false;
    r.connect_timeout = r.read_timeout = r.total_timeout = 5;
    const auto a = core::http::request(r);
    if (a.status >= 200 && a.status <= 299) {
      rec["status"] = a.status;
      return rec;
    }
    error = "HTTP status " + std::to_string(a.status);
  } catch (const core::Error& x) {
    error = x.kind() + ": " + x.what();
  } catch (const std::exception& x) {
    error = x.what();
  }
  // Only a failed post gets here; its record carries "error" where a successful one carries
  // "status".
  rec["error"] = core::text::cut(error, 120);
  return rec;
}

// The severity word of a ticket line, in lower case.
std::string lower(const std::string& s) { return core::text::ascii_lower(s); }

// Builds the Markdown of one ticket from a group of events with the same rule and template. The
// group must not be empty: its first event supplies the evidence in the heading and the severity.
// url_count is the number of distinct URLs and can be smaller than the group, for example when a
// watch entry is repeated.
std::string ticket_text(const std::string& rule, const std::string& tmpl, const std::vector<const Json*>& g,
                        size_t url_count, const std::string& site) {
  const Json& first = *g.front();
  // At most three events are quoted; a group of 7 is headed "Evidence (3 of 7)".
  const size_t shown = std::min<size_t>(3, g.size());
  std::string samples;
  for (size_t i = 0; i < shown; ++i) {
    const Json& e = *g[i];
    if (i) samples += "\n";
    samples += "- " + display(field(e, "url")) + ": " + display(field(e, "evidence")) +
               " (before: " + display(field(e, "before")) + ", after: " + display(field(e, "after")) + ")";
  }
  const std::string source = rule == "findings"
                                 ? "the check's source in the checks list (see the finding's check ID)"
                                 : "the alert rules and their thresholds in the alerts module's rule table";
  const std::string sev = lower(display(field(first, "severity")));
  std::string t;
  t += "# [ALERT " + rule + "] " + display(field(first, "evidence")) + " on " + tmpl + " (" +
       std::to_string(url_count) + " URLs)\n\n";
  t += "*The rule:* alert rule `" + rule + "`, severity " + sev + "\n\n";
  t += "*Evidence (" + std::to_string(shown) + " of " + std::to_string(g.size()) + "):*\n";
  t += samples + "\n\n";
  t += "*Affected URLs:* " + std::to_string(url_count) + "\n\n";
  t += "*Done when:* the next watch crawl fires no `" + rule + "` event on the " + tmpl + " template.\n\n";
  t += "*How to check:* re-run the watch crawl and the alerts on " + site + "; the ticket closes itself by key.\n\n";
  t += "*Owner:* \n\n";
  t += "*Source:* " + source + "\n";
  return t;
}

constexpr std::string_view TABLES = vekra_crawldb::ALERTS_SCHEMA;

}  // namespace

// Turns a JSON value into plain text, with strings unquoted and null and booleans spelled as
// Python prints them. The channel texts, tickets, group keys and table rows go through it, so a
// changed spelling shows up in all of them.
std::string display(const Json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_null()) return "None";
  if (v.is_boolean()) return v.get<bool>() ? "True" : "False";
  if (v.is_number_float()) return core::json::float_repr(v.get<double>());
  // The unsigned test comes before the integer one, which also accepts unsigned values; a number
  // above the int64 range would otherwise be converted wrongly.
  if (v.is_number_unsigned()) return std::to_string(v.get<uint64_t>());
  if (v.is_number_integer()) return std::to_string(v.get<int64_t>());
  return core::json::dumps(v);
}

// Makes the versions of one event for the different channels, under one key per channel. Each
// channel escapes for its own markup: the feed and webhook carry the event unchanged, while the
// email and ntfy texts are plain.
Json render(const Json& e) {
  const Json& severity = field(e, "severity");
  // The severity is read as a string further down, so another type is refused here with a clear
  // error.
  if (!severity.is_string()) throw core::Error("TypeError", "the alert event's severity is no text");
  const Json &rule = field(e, "rule"), &url = field(e, "url"), &evidence = field(e, "evidence");
  const Json &before = field(e, "before"), &after = field(e, "after");
  const std::string sev = upper(severity.get<std::string>());
  const std::string title = "[" + sev + "] " + display(rule) + ": " + display(url);
  const bool fail = severity.get<std::string>() == "fail";

  Json out = Json::object();
  out["feed"] = e;
  out["webhook"] = e;
  out["email"] = title + "\n  " + display(evidence) + "\n  before: " + display(before) + "\n  after: " + display(after);
  // Rule, before and after stand between backticks; the crawled values go through slack_text
  // first.
  out["slack"] = Json{{"type", "section"},
                      {"text",
                       {{"type", "mrkdwn"},
                        {"text", "*" + sev + "* `" + slack_text(rule) + "` " + slack_text(url) + "\n" +
                                     slack_text(evidence) + "\nbefore: `" + slack_text(before) + "`, after: `" +
                                     slack_text(after) + "`"}}}};
  out["teams"] = Json{{"type", "TextBlock"},
                      {"wrap", true},
                      {"text", "**" + sev + "** " + teams_text(rule) + " " + teams_text(url) + ": " +
                                   teams_text(evidence) + " (before: " + teams_text(before) +
                                   ", after: " + teams_text(after) + ")"}};
  // The severity picks both the priority and the tag: 4 for "fail", 2 for anything else.
  out["ntfy"] = Json{{"topic", "vekra-alerts"},
                     {"title", core::text::cut(title, 120)},
                     {"message", display(evidence) + ". Before: " + display(before) + ". After: " + display(after) + "."},
                     {"priority", fail ? 4 : 2},
                     {"tags", Json::array({fail ? "rotating_light" : "mag"})}};
  return out;
}

std::string stamp(double t) {
  std::string s = core::time::local_stamp(t, "%A, %B %d, %Y, %I:%M %p %Z");
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    out += s[i];
    // Drops one zero that follows a space: "June 02" becomes "June 2" and "09:05" becomes "9:05".
    // The minutes keep theirs because a colon comes before them.
    if (s[i] == ' ' && i + 1 < s.size() && s[i + 1] == '0') ++i;
  }
  return out;
}

// The clock is passed to deliver as a pair of functions, so a caller can supply fixed times
// instead of these.
Clock system_clock() { return {core::time::now, stamp}; }

// Works in a fixed order: clear the old files, write the channel files, send the posts, find the
// page templates, then write tickets and rows in one transaction. Returns the file names and the
// counts of tickets and posts.
Json deliver(CrawlFolder& C, const Json& events, const fs::path& out, const std::optional<std::string>& site,
             const std::optional<std::string>& webhook, const std::string& crawl_id, const Clock& clock) {
  const fs::path tickets_dir = out / "tickets";
  // Both folders are created first because clean cannot iterate over a missing one.
  fs::create_directories(out);
  fs::create_directories(tickets_dir);
  clean(out);
  clean(tickets_dir);

  std::vector<Json> texts;
  texts.reserve(events.size());
  // The events are rendered before the first new file is written or post sent, so one that render
  // refuses stops the run ahead of both.
  for (const auto& e : events) texts.push_back(render(e));

  size_t n_fail = 0, n_review = 0;
  for (const auto& e : events) {
    const Json& s = field(e, "severity");
    // Another severity is counted in neither figure but still in the total n.
    if (s == "fail") ++n_fail;
    else if (s == "review") ++n_review;
  }
  const std::string site_text = site ? *site : "None";
  const std::string n = std::to_string(events.size());
  const std::string counts = n + " events (" + std::to_string(n_fail) + " fail, " + std::to_string(n_review) + " review)";

  write_file(out / "events.json", json_file(events));

  // The subject line and the empty line after it form the header of the message; the events follow
  // as its body.
  std::string email = "Subject: Vekra alerts for " + site_text + ": " + counts + ", " + clock.stamp(clock.now()) + "\n\n";
  for (size_t i = 0; i < texts.size(); ++i) email += (i ? "\n\n" : "") + texts[i]["email"].get<std::string>();
  email += "\n";
  write_file(out / "email.txt", email);

  Json blocks = Json::array();
  blocks.push_back(
      Json{{"type", "header"}, {"text", {{"type", "plain_text"}, {"text", "Vekra alerts for " + site_text + ": " + counts}}}});
  // The header takes one block and the loop adds at most 49, which keeps the message within
  // Slack's limit of 50 blocks. Events beyond that still appear in the other files.
  for (size_t i = 0; i < texts.size() && i < 49; ++i) blocks.push_back(texts[i]["slack"]);
  write_file(out / "slack.json", json_file(Json{{"blocks", blocks}}));

  Json body = Json::array();
  body.push_back(Json{{"type", "TextBlock"},
                      {"size", "Large"},
                      {"weight", "Bolder"},
                      {"text", "Vekra alerts for " + site_text + ": " + n + " events"}});
  for (const auto& t : texts) body.push_back(t["teams"]);
  write_file(out / "teams.json",
             json_file(Json{{"type", "message"},
                            {"attachments",
                             Json::array({Json{{"contentType", "application/vnd.microsoft.card.adaptive"},
                                               {"content",
                                                {{"type", "AdaptiveCard"}, {"version", "1.4"}, {"body", body}}}}})}}));

  Json ntfy = Json::array();
  for (const auto& t : texts) ntfy.push_back(t["ntfy"]);
  write_file(out / "ntfy.json", json_file(ntfy));

  Json posts = Json::array();
  // A missing or empty webhook address sends nothing, and webhook.json is then written as an empty
  // array.
  if (webhook && !webhook->empty())
    for (const auto& t : texts) posts.push_back(post(*webhook, t["webhook"]));
  write_file(out / "webhook.json", json_file(posts));

  // The page templates are found first: they read page bodies and headers
  // through the crawl's other connections, which would wait on the lock of
  // this connection's writes once those spill past its page cache.
  std::map<std::string, std::vector<const Json*>> groups;
  for (const auto& e : events) {
    const std::string url = display(field(e, "url"));
    // The site-wide rules use "site" or "check:..." in place of a URL; there is no page to look up
    // for these, so they share the template name "site".
    const std::string tmpl = url == "site" || url.rfind("check:", 0) == 0 ? "site" : C.template_of(url);
    // A title event on a page with template "home" gets the key "ALERT-title|home". The groups
    // hold pointers into events, which must stay in place until the tickets are written.
    groups["ALERT-" + display(field(e, "rule")) + "|" + tmpl].push_back(&e);
  }

  auto& db = C.db();
  db.exec(TABLES);
  // The table changes become durable together, with the one commit below.
  const bool own_tx = db.autocommit();
  if (own_tx) db.exec("BEGIN");

  const double now = clock.now();
  std::vector<std::string> seen;
  for (const auto& [key, g] : groups) {
    const auto bar = key.find('|');
    // The prefix "ALERT-" is 6 characters long. For "ALERT-title|home" the bar is at 11, so the
    // rule is the 5 characters from 6 and the template is what follows the bar.
    const std::string rule = key.substr(6, bar - 6), tmpl = key.substr(bar + 1);
    // A set, so a URL that occurs in several events of the group is counted once.
    std::set<std::string> urls;
    for (const Json* e : g) urls.insert(display(field(*e, "url")));
    seen.push_back(key);
    write_file(tickets_dir / (vekra_templates::ticket_base(key) + ".md"),
               ticket_text(rule, tmpl, g, urls.size(), site_text));
    // The same key in a later run updates the ticket instead of adding a second one. The severity
    // is that of the group's first event.
    vekra_crawldb::tickets::upsert(db, key, "ALERT-" + rule, tmpl, display(field(*g.front(), "severity")),
                                   static_cast<int64_t>(urls.size()), now);
  }

  // Every open alert ticket this run did not write is closed; the tickets
  // step's own rows are never touched.
  vekra_crawldb::tickets::close_unseen_alerts(db, seen);

  // The rows of this crawl are replaced as a whole, also by a run without events.
  std::vector<vekra_crawldb::alerts::Row> rows;
  rows.reserve(events.size());
  for (const auto& e : events)
    rows.push_back({display(field(e, "crawl_id")), display(field(e, "rule")), display(field(e, "url")),
                    display(field(e, "before")), display(field(e, "after")), display(field(e, "evidence")),
                    display(field(e, "severity")), field(e, "ts").get<double>()});
  vekra_crawldb::alerts::replace(db, crawl_id, rows);
  if (own_tx) db.exec("COMMIT");

  std::vector<std::string> files;
  // Lists what the folder holds now, including files that clean left in place; the tickets folder
  // is no regular file and is left out. Directory order is unspecified, hence the sort.
  for (const auto& entry : fs::directory_iterator(out))
    if (entry.is_regular_file()) files.push_back(entry.path().filename().string());
  std::sort(files.begin(), files.end());
  // The post count covers attempts, failed ones included; the ticket count is the number of
  // groups, not of events.
  return Json{{"files", files}, {"tickets", groups.size()}, {"webhook_posts", posts.size()}};
}

}  // namespace vekra_alerts
