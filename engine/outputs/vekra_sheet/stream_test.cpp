// The audit workbook built from the pack read as a stream is, cell by cell,
// the one built from the whole pack document, on crawls of every shape and
// with caps that cut the URLs, Flags and Redirects & Errors sheets.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/test_env.h"
#include "vekra_library/vekra_library.h"
#include "vekra_sheet/vekra_sheet.h"
#include "vekra_xlsx/stream_crawls_test.h"
#include "vekra_xlsx/workbook/compare_test.h"

namespace {

namespace fs = std::filesystem;
using core::Json;

constexpr double NOW = 1741393800;

TEST(SheetStream, TheStreamMakesTheWorkbookOfTheWholeDocument) {
  vekra_library::init();  // the pack needs the shipped library
  const fs::path runs = vekra_test::fresh_dir("sheet_stream_runs");
  const vekra_xlsx::Packer stream = [](const std::string& run) { return vekra_pack::Stream::open(run); };
  struct Caps {
    const char *cells, *urls, *flags;
  };
  int n = 0;
  for (const auto& [what, run] : vekra_test::stream_crawls(runs))
    for (const Caps caps : {Caps{nullptr, nullptr, nullptr}, Caps{"10", "2", "1"}, Caps{"0", "0", "0"}}) {
      auto opt = [](const char* v) { return v ? std::optional<std::string>(v) : std::nullopt; };
      vekra_sheet::init(opt(caps.cells), opt(caps.urls), opt(caps.flags));
      const std::string tag = std::to_string(++n);
      const fs::path oa = vekra_test::fresh_dir("sheet_stream_a" + tag), ob = vekra_test::fresh_dir("sheet_stream_b" + tag);
      Json a = vekra_sheet::build(run.string(), {.out = oa.string(), .version = "1.0", .now = NOW}, stream);
      Json b = vekra_sheet::build(run.string(), {.out = ob.string(), .version = "1.0", .now = NOW},
                                  vekra_test::whole_document);
      const std::string at = what + ", caps " + (caps.urls ? caps.urls : "-");
      EXPECT_EQ(vekra_test::workbook_difference(a["path"].get<std::string>(), b["path"].get<std::string>()), "") << at;
      a.erase("path"), b.erase("path");
      EXPECT_EQ(a, b) << at;
    }
  vekra_sheet::init(std::nullopt, std::nullopt, std::nullopt);
}

}  // namespace
