// The model providers: where they are, one JSON request, their model lists
// and one answer from each.
#include <algorithm>

#include "core/json_members.h"
#include "core/regex.h"
#include "core/text.h"
#include "core/url.h"
#include "vekra_paths/vekra_paths.h"
#include "vekra_prompts/vekra_prompts.h"

namespace vekra_prompts {

namespace {

// Every occurrence of each non-empty text replaced, longest first, so that
// a message names neither a key nor an address that carries one.
std::string scrub(std::string text, std::vector<std::string> hide) {
  // Longest first matters because an address can contain a key: with the key replaced first, the
  // full address would no longer match and the rest of it would stay in the message.
  std::sort(hide.begin(), hide.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
  for (const auto& h : hide) {
    if (h.empty()) continue;
    // The search goes on 5 characters further, the length of "(...)", so the replacement is never
    // searched again and a text such as "." cannot loop forever.
    for (size_t at = text.find(h); at != std::string::npos; at = text.find(h, at + 5))
      text.replace(at, h.size(), "(...)");
  }
  return text;
}

// Gives a reference into o, so o must be a value that outlives its use; callers keep the parsed
// answer in a named variable. A member that is present but null is returned, not refused.
const Json& need(const Json& o, const char* key) {
  if (!o.is_object())
    throw core::Error("TypeError", std::string("the answer is not an object where ") + key + " was expected");
  auto it = o.find(key);
  if (it == o.end()) throw core::Error("KeyError", std::string("the answer has no ") + key);
  return *it;
}

// A member's text, or "" when it is absent, null or not text.
std::string text_or_empty(const Json& o, const char* key) {
  if (!o.is_object()) return "";
  auto it = o.find(key);
  return it != o.end() && it->is_string() ? it->get<std::string>() : "";
}

// The pointer leads into o and is valid only as long as o is. A missing member and one of another
// type both give null, for callers that treat either as nothing to read.
const Json* list_or_null(const Json& o, const char* key) {
  if (!o.is_object()) return nullptr;
  auto it = o.find(key);
  return it != o.end() && it->is_array() ? &*it : nullptr;
}

std::string first_chars(std::string_view s, size_t n) { return core::text::cut(s, n); }

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());  // byte order of UTF-8 is code-point order
  return v;
}

// Any failure leaves as an exception, which models turns into that provider's error entry.
// Anthropic and Gemini names keep the order of the answer; OpenAI names are sorted. A provider
// that is neither of the first two is listed as Gemini.
std::vector<std::string> listing(const Endpoints& ep, std::string_view provider, const std::string& key) {
  std::vector<std::string> out;
  if (provider == "anthropic") {
    core::http::Headers h{{"x-api-key", key}, {"anthropic-version", std::string(ANTHROPIC_VERSION)}};
    const Json doc = req(ep.anthropic + "/v1/models?limit=100", std::nullopt, h, 20, false, {key});
    for (const Json& m : need(doc, "data")) out.push_back(need(m, "id").get<std::string>());
    return out;
  }
  if (provider == "openai") {
    // Compiled once, at the first OpenAI listing. The pattern is searched for anywhere in the id,
    // and a hit drops the model.
    static const core::regex::Regex skip{std::string(OPENAI_SKIP)};
    const Json doc =
        req(ep.openai + "/v1/models", std::nullopt, {{"Authorization", "Bearer " + key}}, 20, false, {key});
    for (const Json& m : need(doc, "data")) {
      const std::string id = need(m, "id").get<std::string>();
      if (!core::regex::search_or_none(skip, id)) out.push_back(id);
    }
    return sorted(std::move(out));
  }
  // The key travels in the query, where a raw "&" would start a new parameter and "#" would end
  // the query: "g&k/y#1" becomes "g%26k%2Fy%231". Both forms are passed on to be hidden, since an
  // error text may hold either.
  const std::string escaped = core::text::percent_encode(key, "");
  const Json doc =
      req(ep.gemini + "/v1beta/models?pageSize=200&key=" + escaped, std::nullopt, {}, 20, false, {key, escaped});
  for (const Json& m : need(doc, "models")) {
    const Json* methods = list_or_null(m, "supportedGenerationMethods");
    // A model that does not list its methods is dropped as well, since nothing says that it can
    // answer a prompt.
    if (!methods || std::find(methods->begin(), methods->end(), Json("generateContent")) == methods->end()) continue;
    std::string name = need(m, "name").get<std::string>();
    // Only a leading "models/", 7 characters, is cut, because ask puts that part into the path
    // itself. "tuned/models/gemini-a" stays whole.
    if (name.rfind("models/", 0) == 0) name.erase(0, 7);
    out.push_back(name);
  }
  return out;
}

}  // namespace

std::string display_name(std::string_view provider) {
  if (provider == "ollama") return "Ollama on " + std::string(vekra_paths::THIS);
  if (provider == "anthropic") return "Anthropic";
  if (provider == "openai") return "OpenAI";
  if (provider == "gemini") return "Google Gemini";
  return std::string(provider);
}

// Checks a configured address and returns it without a trailing slash, ready for a path to be
// appended. Plain http passes only for a loopback host; https passes unless loopback_only is set.
// User info, a query, a fragment or any path but "/" is refused, and the ExitRequest names the
// variable and its value.
std::string base_address(const std::string& variable, const std::string& value, bool loopback_only) {
  auto parts = core::url::split(value);
  const std::string host = parts ? core::url::hostname(*parts) : "";
  const bool plain = parts && parts->scheme == "http";
  const bool tls = parts && parts->scheme == "https" && !loopback_only;
  const bool ok = parts && (plain || tls) && !host.empty() && !parts->has_userinfo && !parts->query &&
                  !parts->fragment && (parts->path.empty() || parts->path == "/") &&
                  (!plain || core::url::loopback_host(host));
  if (!ok) {
    const std::string what =
        loopback_only ? "it is for tests only and takes a loopback address such as http://127.0.0.1:8080"
                      : "it takes an https:// address, or plain http:// to this computer only, without a path";
    throw core::ExitRequest(variable + " is " + core::text::literal(value) + ": " + what + "; unset it.");
  }
  return core::text::rstrip(value, "/");
}

// Each address that is not configured keeps the default of Endpoints. The first one refused ends
// the whole call, so no partly filled result is returned.
Endpoints endpoints(const std::function<std::optional<std::string>(const std::string&)>& env) {
  Endpoints ep;
  auto given = [&](const char* name) -> std::optional<std::string> {
    auto v = env(name);
    // A variable set to nothing counts as unset; otherwise base_address would refuse the empty
    // text.
    if (!v || v->empty()) return std::nullopt;
    return v;
  };
  if (auto v = given("VEKRA_ANTHROPIC_API")) ep.anthropic = base_address("VEKRA_ANTHROPIC_API", *v, false);
  if (auto v = given("VEKRA_OPENAI_API")) ep.openai = base_address("VEKRA_OPENAI_API", *v, false);
  if (auto v = given("VEKRA_GEMINI_API")) ep.gemini = base_address("VEKRA_GEMINI_API", *v, false);
  if (auto v = given("VEKRA_TEST_OLLAMA_BASE")) ep.ollama = base_address("VEKRA_TEST_OLLAMA_BASE", *v, true);
  return ep;
}

// Only builds the request; sending it and reading the answer are the caller's part. The body is
// serialised here, so later changes to it have no effect.
core::http::Request anthropic_messages(const std::string& base, const std::string& key, const Json& body,
                                       double read_timeout) {
  core::http::Request r;
  r.method = "POST";
  r.url = base + "/v1/messages";
  r.headers.add("x-api-key", key);
  r.headers.add("anthropic-version", std::string(ANTHROPIC_VERSION));
  r.headers.add("Content-Type", "application/json");
  r.secret_headers = {"x-api-key"};
  // A redirect is not followed, so the key header and the body go to the given base alone.
  r.follow_redirects = false;
  r.connect_timeout = 10;
  r.read_timeout = read_timeout;
  r.body = core::json::dumps(body);
  return r;
}

// Sends a POST when there is a body and otherwise leaves the request's default method. The result
// is parsed JSON of any type, so callers check its shape with need or list_or_null. The timeout
// holds for connecting and for reading separately.
Json req(const std::string& url, const std::optional<Json>& body, const core::http::Headers& headers, double timeout,
         bool direct, const std::vector<std::string>& hide) {
  std::vector<std::string> secrets = hide;
  // The address is hidden too, since it may carry a key in its query and transport errors may
  // quote it.
  secrets.push_back(url);
  core::http::Request r;
  r.url = url;
  r.direct = direct;
  r.connect_timeout = r.read_timeout = timeout;
  r.headers.add("Content-Type", "application/json");
  // set comes after the default Content-Type, so a caller's header of the same name replaces it.
  for (const auto& h : headers) r.headers.set(h.name, h.value);
  r.secret_headers = {"x-api-key"};
  if (body) {
    r.method = "POST";
    r.body = core::json::dumps(*body);
  }
  core::http::Response resp;
  try {
    resp = core::http::request(r);
  } catch (const core::Error& e) {
    // The kind is kept and only the text is scrubbed, so callers can still tell errors apart.
    throw core::Error(e.kind(), scrub(e.what(), secrets));
  }
  // Checked before parsing, because the body of an error need not be JSON. It is kept in the
  // exception, scrubbed.
  if (resp.status < 200 || resp.status > 299) throw HttpStatusError(resp.status, scrub(resp.body, secrets));
  Json v = core::json::try_parse(resp.body);
  if (v.is_discarded()) throw core::Error("JSONDecodeError", "the answer is not JSON");
  return v;
}

// Reports on each provider by itself: a failure becomes an entry with ok false and the loop goes
// on. The local server is listed first and always has an entry; an online provider has one only
// when a key for it is stored.
Json models(const Endpoints& ep, const Secret& secret) {
  Json out = Json::object();
  try {
    const Json doc = req(ep.ollama + "/api/tags", std::nullopt, {}, 4, true);
    std::vector<std::string> names;
    for (const Json& m : need(doc, "models")) {
      std::string name = need(m, "name").get<std::string>();
      // The search minds case, so "nomic-embed-text" is dropped and "MyEmbed:2" stays.
      if (name.find("embed") == std::string::npos) names.push_back(std::move(name));
    }
    out["ollama"] = Json{{"ok", true}, {"models", sorted(std::move(names))}};
  } catch (const std::exception&) {
    out["ollama"] = Json{{"ok", false}, {"error", "Ollama is not running on " + std::string(vekra_paths::THIS)}};
  }
  for (const auto& [provider, item] : KEYS) {
    const auto key = secret(std::string(item));
    if (!key || key->empty()) continue;
    const std::string p(provider);
    try {
      // This handler must stand before the one for std::exception, which would otherwise take the
      // status errors too. Only the status goes into the message, not the answer's body.
      out[p] = Json{{"ok", true}, {"models", listing(ep, provider, *key)}};
    } catch (const HttpStatusError& e) {
      out[p] =
          Json{{"ok", false}, {"error", display_name(provider) + " refused the key (" + std::to_string(e.code) + ")"}};
    } catch (const std::exception& e) {
      // Scrubbed before it is cut to 80 characters: a cut through the middle of a key would leave
      // a piece that no longer matches.
      out[p] =
          Json{{"ok", false},
               {"error", "no answer from " + display_name(provider) + ": " + first_chars(scrub(e.what(), {*key}), 80)}};
    }
  }
  return out;
}

// Sends SYSTEM and the text to one provider and returns the stripped answer. Where an answer holds
// no text the result is mostly "", but a missing message or content from Ollama, or missing
// choices or message from OpenAI, throws.
std::string ask(const Endpoints& ep, const std::string& provider, const std::string& model, const std::string& key,
                const std::string& text) {
  if (provider == "ollama") {
    // DOTALL lets a block span lines, and the lazy ".*?" ends at the nearest closing tag. With a
    // greedy match, two blocks would also take the text between them.
    static const core::regex::Regex think{"<think>.*?</think>", core::regex::DOTALL};
    Json body = Json::object();
    body["model"] = model;
    body["stream"] = false;
    body["think"] = false;
    body["messages"] = Json::array(
        {Json{{"role", "system"}, {"content", std::string(SYSTEM)}}, Json{{"role", "user"}, {"content", text}}});
    body["options"] = Json{{"temperature", 0.2}, {"num_ctx", 8192}};
    // The key is not used for the local server: neither a header nor the body carries it.
    const Json doc = req(ep.ollama + "/api/chat", body, {}, 180, true);
    const Json& content = need(need(doc, "message"), "content");
    const std::string answer = content.is_string() ? content.get<std::string>() : "";
    return core::text::strip(think.sub(answer, ""));
  }
  if (provider == "anthropic") {
    Json body = Json::object();
    body["model"] = model;
    body["max_tokens"] = 600;
    body["system"] = std::string(SYSTEM);
    body["messages"] = Json::array({Json{{"role", "user"}, {"content", text}}});
    core::http::Headers h{{"x-api-key", key}, {"anthropic-version", std::string(ANTHROPIC_VERSION)}};
    const Json doc = req(ep.anthropic + "/v1/messages", body, h, 120, false, {key});
    std::string out;
    // Texts are joined without a separator and other block types are skipped, so "one ", a
    // tool_use block and "two" give "one two".
    if (const Json* content = list_or_null(doc, "content"))
      for (const Json& block : *content)
        if (block.is_object() && block.value("type", Json()) == "text") out += text_or_empty(block, "text");
    return core::text::strip(out);
  }
  if (provider == "openai") {
    Json body = Json::object();
    body["model"] = model;
    body["messages"] = Json::array(
        {Json{{"role", "system"}, {"content", std::string(SYSTEM)}}, Json{{"role", "user"}, {"content", text}}});
    const Json doc =
        req(ep.openai + "/v1/chat/completions", body, {{"Authorization", "Bearer " + key}}, 120, false, {key});
    const Json& choices = need(doc, "choices");
    // Has to come before choices[0], which must not be read from an empty list.
    if (!choices.is_array() || choices.empty()) throw core::Error("KeyError", "the answer has no first choice");
    return core::text::strip(text_or_empty(need(choices[0], "message"), "content"));
  }
  // Every other provider is served as Gemini. The model and the key are
  // escaped, so neither can change the request's path or query.
  const std::string escaped_key = core::text::percent_encode(key, "");
  Json body = Json::object();
  body["systemInstruction"] = Json{{"parts", Json::array({Json{{"text", std::string(SYSTEM)}}})}};
  body["contents"] = Json::array({Json{{"role", "user"}, {"parts", Json::array({Json{{"text", text}}})}}});
  const std::string url =
      ep.gemini + "/v1beta/models/" + core::text::percent_encode(model, "") + ":generateContent?key=" + escaped_key;
  const Json doc = req(url, body, {}, 120, false, {key, escaped_key});
  const Json* candidates = list_or_null(doc, "candidates");
  if (!candidates || candidates->empty()) return "";
  const Json& first = (*candidates)[0];
  // A copy that must live until the loop below is done, since parts points into it. The contains
  // test comes first because [] on a const object needs the member to exist.
  const Json content = first.is_object() && first.contains("content") ? first["content"] : Json();
  std::string out;
  if (const Json* parts = list_or_null(content, "parts"))
    for (const Json& part : *parts) out += text_or_empty(part, "text");
  return core::text::strip(out);
}

}  // namespace vekra_prompts
