// The tracker sending: a Jira project reached through its REST interface,
// version 2, with basic authentication by e-mail address and API token.
//
//   Jira          one connection, built from the tracker connection
//                 {"site", "project", "email", "token"}; every request of the
//                 process goes through Jira::call (30 s, no retry, redirects
//                 not followed). The site must be an https address (a
//                 loopback address may be plain http), since the token
//                 travels in every request.
//   TrackerError  the failure of one call: Jira's status number, or a word
//                 when there was no usable answer ("no answer", "no issue
//                 type"), and a short message.
//   said          the message of a Jira error answer.
//   tickets_of    a crawl's tickets as the tracker sees them (tickets.json,
//                 the URL lists and the `tickets` table, read-only).
//   labels        the label that ties an issue to its ticket: "vekra-", a
//                 short hash of the ticket key and the key's slug (the hash
//                 keeps keys with the same slug apart); searches also try
//                 the older forms without the hash.
//   partial       why a crawl may not close or reopen issues, if it may not.
//   load / save   the site's sent record (sent.json), written atomically.
//   send / sync   the send and sync commands, with their "@SENT", "@PLAN"
//                 and "@SYNC" lines on standard output.
//   main          vekra_send check|send|sync [RUN] [--map F] [--keys K]
//                 [--label L] [--dry-run], the connection in VEKRA_TRACKER
//                 (passed in by the program's entry).
//
// Single-threaded: a Jira object belongs to its caller's thread.
#pragma once

#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/args.h"
#include "core/http.h"
#include "core/json.h"

namespace vekra_send {

using core::Json;

class TrackerError : public std::runtime_error {
 public:
  // status: a number (Jira's answer) or a word.
  TrackerError(Json status, std::string message);
  const Json& status() const { return status_; }
  const std::string& message() const { return message_; }
  // "401: no reason given".
  std::string text() const;

 private:
  Json status_;
  std::string message_;
};

// The message of a Jira error body: its "errorMessages" and "errors"
// entries joined by "; ", else the body's trimmed text (at most 300
// characters); "no reason given" when that is empty.
std::string said(std::string_view body);

class Jira {
 public:
  static constexpr std::string_view name = "Jira";
  // Throws core::Error: "KeyError" when a key of the four is missing or no
  // text, "ValueError" for a site that is not https (loopback excepted).
  explicit Jira(const Json& connection);

  std::string site, project, auth, id;
  std::vector<std::string> notes;
  std::optional<Json> type;  // the issue type chosen for new issues, once asked
  // Trust for loopback tests (a CA file); empty: the system's.
  std::string ca_file;

  // One request to site + path. body goes as JSON (Content-Type
  // application/json); else raw goes as it is with the caller's headers.
  // The answer's JSON, or none for an empty answer. Throws TrackerError.
  std::optional<Json> call(const std::string& method, const std::string& path,
                           const std::optional<Json>& body = std::nullopt,
                           const std::optional<std::string>& raw = std::nullopt,
                           const core::http::Headers& headers = {});
  // The issue's address in a browser.
  std::string url(const std::string& key) const;

  // {"who", "project", "key", "issue_type"} of the connection.
  Json who();
  // The issue type new issues get: "Task", else the first that is no
  // sub-task; cached. project_record: the project as Jira gave it, when the
  // caller has it.
  Json issue_type(const Json& project_record = Json());
  // The keys of the project's issues that carry the label (at most 10).
  std::vector<std::string> find(const std::string& label);
  // {"key", "done"} of an issue, or none when Jira answers 404.
  std::optional<Json> get(const std::string& key);

  // A new issue for the tracker ticket t, its URL list attached as
  // file_name; the issue key. A project that refuses the priority field gets
  // the issue without it (and one note). Throws TrackerError.
  std::string create(const Json& t, const std::string& label, const std::string& urls_text,
                     const std::string& file_name);
  // Rewrites the issue's summary and description from t.
  void edit(const std::string& key, const Json& t);
  // Moves the issue to a status of the category ("done", "new") and leaves
  // the comment; the new status's name, when Jira gives one. Throws
  // TrackerError "no transition" when the workflow offers no such move.
  std::optional<std::string> move(const std::string& key, const std::string& category, const std::string& comment);
};

// The multipart/form-data body of one file part named "file".
std::string multipart_file(const std::string& boundary, const std::string& file_name, const std::string& text);

// ---- tickets for the tracker -----------------------------------------------------

inline constexpr std::string_view LEGACY_LABEL = "twq-";
// Jira keeps labels of at most this many characters.
inline constexpr size_t MAX_LABEL = 255;

// Every run of characters other than ASCII letters, digits, "_", "." and
// "-" becomes one hyphen.
std::string slug(std::string_view key);
// The label new issues get: "vekra-" + 8 hex digits of the key's SHA-1 +
// "-" + the slug, cut to MAX_LABEL characters.
std::string vekra_label(std::string_view key);
// The labels of issues sent by earlier versions, searched after the first:
// "vekra-" + slug, then LEGACY_LABEL + slug.
std::string old_label(std::string_view key);
std::string legacy_label(std::string_view key);

// The crawl's tickets by key in the order of tickets.json (retired checks
// left out): each record of the file with "state" (from the `tickets`
// table; "open" without a row), "file" (its URL list's name) and
// "urls_text" (that list, line ends made LF; "" without the file). No
// tickets.json gives an empty object; the database is read all the same.
// Throws on a bad tickets.json, a record without "key", or a database that
// cannot be read.
Json tickets_of(const std::string& run);

// Why the crawl may not move issues (a watch or imported crawl, a stopped
// one, one that left URLs queued, one whose tickets were never made), or
// none. Throws when the database cannot be read.
std::optional<std::string> partial(const std::string& run);

// The rules whose checks judged pages in the crawl: their `checks_run` row
// has the state "found", "clean" or "partial". Only those (and retired
// rules) can say that a ticket is fixed.
std::set<std::string> judged_rules(const std::string& run);

// ---- sent record -----------------------------------------------------------------

// The record at path; an empty object when the file is missing, unreadable,
// not UTF-8, not JSON or not an object.
Json load(const std::string& path);
// Writes the record (one-space indent, \u escapes) atomically through a
// temporary beside it, making the folder first. Throws on a failure; the
// previous file then stays.
void save(const std::string& path, const Json& record);

// ---- commands --------------------------------------------------------------------

// Sends the chosen tickets of the crawl (none: every open one); the send
// result. A 401, 403 or no answer from Jira passes out as TrackerError;
// other refusals fail only their ticket.
Json send(Jira& tr, const std::string& run, const std::string& path, const std::vector<std::string>& keys);
// Keeps the sent issues in step with the crawl; the sync result.
Json sync(Jira& tr, const std::string& run, const std::string& path, const std::string& crawl_label,
          bool dry = false);

// The process's command line: `vekra_send {check,send,sync} [RUN]
// [--map FILE] [--keys KEYS] [--label LABEL] [--dry-run]`. to_argv() writes
// it, from_argv() reads it back and throws core::UsageError for a line that
// does not parse.
struct Args {
  std::string command;
  std::optional<std::string> run;
  std::optional<std::string> map;
  std::string keys;  // comma-separated ticket keys; "": every open ticket
  std::string label = "latest crawl";
  bool dry_run = false;

  static const core::args::Table& table();
  std::vector<std::string> to_argv() const;
  static Args from_argv(const std::vector<std::string>& args);
  bool operator==(const Args&) const = default;
};

// The process entry; tracker is the text of VEKRA_TRACKER (none: unset).
int main(const std::vector<std::string>& args, const std::optional<std::string>& tracker);

}  // namespace vekra_send
