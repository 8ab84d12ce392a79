// Helpers of the module's Google requests.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/text.h"

namespace vekra_sources {

// The URL form encoding of the fields, in order (spaces as "+").
inline std::string form(const std::vector<std::pair<std::string, std::string>>& fields) {
  auto enc = [](const std::string& s) {
    std::string q = core::text::percent_encode(s, "");
    std::string out;
    for (size_t i = 0; i < q.size(); ++i) {
      if (q.compare(i, 3, "%20") == 0) {
        out += '+';
        i += 2;
      } else {
        out += q[i];
      }
    }
    return out;
  };
  std::string out;
  for (const auto& [k, v] : fields) {
    if (!out.empty()) out += '&';
    out += enc(k) + "=" + enc(v);
  }
  return out;
}

// A code from an outside answer, kept to letters, digits, "_" and "-" so a
// status line never carries more than the code.
inline std::string safe_code(const std::string& code) {
  std::string out;
  for (char c : code)
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-') out += c;
  return out.substr(0, 60);
}

}  // namespace vekra_sources
