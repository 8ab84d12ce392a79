// The all-flags workbook built from the pack read as a stream is, cell by
// cell, the one built from the whole pack document, on crawls of every
// shape and with caps that cut the check sheets and the HTML Pages sheet.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/test_env.h"
#include "vekra_library/vekra_library.h"
#include "vekra_xlsx/stream_crawls_test.h"
#include "vekra_xlsx/vekra_xlsx.h"
#include "vekra_xlsx/workbook/compare_test.h"

namespace {

namespace fs = std::filesystem;
using core::Json;

TEST(XlsxStream, TheStreamMakesTheWorkbookOfTheWholeDocument) {
  vekra_library::init();  // the pack needs the shipped library
  const fs::path runs = vekra_test::fresh_dir("xlsx_stream_runs");
  const fs::path out = vekra_test::fresh_dir("xlsx_stream_out");
  const vekra_xlsx::Packer stream = [](const std::string& run) { return vekra_pack::Stream::open(run); };
  struct Caps {
    const char* flags;
    const char* html;
  };
  int n = 0;
  for (const auto& [what, run] : vekra_test::stream_crawls(runs))
    for (const Caps caps : {Caps{nullptr, nullptr}, Caps{"1", "2"}, Caps{"0", "0"}})
      for (const bool brief : {false, true}) {
        vekra_xlsx::init(caps.flags ? std::optional<std::string>(caps.flags) : std::nullopt,
                         caps.html ? std::optional<std::string>(caps.html) : std::nullopt);
        const std::string tag = std::to_string(++n);
        const Json a = vekra_xlsx::build(run.string(), {.out = out.string(), .name = tag + "a.xlsx", .brief = brief},
                                         stream);
        const Json b = vekra_xlsx::build(run.string(), {.out = out.string(), .name = tag + "b.xlsx", .brief = brief},
                                         vekra_test::whole_document);
        const std::string at = what + ", caps " + (caps.flags ? caps.flags : "-") + (brief ? ", brief" : "");
        EXPECT_EQ(vekra_test::workbook_difference(out / (tag + "a.xlsx"), out / (tag + "b.xlsx")), "") << at;
        Json ra = a, rb = b;
        ra.erase("file"), rb.erase("file");
        EXPECT_EQ(ra, rb) << at;
        if (brief) continue;
        vekra_xlsx::build_html(run.string(), out.string(), tag + "ha.xlsx", stream);
        vekra_xlsx::build_html(run.string(), out.string(), tag + "hb.xlsx", vekra_test::whole_document);
        EXPECT_EQ(vekra_test::workbook_difference(out / (tag + "ha.xlsx"), out / (tag + "hb.xlsx")), "") << at;
      }
  vekra_xlsx::init(std::nullopt, std::nullopt);
}

}  // namespace
