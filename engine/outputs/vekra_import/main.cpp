// The import process: vekra_import TOOL EXPORT [OUT] [options]. It reads
// the export with the reader of the tool word, decides the site, writes
// the crawl folder, grades it when asked, and prints the ledger, the grade
// and the seconds it took; with --preview it prints the column match alone.
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "core/errors.h"
#include "core/json.h"
#include "core/out.h"
#include "core/text.h"
#include "core/time.h"
#include "core/url.h"
#include "vekra_crawl/vekra_crawl.h"
#include "vekra_import/vekra_import.h"
#include "vekra_settings/vekra_settings.h"

namespace vekra_import {

namespace {

// Puts the usage text in front of the problem. It never returns, so code after a call may rely on
// the condition that was tested.
[[noreturn]] void usage_error(const std::string& problem) {
  throw core::UsageError(core::args::usage(Args::table()) + "\nvekra_import: error: " + problem);
}

void print_indented(const Json& v) {
  for (const auto& line : core::text::split(core::json::dumps_indent(v, 1), "\n")) core::out::line(line);
}

// Absent or empty text gives a null Json, which preset_of and match_columns pass over through
// their is_object tests. Values are not checked here: match_columns clears a field whose value is
// not a string naming a column.
Json parse_map(const Opt& text) {
  if (!text || text->empty()) return nullptr;
  Json v;
  try {
    v = core::json::parse(*text);
  } catch (const std::exception& e) {
    throw core::ExitRequest("--map is not valid JSON: " + std::string(e.what()));
  }
  if (!v.is_object()) throw core::ExitRequest("--map must be a JSON object, field to column");
  return v;
}

// The root of the site the rows lie on: the first page row whose address
// normalises, else the first row at all whose address does; none without one.
Opt site_of_rows(const std::vector<PageRow>& rows) {
  auto root = [](const std::string& u) -> Opt {
    auto p = core::url::split(u);
    if (!p || !p->has_authority) return std::nullopt;
    // The whole address is tested first, so a row the crawler cannot hold does not name the site
    // even if its host alone would pass.
    if (!vekra_crawl::normalize(u)) return std::nullopt;
    std::string net =
        (p->has_userinfo ? p->userinfo + "@" : std::string()) + p->host + (p->has_port ? ":" + p->port : "");
    return vekra_crawl::normalize(p->scheme + "://" + net + "/");
  };
  // Page rows go first, so an image or script on another host that stands earlier in the export
  // does not decide the site.
  for (const auto& r : rows)
    if (r.ctype.starts_with("text/html"))
      if (auto s = root(r.url)) return s;
  for (const auto& r : rows)
    if (auto s = root(r.url)) return s;
  return std::nullopt;
}

}  // namespace

const core::args::Table& Args::table() {
  // Built once, at the first call. The help function calls table() again, which is sound only
  // because it runs during parsing, after this initialisation has ended.
  static const core::args::Table t = [] {
    using namespace core::args;
    core::args::Table t;
    t.prog = "vekra_import";
    t.args = {one_of(pos("tool"), TOOL_WORDS()),
              meta(pos("export"), "EXPORT"),
              opt_pos("out", nullptr),
              text("--map", nullptr, "csv: a JSON object, field to column, overriding the match"),
              text("--tool-name", "", "csv: the tool that made the file"),
              flag("--preview", "csv: print the column match and stop"),
              text("--inlinks"),
              text("--site"),
              flag("--grade"),
              decimal("--rps", 2.0),
              text("--export-date", nullptr,
                   "for an export that carries no date: the date the user gives, recorded as such")};
    // The index counts on the export argument standing second in the list above. The member is
    // "exp" since export is a reserved word in C++; to_argv and from_argv use the same key.
    t.args[1].member = "exp";
    t.rules.non_finite = false;
    t.rules.dash_values = true;
    // Help leaves by an exception with code 0 and no message, so parsing does not go on to
    // complain of missing arguments.
    t.rules.help = [] {
      for (const auto& line : core::text::split(core::args::help(Args::table()), "\n")) core::out::line(line);
      throw core::ExitRequest(std::nullopt, 0);
    };
    return t;
  }();
  return t;
}

// The reverse of from_argv: the keys must be the member names of the table, and an option that is
// not set goes in as null, not as an empty string.
std::vector<std::string> Args::to_argv() const {
  Json v = {{"tool", tool},
            {"exp", exp},
            {"out", out ? Json(*out) : Json(nullptr)},
            {"map", map ? Json(*map) : Json(nullptr)},
            {"tool_name", tool_name},
            {"preview", preview},
            {"inlinks", inlinks ? Json(*inlinks) : Json(nullptr)},
            {"site", site ? Json(*site) : Json(nullptr)},
            {"grade", grade},
            {"rps", rps},
            {"export_date", export_date ? Json(*export_date) : Json(nullptr)}};
  return core::args::to_argv(table(), v);
}

Args Args::from_argv(const std::vector<std::string>& argv) {
  const Json v = core::args::parse(table(), argv);
  // Null becomes an unset option, while an empty string stays set; main therefore tests for both.
  auto opt = [&](const char* k) -> Opt { return v[k].is_string() ? Opt(v[k].get<std::string>()) : std::nullopt; };
  Args a;
  a.tool = v["tool"].get<std::string>();
  a.exp = v["exp"].get<std::string>();
  a.out = opt("out");
  a.map = opt("map");
  a.tool_name = v["tool_name"].is_string() ? v["tool_name"].get<std::string>() : "";
  a.preview = v["preview"].get<bool>();
  a.inlinks = opt("inlinks");
  a.site = opt("site");
  a.grade = v["grade"].get<bool>();
  // The fallback repeats the default of --rps in the table, so the two must change together.
  a.rps = v["rps"].is_number() ? v["rps"].get<double>() : 2.0;
  a.export_date = opt("export_date");
  // A grade asks a live site for pages: a pace of 0 never ends, and one that
  // is negative or past the crawler's own-site rate removes the pacing.
  if (!(a.rps > 0 && a.rps <= vekra_settings::OWN_SITE_RPS))
    usage_error("argument --rps: the pace must be above 0 and at most 50 requests a second, not " +
                core::json::float_repr(a.rps));
  return a;
}

// The sentence for an export that cannot be read: the file and what is
// wrong with it, without the failure's kind.
static std::string unreadable_export(const Args& a, const core::Error& e) {
  const std::string why = e.what();
  if (e.kind() == "UnicodeDecodeError" || e.kind() == "TooLarge") return "cannot import " + a.exp + ": " + why;
  // Here the error's text is taken to be the name of the missing column and is set into the middle
  // of the sentence.
  if (e.kind() == "KeyError")
    return "cannot import " + a.exp + ": it has no " + why + " column, so it is not the " + a.tool +
           " export Vekra reads: export it again with its default columns";
  return "cannot import " + a.exp + " as a " + a.tool + " export (" + why + "): export it again, or check the file";
}

// Failures leave as exceptions, so the only value returned is 0. The cheap checks of the arguments
// come before the export is read and the folder written.
int main(const std::vector<std::string>& argv, const GradeServices& services) {
  const Args a = Args::from_argv(argv);
  const double started = core::time::monotonic();
  const Json override = parse_map(a.map);

  // The preview writes nothing, so it returns before the out folder is asked for.
  if (a.preview) {
    core::out::line(core::json::dumps(preview(a.exp, override, a.tool)));
    return 0;
  }
  if (!a.out || a.out->empty()) usage_error("the out folder is needed");

  // A site the user gives must be one the crawl can hold.
  Opt site;
  if (a.site && !a.site->empty()) {
    site = vekra_crawl::normalize(*a.site);
    if (!site) usage_error("argument --site: not an http or https address with a host: '" + *a.site + "'");
  }

  ImportResult r;
  try {
    if (a.tool == "screamingfrog") {
      // The inlinks export is a file of its own: a failure to read it names it.
      if (a.inlinks && !a.inlinks->empty()) {
        std::error_code ec;
        // With the error code a bad path gives false instead of throwing, and so ends in the
        // message below.
        const bool file = std::filesystem::is_regular_file(*a.inlinks, ec);
        // For a path that is no regular file access() is not called, so errno is read only when
        // access() has failed.
        if (!file || ::access(a.inlinks->c_str(), R_OK) != 0)
          throw core::ToldError("OSError", "cannot read the inlinks export " + *a.inlinks + " (" +
                                               (file                                      ? std::strerror(errno)
                                                : std::filesystem::exists(*a.inlinks, ec) ? "it is not a file"
                                                                                          : "no such file") +
                                               "): check the path and that it is a readable file");
      }
      r = read_screamingfrog(a.exp, a.inlinks);
    } else if (a.tool == "sitebulb") {
      r = read_sitebulb(a.exp);
    } else if (a.tool == "siteone") {
      r = read_siteone(a.exp);
    } else if (a.tool == "csv") {
      // The word csv names no preset, so only "_preset" in the user's map can choose one. In the
      // last branch the tool word itself is handed over as the preset.
      r = read_csv(a.exp, override, a.tool_name, preset_of(override));
    } else {
      r = read_csv(a.exp, override, a.tool_name, a.tool);
    }
  } catch (const core::Error& e) {
    // Errors already worded for the user and disk faults pass unchanged; others are reworded with
    // the file and tool but keep their kind.
    if (e.told() || core::disk_fault(e) != core::DiskFault::None) throw;
    throw core::ToldError(e.kind(), unreadable_export(a, e));
  } catch (const std::system_error& e) {
    // Filesystem exceptions derive from system_error, so a path that cannot be opened or listed
    // can arrive here.
    if (core::disk_fault(e) != core::DiskFault::None) throw;
    throw core::ToldError("OSError", "cannot read the export " + a.exp + " (" + e.code().message() +
                                         "): check the path and that it is a readable file or folder");
  }

  if (!site) site = site_of_rows(r.rows);
  if (!site)
    throw core::ExitRequest(r.rows.empty()
                                ? "the export holds no rows, so there is no site to import: give it with --site"
                                : "no row of the export holds an http or https address with a host, so there "
                                  "is no site to import: give it with --site");
  // Replaces any date the reader set, and must come before store(), which is handed r.
  if (a.export_date && !a.export_date->empty())
    r.meta["export_date"] = *a.export_date + " (given by the user; the export carries no date)";

  Json ledger = store(r, *a.out, *site, a.exp, core::time::now());
  // The two keys are dropped after store() has returned, so only the printed ledger lacks them.
  ledger.erase("sitemap_only");
  ledger.erase("crawl_only");
  print_indented(ledger);
  // The grade is given the folder and not the rows, so it has to follow store().
  if (a.grade) {
    Json g = grade(*a.out, *site, a.rps, services);
    g.erase("evidence");
    print_indented(g);
  }
  char secs[32];
  std::snprintf(secs, sizeof secs, "%.1f", core::time::monotonic() - started);
  core::out::line(std::string("seconds ") + secs);
  return 0;
}

}  // namespace vekra_import
