// The chat channels word: each action is one operation of the chat module,
// its result the answer.
#include <filesystem>

#include "app/bridge/base/base.h"
#include "app/bridge/connectors/connectors.h"
#include "core/errors.h"
#include "core/json.h"
#include "core/json_members.h"
#include "core/json_text.h"

namespace bridge {

using core::Json;

namespace {

// The body of add and put: an empty text or one that is not JSON is {}.
Json chat_body(const BodyReader& body) {
  const std::string text = body ? body() : std::string();
  Json in = text.empty() ? Json::object() : core::json::try_parse(text);
  if (in.is_discarded()) in = Json::object();
  if (!in.is_object()) throw core::Error("TypeError", "the chat request is a JSON object");
  return in;
}

// A member as text: absent, null, false or "" give "", another value its
// text form.
std::string text_of(const Json& in, const char* key) {
  auto it = in.find(key);
  if (it == in.end() || it->is_null() || *it == false || *it == "") return "";
  return core::json::text_form(*it);
}

}  // namespace

Json chat(const std::string& action, const std::string& arg, const BodyReader& body, const vekra_chat::Config& cfg) {
  const std::filesystem::path data = ctx().DATA;
  if (action == "add") {
    const Json in = chat_body(body);
    return vekra_chat::add_channel(cfg, data, text_of(in, "service"), text_of(in, "name"), text_of(in, "url"));
  }
  if (action == "put") return vekra_chat::prefs_put(data, chat_body(body));
  if (action == "remove") return vekra_chat::remove_channel(cfg, data, arg);
  if (action == "targets") {
    Json channels = Json::array();
    for (auto& c : vekra_chat::targets(data, arg, std::filesystem::path(ctx().RUNS))) channels.push_back(std::move(c));
    return Json{{"channels", channels}};
  }
  return vekra_chat::prefs(data);
}

}  // namespace bridge
