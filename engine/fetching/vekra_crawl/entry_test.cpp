/*
 * Runs the crawler's entry in-process to check what it settles before the crawl loop starts: the
 * help text, and refusals that depend on whether the output folder holds crawl.sqlite.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "core/errors.h"
#include "core/out.h"
#include "core/sqlite.h"
#include "tests/support/test_env.h"
#include "vekra_crawl/vekra_crawl.h"

TEST(CrawlerEntry, HelpThenRefuseToMixOrResumeNothing) {
  std::FILE* f = std::tmpfile();
  core::out::set_stream(f);
  EXPECT_EQ(vekra_crawl::main({"--help"}), 0);
  core::out::set_stream(nullptr);
  std::rewind(f);
  std::string text;
  char buf[4096];
  while (size_t n = std::fread(buf, 1, sizeof buf, f)) text.append(buf, n);
  std::fclose(f);
  // With position 0, rfind can match only at the very start, so this is a prefix test.
  EXPECT_EQ(text.rfind("usage: vekra-engine vekra_crawl START OUT [options]\n", 0), 0u);
  EXPECT_NE(text.find("  --no-discover"), std::string::npos);

  const auto out = vekra_test::fresh_dir("entry") / "new" / "crawl";
  const std::vector<std::string> args = {"https://example.com/", out.string(), "--max", "5"};
  // The entry looks for crawl.sqlite, not the folder, so the Store must also create its database
  // for the refusal below.
  std::filesystem::create_directories(out);
  { vekra_crawl::Store made((out / "crawl.sqlite").string()); }
  auto db = core::sqlite::open_ro((out / "crawl.sqlite").string());
  EXPECT_TRUE(db.table_exists("urls"));

  EXPECT_THROW(vekra_crawl::main(args), core::UsageError);  // the folder holds a crawl
  // Nothing creates this subfolder, so --resume finds no database there.
  EXPECT_THROW(vekra_crawl::main({"https://example.com/", (out / "none").string(), "--resume"}), core::UsageError);
  EXPECT_THROW(vekra_crawl::main({"notaurl", out.string()}), core::UsageError);
}
