// Finding the Chromium-family browser the engine drives.
#include <string>
#include <vector>

#include "vekra_paths/vekra_paths.h"

namespace vekra_paths {
namespace {

constexpr const char* MAC_CHROME = "/Applications/Google Chrome.app/Contents/MacOS/Google Chrome";

// The first Windows candidate that is an existing regular file.
std::optional<Browser> first_installed_win(const Host& h) {
  for (auto& b : win_browsers(h))
    if (h.is_file(b.path)) return b;
  return std::nullopt;
}

}  // namespace

// Builds candidates from the environment alone and tests no file. The program is the outer loop
// and the root the inner one, so Chrome under each root comes before Edge: with three roots,
// entries 0 to 2 are Chrome and 3 to 5 Edge.
std::vector<Browser> win_browsers(const Host& h) {
  static const std::pair<const char*, const char*> TABLE[] = {
      {"Google\\Chrome\\Application\\chrome.exe", "chrome"},
      {"Microsoft\\Edge\\Application\\msedge.exe", "msedge"},
  };
  std::vector<std::string> roots;
  // A variable without a value adds no root, so the list can be shorter or empty.
  for (const char* var : {"ProgramFiles", "ProgramFiles(x86)", "LocalAppData"})
    if (auto v = env_value(h, var)) roots.push_back(*v);
  std::vector<Browser> out;
  for (const auto& [sub, channel] : TABLE)
    for (const auto& root : roots) out.push_back({join(Os::Windows, root, sub), channel});
  return out;
}

// Unlike the Windows list, this holds only programs that find_program located. Table order sets
// the preference, and an empty channel marks a Chromium build that chrome_launch must start by
// path.
std::vector<Browser> linux_browsers(const Host& h) {
  static const std::pair<const char*, const char*> TABLE[] = {
      {"google-chrome", "chrome"},
      {"google-chrome-stable", "chrome"},
      {"chromium", ""},
      {"chromium-browser", ""},
  };
  std::vector<Browser> out;
  for (const auto& [name, channel] : TABLE)
    if (auto p = find_program(name, h)) out.push_back({*p, channel});
  return out;
}

std::optional<std::string> chrome_path(const Host& h) {
  switch (h.os()) {
    case Os::Windows:
      if (auto b = first_installed_win(h)) return b->path;
      return std::nullopt;
    case Os::Linux: {
      auto found = linux_browsers(h);
      if (found.empty()) return std::nullopt;
      return found.front().path;
    }
    default:
      if (h.exists(MAC_CHROME)) return std::string(MAC_CHROME);
      return std::nullopt;
  }
}

// Chromium entries are passed over here, and "chrome" is the answer even when nothing was found,
// so a result does not prove that a browser exists.
std::string chrome_channel(const Host& h) {
  if (h.os() == Os::Windows) {
    if (auto b = first_installed_win(h)) return b->channel;
  } else if (h.os() == Os::Linux) {
    for (auto& b : linux_browsers(h))
      if (!b.channel.empty()) return b.channel;
  }
  return "chrome";
}

// Only the first entry decides: Chromium behind an installed Google Chrome still yields the
// channel form.
core::Json chrome_launch(const Host& h) {
  if (h.os() == Os::Linux) {
    auto found = linux_browsers(h);
    // A Chromium build (no channel) must be given to the driver by path.
    if (!found.empty() && found.front().channel.empty())
      return core::Json{{"executable_path", found.front().path}};
  }
  return core::Json{{"channel", chrome_channel(h)}};
}

// On the Mac a copy in the user's own Applications folder counts too, although chrome_path looks
// only at the system-wide one; true here does not promise a path there.
bool chrome_installed(const Host& h) {
  if (h.os() == Os::Windows || h.os() == Os::Linux) return chrome_path(h).has_value();
  return h.is_dir("/Applications/Google Chrome.app") ||
         h.is_dir(h.home() + "/Applications/Google Chrome.app");
}

}  // namespace vekra_paths
