// The asset store: lookups, content types, script hashes, and the blob the
// build links in against the interface folder.
#include "src/store/store.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/process.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;
using shell::store::BlobStore;
using shell::store::FolderStore;

namespace {

const fs::path BUNDLE = fs::path(VEKRA_SOURCE_DIR) / "src" / "testdata" / "bundle";

// Builds the same keys as the pack tool, a slash plus the relative path, and sorts them because
// directory order is unspecified.
std::vector<std::pair<std::string, std::string>> files_of(const fs::path& dir) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    std::ifstream f(e.path(), std::ios::binary);
    std::ostringstream ss;
    ss << f.rdbuf();
    out.emplace_back("/" + fs::relative(e.path(), dir).generic_string(), ss.str());
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

// Runs one table of paths through both stores, so tests that use the folder see the answers the
// blob would give. The path with ".." matches no blob key and is refused by the folder, and "/%ff"
// decodes to a name that no file has; both end at the main page.
TEST(Store, LookupsInTheBlobAndTheFolderAgree) {
  auto files = files_of(BUNDLE);
  std::string blob = shell::store::build_blob(files);
  BlobStore b(reinterpret_cast<const unsigned char*>(blob.data()), blob.size());
  FolderStore d(BUNDLE.string());
  struct Case {
    const char* path;
    const char* key;
    const char* type;
  } cases[] = {
      {"/", "/index.html", "text/html"},
      {"", "/index.html", "text/html"},
      {"/pet", "/pet.html", "text/html"},
      {"/lang/en.json/", "/lang/en.json", "application/json"},
      {"/lang/xx.json", "/index.html", "text/html"},  // not shipped: the main page
      {"/kit%2Daudit.css", "/kit-audit.css", "text/css"},
      {"/bundle.js", "/bundle.js", "text/javascript"},
      {"/../../etc/passwd", "/index.html", "text/html"},
      {"/%ff", "/index.html", "text/html"},
  };
  // The casts give both pointers one type, without which the braced list would not compile.
  for (const shell::store::Store* s : {static_cast<const shell::store::Store*>(&b), static_cast<const shell::store::Store*>(&d)}) {
    for (const auto& c : cases) {
      auto a = s->lookup(c.path);
      ASSERT_TRUE(a) << c.path;
      EXPECT_EQ(a->key, c.key) << c.path;
      EXPECT_EQ(a->type, c.type) << c.path;
    }
    EXPECT_EQ(s->script_hashes().size(), 3u);
  }
  EXPECT_EQ(b.keys().size(), files.size());
  // A missing key reads as "?", so the failure shows as a mismatch instead of an exception.
  for (const auto& [k, raw] : files) EXPECT_EQ(b.get(k).value_or("?"), raw) << k;
  // Unlike lookup, get has no fallback to the main page.
  EXPECT_FALSE(b.get("/absent"));
  EXPECT_EQ(shell::store::content_type("/x.bin", "\x89PNG\r\n\x1a\nrest"), "image/png");
  EXPECT_EQ(shell::store::content_type("/f", "wOF2...."), "font/woff2");
}

TEST(Store, ScriptHashesMatchOpenssl) {
  auto dir = vekra_test::fresh_dir("hash");
  std::string crlf = "a();\r\nb();\r\n";
  // The temporary stream closes at the end of this statement, so the file is complete before
  // openssl reads it.
  std::ofstream(dir / "lf.js", std::ios::binary) << "a();\nb();\n";
  std::string h = shell::store::script_hash(crlf);
  // 8 characters of "'sha256-", 44 of base64 for 32 bytes, and the closing quote.
  ASSERT_EQ(h.size(), 53u);
  core::process::Options o;
  // -A keeps the base64 on one line without a newline, so the output compares directly.
  o.argv = {"/bin/sh", "-c", "openssl dgst -sha256 -binary lf.js | openssl base64 -A"};
  o.cwd = dir.string();
  auto r = core::process::run(o);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(h, "'sha256-" + r.out + "'");
}

TEST(Store, TheLinkedBlobIsTheInterfaceFolderByteForByte) {
  const shell::store::Store* s = shell::store::embedded();
  ASSERT_NE(s, nullptr);
  auto files = files_of(SHELL_UI_DIR);
  // keys() belongs to BlobStore and not to Store, hence the cast.
  auto* blob = dynamic_cast<const BlobStore*>(s);
  ASSERT_NE(blob, nullptr);
  std::vector<std::string> keys;
  for (const auto& [k, raw] : files) {
    keys.push_back(k);
    EXPECT_EQ(s->get(k).value_or("?"), raw) << k;
  }
  // Both lists are sorted, so this also catches a blob entry that the folder lacks.
  EXPECT_EQ(blob->keys(), keys);
}

TEST(Store, PackToolRefusesAMissingFolder) {
  auto dir = vekra_test::fresh_dir("pack");
  core::process::Options o;
  o.argv = {SHELL_PACK_UI, (dir / "none").string(), (dir / "out.blob").string()};
  auto r = core::process::run(o);
  // The tool lists the folder before it opens its output, so the failure leaves no blob behind.
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("vekra-pack-ui:"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir / "out.blob"));
}
