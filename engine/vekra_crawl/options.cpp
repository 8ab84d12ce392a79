/*
 * Turns the argument list and the environment into a CommandLine. One table serves both the help
 * text and the lookup of option names, and its entry says whether a value is read; the chain of
 * name tests then checks and stores that value. Positional arguments are collected on the way and
 * judged after the loop, followed by the user agent and, last, the environment. Bad arguments end
 * in a UsageError, bad environment numbers in an ExitRequest.
 */
#include "vekra_crawl/options.h"

#include "vekra_access/vekra_access.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "core/errors.h"
#include "core/text.h"
#include "vekra_crawl/urls.h"

namespace vekra_crawl {
namespace {

enum class Arg { Flag, Value };

// A new option needs an entry in the table and a branch in parse_command_line; with the entry
// alone it would be accepted and then ignored.
struct Option {
  std::string_view name;
  Arg arg;
  std::string_view metavar;
  std::string_view help;
};

// Every option, in the order --help lists them.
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
    {"--include", Arg::Value, "PATTERN",
     "crawl only pages whose address matches this pattern (a regular expression; repeat for more)"},
    {"--exclude", Arg::Value, "PATTERN", "never crawl addresses that match this pattern (repeat for more)"},
    {"--skip-link-positions", Arg::Value, "LIST",
     "links in these positions are recorded, not followed: menu, footer, filters (comma separated)"},
    {"--sitemap", Arg::Value, "URL",
     "an XML sitemap to read besides the ones robots.txt declares (repeat for more)"},
    {"--sitemap-fallback", Arg::Value, "PATH",
     "a path tried after /sitemap_index.xml and /sitemap.xml when robots.txt names no XML sitemap "
     "(repeat for more)"},
    {"--max-depth", Arg::Value, "N", "clicks from the start page at most (0: no limit)"},
    {"--skip", Arg::Value, "LIST", "kinds of files not fetched, comma-separated: images,css,js,pdf"},
    {"--drop-params", Arg::Flag, "", "leave the ?query out of page addresses"},
    {"--follow-nofollow", Arg::Flag, "", "follow rel=nofollow links too"},
    {"--rewrite", Arg::Value, "P=>R",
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

// Names must match exactly, in case and in full length; an abbreviation gives nullptr and so
// becomes an unknown option.
const Option* find_option(std::string_view name) {
  for (const auto& o : OPTIONS)
    if (o.name == name) return &o;
  return nullptr;
}

// The range from '\t' to '\r' covers tab, line feed, vertical tab, form feed and carriage return.
// The result is a view into the caller's text and must not outlive it.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || (s.front() >= '\t' && s.front() <= '\r'))) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || (s.back() >= '\t' && s.back() <= '\r'))) s.remove_suffix(1);
  return s;
}

// Blank pieces are dropped: " a,,b ," gives "a" and "b", and a lone comma gives an empty list.
std::vector<std::string> comma_pieces(std::string_view v) {
  std::vector<std::string> out;
  size_t start = 0;
  // start may equal v.size(), after a trailing comma or for an empty value; that round yields an
  // empty piece, and start then moves past the end and stops the loop.
  while (start <= v.size()) {
    size_t comma = v.find(',', start);
    if (comma == std::string_view::npos) comma = v.size();
    const auto piece = trim(v.substr(start, comma - start));
    if (!piece.empty()) out.emplace_back(piece);
    start = comma + 1;
  }
  return out;
}

// Negative numbers pass here; callers that need a lower bound test it themselves or go through
// count_of.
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

template <size_t N>
std::string joined(const std::array<std::string_view, N>& a) {
  std::string out;
  for (auto s : a) out += (out.empty() ? "" : ", ") + std::string(s);
  return out;
}

// The text is tested before a Pattern is built from it, so a bad expression ends as a usage error
// that names the option, the pattern and the reason.
Pattern user_pattern(std::string_view opt, const std::string& p) {
  const std::string err = pattern_error(p);
  if (!err.empty())
    throw core::UsageError(std::string(opt) + ": this pattern is not a valid regular expression: " + p + " (" + err +
                           ")");
  return Pattern(p);
}

// Unset and empty both give the fallback, but text that is no number stops the run instead of
// being replaced quietly. The sign is not checked here.
double env_real(const EnvFn& env, const char* name, double fallback) {
  const auto v = env(name);
  if (!v || v->empty()) return fallback;
  const auto d = core::text::parse_number(*v);
  if (!d) throw core::ExitRequest(std::string(name) + " must be a number of seconds, not '" + *v + "'");
  return *d;
}

void read_env(RunSettings& r, const EnvFn& env) {
  // Only the exact text "1" switches this on; "true" or "yes" leaves it off.
  r.live = env("VEKRA_LIVE").value_or("") == "1";
  if (auto v = env("VEKRA_SITE_ACCESS")) {
    // An unreadable value counts as no access settings.
    const auto j = core::json::try_parse(*v);
    // Valid JSON that is not an object, such as a list or a number, is passed over in the same
    // way.
    if (!j.is_discarded() && j.is_object()) r.site_access = j;
  }
  r.robots_draft = env("VEKRA_ROBOTS_DRAFT").value_or("");
  r.robots_ignore = env("VEKRA_ROBOTS_IGNORE").value_or("") == "1";
  r.list_kind = env("VEKRA_LIST_KIND").value_or("") == "list";
  if (auto v = env("VEKRA_ALLOW_SECRET")) {
    const auto j = core::json::try_parse(*v);
    // The name must be a non-empty string, while the value may be an empty one. Input of another
    // shape leaves allow_secret as it was, without an error.
    if (!j.is_discarded() && j.is_object() && j.contains("name") && j["name"].is_string() &&
        !j["name"].get<std::string>().empty() && j.contains("value") && j["value"].is_string())
      r.allow_secret = std::make_pair(j["name"].get<std::string>(), j["value"].get<std::string>());
  }
  r.disk_every = env_real(env, "VEKRA_DISK_EVERY", 30.0);
  r.grow_secs = env_real(env, "VEKRA_GROW_SECS", 60.0);
  // This one is on unless told otherwise: unset, empty or any text but "0" counts as yes.
  r.accept_language = env("VEKRA_ACCEPT_LANGUAGE").value_or("1") != "0";
  r.ssl_cert_file = env("SSL_CERT_FILE").value_or("");
  r.time_scale = env_real(env, "VEKRA_TEST_TIME_SCALE", 1.0);
  // Written as a negated comparison so that a NaN is refused too; a test for <= 0 would let it
  // through.
  if (!(r.time_scale > 0)) throw core::ExitRequest("VEKRA_TEST_TIME_SCALE must be a number above 0");
}

}  // namespace

std::string help_text() {
  std::string out =
      "usage: vekra-engine vekra_crawl START OUT [options]\n"
      "Crawl a site from START into the crawl folder OUT (created when missing).\n\noptions:\n";
  for (const auto& o : OPTIONS) {
    std::string head = "  " + std::string(o.name);
    if (o.arg == Arg::Value) head += " " + std::string(o.metavar);
    // Help texts start at column 30. "  --rps N" has 9 characters and gets 21 blanks; a head of 30
    // or more puts its help on the next line, indented to the same column.
    if (head.size() < 30) head.resize(30, ' ');
    else head += "\n" + std::string(30, ' ');
    out += head + std::string(o.help) + "\n";
  }
  return out;
}

// Reading stops with an exception at the first bad argument. When an option is repeated, the later
// single value or section list replaces the earlier one, while patterns, rewrites, sitemaps,
// fallbacks, link positions and skipped kinds add up.
CommandLine parse_command_line(const std::vector<std::string>& args, const EnvFn& env) {
  CommandLine cl;
  RunSettings& r = cl.run;
  Opts& o = cl.opts;
  std::vector<std::string> positional;

  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Anything that does not begin with two hyphens is positional, including "-" and "-x".
    if (a.size() < 2 || a.compare(0, 2, "--") != 0) {
      positional.push_back(a);
      continue;
    }
    // A bare "--" ends the options, so a start URL or folder beginning with "--" can still be
    // given after it. It has to be caught before the lookup, which would reject it as unknown.
    if (a == "--") {
      positional.insert(positional.end(), args.begin() + long(i) + 1, args.end());
      break;
    }
    // Only the first '=' splits, so "--rewrite=a=>b" gives the name "--rewrite" and the value
    // "a=>b". Without one, substr receives npos and the name is the whole argument.
    const size_t eq = a.find('=');
    const std::string name = a.substr(0, eq);
    const Option* opt = find_option(name);
    if (!opt) throw core::UsageError("unknown option " + name + " (vekra-engine vekra_crawl --help lists them)");
    std::string v;
    if (opt->arg == Arg::Value) {
      if (eq != std::string::npos) {
        v = a.substr(eq + 1);
      } else {
        if (i + 1 >= args.size()) throw core::UsageError(name + " needs a value");
        // The next argument is taken whatever it looks like: after "--ua --chrome" the text is
        // "--chrome" and Chrome is not switched on. Advancing i keeps the value from being read
        // again as an argument.
        v = args[++i];
      }
    } else if (eq != std::string::npos) {
      throw core::UsageError(name + " takes no value");
    }

    if (name == "--help") {
      // Reading goes on after this, so a faulty option further along still raises its error
      // instead of showing the help.
      cl.help = true;
    } else if (name == "--rps") {
      const auto d = core::text::parse_number(v);
      if (!d) throw core::UsageError("--rps: '" + v + "' is not a number");
      // The crawler keeps its own bounds, whoever starts it.
      r.rps = vekra_settings::pace(*d, true);
      // Kept apart from the number because a given value can equal the default.
      r.rps_given = true;
    } else if (name == "--max") {
      r.max_pages = count_of(name, v);
      r.max_given = true;
    } else if (name == "--sample") {
      const long n = whole(name, v);
      // 0 or less means no sampling, so a later "--sample 0" also cancels an earlier "--sample
      // 20".
      r.sample = n > 0 ? std::optional<long>(n) : std::nullopt;
    } else if (name == "--sections") {
      r.sections = comma_pieces(v);
    } else if (name == "--compare") {
      r.compare = v;
    } else if (name == "--external") {
      r.external = true;
    } else if (name == "--agent") {
      r.agent = std::string(trim(v));
      // The test follows the trimming, so a key made of blanks alone is refused as well.
      if (r.agent.empty()) throw core::UsageError("--agent needs a user agent key");
    } else if (name == "--ua") {
      // The text is stored untrimmed, and "--ua=" still counts as given: the agent check below
      // asks whether a text is present, not whether it is empty.
      r.custom_ua = v;
    } else if (name == "--chrome") {
      r.chrome = true;
    } else if (name == "--from-sitemaps") {
      r.from_sitemaps = true;
    } else if (name == "--seeds") {
      r.seeds = v;
    } else if (name == "--seeds-title") {
      r.seeds_title = true;
    } else if (name == "--list") {
      r.list = v;
    } else if (name == "--list-title") {
      r.list_title = true;
    } else if (name == "--include") {
      o.include.push_back(user_pattern(name, v));
    } else if (name == "--exclude") {
      o.exclude.push_back(user_pattern(name, v));
    } else if (name == "--skip-link-positions") {
      for (const auto& p : comma_pieces(v)) {
        // The comparison is exact, so "Menu" is refused; the message lists the accepted names.
        if (std::find(POSITIONS.begin(), POSITIONS.end(), p) == POSITIONS.end())
          throw core::UsageError("--skip-link-positions: '" + p + "' is not one of " + joined(POSITIONS));
        o.skip_positions.insert(p);
      }
    } else if (name == "--sitemap") {
      const auto t = trim(v);
      if (t.substr(0, 7) == "http://" || t.substr(0, 8) == "https://") o.sitemaps.emplace_back(t);
    } else if (name == "--sitemap-fallback") {
      const auto t = trim(v);
      // Only a path from the root is kept; an empty value or a full URL is dropped silently.
      if (t.substr(0, 1) == "/") o.sitemap_fallbacks.emplace_back(t);
    } else if (name == "--max-depth") {
      o.max_depth = count_of(name, v);
    } else if (name == "--skip") {
      for (const auto& k : comma_pieces(v)) {
        if (std::find(SKIP_KINDS.begin(), SKIP_KINDS.end(), k) == SKIP_KINDS.end())
          throw core::UsageError("--skip: '" + k + "' is not one of " + joined(SKIP_KINDS));
        o.skip.insert(k);
      }
    } else if (name == "--drop-params") {
      o.drop_params = true;
    } else if (name == "--follow-nofollow") {
      o.follow_nofollow = true;
    } else if (name == "--rewrite") {
      const size_t arrow = v.find("=>");
      // The first arrow divides the value, so "a=>b=>c" has the pattern "a" and the replacement
      // "b=>c". An arrow at position 0 would mean an empty pattern and is refused, but an empty
      // replacement, as in "a=>", is accepted.
      if (arrow == std::string::npos || arrow == 0)
        throw core::UsageError("--rewrite: " + v + " is not PATTERN=>REPLACEMENT");
      o.rewrite.push_back({user_pattern(name, v.substr(0, arrow)), v.substr(arrow + 2)});
    } else if (name == "--lowercase") {
      o.lowercase = true;
    } else if (name == "--max-url-length") {
      o.max_url_length = whole(name, v);
    } else if (name == "--max-query") {
      o.max_query = whole(name, v);
    } else if (name == "--max-per-folder") {
      o.max_folder = whole(name, v);
    } else if (name == "--order") {
      if (v != "pages" && v != "depth") throw core::UsageError("--order is pages or depth, not '" + v + "'");
      o.order = v;
    } else if (name == "--resume") {
      r.resume = true;
    } else if (name == "--no-discover") {
      o.no_discover = true;
    }
  }
  // Leaving here lets "--help" work without START and OUT. The start, the folder and the
  // environment settings are not filled in then, so a caller has to look at help first.
  if (cl.help) return cl;

  if (positional.size() != 2)
    throw core::UsageError(positional.size() < 2
                               ? "vekra_crawl needs the start URL and the crawl folder: START OUT [options]"
                               : "vekra_crawl takes two arguments, START and OUT; unexpected: " + positional[2]);
  r.start = positional[0];
  r.out = positional[1];
  // normalize serves only as a test here; r.start keeps the spelling that was typed.
  if (!normalize(r.start)) throw core::UsageError("the start URL must begin with http:// or https://");
  // The user-agent table decides which keys exist and what a custom one needs.
  try {
    // The call is made for its check alone and its result is not used. Whether a custom text was
    // given selects the form of the call, since a key may depend on one.
    if (r.custom_ua) vekra_access::agent(r.agent, std::string_view(*r.custom_ua));
    else vekra_access::agent(r.agent);
  } catch (const core::Error& e) {
    // Rethrown as a usage error so that a bad key is reported like any other bad argument.
    throw core::UsageError(e.what());
  }
  // Being last, a bad environment number is reported only once all arguments have passed.
  read_env(r, env);
  return cl;
}

}  // namespace vekra_crawl
