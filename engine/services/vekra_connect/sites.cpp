// The per-site choices in _connections.json, the connection status and the
// small host readers the other operations share.
#include <filesystem>

#include "core/fs.h"
#include "core/json_members.h"
#include "core/json_text.h"
#include "core/regex.h"
#include "core/text.h"
#include "vekra_connect/vekra_connect.h"

namespace vekra_connect {

namespace fs = std::filesystem;

std::string host_form(const std::string& host) {
  std::string h = core::text::lower(host);
  if (h.rfind("www.", 0) == 0) h.erase(0, 4);
  return h;
}

std::string bare(const std::string& u) {
  static const core::regex::Regex front{"^(sc-domain:|https?://)(www\\.)?"};
  std::string s = front.sub(u, "", 1);
  return core::text::lower(core::text::strip(s, "/"));
}

// The host h is compared as it is, so the caller must pass it already reduced. An empty list gives
// false, and an entry that is neither text nor null is compared by its text form.
bool holds_site(const std::vector<Json>& site_list, const std::string& h) {
  for (const auto& e : site_list) {
    std::optional<std::string> u;
    if (e.is_string()) u = e.get<std::string>();
    else if (!e.is_null()) u = core::json::text_form(e);
    if (vekra_sources::bare_host(u) == h) return true;
  }
  return false;
}

// Returns at most two ids, in the order of the list. Missing or null data gives an empty result,
// while data of another type is an error. Entries after the second are not looked at.
std::vector<std::string> first_model_ids(const Json& models) {
  std::vector<std::string> ids;
  const Json& data = core::json::member(models, "data");
  if (data.is_null()) return ids;
  if (!data.is_array()) throw core::Error("TypeError", "the model list's data is no list");
  for (size_t i = 0; i < data.size() && i < 2; ++i) {
    const Json* id = core::json::find_member(data[i], "id");
    if (!data[i].is_object() || !id) throw core::Error("KeyError", "a model of the list has no id");
    ids.push_back(id->is_string() ? id->get<std::string>() : core::json::text_form(*id));
  }
  return ids;
}

bool plain_host(const std::string& host) {
  // Labels of letters, digits and inner hyphens (IPv4 addresses among them),
  // or an IPv6 address in brackets; then at most a port. Nothing that could
  // add a path, a query, a login or another host to the address.
  static const core::regex::Regex re{
      "^(?:[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?(?:\\.[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*"
      "|\\[[0-9A-Fa-f:.]+\\])(?::[0-9]{1,5})?$"};
  // The length is tested first, so the pattern does not run on longer text. A label has at most 63
  // characters: one, up to 61 inner ones, and one more. The empty host fails because the first
  // label needs a character.
  return host.size() <= 260 && core::regex::fullmatch_or_none(re, host).has_value();
}

// ---- site choices -------------------------------------------------------------------------

void site_set(const Services& sv, const std::string& host) {
  // The order protects the file: its present content is checked first, then the input, and the
  // write comes last. A refusal at an earlier step leaves by an exception, so the file stays as it
  // was.
  const std::string path = (fs::path(sv.cfg.runs) / "_connections.json").string();
  // A file that is there but cannot be read as JSON is refused, never
  // replaced: it holds every other site's choices.
  Json content = Json{{"sites", Json::object()}};
  std::error_code ec;
  // symlink_status looks at a link itself, so a link whose target is gone counts as being there
  // and is not taken for a missing file.
  if (fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec) {
    std::optional<std::string> bytes = core::fs::try_read(path);
    const std::string where = "_connections.json in the crawls folder (" + path + ")";
    const std::string keep = ": Vekra left it as it is. Mend or remove it, then choose the site's properties again.";
    if (!bytes) fail("Cannot read " + where + keep);
    // text is a view into bytes, so bytes must outlive it. The mark is dropped before parsing.
    std::string_view text = core::fs::strip_bom(*bytes);
    if (!core::text::is_utf8(text)) fail(where + " is not UTF-8 text" + keep);
    try {
      content = core::json::parse(text);
    } catch (const core::json::ParseError& e) {
      fail(where + " holds no valid JSON (" + e.what() + ")" + keep);
    }
    if (!content.is_object()) fail(where + " holds no JSON object" + keep);
  }
  if (content.contains("sites") && !content["sites"].is_object())
    fail("The sites of _connections.json in the crawls folder are no JSON object: Vekra left the file as it is.");

  // Without an input function the text is empty, which is no JSON and is refused below.
  const std::string input = sv.input ? sv.input() : "";
  Json body;
  try {
    body = core::json::parse(input);
  } catch (const core::json::ParseError& e) {
    fail(std::string("The site choices are no JSON: ") + e.what());
  }
  if (!body.is_object()) fail("The site choices must be a JSON object with gsc, ga4 and account.");

  Json rec = Json::object();
  for (const char* m : {"gsc", "ga4", "account"}) {
    const Json& v = core::json::member(body, m);
    // Missing, null, false and 0 become empty text, and a number such as 5 becomes "5". The three
    // members are all written and replace the site's whole record, so a choice left out of the
    // input is cleared, not kept.
    std::string t = !core::json::truthy(v) ? "" : v.is_string() ? v.get<std::string>() : core::json::text_form(v);
    rec[m] = core::text::cut(t, 200);
  }
  if (!content.contains("sites")) content["sites"] = Json::object();
  content["sites"][host_form(host)] = rec;
  core::fs::write_atomic(path, core::json::dumps_indent(content, 1) + "\n");
  out(Json{{"ok", true}});
}

// ---- status --------------------------------------------------------------------------------------

namespace {

// The status of a refused refresh ("Google's token service answered 400 ..."), or 0.
int refused_status(const core::Error& e) {
  // Reads the number out of the message text, so it depends on the wording "answered 400" where
  // the error is made. Three digits fit an int, so stoi cannot fail on them.
  static const core::regex::Regex re{"answered ([0-9]{3})"};
  const std::string m = e.what();
  auto hit = core::regex::search_or_none(re, m);
  return hit ? std::stoi(hit->group(1)) : 0;
}

}  // namespace

void status(const Services& sv) {
  Json store = vekra_sources::google_store(sv.secrets());
  Json accounts = store.contains("accounts") && store["accounts"].is_object() ? store["accounts"] : Json::object();
  Json google{{"client", fs::exists(fs::symlink_status(sv.cfg.client))},
              {"connected", !accounts.empty()},
              {"email", core::json::text_member(store, "default")},
              {"accounts", Json::array()},
              {"expired", false},
              {"revoked", Json::array()}};
  for (const auto& [name, rec] : accounts.items()) google["accounts"].push_back(name);
  // The token is asked for to see whether that fails, and is not used. One account's failure is
  // caught here, so the others are still tried and the status is still given.
  for (const auto& [name, rec] : accounts.items()) {
    try {
      vekra_sources::google_token(sv.sources, name);
    } catch (const core::Error& e) {
      // Only a refusal of the refresh token itself means the sign-in is gone.
      const int code = e.kind() == "TokenError" ? refused_status(e) : 0;
      if (code == 400 || code == 401) google["revoked"].push_back(name);
    } catch (const std::exception&) {
      // A time-out or a damaged record says nothing about the sign-in.
    }
  }
  // True when there is at least one account and every one of them is revoked: with two accounts
  // and one refusal it stays false, and revoked names the one.
  google["expired"] = !accounts.empty() && google["revoked"].size() == accounts.size();

  Json keys = Json::object(), where = Json::object();
  for (const auto& s : KEYS()) {
    auto v = sv.secrets().get(std::string(s.item));
    // The answer says whether a key is there, not what it is; an empty stored value counts as no
    // key.
    keys[std::string(s.word)] = v && !v->empty();
    where[std::string(s.word)] = s.help;
  }
  Json bing = Json::array();
  for (const auto& e : vekra_sources::bing_keys(sv.secrets())) {
    const Json* n = core::json::find_member(e, "name");
    if (!n) throw core::Error("KeyError", "a stored Bing key has no name");
    bing.push_back(n->is_string() ? n->get<std::string>() : core::json::text_form(*n));
  }
  Json clarity = Json::array();
  for (const auto& t : vekra_clarity::tokens(sv.clarity))
    clarity.push_back(
        Json{{"name", core::json::member(t, "name")}, {"host", t.contains("host") ? t["host"] : Json("")}});
  auto [path, content] = sites_file(sv);
  // Stops the whole status with an error, since an empty list of sites would look as if no choices
  // had been made. A file without a sites member is fine and gives an empty object.
  if (!content.is_object())
    throw core::Error("TypeError", "_connections.json in the crawls folder holds no JSON object");
  Json sites = content.contains("sites") ? content["sites"] : Json::object();
  Json answer{{"ok", true},         {"google", google}, {"keys", keys},  {"bing", bing},
              {"clarity", clarity}, {"where", where},   {"sites", sites}};
  // Read after every item: says where the keys are when the keyring was not used.
  if (sv.secrets().note)
    if (std::string kept = sv.secrets().note(); !kept.empty()) answer["kept"] = kept;
  out(answer);
}

}  // namespace vekra_connect
