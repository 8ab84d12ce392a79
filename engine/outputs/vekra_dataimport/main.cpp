// The module's command line: detect a file, add it to a crawl's site, list
// or forget a site's kept imports, apply them to a crawl; one JSON line on
// standard output.
#include <algorithm>
#include <cstdio>

#include "core/args.h"
#include "core/out.h"
#include "core/text.h"
#include "vekra_dataimport/vekra_dataimport.h"
#include "vekra_pages/vekra_pages.h"

namespace vekra_dataimport {

namespace {

namespace a = core::args;

// The choices of --source are taken from SOURCES, so a source added there is accepted on the
// command line without a change here.
std::vector<std::string> source_ids() {
  std::vector<std::string> out;
  for (const auto& [id, name] : SOURCES) out.emplace_back(id);
  return out;
}

// Builds the argument table of one command. The last branch serves "apply" and would also take an
// unknown name, so main() checks the command before calling this.
a::Table table_of(const std::string& cmd) {
  a::Table t;
  t.prog = "vekra_dataimport " + cmd;
  // Shared by "detect" and "add", so both accept the same description of a file. It appends to t,
  // and is called after the positionals have been added.
  auto file_options = [&] {
    t.args.push_back(a::one_of(a::text("--source", nullptr, "the source of the file's data"), source_ids()));
    t.args.push_back(
        a::one_of(a::text("--traffic", nullptr, "the traffic an Analytics 4 file holds"), {"organic", "ai"}));
    t.args.push_back(a::text("--map", "", "the column map, as a JSON object from field to column"));
    t.args.push_back(a::text("--days", nullptr, "the number of days the file covers"));
    // "add" names its crawl by the positional RUN; its "--run" is held under
    // a member of its own so that it can never stand in for that crawl.
    a::Arg run_option = a::text("--run", nullptr, "the crawl folder whose start address makes page paths absolute");
    if (cmd == "add") {
      run_option.member = "run_option";
      run_option = a::meta(run_option, "RUN");
    }
    t.args.push_back(run_option);
  };
  if (cmd == "detect") {
    t.args.push_back(a::pos("file"));
    file_options();
  } else if (cmd == "add") {
    t.args.push_back(a::pos("run"));
    t.args.push_back(a::pos("file"));
    file_options();
  } else if (cmd == "kept") {
    t.args.push_back(a::pos("host"));
  } else if (cmd == "forget") {
    t.args.push_back(a::pos("host"));
    t.args.push_back(a::pos("id"));
    t.args.push_back(a::text("--run", nullptr, "the crawl to apply the site's imports to again"));
  } else {
    t.args.push_back(a::pos("run"));
    t.args.push_back(a::text("--skip", "", "sources to leave untouched, separated by commas"));
  }
  t.rules.dash_values = true;
  // The copy is taken before the help rule is set, and the lambda holds it by value. A reference
  // to t would dangle once the table has been returned.
  const a::Table shown = t;
  t.rules.help = [shown] {
    const std::string text = a::help(shown) + "\n";
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
    // Help ends the run by an exception with status 0, so nothing after the parse is carried out.
    throw core::ExitRequest(std::nullopt, 0);
  };
  return t;
}

// Reads an option as text; a missing key and a value that is not a string both give nothing. The
// places below that dereference the result directly do so for positionals, and rely on the parser
// having filled them.
Opt opt(const Json& v, const char* key) {
  auto it = v.find(key);
  if (it == v.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

const char* USAGE = "usage: vekra_dataimport {detect,add,kept,forget,apply} ...";

}  // namespace

// Runs one command and prints one JSON answer. Errors in the arguments leave as exceptions before
// any command starts. A Refusal from a command becomes an answer with "ok" false, and the return
// value is still 0, so a caller has to read the answer to learn of it.
int main(const std::vector<std::string>& args, const Services& s) {
  const std::vector<std::string> cmds = {"detect", "add", "kept", "forget", "apply"};
  if (args.empty())
    throw core::UsageError(std::string(USAGE) + "\nvekra_dataimport: error: the following arguments are required: cmd");
  const std::string cmd = args[0];
  if (cmd == "-h" || cmd == "--help") {
    const std::string text = std::string(USAGE) +
                             "\n\n  detect FILE     what a data file holds\n"
                             "  add RUN FILE    keep a file for the site of a crawl and apply it to the crawl\n"
                             "  kept HOST       the kept imports of a site\n"
                             "  forget HOST ID  forget a kept import\n"
                             "  apply RUN       apply a site's kept imports to a crawl\n\n"
                             "RUN is a crawl folder or its run name; vekra_dataimport CMD --help shows a command's "
                             "options.\n";
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
    throw core::ExitRequest(std::nullopt, 0);
  }
  // Tested here because table_of() has no branch of its own for an unknown command.
  if (std::find(cmds.begin(), cmds.end(), cmd) == cmds.end())
    throw core::UsageError(std::string(USAGE) + "\nvekra_dataimport: error: argument cmd: invalid choice: " +
                           core::text::literal(cmd) + " (choose from 'detect', 'add', 'kept', 'forget', 'apply')");
  const a::Table t = table_of(cmd);
  const Json v = a::parse(t, std::vector<std::string>(args.begin() + 1, args.end()));
  std::optional<long long> days;
  // The option arrives as text and is parsed here, so "28" becomes 28 and "four" ends in a usage
  // error that shows the command's own usage line.
  if (auto d = opt(v, "days")) {
    days = core::text::parse_int(*d);
    if (!days)
      throw core::UsageError(a::usage(t) + "\n" + t.prog +
                             ": error: argument --days: invalid int value: " + core::text::literal(*d));
  }
  // "add" writes into the crawl of its positional RUN; a "--run" beside it
  // names another crawl that the command would not touch, so the two are
  // refused together rather than one silently winning.
  if (cmd == "add" && opt(v, "run_option"))
    throw core::UsageError(a::usage(t) + "\n" + t.prog +
                           ": error: argument --run: not allowed with argument run (the crawl to add to is RUN)");
  // A crawl is named by its folder or by its run name.
  auto run = [&](const char* key) -> Opt {
    // The name is resolved to a folder only when the services know a runs folder; otherwise the
    // text is used as it was typed. A missing option stays missing.
    Opt r = opt(v, key);
    if (r && !s.runs.empty()) r = vekra_pages::crawl_folder(s.runs, *r);
    return r;
  };
  Json override = nullptr;
  // The default "" leaves the override null, which the column matching treats as no mapping. The
  // parse stands outside the try block, so what it throws is not turned into a JSON answer.
  if (auto m = opt(v, "map"); m && !m->empty()) override = core::json::parse(*m);
  Json result;
  try {
    if (cmd == "detect") {
      result = detect(*opt(v, "file"), opt(v, "source"), opt(v, "traffic"), override, run("run"));
    } else if (cmd == "add") {
      result = add(s, run("run"), *opt(v, "file"), opt(v, "source"), opt(v, "traffic"), days, override);
    } else if (cmd == "kept") {
      const std::string host = *opt(v, "host");
      result = Json{{"host", host}, {"files", kept(s, host)}};
    } else if (cmd == "forget") {
      result = forget(s, *opt(v, "host"), *opt(v, "id"), run("run"));
    } else {
      // Empty parts are dropped, so the default "" skips nothing and "gsc,,bing" skips two
      // sources.
      std::set<std::string> skip;
      for (const auto& part : core::text::split(opt(v, "skip").value_or(""), ","))
        if (!part.empty()) skip.insert(part);
      result = Json{{"applied", apply(s, *run("run"), skip)}};
    }
  } catch (const Refusal& e) {
    result = Json{{"ok", false}, {"error", std::string(e.what())}};
  }
  core::out::answer(result);
  return 0;
}

}  // namespace vekra_dataimport
