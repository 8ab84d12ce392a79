// The data, crawls and Downloads folders, and path joining per platform.
#include <cctype>
#include <string>
#include <tuple>

#include "core/json.h"
#include "core/text.h"
#include "vekra_paths/vekra_paths.h"

namespace vekra_paths {
namespace {

bool is_sep(Os os, char c) { return c == '/' || (os == Os::Windows && c == '\\'); }

// "~/x" or "~\x" with the tilde replaced by the home folder.
std::string expand_home(const Host& h, const std::string& p) {
  if (p.empty() || p[0] != '~') return p;
  return h.home() + p.substr(1);
}

// The engine folder inside the macOS bundle ends in this.
constexpr std::string_view BUNDLE_ENGINE = ".app/Contents/Resources/engine";

// The "runs" member of the data folder's location.json, when usable.
std::optional<std::string> chosen_runs(const Host& h, const std::string& data) {
  auto bytes = h.read_file(join(h.os(), data, "location.json"));
  if (!bytes) return std::nullopt;
  if (core::text::valid_utf8(*bytes) != *bytes) return std::nullopt;
  core::Json doc = core::json::try_parse(*bytes);
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
  auto it = doc.find("runs");
  if (it == doc.end() || !it->is_string()) return std::nullopt;
  std::string runs = it->get<std::string>();
  if (runs.empty()) return std::nullopt;
  return runs;
}

}  // namespace

bool is_absolute(Os os, const std::string& p) {
  if (os != Os::Windows) return !p.empty() && p[0] == '/';
  if (p.size() >= 2 && is_sep(os, p[0]) && is_sep(os, p[1])) return true;  // \\server\share
  return p.size() >= 3 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':' &&
         is_sep(os, p[2]);
}

std::string join(Os os, const std::string& a, const std::string& b) {
  if (a.empty() || is_absolute(os, b)) return b;
  if (is_sep(os, a.back())) return a + b;
  return a + (os == Os::Windows ? '\\' : '/') + b;
}

std::optional<std::string> env_value(const Host& h, const std::string& name) {
  auto v = h.getenv(name);
  if (!v || v->empty()) return std::nullopt;
  return v;
}

std::string app_data_dir(const Host& h) {
  switch (h.os()) {
    case Os::Windows: {
      std::string base = env_value(h, "APPDATA").value_or(expand_home(h, "~\\AppData\\Roaming"));
      return join(h.os(), base, "Vekra");
    }
    case Os::Linux: {
      std::string base = env_value(h, "XDG_DATA_HOME").value_or(expand_home(h, "~/.local/share"));
      return join(h.os(), base, "Vekra");
    }
    default:
      return expand_home(h, "~/Library/Application Support/Vekra");
  }
}

bool inside_app(const std::string& here, const Host& h) {
  std::string p = is_absolute(h.os(), here) ? here : join(h.os(), h.cwd(), here);
  for (char& c : p)
    if (c == '\\') c = '/';
  return p.find(BUNDLE_ENGINE) != std::string::npos;
}

namespace {

// The folders are used by child processes that run in another working
// folder: a relative one is made absolute against this process's working
// folder, and a variable that named it relatively is set to the absolute
// form, so that every process means the same folder.
std::string absolute_folder(Host& h, const char* var, std::string folder) {
  if (folder.empty() || is_absolute(h.os(), folder)) return folder;
  folder = join(h.os(), h.cwd(), folder);
  if (env_value(h, var)) h.setenv(var, folder);
  return folder;
}

}  // namespace

std::pair<std::string, std::string> default_folders(const std::string& here, Host& h) {
  const Os os = h.os();
  if (!inside_app(here, h)) {
    // A data folder given without a crawls folder: the crawls folder its
    // location record chose, when that folder is there.
    std::optional<std::string> runs_var = env_value(h, "VEKRA_RUNS");
    if (!runs_var)
      if (auto given = env_value(h, "VEKRA_DATA"))
        if (auto chosen = chosen_runs(h, absolute_folder(h, "VEKRA_DATA", *given)); chosen && h.is_dir(*chosen))
          runs_var = chosen;
    std::string runs = absolute_folder(h, "VEKRA_RUNS", runs_var.value_or(join(os, here, "runs")));
    std::string data = absolute_folder(h, "VEKRA_DATA", env_value(h, "VEKRA_DATA").value_or(join(os, runs, "_app")));
    return {runs, data};
  }
  std::string data = absolute_folder(h, "VEKRA_DATA", env_value(h, "VEKRA_DATA").value_or(app_data_dir(h)));
  std::string runs;
  if (auto r = env_value(h, "VEKRA_RUNS")) {
    runs = absolute_folder(h, "VEKRA_RUNS", *r);
  } else {
    auto chosen = chosen_runs(h, data);
    runs = chosen && h.is_dir(*chosen) ? *chosen : join(os, data, "runs");
  }
  // Child engine processes inherit the pair; a variable present even empty
  // keeps its value.
  if (!h.getenv("VEKRA_RUNS")) h.setenv("VEKRA_RUNS", runs);
  if (!h.getenv("VEKRA_DATA")) h.setenv("VEKRA_DATA", data);
  return {runs, data};
}

std::string data_dir(const std::string& here, Host& h) { return default_folders(here, h).second; }

UserFolders user_folders(const std::string& here, Host& h) {
  const Os os = h.os();
  UserFolders f;
  if (env_value(h, "VEKRA_RUNS")) {
    std::tie(f.runs, f.data) = default_folders(here, h);
  } else {
    // The per-user data folder hangs from the home folder unless its own
    // variable names it.
    const char* own = os == Os::Windows ? "APPDATA" : os == Os::Linux ? "XDG_DATA_HOME" : nullptr;
    if (!env_value(h, "VEKRA_DATA") && !env_value(h, "HOME") && !(own && env_value(h, own))) {
      f.problem = "HOME or VEKRA_RUNS must be set: the crawls go to the crawls folder in " +
                  std::string(os == Os::Linux     ? "~/.local/share/Vekra"
                              : os == Os::Windows ? "%APPDATA%\\Vekra"
                                                  : "~/Library/Application Support/Vekra") +
                  ", or to the folder VEKRA_RUNS names";
      return f;
    }
    f.data = absolute_folder(h, "VEKRA_DATA", env_value(h, "VEKRA_DATA").value_or(app_data_dir(h)));
    auto chosen = chosen_runs(h, f.data);
    f.runs = chosen && h.is_dir(*chosen) ? *chosen : join(os, f.data, "runs");
  }
  if (h.exists(f.runs) && !h.is_dir(f.runs)) {
    f.problem = "the crawls folder " + f.runs + (env_value(h, "VEKRA_RUNS") ? " (VEKRA_RUNS)" : "") +
                " is a file, not a folder: set VEKRA_RUNS to a folder";
    f.runs.clear();
    f.data.clear();
    return f;
  }
  if (!env_value(h, "VEKRA_RUNS")) h.setenv("VEKRA_RUNS", f.runs);
  if (!env_value(h, "VEKRA_DATA")) h.setenv("VEKRA_DATA", f.data);
  return f;
}

std::string expand_env_refs(const std::string& s, const Host& h) {
  std::string out;
  size_t i = 0;
  while (i < s.size()) {
    size_t open = s.find('%', i);
    if (open == std::string::npos) break;
    size_t close = s.find('%', open + 1);
    if (close == std::string::npos) break;
    out.append(s, i, open - i);
    std::string name = s.substr(open + 1, close - open - 1);
    auto v = name.empty() ? std::nullopt : h.getenv(name);
    // A reference to an unset variable stays as written.
    out += v ? *v : "%" + name + "%";
    i = close + 1;
  }
  out.append(s, i, std::string::npos);
  return out;
}

std::string downloads_dir(bool env, Host& h) {
  if (env)
    if (auto v = env_value(h, "VEKRA_DOWNLOADS")) return *v;
  const Os os = h.os();
  if (os == Os::Windows) {
    if (auto raw = h.registry_downloads()) {
      std::string p = expand_env_refs(*raw, h);
      if (h.is_dir(p)) return p;
    }
    return join(os, h.home(), "Downloads");
  }
  if (os == Os::Linux) {
    if (auto prog = find_program("xdg-user-dir", h)) {
      try {
        Ran r = h.run({*prog, "DOWNLOAD"}, 5.0);
        if (!r.timed_out) {
          std::string p = core::text::strip(r.out);
          if (!p.empty() && p != h.home() && h.is_dir(p)) return p;
        }
      } catch (const std::exception&) {
        // Not startable: no answer.
      }
    }
  }
  return expand_home(h, "~/Downloads");
}

}  // namespace vekra_paths
