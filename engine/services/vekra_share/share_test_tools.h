// Helpers of the share file's tests: shell commands, odd and hostile share
// files built with python3's tarfile and the zstd tool, and listings of a
// folder tree to tell what an operation changed.
#pragma once

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/base64.h"
#include "core/fs.h"
#include "core/json.h"
#include "core/text.h"
#include "tests/support/test_env.h"

namespace share_test {

namespace fs = std::filesystem;

inline void put(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  core::fs::write_atomic(p, text);
}

inline std::string q(const fs::path& p) {
  std::string out = "'";
  for (char c : p.string()) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Standard output of a shell command and its exit status.
inline std::pair<std::string, int> sh(const std::string& cmd) {
  std::string out;
  FILE* f = ::popen(cmd.c_str(), "r");
  if (!f) return {"", -1};
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  const int st = ::pclose(f);
  return {out, WIFEXITED(st) ? WEXITSTATUS(st) : -1};
}

inline std::vector<std::string> lines(const std::string& s) {
  std::vector<std::string> out;
  size_t a = 0;
  while (a < s.size()) {
    size_t b = s.find('\n', a);
    if (b == std::string::npos) b = s.size();
    out.push_back(s.substr(a, b - a));
    a = b + 1;
  }
  return out;
}

// A plain tar of the members (the forms make_tar.py takes), written to out.
// A member's data that is no UTF-8 text (a database) travels as base64, so
// its bytes arrive as they are.
inline void tar(const core::Json& members, const fs::path& out) {
  const fs::path listing = out.string() + ".members.json";
  core::Json sent = members;
  for (auto& m : sent)
    if (m.is_object() && m.contains("data") && m["data"].is_string() &&
        !core::text::is_utf8(m["data"].get_ref<const std::string&>())) {
      m["base64"] = core::base64::encode(m["data"].get_ref<const std::string&>());
      m.erase("data");
    }
  core::fs::write_atomic(listing, core::json::dumps(sent));
  const fs::path script = vekra_test::source_dir() / "engine/services/vekra_share/testdata/make_tar.py";
  const auto r = sh("python3 " + q(script) + " " + q(listing) + " " + q(out) + " 2>&1");
  fs::remove(listing);
  if (r.second != 0) throw std::runtime_error("make_tar.py failed: " + r.first);
}

// The same members as a zstd-compressed share file; `checksum` false makes
// one without the frame's content checksum, as older writers made them.
inline void share(const core::Json& members, const fs::path& out, bool checksum = true) {
  const fs::path t = out.string() + ".tar";
  tar(members, t);
  const auto r =
      sh(std::string("zstd -q -f ") + (checksum ? "--check " : "--no-check ") + q(t) + " -o " + q(out) + " 2>&1");
  fs::remove(t);
  if (r.second != 0) throw std::runtime_error("zstd failed: " + r.first);
}

// A manifest member of these fields over the fixed format and version.
inline core::Json manifest_member(core::Json fields) {
  core::Json m = {{"format", "vekra-share"}, {"version", 1}};
  for (auto it = fields.begin(); it != fields.end(); ++it) m[it.key()] = it.value();
  return {{"name", "vekra-share.json"}, {"data", core::json::dumps_indent(m, 1, false)}};
}

// Every entry below root (links not followed) with its kind, size and
// modification time, by relative path.
inline std::map<std::string, std::string> tree(const fs::path& root) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  if (!fs::exists(root, ec)) return out;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    struct stat st {};
    ::lstat(it->path().c_str(), &st);
    out[it->path().lexically_relative(root).generic_string()] =
        std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
        std::to_string(st.st_mtim.tv_nsec);
  }
  return out;
}

}  // namespace share_test
