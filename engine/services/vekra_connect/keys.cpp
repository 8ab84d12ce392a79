// Key set and key delete: a service's key checked, for Bing, Clarity, Slack
// and Teams tried live, stored, and removed again. In every path the form
// checks and the live test come before any write, so a refused value leaves
// the stored state as it was; every write is read back.
#include "core/json_members.h"
#include "core/json_text.h"
#include "core/text.h"
#include "vekra_connect/vekra_connect.h"

namespace vekra_connect {

namespace {

// A field of the given JSON object as trimmed text: "" for a missing one
// and for null, false, zero or empty; other values in their text form.
std::string field(const Json& o, const char* name) {
  const Json& v = core::json::member(o, name);
  if (!core::json::truthy(v)) return "";
  return core::text::strip(v.is_string() ? v.get<std::string>() : core::json::text_form(v));
}

bool has_space(const std::string& s) {
  for (char32_t c : core::text::decode(s))
    if (core::text::is_space(c)) return true;
  return false;
}

bool fits(const std::string& s, size_t most) { return !s.empty() && core::text::length(s) <= most && !has_space(s); }

std::vector<std::string> names_of(const Json& list) {
  std::vector<std::string> n;
  for (const auto& e : list) n.push_back(core::json::text_member(e, "name"));
  return n;
}

// Writes the Bing key list and reads it back; a list the store did not
// keep whole is refused with a sentence rather than answered as stored.
void write_bing(const Services& sv, const Json& keys) {
  try {
    vekra_sources::bing_keys_write(sv.sources, keys);
  } catch (const core::Error& e) {
    if (e.kind() != "SecretStoreError") throw;
    fail("The system keychain did not keep the Bing keys.");
  }
  if (vekra_sources::bing_keys(sv.secrets()) != keys) fail("The system keychain did not keep the Bing keys.");
}

// Stores one value under the service's item; whether it reads back whole.
bool write_one(const Services& sv, const Service& s, const std::string& value) {
  try {
    vekra_sources::keychain_write(sv.secrets(), std::string(s.item), std::string(s.label), value);
  } catch (const core::Error& e) {
    if (e.kind() != "SecretStoreError") throw;
  }
  return sv.secrets().get(std::string(s.item)).value_or("") == value;
}

[[noreturn]] void set_bing(const Services& sv, const Json& given) {
  std::string name = core::text::cut(field(given, "name"), 60);
  const std::string key = field(given, "key");
  if (!fits(key, 400)) fail("Not a valid API key.");
  if (!vekra_sources::bing_sites(sv.sources, key, sv.wait))
    fail("API key not valid. Check it in Bing Webmaster Tools, Settings, API access.");
  Json keys = Json::array();
  for (const auto& e : vekra_sources::bing_keys(sv.secrets()))
    if (field(e, "key") != key) keys.push_back(e);
  if (name.empty()) name = "Bing account " + std::to_string(keys.size() + 1);
  Json kept = Json::array();
  for (const auto& e : keys)
    if (core::json::text_member(e, "name") != name) kept.push_back(e);
  kept.push_back(Json{{"name", name}, {"key", key}});
  write_bing(sv, kept);
  out(Json{{"ok", true}, {"names", names_of(kept)}});
}

[[noreturn]] void set_clarity(const Services& sv, const std::string& value) {
  Json given = Json::object();
  if (value.rfind('{', 0) == 0) {
    given = core::json::try_parse(value);
    if (given.is_discarded()) fail("Not a valid Clarity token.");
  } else {
    given = Json{{"key", value}};
  }
  const std::string token = field(given, "key");
  const std::string name = core::text::cut(field(given, "name"), 60);
  std::string host = vekra_clarity::bare(field(given, "host"));
  if (!fits(token, 3000)) fail("Not a valid Clarity token: copy it from Clarity, Settings, Data Export.");
  Json answer;
  try {
    answer = vekra_clarity::ask(sv.clarity, token, 3);
  } catch (const vekra_clarity::ClarityError& e) {
    fail(e.what());
  }
  const Json pages = vekra_clarity::parse(answer).pages;
  const std::string seen = vekra_clarity::main_host(pages);
  if (host.empty()) host = seen;
  if (host.empty())
    fail(
        "The token works, but Clarity has no visits for this project in the last 3 days, so Vekra cannot tell its "
        "site. Add it from the site's Property screen.");
  Json list = Json::array();
  for (const auto& e : vekra_clarity::tokens(sv.clarity))
    if (field(e, "key") != token && vekra_clarity::bare(core::json::text_member(e, "host")) != host) list.push_back(e);
  list.push_back(Json{{"name", name.empty() ? host : name}, {"key", token}, {"host", host}});
  if (!vekra_clarity::tokens_write(sv.clarity, list)) fail("The system keychain did not keep the token.");
  if (vekra_clarity::archive(sv.clarity, host).empty()) vekra_clarity::keep(sv.clarity, host, answer, 3);
  std::string said = "Connected to " + host + ": " + core::text::group_thousands(static_cast<int64_t>(pages.size())) +
                     " pages with visits in the last 3 days.";
  if (!seen.empty() && seen != host) said += " (The project's visits are on " + seen + ".)";
  out(Json{{"ok", true}, {"names", names_of(list)}, {"host", host}, {"said", said}});
}

}  // namespace

void key_set(const Services& sv, const std::string& service) {
  const Service* s = key_of(service);
  if (!s) fail("unknown service " + service);
  const std::string value = core::text::strip(sv.input ? sv.input() : "");
  if (service == "bing") {
    // A bare key is one more key of the list, tested like any other: taking
    // it as the whole list would drop every other account's key untested.
    if (value.rfind('{', 0) != 0) set_bing(sv, Json{{"key", value}});
    Json given = core::json::try_parse(value);
    if (given.is_discarded()) fail("Not a valid API key.");
    set_bing(sv, given);
  }
  if (service == "clarity") set_clarity(sv, value);
  if (service == "slack" || service == "teams") {
    if (!vekra_chat::webhook_ok(sv.chat, service, value)) {
      if (service == "slack") fail("Not a Slack incoming webhook address (https://hooks.slack.com/services/T…/B…/…).");
      fail(
          "Not a Teams Workflows webhook address (https://prod-00.westus.logic.azure.com/workflows/… or "
          "https://….environment.api.powerplatform.com/powerautomate/…).");
    }
    Json r = vekra_chat::post(sv.chat, service, "Vekra is connected to this channel",
                              {"Alerts about your properties and how each crawl ends will be posted here. Choose "
                               "which in Vekra, Settings \u203a Connections."},
                              value);
    if (!(r.contains("ok") && r["ok"] == true)) {
      const std::string why = core::json::text_member(r, "error");
      fail(why.empty() ? "The webhook did not accept the message." : why);
    }
    out(Json{{"ok", write_one(sv, *s, value)}, {"said", "Connected. A test message was posted to the channel."}});
  }
  if (!fits(value, 400)) fail("Not a valid API key.");
  out(Json{{"ok", write_one(sv, *s, value)}});
}

void key_delete(const Services& sv, const std::string& service, const std::string& name) {
  const Service* s = key_of(service);
  if (!s) fail("unknown service " + service);
  if (service == "bing" && !name.empty()) {
    Json keys = Json::array();
    for (const auto& e : vekra_sources::bing_keys(sv.secrets()))
      if (core::json::text_member(e, "name") != name) keys.push_back(e);
    write_bing(sv, keys);
    out(Json{{"ok", true}, {"names", names_of(keys)}});
  }
  if (service == "clarity" && !name.empty()) {
    Json list = Json::array();
    for (const auto& e : vekra_clarity::tokens(sv.clarity))
      if (core::json::text_member(e, "name") != name && core::json::text_member(e, "host") != name) list.push_back(e);
    if (!vekra_clarity::tokens_write(sv.clarity, list)) fail("The system keychain did not keep the Clarity tokens.");
    out(Json{{"ok", true}, {"names", names_of(list)}});
  }
  sv.secrets().del(std::string(s->item));
  out(Json{{"ok", true}});
}

}  // namespace vekra_connect
