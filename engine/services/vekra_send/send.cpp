// The send and sync commands: tickets of a crawl become Jira issues, and
// later crawls close, reopen and update them.
#include <filesystem>

#include "core/errors.h"
#include "core/out.h"
#include "core/sqlite.h"
#include "core/text.h"
#include "core/time.h"
#include "vekra_crawldb/vekra_crawldb.h"
#include "vekra_library/vekra_library.h"
#include "vekra_send/vekra_send.h"

namespace vekra_send {

namespace fs = std::filesystem;

namespace {

// Failures that end the whole command: the credentials are refused or Jira
// cannot be reached, so the next ticket would fail the same way.
bool stops_the_run(const TrackerError& e) {
  // Other statuses, such as 400 or 500, are left to fail their one ticket.
  return e.status() == 401 || e.status() == 403 || e.status() == "no answer";
}

// Trailing slashes go first, because the filename of a path that ends in one is empty:
// "/crawls/run-1/" gives "run-1". The size test leaves a lone "/" in place.
std::string folder_name(const std::string& run) {
  std::string r = run;
  while (r.size() > 1 && r.back() == '/') r.pop_back();
  return fs::path(r).filename().string();
}

// Gives an empty text for a missing member, a value that is no string, or an `o` that is no
// object, so damaged entries read like absent ones and do not throw.
std::string str(const Json& o, const char* key) {
  auto it = o.is_object() ? o.find(key) : o.end();
  return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The connection's entry in the record, made when missing or damaged.
Json& connection_entry(Json& record, const std::string& id) {
  Json& e = record[id];
  if (!e.is_object()) e = Json::object();
  if (!e.contains("issues") || !e["issues"].is_object()) e["issues"] = Json::object();
  return e;
}

// The crawl's start time (seconds since 1970), 0 when it has none.
double started_at(const std::string& run) {
  auto db = vekra_crawldb::open_reading(vekra_crawldb::file_of(run));
  // The text as stored: a text that is no number is a damaged crawl, not 0.
  const auto s = vekra_crawldb::settings::text_of(db, vekra_crawldb::settings::STARTED_AT);
  if (!s || s->empty()) return 0;
  if (auto n = core::text::parse_number(*s)) return *n;
  throw core::Error("ValueError", "the crawl's started_at is not a number: " + *s);
}

}  // namespace

// Handles the chosen tickets one by one: keep the recorded issue, else find one by label, else
// create it. Named keys are taken whatever their state; an empty list means the open tickets. A
// key given twice is handled twice.
Json send(Jira& tr, const std::string& run, const std::string& path, const std::vector<std::string>& keys) {
  const Json tickets = tickets_of(run);
  std::vector<std::string> chosen = keys;
  if (chosen.empty())
    for (const auto& [k, t] : tickets.items())
      if (str(t, "state") == "open") chosen.push_back(k);

  // The connection's entry is made in memory here; the file is written inside the loop, so a run
  // with nothing chosen leaves no file behind.
  Json record = load(path);
  connection_entry(record, tr.id);
  const std::string from = folder_name(run);
  int64_t created = 0, kept = 0, found = 0, failed = 0;

  for (const std::string& key : chosen) {
    auto t = tickets.find(key);
    if (t == tickets.end()) {
      core::out::tag("SENT", {key, "", "failed: not a ticket of this crawl"});
      ++failed;
      continue;
    }
    Json& issues = record[tr.id]["issues"];
    std::string issue, outcome;
    try {
      // A recorded issue counts only while Jira still has it. When the lookup comes back empty,
      // the ticket goes on to the label search and may get a new issue.
      if (auto e = issues.find(key); e != issues.end())
        if (const std::string had = str(*e, "issue"); !had.empty() && tr.get(had)) {
          issue = had;
          outcome = "kept";
        }
      if (issue.empty()) {
        // An issue this record already gives to another ticket is not taken
        // over: an older label can be shared by two keys.
        auto claimed = [&](const std::string& k) {
          for (const auto& [other, e] : issues.items())
            if (other != key && str(e, "issue") == k) return true;
          return false;
        };
        // The label that new issues get is searched first; the older ones are tried when it gives
        // no issue that is free to take.
        for (const std::string& label : {vekra_label(key), old_label(key), legacy_label(key)}) {
          for (const std::string& k : tr.find(label))
            if (!claimed(k)) {
              issue = k;
              break;
            }
          if (!issue.empty()) {
            outcome = "found";
            break;
          }
        }
      }
      if (issue.empty()) {
        issue = tr.create(*t, vekra_label(key), str(*t, "urls_text"), str(*t, "file"));
        outcome = "created";
      }
    } catch (const TrackerError& e) {
      if (stops_the_run(e)) throw;
      core::out::tag("SENT", {key, "", "failed: " + e.text()});
      ++failed;
      continue;
    }
    // The whole entry is replaced, so a synced_from left by an earlier sync is dropped, while a
    // key already present keeps its place in the record.
    issues[key] = Json{{"issue", issue},    {"url", tr.url(issue)},
                       {"state", "open"},   {"urls", t->contains("urls") ? (*t)["urls"] : Json(0)},
                       {"sent_from", from}, {"sent_at", core::time::now()}};
    // Saved after each ticket, since a later refusal can end the run and the issues made so far
    // would otherwise be unrecorded.
    save(path, record);
    (outcome == "kept" ? kept : outcome == "found" ? found : created) += 1;
    core::out::tag("SENT", {key, issue, outcome});
  }

  Json sent = Json::object();
  const std::set<std::string> wanted(chosen.begin(), chosen.end());
  // Built from the record, so a repeated key appears once and an unknown key not at all. A ticket
  // that failed now but has an entry from before is still listed.
  for (const auto& [k, e] : record[tr.id]["issues"].items())
    if (wanted.count(k)) sent[k] = Json{{"issue", str(e, "issue")}, {"url", str(e, "url")}};
  return Json{{"tracker", std::string(Jira::name)},
              {"project", tr.project},
              {"created", created},
              {"kept", kept},
              {"found", found},
              {"failed", failed},
              {"notes", tr.notes},
              {"sent", sent}};
}

// Walks the issues in the record, not the tickets of the crawl, so a ticket that was never sent is
// left alone. A dry run reads Jira and takes the same decisions, but skips the moves, the edits
// and the saves; its changes to entries stay in memory and are dropped.
Json sync(Jira& tr, const std::string& run, const std::string& path, const std::string& crawl_label, bool dry) {
  Json record = load(path);
  const std::string name(Jira::name);
  auto c = record.find(tr.id);
  const bool any = c != record.end() && c->is_object() && c->contains("issues") && (*c)["issues"].is_object() &&
                   !(*c)["issues"].empty();
  if (!any) return Json{{"tracker", name}, {"left", 0}, {"why", "no ticket of this site was sent to " + name}};
  Json& conn = *c;

  std::optional<std::string> why = partial(run);
  const double started = started_at(run);
  if (!why) {
    double last = 0;
    if (auto s = conn.find("synced"); s != conn.end() && s->is_object())
      if (auto v = s->find("started_at"); v != s->end() && v->is_number()) last = v->get<double>();
    // Strictly older, so the same crawl can be synced again. After a sync of a crawl started at
    // 2000, one from 1500 or one without a start (0) is refused.
    if (started < last) why = "this crawl is older than the one that last updated " + name;
  }
  if (why) {
    core::out::info(name + " left as it is: " + *why);
    return Json{{"tracker", name}, {"left", conn["issues"].size()}, {"why", *why}, {"dry_run", dry}};
  }

  const Json tickets = tickets_of(run);
  const std::set<std::string> judged = judged_rules(run);
  const std::string from = folder_name(run);
  Json counts{{"closed", 0}, {"reopened", 0}, {"updated", 0}, {"kept", 0}, {"gone", 0}, {"failed", 0}};

  for (auto& [key, entry] : conn["issues"].items()) {
    if (!entry.is_object()) continue;  // a damaged entry names no issue
    // "IN-001|single-post" splits into the rule "IN-001" and the template "single-post". The first
    // bar decides; a key without one is all rule, with an empty template.
    const auto bar = key.find('|');
    const std::string rule = key.substr(0, bar);
    const std::string tmpl = bar == std::string::npos ? "" : key.substr(bar + 1);
    auto t = tickets.find(key);
    const bool open = t != tickets.end() && str(*t, "state") == "open";
    const std::string issue = str(entry, "issue");
    std::string outcome;
    try {
      const auto status = tr.get(issue);
      if (!status) {
        entry["state"] = "gone";
        outcome = "gone";
      } else {
        outcome = "kept";
        const bool done = status->value("done", false);
        if (!open) {
          // A missing ticket means fixed only when the crawl's check judged
          // pages for the rule (or the rule is retired); a check that could
          // not run says nothing about the issue.
          if (vekra_library::retired(rule) || judged.count(rule)) {
            // An issue already done in Jira needs no move and counts as kept, but its entry is
            // still marked closed.
            if (!done) {
              if (!dry)
                tr.move(issue, "done",
                        "Closed by Vekra: the " + crawl_label + " found 0 pages failing " + rule + " in the " + tmpl +
                            " template, the rule of this ticket. It reopens by itself if a later full crawl finds "
                            "them again.");
              outcome = "closed";
            }
            entry["state"] = "closed";
          }
        } else {
          const Json urls = t->contains("urls") ? (*t)["urls"] : Json(nullptr);
          if (done) {
            const int64_t n = urls.is_number() ? urls.get<int64_t>() : 0;
            if (!dry)
              tr.move(issue, "new",
                      "Reopened by Vekra: the " + crawl_label + " still finds " + core::text::group_thousands(n) +
                          " pages failing " + rule + " in the " + tmpl + " template.");
            outcome = "reopened";
          }
          // Compares with the count last recorded: 2 against 1234 leads to an edit. A reopened
          // issue is edited too but stays counted as reopened. The new count is stored after the
          // edit, so a refused edit leaves the old one for the next sync to compare with.
          if (!entry.contains("urls") || entry["urls"] != urls) {
            if (!dry) tr.edit(issue, *t);
            if (outcome == "kept") outcome = "updated";
          }
          entry["state"] = "open";
          entry["urls"] = urls;
        }
      }
      // The outcome doubles as the name of its counter, so a new outcome needs a member in counts
      // too.
      counts[outcome] = counts[outcome].get<int64_t>() + 1;
    } catch (const TrackerError& e) {
      if (stops_the_run(e)) throw;
      outcome = "failed: " + e.text();
      counts["failed"] = counts["failed"].get<int64_t>() + 1;
    }
    if (dry) {
      const std::string plan = outcome == "closed"     ? "would close"
                               : outcome == "reopened" ? "would reopen"
                               : outcome == "updated"  ? "would update"
                                                       : outcome;
      core::out::tag("PLAN", {key, issue, plan});
      continue;
    }
    // Set for a failed issue as well: it names the last crawl that handled the entry, not the last
    // that succeeded.
    entry["synced_from"] = from;
    save(path, record);
    core::out::tag("SYNC", {key, issue, outcome});
  }
  // Written after the loop, so a run that was stopped partway leaves the earlier crawl on record
  // here.
  if (!dry) {
    conn["synced"] = Json{{"run", from}, {"started_at", started}, {"at", core::time::now()}};
    save(path, record);
  }
  Json out{{"tracker", name}, {"project", tr.project}};
  for (const auto& [k, v] : counts.items()) out[k] = v;
  out["dry_run"] = dry;
  return out;
}

}  // namespace vekra_send
