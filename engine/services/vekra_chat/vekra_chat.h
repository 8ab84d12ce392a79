// Chat notices: the Slack and Microsoft Teams channels that crawl-end and
// site-alert notices go to.
//
// The settings live in "chat.json" of the data folder: the channels (two
// built in, "slack" and "teams", and any added ones), which kinds of notice
// each takes, and routes that send one property's or one portfolio's
// notices to chosen channels. A channel's webhook address is a secret and
// never enters that file: it comes from the variable VEKRA_CHAT_<ID>, the
// key file named by VEKRA_CHAT_KEYFILE, or the secret store. Every operation
// reads the file afresh and keeps no state; nothing here takes a lock.
//
// Refusals meant for the user throw core::ExitRequest with one sentence;
// a damaged settings file throws core::Error. `send` never throws.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"

namespace vekra_chat {

using core::Json;
namespace fs = std::filesystem;

// The built-in channels, one per service; a built-in channel's id is its
// service key.
struct BuiltIn {
  std::string_view id;
  std::string_view item;   // the secret item holding its webhook
  std::string_view label;  // the label stored with that item
};
inline constexpr BuiltIn ITEMS[] = {
    {"slack", "vekra-slack-webhook", "Vekra Slack webhook"},
    {"teams", "vekra-teams-webhook", "Vekra Microsoft Teams webhook"},
};
// The notice kinds; each is also a channel's flag of that name.
inline constexpr std::string_view KINDS[] = {"alerts", "crawls"};

// The services' published webhook host names.
inline constexpr std::string_view SLACK_HOST = "hooks.slack.com";
inline constexpr std::string_view TEAMS_DOMAINS[] = {"logic.azure.com", "webhook.office.com", "api.powerplatform.com",
                                                     "powerautomate.com"};
inline constexpr std::string_view USER_AGENT = "Vekra SEO Platform (+https://vekra.app)";

// "Slack" and "Microsoft Teams"; any other key is returned as given.
std::string name_of(std::string_view service);
bool is_service(std::string_view service);

// What the module takes from the environment, read at the program's edge.
struct Config {
  bool allow_local = false;             // VEKRA_CHAT_ALLOW_LOCAL set and not empty
  std::optional<fs::path> keyfile;      // VEKRA_CHAT_KEYFILE when set and not empty
  std::map<std::string, std::string> vars;  // every VEKRA_CHAT_* variable, by name
  double timeout = 15;                  // seconds per network step of a post
  std::function<double()> clock;        // seconds since 1970; empty: the wall clock
};
// The configuration from the VEKRA_CHAT_* variables of the environment
// (name to value).
Config config(std::map<std::string, std::string> vars);

// ---- Settings and webhook store ----------------------------------------

// The chat settings, normalised ({"channels": [...], "routes": {...}}).
Json prefs(const fs::path& data);
// Applies the web interface's changes (flags, names, routes) and saves.
Json prefs_put(const fs::path& data, const Json& body);
// Replaces "chat.json" in one step (one-space indented, ASCII only).
void save(const fs::path& data, const Json& settings);
bool webhook_ok(const Config& cfg, std::string_view service, std::string_view url);
std::string item_of(std::string_view id);
// The channel's webhook address as found, or empty text.
std::string url_of(const Config& cfg, std::string_view id);

struct KeyFile {
  std::optional<fs::path> path;
  Json object = Json::object();  // empty when missing or damaged
  bool broken = false;           // present but unreadable or not JSON
};
// Throws core::Error when the file holds valid JSON other than an object.
KeyFile keyfile(const Config& cfg);

// ---- Channels ------------------------------------------------------------

// Vets the address, posts a test message, stores the address as a secret
// and appends the channel; returns the settings as saved.
Json add_channel(const Config& cfg, const fs::path& data, const std::string& service, const std::string& name,
                 const std::string& url);
// Drops an added channel, its place in every route and its stored address.
Json remove_channel(const Config& cfg, const fs::path& data, const std::string& cid);
// The channels a notice about `host` goes to, in settings order: the
// property's route, else the first routed portfolio of `_projects.json` in
// `runs` that holds it, else the default channels.
std::vector<Json> targets(const fs::path& data, std::string_view host, const std::optional<fs::path>& runs);

// ---- Messages ------------------------------------------------------------

std::string slack_esc(std::string_view s);
// Slack blocks for "slack", an Adaptive Card 1.4 for every other key.
Json payload(std::string_view service, const std::string& title, const std::vector<std::string>& lines);
// {"ok", "status"?, "error"?}; without `url` the built-in channel's address.
Json post(const Config& cfg, std::string_view service, const std::string& title,
          const std::vector<std::string>& lines, const std::optional<std::string>& url = std::nullopt);

// ---- Notices -------------------------------------------------------------

// Posts the notice to every targeted channel that takes `kind` and has an
// address; one member per channel posted to, plus "error" when it stopped.
Json send(const Config& cfg, const fs::path& data, std::string_view kind, const std::string& title,
          const std::vector<std::string>& lines, std::string_view host = {},
          const std::optional<fs::path>& runs = std::nullopt);
// The crawl-end notice of a crawl summary: title and non-empty lines.
std::pair<std::string, std::vector<std::string>> crawl_lines(const Json& c);

}  // namespace vekra_chat
