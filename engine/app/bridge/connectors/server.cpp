// The export server connection and a site's allowlist header, each one
// record in the secret store.
#include "app/bridge/base/base.h"
#include "app/bridge/base/names.h"
#include "app/bridge/connectors/connectors.h"
#include "core/errors.h"
#include "core/json_text.h"
#include "core/text.h"
#include "vekra_access/vekra_access.h"
#include "vekra_export/vekra_export.h"

namespace bridge {

using core::Json;

namespace {

// A body member as text: absent, null or "" give "", a text itself, any
// other value its text form.
std::string text_of(const Json& in, const char* key) {
  auto it = in.find(key);
  if (it == in.end() || it->is_null()) return "";
  return it->is_string() ? it->get<std::string>() : core::json::text_form(*it);
}

// A null reader counts as an empty text, which the parser refuses, so an action that gets here has
// to bring at least {}.
Json object_body(const BodyReader& body, const char* what) {
  Json in = core::json::parse(body ? body() : std::string());
  if (!in.is_object()) throw core::Error("TypeError", std::string("the ") + what + " request is a JSON object");
  return in;
}

Json server_status() {
  const auto rec = server_conf();
  if (!rec) return Json{{"connected", false}};
  Json out{{"connected", true}};
  for (const char* k : {"protocol", "host", "port", "user", "folder"}) {
    // read_record accepts any JSON value, so a stored list or text can get here too; find is only
    // called on an object, and other kinds give null for every member.
    auto it = rec->is_object() ? rec->find(k) : rec->end();
    out[k] = rec->is_object() && it != rec->end() ? *it : Json(nullptr);
  }
  // Whether a key file is used, never its path; the password and the
  // fingerprint stay out.
  const Json* key = rec->is_object() && rec->contains("key") ? &(*rec)["key"] : nullptr;
  out["key"] = key && key->is_string() && !key->get<std::string>().empty();
  out["plain"] = rec->is_object() && rec->value("protocol", Json()) == "ftp";
  return out;
}

std::string site_host(const Json& in) {
  std::string h = core::text::strip(text_of(in, "host"));
  if (h.find("://") == std::string::npos) h = "https://" + h;
  return host_of(h);
}

// The stored header of a site: an object whose name and value are
// non-empty texts (the rule the crawl job's reader applies too).
std::optional<Json> allow_setting(const std::string& host) {
  auto v = read_record(allow_item(host));
  if (!v || !v->is_object()) return std::nullopt;
  for (const char* key : {"name", "value"}) {
    auto it = v->find(key);
    if (it == v->end() || !it->is_string() || it->get<std::string>().empty()) return std::nullopt;
  }
  return v;
}

Json allow_status(const std::string& host) {
  const auto conf = allow_setting(host);
  if (!conf)
    return Json{{"ok", true}, {"set", false}, {"host", host}, {"bot_page", std::string(vekra_access::BOT_PAGE)}};
  const std::string name = (*conf)["name"].get<std::string>(), value = (*conf)["value"].get<std::string>();
  Json rules = Json::array();
  for (const auto& r : vekra_access::rules(host, name, value))
    rules.push_back(Json{{"key", r.key}, {"title", r.title}, {"text", r.text}});
  return Json{{"ok", true},    {"set", true},    {"host", host},
              {"name", name},  {"value", value}, {"bot_page", std::string(vekra_access::BOT_PAGE)},
              {"rules", rules}};
}

}  // namespace

// The function-local static is handed out by reference, so an assignment replaces the check for
// the whole process until it is put back.
ServerCheck& server_check() {
  static ServerCheck c = [](const Json& record) { return vekra_export::check(record); };
  return c;
}

std::optional<Json> server_conf() { return read_record(ctx().UPLOAD_ITEM); }

// status and forget return before the body is read, so they work with a null reader. Any other
// action is carried out as a connect: shape the record, check it, keep it, then answer from the
// store.
Json server(const std::string& action, const BodyReader& body) {
  if (action == "status") return server_status();
  if (action == "forget") {
    connector_secrets().del(ctx().UPLOAD_ITEM);
    return Json{{"connected", false}};
  }
  const Json in = object_body(body, "export server");
  Json rec = Json::object();
  // All the members are written, "" where the request has none, so the check finds each key
  // present.
  for (const char* k : {"protocol", "host", "port", "user", "password", "key", "folder"}) {
    // The password is kept exactly as given; white space may belong to it.
    const std::string v = text_of(in, k);
    rec[k] = std::string(k) == "password" ? v : core::text::strip(v);
  }
  Json added;
  try {
    // Only ExitRequest, the refusal with a text for the user, becomes an answer; any other
    // exception goes on to the caller. Nothing has been stored yet, so an earlier connection
    // survives both.
    added = server_check()(rec);
  } catch (const core::ExitRequest& e) {
    return Json{{"ok", false}, {"error", std::string(e.what())}};
  }
  // What the check returns, such as an sftp fingerprint, joins the record before it is stored and
  // would replace a member of the same name.
  if (added.is_object())
    for (const auto& [k, v] : added.items()) rec[k] = v;
  if (!keep_record(ctx().UPLOAD_ITEM, "Vekra export server", rec))
    return Json{{"ok", false}, {"error", "the server answered, but the keychain did not keep the connection"}};
  Json out{{"ok", true}};
  // The answer is read back from the store and not copied from rec, which holds the password.
  const Json status = server_status();
  for (const auto& [k, v] : status.items()) out[k] = v;
  return out;
}

std::string allow_item(const std::string& url_or_host) {
  std::string h = url_or_host;
  if (h.find("://") == std::string::npos) h = "https://" + h;
  return "vekra-allow-" + host_of(h);
}

Json allowlist(const std::string& action, const BodyReader& body) {
  // The body is read for every action, forget included, because it names the site.
  const Json in = object_body(body, "allowlist");
  const std::string host = site_host(in);
  if (host.find('.') == std::string::npos) return Json{{"ok", false}, {"error", "no site"}};
  if (action == "forget") {
    connector_secrets().del(allow_item(host));
    return Json{{"ok", true}, {"set", false}, {"host", host}};
  }
  if (action == "connect") {
    std::string name = core::text::strip(text_of(in, "name"));
    if (name.empty()) name = std::string(vekra_access::HEADER_NAME);
    if (!vekra_access::valid_name(name))
      return Json{{"ok", false}, {"error", "a header name is letters, digits and dashes"}};
    // Every connect makes a new value and overwrites the stored one, so rules set up with the
    // earlier value then have to be renewed.
    const Json setting = {{"name", name}, {"value", vekra_access::new_secret()}};
    const bool stored = keep_record(allow_item(host), "Vekra allowlist header " + host, setting);
    // allow_setting applies the reader's stricter rule, a non-empty name and value, so a header
    // that was stored but could not be used is not reported as set.
    if (!stored || allow_setting(host) != setting)
      return Json{{"ok", false}, {"error", "the keychain did not keep the header"}};
  }
  return allow_status(host);
}

}  // namespace bridge
