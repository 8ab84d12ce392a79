// The agent server end to end: protocol lines served over a prepared crawls
// folder (one small crawl with pages, links, findings and tickets). When the
// first byte is below 16 it picks a tool, and the rest is spliced in as that
// tool's arguments in one tools/call line; otherwise the input is the
// stream of lines the server reads. The engine program it would start for
// the acting tools is /bin/false, so nothing is crawled or changed.
#include <filesystem>
#include <sstream>
#include <string>

#include "core/json.h"
#include "fuzz.h"
#include "tests/fixtures/crawl_fixture.h"
#include "vekra_crawldb/vekra_crawldb.h"
#include "vekra_mcp/vekra_mcp.h"

namespace {
namespace fs = std::filesystem;

vekra_mcp::Server& server() {
  static vekra_mcp::Server* s = [] {
    const fs::path base = fuzz::own_folder("mcp");
    const fs::path runs = base / "runs";
    const std::string site = "https://shop.test/";
    {
      vekra_test::CrawlFixture f(runs / "shop.test-1", site);
      f.setting("started_at", "1767647040");
      f.page({.url = site, .body = "<html><head><title>Home</title></head><body><h1>Shop</h1><a href=/b>b</a></body></html>"});
      f.page({.url = site + "b", .body = "<html><head><title>B</title><meta name=robots content=noindex></head></html>"});
      f.page({.url = site + "gone", .status = 404});
      f.link(site, site + "b");
      f.link(site + "b", site, "nofollow");
      f.exec(std::string(vekra_crawldb::CHECKS_SCHEMA) + ";" + std::string(vekra_crawldb::TICKETS_SCHEMA) + ";" +
             std::string(vekra_crawldb::ALERTS));
      f.exec("INSERT INTO findings VALUES('IN-001','" + site + "b','short','fail')");
      f.exec("INSERT INTO checks_run VALUES('IN-001','Title','acc','src','html',5,0,1,1)");
      f.exec("INSERT INTO tickets VALUES('T-1','IN-001','home','fail',2,'open',1,1)");
      f.finish();
    }
    vekra_mcp::Setup setup;
    setup.program = "/bin/false";
    setup.here = base;
    setup.runs = runs;
    setup.data = runs / "_app";
    setup.run_wait = 0.2;
    setup.run_poll = 0.05;
    setup.slots_timeout = 1;
    return new vekra_mcp::Server(setup);
  }();
  return *s;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  vekra_mcp::Server& s = server();
  std::string input;
  if (size > 0 && data[0] < 16) {
    const auto& tools = s.tools();
    const std::string name = tools[data[0] % tools.size()].name;
    std::string args(fuzz::bytes(data + 1, size - 1));
    for (char& c : args)
      if (c == '\n') c = ' ';
    input = R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":)" + core::json::dumps(name) +
            R"(,"arguments":)" + args + "}}\n";
  } else {
    input.assign(fuzz::bytes(data, size));
  }
  std::istringstream in(input);
  fuzz::guarded([&] {
    // Every answer is one JSON object on one line, its line feed included.
    s.serve(in, [](const std::string& line) {
      fuzz::check(!line.empty() && line.find('\n') == line.size() - 1, "an answer is not one line", line);
      fuzz::check(core::json::try_parse(std::string_view(line).substr(0, line.size() - 1)).is_object(),
                  "an answer is no JSON object", line);
    });
  });
  return 0;
}
