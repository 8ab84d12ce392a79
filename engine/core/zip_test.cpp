#include "core/zip.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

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

// An archive copied with members changed: the others are copied as they
// stand (their local header and data the same bytes), an edited member gets
// what its edit put, however the inflated bytes came in pieces, an edit
// marked to add makes its member when the archive lacks it (and edits it
// when it has it), and what is no archive is refused.
TEST(Zip, RewriteChangesTheEditedMembersAndCopiesTheRest) {
  const std::string dir = testing::TempDir();
  const std::string from = dir + "/vekra-zip-from.zip", to = dir + "/vekra-zip-to.zip";
  std::string big;
  for (int i = 0; i < 200000; ++i) big += "<r n=\"" + std::to_string(i) + "\"/>";
  {
    core::zip::Writer w(from, core::zip::Writer::Options{.level = 6});
    w.add("a.txt", "alpha");
    w.add("sheet.xml", "<rows>" + big + "</rows><end/>");
    w.add("c.txt", "gamma");
    w.close();
  }
  std::map<std::string, core::zip::Edit> edits;
  size_t pieces = 0;
  // Each "<end/>" becomes "<links/><end/>", found across the pieces.
  auto held = std::make_shared<std::string>();
  edits["sheet.xml"] = {[&, held](std::string_view p, const core::zip::Put& put) {
                          ++pieces;
                          *held += p;
                          const size_t keep = std::min<size_t>(held->size(), 6);
                          put(std::string_view(*held).substr(0, held->size() - keep));
                          held->erase(0, held->size() - keep);
                        },
                        [held](const core::zip::Put& put) {
                          const std::string tail = *held;
                          put(tail == "<end/>" ? "<links/><end/>" : "?" + tail);
                        }};
  edits["c.txt"] = {[](std::string_view, const core::zip::Put&) {},
                    [](const core::zip::Put& put) { put("GAMMA"); }, true};
  edits["new/d.rels"] = {nullptr, [](const core::zip::Put& put) {
                           put("<Relationships>");
                           put("</Relationships>");
                         },
                         true};
  edits["absent.txt"] = {[](std::string_view, const core::zip::Put&) {}, [](const core::zip::Put& put) { put("x"); }};
  core::zip::rewrite(from, to, edits, 6);
  EXPECT_GT(pieces, 1u);
  const std::string a = core::fs::read_file(from), b = core::fs::read_file(to);
  EXPECT_EQ(core::zip::names(b, "to"), (std::vector<std::string>{"a.txt", "sheet.xml", "c.txt", "new/d.rels"}));
  auto got = core::zip::read(b, [](const std::string&) { return true; }, core::zip::DEFAULT_CAP, "to");
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].data, "alpha");
  EXPECT_TRUE(got[1].data == "<rows>" + big + "</rows><links/><end/>") << got[1].data.substr(got[1].data.size() - 40);
  EXPECT_EQ(got[2].data, "GAMMA");
  EXPECT_EQ(got[3].data, "<Relationships></Relationships>");
  const auto da = core::zip::directory(a, "from"), db = core::zip::directory(b, "to");
  ASSERT_EQ(db.size(), 4u);
  EXPECT_EQ(a.substr(da[0].offset, da[1].offset - da[0].offset), b.substr(db[0].offset, db[1].offset - db[0].offset));
  for (const auto& e : db) EXPECT_EQ(core::zip::read_entry(b, e, 0, "to").size(), e.size) << e.name;

  core::fs::write_atomic(dir + "/vekra-zip-not.zip", "not an archive at all, not even close to one");
  EXPECT_EQ(kind_of([&] { core::zip::rewrite(dir + "/vekra-zip-not.zip", to, {}, 6); }).rfind("BadZipFile", 0), 0u);
  EXPECT_EQ(kind_of([&] { core::zip::rewrite(dir + "/no-such.zip", to, {}, 6); }).rfind("OSError", 0), 0u);
}
