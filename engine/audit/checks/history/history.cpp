#include "checks/history/history.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "core/json.h"
#include "core/text.h"

namespace checks::history {

namespace fs = std::filesystem;

namespace {

std::mutex g_mu;
CatalogueChoice g_choice;

// A start time as stored: an unset or empty setting counts as 0, a text
// that spells no decimal number gives none.
std::optional<double> seconds(const std::optional<std::string>& v) {
  if (!v) return 0.0;
  if (core::text::strip(*v).empty()) return 0.0;
  return core::text::parse_number(*v, true);
}

std::optional<std::string> setting_of(const Settings& st, const char* key) {
  auto it = st.find(key);
  if (it == st.end()) return std::nullopt;
  return it->second;
}

// The crawl in that folder, or none when it cannot be read as one.
std::optional<Earlier> read_crawl(const fs::path& folder) {
  std::error_code ec;
  if (!fs::is_regular_file(folder / "crawl.sqlite", ec)) return std::nullopt;
  Earlier e;
  try {
    checks::base::Crawl old(folder, checks::base::Crawl::Open::read_only);
    e.settings = old.settings();
    e.folder = old.run;
  } catch (const std::exception&) {
    return std::nullopt;
  }
  auto t = seconds(setting_of(e.settings, "started_at"));
  if (!t) return std::nullopt;
  e.started_at = *t;
  e.run = fs::path(e.folder).filename().string();
  return e;
}

bool plain_name(const std::string& n) {
  return !n.empty() && n != "." && n != ".." && n.find_first_of(std::string_view("/\\\0", 3)) == std::string::npos;
}

// The run name in changes.json's `compared_with`, when the file is a JSON
// object holding one as text.
std::optional<std::string> compared_with(const fs::path& folder) {
  std::error_code ec;
  const fs::path file = folder / "changes.json";
  if (!fs::is_regular_file(file, ec)) return std::nullopt;
  core::Json j;
  try {
    j = core::json::load_file(file.string());
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (!j.is_object()) return std::nullopt;
  auto it = j.find("compared_with");
  if (it == j.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

void bind_catalogue(CatalogueChoice choice) {
  std::lock_guard lock(g_mu);
  g_choice = std::move(choice);
}

std::optional<Earlier> previous(checks::base::Crawl& c) {
  const fs::path here(c.run);
  const std::string own = here.filename().string();

  if (auto name = compared_with(here); name && plain_name(*name) && *name != own)
    if (auto e = read_crawl(here.parent_path() / *name)) return e;

  CatalogueChoice choice;
  {
    std::lock_guard lock(g_mu);
    choice = g_choice;
  }
  if (!choice) return std::nullopt;
  auto started = seconds(c.setting("started_at"));
  if (!started) return std::nullopt;
  auto folder = choice(Asking{own, c.setting("start").value_or(""), *started});
  if (!folder) return std::nullopt;
  auto e = read_crawl(*folder);
  if (!e || e->started_at >= *started) return std::nullopt;
  return e;
}

}  // namespace checks::history
