/*
 * Builds the bridge's one context from the start parameters, the environment and the platform, and
 * gives out references to it. Whichever of init and ctx is called first does the building, and
 * later init calls ignore their parameters, so a program with its own parameters must call init
 * before anything reads the context. The values build on one another: the program file gives the
 * engine home, and the home gives the default crawls and data folders. A rebuild replaces the
 * object, so references taken earlier must not be used after it.
 */
#include "core/env.h"
#include "app/bridge/base/base.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>

#include "app/bridge/base/constants.h"
#include "app/bridge/base/names.h"
#include "vekra_paths/vekra_paths.h"

namespace bridge {
namespace {

namespace fs = std::filesystem;

std::unique_ptr<Context> g_ctx;

// An unreadable link gives an empty string, and build then leaves the inode unset and delivered
// false.
std::string self_program() {
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : p.string();
}

std::string replace_all(std::string s, std::string_view from, std::string_view to) {
  // The search goes on behind the inserted text, so a replacement that contains the searched text
  // is not replaced again. The searched text must not be empty.
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

// A program that sits in a CMake build tree is a development build: an
// update never replaces it, so the replaced-file test does not apply.
bool in_build_tree(const fs::path& program) {
  // Looks in the program's folder and the one above, so both build/engine and build/bin/engine are
  // found when the cache file lies in build. A lookup error counts as not found.
  std::error_code ec;
  fs::path dir = program.parent_path();
  return fs::exists(dir / "CMakeCache.txt", ec) || fs::exists(dir.parent_path() / "CMakeCache.txt", ec);
}

std::unique_ptr<Context> build(const InitParams& p) {
  auto c = std::make_unique<Context>();
  std::error_code ec;
  c->SELF = p.self.empty() ? self_program() : fs::absolute(p.self, ec).string();
  // The program lies in a folder (bin) inside the engine home.
  c->HOME = fs::path(c->SELF).parent_path().parent_path().string();
  c->PY = p.launcher.empty() ? c->SELF : fs::absolute(p.launcher, ec).string();
  c->modules = p.modules;

  vekra_paths::init();
  auto [runs, data] = vekra_paths::default_folders(c->HOME);
  c->RUNS = runs;
  fs::create_directories(c->RUNS, ec);  // a crawls folder that cannot be made is no failure

  struct stat st {};
  // The inode is taken at start because a file put in place later under the same path has another
  // one. A failed stat leaves it unset.
  if (!c->SELF.empty() && ::stat(c->SELF.c_str(), &st) == 0) c->SELF_INO = st.st_ino;
  c->delivered = !c->SELF.empty() && !in_build_tree(c->SELF);

  c->JIRA_ITEM = env("VEKRA_JIRA_ITEM").value_or(std::string(JIRA_ITEM_DEFAULT));
  c->UPLOAD_ITEM = env("VEKRA_UPLOAD_ITEM").value_or(std::string(UPLOAD_ITEM_DEFAULT));
  // VEKRA_DATA may have been set by default_folders itself (inside the app).
  c->DATA = env("VEKRA_DATA").value_or(data);

  // The services' base addresses are settings; tests point them at loopback.
  c->MIRROR = std::string(MIRROR_DEFAULT);
  // This one address moves the update list, the video list and the video files together.
  // VEKRA_VIDEOS overrides the list alone; the files still come from the account address.
  std::string account = env("VEKRA_ACCOUNT").value_or(std::string(ACCOUNT_DEFAULT));
  c->UPDATES = account + "/download/updates.json";
  c->VIDEOS = env("VEKRA_VIDEOS").value_or(account + "/download/videos.json");
  c->VIDEO_BASE = account + "/download/";
  c->INDEXNOW_ENDPOINT = env("VEKRA_INDEXNOW_ENDPOINT").value_or(std::string(INDEXNOW_ENDPOINT_DEFAULT));
  for (auto [key, url] : NEWS_SRC_DEFAULT) {
    // The key "status" reads VEKRA_NEWS_STATUS and "blog" reads VEKRA_NEWS_BLOG; a key other than
    // these reads VEKRA_NEWS_DOCS.
    std::string var = "VEKRA_NEWS_" + std::string(key == "status" ? "STATUS" : key == "blog" ? "BLOG" : "DOCS");
    c->NEWS_SRC[std::string(key)] = env(var.c_str()).value_or(std::string(url));
  }
  c->WHERE_SAY = where_say(vekra_paths::OS);
  c->BIN_DIR = bin_dir(vekra_paths::host());
  c->CLAUDE_CONFIG = env("VEKRA_CLAUDE_CONFIG").value_or(vekra_paths::claude_config_path());
  return c;
}

}  // namespace

std::map<std::string, std::string> where_say(vekra_paths::Os os) {
  std::map<std::string, std::string> r;
  // The Mac wording is the only one kept. Other platforms get it with "this Mac" turned into "this
  // PC", so new advice must use that exact phrase.
  for (auto [kind, say] : WHERE_SAY_MAC)
    r[std::string(kind)] = os == vekra_paths::Os::Mac ? std::string(say) : replace_all(std::string(say), "this Mac", "this PC");
  return r;
}

std::string bin_dir(const vekra_paths::Host& h) {
  using vekra_paths::Os;
  if (auto v = vekra_paths::env_value(h, "VEKRA_BIN_DIR")) return *v;
  switch (h.os()) {
    case Os::Windows: {
      // Without LocalAppData the user's home folder takes its place.
      std::string base = vekra_paths::env_value(h, "LocalAppData").value_or(h.home());
      return vekra_paths::join(Os::Windows, vekra_paths::join(Os::Windows, base, "Vekra"), "bin");
    }
    case Os::Linux:
      return vekra_paths::join(Os::Linux, h.home(), ".local/bin");
    default:
      return "/usr/local/bin";
  }
}

std::optional<std::string> env(const char* name) { return core::env::given(name); }

Context& init(const InitParams& params) {
  if (!g_ctx) g_ctx = build(params);
  return *g_ctx;
}

Context& ctx() { return g_ctx ? *g_ctx : init(); }

Context& reinit(const InitParams& params) {
  // The new context is finished before the old one is let go, so a build that throws leaves the
  // old one in use. Apart from the services, everything starts afresh, JOB and MEMW included.
  auto fresh = build(params);
  // Services set by other parts survive a rebuild of the fixed fields.
  if (g_ctx) fresh->services = g_ctx->services;
  g_ctx = std::move(fresh);
  return *g_ctx;
}

// Gives PY, which differs from SELF when the start parameters name a launcher.
std::string launcher() { return ctx().PY; }

// Keeps only the last part of a path: "a/b/job" gives "job".
std::string script(const std::string& name) { return fs::path(name).filename().string(); }

bool has_module(const std::string& name) {
  for (const auto& m : ctx().modules)
    if (m == name) return true;
  return false;
}

// The folder is the context's data folder at the moment the lock is made, and the context is built
// here if nothing has built it yet.
data_lock::data_lock(const std::string& name) : vekra_paths::DataLock(ctx().DATA, name) {}

std::optional<std::string> run_folder(std::string_view run) { return vekra_paths::run_folder(ctx().RUNS, run); }

}  // namespace bridge
