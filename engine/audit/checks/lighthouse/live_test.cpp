// The real Lighthouse tool, as installed in engine/tools, on Debian's
// chromium against a loopback page with a lazy-loaded LCP image and a
// render-blocking style sheet, inside a network namespace of its own (so
// nothing can leave the machine), then the group's rules on its report.
#include <gtest/gtest.h>
#include <unistd.h>

#include "core/fs.h"
#include "core/process.h"
#include "core/sqlite.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/expected_findings.h"
#include "tests/support/test_env.h"

using core::Json;
namespace fs = std::filesystem;

namespace {

core::process::Result run_argv(std::vector<std::string> argv) {
  core::process::Options po;
  po.argv = std::move(argv);
  return core::process::run(po);
}

// Runs in three stages that depend on each other: a crawl folder with one page, the engine's
// Lighthouse stage on a served copy of that address, then the rules on the rows that stage stored.
// A missing tool or right skips the test instead of failing it.
TEST(LighthouseLive, RealToolOnALoopbackPage) {
  const fs::path tool = vekra_test::source_dir() / "engine/tools/node_modules/.bin/lighthouse";
  if (!fs::exists(tool)) GTEST_SKIP() << "the Lighthouse tool is not installed (scripts/deps runs npm ci in engine/tools)";
  if (!core::process::which("chromium")) GTEST_SKIP() << "Debian's chromium is not installed";
  // Tries the namespace with a command that does nothing, so a refusal shows up here as a skip and
  // not later as a failed run.
  if (run_argv({"unshare", "-n", "true"}).code != 0)
    GTEST_SKIP() << "unshare -n is not allowed here, so the browser cannot be kept off the network";

  auto dir = vekra_test::fresh_dir("lh_live");
  const fs::path www = dir / "www", home = dir / "home", run = dir / "run";
  fs::create_directories(www);
  fs::create_directories(home);
  // The port is repeated in the shell script's server and wait loop; all of them must change
  // together.
  const std::string start = "http://127.0.0.1:8765/";
  {
    vekra_test::CrawlFixture f(run, start);
    f.page({.url = start, .body = "<html><head><title>t</title></head><body><p>x</p></body></html>"});
    f.finish();
  }
  // The page: a lazy image that is the largest paint (random pixels, so the
  // browser counts it as content) and a style sheet in the head.
  core::fs::write_atomic(www / "index.html",
                         "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Live</title>\n"
                         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                         "<link rel=\"stylesheet\" href=\"/style.css\"></head><body><h1>Hi</h1>\n"
                         "<img src=\"/hero.png\" loading=\"lazy\" width=\"320\" height=\"200\" alt=\"hero\">\n"
                         "</body></html>\n");
  std::string css = "body{font-family:sans-serif;margin:0}\n";
  for (int i = 0; i < 200; ++i) css += ".c" + std::to_string(i) + "{color:red}\n";
  core::fs::write_atomic(www / "style.css", css);
  // A new network namespace starts with its loopback interface down, so that is raised before
  // anything else. The server runs in the background, hence the loop that tries to connect up to
  // 50 times, 0.1 s apart, before the engine starts; the trap stops the server when the shell
  // exits.
  const std::string script = R"(set -e
ip link set lo up
python3 - "$1/hero.png" <<'PY'
import random, struct, sys, zlib
random.seed(7)
w, h = 320, 200
raw = b"".join(b"\0" + bytes(random.getrandbits(8) for _ in range(w * 3)) for _ in range(h))
def chunk(t, d):
    return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xffffffff)
open(sys.argv[1], "wb").write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
                              + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))
PY
python3 -m http.server 8765 --bind 127.0.0.1 --directory "$1" >/dev/null 2>&1 &
server=$!
trap 'kill $server' EXIT
for i in $(seq 50); do python3 -c 'import socket; socket.create_connection(("127.0.0.1", 8765))' 2>/dev/null && break; sleep 0.1; done
export HOME="$2" XDG_CONFIG_HOME="$2/.config" XDG_CACHE_HOME="$2/.cache" XDG_DATA_HOME="$2/.local/share"
"$3" vekra_lighthouse "$4"
)";
  core::process::Options po;
  // The word after the script becomes $0, so www is $1, home $2, the engine binary $3 and the run
  // folder $4. Server and browser share one namespace because the whole shell runs under unshare.
  po.argv = {"unshare", "-n", "sh", "-c", script, "sh", www.string(), home.string(), vekra_test::engine_bin(),
             run.string()};
  po.timeout = 240;
  po.env["VEKRA_CRUX_KEY"] = std::nullopt;
  auto r = core::process::run(po);
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Lighthouse on 1 pages\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  " + start + " start address: ok in "), std::string::npos) << r.out;
  {
    auto db = core::sqlite::open_ro((run / "crawl.sqlite").string());
    EXPECT_EQ(db.scalar<std::string>("SELECT state FROM lighthouse WHERE url=?", start), "ok");
    // Tied to the installed tool: another version in engine/tools needs a new value here.
    EXPECT_EQ(db.scalar<std::string>("SELECT version FROM lighthouse WHERE url=?", start), "12.8.2");
    EXPECT_EQ(db.scalar<std::string>("SELECT value FROM settings WHERE key='lighthouse'"),
              "1 pages, up to 1 per page family");
  }
  const Json got = vekra_test::run_only("lighthouse", run, 1);
  for (const char* id : {"PE-010", "PE-019", "PE-012"}) {
    const Json& res = vekra_test::result_of(got, id);
    // Stops the test on a wrong count, since the next check indexes the first finding: member 0 is
    // its address, member 1 its text.
    ASSERT_EQ(res["findings"].size(), 1u) << id << " " << res;
    EXPECT_EQ(res["findings"][0][0], start) << id;
  }
  // The part before the parenthesis is what lcp_lazy returns; the rest is added outside the rule
  // function.
  EXPECT_EQ(vekra_test::result_of(got, "PE-010")["findings"][0][1],
            "the LCP image has loading=lazy (Lighthouse, page family start address)");
}

}  // namespace
