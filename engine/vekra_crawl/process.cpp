/*
 * Holds the process-level settings and the small helpers they need: an ordered header list,
 * environment lookups through a replaceable EnvFn, and strict text-to-number parsers. Process
 * reads its two settings on construction through env_number, which relies on parse_int, so a
 * malformed value raises an ExitRequest naming the variable.
 */
#include "vekra_crawl/process.h"

#include <climits>
#include <cmath>
#include <cstdlib>

#include "core/errors.h"

namespace vekra_crawl {
namespace {

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || (s.front() >= '\t' && s.front() <= '\r'))) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || (s.back() >= '\t' && s.back() <= '\r'))) s.remove_suffix(1);
  return s;
}

template <typename T>
T env_number(const EnvFn& env, const char* name, T fallback) {
  const auto v = env(name);
  // An empty variable counts as unset.
  if (!v || v->empty()) return fallback;
  const auto n = parse_int(*v);
  if (!n) throw core::ExitRequest(std::string(name) + " must be a whole number, not '" + *v + "'");
  return static_cast<T>(*n);
}

}  // namespace

// Names are compared byte for byte, so "Accept" and "accept" are two fields. Replacing a value
// keeps the field's place in the order.
void Headers::set(const std::string& name, const std::string& value) {
  for (auto& f : fields)
    if (f.first == name) {
      f.second = value;
      return;
    }
  fields.emplace_back(name, value);
}

// The pointer refers into fields, so a later set that appends may invalidate it.
const std::string* Headers::get(std::string_view name) const {
  for (const auto& f : fields)
    if (f.first == name) return &f.second;
  return nullptr;
}

EnvFn system_env() {
  return [](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
  };
}

Process::Process(const EnvFn& env) {
  disk_stop = env_number<long long>(env, "VEKRA_DISK_STOP_BYTES", DISK_STOP_DEFAULT);
  zst_level = env_number<int>(env, "VEKRA_ZST_LEVEL", ZST_LEVEL_DEFAULT);
}

std::optional<long long> parse_int(std::string_view s) {
  s = trim_blanks(s);
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  // Underscores may only stand singly between digits: "1_000" is 1000, while "_1", "1_" and "1__0"
  // are refused.
  if (s.empty() || s.front() == '_' || s.back() == '_') return std::nullopt;
  long long v = 0;
  char prev = 0;
  for (char c : s) {
    if (c == '_') {
      if (prev == '_') return std::nullopt;
    } else if (c >= '0' && c <= '9') {
      // Tests before multiplying, so v cannot overflow. The sign is applied last, which means the
      // text of LLONG_MIN is refused as well.
      if (v > (LLONG_MAX - (c - '0')) / 10) return std::nullopt;
      v = v * 10 + (c - '0');
    } else {
      return std::nullopt;
    }
    prev = c;
  }
  return neg ? -v : v;
}

std::optional<double> parse_real(std::string_view s) {
  s = trim_blanks(s);
  if (s.empty()) return std::nullopt;
  // Keeps out forms strtod would take, such as "inf", "nan" and "0x10".
  for (char c : s)
    if (!((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-')) return std::nullopt;
  const std::string text(s);
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  // Refuses leftovers, as in "1e" where strtod stops after the 1, and overflow, as in "1e999".
  if (end != text.c_str() + text.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

}  // namespace vekra_crawl
