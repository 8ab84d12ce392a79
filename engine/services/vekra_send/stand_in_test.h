// A loopback stand-in of a Jira project for the tracker tests: the farm's
// TestServer, over HTTPS with a certificate of the test CA, answering the REST requests the tracker sending makes from
// a small model of the project (issues with labels, fields, a status, comments and attachments), every request
// recorded. `refuse` lets a test answer one request with an error of its choice instead.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "tests/farm/pki.h"
#include "tests/farm/test_server.h"
#include "tests/support/test_env.h"
#include "vekra_send/vekra_send.h"

namespace vekra_test {

// The TrackerError that fn throws (a test failure when it throws none).
inline vekra_send::TrackerError error_of(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const vekra_send::TrackerError& e) {
    return e;
  }
  ADD_FAILURE() << "no TrackerError";
  return vekra_send::TrackerError("none", "");
}

struct StandInIssue {
  std::string key;
  core::Json fields;  // as the create request sent them, then edited
  bool done = false;
  std::vector<std::string> comments;
  std::vector<std::string> attachments;  // the raw multipart bodies
  std::vector<std::string> attachment_types;
};

class JiraStandIn {
 public:
  struct Refusal {
    int status;
    core::Json body;
  };

  JiraStandIn() : server(certificate()) {
    server.otherwise([this](farm::Exchange& ex) { answer(ex); });
  }

  // The test CA of this test program, made once, and the certificate of
  // "localhost" that every stand-in presents.
  static farm::TestCa& ca() {
    static farm::TestCa made(fresh_dir("jira-ca"));
    return made;
  }
  static farm::CertFiles certificate() {
    static const farm::CertFiles files = ca().issue("localhost", {"localhost"});
    return files;
  }
  static std::string ca_file() { return ca().ca_file().string(); }

  farm::TestServer server;
  // A project that refuses the priority field, as some screens do.
  bool refuse_priority = false;
  // Asked first for every request: an error to answer instead.
  std::function<std::optional<Refusal>(const farm::RecordedRequest&)> refuse;

  std::string site() const { return server.url("localhost", ""); }
  core::Json connection(const std::string& project = "abc") const {
    return core::Json{{"site", site()}, {"project", project}, {"email", "me@x.test"}, {"token", "tok-secret"}};
  }
  // A connection to the stand-in that trusts the test CA.
  vekra_send::Jira jira(const std::string& project = "abc") const {
    vekra_send::Jira j(connection(project));
    j.ca_file = ca_file();
    return j;
  }

  // An issue made outside the tracker sending (by hand, or an older version).
  std::string add(const std::vector<std::string>& labels, bool done = false) {
    std::lock_guard l(mu_);
    StandInIssue i;
    i.key = "ABC-" + std::to_string(++next_);
    i.fields = core::Json{{"summary", "by hand"}, {"labels", labels}};
    i.done = done;
    issues_.push_back(i);
    return i.key;
  }
  std::optional<StandInIssue> issue(const std::string& key) const {
    std::lock_guard l(mu_);
    for (const auto& i : issues_)
      if (i.key == key) return i;
    return std::nullopt;
  }
  void set_done(const std::string& key, bool done) {
    std::lock_guard l(mu_);
    for (auto& i : issues_)
      if (i.key == key) i.done = done;
  }
  void remove(const std::string& key) {
    std::lock_guard l(mu_);
    std::erase_if(issues_, [&](const StandInIssue& i) { return i.key == key; });
  }
  size_t count() const {
    std::lock_guard l(mu_);
    return issues_.size();
  }
  // The requests that change something (all but GET and the searches).
  std::vector<farm::RecordedRequest> writes() const {
    std::vector<farm::RecordedRequest> out;
    for (auto& r : server.requests())
      if (r.method != "GET" && r.path != "/rest/api/2/search/jql") out.push_back(r);
    return out;
  }

 private:
  void json(farm::Exchange& ex, int status, const core::Json& body) {
    ex.respond(status, body.is_null() ? "" : core::json::dumps(body), {{"Content-Type", "application/json"}});
  }

  StandInIssue* find(const std::string& key) {
    for (auto& i : issues_)
      if (i.key == key) return &i;
    return nullptr;
  }

  void answer(farm::Exchange& ex) {
    const auto& r = ex.request();
    if (refuse)
      if (auto x = refuse(r)) return json(ex, x->status, x->body);
    std::lock_guard l(mu_);
    const std::string& p = r.path;
    const std::string issue_prefix = "/rest/api/2/issue/";
    if (r.method == "GET" && p == "/rest/api/2/myself") return json(ex, 200, core::Json{{"displayName", "Me"}});
    if (r.method == "GET" && p == "/rest/api/2/project/ABC")
      return json(
          ex, 200,
          core::Json{{"key", "ABC"},
                     {"name", "Alpha"},
                     {"issueTypes", {{{"id", "10002"}, {"name", "Bug"}}, {{"id", "10001"}, {"name", "Task"}}}}});
    if (r.method == "POST" && p == "/rest/api/2/search/jql") {
      const std::string jql = core::json::parse(r.body).value("jql", "");
      const auto at = jql.find("labels = \"");
      const std::string label = jql.substr(at + 10, jql.size() - at - 11);
      core::Json found = core::Json::array();
      for (const auto& i : issues_)
        for (const auto& x : i.fields.value("labels", core::Json::array()))
          if (x == label) found.push_back(core::Json{{"key", i.key}});
      return json(ex, 200, core::Json{{"issues", found}});
    }
    if (r.method == "POST" && p == "/rest/api/2/issue") {
      core::Json fields = core::json::parse(r.body).at("fields");
      if (refuse_priority && fields.contains("priority"))
        return json(ex, 400,
                    core::Json{{"errorMessages", core::Json::array()},
                               {"errors",
                                {{"priority",
                                  "Field 'priority' cannot be set. It is not on the appropriate "
                                  "screen, or unknown."}}}});
      StandInIssue i;
      i.key = "ABC-" + std::to_string(++next_);
      i.fields = fields;
      issues_.push_back(i);
      return json(ex, 201, core::Json{{"id", std::to_string(next_)}, {"key", i.key}});
    }
    if (p.rfind(issue_prefix, 0) != 0) return json(ex, 404, core::Json{{"errorMessages", {"no such resource"}}});
    std::string rest = p.substr(issue_prefix.size());
    const auto slash = rest.find('/');
    const std::string key = rest.substr(0, slash);
    const std::string sub = slash == std::string::npos ? "" : rest.substr(slash + 1);
    StandInIssue* i = find(key);
    if (!i)
      return json(ex, 404,
                  core::Json{{"errorMessages",
                              {"Issue does not exist or you do not have permission "
                               "to see it."}}});
    if (sub.empty() && r.method == "GET")
      return json(
          ex, 200,
          core::Json{
              {"key", i->key},
              {"fields",
               {{"status",
                 {{"name", i->done ? "Done" : "To Do"}, {"statusCategory", {{"key", i->done ? "done" : "new"}}}}}}}});
    if (sub.empty() && r.method == "PUT") {
      const core::Json body = core::json::parse(r.body);
      for (const auto& [k, v] : body.at("fields").items()) i->fields[k] = v;
      return json(ex, 204, nullptr);
    }
    if (sub == "attachments" && r.method == "POST") {
      i->attachments.push_back(r.body);
      i->attachment_types.push_back(r.headers.get("Content-Type").value_or(""));
      return json(ex, 200, core::Json::array({core::Json{{"filename", "list"}}}));
    }
    if (sub == "transitions" && r.method == "GET")
      return json(
          ex, 200,
          core::Json{
              {"transitions",
               {{{"id", "11"}, {"name", "Back"}, {"to", {{"name", "To Do"}, {"statusCategory", {{"key", "new"}}}}}},
                {{"id", "21"},
                 {"name", "Start"},
                 {"to", {{"name", "In Progress"}, {"statusCategory", {{"key", "indeterminate"}}}}}},
                {{"id", "31"},
                 {"name", "Finish"},
                 {"to", {{"name", "Done"}, {"statusCategory", {{"key", "done"}}}}}}}}});
    if (sub == "transitions" && r.method == "POST") {
      const std::string id = core::json::parse(r.body).at("transition").at("id");
      i->done = id == "31";
      return json(ex, 204, nullptr);
    }
    if (sub == "comment" && r.method == "POST") {
      i->comments.push_back(core::json::parse(r.body).at("body"));
      return json(ex, 201, core::Json{{"id", "1"}});
    }
    return json(ex, 405, core::Json{{"errorMessages", {"not in the stand-in"}}});
  }

  mutable std::mutex mu_;
  std::vector<StandInIssue> issues_;
  int next_ = 0;
};

}  // namespace vekra_test
