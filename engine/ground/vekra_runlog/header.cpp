// The header's command line: written with shell quoting where an argument
// needs it, and read back tolerantly (the header may be masked or cut).
#include <string>
#include <vector>

#include "core/text.h"
#include "vekra_runlog/vekra_runlog.h"

namespace vekra_runlog {
namespace {

bool plain(const std::string& a) {
  if (a.empty()) return false;
  for (unsigned char c : a) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              std::string_view("_@%+=:,./-").find(static_cast<char>(c)) != std::string_view::npos;
    if (!ok) return false;
  }
  return true;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

std::string join_args(const std::vector<std::string>& argv) {
  std::string out;
  for (size_t i = 0; i < argv.size(); ++i) {
    if (i) out += ' ';
    const std::string& a = argv[i];
    if (plain(a)) {
      out += a;
      continue;
    }
    out += '\'';
    for (char c : a) out += c == '\'' ? std::string("'\"'\"'") : std::string(1, c);
    out += '\'';
  }
  return out;
}

std::vector<std::string> split_args(std::string_view s) {
  std::vector<std::string> args;
  std::string cur;
  bool in_arg = false;
  size_t i = 0;
  while (i < s.size()) {
    char c = s[i];
    if (is_blank(c)) {
      if (in_arg) args.push_back(cur);
      cur.clear();
      in_arg = false;
      ++i;
    } else if (c == '\'') {
      in_arg = true;
      size_t close = s.find('\'', i + 1);
      size_t end = close == s.npos ? s.size() : close;  // a cut header: the rest
      cur.append(s.substr(i + 1, end - i - 1));
      i = close == s.npos ? s.size() : close + 1;
    } else if (c == '"') {
      in_arg = true;
      ++i;
      while (i < s.size() && s[i] != '"') {
        if (s[i] == '\\' && i + 1 < s.size() && std::string_view("\\\"$`\n").find(s[i + 1]) != s.npos) ++i;
        cur += s[i++];
      }
      if (i < s.size()) ++i;  // the closing quote
    } else if (c == '\\') {
      in_arg = true;
      if (i + 1 < s.size()) ++i;  // a trailing backslash stands for itself
      cur += s[i++];
    } else {
      in_arg = true;
      cur += c;
      ++i;
    }
  }
  if (in_arg) args.push_back(cur);
  return args;
}

std::optional<std::vector<std::string>> crawl_args(std::string_view log_text) {
  size_t start = 0;
  while (start <= log_text.size()) {
    size_t nl = log_text.find('\n', start);
    std::string_view ln = log_text.substr(start, nl == log_text.npos ? log_text.npos : nl - start);
    if (ln.substr(0, 4) == "=== " && ln.find(" crawl started by ") != ln.npos) {
      size_t dot = ln.rfind(" \xC2\xB7 ");
      std::string_view rest = dot == ln.npos ? std::string_view{} : ln.substr(dot + 4);
      return split_args(rest);
    }
    if (nl == log_text.npos) break;
    start = nl + 1;
  }
  return std::nullopt;
}

std::string system_text(vekra_paths::Os os, const std::string& name, const std::string& release) {
  switch (os) {
    case vekra_paths::Os::Mac: return "macOS " + release;
    case vekra_paths::Os::Windows: return "Windows " + release;
    default: return name + " " + release;
  }
}

}  // namespace vekra_runlog
