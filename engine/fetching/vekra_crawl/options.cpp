/*
 * Turns an argument vector and the environment into the settings of one crawl, and an Args back
 * into an argument vector. One option table serves the parser, the help text and to_argv, but an
 * option's value travels only through its own lines in to_argv, from_argv and parse_command_line.
 * Data goes from the arguments to a JSON object, then to Args, then to Opts and RunSettings.
 * check_value refuses bad values while the line is read, and the later steps dereference and split
 * without testing again because of that. The environment comes last, so a wrong command line is
 * reported before a wrong variable.
 */
#include "vekra_crawl/options.h"

#include "vekra_access/vekra_access.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "core/args.h"
#include "core/errors.h"
#include "core/text.h"
#include "vekra_crawl/urls.h"

namespace vekra_crawl {
namespace {

// Flag takes no value, Value takes one, and Values may be repeated and collects a list.
enum class Arg { Flag, Value, Values };

// One row of the option table. The name without its leading dashes, and with _ for -, is the JSON
// member that from_argv and to_argv use: --max-depth becomes max_depth.
struct Option {
  std::string_view name;
  Arg arg;
  std::string_view metavar;
  std::string_view help;
};

// Every option, in the order --help lists them and to_argv writes them.
constexpr Option OPTIONS[] = {
    {"--rps", Arg::Value, "N", "requests per second (default 3.0; 0.1 to 50)"},
    {"--max", Arg::Value, "N", "at most this many URLs (0: no limit)"},
    {"--sample", Arg::Value, "N", "N pages of each page group instead of the whole site"},
    {"--sections", Arg::Value, "LIST", "folders to crawl, comma separated, for example /blog/,/products/"},
    {"--compare", Arg::Value, "FOLDER",
     "an earlier crawl of the same site: each URL is compared with it as it is fetched"},
    {"--external", Arg::Flag, "",
     "also ask each linked address on other sites once, for the broken and redirected external link checks"},
    {"--agent", Arg::Value, "KEY", "the user agent key (default vekrabot)"},
    {"--ua", Arg::Value, "TEXT", "the text of a custom user agent (with --agent custom)"},
    {"--chrome", Arg::Flag, "", "fetch with Chrome: every page asked by Chrome, and rendered"},
    {"--from-sitemaps", Arg::Flag, "", "add the URLs of the site's XML sitemaps to the queue"},
    {"--seeds", Arg::Value, "FILE", "a file of URLs of this site to add to the queue"},
    {"--seeds-title", Arg::Flag, "", "the first line of the --seeds file is a title"},
    {"--list", Arg::Value, "FILE", "watch mode: a file of URLs to fetch, no discovery"},
    {"--list-title", Arg::Flag, "", "the first line of the --list file is a title, not an address"},
    {"--include", Arg::Values, "PATTERN",
     "crawl only pages whose address matches this pattern (a regular expression; repeat for more)"},
    {"--exclude", Arg::Values, "PATTERN", "never crawl addresses that match this pattern (repeat for more)"},
    {"--skip-link-positions", Arg::Value, "LIST",
     "links in these positions are recorded, not followed: menu, footer, filters (comma separated)"},
    {"--sitemap", Arg::Values, "URL",
     "an XML sitemap to read besides the ones robots.txt declares (repeat for more)"},
    {"--sitemap-fallback", Arg::Values, "PATH",
     "a path tried after /sitemap_index.xml and /sitemap.xml when robots.txt names no XML sitemap "
     "(repeat for more)"},
    {"--max-depth", Arg::Value, "N", "clicks from the start page at most (0: no limit)"},
    {"--skip", Arg::Value, "LIST", "kinds of files not fetched, comma-separated: images,css,js,pdf"},
    {"--drop-params", Arg::Flag, "", "leave the ?query out of page addresses"},
    {"--follow-nofollow", Arg::Flag, "", "follow rel=nofollow links too"},
    {"--rewrite", Arg::Values, "P=>R",
     "rewrite page addresses: PATTERN=>REPLACEMENT (a regular expression; repeat for more)"},
    {"--lowercase", Arg::Flag, "", "lowercase page addresses"},
    {"--max-url-length", Arg::Value, "N", "leave out addresses longer than this (0: no limit)"},
    {"--max-query", Arg::Value, "N", "leave out addresses with more ?parameters than this (0: no limit)"},
    {"--max-per-folder", Arg::Value, "N", "at most this many pages under each first folder (0: no limit)"},
    {"--order", Arg::Value, "pages|depth",
     "pages (the default): the HTML pages first, then the resources they use; "
     "depth: both together, nearest the start URL first"},
    {"--resume", Arg::Flag, "", "continue the crawl in this folder's crawl.sqlite with its stored options"},
    {"--no-discover", Arg::Flag, "", "with --resume: fetch the queued URLs only and queue nothing new"},
    {"--help", Arg::Flag, "", "show this help and exit"},
};

// Declared ahead because table() stores it as a rule, while its body needs helpers defined further
// down.
void check_value(const core::args::Arg& a, const std::string& v);

// The option table: START and OUT, and any further positional argument
// kept for the count check after the line is read (so that --help still
// shows the help).
const core::args::Table& table() {
  // Built on the first call and kept for the life of the program, so the returned reference stays
  // valid; the language makes this first call safe between threads.
  static const core::args::Table t = [] {
    namespace a = core::args;
    a::Table t;
    t.prog = "vekra-engine vekra_crawl";
    // --help is a row of OPTIONS and is read as an ordinary flag, which lets from_argv decide what
    // it means for the rest of the line.
    t.help_option = false;
    t.options_word = "[options]";
    // START and OUT are optional to the parser and default to null; from_argv counts them itself.
    // "more" is given no metavar here, and help_text prints only positionals that have one.
    t.args = {a::meta(a::opt_pos("start", nullptr), "START"), a::meta(a::opt_pos("out", nullptr), "OUT"),
              a::repeat("more")};
    for (const auto& o : OPTIONS) {
      const std::string name(o.name), help(o.help);
      // A text option defaults to null and not to an empty text, so that from_argv can tell an
      // option left out from one given as "".
      a::Arg arg = o.arg == Arg::Flag ? a::flag(name, help) : o.arg == Arg::Values ? a::repeat(name, help)
                                                                                   : a::text(name, nullptr, help);
      arg.metavar = std::string(o.metavar);
      t.args.push_back(std::move(arg));
    }
    // Every argument that does not begin with "--" is a positional one.
    t.rules.dash_values = true;
    // Words the parser's problems for the user. For --bogus=1 only --bogus is named; without a "="
    // find returns npos and substr keeps the whole text.
    t.rules.words = [](const a::Problem& p) -> std::string {
      switch (p.what) {
        case a::Problem::Unknown:
          return "unknown option " + p.given.substr(0, p.given.find('=')) +
                 " (vekra-engine vekra_crawl --help lists them)";
        case a::Problem::NoValue: return p.name + " needs a value";
        case a::Problem::ValueGiven: return p.name + " takes no value";
        default: return p.text;
      }
    };
    t.rules.refuse = [](const std::string& problem) { throw core::UsageError(problem); };
    t.rules.check = check_value;
    return t;
  }();
  return t;
}

// Strips spaces and the characters from tab to carriage return at both ends. The result is a view
// into the caller's text and must not outlive it; a blank text gives an empty view.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || (s.front() >= '\t' && s.front() <= '\r'))) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || (s.back() >= '\t' && s.back() <= '\r'))) s.remove_suffix(1);
  return s;
}

// Splits at commas, trims each piece and drops the empty ones: " /blog/, ,/shop/ " gives /blog/
// and /shop/.
std::vector<std::string> comma_pieces(std::string_view v) {
  std::vector<std::string> out;
  size_t start = 0;
  // The piece after the last comma is handled by taking the end as its comma: for "a,b" the second
  // pass has start 2 and comma 3, and start 4 then ends the loop.
  while (start <= v.size()) {
    size_t comma = v.find(',', start);
    if (comma == std::string_view::npos) comma = v.size();
    const auto piece = trim(v.substr(start, comma - start));
    if (!piece.empty()) out.emplace_back(piece);
    start = comma + 1;
  }
  return out;
}

// Accepts negative numbers; a caller that cannot use them has to refuse them, as count_of does.
long whole(std::string_view opt, const std::string& v) {
  const auto n = core::text::parse_int(v);
  if (!n) throw core::UsageError(std::string(opt) + ": '" + v + "' is not a whole number");
  return long(*n);
}

// A limit: a whole number, 0 or more (0: none).
long count_of(std::string_view opt, const std::string& v) {
  const long n = whole(opt, v);
  if (n < 0) throw core::UsageError(std::string(opt) + ": '" + v + "' is below 0 (0 means no limit)");
  return n;
}

// Writes the allowed values for a refusal, as in "menu, footer, filters"; the separator is left
// out while the result is still empty.
template <size_t N>
std::string joined(const std::array<std::string_view, N>& a) {
  std::string out;
  for (auto s : a) out += (out.empty() ? "" : ", ") + std::string(s);
  return out;
}

// Asks pattern_error first, so that a bad pattern is refused with the option's name and the
// reason. check_value calls this only for the refusal and drops the Pattern; parse_command_line
// builds the ones that are kept.
Pattern user_pattern(std::string_view opt, const std::string& p) {
  const std::string err = pattern_error(p);
  if (!err.empty())
    throw core::UsageError(std::string(opt) + ": this pattern is not a valid regular expression: " + p + " (" + err +
                           ")");
  return Pattern(p);
}

// An unset and an empty variable both give the fallback. A bad number throws ExitRequest and not
// UsageError, because the command line is not what is wrong.
double env_real(const EnvFn& env, const char* name, double fallback) {
  const auto v = env(name);
  if (!v || v->empty()) return fallback;
  const auto d = core::text::parse_number(*v);
  if (!d) throw core::ExitRequest(std::string(name) + " must be a number of seconds, not '" + *v + "'");
  return *d;
}

// Fills the environment's part of the settings. The switches want one exact text, so
// VEKRA_LIVE=true leaves live off.
void read_env(RunSettings& r, const EnvFn& env) {
  r.live = env("VEKRA_LIVE").value_or("") == "1";
  if (auto v = env("VEKRA_SITE_ACCESS")) {
    // An unreadable value counts as no access settings.
    const auto j = core::json::try_parse(*v);
    // Valid JSON that is not an object, such as a list, also leaves the default empty object in
    // place.
    if (!j.is_discarded() && j.is_object()) r.site_access = j;
  }
  r.robots_draft = env("VEKRA_ROBOTS_DRAFT").value_or("");
  r.robots_ignore = env("VEKRA_ROBOTS_IGNORE").value_or("") == "1";
  r.list_kind = env("VEKRA_LIST_KIND").value_or("") == "list";
  if (auto v = env("VEKRA_ALLOW_SECRET")) {
    // Both members must be texts and the name must not be empty, while the value may be. Otherwise
    // allow_secret stays unset and no error is raised.
    const auto j = core::json::try_parse(*v);
    if (!j.is_discarded() && j.is_object() && j.contains("name") && j["name"].is_string() &&
        !j["name"].get<std::string>().empty() && j.contains("value") && j["value"].is_string())
      r.allow_secret = std::make_pair(j["name"].get<std::string>(), j["value"].get<std::string>());
  }
  r.disk_every = env_real(env, "VEKRA_DISK_EVERY", 30.0);
  r.grow_secs = env_real(env, "VEKRA_GROW_SECS", 60.0);
  // The other way round from the switches above: on when unset, empty or any text but "0".
  r.accept_language = env("VEKRA_ACCEPT_LANGUAGE").value_or("1") != "0";
  r.ssl_cert_file = env("SSL_CERT_FILE").value_or("");
  // libcurl's own proxy variables: through a proxy the names of other sites
  // are the proxy's to look up.
  for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "HTTPS_PROXY", "ALL_PROXY"})
    if (!env(name).value_or("").empty()) r.proxied = true;
  r.time_scale = env_real(env, "VEKRA_TEST_TIME_SCALE", 1.0);
  // Zero is refused as well as negative numbers, since RunSettings::limit multiplies by this
  // value.
  if (!(r.time_scale > 0)) throw core::ExitRequest("VEKRA_TEST_TIME_SCALE must be a number above 0");
}

// Each option's value as it is read, with the crawler's own refusals.
void check_value(const core::args::Arg& a, const std::string& v) {
  // Only judges the value and stores nothing. An option without a branch here accepts any text;
  // --ua is among them, because it can be judged only together with --agent, at the end of
  // parse_command_line.
  const std::string& name = a.name;
  if (name == "--rps") {
    // The range is not checked here: 0.01 is accepted and parse_command_line raises it to 0.1.
    if (!core::text::parse_number(v)) throw core::UsageError("--rps: '" + v + "' is not a number");
  } else if (name == "--max" || name == "--max-depth") {
    count_of(name, v);
  } else if (name == "--sample" || name == "--max-url-length" || name == "--max-query" || name == "--max-per-folder") {
    // Negative values are let through, unlike for --max and --max-depth above.
    whole(name, v);
  } else if (name == "--agent") {
    if (trim(v).empty()) throw core::UsageError("--agent needs a user agent key");
  } else if (name == "--include" || name == "--exclude") {
    user_pattern(name, v);
  } else if (name == "--skip-link-positions") {
    // comma_pieces has dropped the empty pieces, so a value such as "," passes and names no
    // position.
    for (const auto& p : comma_pieces(v))
      if (std::find(POSITIONS.begin(), POSITIONS.end(), p) == POSITIONS.end())
        throw core::UsageError("--skip-link-positions: '" + p + "' is not one of " + joined(POSITIONS));
  } else if (name == "--skip") {
    for (const auto& k : comma_pieces(v))
      if (std::find(SKIP_KINDS.begin(), SKIP_KINDS.end(), k) == SKIP_KINDS.end())
        throw core::UsageError("--skip: '" + k + "' is not one of " + joined(SKIP_KINDS));
  } else if (name == "--rewrite") {
    // The first "=>" divides the two halves, so the replacement may hold another one and the
    // pattern may not: "a=>b=>c" is a and b=>c. An arrow at 0 would mean an empty pattern; an
    // empty replacement is accepted.
    const size_t arrow = v.find("=>");
    if (arrow == std::string::npos || arrow == 0)
      throw core::UsageError("--rewrite: " + v + " is not PATTERN=>REPLACEMENT");
    user_pattern(name, v.substr(0, arrow));
  } else if (name == "--order") {
    // An empty text is refused too, so an empty order in Args can only mean that the option was
    // not given.
    if (v != "pages" && v != "depth") throw core::UsageError("--order is pages or depth, not '" + v + "'");
  }
}

}  // namespace

std::string help_text() {
  // START and OUT are named as they must be given, though --help alone needs neither.
  std::string usage = "usage: " + table().prog;
  for (const auto& a : table().args)
    if (a.positional() && !a.metavar.empty()) usage += " " + a.metavar;
  return usage + " " + table().options_word +
         "\nCrawl a site from START into the crawl folder OUT (created when missing).\n\noptions:\n" +
         core::args::rows(table(), 30) + "\n";
}

// Puts the members that differ from their defaults into a JSON object and lets core::args write
// the line from the table. Each key must match its table name, or from_argv will not find the
// value again.
std::vector<std::string> Args::to_argv() const {
  core::Json v = {{"start", start}, {"out", out}};
  // Zero is left out because from_argv reads a missing number as 0; a negative number is written.
  auto number = [&v](const char* member, long long n) {
    if (n != 0) v[member] = n;
  };
  auto text = [&v](const char* member, const std::string& t) {
    if (!t.empty()) v[member] = t;
  };
  auto flag = [&v](const char* member, bool on) {
    if (on) v[member] = true;
  };
  auto list = [&v](const char* member, const std::vector<std::string>& xs) {
    if (!xs.empty()) v[member] = xs;
  };
  // The optional members are tested for presence and not for their value. A max of 0 must be
  // written, because parse_command_line sets max_given for it and a resume then gives up its
  // stored limit.
  if (rps) v["rps"] = *rps;
  if (max) v["max"] = *max;
  number("sample", sample);
  text("sections", sections);
  if (compare) v["compare"] = *compare;
  flag("external", external);
  if (agent) v["agent"] = *agent;
  if (ua) v["ua"] = *ua;
  flag("chrome", chrome);
  flag("from_sitemaps", from_sitemaps);
  text("seeds", seeds);
  flag("seeds_title", seeds_title);
  // The key follows the option --list, not the field's name.
  text("list", list_file);
  flag("list_title", list_title);
  list("include", include);
  list("exclude", exclude);
  text("skip_link_positions", skip_link_positions);
  list("sitemap", sitemap);
  list("sitemap_fallback", sitemap_fallback);
  number("max_depth", max_depth);
  text("skip", skip);
  flag("drop_params", drop_params);
  flag("follow_nofollow", follow_nofollow);
  list("rewrite", rewrite);
  flag("lowercase", lowercase);
  number("max_url_length", max_url_length);
  number("max_query", max_query);
  number("max_per_folder", max_per_folder);
  text("order", order);
  flag("resume", resume);
  flag("no_discover", no_discover);
  flag("help", help);
  return core::args::to_argv(table(), v);
}

Args Args::from_argv(const std::vector<std::string>& given) {
  // "-h" is the short form of --help, as in every module's usage.
  std::vector<std::string> args = given;
  for (auto& a : args)
    if (a == "-h") a = "--help";
  // Throws core::UsageError for a bad line. After it, an option left out is null for a text, false
  // for a flag and an empty list for a repeatable one, which is what the readers below rely on.
  const core::Json v = core::args::parse(table(), args);
  auto text = [&v](const char* member) { return v[member].is_string() ? v[member].get<std::string>() : std::string(); };
  // Keeps "not given" apart from an empty text: --ua "" has to reach the user-agent check and be
  // refused there, and not pass as if --ua were absent.
  auto maybe = [&v](const char* member) {
    return v[member].is_string() ? std::optional<std::string>(v[member].get<std::string>()) : std::nullopt;
  };
  // Numbers were checked as they were read.
  auto number = [&v](const char* member) -> long long {
    // The dereference holds only because check_value has parsed the same text; a new number option
    // needs a branch there as well.
    return v[member].is_string() ? *core::text::parse_int(v[member].get<std::string>()) : 0;
  };
  auto list = [&v](const char* member) { return v[member].get<std::vector<std::string>>(); };
  Args a;
  a.help = v["help"].get<bool>();
  // START, OUT and the surplus are gathered in the order given, so with three arguments
  // positional[2] is the first one too many and is named in the refusal.
  std::vector<std::string> positional;
  for (const char* member : {"start", "out"})
    if (v[member].is_string()) positional.push_back(v[member].get<std::string>());
  for (auto& p : list("more")) positional.push_back(std::move(p));
  // With --help the count does not matter, so --help works alone.
  if (!a.help && positional.size() != 2)
    throw core::UsageError(positional.size() < 2
                               ? "vekra_crawl needs the start URL and the crawl folder: START OUT [options]"
                               : "vekra_crawl takes two arguments, START and OUT; unexpected: " + positional[2]);
  a.start = text("start");
  a.out = text("out");
  if (v["rps"].is_string()) a.rps = *core::text::parse_number(v["rps"].get<std::string>());
  // Assigned only when given, so that --max 0 stays different from no --max.
  if (v["max"].is_string()) a.max = number("max");
  a.sample = number("sample");
  a.sections = text("sections");
  a.compare = maybe("compare");
  a.external = v["external"].get<bool>();
  a.agent = maybe("agent");
  a.ua = maybe("ua");
  a.chrome = v["chrome"].get<bool>();
  a.from_sitemaps = v["from_sitemaps"].get<bool>();
  a.seeds = text("seeds");
  a.seeds_title = v["seeds_title"].get<bool>();
  a.list_file = text("list");
  a.list_title = v["list_title"].get<bool>();
  a.include = list("include");
  a.exclude = list("exclude");
  a.skip_link_positions = text("skip_link_positions");
  a.sitemap = list("sitemap");
  a.sitemap_fallback = list("sitemap_fallback");
  a.max_depth = number("max_depth");
  a.skip = text("skip");
  a.drop_params = v["drop_params"].get<bool>();
  a.follow_nofollow = v["follow_nofollow"].get<bool>();
  a.rewrite = list("rewrite");
  a.lowercase = v["lowercase"].get<bool>();
  a.max_url_length = number("max_url_length");
  a.max_query = number("max_query");
  a.max_per_folder = number("max_per_folder");
  a.order = text("order");
  a.resume = v["resume"].get<bool>();
  a.no_discover = v["no_discover"].get<bool>();
  return a;
}

// Converts in three steps: Args from the line, then the crawl's settings, then the checks that
// need several values at once. A pattern, list or number is converted here a second time, after
// check_value has accepted it.
CommandLine parse_command_line(const std::vector<std::string>& args, const EnvFn& env) {
  const Args a = Args::from_argv(args);
  CommandLine cl;
  cl.help = a.help;
  // Returns before the start URL, the agent and the environment are looked at. The settings are
  // then plain defaults, so a caller must test help first.
  if (cl.help) return cl;
  RunSettings& r = cl.run;
  Opts& o = cl.opts;
  r.start = a.start;
  r.out = a.out;
  if (a.rps) {
    // The crawler keeps its own bounds, whoever starts it.
    r.rps = vekra_settings::pace(*a.rps, true);
    r.rps_given = true;
  }
  if (a.max) {
    r.max_pages = long(*a.max);
    r.max_given = true;
  }
  // Zero or a negative number leaves sample unset, which means a full crawl.
  if (a.sample > 0) r.sample = long(a.sample);
  r.sections = comma_pieces(a.sections);
  r.compare = a.compare.value_or("");
  r.external = a.external;
  // Without --agent the default key stays; a blank key was refused by check_value.
  if (a.agent) r.agent = std::string(trim(*a.agent));
  r.custom_ua = a.ua;
  r.chrome = a.chrome;
  r.from_sitemaps = a.from_sitemaps;
  r.seeds = a.seeds;
  r.seeds_title = a.seeds_title;
  r.list = a.list_file;
  r.list_title = a.list_title;
  for (const auto& p : a.include) o.include.push_back(Pattern(p));
  for (const auto& p : a.exclude) o.exclude.push_back(Pattern(p));
  for (const auto& p : comma_pieces(a.skip_link_positions)) o.skip_positions.insert(p);
  for (const auto& m : a.sitemap) {
    const auto t = trim(m);
    if (t.substr(0, 7) == "http://" || t.substr(0, 8) == "https://") o.sitemaps.emplace_back(t);
  }
  for (const auto& f : a.sitemap_fallback) {
    const auto t = trim(f);
    // A path without its leading slash, such as wp.xml, is dropped the same way. substr at 0 is
    // valid on an empty view, so a blank entry is dropped too.
    if (t.substr(0, 1) == "/") o.sitemap_fallbacks.emplace_back(t);
  }
  o.max_depth = long(a.max_depth);
  for (const auto& k : comma_pieces(a.skip)) o.skip.insert(k);
  o.drop_params = a.drop_params;
  o.follow_nofollow = a.follow_nofollow;
  for (const auto& rw : a.rewrite) {
    // check_value made sure the arrow is there. For "/old/(.*)=>/new/\1" the pattern is the part
    // before it, and arrow + 2 steps over the two arrow characters.
    const size_t arrow = rw.find("=>");
    o.rewrite.push_back({Pattern(rw.substr(0, arrow)), rw.substr(arrow + 2)});
  }
  o.lowercase = a.lowercase;
  o.max_url_length = long(a.max_url_length);
  o.max_query = long(a.max_query);
  o.max_folder = long(a.max_per_folder);
  // An empty order keeps the default that Opts carries.
  if (!a.order.empty()) o.order = a.order;
  r.resume = a.resume;
  o.no_discover = a.no_discover;

  // Called only to learn whether the address normalises; r.start keeps the text as given.
  if (!normalize(r.start)) throw core::UsageError("the start URL must begin with http:// or https://");
  // The user-agent table decides which keys exist and what a custom one needs.
  try {
    // Called for its refusal, and the result is dropped. The error is thrown again as a
    // UsageError, so a wrong key or a missing custom text ends like any other wrong option.
    if (r.custom_ua) vekra_access::agent(r.agent, std::string_view(*r.custom_ua));
    else vekra_access::agent(r.agent);
  } catch (const core::Error& e) {
    throw core::UsageError(e.what());
  }
  read_env(r, env);
  return cl;
}

}  // namespace vekra_crawl
