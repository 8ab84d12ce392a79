// The data sources' command line: `google-signin`, `estimate`, or a crawl
// folder and one source, run on the crawl database with one commit after the
// source returns and the crawl's source statuses printed as one line.
#include <filesystem>

#include "core/args.h"
#include "core/errors.h"
#include "core/json.h"
#include "core/out.h"
#include "core/text.h"
#include "vekra_sources/vekra_sources.h"

namespace vekra_sources {

namespace fs = std::filesystem;
namespace args = core::args;

// The one description of the options, built once on the first call. expand_prefixes() reads the
// option names from it, args::parse() turns words into values by it, Args::to_argv() turns values
// back into words, and refuse() prints its usage text. Values travel between these steps under the
// option's name without dashes in front and with underscores inside, "--max-cost" as "max_cost",
// so an option added here reaches a source only once from_argv() and to_argv() carry that key too.
const args::Table& Args::table() {
  static const args::Table t = [] {
    args::Table t;
    t.prog = "vekra_sources";
    t.args = {
        args::pos("run"),
        args::opt_pos("source", nullptr),
        args::text("--responses"),
        args::text("--property", ""),
        args::integer("--days", 90),
        args::integer("--inspect", 200),
        args::text("--site"),
        args::repeat("--ai-export"),
        args::text("--brand"),
        args::text("--prompts"),
        args::decimal("--max-cost", 1.0),
        args::integer("--max-prompts", 20),
        args::text("--chatgpt-model", "gpt-4.1-mini"),
        args::text("--perplexity-model", "sonar"),
        args::integer("--pages", 20),
        args::integer("--location", 2840),
        args::text("--language", "en"),
        args::text("--client"),
        args::text("--feed", ""),
        args::integer("--prompts-count", 0),
        args::text("--searches", nullptr, "CO-047: the tracked searches, the app's tracked.json or one a line"),
        args::integer("--max-searches", 25),
        args::integer("--ai-runs", AI_RUNS),
        args::integer("--searches-count", 0),
        args::decimal("--budget", 900.0,
                      "D340: seconds the Google steps may take in all; past it, what is left is not asked and is "
                      "said as failed"),
    };
    // Runs later, while words are parsed, when the static table is complete; calling Args::table()
    // during its own construction would re-enter the initialisation. The throw with code 0 ends
    // the program after the help text, so parsing never goes on to complain about missing words.
    t.rules.help = [] {
      for (const auto& l : core::text::splitlines(args::help(Args::table()))) core::out::line(l);
      throw core::ExitRequest(std::nullopt, 0);
    };
    return t;
  }();
  return t;
}

namespace {

const args::Table& table() { return Args::table(); }

// The usage text comes first and the problem last, in the shape the tests look for. The UsageError
// ends the engine with code 2, whereas the refusals main() throws as ExitRequest end it with 1.
[[noreturn]] void refuse(const std::string& problem) {
  throw core::UsageError(args::usage(table()) + "\nvekra_sources: error: " + problem);
}

// The words with every shortened option written out: a long option may be
// any prefix that names only one option, and an exact name always wins
// ("--prompts" is the option of that name, not a prefix of --prompts-count).
std::vector<std::string> expand_prefixes(const std::vector<std::string>& words) {
  const auto& t = table();
  std::vector<std::string> out;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& s = words[i];
    // From a bare "--" on, the words are copied as they stand, the marker included, so a later
    // "--max" is not taken for a shortened option.
    if (s == "--") {
      out.insert(out.end(), words.begin() + static_cast<long>(i), words.end());
      break;
    }
    // Plain words pass through, and so do words with a single dash such as "-h". "--help" has no
    // entry in the table and is kept out of the prefix match.
    if (s.rfind("--", 0) != 0 || s == "--help") {
      out.push_back(s);
      continue;
    }
    // "--max-co=2.5" splits into the name "--max-co" and the rest "=2.5"; without "=" the whole
    // word is the name and the rest is empty.
    const size_t eq = s.find('=');
    const std::string name = s.substr(0, eq);
    const std::string rest = eq == std::string::npos ? "" : s.substr(eq);
    const args::Arg* exact = nullptr;
    std::vector<const args::Arg*> starts;
    for (const auto& a : t.args) {
      if (a.positional()) continue;
      if (a.name == name) exact = &a;
      else if (a.name.rfind(name, 0) == 0) starts.push_back(&a);
    }
    const args::Arg* opt = exact;
    if (!opt && starts.size() == 1) opt = starts[0];
    // "--max" begins three names and is refused, while "--max-co" begins one and becomes
    // "--max-cost". The candidates are listed in table order.
    if (!opt && starts.size() > 1) {
      std::vector<std::string> names;
      for (const auto* a : starts) names.push_back(a->name);
      refuse("ambiguous option: " + name + " could match " + core::text::join(names, ", "));
    }
    // A name that matches nothing is passed on as typed, which leaves the refusal of unknown
    // options to args::parse().
    out.push_back(opt ? opt->name + rest : s);
    // The value of an option given without "=" is the next word, whatever it
    // looks like.
    if (opt && eq == std::string::npos && opt->kind != args::Kind::Flag && i + 1 < words.size())
      out.push_back(words[++i]);
  }
  return out;
}

// Keeps an option that was not given (no value) apart from one given as an empty string.
std::optional<std::string> text_of(const Json& v) {
  if (v.is_string()) return v.get<std::string>();
  return std::nullopt;
}

// Expects a number: args::parse() has already refused a text such as "x" for --days, so the
// conversion has no error path of its own.
int int_of(const Json& v) { return static_cast<int>(v.get<int64_t>()); }

// The status line: the rows as a map in repr form, {'k': 'v', ...}.
std::string status_line(core::sqlite::Db& db) {
  std::vector<std::string> entries;
  for (const auto& [key, value] : vekra_crawldb::settings::source_values(db)) {
    // Texts are quoted, whole numbers and floats are written plainly, and a value of any other
    // type prints as None.
    auto text = [](const core::sqlite::Value& v) -> std::string {
      if (auto* s = std::get_if<std::string>(&v)) return core::text::literal(*s);
      if (auto* i = std::get_if<int64_t>(&v)) return std::to_string(*i);
      if (auto* d = std::get_if<double>(&v)) return core::json::float_repr(*d);
      return "None";
    };
    entries.push_back(core::text::literal(key) + ": " + text(value));
  }
  return "{" + core::text::join(entries, ", ") + "}";
}

}  // namespace

// Prefixes must be written out before args::parse() sees the words. Either step may throw
// UsageError, and then no Args is returned.
Args Args::from_argv(const std::vector<std::string>& words) {
  const Json v = args::parse(table(), expand_prefixes(words));
  Args a;
  a.run = v["run"].get<std::string>();
  a.source = text_of(v["source"]);
  PullOptions& o = a.options;
  o.responses = text_of(v["responses"]);
  o.property = v["property"].get<std::string>();
  o.days = int_of(v["days"]);
  o.inspect = int_of(v["inspect"]);
  o.site = text_of(v["site"]);
  // Left unset when no export was named, so a source can tell "none given" from a list; several
  // --ai-export words arrive here as one array in the order given.
  if (v["ai_export"].is_array() && !v["ai_export"].empty()) o.ai_export = v["ai_export"].get<std::vector<std::string>>();
  o.brand = text_of(v["brand"]);
  o.prompts = text_of(v["prompts"]);
  o.max_cost = v["max_cost"].get<double>();
  o.max_prompts = int_of(v["max_prompts"]);
  o.chatgpt_model = v["chatgpt_model"].get<std::string>();
  o.perplexity_model = v["perplexity_model"].get<std::string>();
  o.pages = int_of(v["pages"]);
  o.location = v["location"].get<int64_t>();
  o.language = v["language"].get<std::string>();
  o.client = text_of(v["client"]);
  o.feed = v["feed"].get<std::string>();
  o.prompts_count = int_of(v["prompts_count"]);
  o.searches = text_of(v["searches"]);
  o.max_searches = int_of(v["max_searches"]);
  o.ai_runs = int_of(v["ai_runs"]);
  o.searches_count = int_of(v["searches_count"]);
  o.budget = v["budget"].get<double>();
  return a;
}

// The reverse of from_argv(): the members are gathered under the same keys and the table writes
// them out as words. Members that always have a value go in at once, the optional ones only when
// set, so that an unset option is still unset after a round trip.
std::vector<std::string> Args::to_argv() const {
  const PullOptions& o = options;
  Json v = {{"run", run},
            {"property", o.property},
            {"days", o.days},
            {"max_cost", o.max_cost},
            {"max_prompts", o.max_prompts},
            {"chatgpt_model", o.chatgpt_model},
            {"perplexity_model", o.perplexity_model},
            {"pages", o.pages},
            {"location", o.location},
            {"language", o.language},
            {"feed", o.feed},
            {"prompts_count", o.prompts_count},
            {"max_searches", o.max_searches},
            {"ai_runs", o.ai_runs},
            {"searches_count", o.searches_count},
            {"budget", o.budget}};
  auto put = [&v](const char* member, const std::optional<std::string>& x) {
    if (x) v[member] = *x;
  };
  put("source", source);
  put("responses", o.responses);
  put("site", o.site);
  put("brand", o.brand);
  put("prompts", o.prompts);
  put("client", o.client);
  put("searches", o.searches);
  if (o.inspect) v["inspect"] = *o.inspect;
  if (o.ai_export) v["ai_export"] = *o.ai_export;
  return args::to_argv(table(), v);
}

// Hands the first two words back through the references and the options as the result. When
// parsing throws, neither reference has been touched.
PullOptions parse_options(const std::vector<std::string>& words, std::string& first,
                          std::optional<std::string>& second) {
  Args a = Args::from_argv(words);
  first = std::move(a.run);
  second = std::move(a.source);
  return std::move(a.options);
}

int main(const std::vector<std::string>& words, const Services& sv) {
  std::string first;
  std::optional<std::string> second;
  const PullOptions a = parse_options(words, first, second);
  if (first == "google-signin") {
    // A non-empty --client wins over the second word; with neither, the sign-in gets an empty
    // text.
    google_signin(sv, a.client && !a.client->empty() ? *a.client : second.value_or(""));
    return 0;
  }
  if (first == "estimate") {
    // Needs the data folder and the planned counts but no crawl, so it is answered before any
    // folder is checked; a second word is ignored.
    core::out::line(core::json::dumps(dfs_estimate(sv.data_dir, a.pages, a.prompts_count, a.max_cost,
                                                   a.searches_count)));
    return 0;
  }
  using Source = void (*)(const Services&, core::sqlite::Db&, const std::string&, const PullOptions&, Calls&);
  // The order here is the order in which a refusal lists the names.
  static const std::vector<std::pair<std::string_view, Source>> SOURCES = {
      {"gsc", &gsc},   {"ga4", &ga4},   {"bing", &bing}, {"dataforseo", &dataforseo},
      {"feed", &feed}, {"entities", &entities},
  };
  // The crawl database must be there: a folder without one is no crawl, and
  // an empty database made here would only hide that.
  const fs::path path = fs::path(first) / "crawl.sqlite";
  std::error_code ec;
  // With the error code given, a path that cannot be read counts as "not there" instead of
  // throwing. A folder named crawl.sqlite is refused as well.
  if (!fs::is_regular_file(path, ec))
    throw core::ExitRequest("vekra_sources: no crawl database in " + first +
                            " (crawl.sqlite): give the folder of a finished crawl");
  auto db = core::sqlite::open_rw(path.string(), false);
  // Runs at the start of each crawl run, so the statements must bear a database that already holds
  // rows of earlier runs.
  db.exec(SCHEMA());
  Calls::Options co;
  co.recorded = a.responses;
  // --budget reaches only the two Google sources; the others keep the default of Calls::Options.
  if (second && (*second == "gsc" || *second == "ga4")) co.budget = a.budget;
  Calls calls(std::move(co));
  Source source = nullptr;
  for (const auto& [name, fn] : SOURCES)
    if (second && *second == name) source = fn;
  // Checked after the database is opened, so a wrong folder is reported before a wrong source
  // name.
  if (!source) {
    std::vector<std::string> names;
    for (const auto& [name, fn] : SOURCES) names.emplace_back(name);
    throw core::ExitRequest("vekra_sources: " + (second ? "no source named " + core::text::literal(*second)
                                                        : std::string("no source given")) +
                            ": name one of " + core::text::join(names, ", "));
  }
  // A source that throws passes by both the commit and the status line; only what it committed
  // itself stays in the database.
  source(sv, db, first, a, calls);
  commit(db);
  core::out::line(status_line(db));
  return 0;
}

}  // namespace vekra_sources
