#include "core/zip.h"

#include <gtest/gtest.h>

#include "core/errors.h"
#include "core/fs.h"
#include "tests/support/zip.h"

namespace {

std::string kind_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const core::Error& e) {
    return e.kind() + ": " + e.what();
  }
  return "";
}

}  // namespace

TEST(Zip, ReadsTheMembersKeepAcceptsInArchiveOrder) {
  const std::string z =
      vekra_test::zip_of({{"b/", ""}, {"b/one.csv", "a,b\n1,2\n"}, {"a.txt", "x"}, {"skip.bin", "yy"}});
  EXPECT_EQ(core::zip::names(z, "t.zip"), (std::vector<std::string>{"b/", "b/one.csv", "a.txt", "skip.bin"}));
  auto got = core::zip::read(
      z, [](const std::string& n) { return n != "skip.bin" && n.back() != '/'; }, core::zip::DEFAULT_CAP, "t.zip");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].name, "b/one.csv");
  EXPECT_EQ(got[0].data, "a,b\n1,2\n");
  EXPECT_EQ(got[1].data, "x");
}

TEST(Zip, RefusesWhatUnpacksPastTheCapAndDamagedArchives) {
  // 4 MiB of zeros packs to a few KB; with a 1 MiB cap it is refused, naming the file.
  const std::string z = vekra_test::zip_of({{"big.csv", std::string(4 << 20, '0')}});
  ASSERT_LT(z.size(), 100000u);
  const auto all = [](const std::string&) { return true; };
  const std::string why = kind_of([&] { core::zip::read(z, all, 1 << 20, "bomb.zip"); });
  EXPECT_EQ(why.rfind("TooLarge: bomb.zip unpacks to more than 1 MiB", 0), 0u) << why;
  EXPECT_EQ(core::zip::read(z, all, 8 << 20, "ok.zip").at(0).data.size(), size_t{4} << 20);
  // Bytes that begin like an archive but are cut short or are not one.
  EXPECT_EQ(kind_of([&] { core::zip::read(z.substr(0, z.size() / 2), all, 0, "cut.zip"); }).rfind("BadZipFile", 0), 0u);
  EXPECT_EQ(kind_of([&] { core::zip::read("PK\x03\x04garbage", all, 0, "bad.zip"); }).rfind("BadZipFile", 0), 0u);
}

// The test runs in the C locale, where libarchive gives a name outside ASCII
// back empty: names and members still carry it, from the central directory.
TEST(Zip, NamesOutsideAsciiSurviveTheCLocale) {
  const std::string path = testing::TempDir() + "/vekra-zip-names.zip";
  {
    core::zip::Writer w(path, core::zip::Writer::Options{.level = 6, .utf8_names = true});
    w.add("Données/Requêtes.csv", "q,c\nété,3\n");
    w.add("plain.txt", "x");
    w.close();
  }
  const std::string z = core::fs::read_file(path);
  EXPECT_EQ(core::zip::names(z, "t.zip"), (std::vector<std::string>{"Données/Requêtes.csv", "plain.txt"}));
  auto got = core::zip::read(
      z, [](const std::string& n) { return n.find(".csv") != std::string::npos; }, core::zip::DEFAULT_CAP, "t.zip");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].name, "Données/Requêtes.csv");
  EXPECT_EQ(got[0].data, "q,c\nété,3\n");
}
