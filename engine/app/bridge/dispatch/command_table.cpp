/*
 * Declares the engine's command words as data: each has a name, a kind and its list of arguments,
 * written with the shorthands of core::args. The list is put together on the first call of table()
 * and kept from then on; find_word searches that same list. Declaration order matters, because the
 * parsed record takes its members in the order of a word's arguments. A choice list here makes the
 * parser refuse other values, while an argument without one leaves the judgment to the code behind
 * the word.
 */
#include "app/bridge/dispatch/command_table.h"

#include <algorithm>

#include "vekra_settings/vekra_settings.h"

namespace bridge::dispatch {
namespace {

using core::Json;

using core::args::decimal;
using core::args::flag;
using core::args::integer;
using core::args::one_of;
using core::args::opt_pos;
using core::args::pos;
using core::args::repeat;
using core::args::required;
using core::args::text;

// The generic words of the first family: an action and an optional argument.
const char* const GENERIC[] = {
    "drives",   "exportroute", "extract",       "market",     "graph",     "schedule",
    "report",   "sitemap",     "siteaccess",    "robots",     "linkscore", "exportall",
    "urllist",  "compare2",    "issuediff",     "analysis",   "plan",      "sitescompare",
    "cwv",      "gscarchive",  "ga4archive",    "clarity",    "tracked",   "linkops",
    "aiprompts", "external",   "xlsx",          "notify",     "history",   "csvfile",
    "pagefacts", "crawlsettings", "cloudflare", "dataimport", "crawldelete", "leftovers",
    "companion", "follow",     "alerts",        "dataforseo", "crawlctl",  "imgsample",
    "news",     "chat",        "estimate",      "online",     "problem",   "slots"};

// The action has no choice list, so "drives whatever" parses and the word's own code must refuse
// what it does not know. A missing second argument reads as the empty text, not null.
std::vector<Arg> action_arg() { return {pos("action"), opt_pos("arg", "")}; }

// The defaults tell two cases apart. A text option declared without a default, such as --sections,
// or with nullptr, such as --log, reads null when it is not given; one declared with "" reads as
// the empty text. Code that reads the record relies on this, so changing a default changes what
// "not given" looks like.
std::vector<Arg> crawl_args() {
  return {
      pos("url"),
      decimal("--rps", 3.0),
      integer("--max", 0),
      integer("--sample", 0),
      text("--sections"),
      text("--render", "off", "off, all, or a number of pages to render"),
      flag("--external", "also check links to other sites, once each"),
      flag("--lighthouse", "also run Lighthouse on a page of each page family"),
      decimal("--dataforseo", 0.0,
              "also read DataForSEO after the crawl, stopping at this many US dollars (the person's own account)"),
      flag("--sync-jira", "keep the issues sent to Jira in step with this crawl (Settings, off by default)"),
      one_of(text("--agent", "vekrabot", "the user agent (vekra_access)"), vekra_settings::AGENT_KEYS()),
      text("--ua", "", "the text of a custom user agent"),
      flag("--chrome", "Fetch with Chrome"),
      flag("--ai-review",
           "after the crawl is saved, a local AI model reads HTML pages for the checks that need judgment (off by default)"),
      flag("--from-sitemaps"),
      text("--seeds"),
      flag("--seeds-title"),
      text("--only-list", nullptr, "a file of URLs: crawl these only, nothing they link to"),
      flag("--list-title", "its first line is a title"),
      repeat("--include"),
      repeat("--exclude"),
      integer("--max-depth", 0),
      text("--skip", ""),
      flag("--drop-params"),
      flag("--follow-nofollow"),
      repeat("--rewrite"),
      flag("--lowercase"),
      integer("--max-url-length", 0),
      integer("--max-query", 0),
      integer("--max-per-folder", 0),
      one_of(text("--order", "pages",
                  "pages: the HTML pages first, then the resources they use; depth: both together, nearest the start URL first"),
             {"pages", "depth"}),
      flag("--robots-draft", "obey the site's draft robots.txt (Robots.txt tester) instead of the live file"),
      flag("--ignore-robots", "crawl what robots.txt disallows (a staging site); the checks still judge the live file"),
      flag("--own-site", "the person confirmed the site is theirs: above 3 URL/s allowed"),
      text("--log", nullptr, "a server access log, read after the crawl"),
      text("--skip-groups", "", "check groups left out, comma separated (New crawl, Checks)"),
      repeat("--sitemap", "XML sitemaps added in New crawl, read besides the declared ones"),
      text("--skip-link-positions", nullptr,
           "links in these positions are recorded, not followed: menu, footer, filters (else the settings file)"),
  };
}

// Adds the words one by one. A new word needs a name not used before, since find_word stops at the
// first match, and also a route and a place in the help list, which the tests check against this
// table.
std::vector<Word> build() {
  using K = WordKind;
  std::vector<Word> t;
  auto add = [&](std::string name, K kind, std::vector<Arg> args) {
    t.push_back(Word{std::move(name), kind, std::move(args)});
  };
  add("sites", K::Answer, {});
  add("site", K::Answer, {pos("host")});
  add("icon", K::Answer, {pos("host")});
  add("subdomains", K::Answer, {pos("host")});
  add("update-check", K::Answer, {});
  add("backlinks", K::Job,
      {pos("run"), required(one_of(text("--provider"), {"ahrefs", "majestic", "moz", "semrush"})),
       integer("--limit", 500)});
  add("prompts", K::Job, {pos("run"), text("--names", ""), integer("--limit", 100), text("--only", "")});
  // The null default of --rps keeps "no speed given" apart from a number, where a new crawl falls
  // back to 3.0.
  add("resume", K::Job, {pos("run"), decimal("--rps", nullptr), text("--agent"), text("--changes")});
  add("aireview", K::Job, {pos("run")});
  add("recheck", K::Job, {pos("run"), flag("--sources"), decimal("--dataforseo", 0)});
  add("refetch", K::Job,
      {pos("run"), one_of(text("--which", "failed"), {"failed", "5xx", "4xx", "list"}), text("--urls"),
       repeat("--url"), decimal("--rps", nullptr)});
  add("crawl", K::Job, crawl_args());
  {
    // The mark turns on the tool-name check for this argument. A name that fails it ends with
    // status 1 and its own sentence, not with a usage error.
    Arg tool = pos("tool");
    tool.tool_name = true;
    // Stored under "grade" instead of a member named after the option, and with its sense turned
    // round: left out it gives true, and --no-grade gives false. The --no-bodies flag of share has
    // no such change and is read as no_bodies, false by default.
    Arg grade = flag("--no-grade");
    grade.member = "grade";
    grade.negated = true;
    grade.deflt = true;
    add("import", K::Job,
        {tool, pos("file"), text("--map"), text("--tool-name", ""), text("--inlinks"), text("--export-date"),
         text("--site"), grade, flag("--sync-jira")});
  }
  add("sfcrawl", K::Job, {pos("url"), text("--config", ""), flag("--sync-jira")});
  add("publish", K::Job, {pos("host")});
  add("botview", K::Job, {pos("run"), integer("--sample", 20)});
  add("logs", K::Job, {pos("run"), pos("file"), flag("--rdns")});
  add("ranges", K::Answer, {one_of(pos("action"), {"status", "update"})});
  add("tools", K::Answer,
      {one_of(pos("action"), {"status", "cli-install", "cli-remove", "claude-add", "claude-remove"})});
  add("import-preview", K::Answer, {pos("file"), text("--map")});
  add("variants", K::Answer, {pos("target")});
  add("siteinfo", K::Answer, {pos("target")});
  // Both positionals may be left out, so "export" alone parses, with run and dest null.
  add("export", K::Answer, {opt_pos("run", nullptr), opt_pos("dest", nullptr), flag("--list"), text("--to", "")});
  // Written as an option but required: "ask" without --menu is a usage error. The same holds for
  // --provider of backlinks and --spec of source-search.
  add("ask", K::Answer, {required(text("--menu")), text("--question", ""), flag("--warm")});
  add("chrome", K::Answer, {});
  add("crawl-data", K::CrawlData,
      {pos("run"), text("--view", "", "findings, checks, pages or tickets: the start of that list alone"),
       integer("--limit", 0, "with --view: the most records of the list"),
       text("--check", "", "with --view findings: that check's findings alone")});
  add("page", K::CrawlData, {pos("run"), pos("url")});
  // The tracker is limited to jira here, so "send linear r" is refused by the parser before a job
  // starts.
  add("send", K::Job, {one_of(pos("tracker"), {"jira"}), pos("run"), text("--keys", ""), flag("--preview")});
  add("dashboards", K::Answer, {one_of(pos("action"), {"get", "put"})});
  add("projects", K::Answer, {one_of(pos("action"), {"get", "put"})});
  add("prefs", K::Answer, {one_of(pos("action"), {"get", "put", "restore"}), opt_pos("arg", "")});
  add("source-search", K::Answer, {pos("run"), required(text("--spec"))});
  // These words share one argument form, so a word that needs options or a fixed set of actions
  // has to leave the list and get its own line, or it would be declared twice.
  for (const char* w : GENERIC) add(w, K::Answer, action_arg());
  add("international", K::Answer, action_arg());
  add("localseo", K::Answer, action_arg());
  add("scheduled", K::Answer, {text("--data", "")});
  add("location", K::Answer, {one_of(pos("action"), {"get", "check", "set"}), opt_pos("arg", "")});
  add("connections", K::Answer, {pos("action"), opt_pos("arg", ""), text("--host", "")});
  // Only the action has choices. The name is free text at this point, and bridge::tracker itself
  // refuses any name but "jira".
  add("tracker", K::Answer, {one_of(pos("action"), {"status", "connect", "forget"}), pos("name")});
  add("sync", K::Answer, {one_of(pos("action"), {"push", "pull"}), pos("run")});
  add("share", K::Job,
      {opt_pos("out", ""), text("--name", ""), text("--to", ""), repeat("--crawl"), repeat("--host"),
       text("--portfolio", ""), text("--kind", ""), flag("--no-bodies"), flag("--no-data")});
  add("install", K::Job, {pos("file")});
  add("link", K::Job, {pos("spec")});
  add("links", K::Answer, {one_of(pos("action"), {"get", "plan", "off"}), opt_pos("arg", "")});
  // The argument is required here, unlike in the neighbouring words: "gsheet make" alone is a
  // usage error.
  add("gsheet", K::Answer, {one_of(pos("action"), {"make"}), pos("arg")});
  add("files", K::Answer, {one_of(pos("action"), {"get"}), opt_pos("arg", "")});
  add("videos", K::Answer, {one_of(pos("action"), {"get"}), opt_pos("arg", "")});
  add("sharefile", K::Answer, {one_of(pos("action"), {"plan", "look"}), opt_pos("arg", "")});
  add("running", K::Answer, {});
  add("migrate", K::Answer, {});
  return t;
}

}  // namespace

// The local static is built by the first caller, and the language makes other threads wait for it.
// The vector is not changed afterwards, so references and pointers to its words stay valid while
// the program runs.
const std::vector<Word>& table() {
  static const std::vector<Word> t = build();
  return t;
}

// Compares the whole name with regard to case and gives null for an unknown word, which the caller
// must check. The pointer leads into the static table and is not to be freed.
const Word* find_word(const std::string& name) {
  for (const auto& w : table())
    if (w.name == name) return &w;
  return nullptr;
}


}  // namespace bridge::dispatch
