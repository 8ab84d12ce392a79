// vekra-shell: the desktop program. Reads its environment once here and
// hands it on; see src/core/shell.h for the command surface and app.h for
// the windows.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "core/text.h"
#include "src/core/policy.h"
#include "src/gtk/app.h"
#include "vekra_paths/vekra_paths.h"

#ifndef VEKRA_MAKER_HOST
#define VEKRA_MAKER_HOST ""
#endif

namespace fs = std::filesystem;

namespace {

std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

std::string self_exe() {
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : p.string();
}

std::string xdg(const char* var, const char* fallback) {
  auto v = env(var);
  if (v && !v->empty()) return *v;
  return (fs::path(env("HOME").value_or("")) / fallback).string();
}

}  // namespace

int main(int argc, char** argv) {
  vekra_paths::init();
  shell::gtk::Settings s;
  shell::ShellConfig& c = s.shell;
  auto home = env("VEKRA_HOME");
  c.loc = shell::locate({home, self_exe(), vekra_paths::app_data_dir()});
  if (auto st = env("VEKRA_SELFTEST")) {
    c.selftest = *st;
    c.selftest_valid = core::text::valid_utf8(*st) == *st;
  }
  c.selftest_out = env("VEKRA_SELFTEST_OUT");
  if (home) c.dev_data = env("VEKRA_DATA");
  c.argv.assign(argv, argv + argc);

  // A folder of interface files replaces the embedded store only in
  // development mode (tests).
  std::unique_ptr<shell::store::FolderStore> folder;
  if (auto dir = env("VEKRA_UI_DIR"); dir && home && !dir->empty()) {
    folder = std::make_unique<shell::store::FolderStore>(*dir);
    s.assets = folder.get();
  } else {
    s.assets = shell::store::embedded();
  }
  if (!s.assets) {
    std::fputs("Vekra could not start\nthis build carries no interface\n", stderr);
    return 1;
  }
  s.policy = shell::content_policy(s.assets->script_hashes(), VEKRA_MAKER_HOST);
  s.config_dir = (fs::path(xdg("XDG_CONFIG_HOME", ".config")) / "app.vekra.desktop").string();
  s.web_data_dir = (fs::path(xdg("XDG_DATA_HOME", ".local/share")) / "app.vekra.desktop").string();
  s.web_cache_dir = (fs::path(xdg("XDG_CACHE_HOME", ".cache")) / "app.vekra.desktop").string();
  s.open_folders.push_back(vekra_paths::downloads_dir());
  s.open_folders.push_back((fs::path(env("HOME").value_or("/nonexistent")) / "Downloads").string());
  if (auto data = shell::data_folder(c)) {
    s.open_folders.push_back(*data);
    s.open_folders.push_back(shell::crawls_folder(*data));
  }
  if (auto runs = env("VEKRA_RUNS"); runs && home) s.open_folders.push_back(*runs);
  s.gpu = shell::render_device("/dev/dri");

  // The app is never destroyed: jobs left running (quit_close_now) keep
  // their reader threads, and the program ends here without waiting.
  auto* app = new shell::gtk::App(std::move(s));
  int code = app->run(argc, argv);
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(code);
}
