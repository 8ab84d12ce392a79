// The whole group over a small fixture site with deliberate faults, run by
// the check runner with one page pass: the results must match the expected
// findings file (identifiers in order, findings, counts and needs), with 1
// and with 8 page-pass threads.
//
// testdata/farm.json lists the pages, the image responses (URL, content
// type, size in bytes, status), the resources rows, the owner's decisions
// and the probe rows of sampled image heads ("xmp-web", "iptc-credit" or
// "none" name the head built for the row). With VEKRA_REBASELINE=1
// the test writes testdata/farm_expected.json instead of comparing
// (review the difference before committing it).
#include <gtest/gtest.h>

#include <cstdlib>

#include "checks/images/images.h"
#include "core/fs.h"
#include "core/json.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/expected_findings.h"
#include "tests/support/test_env.h"
#include "vekra_checks/vekra_checks.h"

using core::Json;

namespace {

std::filesystem::path testdata() { return vekra_test::source_dir() / "engine/audit/checks/images/testdata"; }

// The head of a sampled image file of one kind.
std::string head(const std::string& kind) {
  if (kind == "xmp-web")
    return "\xFF\xD8<x:xmpmeta><xmpRights:WebStatement>https://im.test/licence</xmpRights:WebStatement></x:xmpmeta>";
  if (kind == "iptc-credit") return std::string("\xFF\xD8\x1C\x02\x6E\x00\x04" "Farm", 11);
  if (kind == "none") return "\xFF\xD8\xFF\xDA";
  return "";
}

std::filesystem::path build_farm(const std::string& name, const Json& m) {
  auto folder = vekra_test::fresh_dir(name);
  vekra_test::CrawlFixture f(folder, m["start"].get<std::string>());
  for (const auto& e : m["pages"]) {
    vekra_test::FixturePage page;
    page.url = e["url"];
    page.body = e["body"];
    f.page(page);
  }
  for (const auto& e : m["images"]) {
    vekra_test::FixturePage page;
    page.url = e[0];
    page.ctype = e[1];
    page.body = std::string(e[2].get<size_t>(), 'i');
    page.status = e.size() > 3 ? e[3].get<int>() : 200;
    f.page(page);
  }
  for (const auto& r : m["resources"]) f.resource(r[0], r[1]);
  for (const auto& p : m["probes"]) f.probe(p[0], p[1], "", "image license metadata", head(p[2]), "image/jpeg");
  f.finish();
  core::fs::write_atomic(folder / "decisions.json", core::json::dumps(m["decisions"]));
  return folder;
}

Json run_farm(const std::filesystem::path& folder, int threads) {
  return vekra_test::run_group(vekra_test::only_group("images"), "images", folder, threads,
                              vekra_test::Severity::left_out);
}

Json manifest() { return core::json::parse(core::fs::read_text(testdata() / "farm.json")); }

TEST(ImagesFarm, ExpectedFindingsWithOneAndEightThreads) {
  auto folder = build_farm("images_farm", manifest());
  auto path = testdata() / "farm_expected.json";
  vekra_test::expect_findings_file(path, [&](int threads) { return run_farm(folder, threads); });
}

TEST(ImagesFarm, LicencesNotApplicableWhenTheOwnerSaysNo) {
  Json m = manifest();
  m["decisions"]["licenses_images"] = false;
  auto got = run_farm(build_farm("images_no_licence", m), 8);
  ASSERT_EQ(got.size(), checks::images::EXPECT().size());
  const Json& im011 = got.back();
  EXPECT_EQ(im011["id"], "IM-011");
  EXPECT_EQ(im011["judged"], 0);
  EXPECT_EQ(im011["needs"],
            "not applicable: the site licenses no images (decisions.json beside the crawl, licenses_images: false)");
}

}  // namespace
