// `vekra-engine vekra_link plan|publish|list|off ID` run as a user runs it,
// against the loopback share-service stand-in.
#include <gtest/gtest.h>

#include "core/digest.h"
#include "core/fs.h"
#include "core/process.h"
#include "core/text.h"
#include "tests/support/share_service.h"
#include "vekra_link/test_fixture.h"

namespace {

using core::Json;
using vekra_link_test::Folders;
namespace fs = std::filesystem;

// Runs the real program against temporary folders and a loopback service. Each run is a new
// process, so one run's effects reach the next only through the folders and the service.
struct Command : Folders {
  vekra_test::ShareService service;
  std::map<std::string, std::optional<std::string>> env;

  Command() : Folders(true, "command") {
    service.token("tok");
    // The token must match the one given to the service above. A piece of 1000000 bytes makes the
    // 1200000-byte file below span more than one piece.
    env = {{"VEKRA_RUNS", runs.string()}, {"VEKRA_DATA", data.string()}, {"VEKRA_MIRROR", service.base()},
           {"VEKRA_MIRROR_TOKEN", "tok"}, {"VEKRA_SECRETS_FILE", "1"},   {"VEKRA_LINK_PIECE", "1000000"}};
  }
  core::process::Result run(const std::vector<std::string>& args, const std::string& input = "") {
    core::process::Options o;
    o.argv = {vekra_test::engine_bin(), "vekra_link"};
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    // Read anew at each run, so a test can change a setting between two runs.
    o.env = env;
    o.stdin_data = input;
    o.timeout = 300;
    return core::process::run(o);
  }
};

std::vector<std::string> lines_of(const std::string& out) { return core::text::splitlines(out); }

TEST(LinkCommand, RefusalsAndEmptyAnswers) {
  Command c;
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string input;
    int code;
    std::string out, err;  // err: the first line of standard error ("*": any non-empty)
  } cases[] = {
      {"no word", {}, "", 1, "", "usage: vekra_link plan|publish|list|off ID"},
      {"a word in capitals", {"LIST"}, "", 1, "", "usage: vekra_link plan|publish|list|off ID"},
      {"off without an id", {"off"}, "", 1, "", "usage: vekra_link plan|publish|list|off ID"},
      {"no links yet", {"list"}, "", 0, "{\"links\": []}\n", ""},
      {"an unknown link", {"off", "nope"}, "", 1, "", "There is no such link on this computer."},
      {"an empty request", {"plan"}, "", 1, "", "Choose a property to share."},
      {"a request that is no JSON", {"publish"}, "{\"hosts\": [", 1, "", "*"},
  };
  // The cases share one Command; none of them publishes a link, so "no links yet" holds wherever
  // it stands in the list.
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    const auto r = c.run(k.args, k.input);
    EXPECT_EQ(r.code, k.code) << r.err;
    EXPECT_EQ(r.out, k.out);
    const auto err = lines_of(r.err);
    // "*" stands for a message that quotes the JSON parser's own words, which the test does not
    // pin down.
    if (k.err == "*") EXPECT_FALSE(err.empty());
    else if (k.err.empty()) EXPECT_TRUE(err.empty()) << r.err;
    else {
      ASSERT_FALSE(err.empty());
      EXPECT_EQ(err.back(), k.err);
    }
  }
  // A bad piece size is refused even for list, which uploads nothing.
  c.env["VEKRA_LINK_PIECE"] = "0";
  const auto r = c.run({"list"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("VEKRA_LINK_PIECE must be a positive whole number of bytes"), std::string::npos) << r.err;
}

TEST(LinkCommand, PublishListAndTakeOff) {
  Command c;
  // A name with a tab and a line end cannot shift a progress line's fields.
  const fs::path odd = c.files / "odd\tname\nRESULT {}.csv";
  vekra_link_test::write(odd, std::string(1200000, 'o'));
  // The host must be the property's own: publish passes over a chosen file that no crawl lists
  // when its host differs.
  const Json spec = {{"hosts", {"shop.test"}}, {"files", {{{"path", odd.string()}, {"host", "shop.test"}}}}};
  const auto plan = c.run({"plan"}, spec.dump());
  ASSERT_EQ(plan.code, 0) << plan.err;
  ASSERT_EQ(lines_of(plan.out).size(), 1u);
  // The request names no crawl, so this one is plan's own choice.
  EXPECT_EQ(core::json::parse(plan.out)["sites"][0]["chosen"], Json({"r-shop-3"}));

  const auto pub = c.run({"publish"}, spec.dump());
  ASSERT_EQ(pub.code, 0) << pub.err;
  const auto lines = lines_of(pub.out);
  // One crawl makes a total of 2, the index being the last step: "1 2 packing", "1 2 locking" for
  // the file, "2 2 locking the index", then RESULT. A line end let through from the file name
  // would add a fifth line.
  ASSERT_EQ(lines.size(), 4u) << pub.out;
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(lines[i].rfind("@LINK\t", 0), 0u) << lines[i];
    EXPECT_EQ(core::text::split(lines[i], "\t").size(), 4u) << lines[i];
  }
  // The tab and the line end have each become a space, so the name stays in the fourth field and
  // its "RESULT {}" never starts a line.
  EXPECT_EQ(lines[1], "@LINK\t1\t2\tlocking odd name RESULT {}.csv");
  ASSERT_EQ(lines[3].rfind("RESULT ", 0), 0u);
  const Json result = core::json::parse(lines[3].substr(7));
  // The separate "key" member is taken out of the result; the link still carries the key after its
  // "#".
  EXPECT_FALSE(result.contains("key"));
  // Counts files, not pieces.
  EXPECT_EQ(result["files"], 1);

  // Opened with the key after "#" alone.
  core::process::Options o;
  o.argv = {"python3", (vekra_test::source_dir() / "engine/services/vekra_link/testdata/open_share.py").string(),
            result["link"].get<std::string>()};
  o.timeout = 120;
  const auto opened = core::process::run(o);
  ASSERT_EQ(opened.code, 0) << opened.err;
  const Json seen = core::json::parse(opened.out);
  // Equal digests show that the pieces were joined in order and opened to the same bytes as the
  // file on disk.
  EXPECT_EQ(seen["sites"][0]["files"][0]["sha256"], core::digest::sha256_hex(core::fs::read_file(odd)));

  const auto list = c.run({"list"});
  ASSERT_EQ(list.code, 0) << list.err;
  const Json listed = core::json::parse(list.out);
  ASSERT_EQ(listed["links"].size(), 1u);
  EXPECT_FALSE(listed["links"][0].contains("key"));
  EXPECT_EQ(listed["links"][0]["link"], result["link"]);

  // Checked before the link is taken off, since otherwise the empty service below would prove
  // nothing.
  EXPECT_FALSE(c.service.blobs().empty());
  const auto off = c.run({"off", result["id"]});
  ASSERT_EQ(off.code, 0) << off.err;
  // "parts" counts every upload of the link: the site blob, the file's pieces and the index.
  EXPECT_EQ(core::json::parse(off.out), Json({{"id", result["id"]}, {"off", true}, {"parts", result["parts"].size()}}));
  EXPECT_TRUE(c.service.blobs().empty());
  // The last record is gone but the file stays, as an empty array.
  EXPECT_EQ(core::json::parse(core::fs::read_file(c.data / "links.json")), Json::array());
}

}  // namespace
