// A crawl of a small documentation site by the crawler process, then a
// check run by the check runner process. Each page holds one thing that
// real reference pages hold (an inline SVG icon, code listings, an
// unusable canonical, a site icon, an embedded diagram, images with and
// without alt text) beside a twin that must keep its finding; the crawl is
// made three times and gives every URL the same, shortest depth.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "core/process.h"
#include "core/sqlite.h"
#include "tests/farm/farm.h"
#include "tests/farm/engine.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;

std::string page(const std::string& title, const std::string& head, const std::string& body) {
  return "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>" + title + "</title>" + head +
         "</head><body><main><h1>" + title + "</h1>" + body + "<p><a href=\"/\">Contents</a></p></main></body></html>\n";
}

using vekra_test::farm::engine;

using Rows = std::vector<std::pair<std::string, std::string>>;

// The findings of one check, in the order stored.
Rows findings(core::sqlite::Db& db, const std::string& id) {
  Rows out;
  auto st = db.prepare("SELECT url, evidence FROM findings WHERE check_id=? ORDER BY rowid");
  st.bind_text(1, id);
  while (st.step()) out.emplace_back(st.text(0), st.text(1));
  return out;
}

std::set<std::string> urls_of(const Rows& rows) {
  std::set<std::string> out;
  for (const auto& r : rows) out.insert(r.first);
  return out;
}

std::map<std::string, long long> depths(const fs::path& crawl) {
  auto db = core::sqlite::open_ro((crawl / "crawl.sqlite").string());
  std::map<std::string, long long> out;
  auto st = db.prepare("SELECT url, depth FROM urls");
  while (st.step()) out[st.text(0)] = st.int64(1);
  return out;
}

TEST(DocSiteFarm, ReferencePagesGetTheFindingsTheirTwinsCallFor) {
  const fs::path dir = vekra_test::fresh_dir("doc_site_farm");
  vekra_test::farm::FarmOptions opts;
  // The last page of the first level answers slowly, so pages one level
  // further down are stored before it and reach x.html by a longer path.
  opts.site_directives = "    location = /q.html { gzip off; limit_rate 1k; }\n";
  const std::string icon = "<svg viewBox=\"0 0 8 8\"><title>Search</title><path d=\"M0 0h8v8z\"/></svg>";
  const std::string text = "<p>The reference for the library's functions and their arguments.</p>";
  // The first sixteen pages the home page links to, each with its case.
  const std::vector<std::pair<std::string, std::string>> first = {
      {"deep-link.html", page("Deep link", "", text + "<a href=\"/deep.html\">further</a>")},
      {"svg-icon.html", page("Icons", "", icon + text)},
      {"head-broken.html",
       "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><div>banner</div><title>Late title</title>"
       "</head><body><h1>Late title</h1>" + text + "</body></html>\n"},
      {"code.html", page("Null pointers", "",
                         "<pre><span class=\"kw103\">NULL</span></pre><p>Returns <code><a href=\"/\">NaN</a></code>.</p>" +
                             text)},
      {"unfilled.html", page("Unfilled", "", "<p><span>undefined</span></p>" + text)},
      {"file-canonical.html",
       page("File canonical", "<link rel=\"canonical\" href=\"file:///usr/share/doc/site/file-canonical.html\">", text)},
      {"alt.html", page("Alt text", "", "<img src=\"/pic.png\" alt=\"Python logo\" width=\"80\" height=\"80\">" + text)},
      {"no-alt.html", page("No alt", "", "<img src=\"/pic.png\" width=\"80\" height=\"80\">" + text)},
      {"weak-alt.html", page("Weak alt", "", "<img src=\"/pic.png\" alt=\"logo\" width=\"80\" height=\"80\">" + text)},
  };
  opts.site_files = {
      {"pic.png", "\x89PNG\r\n\x1a\n not really a picture"},
      {"diagram.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 4 4\"><rect width=\"4\" height=\"4\"/></svg>"},
      {"q.html", page("Slow", "", std::string(3000, ' ') + text + "<a href=\"/x.html\">x</a>")},
      {"deep.html", page("Deep", "", text + "<a href=\"/x.html\">x</a>")},
      {"x.html", page("X", "", text + "<a href=\"/y.html\">y</a>")},
      {"y.html", page("Y", "", text)},
  };
  std::string links;
  for (const auto& [name, body] : first) {
    opts.site_files[name] = body;
    links += "<li><a href=\"/" + name + "\">" + name + "</a></li>";
  }
  for (size_t i = first.size(); i < 16; ++i) {
    const std::string name = "filler-" + std::to_string(i) + ".html";
    opts.site_files[name] = page("Filler " + std::to_string(i), "", text);
    links += "<li><a href=\"/" + name + "\">" + name + "</a></li>";
  }
  links += "<li><a href=\"/q.html\">q</a></li>";
  // The home page: an icon that answers 404, an inline SVG icon, a diagram.
  opts.site_files["index.html"] = page("Contents", "<link rel=\"shortcut icon\" href=\"/favicon.ico\">",
                                       icon + "<object data=\"/diagram.svg\" type=\"image/svg+xml\"></object><ul>" +
                                           links + "</ul>" + text);

  vekra_test::farm::Farm farm(dir / "farm", opts);
  const std::string start = farm.https_url("site.test", "/");
  const std::string base = start.substr(0, start.size() - 1);
  std::vector<std::map<std::string, long long>> runs;
  for (int run = 0; run < 3; ++run) {
    const fs::path out = dir / ("crawl-" + std::to_string(run));
    auto crawled = engine(farm, {"vekra_crawl", start, out.string(), "--rps", "50"});
    ASSERT_EQ(crawled.code, 0) << crawled.out;
    runs.push_back(depths(out));
  }

  // Depth: the shortest path from the start URL, in every run.
  for (const auto& [name, want] : std::map<std::string, long long>{
           {"/", 0}, {"/q.html", 1}, {"/deep-link.html", 1}, {"/deep.html", 2}, {"/x.html", 2}, {"/y.html", 3}})
    EXPECT_EQ(runs[0][base + name], want) << name;
  EXPECT_EQ(runs[1], runs[0]);
  EXPECT_EQ(runs[2], runs[0]);

  const fs::path out = dir / "crawl-0";
  auto checked = engine(farm, {"vekra_checks", out.string()});
  ASSERT_EQ(checked.code, 0) << checked.out;
  auto db = core::sqlite::open_ro((out / "crawl.sqlite").string());

  // The icon and the diagram were requested.
  auto status = [&](const std::string& path) -> long long {
    auto st = db.prepare("SELECT status FROM responses WHERE url=?");
    st.bind_text(1, base + path);
    return st.step() ? st.int64(0) : -1;
  };
  EXPECT_EQ(status("/favicon.ico"), 404);
  EXPECT_EQ(status("/diagram.svg"), 200);
  EXPECT_EQ(findings(db, "HT-041"), (Rows{{start, "favicon " + base + "/favicon.ico returns 404"}}));

  // An SVG title is no title outside the head; a title after a <div> in
  // the head is.
  EXPECT_EQ(findings(db, "HT-034"),
            (Rows{{base + "/head-broken.html", "title, meta or canonical parse outside <head>: title"}}));

  // Placeholder words inside code are code; a bare one in the text is not.
  EXPECT_EQ(findings(db, "IN-121"), (Rows{{base + "/unfilled.html", "shown on the page: <span>undefined</span>"}}));

  // The file: canonical is kept as written and judged malformed; the page
  // is not said to have no canonical, while a page without one is.
  {
    auto st = db.prepare("SELECT canonical FROM responses WHERE url=?");
    st.bind_text(1, base + "/file-canonical.html");
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.text(0), "file:///usr/share/doc/site/file-canonical.html");
  }
  EXPECT_EQ(findings(db, "IN-010"),
            (Rows{{base + "/file-canonical.html",
                   "canonical not a well-formed absolute URL (HTML): file:///usr/share/doc/site/file-canonical.html"}}));
  const auto missing = urls_of(findings(db, "IN-052"));
  EXPECT_FALSE(missing.contains(base + "/file-canonical.html"));
  EXPECT_TRUE(missing.contains(base + "/alt.html"));

  // Alt text: a page with a described image passes; one without alt, and
  // one whose alt is only a placeholder word, are named with their counts.
  const std::string tail = " whose alt text is only a file name, a number or a word like 'image', 'photo' or 'logo'";
  const Rows alt = findings(db, "TE-029");
  std::map<std::string, std::string> by_url(alt.begin(), alt.end());
  EXPECT_FALSE(by_url.contains(base + "/alt.html"));
  EXPECT_EQ(by_url[base + "/no-alt.html"], "1 image with no alt attribute, 0" + tail);
  EXPECT_EQ(by_url[base + "/weak-alt.html"], "0 images with no alt attribute, 1" + tail);
}

}  // namespace
