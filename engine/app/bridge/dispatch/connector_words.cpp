// The words of the connectors: the connections kept in the secret store,
// the sending to Jira, the connections back end, the chat channels, the
// audit workbook, the share links and the share files.
#include <unistd.h>

#include <iostream>
#include <iterator>
#include <map>
#include <string_view>

#include "app/bridge/connectors/connectors.h"
#include "app/bridge/dispatch/dispatch.h"
#include "core/json.h"
#include "core/json_members.h"
#include "core/out.h"

namespace bridge::dispatch {

namespace {

using core::Json;

// All of standard input, read only when an operation asks for it and with
// no terminal test: these operations read their body themselves.
std::string all_stdin() {
  return std::string((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
}

// The chat module's configuration: every VEKRA_CHAT_* variable.
vekra_chat::Config chat_config() {
  std::map<std::string, std::string> vars;
  for (char** e = environ; e && *e; ++e) {
    std::string_view kv(*e);
    const auto eq = kv.find('=');
    if (eq != std::string_view::npos && kv.starts_with("VEKRA_CHAT_"))
      vars.emplace(std::string(kv.substr(0, eq)), std::string(kv.substr(eq + 1)));
  }
  return vekra_chat::config(std::move(vars));
}

}  // namespace

void install_connector_words(std::vector<Route>& routes) {
  auto set = [&](const std::string& word, Handler h) { set_handler(routes, word, std::move(h)); };
  set("tracker", [](const Json& o) {
    const std::string action = text_opt(o, "action"), name = text_opt(o, "name");
    if (name == "server") core::out::answer(bridge::server(action, all_stdin));
    else if (name == "allowlist") core::out::answer(bridge::allowlist(action, all_stdin));
    else core::out::answer(bridge::tracker(action, name, all_stdin));
  });
  set("send", bridge::job_send);
  set("migrate", [](const Json&) { core::out::answer(Json{{"moved", bridge::migrate_keychain()}}); });
  set("connections", [](const Json& o) {
    core::out::answer(bridge::connections(text_opt(o, "action"), text_opt(o, "arg"), text_opt(o, "host"), all_stdin));
  });
  set("chat", [](const Json& o) {
    core::out::answer(bridge::chat(text_opt(o, "action"), text_opt(o, "arg"), all_stdin, chat_config()));
  });
  set("gsheet",
      [](const Json& o) { core::out::answer(bridge::gsheet(text_opt(o, "arg"), parse_body_json(body_text()))); });
  set("links",
      [](const Json& o) { core::out::answer(bridge::links(text_opt(o, "action"), text_opt(o, "arg"), body_text())); });
  set("link", bridge::job_link);
  set("sharefile", [](const Json& o) {
    core::out::answer(bridge::sharefile(text_opt(o, "action"), text_opt(o, "arg"), body_text()));
  });
  set("share", bridge::job_share);
  set("install", bridge::job_install);
}

}  // namespace bridge::dispatch
