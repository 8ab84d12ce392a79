// Fixed values the bridge's operations share: crawl naming and comparison,
// pace and user agents, child engines and post-crawl stages, crawls at once
// and memory, stored secret items, sites, reports, schedules and tools.
// Values that depend on the environment or the platform at start are fields
// of the context (base.h), with their defaults here. Pure data; thread-safe.
#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "vekra_settings/vekra_settings.h"

namespace bridge {

using sv = std::string_view;

// ---- Crawl naming, comparison and recovery -------------------------------
inline constexpr std::array<sv, 5> COMPARE_KINDS = {"crawl", "sample", "sections", "list", "watch"};
inline constexpr std::array<sv, 4> COMPARE_STATES = {"done", "stopped", "limit", "interrupted"};
inline constexpr std::array<unsigned char, 8> JOURNAL_MAGIC = {0xd9, 0xd5, 0x05, 0xf9,
                                                               0x20, 0xa1, 0x63, 0xd7};

// ---- Crawl pace and user agents -----------------------------------------
// The bounds have one home, the crawl settings (pace() applies them).
using vekra_settings::MAX_RPS;
using vekra_settings::OWN_SITE_RPS;
// The agent keys have one home, the crawl settings (which judge them too).
inline constexpr const auto& AGENT_KEYS = vekra_settings::AGENT_KEY_LIST;

// ---- Child engines and post-crawl stages ----------------------------------
// Seconds a child may stay silent before it is ended as stalled.
inline constexpr std::array<std::pair<sv, int>, 3> QUIET_S = {
    {{"vekra_render", 900}, {"vekra_fetch", 900}, {"vekra_lighthouse", 1200}}};
inline constexpr std::array<sv, 6> POST_STEPS = {"rendering",   "extra requests", "Lighthouse",
                                                 "data sources", "log file",      "checks"};

// ---- Crawls at once and memory ---------------------------------------------
inline constexpr int AT_ONCE_DEFAULT = 2;
inline constexpr int AT_ONCE_MAX = 4;
inline constexpr int MEM_DEFAULT_OFF = 600;  // MB at peak without rendering
inline constexpr int MEM_DEFAULT_ON = 1800;  // MB at peak with rendering
inline constexpr int MEM_KEEP = 30;

// ---- Resume with changes -------------------------------------------------------
inline constexpr std::array<std::pair<sv, sv>, 4> RESUME_SKIP = {{
    {"images", R"(\.(png|jpe?g|jfif|gif|webp|avif|svg|ico|bmp|tiff?|heic)(\?|$))"},
    {"css", R"(\.css(\?|$))"},
    {"js", R"(\.m?js(\?|$))"},
    {"pdf", R"(\.pdf(\?|$))"},
}};

// ---- Stored secret items (item names, not secrets) -----------------------------
struct KeychainMove {
  sv from, to, label;
};
inline constexpr std::array<KeychainMove, 4> KEYCHAIN_MOVES = {{
    {"twq-jira", "vekra-jira", "Vekra Jira"},
    {"twq-upload", "vekra-upload", "Vekra export server"},
    {"twq-mirror-token", "vekra-mirror-token", "Vekra mirror token"},
    {"twq-ask-key", "vekra-ask-key", "Vekra AI key"},
}};
inline constexpr sv JIRA_ITEM_DEFAULT = "vekra-jira";
inline constexpr sv UPLOAD_ITEM_DEFAULT = "vekra-upload";
inline constexpr sv COMPANION_KEY = "vekra-companion-key";

// ---- Crawls folder location ---------------------------------------------------------
// The macOS wording; elsewhere "this Mac" reads "this PC" (see init).
inline constexpr std::array<std::pair<sv, sv>, 4> WHERE_SAY_MAC = {{
    {"local", ""},
    {"drive",
     "On a drive plugged into this Mac: fine while it is plugged in. Unplugged, its crawls do not "
     "show and new ones go to this Mac."},
    {"network",
     "On the network (a NAS or a shared folder). A crawl is a database written many times a "
     "second: over the network it is slow, and a dropped connection can damage it. Keep crawls on "
     "this Mac and send copies to the NAS with Export."},
    {"cloud",
     "In a folder that Google Drive, OneDrive, Dropbox or iCloud syncs. They lock and copy files "
     "while Vekra writes them, which can damage a crawl. Keep crawls on this Mac and save copies "
     "there with Export."},
}};

// ---- IndexNow ------------------------------------------------------------------------
inline constexpr sv INDEXNOW_ENDPOINT_DEFAULT = "https://api.indexnow.org/indexnow";
inline constexpr std::array<std::pair<int, sv>, 4> INDEXNOW_CODES = {{
    {400, "the request was not valid"},
    {403, "the key was not accepted: IndexNow did not find it in the site's key file"},
    {422, "the URLs do not belong to the site, or the key does not match it"},
    {429, "too many requests for now"},
}};
inline constexpr std::array<std::pair<sv, sv>, 4> INDEXNOW_KINDS = {{
    {"sample", "Sample Crawl"},
    {"sections", "Specific Folders crawl"},
    {"watch", "watch crawl"},
    {"list", "URL List crawl"},
}};

// ---- Sites and sub-domains --------------------------------------------------------
inline constexpr std::array<sv, 56> SUB_WORDS = {
    "www",      "blog",     "shop",     "store",     "app",    "help",    "support", "docs",
    "news",     "m",        "mobile",   "en",        "fr",     "de",      "es",      "it",
    "uk",       "us",       "ca",       "careers",   "jobs",   "about",   "community", "forum",
    "learn",    "academy",  "events",   "investors", "ir",     "press",   "media",   "portal",
    "my",       "account",  "login",    "partners",  "partner", "developer", "developers", "api",
    "status",   "go",       "info",     "web",       "beta",   "new",     "old",     "staging",
    "dev",      "test",     "mail",     "email",     "cdn",    "static",  "images",  "img"};
inline constexpr sv TECH =
    R"((^|[.-])(api|apis|dev|qa|stg|stage|staging|uat|test|sandbox|admin|internal|vpn|mail|smtp|mx|cdn|static|img|images|assets|sso|auth|login)([.-]|\d|$)|service|admin)";
inline constexpr std::array<sv, 17> SUFFIX2 = {
    "co.uk", "org.uk", "ac.uk",  "gov.uk", "com.au", "net.au", "org.au", "co.nz", "co.jp",
    "co.za", "com.br", "com.mx", "com.tr", "co.in",  "com.sg", "com.hk", "co.kr"};

// ---- The maker's online services (base addresses are settings, see init) ------
inline constexpr sv MIRROR_DEFAULT = "https://mirror.vekra.app";
inline constexpr sv ACCOUNT_DEFAULT = "https://account.vekra.app";
inline constexpr sv ACCOUNT = "app";

// ---- Core Web Vitals ------------------------------------------------------------------
inline constexpr int CWV_GROUPS = 20;
inline constexpr int CWV_URLS = 50;
inline constexpr std::array<sv, 5> CRUX_METRICS = {
    "largest_contentful_paint", "interaction_to_next_paint", "cumulative_layout_shift",
    "first_contentful_paint", "experimental_time_to_first_byte"};
struct CwvLimit {
  sv metric;
  double good, needs_improvement;
};
inline constexpr std::array<CwvLimit, 3> CWV_LIMITS = {
    {{"lcp", 2500, 4000}, {"inp", 200, 500}, {"cls", 0.1, 0.25}}};
inline constexpr std::array<std::pair<sv, sv>, 3> CWV_NAMES = {
    {{"lcp", "LCP"}, {"inp", "INP"}, {"cls", "CLS"}}};
inline constexpr std::array<sv, 3> GRADES = {"Good", "Needs improvement", "Poor"};

// ---- Problem report -------------------------------------------------------------------
inline constexpr std::array<sv, 6> PROBLEM_FILES = {"crawl.log", "crawl.log.1", "job.json",
                                                    "phase.json", "ledger.json",
                                                    "checks_progress.json"};
inline constexpr std::array<sv, 7> PROBLEM_NOT = {"crawl.sqlite", "bodies", "secrets", "keychain",
                                                  "online.json", ".sqlite", ".zst"};

// ---- Search data, dashboards, tools --------------------------------------------------
inline constexpr int GA4_MONTHS = 15;
inline constexpr int TRACKED_MAX = 25;
inline constexpr int MAX_DASHBOARDS = 10;
inline constexpr std::array<std::pair<sv, sv>, 7> ROBOT_AGENTS = {{
    {"Googlebot", "Googlebot"},
    {"Bingbot", "bingbot"},
    {"GPTBot", "GPTBot"},
    {"OAI-SearchBot", "OAI-SearchBot"},
    {"ClaudeBot", "ClaudeBot"},
    {"PerplexityBot", "PerplexityBot"},
    {"Google-Extended", "Google-Extended"},
}};
inline constexpr int FILES_MAX = 300;
inline constexpr std::array<sv, 3> EXTRACT_KINDS = {"xpath", "css", "regex"};
inline constexpr std::array<sv, 5> EXTRACT_OUT = {"text", "html", "inner", "attr", "count"};

// ---- Comparisons and link reports ----------------------------------------------------
inline constexpr std::array<sv, 35> STOPW = {
    "a",   "an",   "and", "the",  "of",   "to",   "in",   "for",  "on",  "with", "by",   "at",
    "from", "or",  "is",  "are",  "be",   "your", "our",  "you",  "we",  "it",   "this", "that",
    "www", "com",  "html", "htm", "php",  "aspx", "index", "page", "pages", "en", "us"};
inline constexpr sv DOWNLOAD_TYPES =
    R"(^(application/(pdf|zip|x-zip|gzip|x-gzip|x-tar|x-7z|x-rar|vnd\.|msword|octet-stream|epub)|audio/|video/|font/))";
inline constexpr std::array<int, 4> REFUSED = {401, 403, 429, 999};

// ---- Scheduler, notifications, open at login -----------------------------------------
inline constexpr sv SCHED_LABEL = "app.vekra.scheduler";
inline constexpr sv SCHED_TASK = "Vekra\\scheduler";
inline constexpr sv SCHED_UNIT = "vekra-scheduler";
inline constexpr std::array<sv, 4> EVERY = {"daily", "weekly", "weeks", "monthly"};
inline constexpr std::array<sv, 5> SOUNDS = {"Glass", "Hero", "Ping", "Purr", "Submarine"};
inline constexpr std::array<std::pair<sv, sv>, 5> WIN_SOUNDS = {{
    {"Glass", "Windows Notify.wav"},
    {"Hero", "tada.wav"},
    {"Ping", "ding.wav"},
    {"Purr", "Windows Background.wav"},
    {"Submarine", "chimes.wav"},
}};
inline constexpr std::array<std::pair<sv, sv>, 5> LINUX_SOUNDS = {{
    {"Glass", "complete"},
    {"Hero", "bell"},
    {"Ping", "message"},
    {"Purr", "message-new-instant"},
    {"Submarine", "dialog-information"},
}};
inline constexpr sv LOGIN_LABEL = "app.vekra.companion";

// ---- Remote view and shared links -----------------------------------------------------
inline constexpr sv COMPANION_FORMAT = "vekra-companion-1";
inline constexpr sv FOLLOW_FORMAT = "vekra-follow-1";
inline constexpr int FOLLOW_DAYS = 7;
inline constexpr int BAD_MAX = 100;

// ---- Paid data sources ------------------------------------------------------------------
inline constexpr sv DFS_WARNING =
    "An estimate for information only. The prices and the charges are DataForSEO's, a "
    "third-party service, billed to your own DataForSEO account: Vekra Labs does not set them, "
    "receive them or answer for them. We use DataForSEO every day ourselves. Vekra stops asking "
    "once the cap you set is reached.";

// ---- News feeds (hosts are settings; paths fixed) ----------------------------------------
inline constexpr std::array<std::pair<sv, sv>, 3> NEWS_SRC_DEFAULT = {{
    {"status", "https://status.search.google.com/incidents.json"},
    {"blog", "https://developers.google.com/static/search/blog/feed.xml"},
    {"docs", "https://developers.google.com/search/updates/search_docs_updates.rss"},
}};

// ---- Outside desktop crawler (macOS) ------------------------------------------------------
inline constexpr sv SF_APP = "/Applications/Screaming Frog SEO Spider.app";
inline constexpr sv SF_LAUNCHER = "Contents/MacOS/ScreamingFrogSEOSpiderLauncher";

}  // namespace bridge
