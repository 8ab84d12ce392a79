// Completing PATH with the user's tool folders, and looking programs up on it.
#include <algorithm>
#include <string>
#include <vector>

#include "vekra_paths/vekra_paths.h"

namespace vekra_paths {
namespace {

std::vector<std::string> split_list(const std::string& s, char sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    size_t at = s.find(sep, start);
    parts.push_back(s.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) break;
    start = at + 1;
  }
  return parts;
}

std::string under_home(const Host& h, std::initializer_list<const char*> parts) {
  std::string p = h.home();
  for (const char* part : parts) p = join(h.os(), p, part);
  return p;
}

// The newest node version's "bin" folder under nvm, or nothing.
std::optional<std::string> nvm_bin(const Host& h) {
  const Os os = h.os();
  std::string versions = under_home(h, {".nvm", "versions", "node"});
  if (!h.is_dir(versions)) return std::nullopt;
  std::vector<std::string> names;
  for (auto& n : h.list_dir(versions))
    if (!n.empty() && n[0] == 'v') names.push_back(n);
  if (names.empty()) return std::nullopt;
  // Stable: among equal keys the one listed last wins.
  std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return version_key(a) < version_key(b);
  });
  return join(os, join(os, versions, names.back()), "bin");
}

}  // namespace

std::vector<long long> version_key(std::string_view name) {
  std::vector<long long> key;
  std::string_view rest = name.empty() ? name : name.substr(1);
  size_t start = 0;
  while (true) {
    size_t at = rest.find('.', start);
    std::string_view piece = rest.substr(start, at == std::string_view::npos ? rest.npos : at - start);
    long long n = 0;
    bool digits = !piece.empty();
    for (char c : piece) {
      if (c < '0' || c > '9') {
        digits = false;
        break;
      }
      n = n > (1LL << 58) ? n : n * 10 + (c - '0');  // saturates on absurd lengths
    }
    key.push_back(digits ? n : 0);
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  return key;
}

std::optional<std::string> find_program(const std::string& name, const Host& h) {
  auto path = h.getenv("PATH");
  if (!path) return std::nullopt;
  for (const auto& dir : split_list(*path, h.os() == Os::Windows ? ';' : ':')) {
    if (dir.empty()) continue;
    std::string p = join(h.os(), dir, name);
    if (h.is_executable(p)) return p;
  }
  return std::nullopt;
}

void complete_path(Host& h) {
  const Os os = h.os();
  if (os == Os::Windows) return;
  std::vector<std::string> entries = split_list(h.getenv("PATH").value_or(""), ':');
  std::vector<std::string> candidates = {
      "/usr/local/bin",
      "/opt/homebrew/bin",
      under_home(h, {".volta", "bin"}),
      under_home(h, {".local", "bin"}),
      under_home(h, {".asdf", "shims"}),
      under_home(h, {".fnm", "aliases", "default", "bin"}),
  };
  if (auto nvm = nvm_bin(h)) candidates.push_back(*nvm);

  std::vector<std::string> add;
  for (const auto& c : candidates)
    if (std::find(entries.begin(), entries.end(), c) == entries.end() && h.is_dir(c)) add.push_back(c);
  if (add.empty()) return;

  std::string joined;
  auto append = [&](const std::string& e) {
    if (!joined.empty()) joined += ':';
    joined += e;
  };
  for (const auto& e : entries)
    if (!e.empty()) append(e);
  for (const auto& a : add) append(a);
  h.setenv("PATH", joined);
}

void init() { complete_path(); }

}  // namespace vekra_paths
