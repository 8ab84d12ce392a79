// Shared by the check groups' expected-findings tests: one group run by the
// check runner over a fixture crawl, its results as JSON, and the comparison
// of those results with an expected file for 1 and 8 page-pass threads.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/fs.h"
#include "core/json.h"
#include "tests/support/test_env.h"
#include "vekra_checks/vekra_checks.h"

namespace vekra_test {

// The group table with every group but `name` left out; `def`, when given,
// stands in for the group's own definition (a group judged against a fixed
// date, say).
inline std::vector<vekra_checks::GroupSlot> only_group(std::string_view name,
                                                       const checks::base::GroupDef& (*def)() = nullptr) {
  std::vector<vekra_checks::GroupSlot> table = vekra_checks::GROUPS();
  for (auto& s : table) s.def = s.name == name ? (def ? def : s.def) : nullptr;
  return table;
}

// Whether a finding's own severity, when it has one, follows its detail.
enum class Severity { shown, left_out };

// Runs `group` of `table` over the crawl in `folder` with `threads` page-pass
// threads. Each rule's result is {id, judged, not_checkable, needs,
// findings: [[url, detail, severity when set and shown], ...]}, in run order.
inline core::Json run_group(const std::vector<vekra_checks::GroupSlot>& table, const std::string& group,
                            const std::filesystem::path& folder, int threads, Severity severity = Severity::shown) {
  vekra_checks::Settings settings = vekra_checks::Settings::from_env();
  settings.threads = threads;
  vekra_checks::Context ctx = vekra_checks::init(table, settings);
  checks::base::Crawl c(folder, checks::base::Crawl::Open::checks);
  auto [results, severities] = vekra_checks::run_checks(ctx, c, {group});
  core::Json out = core::Json::array();
  for (const auto& [id, r] : results.expand()) {
    core::Json findings = core::Json::array();
    for (const auto& f : r.findings) {
      core::Json row = core::Json::array({f.url, f.detail});
      if (f.severity && severity == Severity::shown) row.push_back(*f.severity);
      findings.push_back(row);
    }
    out.push_back(core::Json{{"id", id},
                             {"judged", r.pages_judged},
                             {"not_checkable", r.pages_not_checkable},
                             {"needs", r.needs},
                             {"findings", findings}});
  }
  return out;
}

// Compares run(threads) with `want` rule by rule, with 1 and with 8 threads.
// `variant`, when given, names the fixture in the failure messages.
inline void expect_findings(const core::Json& want, const std::function<core::Json(int)>& run,
                            const std::string& variant = "") {
  const std::string lead = variant.empty() ? "" : variant + ", ";
  const std::string rule = variant.empty() ? "rule " : variant + ": rule ";
  for (int threads : {1, 8}) {
    core::Json got = run(threads);
    ASSERT_EQ(got.size(), want.size()) << lead << threads << " threads";
    for (size_t i = 0; i < want.size(); ++i)
      EXPECT_EQ(core::json::dumps_indent(got[i], 1), core::json::dumps_indent(want[i], 1))
          << rule << want[i]["id"] << " with " << threads << " threads";
  }
}

// With rebaseline() writes run(1) to `path` and skips the test; otherwise
// compares with the file as expect_findings does. Call it last in a test.
inline void expect_findings_file(const std::filesystem::path& path, const std::function<core::Json(int)>& run) {
  if (rebaseline()) {
    core::fs::write_atomic(path, core::json::dumps_indent(run(1), 1) + "\n");
    GTEST_SKIP() << "wrote " << path;
  }
  expect_findings(core::json::parse(core::fs::read_text(path)), run);
}

// In tests/fixtures/crawl_fixture.h (vekra_crawl_fixture): what a check run
// stored for each rule of an expected findings file, in the file's form.
core::Json stored_as_expected(const std::filesystem::path& run, const core::Json& want);

// That what a check run stored in `run` is what the expected findings file
// `want` says, rule by rule (see stored_as_expected).
inline void expect_stored(const std::filesystem::path& run, const core::Json& want) {
  const core::Json got = stored_as_expected(run, want);
  for (size_t i = 0; i < want.size(); ++i)
    EXPECT_EQ(core::json::dumps_indent(got[i], 1), core::json::dumps_indent(want[i], 1)) << "rule " << want[i]["id"];
}

// run_group of `group` alone, severities left out.
inline core::Json run_only(const std::string& group, const std::filesystem::path& folder, int threads = 1) {
  return run_group(only_group(group), group, folder, threads, Severity::left_out);
}

// The result of rule `id` in run_group's answer; a test failure and null
// when there is none.
inline const core::Json& result_of(const core::Json& got, std::string_view id) {
  for (const auto& r : got)
    if (r["id"] == id) return r;
  static const core::Json none;
  ADD_FAILURE() << "no result for " << id;
  return none;
}

}  // namespace vekra_test
