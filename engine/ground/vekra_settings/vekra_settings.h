// Crawl settings: the file crawl-settings.json in the data folder, its
// validation, the settings that apply to one property, and the arguments of
// the engine's crawl command made from them.
//
// The file holds {"version": 1, "exclude": [patterns], "defaults": {name:
// value}, "properties": {host: {name: value}}}. Only save writes it, always
// atomically; load tolerates what older or newer writers left. The file is
// not locked: of two saves at once the last one wins. All functions are
// re-entrant; none keeps state.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace vekra_settings {

using core::Json;

// ---- The crawl pace, in URLs per second --------------------------------------------
// Every crawl of a site, its resume and its refetch run at pace(asked, own_site);
// the crawler itself never goes above OWN_SITE_RPS, whoever starts it.
inline constexpr double RPS_FLOOR = 0.1;
inline constexpr double MAX_RPS = 3.0;
inline constexpr double OWN_SITE_RPS = 50.0;
// The pace a crawl runs at when `asked` is asked for: at least RPS_FLOOR and at
// most MAX_RPS, or OWN_SITE_RPS on a site its owner confirmed is theirs. A
// value that is not a number gives the floor.
double pace(double asked, bool own_site);

enum class Kind { Number, Boolean, Integer, List, Text, Object };

struct Key {
  const char* name;
  Kind kind;
  const char* help;
};

// The 31 crawl settings in their fixed order.
const std::vector<Key>& KEYS();
const Key* key(const std::string& name);

// The user-agent keys a crawl may run with, in their fixed order:
// "vekrabot", the keys of the user-agent table, "custom".
inline constexpr std::array<std::string_view, 28> AGENT_KEY_LIST = {
    "vekrabot",      "googlebot",       "googlebot-desktop",  "bingbot",     "bingbot-mobile",
    "applebot",      "duckduckbot",     "yandexbot",          "baiduspider", "gptbot",
    "oai-searchbot", "chatgpt-user",    "claudebot",          "claude-user", "perplexitybot",
    "perplexity-user", "meta-externalagent", "ccbot",         "ahrefsbot",   "semrushbot",
    "screamingfrog", "chrome",          "chrome-phone",       "safari",      "safari-iphone",
    "firefox",       "edge",            "custom"};
// The same keys as texts.
const std::vector<std::string>& AGENT_KEYS();

// The colours a property may take, and the profile names a property may use.
const std::vector<std::string>& PALETTE();
const std::vector<std::string>& PROFILE_NAMES();

std::filesystem::path path(const std::filesystem::path& data);
// The name of the data folder's lock that every write of the file holds.
inline constexpr std::string_view LOCK = "crawl-settings";

// The empty settings: {"version": 1, "exclude": [], "defaults": {},
// "properties": {}}.
Json empty();

// Reads the file (missing: the empty settings). Throws core::Error kind
// "ValueError" for text that is not UTF-8 JSON or not an object, and passes
// operating-system failures on.
Json load(const std::filesystem::path& data);

// Why a crawl refuses to start over a settings file load cannot read, as one
// sentence: "crawl-settings.json cannot be read: " and `why`, then the file's
// full path and the two ways out (mend it, or move it aside and crawl with
// the defaults, losing the exclusions and per-property settings it holds).
std::string unreadable_sentence(const std::filesystem::path& data, const std::string& why);

// Moves an unreadable settings file aside, beside it as
// "crawl-settings.json.broken" (where save keeps one too; ".broken-2",
// ".broken-3"… when that name is taken, so none is overwritten), so crawls go on
// with the defaults; the damaged text is kept for the user to mend. Returns
// the new path. Throws core::ExitRequest when there is no settings file or
// it reads soundly (nothing to move), and passes operating-system failures on.
std::filesystem::path move_aside(const std::filesystem::path& data);

// The problems of the settings, each beginning with where it lies; empty
// when sound.
std::vector<std::string> validate(const Json& settings);

// The rule of one setting: its message, or nothing when the value is sound.
std::optional<std::string> check_one(const std::string& name, const Json& value);

// Validates, then writes the four members atomically (two-space indent,
// non-ASCII kept). Throws core::Error "ValueError" with the problems joined
// by "; " and writes nothing when there are problems.
void save(const std::filesystem::path& data, const Json& settings);

// One read-modify-write under the lock: loads the file (as load, whose
// failures pass on), hands the settings to change, and, when change returns
// true, validates and saves them (as save: problems throw and nothing is
// written). A throw from change writes nothing. Returns the settings as the
// file then holds them. Not to be called with the lock held (the lock is not
// re-entrant).
Json update(const std::filesystem::path& data, const std::function<bool(Json&)>& change);

// The settings that apply to a property: {"lighthouse": true}, then the
// defaults, then the property's own; exclude always present; rps capped at
// MAX_RPS unless own_site is true.
Json for_property(const Json& settings, const std::string& host);

// The arguments of the engine's crawl command for a URL and the settings
// that apply to its property.
std::vector<std::string> bridge_args(const std::string& url, const Json& eff);

// Platform profiles on a property. Each returns {"exclude": [patterns],
// "sitemap_fallbacks": [paths], "rps": the new rate cap or null}.
//
// apply_profile adds what the profile has and the property lacks, lowers the
// property's rate to the profile's when that is lower, and records a receipt
// in `platform` ({"name", "applied" (Chicago date), "version", "strict",
// "exclude", "sitemap_fallbacks", "rps": [before, after] or null}). A profile
// already recorded is removed first. With dry_run the settings are left
// unchanged. Throws core::Error "ValueError" for an unknown profile name.
Json apply_profile(Json& settings, const std::string& host, const std::string& name, bool strict = false,
                   bool dry_run = false);
// Takes away what the receipt added and is still there (the rate only while
// it is still the one set), and the receipt.
Json remove_profile(Json& settings, const std::string& host);
// What a newer revision of the recorded profile adds, applied and recorded
// with the new version; empty when the profile is unknown or not newer.
Json profile_update(Json& settings, const std::string& host);

}  // namespace vekra_settings
