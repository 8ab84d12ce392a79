/*
 * Builds small logs on disk and checks what the record reader makes of them. One folder mixes
 * plain, gzip and zip logs in several formats; it is read once through records() and once through
 * the engine's command, so both must agree on the counts. Further tests lower the limits to see
 * oversized input refused, and run short texts through the choices made on a file's first line.
 * The larger inputs are written by python3, which must be on the path.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "core/errors.h"
#include "core/json.h"
#include "core/process.h"
#include "tests/support/test_env.h"
#include "vekra_logformats/vekra_logformats.h"

namespace {

namespace fs = std::filesystem;
namespace lf = vekra_logformats;

// The mixed folder, made by python3's gzip and zipfile as other programs
// would make it.
const char* MAKE = R"py(
import gzip, os, sys, zipfile
root = sys.argv[1]
BOM = b"\xef\xbb\xbf"
def L(ip, path, ua):
    return f'{ip} - - [01/May/2024:10:00:00 +0000] "GET {path} HTTP/1.1" 200 512 "-" "{ua}"'.encode()
def put(name, data):
    p = os.path.join(root, name)
    os.makedirs(os.path.dirname(p), exist_ok=True)
    open(p, "wb").write(data)
alb = b'https 2024-05-01T10:00:01.123456Z app/lb/50dc 66.249.66.4:2817 10.0.0.1:80 0.001 0.002 0.000 200 200 34 366 "GET https://Shop.Example.com:443/alb?x=1 HTTP/1.1" "Googlebot/2.1" "ECDHE" TLSv1.2'
alb_dash = b'https 2024-05-01T10:00:02Z app/lb/50dc 66.249.66.4:2817 - 0.001 0.002 0.000 - - 34 366 "GET https://shop.example.com:443/dash HTTP/1.1" "Googlebot/2.1"'
put("A.log", L("66.249.66.1", "/a1", "Googlebot/2.1") + b"\r\nvhost.example " + L("66.249.66.2", "/a2", "Googlebot") + b"\r\n\r\n# comment\r\n")
put("b.log", BOM + b'{"ip":"192.0.2.10","url":"/b","status":200,"ua":"bingbot","time":"2024-05-01T10:00:00Z"}\n  {"ip": "x"}\n')
put(".hidden.log", L("66.249.66.9", "/hidden", "Googlebot") + b"\n")
with zipfile.ZipFile(os.path.join(root, "c.zip"), "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr(zipfile.ZipInfo("logs/"), b"")
    z.writestr("logs/a.log", L("66.249.66.3", "/z1", "Googlebot") + b"\n")
    z.writestr("__MACOSX/logs/._a.log", b"\x00\x05\x16\x07junk")
    z.writestr("logs/b.log.gz", gzip.compress(BOM + alb + b"\n" + alb_dash + b"\n"))
    z.writestr("logs/cr.log", L("66.249.66.3", "/cr1", "Googlebot") + b"\r" + L("66.249.66.3", "/cr2", "Googlebot") + b"\r")
put("d_arrays/broken.json", b'[not json\n{"ip": "192.0.2.1"}\n')
put("d_arrays/pretty.json", b'[\n  {"ip": "192.0.2.20", "url": "/p1", "status": 200, "ua": "GPTBot", "time": 1714557600},\n'
    b'  {"ip": "192.0.2.21", "url": "/p2", "status": 200, "ua": "GPTBot"}\n]\n')
put("d_arrays/trailing.json", b'[{"ip": "192.0.2.22", "url": "/t", "status": 200, "ua": "x", "time": 1714557600}] more\n')
put("e_tie.csv", b"time,ip,ua,url,status\t\t\t\t\n2024-05-01T10:00:00Z,66.249.66.5,Googlebot/2.1,/csv,200\n"
    b"2024-05-01T10:00:00Z,66.249.66.5,Googlebot/2.1,/short\n")
put("f_common.log", b'192.0.2.1 - - [01/May/2024:10:00:00 +0000] "GET / HTTP/1.0" 200 2326\n' * 3)
put("g_cr.log", L("66.249.66.7", "/g1", "Googlebot") + b"\r" + L("66.249.66.7", "/g2", "Googlebot") + b"\r")
put("x/y.log.gz", gzip.compress(BOM + b"ip,ua,url,status,time\n66.249.66.6,Googlebot,/y,200,2024-05-01T10:00:00Z\n"))
)py";

fs::path mixed_folder() {
  const fs::path root = vekra_test::fresh_dir("logs-mixed");
  core::process::Options o;
  o.argv = {"python3", "-c", MAKE, root.string()};
  o.timeout = 60;
  const auto r = core::process::run(o);
  // EXPECT and not ASSERT, because ASSERT returns without a value and this function must return
  // the folder.
  EXPECT_EQ(r.code, 0) << r.err;
  return root;
}

TEST(LogRead, MixedFolder) {
  const fs::path root = mixed_folder();
  lf::Stats stats;
  std::vector<lf::Record> got;
  lf::records(root, stats, [&](lf::Record&& r) {
    got.push_back(std::move(r));
    return true;
  });
  // Names are sorted within each folder, and a folder's files stand where its own name sorts. The
  // dot file, the zip's folder entry and its __MACOSX entry are absent.
  EXPECT_EQ(stats.files, (std::vector<std::string>{"A.log", "b.log", "logs/a.log", "logs/b.log.gz", "logs/cr.log",
                                                   "broken.json", "pretty.json", "trailing.json", "e_tie.csv",
                                                   "f_common.log", "g_cr.log", "y.log.gz"}));
  // In file order: 2 + 2 + 1 + 2 + 1 + 1 + 2 + 1 + 2 + 3 + 2 + 1. The zip's cr.log counts as one
  // line because a lone CR does not end a line there, while g_cr.log on disk gives two.
  EXPECT_EQ(stats.lines, 20);
  // One each from b.log, the load balancer line with "-" as status, broken.json, the element
  // without a time in pretty.json, trailing.json and the short CSV row, and three common lines.
  EXPECT_EQ(stats.bad, 9);
  // The order is that of first appearance, not of size. Common lines are listed here although they
  // gave no records.
  EXPECT_EQ(stats.formats, (std::vector<std::pair<std::string, long long>>{
                               {"combined", 6}, {"json", 2}, {"alb", 1}, {"csv", 2}, {"common", 3}}));
  // The summary is sorted by count. JSON and CSV tie at 2 and keep their order of appearance.
  EXPECT_EQ(lf::said(stats),
            "Apache or Nginx combined (6 lines), Apache common (no user agent) (3 lines), JSON (2 lines), "
            "CSV with a header row (2 lines), Amazon load balancer (1 lines)");
  std::vector<std::string> paths;
  for (const auto& r : got) paths.push_back(r.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"/a1", "/a2", "/b", "/z1", "/alb?x=1", "/cr1", "/p1", "/csv", "/g1", "/g2",
                                             "/y"}));
  ASSERT_EQ(got.size(), 11u);
  // The port is gone from the client and the host, the host is in lower case, the fraction of the
  // second is kept, and the request text is unchanged.
  EXPECT_EQ(
      core::json::dumps_compact(got[4].to_json()),
      R"(["66.249.66.4",1714557601.123456,"/alb?x=1",200,"Googlebot/2.1","shop.example.com","GET https://Shop.Example.com:443/alb?x=1 HTTP/1.1"])");
  EXPECT_EQ(got[1].ip, "66.249.66.2");  // the virtual host before the line is skipped
  EXPECT_EQ(got[0].host, "");
}

TEST(LogRead, SampleCommandPrintsWhatItReadAndTheFirstRecord) {
  const fs::path root = mixed_folder();
  core::process::Options o;
  o.argv = {vekra_test::engine_bin(), "vekra_logformats", (root / "f_common.log").string(), root.string()};
  o.timeout = 60;
  const auto r = core::process::run(o);
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string common = (root / "f_common.log").string();
  ASSERT_EQ(r.out.find("{\n \"file\": "), 0u) << r.out;
  // The command prints one indented document per path. A brace alone at the start of a line can
  // only open the next document, so the output is split there.
  const auto second = r.out.find("\n{\n");
  ASSERT_NE(second, std::string::npos);
  const core::Json a = core::json::parse(r.out.substr(0, second + 1));
  const core::Json b = core::json::parse(r.out.substr(second + 1));
  // A log of common lines alone: nothing read, three not read, yet the format is named and "first"
  // stays null.
  EXPECT_EQ(core::json::dumps_compact(a), R"j({"file":")j" + common +
                                              R"j(","files":["f_common.log"],"lines":3,"read":0,"not_read":3,)j"
                                              R"j("formats":"Apache common (no user agent) (3 lines)","first":null})j");
  // The same folder gives the same 11 records and 12 files as the direct call in the test above.
  EXPECT_EQ(b["read"], 11);
  EXPECT_EQ(b["files"].size(), 12u);
  EXPECT_EQ(core::json::dumps_compact(b["first"]),
            R"(["66.249.66.1",1714557600.0,"/a1",200,"Googlebot/2.1","","GET /a1 HTTP/1.1"])");
}

TEST(LogRead, WhatIsHeldWholeIsCapped) {
  const fs::path root = vekra_test::fresh_dir("logs-caps");
  core::process::Options o;
  o.argv = {"python3", "-c", R"py(
import gzip, os, sys, zipfile
root = sys.argv[1]
with zipfile.ZipFile(os.path.join(root, "bomb.zip"), "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("big.log", b"x" * 100000)
with zipfile.ZipFile(os.path.join(root, "gzbomb.zip"), "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("big.log.gz", gzip.compress(b"x" * 100000))
line = b'{"ip": "192.0.2.1", "url": "/", "status": 200, "ua": "u", "time": 1714557600}'
open(os.path.join(root, "array.json"), "wb").write(b"[" + b",".join([line] * 100) + b"]")
open(os.path.join(root, "long.log"), "wb").write(b"x" * 50000 + b"\n" + line + b"\n")
)py",
            root.string()};
  ASSERT_EQ(core::process::run(o).code, 0);
  // Each cap is set well below its input: members unpack to 100000 bytes against 10000, and the
  // array of a hundred objects is longer than 1000.
  lf::Limits small;
  small.member = 10000;
  small.json_array = 1000;
  small.line = 1000;
  // The three files reach the error by different ways: unpacking a zip entry, unpacking a gzip
  // inside a zip, and a first line that starts with a bracket and has no ending within the cap.
  for (const char* name : {"bomb.zip", "gzbomb.zip", "array.json"}) {
    SCOPED_TRACE(name);
    lf::Stats stats;
    try {
      lf::records(
          root / name, stats, [](lf::Record&&) { return true; }, small);
      // Reached when nothing was thrown, which would otherwise let the test pass unnoticed.
      ADD_FAILURE() << "read past the cap";
    } catch (const core::Error& e) {
      EXPECT_EQ(e.kind(), "TooLarge");
    }
  }
  // A line past the cap is not read; the next one is.
  lf::Stats stats;
  int n = 0;
  lf::records(
      root / "long.log", stats, [&](lf::Record&&) { return ++n, true; }, small);
  // Both lines are counted, so the unread one shows up in the totals instead of vanishing.
  EXPECT_EQ(stats.lines, 2);
  EXPECT_EQ(stats.bad, 1);
  EXPECT_EQ(n, 1);
}

TEST(LogRead, LinesAndHeadersByTheirFirstLine) {
  struct Case {
    const char* name;
    std::string text;
    long long lines, bad;
    std::vector<std::pair<std::string, long long>> formats;
  };
  const std::string combined =
      R"(66.249.66.1 - - [01/May/2024:10:00:00 +0000] "GET /x HTTP/1.1" 200 5 "-" "Googlebot, like ua" extra)";
  // Some results need tracing. Status 0 fails the three-digit pattern, so no format is counted. In
  // the W3C case the line before the fields line is bad, and so is the last line, with five values
  // for six fields. The tab case has five tabs against one comma. JSON after a blank is not taken
  // as JSON, because the brace must be the line's first character.
  const Case cases[] = {
      {"empty", "", 0, 0, {}},
      {"blank and comments", "\n  \n# x\n", 0, 0, {}},
      {"combined with commas in its agent is no CSV", combined + "\n" + combined + "\r\n", 2, 0, {{"combined", 2}}},
      {"bracketed IPv6 client is no JSON array",
       R"([2001:db8::1] - - [01/May/2024:10:00:00 +0000] "GET / HTTP/1.1" 200 5 "-" "ua")"
       "\n",
       1,
       0,
       {{"combined", 1}}},
      {"status 0", R"(192.0.2.1 - - [01/May/2024:10:00:00 +0000] "GET / HTTP/1.1" 0 5 "-" "ua")", 1, 1, {}},
      {"a header after a comment is no header", "# c\nip,ua,url,status,time\n", 1, 1, {}},
      {"no alias of the agent: no header", "ip,url,status\n1.2.3.4,/,200\n", 2, 2, {}},
      {"tabs win over one comma",
       "ip\tua\turl\tstatus\ttime\tx,y\n1.2.3.4\tu\t/\t200\t2024-05-01\tz\n",
       1,
       0,
       {{"csv", 1}}},
      {"w3c after its fields line",
       "#Software: IIS\n1.2.3.4 early\n#Fields: date time c-ip cs(User-Agent) sc-status cs-uri-stem\n"
       "2024-05-01 10:00:00 1.2.3.4 ua 200 /a\n#comment in the middle\n2024-05-01 10:00:00 1.2.3.4 ua 200\n",
       3,
       2,
       {{"w3c", 1}}},
      {"json line with white space before it", " {\"ip\": \"1\"}\n", 1, 1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path p = vekra_test::fresh_dir("logs-case") / "log.txt";
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // it is read. Binary mode keeps CR LF as written.
    std::ofstream(p, std::ios::binary) << c.text;
    lf::Stats stats;
    lf::records(p, stats, [](lf::Record&&) { return true; });
    EXPECT_EQ(stats.lines, c.lines);
    EXPECT_EQ(stats.bad, c.bad);
    EXPECT_EQ(stats.formats, c.formats);
  }
}

}  // namespace
