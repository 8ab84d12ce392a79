// Crawl options: from the `crawl` command's parsed options, and rebuilt for
// a stored crawl from its recorded arguments or its run log's header.
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "app/bridge/orchestration/orchestration.h"
#include "core/args.h"
#include "core/fs.h"
#include "core/sqlite.h"
#include "core/text.h"
#include "vekra_crawldb/vekra_crawldb.h"

namespace bridge {
namespace {

namespace fs = std::filesystem;
using core::Json;

// An absent or null member leaves the field as it was, so the defaults in CrawlOptions stay in
// force.
template <class T>
void take(const Json& o, const char* key, T& field) {
  auto it = o.find(key);
  if (it != o.end() && !it->is_null()) field = it->get<T>();
}
// Overload for optional fields, preferred by the compiler as the more specialised one. It reads a
// plain T, so a null in the JSON leaves the field unset.
template <class T>
void take(const Json& o, const char* key, std::optional<T>& field) {
  auto it = o.find(key);
  if (it != o.end() && !it->is_null()) field = it->get<T>();
}

// The stored options a resumed crawl needs, as the crawl's usage line names
// them when it refuses a stored command line.
const core::args::Table& stored_table() {
  // Built once and kept for the life of the program; the reference handed out stays valid.
  static const core::args::Table t = [] {
    namespace a = core::args;
    a::Table t;
    t.prog = "crawl";
    t.help_option = false;
    t.positionals_first = true;
    t.args = {
        a::pos("url"),          a::text("--render"), a::flag("--lighthouse"),  a::decimal("--dataforseo", nullptr),
        a::flag("--ai-review"), a::text("--log"),    a::text("--skip-groups"), a::flag("--sync-jira"),
        a::flag("--chrome")};
    return t;
  }();
  return t;
}

// The options read from a stored command line: the table's, and the
// own-site flag, which the usage line does not name.
const std::vector<core::args::Arg>& stored_options() {
  // Static because parse_stored_args keeps a pointer to an entry while it reads the value.
  // Positionals are left out, as that parser picks out the URL itself.
  static const std::vector<core::args::Arg> opts = [] {
    std::vector<core::args::Arg> v;
    for (const auto& a : stored_table().args)
      if (!a.positional()) v.push_back(a);
    v.push_back(core::args::flag("--own-site"));
    return v;
  }();
  return opts;
}

// Reads the argument list from the crawl's database. Nothing is returned when the database gives
// an error, or the setting is missing, empty, not JSON or not an array; an empty array comes back
// as an empty list.
std::optional<std::vector<std::string>> stored_list(const std::string& run) {
  std::optional<std::vector<std::string>> list;
  try {
    auto db = core::sqlite::open_ro((fs::path(run) / "crawl.sqlite").string());
    auto v = vekra_crawldb::settings::get(db, vekra_crawldb::settings::JOB_ARGS);
    // A missing or empty setting is parsed as "null", which is no array, so it ends as "no list"
    // without a parse error.
    Json j = core::json::parse(v && !v->empty() ? *v : "null");
    if (j.is_array()) {
      list.emplace();
      // Elements that are no strings are kept as their JSON text, so a number 3 becomes the word
      // "3".
      for (const auto& x : j) list->push_back(x.is_string() ? x.get<std::string>() : core::json::dumps(x));
    }
  } catch (const core::sqlite::Error&) {
  } catch (const core::json::ParseError&) {
  }
  return list;
}

// Takes the command from the first crawl header in the run log. Headers of other commands, such as
// resume, are passed over. Once a crawl header is found the search ends: if its command cannot be
// split, later headers are not tried.
std::optional<std::vector<std::string>> header_list(const std::string& run) {
  auto text = core::fs::try_read(fs::path(run) / "crawl.log");
  if (!text) return std::nullopt;
  for (const auto& line : core::text::splitlines(core::text::valid_utf8(*text))) {
    if (line.rfind("=== ", 0) != 0 || line.find(" crawl started by ") == std::string::npos) continue;
    // The command follows the last separator, a middle dot between two spaces. The dot takes two
    // bytes in UTF-8, hence the 4 skipped below.
    auto at = line.rfind(" \xC2\xB7 ");
    if (at == std::string::npos) return std::nullopt;
    auto words = shell_split(line.substr(at + 4));
    if (!words || words->empty()) return std::nullopt;
    // The first word is the command's own name, which a stored argument list does not have.
    words->erase(words->begin());
    return words;
  }
  return std::nullopt;
}

}  // namespace

// Members not named here are ignored, so the parsed command line can be passed whole, its "cmd"
// included.
CrawlOptions CrawlOptions::from_json(const Json& o) {
  CrawlOptions a;
  take(o, "url", a.url);
  take(o, "rps", a.rps);
  take(o, "own_site", a.own_site);
  take(o, "max", a.max);
  take(o, "sample", a.sample);
  take(o, "sections", a.sections);
  take(o, "render", a.render);
  take(o, "chrome", a.chrome);
  take(o, "external", a.external);
  take(o, "agent", a.agent);
  take(o, "ua", a.ua);
  take(o, "from_sitemaps", a.from_sitemaps);
  take(o, "seeds", a.seeds);
  take(o, "seeds_title", a.seeds_title);
  take(o, "only_list", a.only_list);
  take(o, "list_title", a.list_title);
  take(o, "include", a.include);
  take(o, "exclude", a.exclude);
  take(o, "skip_link_positions", a.skip_link_positions);
  take(o, "sitemap", a.sitemap);
  take(o, "sitemap_fallback", a.sitemap_fallback);
  take(o, "max_depth", a.max_depth);
  take(o, "skip", a.skip);
  take(o, "drop_params", a.drop_params);
  take(o, "follow_nofollow", a.follow_nofollow);
  take(o, "rewrite", a.rewrite);
  take(o, "lowercase", a.lowercase);
  take(o, "max_url_length", a.max_url_length);
  take(o, "max_query", a.max_query);
  take(o, "max_per_folder", a.max_per_folder);
  take(o, "order", a.order);
  take(o, "robots_draft", a.robots_draft);
  take(o, "ignore_robots", a.ignore_robots);
  take(o, "lighthouse", a.lighthouse);
  take(o, "dataforseo", a.dataforseo);
  take(o, "ai_review", a.ai_review);
  take(o, "log", a.log);
  take(o, "skip_groups", a.skip_groups);
  take(o, "sync_jira", a.sync_jira);
  // Anything but an object is ignored, so `check_switches` is an object whatever the input holds.
  if (auto it = o.find("check_switches"); it != o.end() && it->is_object()) a.check_switches = *it;
  return a;
}

// Walks the line once, building the current word in `cur`. Quoted and bare pieces that touch join
// into one word: a'b c'd gives "ab cd". `in_word` is kept apart from `cur` so that a pair of
// quotes with nothing between them still yields an empty word.
std::optional<std::vector<std::string>> shell_split(const std::string& line) {
  std::vector<std::string> words;
  std::string cur;
  bool in_word = false;
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c == ' ' || c == '\t' || c == '\n') {
      if (in_word) words.push_back(cur), cur.clear(), in_word = false;
      continue;
    }
    in_word = true;
    if (c == '\\') {
      if (++i >= line.size()) return std::nullopt;
      cur += line[i];
    } else if (c == '\'') {
      // Nothing is special inside single quotes, a backslash included, so the text up to the next
      // quote is copied as it is.
      auto close = line.find('\'', i + 1);
      if (close == std::string::npos) return std::nullopt;
      cur += line.substr(i + 1, close - i - 1);
      i = close;
    } else if (c == '"') {
      // The loop stops with `i` on the closing quote, and the outer loop's step moves past it.
      for (++i;; ++i) {
        if (i >= line.size()) return std::nullopt;
        if (line[i] == '"') break;
        // Inside double quotes a backslash escapes only these four characters; before any other it
        // stays in the word.
        if (line[i] == '\\' && i + 1 < line.size() &&
            (line[i + 1] == '"' || line[i + 1] == '\\' || line[i + 1] == '$' || line[i + 1] == '`')) {
          cur += line[++i];
        } else {
          cur += line[i];
        }
      }
    } else {
      cur += c;
    }
  }
  if (in_word) words.push_back(cur);
  return words;
}

// Works on two copies: `got` collects what is read, while `a` keeps the defaults. Any error
// returns `a`, so options read before the error never leak into the result.
CrawlOptions parse_stored_args(const std::vector<std::string>& args) {
  CrawlOptions a;
  a.render = "off";
  CrawlOptions got = a;
  bool have_url = false;
  auto fail = [&](const std::string& why) {
    std::cerr << core::args::usage(stored_table()) << "\n"
              << "crawl: error: " << why << "\n";
    return a;
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& w = args[i];
    // A bare "--" is too short for this branch and is skipped further down like an unknown option.
    if (w.rfind("--", 0) == 0 && w.size() > 2) {
      // A stored line may name an option by a prefix of its name; other
      // options of the crawl command are passed over.
      std::string name = w.substr(2);
      std::optional<std::string> value;
      // Split at the first "=", so further ones belong to the value.
      if (auto eq = name.find('='); eq != std::string::npos) value = name.substr(eq + 1), name.erase(eq);
      const core::args::Arg* hit = nullptr;
      int matches = 0;
      for (const auto& o : stored_options()) {
        const std::string full = o.name.substr(2);
        // An exact name ends the search. Otherwise prefixes are counted: "--light" fits only
        // --lighthouse, while "--s" fits --skip-groups and --sync-jira and is refused as
        // ambiguous.
        if (name == full) {
          hit = &o;
          matches = 1;
          break;
        }
        // The name is empty for a word like "--=x"; without this check it would be a prefix of
        // every option.
        if (!name.empty() && full.rfind(name, 0) == 0) hit = &o, ++matches;
      }
      if (matches > 1) return fail("ambiguous option: --" + name);
      if (matches == 1) {
        const std::string& opt = hit->name;
        if (hit->kind == core::args::Kind::Flag) {
          if (value) return fail("argument " + opt + ": ignored explicit argument '" + *value + "'");
        } else if (!value) {
          // A value in a word of its own may be empty but may not start with "-"; such a value has
          // to be written as --name=value.
          if (i + 1 >= args.size() || (!args[i + 1].empty() && args[i + 1][0] == '-'))
            return fail("argument " + opt + ": expected one argument");
          value = args[++i];
        }
        const std::string& m = hit->member;
        if (m == "render") got.render = *value;
        else if (m == "lighthouse") got.lighthouse = true;
        else if (m == "ai_review") got.ai_review = true;
        else if (m == "log") got.log = *value;
        else if (m == "skip_groups") got.skip_groups = *value;
        else if (m == "sync_jira") got.sync_jira = true;
        else if (m == "chrome") got.chrome = true;
        else if (m == "own_site") got.own_site = true;
        else if (m == "dataforseo") {
          const auto d = core::text::parse_number(*value, true);
          if (!d)
            return fail("argument " + opt + ": invalid " + stored_table().rules.decimal_word + " value: '" + *value +
                        "'");
          got.dataforseo = *d;
        }
        continue;
      }
    }
    // Only the option word is skipped, since it is not known whether it takes a value. In "--rps 3
    // URL" the 3 is therefore the first bare word and becomes the URL.
    if (!w.empty() && w[0] == '-') continue;  // another option: skipped on its own
    if (!have_url) got.url = w, have_url = true;
  }
  got.check_switches = core::Json::object();
  return got;
}

// The database goes first and the log header is used when it gives no words. With neither, an
// empty list is parsed, which yields the defaults without a message.
CrawlOptions crawl_opts(const std::string& run) {
  auto list = stored_list(run);
  if (!list || list->empty()) list = header_list(run);
  return parse_stored_args(list.value_or(std::vector<std::string>{}));
}

}  // namespace bridge
