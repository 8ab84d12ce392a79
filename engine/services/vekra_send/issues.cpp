// Issue writing: create (with the URL list attached), edit and move.
#include "core/random.h"
#include "core/text.h"
#include "vekra_send/vekra_send.h"

namespace vekra_send {

namespace {

// create() and edit() cut with the same two limits, so an edited issue gets the same text as a
// newly created one would. Jira refuses a summary longer than 255 characters.
constexpr size_t SUMMARY_CHARS = 255;
constexpr size_t DESCRIPTION_CHARS = 32000;

// Missing and null members both give an empty text. Other values that are not strings come back as
// their JSON text, so the number 42 gives "42".
std::string str(const Json& t, const char* key) {
  auto it = t.find(key);
  if (it == t.end() || it->is_null()) return "";
  return it->is_string() ? it->get<std::string>() : core::json::dumps(*it);
}

// The value reached through the members, or null on a missing step.
Json at_path(const Json& v, std::initializer_list<const char*> keys) {
  // The walk moves a pointer and copies only the value it ends on. A step into anything but an
  // object gives null, so callers cannot tell a missing member from one that is null.
  const Json* cur = &v;
  for (const char* k : keys) {
    if (!cur->is_object()) return nullptr;
    auto it = cur->find(k);
    if (it == cur->end()) return nullptr;
    cur = &*it;
  }
  return *cur;
}

}  // namespace

std::string multipart_file(const std::string& boundary, const std::string& file_name, const std::string& text) {
  std::string out = "--" + boundary + "\r\n";
  out += "Content-Disposition: form-data; name=\"file\"; filename=\"" + file_name + "\"\r\n";
  out += "Content-Type: text/plain\r\n\r\n";
  out += text;
  // The line break before the closing boundary belongs to the delimiter, not to the file's text,
  // and the two trailing hyphens mark the end of the body. The boundary must not occur in the
  // text, which is why create() passes a fresh random one.
  out += "\r\n--" + boundary + "--\r\n";
  return out;
}

// The issue has to exist first, because the attachment's address contains the key from Jira's
// answer.
std::string Jira::create(const Json& t, const std::string& label, const std::string& urls_text,
                         const std::string& file_name) {
  const Json type = issue_type();
  const std::string kind = str(t, "kind");
  Json labels = Json::array({"seo", "vekra", str(t, "check"), core::text::lower(kind), label});
  if (const std::string code = str(t, "code"); !code.empty()) labels.push_back(code);
  Json fields = Json::object();
  fields["project"] = Json{{"key", project}};
  fields["summary"] = core::text::cut(str(t, "summary"), SUMMARY_CHARS);
  fields["description"] = core::text::cut(str(t, "description"), DESCRIPTION_CHARS);
  fields["issuetype"] = Json{{"id", type.contains("id") ? type["id"] : Json(nullptr)}};
  fields["priority"] = Json{{"name", kind == "Review" ? "Medium" : "High"}};
  fields["labels"] = labels;

  std::optional<Json> answer;
  try {
    answer = call("POST", "/rest/api/2/issue", Json{{"fields", fields}});
  } catch (const TrackerError& e) {
    // Only a 400 whose text mentions "priority" leads to a second try without that field; other
    // errors go on to the caller, as does a failure of the second try.
    if (e.status() != 400 || e.text().find("priority") == std::string::npos) throw;
    fields.erase("priority");
    answer = call("POST", "/rest/api/2/issue", Json{{"fields", fields}});
    // One note is enough for a whole run of issues, so it is added only if no earlier note
    // mentions the priority.
    bool noted = false;
    for (const auto& n : notes) noted = noted || n.find("priority") != std::string::npos;
    if (!noted)
      notes.push_back("the project " + project + " refuses the priority field, so the issues were sent without it");
  }
  const Json key = at_path(answer.value_or(Json()), {"key"});
  if (!key.is_string() || key.get<std::string>().empty())
    throw TrackerError("no issue key", "Jira created an issue but gave no key for it");
  const std::string k = key.get<std::string>();

  // The same boundary must appear in the body and in the Content-Type header, or the server cannot
  // split the parts.
  const std::string boundary = core::random::uuid4_hex();
  // Jira rejects attachment uploads without the X-Atlassian-Token header, as part of its
  // cross-site request check.
  call("POST", "/rest/api/2/issue/" + k + "/attachments", std::nullopt, multipart_file(boundary, file_name, urls_text),
       {{"Content-Type", "multipart/form-data; boundary=" + boundary}, {"X-Atlassian-Token", "no-check"}});
  return k;
}

// Only these two fields are sent, and Jira leaves fields that are not named unchanged, so labels
// and priority stay. A missing summary or description is sent as an empty text.
void Jira::edit(const std::string& key, const Json& t) {
  call("PUT", "/rest/api/2/issue/" + key,
       Json{{"fields",
             {{"summary", core::text::cut(str(t, "summary"), SUMMARY_CHARS)},
              {"description", core::text::cut(str(t, "description"), DESCRIPTION_CHARS)}}}});
}

// Transition ids depend on the workflow and the issue's current status, so they are fetched for
// each move. The match is on the target's status category, since status names differ between
// projects; the first match wins.
std::optional<std::string> Jira::move(const std::string& key, const std::string& category, const std::string& comment) {
  const Json a = call("GET", "/rest/api/2/issue/" + key + "/transitions").value_or(Json::object());
  // `pick` points into this list, so the list must live until the last use of `pick` below.
  const Json list = at_path(a, {"transitions"});
  const Json* pick = nullptr;
  if (list.is_array())
    for (const auto& tr : list)
      if (at_path(tr, {"to", "statusCategory", "key"}) == category) {
        pick = &tr;
        break;
      }
  // This comes before both POST calls, so an issue without a matching transition gets no comment
  // either.
  if (!pick)
    throw TrackerError("no transition", "the workflow offers " + key + " no move to a " +
                                            (category == "done" ? "Done" : "To Do") + " status");
  call("POST", "/rest/api/2/issue/" + key + "/transitions", Json{{"transition", {{"id", at_path(*pick, {"id"})}}}});
  call("POST", "/rest/api/2/issue/" + key + "/comment", Json{{"body", comment}});
  const Json name = at_path(*pick, {"to", "name"});
  // A missing status name gives nothing, although the move has been made by then.
  if (name.is_string()) return name.get<std::string>();
  return std::nullopt;
}

}  // namespace vekra_send
