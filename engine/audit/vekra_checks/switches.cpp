// The user's check switches and the stop of an AI review run.
#include <cerrno>
#include <csignal>
#include <system_error>

#include "core/json.h"
#include "core/sqlite.h"
#include "vekra_checks/vekra_checks.h"
#include "vekra_crawldb/vekra_crawldb.h"

namespace vekra_checks {

std::optional<std::string> Switches::level_of(std::string_view id) const {
  for (const auto& [k, v] : level)
    if (k == id) return v;
  return std::nullopt;
}

Switches switches(const std::filesystem::path& run) {
  Switches sw;
  std::string text = "{}";
  auto path = (run / "crawl.sqlite").string();
  std::error_code ec;
  if (std::filesystem::is_regular_file(path, ec)) {
    try {
      // open_ro takes the path as a plain file name, so '?', '#' and '%' in
      // folder names need no escaping and no database file is ever created.
      auto db = core::sqlite::open_ro(path);
      auto v = vekra_crawldb::settings::get(db, vekra_crawldb::settings::CHECK_SWITCHES);
      if (v && !v->empty()) text = *v;
    } catch (const core::sqlite::Error&) {
    }
  }
  Json j = core::json::try_parse(text);
  if (!j.is_object()) return sw;
  if (auto it = j.find("off"); it != j.end() && it->is_array())
    for (const auto& n : *it)
      if (n.is_string()) sw.off.insert(n.get<std::string>());
  if (auto it = j.find("level"); it != j.end() && it->is_object())
    for (const auto& [id, w] : it->items()) {
      if (!w.is_string()) continue;
      auto s = w.get<std::string>();
      if (s == "Must Fix" || s == "Must fix") sw.level.emplace_back(id, "fail");
      else if (s == "Review") sw.level.emplace_back(id, "review");
    }
  return sw;
}

namespace {
// Constant-initialised (atomics only), so the handler never meets a guard.
StopRecord g_stop;
}  // namespace

StopRecord& stop_record() { return g_stop; }

namespace {
// Only sets the flag: a signal handler may not throw or allocate. The AI
// reader sees `asked` before its next request, and a request in flight ends
// through the HTTP client's cancel hook.
extern "C" void vekra_checks_on_term(int) { g_stop.asked.store(true); }
}  // namespace

StopRecord& listen_for_stop() {
  StopRecord& r = stop_record();
  struct sigaction sa {};
  sa.sa_handler = vekra_checks_on_term;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  if (sigaction(SIGTERM, &sa, nullptr) != 0)
    throw std::system_error(errno, std::generic_category(), "cannot install the stop handler");
  return r;
}

}  // namespace vekra_checks
