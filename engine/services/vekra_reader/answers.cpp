// Answers to one question as JSON: recorded, from the local model server, or
// from Anthropic's Messages interface with the user's key.
#include <filesystem>

#include "core/fs.h"
#include "core/text.h"
#include "vekra_prompts/vekra_prompts.h"
#include "vekra_reader/vekra_reader.h"

namespace vekra_reader {

namespace {

// Python's truth of a parsed value: null, false, 0, "" and empty lists or
// objects are empty.
bool empty_value(const Json& v) {
  if (v.is_null() || v.is_discarded()) return true;
  if (v.is_boolean()) return !v.get<bool>();
  if (v.is_number()) return v.get<double>() == 0;
  if (v.is_string()) return v.get_ref<const std::string&>().empty();
  return v.empty();
}

bool has_type(const Json& v, const std::string& type) {
  if (type == "boolean") return v.is_boolean();
  if (type == "string") return v.is_string();
  if (type == "number") return v.is_number();
  if (type == "integer") return v.is_number_integer();
  if (type == "object") return v.is_object();
  if (type == "array") return v.is_array();
  return true;  // a type this check does not know
}

// Our own client of Anthropic's Messages interface: one attempt, the key in
// the x-api-key header only (never followed to another address), nothing of
// the request in any error. The reply's JSON, or nothing.
std::optional<Json> create_message(const Setup& s, const std::string& key, const Json& body) {
  const core::http::Request req = vekra_prompts::anthropic_messages(s.ANTHROPIC, key, body, CALL_LIMIT);
  try {
    auto resp = s.transport(req);
    if (resp.status != 200) return std::nullopt;
    Json v = core::json::try_parse(resp.body);
    if (v.is_discarded()) return std::nullopt;
    return v;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

std::string recorded_name(std::string_view key) {
  std::string name;
  bool in_run = false;
  for (char c : key) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                      c == '_' || c == '-';
    if (keep) name += c;
    else if (!in_run) name += '_';
    in_run = !keep;
  }
  if (name.size() > 150) name.resize(150);  // ASCII only by now
  return name + ".json";
}

std::optional<Json> _follows(const Json& data, const Json& schema) {
  if (!data.is_object()) return std::nullopt;
  if (schema.is_object()) {
    if (auto req = schema.find("required"); req != schema.end() && req->is_array())
      for (const Json& name : *req)
        if (name.is_string() && !data.contains(name.get<std::string>())) return std::nullopt;
    if (auto props = schema.find("properties"); props != schema.end() && props->is_object())
      for (const auto& [name, prop] : props->items()) {
        auto member = data.find(name);
        if (member == data.end() || !prop.is_object()) continue;
        auto type = prop.find("type");
        if (type == prop.end() || !type->is_string()) continue;
        if (!has_type(*member, type->get<std::string>())) return std::nullopt;
      }
  }
  return data;
}

std::optional<Json> Reader::ask(const std::string& question, const std::string& system, const std::string& prompt,
                                const Json& schema) {
  const std::string m = mode.value_or("");
  if (m == "recorded") {
    const std::string name = recorded_name(question);
    const std::filesystem::path path =
        recorded && !recorded->empty() ? std::filesystem::path(*recorded) / name : std::filesystem::path(name);
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return std::nullopt;
    auto fail = [&](const std::string& why) -> core::Error {
      return core::Error("RecordedAnswerError", "The recorded answer " + path.string() + " " + why +
                                                    ": fix the file or delete it, then run the review again.");
    };
    std::string text;
    try {
      text = core::fs::read_text(path);
    } catch (const std::exception& e) {
      throw fail(std::string("cannot be read (") + e.what() + ")");
    }
    if (!core::text::is_utf8(text)) throw fail("is not UTF-8 text");
    try {
      return core::json::parse(text);
    } catch (const core::json::ParseError& e) {
      throw fail(std::string("is not valid JSON (") + e.what() + ")");
    }
  }
  if (m == "key") return _ask_key(system, prompt, schema);
  if (m == "local") return _ask_local(system, prompt, schema);
  return std::nullopt;
}

std::optional<Json> Reader::_ask_local(const std::string& system, const std::string& prompt, const Json& schema) {
  const std::string name = model.value_or("");
  Json body = Json::object();
  body["model"] = name;
  body["stream"] = false;
  body["keep_alive"] = std::string(KEEP);
  body["format"] = schema;
  body["options"] = Json{{"temperature", 0}, {"num_ctx", 8192}};
  body["messages"] = Json::array({Json{{"role", "system"}, {"content", system}}, Json{{"role", "user"}, {"content", prompt}}});
  if (name.rfind("qwen", 0) == 0) body["think"] = false;
  auto reply = _local("/api/chat", body);
  if (!reply || empty_value(*reply) || !reply->is_object()) return std::nullopt;
  auto message = reply->find("message");
  if (message == reply->end() || !message->is_object()) return std::nullopt;
  auto content = message->find("content");
  if (content == message->end() || !content->is_string()) return std::nullopt;
  Json v = core::json::try_parse(content->get_ref<const std::string&>());
  if (v.is_discarded()) return std::nullopt;
  return v;
}

std::optional<Json> Reader::_ask_key(const std::string& system, const std::string& prompt, const Json& schema) {
  if (!key || key->empty()) return std::nullopt;
  Json body = Json::object();
  body["model"] = model.value_or("");
  body["max_tokens"] = 2000;
  body["system"] = system + "\nAnswer with JSON only, following this schema: " + core::json::dumps(schema);
  body["messages"] = Json::array({Json{{"role", "user"}, {"content", prompt}}});
  auto reply = create_message(*setup_, *key, body);
  if (!reply || !reply->is_object()) return std::nullopt;
  auto content = reply->find("content");
  if (content == reply->end() || !content->is_array()) return std::nullopt;
  std::string text;
  for (const Json& block : *content) {
    if (!block.is_object()) continue;
    auto type = block.find("type");
    if (type == block.end() || *type != "text") continue;
    auto t = block.find("text");
    if (t == block.end() || !t->is_string()) return std::nullopt;
    text += t->get_ref<const std::string&>();
  }
  const auto open = text.find('{');
  const auto close = text.rfind('}');
  if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
  Json v = core::json::try_parse(std::string_view(text).substr(open, close - open + 1));
  if (v.is_discarded()) return std::nullopt;
  return _follows(v, schema);
}

}  // namespace vekra_reader
