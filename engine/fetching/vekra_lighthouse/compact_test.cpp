// The compacted report: members and defaults, the audit entry's candidates,
// trimming, network trees, row counts, documents of the wrong shape, and the
// stored form of a report captured from a real run of the tool.
#include <gtest/gtest.h>

#include "core/errors.h"
#include "core/fs.h"
#include "core/process.h"
#include "tests/support/test_env.h"
#include "vekra_bodies/vekra_bodies.h"
#include "vekra_lighthouse/vekra_lighthouse.h"

using core::Json;
namespace lh = vekra_lighthouse;

namespace {

// Exercises compact, trim, count_rows, longest_chain and stored_form on small hand-written
// documents, then on a captured report read from disk. Many checks compare the dumped text of a
// result, so they fix the order of members as well as their values. The last test also leaves the
// process: it writes the stored bytes to a fresh folder and has the zstd and python3 commands read
// them through run_argv, so both must be installed where it runs.
core::process::Result run_argv(std::vector<std::string> argv) {
  core::process::Options po;
  po.argv = std::move(argv);
  return core::process::run(po);
}

Json J(const char* text) { return core::json::parse(text); }

TEST(LighthouseCompact, MembersDefaultsAndAuditCandidates) {
  // A document with nothing gives empty texts and containers.
  EXPECT_EQ(core::json::dumps(lh::compact(Json::object())),
            R"({"v": "", "requested": "", "final": "", "main": "", "ff": "", "cats": {}, "a": {}, "warn": []})");
  // finalDisplayedUrl is empty, so the final address must come from finalUrl; mainDocumentUrl is
  // null, so main must be an empty text and not null.
  Json doc = J(R"({"lighthouseVersion": "12.8.2", "requestedUrl": "https://s.test/", "finalDisplayedUrl": "",
      "finalUrl": "https://s.test/x", "mainDocumentUrl": null, "configSettings": {"formFactor": "mobile"},
      "categories": {"performance": {"score": null}, "seo": {"score": 0.9}},
      "audits": {"network-requests": {"score": 1}, "a0": {"score": 0}, "a1": {"score": null, "numericValue": 0},
                 "none": {"score": null, "displayValue": "", "details": {}},
                 "w": {"warnings": ["1", "2", "3", "4", "5"], "scoreDisplayMode": "manual"}}})");
  // Seven warnings go in and five must come out, while the five warnings of the single audit w are
  // cut to three.
  doc["runWarnings"] = Json::array({"a", "b", "c", "d", "e", "f", "g"});
  doc["audits"]["long"] = Json{{"displayValue", std::string(250, 'd')}, {"errorMessage", std::string(201, 'e')}};
  const Json c = lh::compact(doc);
  EXPECT_EQ(c["final"], "https://s.test/x");
  EXPECT_EQ(c["main"], "");
  EXPECT_EQ(c["ff"], "mobile");
  EXPECT_EQ(core::json::dumps(c["cats"]), R"({"performance": null, "seo": 0.9})");
  EXPECT_FALSE(c["a"].contains("network-requests"));
  // Zero is a value and must survive: a0 keeps score 0 and a1 keeps numericValue 0, while a null,
  // an empty text and an empty details object leave no member.
  EXPECT_EQ(core::json::dumps(c["a"]["a0"]), R"({"s": 0})");
  EXPECT_EQ(core::json::dumps(c["a"]["a1"]), R"({"n": 0})");
  EXPECT_EQ(core::json::dumps(c["a"]["none"]), "{}");
  EXPECT_EQ(core::json::dumps(c["a"]["w"]), R"({"m": "manual", "w": ["1", "2", "3"]})");
  EXPECT_EQ(c["a"]["long"]["d"].get<std::string>().size(), 200u);
  EXPECT_EQ(c["a"]["long"]["e"].get<std::string>().size(), 200u);
  EXPECT_EQ(c["warn"].size(), 5u);
}

TEST(LighthouseCompact, DetailsAreTrimmedAndRowsCountedBeforeTrimming) {
  Json rows = Json::array();
  for (int i = 0; i < 25; ++i) rows.push_back(Json{{"url", "u" + std::to_string(i)}});
  // Eleven arrays are wrapped round the text. As a member of details the outermost sits at depth 1
  // and the innermost at depth 11, one past the last depth kept, so the innermost must turn into
  // null.
  Json nested = "deep";
  for (int i = 0; i < 11; ++i) nested = Json::array({nested});
  Json details = {{"type", "table"},
                  {"headings", Json::array({1})},
                  {"items", rows},
                  {"node", {{"snippet", "<img>"}, {"nodeLabel", "x"}, {"path", "1,HTML"}, {"boundingRect", {}}}},
                  {"long", std::string(400, 't')},
                  {"film", {{"type", "filmstrip"}, {"items", Json::array({1, 2})}}},
                  {"nested", nested}};
  const Json x = lh::compact(Json{{"audits", {{"t", {{"details", details}}}}}})["a"]["t"];
  // The count comes from the untrimmed 25 rows, though 10 of them are kept in x; counting after
  // the trim would give 10.
  EXPECT_EQ(x["c"], 25);
  EXPECT_EQ(x["x"]["items"].size(), 10u);
  EXPECT_FALSE(x["x"].contains("headings"));
  EXPECT_EQ(core::json::dumps(x["x"]["node"]), R"({"snippet": "<img>"})");
  EXPECT_EQ(x["x"]["long"].get<std::string>().size(), 300u);
  EXPECT_EQ(core::json::dumps(x["x"]["film"]), R"({"type": "filmstrip"})");
  // The array at depth 1 holds arrays down to depth 10, whose element is null.
  Json v = x["x"]["nested"];
  for (int d = 1; d < 10; ++d) v = v[0];
  EXPECT_EQ(core::json::dumps(v), "[null]");
  // A screenshot-typed details object itself (depth 0) is trimmed as usual.
  EXPECT_EQ(core::json::dumps(lh::trim(J(R"({"type": "screenshot", "data": "x", "a": 1})"))),
            R"({"type": "screenshot", "a": 1})");
  // A checklist keeps its items and has no row count.
  const Json cl = lh::compact(J(R"({"audits": {"d": {"details": {"type": "checklist",
      "items": {"noRedirects": {"value": false, "label": "l"}}}}}})"))["a"]["d"];
  EXPECT_FALSE(cl.contains("c"));
  EXPECT_EQ(cl["x"]["items"]["noRedirects"]["value"], false);
}

TEST(LighthouseCompact, RowCountsOfListsAndSections) {
  struct Case {
    const char* details;
    int64_t rows;
  };
  // The first case adds 3 table rows and 12 rows in a section; the node and the bare text add
  // nothing, which gives 15. A list placed directly in a list counts 0, but a list that is the
  // value of a section is followed, so the fourth case gives 2. Items that are an object or null
  // count 0.
  const Case cases[] = {
      {R"({"type": "list", "items": [{"type": "table", "items": [1, 2, 3]},
          {"type": "list-section", "value": {"type": "table", "items": [1,2,3,4,5,6,7,8,9,10,11,12]}},
          {"type": "node"}, "text"]})", 15},
      {R"({"type": "opportunity", "items": [1, 2]})", 2},
      {R"({"type": "list", "items": [{"type": "list", "items": [{"type": "table", "items": [1]}]}]})", 0},
      {R"({"type": "list", "items": [{"type": "list-section", "value": {"type": "list",
          "items": [{"type": "table", "items": [1, 2]}]}}, {"type": "list-section"}]})", 2},
      {R"({"type": "checklist", "items": {"a": {}}})", 0},
      {R"({"type": "table", "items": null})", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(lh::count_rows(J(c.details)), c.rows) << c.details;
}

TEST(LighthouseCompact, NetworkTreesKeepTheirFirstLongestChain) {
  struct Case {
    const char* chains;
    const char* longest;
  };
  // In the first tree a, c, d beats a, b by length. In the second both chains have two addresses
  // and the earlier one wins. A node without a url still takes its place in the chain, as an empty
  // text.
  const Case cases[] = {
      {R"({"A": {"url": "a", "children": {"B": {"url": "b"}, "C": {"url": "c", "children": {"D": {"url": "d"}}}}}})",
       R"(["a", "c", "d"])"},
      {R"({"A": {"url": "a", "children": {"B": {"url": "b"}}}, "C": {"url": "c", "children": {"D": {"url": "d"}}}})",
       R"(["a", "b"])"},
      {R"({})", "[]"},
      {R"({"A": {"children": {}}})", R"([""])"},
  };
  for (const auto& c : cases) {
    const Json x = lh::trim(Json{{"type", "network-tree"}, {"chains", J(c.chains)}}, 3);
    EXPECT_EQ(core::json::dumps(x), std::string(R"({"type": "network-tree", "longest": )") + c.longest + "}")
        << c.chains;
  }
  // A tree far deeper than any stack: walked without recursion, every URL cut.
  Json chains = Json::object();
  Json* node = &chains["r"];
  // Each url is set before node moves down, so no member is added to a parent while node points
  // beneath it. The loop fills 20000 nodes and the line after it one more, hence 20001 in the
  // chain.
  for (int i = 0; i < 20000; ++i) {
    (*node)["url"] = "n";
    node = &(*node)["children"]["k"];
  }
  (*node)["url"] = std::string(250, 'u');
  const Json chain = lh::longest_chain(chains);
  EXPECT_EQ(chain.size(), 20001u);
  EXPECT_EQ(chain.back().get<std::string>().size(), 200u);
}

TEST(LighthouseCompact, DocumentsOfTheWrongShapeFail) {
  // runWarnings is the strict one: the first test shows that a document may leave it out, yet null
  // in its place is refused, while null for configSettings is accepted below.
  for (const char* doc : {R"({"audits": [1]})", R"({"audits": {"a": 1}})", R"({"categories": "x"})",
                          R"({"categories": {"p": 2}})", R"({"configSettings": [1]})", R"({"runWarnings": null})",
                          R"({"audits": {"n": {"details": {"type": "network-tree", "chains": {"A": 1}}}}})",
                          R"({"audits": {"n": {"details": {"type": "network-tree", "chains": [1]}}}})",
                          R"({"audits": {"n": {"details": {"type": "network-tree",
                              "chains": {"A": {"url": "a", "children": [1]}}}}}})"})
    EXPECT_THROW(lh::compact(J(doc)), core::Error) << doc;
  // Empty members of those kinds are no departure.
  EXPECT_NO_THROW(lh::compact(J(R"({"audits": [], "categories": "", "configSettings": null})")));
}

// A report of Lighthouse 12.8.2 run on a loopback page, compacted and stored:
// one zstd frame with its size, and ASCII JSON that reads back the same.
TEST(LighthouseCompact, ACapturedReportIsStoredAsOneFrameOfAsciiJson) {
  const std::filesystem::path src = std::filesystem::path(VEKRA_LH_TESTDATA) / "report-12.8.2.json";
  const Json lhr = core::json::parse(core::fs::read_file(src));
  const Json c = lh::compact(lhr);
  EXPECT_EQ(c["v"], "12.8.2");
  const std::string stored = lh::stored_form(c);
  // The process's one packer gives the same frame, report after report.
  vekra_bodies::FramePacker packer(lh::LEVEL);
  EXPECT_EQ(lh::stored_form(c, packer), stored);
  // The same packer is used twice, so anything the first report left behind in it would show as a
  // different frame.
  EXPECT_EQ(lh::stored_form(c, packer), stored);
  EXPECT_LT(stored.size(), core::fs::read_file(src).size() / 10);
  auto dir = vekra_test::fresh_dir("lh_stored");
  core::fs::write_atomic(dir / "r.zst", stored);
  auto listed = run_argv({"zstd", "-l", (dir / "r.zst").string()});
  ASSERT_EQ(listed.code, 0) << listed.err;
  EXPECT_NE(listed.out.find("\n     1 "), std::string::npos) << listed.out;  // Frames column
  auto text = vekra_bodies::unpack_frame(stored);
  ASSERT_TRUE(text);
  core::fs::write_atomic(dir / "r.json", *text);
  // Strict ASCII decoding fails on a byte above 127, so text outside ASCII has to be stored as
  // JSON escapes.
  auto checked = run_argv(
      {"python3", "-c", "import json,sys; t=open(sys.argv[1],'rb').read(); t.decode('ascii'); json.loads(t); print('ok')",
       (dir / "r.json").string()});
  EXPECT_EQ(checked.out, "ok\n") << checked.err;
  EXPECT_EQ(core::json::parse(*text), c);
}

}  // namespace
