// The catalogue: where the shipped data lies, its lazy loading, and the
// look-ups over library.json and library_addr.json.
#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <system_error>
#include <unordered_map>

#include "core/errors.h"
#include "core/fs.h"
#include "core/json_members.h"
#include "core/text.h"
#include "vekra_library/data.h"
#include "vekra_library/vekra_library.h"

namespace vekra_library {
namespace {

// One cached file: filled once under the lock, then read without it.
struct Cache {
  // Null means not loaded since the last init. It is published only after value is filled, so a
  // reader that sees a pointer also sees the finished JSON behind it.
  std::atomic<const Json*> ready{nullptr};
  std::unique_ptr<Json> value;
};

// Hashed look-ups over the library's "checks" and "aliases" members (the
// members of an ordered JSON object are found by a linear search, and the
// pack asks once per finding). The first member of a name wins, as it does
// for a search.
struct Index {
  // The keys are views of the member names inside the loaded library and the values point into it,
  // so an index must never outlive the library it was built from.
  std::unordered_map<std::string_view, const Json*> checks, aliases;
};

struct State {
  // Guards the filling and clearing of the members below. It is not recursive, so code that holds
  // it must not call cached() or anything that reaches it.
  std::mutex mu;
  std::optional<std::filesystem::path> dir;
  Cache lib, addr, retired;
  std::atomic<const std::set<std::string>*> retired_set{nullptr};
  std::unique_ptr<std::set<std::string>> retired_value;
  std::atomic<const Index*> index{nullptr};
  std::unique_ptr<Index> index_value;
};

// The state is built on first use, so other static initialisers may call the look-ups too.
State& state() {
  static State s;
  return s;
}

// Has each member the look-ups require, so an unreadable library.json acts as a library without
// checks, whereas a readable one that lacks a member makes them throw.
Json empty_library() {
  Json j = Json::object();
  j["aliases"] = Json::object();
  j["checks"] = Json::object();
  j["categories"] = Json::array();
  return j;
}

// Returns the parsed file, loading it at most once between two calls of init. A file that is
// absent, unparsable or not an object, such as a bare array, is replaced by the fallback, and that
// result is cached as well.
const Json& cached(Cache& c, const char* file, Json (*fallback)()) {
  if (const Json* p = c.ready.load(std::memory_order_acquire)) return *p;
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mu);
  // Another thread may have filled the cache while this one waited for the lock, so value is
  // tested again before reading the file.
  if (!c.value) {
    auto v = read_data_file(checks_dir() / file);
    c.value = std::make_unique<Json>(v && v->is_object() ? std::move(*v) : fallback());
  }
  c.ready.store(c.value.get(), std::memory_order_release);
  return *c.value;
}

const Json& member(const Json& j, const char* name) {
  return core::json::required_member(j, name, "check library", "member");
}

const Json& empty_object() {
  static const Json e = Json::object();
  return e;
}

// Relies on the Linux /proc link to the running binary. Where it can't be read there is no
// installed location to try.
std::optional<std::filesystem::path> exe_dir() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return exe.parent_path();
}

}  // namespace

std::optional<Json> read_data_file(const std::filesystem::path& path) {
  auto bytes = core::fs::try_read(path);
  if (!bytes) return std::nullopt;
  // Text with a byte-order mark or bytes that are not UTF-8 are no JSON text
  // of this form; the parser would otherwise forgive both.
  if (bytes->rfind("\xEF\xBB\xBF", 0) == 0) return std::nullopt;
  // The text is accepted only if the UTF-8 helper hands it back unchanged.
  if (core::text::valid_utf8(*bytes) != *bytes) return std::nullopt;
  Json j = core::json::try_parse(*bytes);
  if (j.is_discarded()) return std::nullopt;
  return j;
}

// A binary in /opt/x/bin looks for /opt/x/share/vekra/checks. If that is not a directory, the
// source path set at build time is returned without testing that it exists.
std::filesystem::path default_checks_dir() {
  if (auto bin = exe_dir()) {
    auto installed = *bin / ".." / "share" / "vekra" / "checks";
    std::error_code ec;
    if (std::filesystem::is_directory(installed, ec)) return installed.lexically_normal();
  }
  return VEKRA_SOURCE_CHECKS_DIR;
}

// Takes no lock itself, because cached() calls it while already holding the mutex.
std::filesystem::path checks_dir() {
  State& s = state();
  return s.dir ? *s.dir : default_checks_dir();
}

// Sets the directory and drops everything loaded, so the next look-up reads from disk again.
// References obtained earlier from lib(), entry(), retired_ids() and the like end here and must be
// fetched anew. The directory is not checked for existence.
void init(std::optional<std::filesystem::path> dir) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mu);
  s.dir = dir ? std::optional(std::move(*dir)) : std::optional(default_checks_dir());
  for (Cache* c : {&s.lib, &s.addr, &s.retired}) {
    c->ready.store(nullptr);
    c->value.reset();
  }
  s.retired_set.store(nullptr);
  s.retired_value.reset();
  // The index points into the library JSON freed above, so it has to be dropped along with it.
  s.index.store(nullptr);
  s.index_value.reset();
}

const Json& lib() { return cached(state().lib, "library.json", empty_library); }

const Json& addr_map() {
  return cached(state().addr, "library_addr.json", [] { return Json(Json::object()); });
}

const Json& retired_file() {
  return cached(state().retired, "retired.json", [] { return Json(Json::object()); });
}

const std::set<std::string>& retired_ids() {
  State& s = state();
  if (auto* p = s.retired_set.load(std::memory_order_acquire)) return *p;
  // Fetched before the lock is taken, since retired_file() may lock the same mutex.
  const Json& f = retired_file();
  auto set = std::make_unique<std::set<std::string>>();
  auto it = f.find("ids");
  if (it != f.end() && it->is_array())
    for (const auto& id : *it)
      if (id.is_string()) set->insert(id.get<std::string>());
  std::lock_guard<std::mutex> lock(s.mu);
  // Two threads may both build a set. The first one stored wins and the other is discarded, so
  // references already handed out stay valid.
  if (!s.retired_value) s.retired_value = std::move(set);
  s.retired_set.store(s.retired_value.get(), std::memory_order_release);
  return *s.retired_value;
}

namespace {

// Built outside the lock for the same reason as the retired set, and again the first stored index
// is kept. A section that is missing or not an object leaves its map empty; reporting that is left
// to aliases() and entry().
const Index& library_index() {
  State& s = state();
  if (const Index* p = s.index.load(std::memory_order_acquire)) return *p;
  const Json& l = lib();
  auto index = std::make_unique<Index>();
  for (auto [name, map] : {std::pair{"checks", &index->checks}, std::pair{"aliases", &index->aliases}}) {
    auto it = l.find(name);
    if (it == l.end() || !it->is_object()) continue;
    for (auto m = it->begin(); m != it->end(); ++m) map->try_emplace(m.key(), &m.value());
  }
  std::lock_guard<std::mutex> lock(s.mu);
  if (!s.index_value) s.index_value = std::move(index);
  s.index.store(s.index_value.get(), std::memory_order_release);
  return *s.index_value;
}

}  // namespace

bool retired(std::string_view cid) { return retired_ids().count(std::string(cid)) > 0; }

const Json& aliases() {
  const Json& a = member(lib(), "aliases");
  if (!a.is_object()) throw core::Error("TypeError", "the check library's \"aliases\" is not an object");
  return a;
}

// Works on the alias map it is given instead of the loaded one, again following a single step. An
// identifier without a text alias comes back unchanged.
std::string primary_in(const Json& al, std::string_view cid) {
  auto it = al.find(cid);
  if (it != al.end() && it->is_string()) return it->get<std::string>();
  return std::string(cid);
}

std::string primary(std::string_view cid) {
  aliases();  // a library without its alias map is an error
  const auto& al = library_index().aliases;
  auto it = al.find(cid);
  if (it != al.end() && it->second->is_string()) return it->second->get<std::string>();
  return std::string(cid);
}

// Resolves an alias first, so entry("A1") gives the entry of P. An unknown check and a null,
// non-object or empty entry all give the same static empty object, which lets callers search the
// result without a test.
const Json& entry(std::string_view cid) {
  const Json& checks = member(lib(), "checks");
  if (!checks.is_object()) return empty_object();
  const auto& index = library_index().checks;
  auto it = index.find(primary(cid));
  if (it == index.end() || !it->second->is_object() || it->second->empty()) return empty_object();
  return *it->second;
}

std::string title(std::string_view cid, std::string_view fallback) {
  std::string t = text_member(entry(cid), "title");
  return t.empty() ? std::string(fallback) : t;
}

// Goes through entry(), so an alias of a guessed check counts as guessed; guess_ids() below lists
// only the identifiers under "checks" themselves.
bool is_guess(std::string_view cid) {
  const Json& e = entry(cid);
  auto it = e.find("guess");
  return it != e.end() && truthy(*it);
}

std::unordered_set<std::string> guess_ids() {
  std::unordered_set<std::string> out;
  const Json& checks = member(lib(), "checks");
  if (!checks.is_object()) return out;
  for (auto it = checks.begin(); it != checks.end(); ++it)
    if (it->is_object()) {
      auto g = it->find("guess");
      if (g != it->end() && truthy(*g)) out.insert(it.key());
    }
  return out;
}

// The check's own path comes before its primary's, and an empty own path counts as none. With
// "/help/p" the full form is SITE followed by "/help/p/", while the short form has no closing
// slash.
std::string address(std::string_view cid, bool full) {
  const Json& m = addr_map();
  std::string path = text_member(m, std::string(cid).c_str());
  if (path.empty()) path = text_member(m, primary(cid).c_str());
  if (path.empty()) return {};
  return full ? std::string(SITE) + path + "/" : path;
}

}  // namespace vekra_library
