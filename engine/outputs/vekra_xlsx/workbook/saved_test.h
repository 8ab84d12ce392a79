// Reads a saved workbook back with the outside checker (xmllint on every
// part, gnumeric's ssconvert, openpyxl) and compares its dump with an
// expected file in engine/outputs/vekra_xlsx/testdata; VEKRA_REBASELINE=1 writes
// the expected file anew.
#pragma once

#include <filesystem>
#include <string>

#include "core/json.h"
#include "core/process.h"
#include "tests/support/test_env.h"

namespace vekra_test {

inline std::filesystem::path workbook_testdata() { return source_dir() / "engine/outputs/vekra_xlsx/testdata"; }

struct ReadBack {
  int code = 0;
  std::string problems;  // what the checker found, empty when all is well
  core::Json dump;       // the dump, when no expected file was named
};

inline ReadBack read_back(const std::filesystem::path& file, const std::string& expected = "", int rows = 60) {
  core::process::Options o;
  // Debian's own python, which holds python3-openpyxl.
  o.argv = {std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3", (workbook_testdata() / "workbook_check.py").string(), file.string()};
  if (!expected.empty()) {
    o.argv.push_back((workbook_testdata() / expected).string());
    if (rebaseline()) o.argv.push_back("--write");
  }
  o.argv.push_back("--rows");
  o.argv.push_back(std::to_string(rows));
  o.timeout = 300;
  auto r = core::process::run(o);
  ReadBack b{r.code, r.err, nullptr};
  if (expected.empty() && r.code == 0) b.dump = core::json::parse(r.out);
  return b;
}

}  // namespace vekra_test
