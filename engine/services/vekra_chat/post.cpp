// Slack and Teams messages, and posting one to a webhook.
#include "core/errors.h"
#include "core/http.h"
#include "core/text.h"
#include "vekra_chat/chat_json.h"
#include "vekra_chat/vekra_chat.h"

namespace vekra_chat {

using detail::as_text;
using detail::member;
using detail::truthy;

namespace {

void replace_all(std::string& s, std::string_view from, std::string_view to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
}

// Teams renders Markdown in a TextBlock: crawled text must not form a link
// whose target hides behind its words. A zero-width space between "]" and
// "(" leaves the text readable and keeps it from being a link.
std::string teams_plain(std::string s) {
  replace_all(s, "](", "]\u200b(");
  return s;
}

std::string status_hint(int status) {
  switch (status) {
    case 404: return "The webhook no longer exists: it was removed or the channel was deleted.";
    case 403: return "The webhook refused the message (no access).";
    case 410: return "The webhook was turned off.";
    default: return "";
  }
}

std::optional<std::string> teams_hint(const std::string& code, const std::string& body) {
  if (code == "WorkflowTriggerIsNotEnabled")
    return std::string("the workflow is turned off") + (body.find("Suspended") != std::string::npos ? " (suspended)" : "") +
           ". In Teams, open Workflows, find the Vekra workflow and turn it on. If it stays suspended, your "
           "organization's Power Automate policy blocks it: ask your Microsoft 365 admin, or use Send webhook alerts "
           "to a chat.";
  if (code == "WorkflowNotFound")
    return std::string("the workflow no longer exists. Create it again in Teams, Workflows, then paste its new URL.");
  if (code == "DirectApiAuthorizationRequired")
    return std::string("this workflow only accepts signed requests. Create it from the Send webhook alerts to a "
                       "channel template, which accepts anyone with the link.");
  return std::nullopt;
}

std::string refusal(std::string_view service, int status, const std::string& raw) {
  const std::string body = core::text::strip(core::text::valid_utf8(std::string_view(raw).substr(0, 2000)));
  std::string hint = status_hint(status);
  std::optional<std::string> code;
  const Json v = core::json::try_parse(body);
  if (!v.is_discarded() && v.is_object()) {
    const Json* err = member(v, "error");
    if (truthy(err) && err->is_object()) {
      const Json* c = member(*err, "code");
      if (truthy(c)) code = as_text(*c);
    }
  }
  if (service == "teams" && code) {
    if (auto h = teams_hint(*code, body)) hint = *h;
    else if (hint.empty()) hint = "code " + *code + ".";
  }
  const std::string detail = code ? "" : core::text::cut(body, 200);
  std::string out = name_of(service) + " answered " + std::to_string(status);
  if (!hint.empty()) out += ": " + hint;
  else if (!detail.empty()) out += " (" + detail + ")";
  return out;
}

// Whether the address starts with a scheme ("https:"); without one no
// request can be formed.
bool has_scheme(std::string_view u) {
  size_t i = 0;
  auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (u.empty() || !alpha(u[0])) return false;
  while (i < u.size() && (alpha(u[i]) || (u[i] >= '0' && u[i] <= '9') || u[i] == '+' || u[i] == '-' || u[i] == '.')) ++i;
  return i < u.size() && u[i] == ':';
}

}  // namespace

std::string slack_esc(std::string_view s) {
  std::string out(s);
  replace_all(out, "&", "&amp;");
  replace_all(out, "<", "&lt;");
  replace_all(out, ">", "&gt;");
  return out;
}

Json payload(std::string_view service, const std::string& title, const std::vector<std::string>& lines) {
  if (service == "slack") {
    // The notification text is shown as mrkdwn too: escaped like the
    // section, so crawled text cannot mention a channel or form a link.
    std::string text = slack_esc(title);
    if (!lines.empty()) text += ": " + slack_esc(lines.front());
    std::string section = "*" + slack_esc(title) + "*";
    for (const auto& l : lines) section += "\n" + slack_esc(l);
    Json block = Json::object();
    block["type"] = "section";
    block["text"] = Json{{"type", "mrkdwn"}, {"text", section}};
    Json m = Json::object();
    m["text"] = text;
    m["blocks"] = Json::array({block});
    return m;
  }
  Json body = Json::array();
  Json head = Json::object();
  head["type"] = "TextBlock";
  head["text"] = teams_plain(title);
  head["weight"] = "Bolder";
  head["wrap"] = true;
  body.push_back(std::move(head));
  for (const auto& l : lines) {
    Json b = Json::object();
    b["type"] = "TextBlock";
    b["text"] = teams_plain(l);
    b["wrap"] = true;
    b["spacing"] = "Small";
    body.push_back(std::move(b));
  }
  Json card = Json::object();
  card["$schema"] = "http://adaptivecards.io/schemas/adaptive-card.json";
  card["type"] = "AdaptiveCard";
  card["version"] = "1.4";
  card["body"] = std::move(body);
  Json att = Json::object();
  att["contentType"] = "application/vnd.microsoft.card.adaptive";
  att["contentUrl"] = nullptr;
  att["content"] = std::move(card);
  Json m = Json::object();
  m["type"] = "message";
  m["attachments"] = Json::array({std::move(att)});
  return m;
}

Json post(const Config& cfg, std::string_view service, const std::string& title, const std::vector<std::string>& lines,
          const std::optional<std::string>& url) {
  const std::string address = url ? *url : url_of(cfg, service);
  if (address.empty()) return Json{{"ok", false}, {"error", "not connected"}};
  if (!has_scheme(address))
    throw core::Error(core::http::kind::kInvalidURL, "the webhook address does not start with https://: paste the whole address");
  core::http::Request req;
  req.method = "POST";
  req.url = address;
  req.body = core::json::dumps(payload(service, title, lines));
  req.headers.set("Content-Type", "application/json");
  req.headers.set("User-Agent", std::string(USER_AGENT));
  // A webhook that moves is a webhook to set up again, not one to follow.
  req.follow_redirects = false;
  req.connect_timeout = cfg.timeout;
  req.read_timeout = cfg.timeout;
  req.max_body = 2000;  // only the start of an error answer is read
  req.truncate = true;
  core::http::Response res;
  try {
    res = core::http::request(req);
  } catch (const core::Error& e) {
    // An address that is no http(s) address at all is the caller's fault.
    if (e.kind() == core::http::kind::kInvalidURL) throw;
    return Json{{"ok", false}, {"error", name_of(service) + " could not be reached (" + e.kind() + ")."}};
  }
  if (res.status >= 200 && res.status <= 299) return Json{{"ok", true}, {"status", res.status}};
  return Json{{"ok", false}, {"status", res.status}, {"error", refusal(service, res.status, res.body)}};
}

}  // namespace vekra_chat
