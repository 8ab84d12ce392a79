// The Jira connection, the sent map of a site, the send job and the
// after-crawl sync. The connection reaches vekra_send only through
// VEKRA_TRACKER in its environment.
#include <filesystem>
#include <map>

#include "app/bridge/base/base.h"
#include "app/bridge/base/names.h"
#include "app/bridge/connectors/connectors.h"
#include "app/bridge/jobs/jobs.h"
#include "app/bridge/state/catalogue.h"
#include "core/errors.h"
#include "core/json_members.h"
#include "core/json_text.h"
#include "core/out.h"
#include "core/process.h"
#include "core/sqlite.h"
#include "core/text.h"
#include "core/url.h"
#include "vekra_paths/vekra_paths.h"
#include "vekra_send/vekra_send.h"

namespace bridge {

namespace fs = std::filesystem;
using core::Json;

namespace {

// The shared answer for two cases: status when no record is kept, and forget once the secret is
// deleted.
const Json NOT_CONNECTED = {{"connected", false}, {"tracker", "Jira"}};

// Only s is lowered, so the prefix must be given in lower case. A text shorter than the prefix is
// refused before substr is compared.
bool starts_blind(const std::string& s, std::string_view prefix) {
  return s.size() >= prefix.size() && core::text::ascii_lower(s.substr(0, prefix.size())) == prefix;
}

// A member as the connect form gives it: a value that counts as false is
// the empty text, any other its text form, trimmed.
std::string field(const Json& in, const char* key) {
  auto it = in.find(key);
  if (it == in.end() || !core::json::truthy(*it)) return "";
  return core::text::strip(core::json::text_form(*it));
}

// The last line of a text trimmed as a whole.
std::string last_line(const std::string& text) {
  // A child process can print bytes that are not UTF-8, and this line ends up in a JSON answer, so
  // the text is made valid before it is cut.
  const std::string t = core::text::strip(core::text::valid_utf8(text));
  if (t.empty()) return "";
  const auto lines = core::text::splitlines(t);
  return lines.empty() ? "" : core::text::strip(lines.back());
}

// All that follows the last "RESULT " of a text; none without one.
std::optional<std::string> after_result(const std::string& text) {
  // The last marker wins, so earlier progress or result lines are skipped; 7 is the length of the
  // marker with its space. From "RESULT 1\nRESULT {}\n" the text "{}\n" is left, with its line
  // end.
  const auto at = text.rfind("RESULT ");
  if (at == std::string::npos) return std::nullopt;
  return text.substr(at + 7);
}

// Gives a copy, and null both for a missing member and for a value that is no object, so callers
// can build an answer from a partial record without a throw.
Json member_or_null(const Json& o, const char* key) {
  if (!o.is_object()) return nullptr;
  auto it = o.find(key);
  return it == o.end() ? Json(nullptr) : *it;
}

// Works in a fixed order: normalise the form, refuse bad input, try the connection with
// vekra_send, and only then keep it. Bad input, a failed check and a keychain that does not keep
// the record come back as ok false with a sentence; a build without vekra_send and a check without
// a RESULT line throw.
Json connect(const Json& in) {
  std::string site = field(in, "site");
  const std::string email = field(in, "email"), token = field(in, "token");
  std::string project = field(in, "project");
  const bool no_site = site.empty();
  // The scheme is compared without regard to case and kept in lower case,
  // so "HTTPS://j.test" is the https site it names.
  if (starts_blind(site, "https://")) site = "https://" + site.substr(8);
  else if (starts_blind(site, "http://")) site = "http://" + site.substr(7);
  else site = "https://" + site;
  std::string host;
  try {
    host = core::url::hostname(site);
  } catch (const std::exception&) {
    host.clear();  // an address the URL reader refuses has no host
  }
  if (site.rfind("http://", 0) == 0 && host != "127.0.0.1" && host != "localhost")
    return Json{{"ok", false}, {"error", "the Jira address must start with https://"}};
  if (no_site || email.empty() || token.empty() || project.empty())
    return Json{{"ok", false}, {"error", "the Jira address, email, API token and project key are all needed"}};
  while (!site.empty() && site.back() == '/') site.pop_back();
  // Upper case here matches tracker_id, so "ab" and "AB" name the same project in the sent map.
  project = core::text::upper(project);
  const Json record = {{"site", site}, {"email", email}, {"token", token}, {"project", project}};

  // The test run: vekra_send check with the record in its environment only.
  if (!has_module("vekra_send"))
    throw core::ExitRequest("tracker is not in this build yet: it needs the tracker sending (vekra_send).");
  core::process::Options po;
  // The arguments carry no part of the record, since a process listing can show a command line and
  // with it the token.
  po.argv = {launcher(), script("vekra_send"), "check"};
  po.cwd = ctx().HOME;
  po.env["VEKRA_TRACKER"] = core::json::dumps(record);
  const auto ran = core::process::run(po);
  if (ran.code != 0) {
    // The child's last error line is taken as the sentence for the person; a silent failure gets a
    // general one.
    const std::string err = last_line(ran.err);
    return Json{{"ok", false}, {"error", err.empty() ? "Jira did not answer" : err}};
  }
  const auto text = after_result(ran.out);
  if (!text) throw core::Error("ValueError", "the Jira check printed no RESULT line");
  const Json check = core::json::parse(*text);

  // Reached only after the check has passed and its result has parsed, so a failed attempt leaves
  // a connection kept earlier as it was.
  const std::string item = ctx().JIRA_ITEM;
  if (!keep_record(item, "Vekra Jira", record))
    return Json{{"ok", false}, {"error", "Jira answered, but the keychain did not keep the connection"}};
  // The names cross over: the check's "key" is answered as project, and the check's "project" as
  // project_name.
  return Json{{"ok", true},
              {"who", member_or_null(check, "who")},
              {"project", member_or_null(check, "key")},
              {"project_name", member_or_null(check, "project")}};
}

// Answers from the kept record and the site's sent map. Of the record only the project is passed
// on, so the token stays out of the answer.
Json status(const Json& in) {
  const auto conf = tracker_conf();
  if (!conf) return NOT_CONNECTED;
  std::string host;
  if (auto it = in.find("host"); it != in.end() && core::json::truthy(*it)) host = core::json::text_form(*it);
  const Json map = vekra_send::load(sent_map(host));
  Json sent = Json::object();
  // Gives a pointer into the object passed in, or null when the member is missing or counts as
  // false. The map must therefore outlive the pointers taken from it.
  auto of = [](const Json& o, const std::string& key) -> const Json* {
    if (!o.is_object()) return nullptr;
    auto it = o.find(key);
    return it == o.end() || !core::json::truthy(*it) ? nullptr : &*it;
  };
  // The map is read as tracker id, then "issues", then one entry per key. Issues sent to another
  // Jira site or project lie under another id and are not listed.
  if (const Json* mine = of(map, tracker_id(*conf)))
    if (const Json* issues = of(*mine, "issues"); issues && issues->is_object())
      for (const auto& [key, entry] : issues->items())
        // An entry that lacks a member reads null there rather than failing
        // the whole status.
        sent[key] = Json{{"issue", member_or_null(entry, "issue")},
                         {"url", member_or_null(entry, "url")},
                         {"state", member_or_null(entry, "state")}};
  return Json{{"connected", true}, {"tracker", "Jira"}, {"project", member_or_null(*conf, "project")}, {"sent", sent}};
}

}  // namespace

std::optional<Json> tracker_conf() { return read_record(ctx().JIRA_ITEM); }

// The host becomes part of a folder name, so anything that could lead out of the runs folder or
// cut the path short is refused. "a.test" gives site-a.test/sent.json under RUNS; an empty host is
// let through.
std::string sent_map(const std::string& host) {
  if (host.find('/') != std::string::npos || host.find('\\') != std::string::npos ||
      host.find("..") != std::string::npos || host.find('\0') != std::string::npos)
    throw core::ExitRequest("not a site's host: " + host);
  return (fs::path(ctx().RUNS) / ("site-" + host) / "sent.json").string();
}

std::string tracker_id(const Json& conf) {
  std::string site = core::json::text_member(conf, "site");
  while (!site.empty() && site.back() == '/') site.pop_back();
  return "jira " + site + " " + core::text::upper(core::text::strip(core::json::text_member(conf, "project")));
}

// The body is parsed before the action is looked at, so one that does not parse stops forget as
// well. Forget accepts any JSON value, the rest need an object. Whatever is neither forget nor
// status connects, which relies on the command table's choices for the action.
Json tracker(const std::string& action, const std::string& name, const BodyReader& body) {
  if (name != "jira") throw core::ExitRequest("unknown tracker: " + name);
  const Json in = core::json::parse(body ? body() : std::string());
  if (action == "forget") {
    connector_secrets().del(ctx().JIRA_ITEM);
    return NOT_CONNECTED;
  }
  if (!in.is_object()) throw core::Error("TypeError", "the tracker request is a JSON object");
  if (action == "status") return status(in);
  return connect(in);
}

// Opened read-only, so looking up the settings cannot alter the saved crawl.
Json crawl_settings_of(const std::string& folder) {
  auto db = core::sqlite::open_ro((fs::path(folder) / "crawl.sqlite").string());
  return settings_of(db);
}

namespace {

std::map<std::string, std::string> tracker_env(const Json& conf) {
  return {{"VEKRA_TRACKER", core::json::dumps(conf)}};
}

// Fills what sync and send share; the callers add the label, the dry run or the keys.
vekra_send::Args send_args(const std::string& command, const std::string& folder, const std::string& map) {
  vekra_send::Args a;
  a.command = command;
  a.run = folder;
  a.map = map;
  return a;
}

// Prints the child's own result again as the job's result line.
void result_of(const std::string& tail) {
  const auto text = after_result(tail);
  if (!text) throw core::Error("ValueError", "vekra_send printed no RESULT line");
  core::out::result(core::json::parse(*text));
}

}  // namespace

// Runs after a crawl and does nothing without a connection or a sent map. The setting is looked at
// after those two, so the "not contacted" line appears only where there was something to keep in
// step.
void sync_trackers(const std::string& run, bool on) {
  const auto conf = tracker_conf();
  if (!conf) return;
  const Json st = crawl_settings_of(run);
  const std::string map = sent_map(host_of(setting_text(st, "start")));
  // With an error code the check does not throw; a path that cannot be examined counts as absent.
  std::error_code ec;
  if (!fs::exists(map, ec)) return;  // a site nothing was ever sent for is never synced
  if (!on) {
    core::out::info("Jira not contacted: keeping Jira in step after each crawl is off (Settings)");
    return;
  }
  auto a = send_args("sync", run, map);
  a.label = label(st);
  EngineOptions eo;
  eo.env = tracker_env(*conf);
  // A stop of vekra_send becomes an information line, so a crawl that is already saved does not
  // fail because of Jira. Other exceptions still pass through.
  try {
    engine(module_argv("vekra_send", a.to_argv()), eo);
  } catch (const core::ExitRequest& e) {
    core::out::info(std::string("Jira not updated: ") + e.what());
  }
}

// Unlike the sync, a send was asked for, so a missing crawl or connection stops the job with a
// sentence, and a failure of the child is not caught here.
void job_send(const Json& opts) {
  const std::string run = core::json::text_member(opts, "run");
  const auto folder = run_folder(run);
  std::error_code ec;
  if (!folder || !fs::is_regular_file(fs::path(*folder) / "crawl.sqlite", ec))
    throw core::ExitRequest("no crawl named " + run + " in runs/");
  const auto conf = tracker_conf();
  if (!conf) throw core::ExitRequest("Jira is not connected on " + std::string(vekra_paths::THIS));
  const Json st = crawl_settings_of(*folder);
  const std::string map = sent_map(host_of(setting_text(st, "start")));
  const std::string project = core::json::text_member(*conf, "project");
  EngineOptions eo;
  eo.env = tracker_env(*conf);
  // The preview is a dry run of "sync", not of "send", and returns before the keys are read, so it
  // covers the crawl as a whole.
  if (opts.value("preview", false)) {
    step(1, 1,
         "reading the issues sent to the Jira project " + project +
             " and what this crawl would change in them; nothing is written");
    auto a = send_args("sync", *folder, map);
    a.label = label(st);
    a.dry_run = true;
    result_of(engine(module_argv("vekra_send", a.to_argv()), eo));
    return;
  }
  // Empty pieces are dropped, so "a,,b" gives two keys and an empty option gives none.
  std::vector<std::string> keys;
  // placeholder
  for (auto& k : core::text::split(core::json::text_member(opts, "keys"), ","))
    if (!k.empty()) keys.push_back(k);
  // No keys means the choice is left to vekra_send: the step then reads "the open tickets", one
  // key reads "1 ticket" and three read "3 tickets".
  const std::string count = keys.empty() ? "the open" : std::to_string(keys.size());
  step(1, 1, "sending " + count + (keys.size() == 1 ? " ticket" : " tickets") + " to the Jira project " + project);
  auto a = send_args("send", *folder, map);
  a.keys = core::text::join(keys, ",");
  result_of(engine(module_argv("vekra_send", a.to_argv()), eo));
}

}  // namespace bridge
