/*
 * Answers whether a word from the interface is one the command surface accepts. Job kinds and the
 * short action lists are flat lists searched from start to end, while the store allow-list maps
 * each command word to its own actions. The tables are built on first use and not changed
 * afterwards, so threads can read them without a lock. Their views point at string literals, which
 * live as long as the program. A word that is not listed gives false, not an error.
 */
#include "src/core/words.h"

#include <algorithm>
#include <initializer_list>
#include <map>

namespace shell {

namespace {

// Compares whole words byte for byte, so "Get" or "get " does not match "get".
bool in(std::initializer_list<std::string_view> list, std::string_view w) {
  return std::find(list.begin(), list.end(), w) != list.end();
}

using Allow = std::map<std::string_view, std::vector<std::string_view>, std::less<>>;

// The table is a static local: the language builds it once, even when two threads ask first at the
// same time. Being a map, it is walked in name order whatever order the entries are written in. A
// new action goes into its word's list; a repeated word would be dropped with its actions.
const Allow& allow_list() {
  static const Allow a = {
      {"aiprompts", {"get", "put", "models"}},
      {"alerts", {"get", "read", "dock", "check", "clear", "login", "menubar"}},
      {"analysis", {"get", "add", "delete", "update"}},
      {"chat", {"get", "put", "add", "targets", "remove"}},
      {"clarity", {"get", "pull"}},
      {"cloudflare", {"status", "setup", "pull", "remove"}},
      {"companion", {"get", "on", "off", "send", "notify-on", "notify-off"}},
      {"compare2", {"diff", "redirects", "settings"}},
      {"crawlctl", {"skip", "sample", "exclude"}},
      {"crawldelete", {"delete", "property"}},
      {"crawlsettings", {"get", "put", "aside"}},
      {"csvfile", {"put"}},
      {"cwv", {"get", "check"}},
      {"dataforseo", {"get", "estimate", "prompts"}},
      {"dataimport", {"get", "add", "detect", "forget"}},
      {"drives", {"get", "put"}},
      {"estimate", {"get"}},
      {"exportall", {"get", "make"}},
      {"exportroute", {"get", "put"}},
      {"external", {"get"}},
      {"extract", {"get", "put", "run"}},
      {"files", {"get"}},
      {"follow", {"get", "start", "route", "stop", "tick"}},
      {"ga4archive", {"get", "pull", "report"}},
      {"graph", {"get", "make"}},
      {"gscarchive", {"get", "pull", "report"}},
      {"gsheet", {"make"}},
      {"history", {"get"}},
      {"imgsample", {"get"}},
      {"international", {"get"}},
      {"issuediff", {"get"}},
      {"leftovers", {"stop"}},
      {"linkops", {"get"}},
      {"links", {"get", "plan", "off"}},
      {"linkscore", {"get", "make"}},
      {"localseo", {"get", "estimate", "grid", "collect", "listings"}},
      {"location", {"get", "set", "check"}},
      {"market", {"get", "run", "moved", "estimate", "settings", "discover", "pending"}},
      {"news", {"get", "refresh"}},
      {"notify", {"send"}},
      {"online",
       {"status", "start", "link", "unlink", "sync", "auto", "autodown", "send", "keys", "bring", "offered", "crawls",
        "storage", "apikeys", "apikey-create", "apikey-revoke"}},
      {"pagefacts", {"get"}},
      {"plan", {"get", "put"}},
      {"prefs", {"get", "put", "restore"}},
      {"problem", {"list", "make"}},
      {"report", {"get", "make", "pack"}},
      {"robots", {"get", "put", "explain", "delete"}},
      {"schedule", {"get", "put", "run", "stop", "skip", "postpone", "delete", "due"}},
      {"sharefile", {"plan", "look"}},
      {"siteaccess", {"get", "put", "delete"}},
      {"sitemap", {"get", "make"}},
      {"sitescompare", {"get"}},
      {"slots", {"get"}},
      {"tracked", {"get", "put", "pull"}},
      {"urllist", {"put"}},
      {"videos", {"get"}},
      {"xlsx", {"make", "drive"}},
  };
  return a;
}

}  // namespace

// Returned by reference to the one static list, so callers may keep the reference but cannot
// change the list.
const std::vector<std::string_view>& job_kinds() {
  static const std::vector<std::string_view> k = {
      "crawl", "resume", "recheck", "aireview", "refetch", "import", "sfcrawl", "backlinks", "prompts",
      "botview", "publish", "share", "install", "logs", "send", "sync", "link"};
  return k;
}

bool is_job_kind(std::string_view kind) {
  const auto& k = job_kinds();
  return std::find(k.begin(), k.end(), kind) != k.end();
}

// "resume" is both a signal action and a job kind. The two lists are separate, so being allowed in
// one says nothing about the other.
bool is_signal_action(std::string_view a) { return in({"stop", "later", "next", "pause", "resume"}, a); }
bool is_range_action(std::string_view a) { return in({"status", "update"}, a); }
bool is_dashboard_action(std::string_view a) { return in({"get", "put"}, a); }
bool is_tracker_action(std::string_view a) { return in({"status", "connect", "forget"}, a); }
bool is_project_action(std::string_view a) { return in({"get", "put"}, a); }
// These actions carry their subject in the word itself, so the hyphenated form must match as a
// whole: "google-connect" is accepted and "connect" is not.
bool is_connection_action(std::string_view a) {
  return in({"status", "google-connect", "google-properties", "google-disconnect", "key-set", "key-test",
             "key-delete", "site-set"},
            a);
}

// Both words must fit together: "follow" with "tick" passes, "follow" with "delete" fails although
// other words list "delete", and "crawl" fails with any action because it is a job kind and not a
// store word.
bool store_allows(std::string_view cmd, std::string_view action) {
  auto it = allow_list().find(cmd);
  if (it == allow_list().end()) return false;
  return std::find(it->second.begin(), it->second.end(), action) != it->second.end();
}

size_t store_words() { return allow_list().size(); }

// Gives copies of the action lists, so a caller may sort or change its result without touching the
// table. The views inside stay valid because they point at literals.
std::vector<StoreWord> store_list() {
  std::vector<StoreWord> out;
  out.reserve(allow_list().size());
  for (const auto& [word, actions] : allow_list()) out.push_back(StoreWord{word, actions});
  return out;
}

}  // namespace shell
