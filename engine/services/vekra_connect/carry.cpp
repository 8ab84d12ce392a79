// The carried secrets: which keys travel to another installation through
// the online account, which never do, which values may travel at all, and
// the three calls the online sync makes in its own process. Nothing here
// prints or writes a file; the secret store is read and written through
// the services' store.
#include <set>

#include "core/base64.h"
#include "core/json_members.h"
#include "core/json_text.h"
#include "core/regex.h"
#include "core/text.h"
#include "vekra_connect/vekra_connect.h"

namespace vekra_connect {

namespace {

// Marks a stored value that holds several keys: after it comes base64 of a JSON list of objects,
// each with a "key". Without it the value is one plain key.
constexpr std::string_view PREFIX = "vekra-keys:";

// Null and other falsy values become empty text, which lets carry_ok recognise a key that is
// missing or blank.
std::string part_text(const Json& v) { return core::json::truthy(v) ? core::json::text_form(v) : ""; }

bool listed(std::string_view service) { return service == "bing" || service == "clarity"; }

// The JSON that base64 text spells, or a discarded value.
Json decoded(std::string_view text, bool strict) {
  // Only the jira check in carry_ok asks for strict decoding, as it judges a value about to be
  // stored; carry_parts reads leniently.
  auto bytes = strict ? core::base64::decode_strict(text) : core::base64::decode(text);
  if (!bytes) return Json(Json::value_t::discarded);
  return core::json::try_parse(*bytes);
}

// The length is counted in characters, not bytes, and MAX_VALUE itself is still allowed. Quotes
// are refused, so raw JSON cannot pass and structured values have to arrive as base64.
bool plain_value(const std::string& v) {
  if (v.empty() || core::text::length(v) > MAX_VALUE) return false;
  for (char32_t c : core::text::decode(v))
    if (core::text::is_space(c) || c == U'"' || c == U'\'' || c == U'\\') return false;
  return true;
}

}  // namespace

// Takes over every row of KEYS, so a service added there is carried too unless NEVER matches its
// item. Jira has no row in KEYS and is appended here.
const std::vector<Carried>& CARRY() {
  static const std::vector<Carried> t = [] {
    std::vector<Carried> out;
    for (const auto& s : KEYS()) out.push_back({s.word, s.item, s.label});
    out.push_back({"jira", "vekra-jira", "Vekra Jira"});
    return out;
  }();
  return t;
}

// The one gate to the store for carry_have, carry_get and carry_put. NEVER is matched against the
// item's name, not the service's word, and a barred service gives nothing, just like an unknown
// one.
std::optional<std::pair<std::string, std::string>> carry_item(std::string_view service) {
  static const core::regex::Regex never{NEVER};
  for (const auto& c : CARRY()) {
    if (c.word != service) continue;
    if (core::regex::match_or_none(never, c.item)) return std::nullopt;
    return std::pair{std::string(c.item), std::string(c.label)};
  }
  return std::nullopt;
}

// Splits a value into its secret texts: a list of {"key": "a"} and {"key": "b"} gives "a" and "b",
// and a jira value gives its token alone. Whatever does not decode to the expected form comes back
// whole as a single part.
std::vector<std::string> carry_parts(std::string_view service, const std::string& v) {
  if (listed(service) && v.rfind(PREFIX, 0) == 0) {
    Json list = decoded(std::string_view(v).substr(PREFIX.size()), false);
    if (!list.is_discarded() && list.is_array()) {
      std::vector<std::string> parts;
      bool objects = true;
      for (const auto& e : list) {
        if (!e.is_object()) {
          // One entry that is no object discards the parts gathered so far, and the value is then
          // treated as a single key.
          objects = false;
          break;
        }
        parts.push_back(part_text(core::json::member(e, "key")));
      }
      if (objects) return parts;
    }
  } else if (service == "jira") {
    Json doc = decoded(v, false);
    if (!doc.is_discarded() && doc.is_object()) return {part_text(core::json::member(doc, "token"))};
  }
  return {v};
}

// Makes a hint by which the user can recognise a key. Parts under 12 characters contribute
// nothing, since four characters would give away too much of them: "abcdefghijkl" and "short" join
// to "ijkl, ", which is stripped to "ijkl".
std::string carry_end(std::string_view service, const std::string& v) {
  std::vector<std::string> ends;
  for (const auto& p : carry_parts(service, v)) {
    const size_t n = core::text::length(p);
    // cut_offset turns the character position into a byte offset, so a multi-byte character is not
    // split.
    ends.push_back(n >= 12 ? p.substr(core::text::cut_offset(p, n - 4)) : "");
  }
  return core::text::strip(core::text::join(ends, ", "), ", ");
}

// Returns empty text for an acceptable value, otherwise the reason, which does not repeat the
// value. The type is tested first because the later steps read the value as a string.
std::string carry_ok(const Services& sv, std::string_view service, const Json& v) {
  static const std::string refused = "not a value Connections would take";
  if (!v.is_string() || !plain_value(v.get<std::string>())) return refused;
  const std::string s = v.get<std::string>();
  if (service == "jira") {
    Json doc = decoded(s, true);
    if (doc.is_discarded() || !doc.is_object()) return refused;
    // All four members must hold more than white space; a project of " " refuses the whole value.
    for (const char* m : {"site", "email", "token", "project"}) {
      const Json& x = core::json::member(doc, m);
      if (!core::json::truthy(x) || core::text::strip(core::json::text_form(x)).empty()) return refused;
    }
  }
  if (listed(service) && s.rfind(PREFIX, 0) == 0)
    for (const auto& p : carry_parts(service, s))
      if (p.empty()) return refused;
  if (service == "slack" || service == "teams")
    if (!vekra_chat::webhook_ok(sv.chat, service, s))
      return "not a webhook address of " + std::string(service == "slack" ? "Slack" : "Microsoft Teams");
  return "";
}

// Gives the ending and the number of parts but not the value itself. Services without a stored
// value are left out.
Json carry_have(const Services& sv) {
  Json have = Json::object();
  for (const auto& c : CARRY()) {
    auto item = carry_item(c.word);
    if (!item) continue;
    auto v = sv.secrets().get(item->first);
    if (!v || v->empty()) continue;
    have[std::string(c.word)] = Json{{"end", carry_end(c.word, *v)}, {"count", carry_parts(c.word, *v).size()}};
  }
  return have;
}

// Unlike carry_have, the answer holds the secrets in full, so it must not be printed or logged.
// Each distinct name lands in exactly one of the three groups; entries that are not text are
// skipped.
Json carry_get(const Services& sv, const Json& services) {
  Json rec{{"values", Json::object()}, {"missing", Json::array()}, {"refused", Json::array()}};
  std::set<std::string> seen;
  if (!services.is_array()) return rec;
  for (const auto& e : services) {
    if (!e.is_string()) continue;
    const std::string s = e.get<std::string>();
    // A repeated name is dropped here, otherwise it would appear twice under "missing" or
    // "refused".
    if (!seen.insert(s).second) continue;
    auto item = carry_item(s);
    if (!item) {
      rec["refused"].push_back(s);
      continue;
    }
    auto v = sv.secrets().get(item->first);
    if (v && !v->empty()) rec["values"][s] = *v;
    else rec["missing"].push_back(s);
  }
  return rec;
}

// Each service ends in exactly one of the five groups, and a failure of one does not stop the
// rest. Nothing is undone, so values written earlier stay.
Json carry_put(const Services& sv, const Json& values, const std::vector<std::string>& replace) {
  Json rec{{"written", Json::array()},
           {"kept", Json::array()},
           {"same", Json::array()},
           {"refused", Json::array()},
           {"failed", Json::object()}};
  if (!values.is_object()) return rec;
  const std::set<std::string> may(replace.begin(), replace.end());
  const auto& store = sv.secrets();
  for (const auto& [s, v] : values.items()) {
    auto item = carry_item(s);
    if (!item) {
      rec["refused"].push_back(s);
      continue;
    }
    // The value is checked before the store is read or written, so a bad one cannot displace a
    // working key.
    if (auto why = carry_ok(sv, s, v); !why.empty()) {
      rec["failed"][s] = why;
      continue;
    }
    const std::string value = v.get<std::string>();
    const std::string now = store.get(item->first).value_or("");
    // Tested before the replace rule, so an identical value counts as "same" even when the service
    // is not in replace, and no write happens.
    if (now == value) {
      rec["same"].push_back(s);
      continue;
    }
    // A different value already stored stays unless replace names the service: with "a" stored and
    // "b" arriving, "a" is kept.
    if (!now.empty() && !may.count(s)) {
      rec["kept"].push_back(s);
      continue;
    }
    const bool took = store.set(item->first, value, item->second);
    // Read directly after the write, before the read-back below, so that the reason belongs to the
    // write. last_error may be unset.
    const std::string why = store.last_error ? store.last_error() : "";
    // A reported success is not enough: the value must also read back unchanged to count as
    // written.
    if (!took || store.get(item->first).value_or("") != value) {
      rec["failed"][s] = why.empty() ? "the system keychain did not keep it" : why;
      continue;
    }
    rec["written"].push_back(s);
  }
  return rec;
}

// Has two forms of answer: without emails, an array telling which accounts are usable with this
// client; with emails, an object of the records themselves, secrets included.
Json carry_google(const Services& sv, const std::string& client_id,
                  const std::optional<std::vector<std::string>>& emails) {
  Json store = vekra_sources::google_store(sv.secrets());
  Json accounts = store.contains("accounts") && store["accounts"].is_object() ? store["accounts"] : Json::object();
  auto text = [](const Json& rec, const char* m) {
    const Json& x = core::json::member(rec, m);
    return x.is_string() ? x.get<std::string>() : std::string();
  };
  if (!emails) {
    Json rows = Json::array();
    for (const auto& [name, rec] : accounts.items())
      rows.push_back(Json{{"email", name}, {"usable", !client_id.empty() && text(rec, "client_id") == client_id}});
    return rows;
  }
  Json out = Json::object();
  for (const auto& name : *emails) {
    // An empty client id must stop here, because a record without one also reads as empty text and
    // would match it.
    if (client_id.empty() || !accounts.contains(name)) continue;
    const Json& rec = accounts[name];
    // A refresh token works only with the client it was issued to, so accounts of another client
    // are left out, as are those without a token.
    if (text(rec, "client_id") != client_id || text(rec, "refresh_token").empty()) continue;
    // Only these four members are copied; anything else in the record stays behind.
    out[name] = Json{{"client_id", text(rec, "client_id")},
                     {"client_secret", text(rec, "client_secret")},
                     {"refresh_token", text(rec, "refresh_token")},
                     {"email", text(rec, "email")}};
  }
  return out;
}

}  // namespace vekra_connect
