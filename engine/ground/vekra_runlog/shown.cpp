// Which printed lines the run log keeps, and the stream tee that feeds it.
#include <cstdio>

#include "core/text.h"
#include "vekra_runlog/vekra_runlog.h"

namespace vekra_runlog {
namespace {

// Beginnings of standard-output lines the log leaves out.
constexpr std::string_view SKIP[] = {"@Q\t", "@Q ", "@CHG\t", "@GROW", "@CHK", "@ACCT", "@DIFF", "@EXT\t"};

}  // namespace

std::optional<std::string> shown(std::string_view line) {
  if (line.substr(0, 5) == "@URL\t") {
    std::vector<std::string_view> f;
    size_t start = 0;
    while (true) {
      size_t tab = line.find('\t', start);
      f.push_back(line.substr(start, tab == line.npos ? line.npos : tab - start));
      if (tab == line.npos) break;
      start = tab + 1;
    }
    std::vector<std::string> parts;
    if (f.size() >= 2 && !f[1].empty()) parts.emplace_back(f[1]);
    if (f.size() >= 4 && !f[3].empty()) parts.push_back(std::string(f[3]) + " ms");
    if (f.size() >= 7 && !f[6].empty()) parts.emplace_back(f[6]);
    std::string out = "URL ";
    for (size_t i = 0; i < parts.size(); ++i) out += (i ? " " : "") + parts[i];
    return out;
  }
  for (auto skip : SKIP)
    if (line.substr(0, skip.size()) == skip) return std::nullopt;
  return std::string(line);
}

size_t _Tee::write(std::string_view text) {
  if (real_) {
    // Failures of the real stream never reach the writer.
    std::fwrite(text.data(), 1, text.size(), real_);
  }
  {
    std::lock_guard<std::mutex> lock(mu_);
    part_.append(text);
  }
  while (true) {
    std::string ln;
    {
      std::lock_guard<std::mutex> lock(mu_);
      size_t nl = part_.find('\n');
      if (nl == std::string::npos) break;
      ln = part_.substr(0, nl);
      part_.erase(0, nl + 1);
    }
    if (log_) log_->line(ln, err_);
  }
  return text.size();
}

void _Tee::flush() {
  if (real_) std::fflush(real_);
}

}  // namespace vekra_runlog
