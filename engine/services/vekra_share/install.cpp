// Installing a share file: its crawls unpacked into ".incoming-" folders of
// the crawls folder and renamed into place, its data files written where
// none is yet, then its properties filed. Install only adds.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <system_error>

#include "core/errors.h"
#include "core/fs.h"
#include "core/json.h"
#include "core/json_members.h"
#include "core/out.h"
#include "core/text.h"
#include "core/time.h"
#include "vekra_crawldb/vekra_crawldb.h"
#include "vekra_share/vekra_share.h"

namespace vekra_share {

namespace {

constexpr size_t CHUNK = 1 << 20;

// Thrown while unpacking once the members written pass the file's bound.
struct Unbounded {};

bool empty_value(const core::Json& v) { return !core::json::truthy(v); }

const core::Json& list_of(const core::Json& m, const char* key) {
  static const core::Json none = core::Json::array();
  const core::Json* v = core::json::find_member(m, key);
  return v && v->is_array() ? *v : none;
}

// A crawl's bytes for the progress figures: a whole number, a number cut
// toward zero, or a text spelling one; anything else, and less than 0,
// counts 0.
int64_t bytes_of(const core::Json& crawl) {
  const core::Json* v = core::json::find_member(crawl, "bytes");
  if (!v) return 0;
  double d = 0;
  if (v->is_number()) d = v->get<double>();
  else if (v->is_string()) d = static_cast<double>(core::text::parse_int(v->get<std::string>()).value_or(0));
  if (!std::isfinite(d) || d <= 0) return 0;
  return d > 9e18 ? static_cast<int64_t>(9e18) : static_cast<int64_t>(std::trunc(d));
}

std::vector<std::string> split(const std::string& name) {
  std::vector<std::string> parts;
  size_t a = 0;
  for (;;) {
    const size_t b = name.find('/', a);
    parts.push_back(name.substr(a, b == std::string::npos ? std::string::npos : b - a));
    if (b == std::string::npos) return parts;
    a = b + 1;
  }
}

bool present(const fs::path& p) {
  std::error_code ec;
  return fs::symlink_status(p, ec).type() != fs::file_type::not_found && !ec;
}

// The values the filing reads must have their kind before anything is
// written, so a damaged manifest stops the install at its start.
void check_kinds(const core::Json& m) {
  const auto bad = [](const std::string& what) {
    throw core::Error("ValueError", "the share file's manifest has " + what + ": the file is damaged");
  };
  for (const auto& p : list_of(m, "properties")) {
    const core::Json* s = core::json::find_member(p, "settings");
    if (s && !empty_value(*s) && !s->is_object()) bad("a property whose settings are not an object");
    const core::Json* d = core::json::find_member(p, "data");
    if (d && !empty_value(*d) && !d->is_array()) bad("a property whose data is not a list");
  }
  const core::Json* pf = core::json::find_member(m, "portfolio");
  if (!pf || empty_value(*pf)) return;
  if (!pf->is_object()) bad("a portfolio that is not an object");
  const core::Json* name = core::json::find_member(*pf, "name");
  if (name && !empty_value(*name) && !name->is_string()) bad("a portfolio whose name is not a text");
  const core::Json* sites = core::json::find_member(*pf, "sites");
  if (sites && !empty_value(*sites) && !sites->is_array()) bad("a portfolio whose sites are not a list");
}

void remove_tree(const fs::path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
}

// A manifest size: a whole number, or a text spelling one; nothing when the
// entry states none.
std::optional<int64_t> stated_bytes(const core::Json& crawl) {
  const core::Json* v = core::json::find_member(crawl, "bytes");
  if (!v || v->is_null()) return std::nullopt;
  if (v->is_number_integer()) return v->get<int64_t>();
  if (v->is_number_float()) return static_cast<int64_t>(std::trunc(v->get<double>()));
  if (v->is_string()) return core::text::parse_int(core::text::strip(v->get_ref<const std::string&>()));
  return std::nullopt;
}

// Before anything takes its place in the crawls folder: every unpacked
// crawl holds the bytes its manifest entry states, its database passes
// SQLite's check, and each of its tables, indexes, views and triggers is
// one Vekra makes, so no SQL of the file's own ever runs here. Throws
// Damaged or Foreign naming the first that does not.
void verify(const core::Json& crawls, const std::map<std::string, Target>& targets,
            const std::map<std::string, fs::path>& staging, const std::map<std::string, int64_t>& unpacked) {
  std::set<std::string> seen;
  for (const auto& c : crawls) {
    const std::string run = entry_text(c, "run");
    const Target& t = targets.at(run);
    if (t.state == "here" || !staging.count(t.name) || !seen.insert(t.name).second) continue;
    std::error_code ec;
    if (!fs::is_regular_file(vekra_crawldb::file_of(staging.at(t.name)), ec)) continue;  // dropped at the filing
    const auto want = stated_bytes(c);
    const auto have = unpacked.count(t.name) ? unpacked.at(t.name) : 0;
    if (want && *want != have)
      throw Damaged("the crawl " + run + " holds " + core::text::group_thousands(have) +
                    " bytes where its manifest says " + core::text::group_thousands(*want));
  }
  for (const auto& [name, dir] : staging) {
    const fs::path db = vekra_crawldb::file_of(dir);
    std::error_code ec;
    if (!fs::is_regular_file(db, ec)) continue;  // dropped at the filing, as a crawl without a database
    // The schema first: SQLite's check evaluates what the tables declare
    // (their CHECK constraints, their index expressions) on every row.
    std::string foreign;
    try {
      foreign = vekra_crawldb::unknown_object_of(db);
    } catch (const core::sqlite::Error&) {
      // A schema that cannot be read: the check below names the damage.
    }
    if (!foreign.empty()) throw Foreign("the crawl " + name + " holds " + foreign);
    if (const std::string found = vekra_crawldb::damage(db); !found.empty())
      throw Damaged("the database of the crawl " + name + " fails SQLite's check: " + found);
  }
}

// The refusal of a file that unpacks past its bound.
std::string too_much(uint64_t bytes, uint64_t file_bytes, bool stated) {
  return std::string("This Vekra file ") + (stated ? "would unpack to " : "unpacks to more than ") + megabytes(bytes) +
         " MB, more than the " + megabytes(unpack_bound(file_bytes)) + " MB a share file of " + megabytes(file_bytes) +
         " MB may hold (" + std::to_string(UNPACK_RATIO) +
         " times its size), so it was not made by sharing a crawl: nothing was installed. Ask whoever sent it to "
         "share the crawl again from Vekra.";
}

}  // namespace

uint64_t unpack_bound(uint64_t file_bytes) {
  const uint64_t most = UINT64_MAX / UNPACK_RATIO;
  return std::max(UNPACK_FLOOR, file_bytes > most ? UINT64_MAX : file_bytes * UNPACK_RATIO);
}

core::Json install(const InstallArgs& a) {
  const auto say = [&](const std::string& line) {
    if (a.say) a.say(line);
    else core::out::line(line);
  };
  const fs::path runs = folders().runs;
  const fs::path data = folders().data;

  // A manifest that cannot be taken may be a damaged file's: its stream,
  // read to its end, tells.
  const core::Json m = [&] {
    try {
      return manifest(a.file);
    } catch (const Damaged& d) {
      throw core::ExitRequest(std::string(d.what()));
    } catch (...) {
      if (const auto fault = stream_fault(a.file)) throw core::ExitRequest(std::string(Damaged(*fault).what()));
      throw;
    }
  }();
  check_kinds(m);
  // The crawl settings must load now, before anything is written, or the
  // filing would fail after the crawls were filed.
  (void)crawl_settings();

  const core::Json& crawls = list_of(m, "crawls");
  std::map<std::string, Target> targets;
  std::set<std::string> taken;
  for (const auto& c : crawls) {
    const std::string run = entry_text(c, "run");
    if (targets.count(run)) continue;  // a run named twice is one crawl
    Target t = target(c, &taken);
    taken.insert(core::text::ascii_lower(t.name));
    targets.emplace(run, std::move(t));
  }
  core::Json properties = core::Json::object();
  for (const auto& p : list_of(m, "properties")) properties[entry_text(p, "host")] = p;
  int64_t total = 0;
  for (const auto& c : crawls)
    if (targets.at(entry_text(c, "run")).state != "here") total += bytes_of(c);
  std::error_code size_ec;
  const uint64_t file_bytes = fs::file_size(a.file, size_ec);
  const uint64_t bound = unpack_bound(size_ec ? 0 : file_bytes);
  if (static_cast<uint64_t>(total) > bound)
    throw core::ExitRequest(too_much(static_cast<uint64_t>(total), file_bytes, true));
  say("STEP 1/2 unpacking " + a.file.filename().string() + " (" + megabytes(file_bytes) + " MB, its crawls " +
      megabytes(static_cast<uint64_t>(total)) + " MB unpacked)");
  if (total == 0) total = 1;
  fs::create_directories(runs);

  std::map<std::string, fs::path> staging;  // target name -> its ".incoming-" folder
  std::map<std::string, int64_t> unpacked;  // target name -> bytes of its members written
  std::set<fs::path> written;               // a member name repeated is taken once
  int64_t got = 0;
  uint64_t all_bytes = 0;  // every member's bytes written, data files too
  double last = 0;
  // Data files wait under their ".part" names until the whole file proved
  // sound; a damaged file leaves none of them.
  std::vector<std::pair<fs::path, fs::path>> data_parts;  // (part, destination)
  std::set<fs::path> data_taken;
  std::string buf(CHUNK, '\0');

  // Copies the current member to dst (created or truncated, never through a
  // link), in chunks; a member whose data falls short of the size its header
  // states is a damaged file.
  std::vector<fs::path> made;  // folders this install made for data files, the outermost of each chain
  const auto write_member = [&](Members& members, const Members::Entry& e, const fs::path& dst) {
    // The outermost missing folder inside the data folder, known missing
    // (a failed look counts as there): removed again when the install fails.
    fs::path top;
    for (fs::path p = dst.parent_path(); p != data && p.has_relative_path(); p = p.parent_path()) {
      std::error_code ec;  // any failure but "no such file" reads as something there
      if (fs::symlink_status(p, ec).type() != fs::file_type::not_found) break;
      top = p;
    }
    fs::create_directories(dst.parent_path());
    if (const fs::path rel = top.lexically_relative(data); !top.empty() && !rel.empty() && *rel.begin() != "..")
      made.push_back(top);
    const int fd = ::open(dst.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "Cannot write " + dst.string());
    core::fs::File f(fd, dst);
    int64_t n_all = 0;
    for (;;) {
      const size_t n = members.read(buf.data(), buf.size());
      if (n == 0) break;
      n_all += static_cast<int64_t>(n);
      all_bytes += n;
      if (all_bytes > bound) throw Unbounded{};
      if (a.put) a.put(f, std::string_view(buf.data(), n));
      else f.write(std::string_view(buf.data(), n));
    }
    f.close();
    if (n_all != e.size)
      throw Damaged("its member " + e.name + " holds " + std::to_string(n_all) + " bytes where its header says " +
                    std::to_string(e.size));
  };
  const auto drop_all = [&] {
    for (const auto& [p, dst] : data_parts) remove_tree(p);
    for (const auto& [name, dir] : staging) remove_tree(dir);
    for (auto it = made.rbegin(); it != made.rend(); ++it) remove_tree(*it);
  };

  try {
    Members members(a.file);
    members.next();  // the manifest, read already
    while (auto e = members.next()) {
      if (!e->regular || !safe(e->name)) continue;
      const auto parts = split(e->name);
      if (parts.size() >= 3 && parts[0] == "runs" && targets.count(parts[1])) {
        const Target& t = targets.at(parts[1]);
        if (t.state == "here") continue;
        auto st = staging.find(t.name);
        if (st == staging.end()) {
          // A folder of this name left by an earlier install that stopped
          // half-way is emptied first, so none of its files mix in.
          const fs::path dir = runs / (".incoming-" + t.name);
          staging[t.name] = dir;
          remove_tree(dir);
          fs::create_directories(dir);
          st = staging.find(t.name);
        }
        fs::path dst = st->second;
        for (size_t i = 2; i < parts.size(); ++i) dst /= portable(parts[i]);
        if (!written.insert(dst).second) continue;
        write_member(members, *e, dst);
        unpacked[t.name] += e->size;
        got += e->size;
        const double now = core::time::monotonic();
        if (now - last > 0.5) {
          last = now;
          say("@SHARE\t" + std::to_string(std::min(got, total)) + "\t" + std::to_string(total));
        }
        continue;
      }
      if (parts.size() >= 3 && parts[0] == "data" && std::find(AREAS.begin(), AREAS.end(), parts[1]) != AREAS.end()) {
        std::string host = parts[2];
        if (parts.size() == 3 && host.ends_with(".json")) host.resize(host.size() - 5);
        if (!properties.contains(host)) continue;
        const core::Json& listed = list_of(properties[host], "data");
        if (std::find(listed.begin(), listed.end(), core::Json(e->name)) == listed.end()) continue;
        fs::path dst = data;
        for (size_t i = 1; i < parts.size(); ++i) dst /= portable(parts[i]);
        if (present(dst) || !data_taken.insert(dst).second) continue;
        const fs::path part = core::fs::part_path(dst);
        data_parts.emplace_back(part, dst);
        write_member(members, *e, part);
      }
    }
    // The rest of the file: the compressed stream's end and its checksum.
    members.finish();
    verify(crawls, targets, staging, unpacked);
  } catch (const Damaged& d) {
    drop_all();
    throw core::ExitRequest(std::string(d.what()));
  } catch (const Foreign& f) {
    drop_all();
    throw core::ExitRequest(std::string(f.what()));
  } catch (const Unbounded&) {
    drop_all();
    throw core::ExitRequest(too_much(bound, file_bytes, false));
  } catch (const std::exception& e) {
    drop_all();
    if (const core::DiskFault f = core::disk_fault(e); f != core::DiskFault::None)
      throw core::ExitRequest(core::disk_sentence(f, " where the crawls are kept, then install the file again"));
    throw;
  } catch (...) {
    drop_all();
    throw;
  }
  // Only now, with the whole file sound, do the data files take their names.
  int data_files = 0;
  for (const auto& [part, dst] : data_parts) {
    fs::rename(part, dst);
    ++data_files;
  }

  say("STEP 2/2 filing the crawls and the properties");
  core::Json added = core::Json::array(), here = core::Json::array(), renamed = core::Json::array();
  std::set<std::string> filed;
  for (const auto& c : crawls) {
    const std::string run = entry_text(c, "run");
    const Target& t = targets.at(run);
    if (t.state == "here") {
      here.push_back(run);
      continue;
    }
    const auto st = staging.find(t.name);
    if (st == staging.end() || !filed.insert(t.name).second) continue;
    std::error_code ec;
    if (!fs::is_regular_file(st->second / "crawl.sqlite", ec)) {
      remove_tree(st->second);
      continue;
    }
    const fs::path to = runs / t.name;
    if (::rename(st->second.c_str(), to.c_str()) != 0)
      throw std::system_error(errno, std::generic_category(),
                              "Cannot file the crawl " + run + " as " + to.string() +
                                  " (something of that name appeared meanwhile): install the file again");
    added.push_back(t.name);
    if (t.state == "renamed") renamed.push_back({{"run", run}, {"as", t.name}});
  }

  const Filing filing =
      file_properties(properties, core::json::find_member(m, "portfolio") ? m["portfolio"] : core::Json(nullptr));

  std::vector<std::string> hosts_sorted;
  std::set<std::string> hosts;
  for (const auto& c : crawls)
    if (std::string h = entry_text(c, "host"); !h.empty()) hosts.insert(h);
  for (auto it = properties.begin(); it != properties.end(); ++it) {
    hosts.insert(it.key());
    hosts_sorted.push_back(it.key());
  }
  std::sort(hosts_sorted.begin(), hosts_sorted.end());

  say("@SHARE\t" + std::to_string(total) + "\t" + std::to_string(total));
  core::Json r = core::Json::object();
  r["added"] = std::move(added);
  r["here"] = std::move(here);
  r["renamed"] = std::move(renamed);
  r["properties"] = hosts_sorted;
  r["portfolio"] = filing.portfolio;
  r["data_files"] = data_files;
  r["skipped"] = filing.notes;
  r["hosts"] = std::vector<std::string>(hosts.begin(), hosts.end());
  const core::Json* bodies = core::json::find_member(m, "bodies");
  r["bodies"] = bodies ? *bodies : core::Json(nullptr);
  return r;
}

}  // namespace vekra_share
