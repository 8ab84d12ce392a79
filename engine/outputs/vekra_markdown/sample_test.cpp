// The export of a real crawl of the bundled sample site (with a few
// hostile and awkwardly named pages added), checked by outside tools:
// sqlite3, python3-yaml, cmark-gfm and xmllint (testdata/check_export.py).
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "core/fs.h"
#include "core/json.h"
#include "core/process.h"
#include "core/text.h"
#include "tests/farm/farm.h"
#include "tests/support/crawl_command.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;

// Runs the real export command on a crawl of a local test farm and has a separate Python checker
// judge the result. The farm serves the sample site's files plus planted pages with hostile text
// or awkward names, which are linked from the index so that the crawl can reach them. The test
// then goes from crawl to export to checker to file names. The planted bad file comes last,
// because it makes the checker fail from then on.
std::string repeat(const std::string& s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

// 80 characters of three bytes each make 240 bytes, twice the 120 bytes a file name segment may
// have, so 40 characters are expected to survive.
const std::string LONG_SLUG = repeat("\u6f22", 80);

// What a hostile page tries: markup, script addresses and Markdown in its
// text, its title, its link targets and its code.
const char* HOSTILE =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\">"
    "<title>&lt;script&gt;alert(1)&lt;/script&gt; [t](javascript:alert(2))</title></head><body><main>"
    "<h1>Hostile <img src=\"x.png\" onerror=\"alert(3)\" alt=\"&lt;svg onload=alert(4)&gt;\"> page</h1>"
    "<p>&lt;img src=x onerror=alert(5)&gt; &amp;lt;b&amp;gt; &lt;javascript:alert(6)&gt;</p>"
    "<p><a href=\"JaVaScRiPt:alert(7)\">a</a> <a href=\" java&#x09;script:alert(8)\">b</a> "
    "<a href=\"data:text/html,&lt;script&gt;alert(9)&lt;/script&gt;\">c</a> "
    "<a href=\"/x) [y](javascript:alert(10)\">d</a></p>"
    "<p>[link](javascript:alert(11)) and <b>[bold](javascript:alert(12))</b></p>"
    "<pre>```\n&lt;script&gt;alert(13)&lt;/script&gt;\n```</pre>"
    "<p><code>`&lt;script&gt;alert(14)&lt;/script&gt;`</code></p>"
    "<table><tr><td><code>a|b</code></td><td>&lt;iframe src=javascript:alert(15)&gt;</td></tr></table>"
    "<ul><li><a href=\"vbscript:msgbox\">&lt;b onmouseover=alert(16)&gt;</a></li></ul>"
    "</main></body></html>";

// The title goes into the markup twice and unescaped, so callers pass plain text without "<" or
// "&".
std::string plain(const std::string& title) {
  return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + title + "</title></head><body><main><p>" +
         title + "</p></main></body></html>";
}

std::map<std::string, std::string> site() {
  std::map<std::string, std::string> files;
  const fs::path root = vekra_test::source_dir() / "tests" / "sites" / "sample";
  // Keys are paths relative to the sample folder, without a leading slash, and the planted pages
  // below follow the same form.
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) files[fs::relative(e.path(), root).string()] = core::fs::read_file(e.path());
  files["hostile.html"] = HOSTILE;
  // "con" is a Windows device name, so its file is expected as _con.md.
  files["con.html"] = plain("Device name");
  files["a.html"] = plain("A file");
  // The folder a.md would collide with the file written for a.html, so the export has to rename it
  // to a-md.
  files["a.md/x.html"] = plain("A folder named like a file");
  files[LONG_SLUG + ".html"] = plain("Long name");
  std::string& index = files["index.html"];
  // The links go in before the last closing body tag. If the index had none, rfind would give npos
  // and insert would throw, which stops the test early.
  const size_t end = index.rfind("</body>");
  index.insert(end,
               "<p><a href=\"/hostile.html\">h</a> <a href=\"/con.html\">c</a> <a href=\"/a.html\">a</a> "
               "<a href=\"/a.md/x.html\">x</a> <a href=\"/" +
                   LONG_SLUG + ".html?q=" + repeat("\u5b57", 60) + "\">long</a></p>");
  return files;
}

core::process::Result run_tool(const std::vector<std::string>& argv) {
  core::process::Options o;
  o.argv = argv;
  o.timeout = 300;
  return core::process::run(o);
}

TEST(MarkdownSample, OutsideToolsFindEveryPageAndNoLiveMarkup) {
  vekra_test::farm::FarmOptions fo;
  fo.site_files = site();
  vekra_test::farm::Farm farm(vekra_test::fresh_dir("md-sample-farm"), fo);
  const fs::path run = vekra_test::crawl_farm_site(farm, farm.https_url("site.test"), "md-sample");
  ASSERT_FALSE(run.empty());
  // The folder itself is not made here, and its spaces check that the path travels as one
  // argument.
  const fs::path out = vekra_test::fresh_dir("md-sample-out") / "Vekra Markdown site.test";

  auto r = run_tool({vekra_test::engine_bin(), "vekra_markdown", run.string(), out.string()});
  ASSERT_EQ(r.code, 0) << r.err;
  // The command prints its result as one JSON line, which is parsed here and also handed to the
  // checker to compare with the files.
  const std::string line = core::text::strip(r.out);
  const auto result = core::json::parse(line);
  EXPECT_EQ(result["skipped"], 0) << line;
  EXPECT_GE(result["pages"].get<int>(), 10) << line;

  const std::string checker = (vekra_test::source_dir() / "engine/outputs/vekra_markdown/testdata/check_export.py").string();
  r = run_tool({"python3", checker, run.string(), out.string(), line});
  EXPECT_EQ(r.code, 0) << r.out << r.err;

  // The awkward names, as files where they belong.
  for (const char* name : {"_con.md", "a.md", "a-md/x.md", "hostile.md"}) EXPECT_TRUE(fs::exists(out / name)) << name;
  bool long_name = false;
  // Looks at the top folder alone. The link to the long page carries a query, so its name goes on
  // with "-q-" after the shortened slug.
  for (const auto& e : fs::directory_iterator(out))
    if (e.path().filename().string().starts_with(repeat("\u6f22", 40) + "-q-")) long_name = true;
  EXPECT_TRUE(long_name);

  // The checker is no rubber stamp: a planted file with live markup fails it.
  core::fs::write_atomic(out / "planted.md", "<script>alert(1)</script>\n\n[x](javascript:alert(2))\n");
  // Same arguments as the passing run, so the planted file is the one difference.
  r = run_tool({"python3", checker, run.string(), out.string(), line});
  EXPECT_EQ(r.code, 1);
  // The exit code alone could come from another failure; the message ties it to the planted file.
  EXPECT_NE(r.out.find("planted.md: 2 script elements"), std::string::npos) << r.out;
}

}  // namespace
