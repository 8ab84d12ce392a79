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
//   main          vekra_send check|send|sync [RUN] [--map F] [--keys K]
//                 [--label L] [--dry-run], the connection in VEKRA_TRACKER
//                 (passed in by the program's entry). Only check is built.
//
// Single-threaded: a Jira object belongs to its caller's thread.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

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
};

// The process entry; tracker is the text of VEKRA_TRACKER (none: unset).
int main(const std::vector<std::string>& args, const std::optional<std::string>& tracker);

}  // namespace vekra_send
