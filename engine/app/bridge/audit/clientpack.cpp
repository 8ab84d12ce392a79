// The client pack: one zip in the Downloads folder with the report, the
// workbook, the tickets, the tracker import files, the flagged URL lists and
// a read-me, made in a temporary folder that goes away on every path.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <system_error>

#include "app/bridge/audit/audit.h"
#include "app/bridge/base/names.h"
#include "core/csv.h"
#include "core/errors.h"
#include "core/fs.h"
#include "core/json.h"
#include "core/json_members.h"
#include "core/out.h"
#include "core/process.h"
#include "core/sqlite.h"
#include "core/text.h"
#include "core/time.h"
#include "core/zip.h"
#include "vekra_botview/vekra_botview.h"
#include "vekra_crawldb/vekra_crawldb.h"
#include "vekra_export/vekra_export.h"
#include "vekra_library/vekra_library.h"
#include "vekra_paths/vekra_paths.h"
#include "vekra_settings/vekra_settings.h"
#include "vekra_templates/vekra_templates.h"
#include "vekra_xlsx/vekra_xlsx.h"

namespace bridge::audit {

namespace fs = std::filesystem;

namespace {

// All nine are ASCII, and the bytes of a multi-byte UTF-8 character are all 0x80 or above, so
// testing byte by byte cannot split a character.
bool bad_name_char(char c) {
  return c == '\\' || c == '/' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' || c == '|';
}

// Every run of \ / : * ? " < > | as one "-".
std::string hyphenate(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    // The inner loop eats the whole run before one "-" is written: "a<>:b" becomes "a-b", not
    // "a---b".
    if (bad_name_char(s[i])) {
      while (i < s.size() && bad_name_char(s[i])) ++i;
      out += '-';
    } else {
      out += s[i++];
    }
  }
  return out;
}

std::string grouped(long long n) { return core::text::group_thousands(n); }

// Turns a stored severity into the word the client reads in the CSV; a severity not listed here
// passes through unchanged rather than being dropped.
std::string type_word(const std::string& severity) {
  if (severity == "fail") return "Must Fix";
  if (severity == "review") return "Review";
  if (severity == "advisory") return "Advisory";
  if (severity == "optional") return "Optional";
  return severity;
}

// A folder made for one pack, removed with everything in it when the pack
// ends, whichever way.
class TempFolder {
 public:
  TempFolder() {
    std::error_code ec;
    std::string tmpl = (fs::temp_directory_path(ec) / "vekra-pack-XXXXXX").string();
    // On an error temp_directory_path gives an empty path, which would put the folder in the
    // working directory, so /tmp is used instead.
    if (ec) tmpl = "/tmp/vekra-pack-XXXXXX";
    // mkdtemp writes the unique name over the six X's in the string itself, so tmpl holds the real
    // path only after this call.
    if (!::mkdtemp(tmpl.data()))
      throw core::Error("OSError", "cannot make a temporary folder for the pack: " + std::string(std::strerror(errno)));
    path_ = tmpl;
  }
  ~TempFolder() {
    // The error code keeps remove_all from throwing: this may run while another exception is on
    // its way, and a second one would end the program.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  // A copy would own the same folder, and the first of the two to go would delete it under the
  // other.
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// The regular files of a folder in ascending order of their names' bytes.
std::vector<fs::path> sorted_files(const fs::path& dir) {
  // A directory iterator gives entries in no set order, so the list is sorted to give the zip the
  // same member order each time.
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_regular_file()) files.push_back(e.path());
  std::sort(files.begin(), files.end(),
            [](const fs::path& a, const fs::path& b) { return a.filename().string() < b.filename().string(); });
  return files;
}

std::vector<fs::path> sorted_folders(const fs::path& dir) {
  std::vector<fs::path> dirs;
  // Links to folders are left out, so add_folder cannot follow one out of the pack or round in a
  // loop.
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_directory() && !e.is_symlink()) dirs.push_back(e.path());
  std::sort(dirs.begin(), dirs.end(),
            [](const fs::path& a, const fs::path& b) { return a.filename().string() < b.filename().string(); });
  return dirs;
}

// Walks the tree depth first, a folder's own files before its subfolders. The prefix grows with
// "/" at each level because zip member names use forward slashes.
void add_folder(core::zip::Writer& w, const fs::path& dir, const std::string& prefix) {
  for (const auto& f : sorted_files(dir)) w.add_file(prefix + "/" + f.filename().string(), f.string());
  for (const auto& d : sorted_folders(dir)) add_folder(w, d, prefix + "/" + d.filename().string());
}

bool ends_with(const std::string& s, const std::string& end) {
  // The size test comes first: with a shorter string the subtraction would wrap round to a huge
  // position.
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// Copies a file and keeps its modification time.
void copy_keeping_time(const fs::path& from, const fs::path& to) {
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  // The time is set after the copy, since writing the file would stamp it anew; the zip then
  // carries the ticket's own time.
  fs::last_write_time(to, fs::last_write_time(from));
}

}  // namespace

// ---- read-me -------------------------------------------------------------------------------

std::string clientpack_readme(const ReadmeFacts& f) {
  // A part missing from the map counts as off, so facts filled in only partly still give a
  // read-me.
  auto on = [&](const char* k) {
    auto it = f.parts.find(k);
    return it != f.parts.end() && it->second;
  };
  // Each part's block ends with an empty line of its own, so leaving a part out leaves no double
  // gap. The sentences name files and folders exactly as clientpack creates them; a name changed
  // there has to change here too.
  std::vector<std::string> L;
  L.push_back("SEO audit of " + f.host + (f.code.empty() ? "" : " (" + f.code + ")") + ", from the crawl of " + f.date +
              ".");
  L.push_back("");
  if (on("pdf")) {
    L.push_back("1 Report - " + f.host +
                ".pdf: the summary, the flags by category, Rendering and AI Visibility (how the pages are rendered, "
                "what the AI crawlers may take and are served), and the top checks with example URLs.");
    L.push_back("");
  }
  if (on("xlsx")) {
    L.push_back("2 Workbook - " + f.host + ".xlsx, open it in Excel from this folder:");
    L.push_back("  Summary: every check with a flag, how many URLs it holds and the share of the pages checked.");
    // The three counts need not add up to the total: a ticket of another kind is in f.tickets
    // alone. Optional is named only when there are any.
    L.push_back("  Tickets: " + grouped(f.tickets) + " tickets (" + grouped(f.fixes) + " Must Fix, " +
                grouped(f.reviews) + " Review" + (f.optional ? ", " + grouped(f.optional) + " Optional" : "") +
                "), in the order to fix them." +
                (on("tickets") ? " Details and All URLs open each ticket's files in the folder Tickets." : ""));
    L.push_back(
        "    Where to fix: a flag on 90% of a page group or more is most likely in that group's template, fixed once.");
    L.push_back("  By Page Group: the same tickets as a table, each flag split by page group.");
    L.push_back(
        "  Rendering and AI Visibility: how the pages are rendered (in the HTML or needing JavaScript), per page group "
        "and page by page, what each AI crawler may take and is served, and the AI Search checks.");
    if (on("detail"))
      L.push_back(std::string("  One sheet per check: its 1,000 most clicked, then most linked URLs") +
                  (on("tickets") ? "; the ticket's URL list holds every URL." : "."));
    L.push_back("");
  }
  if (on("tickets")) {
    L.push_back("Tickets: the " + grouped(f.tickets) +
                " tickets, each as a Markdown file (what, why, how to fix, done when) with its full list of URLs "
                "(.urls.txt).");
    L.push_back("");
  }
  if (on("imports")) {
    L.push_back("Jira and Linear import: the same tickets as CSV files, for Jira's or Linear's own CSV import" +
                (f.code.empty() ? std::string() : ", each labelled " + f.code) + ".");
    L.push_back("");
  }
  if (on("urls")) {
    L.push_back("Flagged URLs: every flagged URL, one CSV file per check (" + grouped(f.flagged) + " files).");
    L.push_back("");
  }
  L.push_back(
      "Made by Vekra SEO Platform. Automated analysis: review each suggestion with what you know of the business "
      "behind the site.");
  return core::text::join(L, "\n") + "\n";
}

// ---- flagged URL files -----------------------------------------------------------------------

std::string flagged_name(const std::string& check_id, const std::optional<std::string>& title) {
  const std::string raw = title ? check_id + " " + *title : check_id;
  // Cut at code points: a name never ends inside a UTF-8 sequence.
  return core::text::strip(core::text::cut(hyphenate(core::text::valid_utf8(raw)), 120)) + ".csv";
}

// Makes one pass over the findings and starts a new file whenever the check id changes, so just
// one file is open at a time. This needs the query to give each check's rows together; a check
// that came back later would get a second file and be counted twice.
long long clientpack_flagged(const std::string& crawl, const std::string& target) {
  auto db = vekra_crawldb::open_reading(vekra_crawldb::file_of(crawl));
  // Has to run before the findings are read, or retired checks would get files as well.
  vekra_library::hide_retired(db);
  const auto titles = vekra_crawldb::stages::check_titles(db);
  auto st = vekra_crawldb::stages::findings_by_check(db);
  std::optional<std::string> current;
  std::ofstream file;
  std::set<std::string> used;
  fs::path open_path;
  long long count = 0;
  auto close_file = [&] {
    if (!file.is_open()) return;
    file.close();
    // Rows are buffered, so a full disk may show only when the stream is flushed on closing.
    // Without this test a cut-off CSV would go into the pack unnoticed.
    if (file.fail()) throw core::Error("OSError", "cannot write " + open_path.string());
  };
  while (st.step()) {
    const std::string cid = st.text(0);
    // The optional is empty before the first row, so the first check opens a file even if its id
    // were an empty string.
    if (!current || *current != cid) {
      close_file();
      current = cid;
      ++count;
      auto t = titles.find(cid);
      const std::string name = flagged_name(cid, t == titles.end() ? std::nullopt : std::optional(t->second));
      // Two checks whose names agree after the character rule and the cut
      // get " (2)", " (3)"... rather than one overwriting the other.
      std::string chosen = name;
      // flagged_name always ends in ".csv", so dropping four characters leaves the stem, and the
      // number goes before the extension.
      const std::string stem = name.substr(0, name.size() - 4);
      std::error_code ec;
      // Names are compared without case, because some file systems take "Title.csv" and
      // "title.csv" for one file. If both "x.csv" and "x (2).csv" are taken, the loop stops at "x
      // (3).csv". The exists test covers files that were in the folder before this call.
      for (int n = 2; used.count(core::text::casefold(chosen)) || fs::exists(fs::path(target) / chosen, ec); ++n)
        chosen = stem + " (" + std::to_string(n) + ").csv";
      used.insert(core::text::casefold(chosen));
      open_path = fs::path(target) / chosen;
      file.open(open_path, std::ios::binary | std::ios::trunc);
      if (!file) throw core::Error("OSError", "cannot create " + open_path.string() + ": " + std::strerror(errno));
      file << core::csv::row({"URL", "Evidence", "Type", "Check"});
    }
    // The evidence is crawled text: a spreadsheet must not run it.
    file << core::csv::sheet_row({{st.text(1)}, {st.text(2), true}, {type_word(st.text(3))}, {cid}});
  }
  // The last check has no following one to close its file, and the stream's destructor would hide
  // a failed write.
  close_file();
  return count;
}

// ---- the zip ----------------------------------------------------------------------------------

std::string free_zip_name(const std::string& folder, const std::string& name) {
  std::error_code ec;
  fs::path p = fs::path(folder) / (name + ".zip");
  // symlink_status looks at the link itself, so a link that points nowhere also counts as a taken
  // name. With "A.zip" and "A (2).zip" there, the answer is "A (3).zip". The name is only free at
  // this moment; zip_pack deals with one taken later.
  for (int n = 2; fs::exists(fs::symlink_status(p, ec)); ++n)
    p = fs::path(folder) / (name + " (" + std::to_string(n) + ").zip");
  return p.string();
}

std::string zip_pack(const std::string& root, const std::string& name, const std::string& zip) {
  const fs::path folder = fs::path(zip).parent_path();
  // A temporary of this pack's own beside the target, so two packs never
  // write into one file and a failure leaves nothing behind; what a killed
  // pack left (its process gone) is removed first.
  const fs::path usual = folder / (name + ".zip");
  core::fs::clear_leftover_temps(usual);
  std::string tmpl;
  try {
    // The temporary must lie in the target's folder, because a hard link cannot cross file
    // systems.
    tmpl = core::fs::create_temp_beside(usual).path().string();
  } catch (const std::system_error& e) {
    throw core::Error("OSError", "cannot write into " + folder.string() + ": " + e.code().message());
  }
  struct Cleanup {
    std::string path;
    bool keep = false;
    ~Cleanup() {
      // Runs on every way out by exception, so a half-written zip does not stay in the user's
      // folder.
      if (!keep) ::unlink(path.c_str());
    }
  } cleanup{tmpl};
  try {
    core::zip::Writer w(tmpl, {.level = 6, .utf8_names = true});
    add_folder(w, fs::path(root) / name, name);
    // Closed inside the try, so a failure while finishing the zip is reported like one while
    // adding files, and before the link gives the file its final name.
    w.close();
  } catch (const std::exception& e) {
    // A disk fault becomes a sentence that tells the user what to do; any other exception goes on
    // unchanged.
    if (const core::DiskFault f = core::disk_fault(e); f != core::DiskFault::None)
      throw core::ToldError("OSError", core::disk_sentence(f, ", or save the pack somewhere else"));
    throw;
  }
  // A hard link never replaces: a name taken meanwhile sends the zip on to
  // the next free one.
  std::string target = zip;
  // link checks for the name and creates it in one step, so two packs ending together cannot both
  // get it. Only EEXIST is tried again; another error would repeat for ever.
  while (::link(tmpl.c_str(), target.c_str()) != 0) {
    if (errno != EEXIST)
      throw core::Error("OSError", "cannot write " + target + ": " + std::string(std::strerror(errno)));
    // Starts again from the plain name, not from target, so a retry gives "A (3).zip" and not "A
    // (2) (2).zip".
    target = free_zip_name(folder.string(), name);
  }
  ::unlink(tmpl.c_str());
  // The temporary name is already gone and the data lives on under target, so the cleanup has
  // nothing left to remove.
  cleanup.keep = true;
  return target;
}

// ---- the pack ----------------------------------------------------------------------------------

namespace {

// The defaults put in every key that clientpack looks up with at(), so a request can switch parts
// but cannot make a lookup fail. A key the request leaves out keeps its default; the flagged URLs
// alone start off.
std::map<std::string, bool> part_switches(const Json& req) {
  std::map<std::string, bool> parts = {{"pdf", true},     {"xlsx", true},    {"detail", true},
                                       {"tickets", true}, {"imports", true}, {"urls", false}};
  if (req.is_object())
    if (auto it = req.find("parts"); it != req.end() && it->is_object())
      for (const auto& [k, v] : it->items()) parts[k] = core::json::truthy(v);
  return parts;
}

std::string local_day(double now) {
  // The cast drops the fraction of a second. The day is that of the machine's time zone, so near
  // midnight it can differ from the UTC day.
  const std::time_t t = static_cast<std::time_t>(now);
  std::tm tm{};
  ::localtime_r(&t, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

std::string property_code(const std::string& data, const std::string& host) {
  Json settings;
  try {
    settings = vekra_settings::load(data);
  } catch (const std::exception&) {
    return "";  // unreadable settings: no property, the pack goes on
  }
  const Json& props = core::json::member(settings, "properties");
  if (!props.is_object()) return "";
  for (const std::string& key : {host, "www." + host}) {
    auto it = props.find(key);
    if (it == props.end() || !it->is_object()) continue;
    const Json& code = core::json::member(*it, "code");
    if (code.is_null() || (code.is_string() && code.get<std::string>().empty())) return "";
    return core::json::scalar_text(code);
  }
  return "";
}

// Runs the bot view as a child engine and waits for it, within a time limit. Nothing is returned
// and exceptions stop here, because the pack can be made without it, unlike the workbook, whose
// failure ends the pack.
void run_botview(const PackEnv& env, const std::string& crawl) {
  vekra_botview::Command args;
  args.run = crawl;
  args.n = 20;
  core::process::Options po;
  po.argv = {env.child.program, env.botview};
  for (auto& a : args.to_argv()) po.argv.push_back(std::move(a));
  po.cwd = env.child.home;
  // Its @BOT lines, one a request, count the requests as they go; the
  // count goes to standard error, so the pack's answer stays as it was.
  po.env["VEKRA_LIVE"] = "1";
  po.stderr_to = core::process::Stream::Null;
  const auto tell = [&env](const std::string& text) {
    if (env.progress) core::out::progress(text);
  };
  tell("Fetching the site as AI crawlers for the bot view");
  // Its outcome is not looked at: the pack goes on without it.
  try {
    core::process::Child child(po);
    const double t0 = core::time::monotonic();
    std::string line;
    for (;;) {
      // The limit covers the whole run, not one line. Each read waits at most a second, so a
      // silent child is still checked against it: with a limit of 900 and 899.5 seconds gone, the
      // next read waits 0.5 and the round after that kills the child.
      const double left = env.botview_limit - (core::time::monotonic() - t0);
      if (left <= 0) {
        // The whole tree goes, so processes the child started do not run on after the pack.
        child.kill_tree();
        break;
      }
      const auto got = child.read_line(line, std::min(left, 1.0));
      if (got == core::process::Child::Read::Eof) break;
      // A read that timed out and a line of another kind both just go round again; only the end of
      // the output or the time limit leaves the loop.
      if (got != core::process::Child::Read::Line || !line.starts_with("@BOT\t")) continue;
      const auto f = core::text::split(line, "\t");
      if (f.size() < 3) continue;
      const auto k = core::text::parse_int(f[1]), total = core::text::parse_int(f[2]);
      if (!k || !total) continue;
      // Tells every tenth request and the last one: of 47 requests, 10, 20, 30, 40 and 47 are
      // shown.
      if (*k % 10 == 0 || *k == *total)
        tell("Bot view: " + core::text::group_thousands(*k) + " of " + core::text::group_thousands(*total) +
             " requests");
    }
    // Reached after a normal end and after a kill alike, so the child is collected either way.
    child.wait();
  } catch (const std::exception&) {
  }
}

void run_workbook(const PackEnv& env, const std::string& crawl, const fs::path& pack, const std::string& name,
                  bool tickets, bool brief) {
  vekra_xlsx::Args args;
  args.run = crawl;
  args.out = pack.string();
  args.name = name;
  if (tickets) args.pack = "Tickets";
  args.brief = brief;
  core::process::Options po;
  po.argv = {env.child.program, env.workbook};
  for (auto& a : args.to_argv()) po.argv.push_back(std::move(a));
  po.cwd = env.child.home;
  const auto ran = core::process::run(po);
  if (ran.code != 0) {
    // The last line of standard error is taken as the reason and shown to the user; the lines
    // before it are dropped.
    const auto lines = core::text::splitlines(core::text::strip(core::text::valid_utf8(ran.err)));
    throw core::ExitRequest(lines.empty() ? std::string("the workbook could not be made") : lines.back());
  }
}

}  // namespace

// Refusals come first, before anything is written: a bad run name, a failed step, missing tickets,
// no part chosen. The parts are then built in a temporary folder, the read-me after them because
// it needs their counts, and the zip last. An exception on the way leaves no pack folder behind.
Json clientpack(const PackEnv& env, const std::string& run, const Json& req) {
  // 1-2. The crawl folder and its tickets.
  const std::string crawl = crawl_of(env.runs, run);
  const fs::path tdir = fs::path(crawl) / "tickets";
  std::error_code ec;
  // A checks or tickets step that did not finish leaves tickets (or none)
  // that are not those of the crawl's flags.
  std::optional<std::string> failed;
  try {
    auto db = vekra_crawldb::open_reading(vekra_crawldb::file_of(crawl));
    failed = vekra_crawldb::settings::get(db, vekra_crawldb::settings::FAILED_STEP);
  } catch (const core::sqlite::Error&) {
    // no database to read: the tickets below tell
  }
  // Tested before the tickets file, since an older tickets.json may still be there after a failed
  // step and would pass the next test.
  if (failed && !failed->empty()) throw core::ExitRequest(vekra_crawldb::settings::failed_step_sentence(*failed, run));
  if (!fs::is_regular_file(tdir / "tickets.json", ec))
    throw core::ExitRequest("This crawl has no tickets yet: Run the Checks writes them");

  // 3. The crawl's settings and the host.
  std::map<std::string, std::string> st;
  {
    auto db = vekra_crawldb::open_reading(vekra_crawldb::file_of(crawl));
    st = vekra_crawldb::settings::all(db);
  }
  std::string host = st.count("start") ? hostname(st["start"]) : "";
  if (host.empty()) host = "site";
  if (host.rfind("www.", 0) == 0) host.erase(0, 4);

  // 4. The property's code and the pack name.
  const std::string code = property_code(env.data, host);
  const double now = env.now ? env.now() : core::time::now();
  // The whole name is cleaned, not just the host, because the code comes from the settings: "A/B"
  // would otherwise make a folder inside a folder.
  const std::string pack_name = hyphenate((code.empty() ? "" : code + " ") + host + " SEO audit " + local_day(now));

  // 5-6. What goes in.
  const auto parts = part_switches(req);
  auto on = [&](const char* k) { return parts.at(k); };
  // "detail" is missing from the test because it only shapes the workbook; switched on alone it
  // would give an empty pack.
  if (!on("pdf") && !on("xlsx") && !on("tickets") && !on("imports") && !on("urls"))
    throw core::ExitRequest("Choose one part at least");

  // 7. The bot view, once, when the report or the workbook can use it.
  if ((on("pdf") || on("xlsx")) && !fs::exists(fs::path(crawl) / "bot_view.json", ec) && !env.no_botview)
    run_botview(env, crawl);

  // 8. The pack folder.
  TempFolder tmp;
  // The pack gets a folder of its own inside the temporary one, so the zip unpacks into a single
  // folder with the pack's name.
  const fs::path pack = tmp.path() / pack_name;
  fs::create_directories(pack);

  // 9. The tickets, the retired ones set apart.
  const Json tickets = core::json::parse(core::fs::read_text(tdir / "tickets.json"));
  std::set<std::string> retired_bases;
  std::vector<Json> kept;
  if (tickets.is_array())
    for (const auto& t : tickets) {
      const Json& check = core::json::member(t, "check");
      const bool retired = check.is_string() && vekra_library::retired(check.get<std::string>());
      if (retired) {
        const Json& key = core::json::required_member(t, "key", "a retired ticket");
        // Keeps the file name stem of a retired ticket, which step 12 compares with the names in
        // the tickets folder.
        retired_bases.insert(vekra_templates::ticket_base(core::json::scalar_text(key)));
      } else {
        kept.push_back(t);
      }
    }
  long long fixes = 0, reviews = 0, optional = 0;
  // Counts the kept tickets only, so the read-me's numbers leave out the retired ones. Each
  // comparison adds 0 or 1.
  for (const auto& t : kept) {
    const Json& kind = core::json::member(t, "kind");
    fixes += kind == "Fix";
    reviews += kind == "Review";
    optional += kind == "Optional";
  }
  std::string date;
  // A missing or empty start time falls back to "an earlier date" below; one that is there but is
  // no number stops the pack.
  if (auto it = st.find("started_at"); it != st.end() && !it->second.empty()) {
    const auto t = core::text::parse_number(core::text::strip(it->second));
    if (!t) throw core::Error("ValueError", "could not convert string to float: '" + it->second + "'");
    date = vekra_paths::fmt_time(*t, "%B %-d, %Y");
  }
  if (date.empty()) date = "an earlier date";

  // 10. The report.
  if (on("pdf")) {
    // Works on a copy without "parts", which only the pack uses; the other settings go to the
    // report module as they came.
    Json report_req = req.is_object() ? req : Json::object();
    report_req.erase("parts");
    const Json& client = core::json::member(report_req, "client");
    if (!core::json::truthy(client)) report_req["client"] = host;
    const Json made = report(env.child, crawl, report_req, pack.string());
    const std::string path = core::json::text_member(made, "path");
    const fs::path to = pack / ("1 Report - " + host + ".pdf");
    // The read-me names this file, so the report is moved to that name whatever the module called
    // it.
    if (fs::path(path) != to) fs::rename(path, to);
  }
  // 11. The workbook.
  if (on("xlsx")) run_workbook(env, crawl, pack, "2 Workbook - " + host + ".xlsx", on("tickets"), !on("detail"));
  // 12. The tickets' Markdown files and URL lists, the retired ones left out.
  if (on("tickets")) {
    const fs::path to = pack / "Tickets";
    fs::create_directories(to);
    for (const auto& e : fs::directory_iterator(tdir)) {
      if (!e.is_regular_file()) continue;
      const std::string n = e.path().filename().string();
      std::string base;
      // ".urls.txt" has 9 characters and ".md" 3, so a ticket's two files give the same base and
      // are kept or left out together. The JSON and CSV files in the folder match neither and are
      // skipped.
      if (ends_with(n, ".urls.txt")) base = n.substr(0, n.size() - 9);
      else if (ends_with(n, ".md")) base = n.substr(0, n.size() - 3);
      else continue;
      if (!retired_bases.count(base)) copy_keeping_time(e.path(), to / n);
    }
  }
  // 13. The tracker files without the retired checks' rows.
  if (on("imports")) {
    const fs::path to = pack / "Jira and Linear import";
    fs::create_directories(to);
    for (const auto& e : fs::directory_iterator(tdir))
      if (e.is_regular_file() && ends_with(e.path().filename().string(), ".csv"))
        vekra_export::ticket_csv(e.path().string(), (to / e.path().filename()).string());
  }
  // 14. The flagged URLs.
  long long flagged = 0;
  if (on("urls")) {
    const fs::path to = pack / "Flagged URLs";
    // clientpack_flagged opens its files here and does not create the folder, so it has to exist
    // first.
    fs::create_directories(to);
    flagged = clientpack_flagged(crawl, to.string());
  }
  // 15. The read-me.
  ReadmeFacts f{host, code, date, parts, static_cast<long long>(kept.size()), fixes, reviews, flagged, optional};
  // Written into the pack folder before zipping, so it travels in the zip.
  core::fs::write_atomic(pack / "README.txt", clientpack_readme(f));

  // 16-18. The zip under the first free name.
  fs::create_directories(env.downloads);
  // The path that comes back may differ from the name asked for, if another file took it
  // meanwhile; the answer below therefore takes name and size from it.
  const std::string zip = zip_pack(tmp.path().string(), pack_name, free_zip_name(env.downloads, pack_name));
  return Json{{"path", zip},
              {"name", fs::path(zip).filename().string()},
              {"tickets", static_cast<long long>(kept.size())},
              {"size", static_cast<long long>(fs::file_size(zip))}};
}

}  // namespace bridge::audit
