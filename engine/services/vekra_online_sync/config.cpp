// The module's folders, online.json and the stored JSON form of its files.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <filesystem>
#include <mutex>

#include "core/env.h"
#include "core/fs.h"
#include "core/json.h"
#include "core/json_members.h"
#include "core/regex.h"
#include "vekra_online_sync/internal.h"
#include "vekra_online_sync/vekra_online_sync.h"
#include "vekra_paths/vekra_paths.h"

namespace vekra_online_sync {

namespace fs = std::filesystem;

namespace detail {

// Truncates in place, so a failure halfway leaves a partial file; replace_file exists for files
// that others may be reading.
void write_file(const fs::path& path, std::string_view text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "cannot write " + path.string());
  core::fs::File f(fd, path.string());
  f.write(text);
  f.close();
}

// The temporary file lies beside the target, so the rename stays on one file system and readers
// see either the old text or the new. If writing fails, the target is untouched. The name is fixed
// for a given suffix, so two writers must be kept apart by a lock.
void replace_file(const fs::path& target, const std::string& suffix, std::string_view text) {
  const fs::path tmp = target.string() + suffix;
  write_file(tmp, text);
  fs::rename(tmp, target);
}

bool truthy(const core::Json& v) { return core::json::truthy(v); }

// Gives a reference into o, or to a shared null when o is no object or lacks the key, so o must
// outlive the result. An absent key and an explicit null look the same.
const core::Json& member(const core::Json& o, std::string_view key) {
  static const core::Json none;
  if (!o.is_object()) return none;
  auto it = o.find(std::string(key));
  return it == o.end() ? none : *it;
}

void say(const std::string& sentence) { throw core::ExitRequest(sentence); }

}  // namespace detail

// Accepts 1 to 160 ASCII characters. Without slashes and with a letter or digit in front, a name
// stays a single path component: a.com:1 passes, ../a fails at its first character.
bool run_ok(std::string_view run) {
  if (run.empty() || run.size() > 160) return false;
  auto alnum = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
  if (!alnum(run[0])) return false;
  for (char c : run.substr(1))
    if (!(alnum(c) || c == '.' || c == '_' || c == ':' || c == '-')) return false;
  return true;
}

// conf is derived from data, so the folders are set together to keep online.json in the data
// folder.
void set_folders(Setup& s, const std::string& runs, const std::string& data) {
  s.runs = runs;
  s.data = data;
  s.conf = (fs::path(data) / "online.json").string();
}

Setup process_setup(const std::string& here) {
  Setup s;
  auto [runs, data] = vekra_paths::default_folders(here);
  // VEKRA_DATA moves only the data folder; runs keeps its default.
  if (auto d = core::env::given("VEKRA_DATA")) data = *d;
  set_folders(s, runs, data);
  const std::string bin = (fs::path(here) / "bin").string();
  s.connect.cfg =
      vekra_connect::config(core::env::get("VEKRA_GOOGLE_CLIENT"), core::env::get("VEKRA_HOME_DATA"), bin, here);
  // The connect settings hold folders of their own, which must match those of s.
  s.connect.cfg.runs = runs;
  s.connect.sources.data_dir = data;
  char name[256] = {0};
  // The zeroed buffer and the length one short keep a closing zero even if the name is cut. On
  // failure device stays as it was.
  if (gethostname(name, sizeof name - 1) == 0) s.device = name;
  return s;
}

// ---- the stored form --------------------------------------------------------------------

std::string stored_text(const Json& v) { return core::json::dumps_indent(v, 1, true); }

namespace {

// Writes equal JSON as equal text whatever the order of its keys: {"b":1,"a":[2]} gives
// {"a":[2],"b":1}. Arrays keep their order, as there it carries meaning.
void write_canonical(std::string& out, const Json& v) {
  switch (v.type()) {
    case Json::value_t::object: {
      std::vector<const std::string*> names;
      names.reserve(v.size());
      for (auto it = v.begin(); it != v.end(); ++it) names.push_back(&it.key());
      // Byte order of UTF-8 is code-point order.
      std::sort(names.begin(), names.end(), [](const std::string* a, const std::string* b) { return *a < *b; });
      out += '{';
      bool first = true;
      for (const std::string* n : names) {
        if (!first) out += ',';
        first = false;
        core::json::append_string(out, *n, false);
        out += ':';
        write_canonical(out, v.at(*n));
      }
      out += '}';
      return;
    }
    case Json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& e : v) {
        if (!first) out += ',';
        first = false;
        write_canonical(out, e);
      }
      out += ']';
      return;
    }
    case Json::value_t::string:
      core::json::append_string(out, v.get_ref<const std::string&>(), false);
      return;
    default:
      out += core::json::dumps_compact(v);
      return;
  }
}

}  // namespace

std::string canonical(const Json& v) {
  std::string out;
  write_canonical(out, v);
  return out;
}

// ---- online.json --------------------------------------------------------------------------

Json conf(const Setup& s) {
  // A file that is absent or does not parse counts as an empty configuration. Valid JSON that is
  // no object is returned as it is.
  auto text = core::fs::try_read(s.conf);
  if (!text) return Json::object();
  try {
    return core::json::parse_strict(*text);
  } catch (const core::json::ParseError&) {
    return Json::object();
  }
}

// Takes no lock: to change a field, go through conf_update, or a change made by another process in
// between is lost.
void conf_save(const Setup& s, const Json& c) {
  core::fs::ensure_dir(s.data);
  detail::replace_file(s.conf, ".tmp", stored_text(c));
}

// Reads afresh under the lock, so change works on the latest state and fields it leaves alone
// survive. If change throws, nothing is saved.
void conf_update(const Setup& s, const std::function<void(Json& c)>& change) {
  vekra_paths::DataLock lock(s.data, "online");
  std::lock_guard<vekra_paths::DataLock> held(lock);
  Json c = conf(s);
  if (!c.is_object()) c = Json::object();
  change(c);
  conf_save(s, c);
}

// ---- the parts table ------------------------------------------------------------------------

const std::vector<std::string>& PARTS() {
  // A part added here also needs its branch in part_path and empty_form, which throw for names
  // they do not know.
  static const std::vector<std::string> p{"projects", "connections", "crawlsettings"};
  return p;
}

std::string part_path(const Setup& s, const std::string& part) {
  if (part == "projects") return (fs::path(s.runs) / "_projects.json").string();
  if (part == "connections") return (fs::path(s.runs) / "_connections.json").string();
  if (part == "crawlsettings") return (fs::path(s.data) / "crawl-settings.json").string();
  throw std::invalid_argument("no data part named " + part);
}

Json empty_form(const std::string& part) {
  if (part == "projects") return Json{{"folders", Json::array()}, {"recent", Json::array()}};
  if (part == "connections") return Json{{"sites", Json::object()}};
  if (part == "crawlsettings") return Json::object();
  throw std::invalid_argument("no data part named " + part);
}

}  // namespace vekra_online_sync
