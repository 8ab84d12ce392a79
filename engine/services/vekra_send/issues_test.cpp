// Issue writing against the loopback stand-in: the fields of a new issue,
// the attached URL list, the priority refusal, edits and moves.
#include <gtest/gtest.h>

#include "core/json.h"
#include "vekra_send/stand_in_test.h"
#include "vekra_send/vekra_send.h"

namespace {

using core::Json;
using vekra_send::Jira;
using vekra_send::TrackerError;
using vekra_test::error_of;
using vekra_test::JiraStandIn;

// The defaults give a complete ticket, so a test names just the members it is about.
Json ticket(const std::string& kind, const std::string& code = "", const std::string& summary = "S",
            const std::string& description = "D") {
  Json t{{"key", "IN-001|single-post"},
         {"check", "IN-001"},
         {"kind", kind},
         {"summary", summary},
         {"description", description}};
  // For a kind other than "Fix", an empty code leaves the member out entirely; a "Fix" keeps it as
  // "". So ticket("Review") has no code member and ticket("Fix", "") has an empty one, two
  // different inputs for create.
  if (!code.empty() || kind == "Fix") t["code"] = code;
  return t;
}

// n counts the requests recorded at the create path from 0, with refused ones included, so a
// create that was retried takes up two places.
Json create_body(const JiraStandIn& s, size_t n) {
  return core::json::parse(s.server.requests("/rest/api/2/issue").at(n).body);
}

TEST(Create, FieldsFollowTheTicket) {
  struct Case {
    Json t;
    std::string priority;
    Json labels;
  };
  // "Review" gets Medium while "review" gets High, so the kind is matched with its case for the
  // priority, although both end up as the lower-case label "review". A code is added as the last
  // label.
  const std::vector<Case> cases = {
      {ticket("Optional", "SITE"), "High", {"seo", "vekra", "IN-001", "optional", "vekra-L", "SITE"}},
      {ticket("Review"), "Medium", {"seo", "vekra", "IN-001", "review", "vekra-L"}},
      {ticket("review"), "High", {"seo", "vekra", "IN-001", "review", "vekra-L"}},
      {ticket("Fix", ""), "High", {"seo", "vekra", "IN-001", "fix", "vekra-L"}},  // an empty code adds no label
  };
  JiraStandIn s;
  Jira j = s.jira();
  for (size_t n = 0; n < cases.size(); ++n) {
    const std::string key = j.create(cases[n].t, "vekra-L", "", "f.urls.txt");
    EXPECT_EQ(key, "ABC-" + std::to_string(n + 1));
    const Json f = create_body(s, n).at("fields");
    EXPECT_EQ(core::json::dumps(f["priority"]), core::json::dumps(Json{{"name", cases[n].priority}}))
        << cases[n].t["kind"];
    EXPECT_EQ(f["labels"], cases[n].labels);
  }
  // The members in their order, the issue type's id, the project key.
  const std::string body = s.server.requests("/rest/api/2/issue").at(1).body;
  // Comparing the raw text pins the member order and the spacing, which a check of single parsed
  // members would let slip.
  EXPECT_EQ(body, R"({"fields": {"project": {"key": "ABC"}, "summary": "S", "description": "D", )"
                  R"("issuetype": {"id": "10001"}, "priority": {"name": "Medium"}, )"
                  R"("labels": ["seo", "vekra", "IN-001", "review", "vekra-L"]}})");
  // The project was asked for once, for the issue type.
  EXPECT_EQ(s.server.hits("/rest/api/2/project/ABC"), 1);

  // Long texts are cut in characters, not bytes.
  std::string summary;
  // Each é takes two bytes, so the summary is 300 characters in 600 bytes. Cut to 255 characters
  // it has 510 bytes; a cut at 255 bytes would end in the middle of a character.
  for (int i = 0; i < 300; ++i) summary += "\xc3\xa9";  // é
  j.create(ticket("Fix", "X", summary, std::string(40000, 'd')), "vekra-L", "", "f.urls.txt");
  // Index 4, because the four creates of the loop took 0 to 3.
  const Json f = create_body(s, 4).at("fields");
  EXPECT_EQ(f["summary"].get<std::string>().size(), 255u * 2);
  EXPECT_EQ(f["description"].get<std::string>().size(), 32000u);
}

TEST(Create, AttachesTheUrlListAsOneFilePart) {
  JiraStandIn s;
  Jira j = s.jira();
  // The third argument is the content of the list and the fourth its file name. k2 has an empty
  // content, which must still give one attachment.
  const std::string k1 =
      j.create(ticket("Fix", "X"), "vekra-L", "https://a.test/1\nhttps://a.test/2\n", "A_b.urls.txt");
  const std::string k2 = j.create(ticket("Fix", "X"), "vekra-L", "", "empty.urls.txt");
  const auto i1 = *s.issue(k1), i2 = *s.issue(k2);
  ASSERT_EQ(i1.attachments.size(), 1u);
  ASSERT_EQ(i2.attachments.size(), 1u);
  const std::string prefix = "multipart/form-data; boundary=";
  ASSERT_EQ(i1.attachment_types[0].rfind(prefix, 0), 0u);
  // The boundary differs from run to run, so it is read back from the recorded content type and
  // the expected body is built around it.
  const std::string b1 = i1.attachment_types[0].substr(prefix.size()),
                    b2 = i2.attachment_types[0].substr(prefix.size());
  EXPECT_EQ(b1.size(), 32u);
  EXPECT_NE(b1, b2);  // a new boundary for every attachment
  // The list ends with its own \n and the part adds \r\n before the closing boundary, hence
  // \n\r\n-- here. With the empty list only the blank line after the headers and that \r\n remain.
  EXPECT_EQ(i1.attachments[0], "--" + b1 +
                                   "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"A_b.urls.txt\"\r\n"
                                   "Content-Type: text/plain\r\n\r\nhttps://a.test/1\nhttps://a.test/2\n\r\n--" +
                                   b1 + "--\r\n");
  EXPECT_EQ(i2.attachments[0], "--" + b2 +
                                   "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"empty.urls.txt\"\r\n"
                                   "Content-Type: text/plain\r\n\r\n\r\n--" +
                                   b2 + "--\r\n");
  const auto upload = s.server.requests("/rest/api/2/issue/" + k1 + "/attachments").at(0);
  // Jira's cross-site request check turns attachment uploads away when this header is missing.
  EXPECT_EQ(upload.headers.get("X-Atlassian-Token"), "no-check");
  EXPECT_EQ(upload.headers.get("Authorization"), j.auth);
}

TEST(Create, PriorityRefusalIsRetriedWithoutItAndNotedOnce) {
  JiraStandIn s;
  s.refuse_priority = true;
  Jira j = s.jira();
  j.create(ticket("Fix", "X"), "vekra-L", "", "f");
  j.create(ticket("Review"), "vekra-L", "", "f");
  const auto posts = s.server.requests("/rest/api/2/issue");
  // Posts 0 and 2 are the first tries, 1 and 3 the repeats. The second create starts with the
  // priority again, so the refusal met by the first one does not change what later issues try.
  ASSERT_EQ(posts.size(), 4u);  // each create tries with the priority first
  for (size_t n : {0u, 2u}) EXPECT_TRUE(create_body(s, n)["fields"].contains("priority"));
  for (size_t n : {1u, 3u}) {
    const Json f = create_body(s, n)["fields"];
    EXPECT_FALSE(f.contains("priority"));
    EXPECT_EQ(f.back(), f["labels"]);  // the other members keep their order
  }
  // Two refusals leave a single note: it speaks about the project, not about one issue.
  EXPECT_EQ(j.notes, std::vector<std::string>{"the project ABC refuses the priority field, so the issues were sent "
                                              "without it"});
  // The refused posts made no issue, so four posts leave two.
  EXPECT_EQ(s.count(), 2u);

  // Other refusals are not retried.
  for (auto [status, body] : std::vector<std::pair<int, Json>>{
           {400, Json{{"errors", {{"summary", "too long"}}}}},
           {401, Json{{"errors", {{"priority", "no"}}}}},
       }) {
    JiraStandIn t;
    t.refuse = [=](const vekra_test::farm::RecordedRequest& r) -> std::optional<JiraStandIn::Refusal> {
      if (r.path == "/rest/api/2/issue") return JiraStandIn::Refusal{status, body};
      return std::nullopt;
    };
    Jira k = t.jira();
    EXPECT_EQ(error_of([&] { k.create(ticket("Fix", "X"), "l", "", "f"); }).status(), status);
    EXPECT_EQ(t.server.hits("/rest/api/2/issue"), 1);
    EXPECT_TRUE(k.notes.empty());
  }
}

TEST(Create, AnAnswerWithoutKeyFailsAndAFailedUploadStillFails) {
  JiraStandIn s;
  // Only the upload is refused, so the issue is made first and create throws afterwards. A caller
  // that sees this error must not conclude that there is no issue.
  s.refuse = [](const vekra_test::farm::RecordedRequest& r) -> std::optional<JiraStandIn::Refusal> {
    if (r.path.find("/attachments") != std::string::npos)
      return JiraStandIn::Refusal{413, Json{{"errorMessages", {"too big"}}}};
    return std::nullopt;
  };
  Jira j = s.jira();
  EXPECT_EQ(error_of([&] { j.create(ticket("Fix", "X"), "l", "x", "f"); }).text(), "413: too big");
  EXPECT_EQ(s.count(), 1u);  // the issue exists without its list

  JiraStandIn t;
  // A success status is not enough: the answer has an id but no key, and without the key the issue
  // could not be found again. The status of the error is then a phrase instead of a number.
  t.refuse = [](const vekra_test::farm::RecordedRequest& r) -> std::optional<JiraStandIn::Refusal> {
    if (r.path == "/rest/api/2/issue") return JiraStandIn::Refusal{201, Json{{"id", "1"}}};
    return std::nullopt;
  };
  Jira k = t.jira();
  EXPECT_EQ(error_of([&] { k.create(ticket("Fix", "X"), "l", "x", "f"); }).status(), "no issue key");
}

TEST(EditAndMove, RewriteTextsAndFollowTheWorkflow) {
  JiraStandIn s;
  Jira j = s.jira();
  const std::string k = s.add({"x"});
  j.edit(k, ticket("Fix", "X", std::string(300, 's'), "new text"));
  // An edit applies the same limit of 255 characters as create and sends the two texts alone, with
  // no labels and no priority in the body.
  EXPECT_EQ(s.server.requests("/rest/api/2/issue/" + k).at(0).body,
            R"({"fields": {"summary": ")" + std::string(255, 's') + R"(", "description": "new text"}})");

  // move is given the key of a status category, "done" or "new", and returns the name of the
  // status the issue ends up in.
  EXPECT_EQ(j.move(k, "done", "Closed by a test."), "Done");
  EXPECT_TRUE(s.issue(k)->done);
  EXPECT_EQ(s.issue(k)->comments, std::vector<std::string>{"Closed by a test."});
  // Index 0 at this path is the request that lists the transitions; index 1 is the one that
  // carries out the chosen one.
  EXPECT_EQ(s.server.requests("/rest/api/2/issue/" + k + "/transitions").at(1).body, R"({"transition": {"id": "31"}})");
  EXPECT_EQ(j.move(k, "new", "Reopened."), "To Do");
  EXPECT_FALSE(s.issue(k)->done);

  // The first of two matching transitions; a workflow without the move.
  JiraStandIn t;
  const std::string k2 = t.add({});
  t.refuse = [&](const vekra_test::farm::RecordedRequest& r) -> std::optional<JiraStandIn::Refusal> {
    if (r.method == "GET" && r.path.find("/transitions") != std::string::npos)
      return JiraStandIn::Refusal{
          200, Json{{"transitions",
                     {{{"id", "7"}, {"to", {{"statusCategory", {{"key", "done"}}}}}},
                      {{"id", "8"}, {"to", {{"name", "Closed"}, {"statusCategory", {{"key", "done"}}}}}},
                      {{"id", "9"}, {"to", Json::object()}}}}}};
    return std::nullopt;
  };
  Jira m = t.jira();
  // The move itself succeeds, as the recorded POST below shows; an empty result means just that
  // the name of the new status is unknown.
  EXPECT_EQ(m.move(k2, "done", "c"), std::nullopt);  // the first one names no status
  EXPECT_EQ(t.server.requests("/rest/api/2/issue/" + k2 + "/transitions").back().body,
            R"({"transition": {"id": "7"}})");
  const size_t writes = t.writes().size();
  EXPECT_EQ(error_of([&] { m.move(k2, "new", "c"); }).text(),
            "no transition: the workflow offers " + k2 + " no move to a To Do status");
  EXPECT_EQ(t.writes().size(), writes);  // no transition and no comment sent
}

}  // namespace
