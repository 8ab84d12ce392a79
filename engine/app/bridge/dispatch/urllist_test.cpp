/*
 * Checks the pasted-list writer against real files in a test folder: which addresses it takes,
 * where each one ends, and what it answers. The expected names and contents show the difference
 * between matches and distinct addresses, and the refusal test also looks at the disk.
 */
#include "app/bridge/dispatch/urllist.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/errors.h"
#include "tests/support/test_env.h"

using bridge::dispatch::urllist;

namespace {
// Binary mode keeps line ends as written, so the comparison is byte for byte.
std::string read(const std::string& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}
}  // namespace

TEST(Urllist, DistinctUrlsInOrderWithTheMatchCountInTheName) {
  auto data = vekra_test::fresh_dir("urllist").string();
  auto a = urllist("see https://WWW.Shop.test/a, then https://WWW.Shop.test/a; and http://other.test:8080/b\n",
                   data, "20261218-1407");
  // Three matches but two distinct addresses: the name carries 3 and "urls" is 2.
  EXPECT_EQ(a["path"], data + "/lists/pasted-20261218-1407-3.txt");
  EXPECT_EQ(a["urls"], 2);
  EXPECT_EQ(a["host"], "shop.test");
  EXPECT_EQ(read(a["path"]), "https://WWW.Shop.test/a\nhttp://other.test:8080/b\n");

  // A closing parenthesis or a full stop stays part of the address; a quote
  // ends it. The same name again replaces the earlier file.
  auto b = urllist("(https://a.test/x). \"https://a.test/y\" https://a.test/x).", data, "20261218-1407");
  EXPECT_EQ(b["path"], data + "/lists/pasted-20261218-1407-3.txt");
  EXPECT_EQ(read(b["path"]), "https://a.test/x).\nhttps://a.test/y\n");
  EXPECT_EQ(b["urls"], 2);
}

TEST(Urllist, NoUrlIsRefused) {
  auto data = vekra_test::fresh_dir("urllist").string();
  for (const char* text : {"", "HTTPS://A.TEST/ only capitals", "ftp://a.test/"}) {
    try {
      urllist(text, data, "20261218-1407");
      ADD_FAILURE() << text;
    } catch (const core::ExitRequest& e) {
      EXPECT_EQ(*e.message, "paste one URL at least, starting with http:// or https://");
    }
  }
  // A refusal must come before the lists folder is created.
  EXPECT_FALSE(std::filesystem::exists(data + "/lists"));
}
