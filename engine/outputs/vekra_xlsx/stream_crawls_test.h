// Crawl folders of every shape the workbooks meet, for the tests that build
// a workbook from the pack read as a stream and from the whole document:
// a whole crawl with search, AI and backlink rows, templates and tickets,
// compared with an earlier crawl that flagged part of the same URLs; a
// checked crawl with a retired check and odd evidence; a crawl of realistic
// pages with rendered copies; and an empty crawl.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/fs.h"
#include "core/sqlite.h"
#include "tests/fixtures/crawl_fixture.h"
#include "vekra_pack/vekra_pack.h"

namespace vekra_test {

// (what the crawl is, its folder), all in runs.
inline std::vector<std::pair<std::string, std::filesystem::path>> stream_crawls(const std::filesystem::path& runs) {
  namespace fs = std::filesystem;
  std::vector<std::pair<std::string, fs::path>> out;
  // The earlier crawl: the same site with every other finding gone.
  const fs::path before = runs / "20240601-0900-shop.test";
  whole_crawl(before);
  {
    core::sqlite::Db db = core::sqlite::open_rw((before / "crawl.sqlite").string());
    db.exec("DELETE FROM findings WHERE rowid % 2 = 0");
  }
  const fs::path whole = runs / "20240607-1403-shop.test";
  whole_crawl(whole);
  CrawlFixture::side_file_at(whole, "changes.json",
                             R"({"changed": [], "compared_with": "20240601-0900-shop.test"})");
  out.push_back({"a whole crawl compared with an earlier one", whole});
  const fs::path audited = runs / "20260305-1800-audit";
  audit_crawl(audited);
  out.push_back({"a checked crawl with a retired check", audited});
  const fs::path real = runs / "20250101-0000-site.test";
  realistic_crawl(real, 40, 7, true);
  out.push_back({"realistic pages with rendered copies", real});
  const fs::path empty = runs / "20250102-0000-empty";
  {
    CrawlFixture f(empty, "https://empty.test/");
    f.finish();
  }
  out.push_back({"an empty crawl", empty});
  return out;
}

// The pack of a crawl folder as the whole document, handed out as a stream.
inline vekra_pack::Stream whole_document(const std::string& run) {
  return vekra_pack::Stream::of(vekra_pack::pack_document(run));
}

}  // namespace vekra_test
