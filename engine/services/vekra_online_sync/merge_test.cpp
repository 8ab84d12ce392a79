/*
 * Pins down how two copies of a data part become one, and how parts are counted, recognised as
 * empty and compared for containment. Most checks are table rows of JSON text, parsed just before
 * the call and traced by name, so a failure shows which rule broke. The merge rows give this
 * computer's copy, the account's copy and the expected result, in the argument order of merge. The
 * cut of the pinned list is built in code instead, as it needs more entries than a row would hold
 * readably.
 */
#include <gtest/gtest.h>

#include "vekra_online_sync/vekra_online_sync.h"

namespace vekra_online_sync {
namespace {

Json j(const std::string& t) { return core::json::parse_strict(t); }

TEST(OnlineSyncMerge, PartsFollowTheirRules) {
  // The row with two local folders of one id shows that merging is cumulative: the first pass
  // joins x with the online z into x, z, and the second puts y in front, giving y, x, z. The name
  // is simply overwritten twice, so b remains.
  struct Case {
    const char* name;
    const char* part;
    std::string mine, theirs, merged;
  } cases[] = {
      {"a shared folder takes this computer's name; its sites first, then online-only ones", "projects",
       R"({"folders":[{"id":1,"name":"Here","sites":["a","b","a"]}]})",
       R"({"folders":[{"id":1,"name":"There","colour":"red","sites":["c","b","A"]}]})",
       R"({"folders":[{"id":1,"name":"Here","colour":"red","sites":["a","b","c","A"]}],"competitors":{},)"
       R"("competitors2":{},"recent":[],"pinned":[],"order":[]})"},
      {"online-only folders stay, this computer's new ones follow in its order; unknown members of mine go", "projects",
       R"({"folders":[{"id":3},{"id":2}],"extra":1})", R"({"folders":[{"id":1}],"theirs":1})",
       R"({"folders":[{"id":1},{"id":3},{"id":2}],"theirs":1,"competitors":{},"competitors2":{},)"
       R"("recent":[],"pinned":[],"order":[]})"},
      {"two folders of this computer with one id both merge into it, the second winning", "projects",
       R"({"folders":[{"id":1,"n":"a","sites":["x"]},{"id":1,"n":"b","sites":["y"]}]})",
       R"({"folders":[{"id":1,"n":"o","sites":["z"]}]})",
       R"({"folders":[{"id":1,"n":"b","sites":["y","x","z"]}],"competitors":{},"competitors2":{},)"
       R"("recent":[],"pinned":[],"order":[]})"},
      {"of two online folders with one id the later is merged into", "projects", R"({"folders":[{"id":1,"n":"m"}]})",
       R"({"folders":[{"id":1,"n":"first"},{"id":1,"n":"second"}]})",
       R"({"folders":[{"id":1,"n":"first"},{"id":1,"n":"m","sites":[]}],"competitors":{},"competitors2":{},)"
       R"("recent":[],"pinned":[],"order":[]})"},
      {"recent joined and cut to 10; competitors entries replaced whole", "projects",
       R"({"recent":["a","b","c","d","e","f","g","h"],"competitors":{"s":{"x":1}}})",
       R"({"recent":["f","g","h","i","j","k","l","m"],"competitors":{"s":{"y":2},"t":{}}})",
       R"({"recent":["a","b","c","d","e","f","g","h","i","j"],"competitors":{"s":{"x":1},"t":{}},)"
       R"("competitors2":{},"pinned":[],"order":[]})"},
      {"a site both hold takes this computer's settings whole", "connections", R"({"sites":{"a":{"gsc":"1"}},"v":1})",
       R"({"sites":{"a":{"gsc":"2","ga4":"3"},"b":{}},"v":2,"w":1})",
       R"({"sites":{"a":{"gsc":"1"},"b":{}},"v":1,"w":1})"},
      {"a property's members join; a top-level list is this computer's", "crawlsettings",
       R"({"exclude":["x"],"properties":{"p":{"here":1}}})",
       R"({"exclude":["y"],"properties":{"p":{"there":2},"q":{}}})",
       R"({"exclude":["x"],"properties":{"p":{"there":2,"here":1},"q":{}}})"},
      {"another part name gives this computer's copy", "other", R"({"a":1})", R"({"b":2})", R"({"a":1})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both sides pass through the same compact writer, so spacing in the raw texts does not matter
    // and a failure prints two comparable strings.
    EXPECT_EQ(core::json::dumps_compact(merge(c.part, j(c.mine), j(c.theirs))), core::json::dumps_compact(j(c.merged)));
  }
  Json pinned_mine = Json::array(), pinned_theirs = Json::array();
  // Thirty entries from each side, all different, make 60, so the limit of 50 leaves m0 to m29
  // followed by t0 to t19. The checks at 29 and 30 sit on the seam between the two lists.
  for (int i = 0; i < 30; ++i) pinned_mine.push_back("m" + std::to_string(i));
  for (int i = 0; i < 30; ++i) pinned_theirs.push_back("t" + std::to_string(i));
  Json merged = merge("projects", Json{{"pinned", pinned_mine}}, Json{{"pinned", pinned_theirs}});
  ASSERT_EQ(merged["pinned"].size(), 50u);
  EXPECT_EQ(merged["pinned"][29], "m29");
  EXPECT_EQ(merged["pinned"][30], "t0");
}

TEST(OnlineSyncMerge, SummaryAndContainment) {
  // A.com and a.com count as one property across two folders, so the count ignores case, whereas
  // merge above keeps the sites a and A apart.
  EXPECT_EQ(summary("projects", j(R"({"folders":[{"sites":["A.com"]},{"sites":["a.com"]}]})")),
            j(R"({"portfolios":2,"properties":1})"));
  EXPECT_EQ(summary("connections", Json::object()), j(R"({"properties":0})"));
  EXPECT_EQ(summary("anything", Json::object()), j(R"({"properties":0,"exclude":0})"));
  // A folder without members already counts as content, so the part is not empty.
  EXPECT_FALSE(empty("projects", j(R"({"folders":[{}]})")));
  // Ties the two functions together: what empty_form gives for a part has to be recognised by
  // empty, for each name in PARTS.
  for (const auto& part : PARTS()) EXPECT_TRUE(empty(part, empty_form(part))) << part;

  struct Case {
    const char* name;
    std::string a, b;
    bool in;
  } cases[] = {
      {"a member with an empty text needs the member", R"({"x":""})", "{}", false},
      {"whatever the member holds", R"({"x":""})", R"({"x":5})", true},
      {"a repeat inside a list", "[1,1]", "[1]", true},
      {"an object inside a list element", R"([{"a":1}])", R"([{"a":1,"b":2}])", true},
      {"member order makes twins", R"([{"a":1,"b":2}])", R"([{"b":2,"a":1}])", true},
      {"a nested list goes by twin only", "[[1]]", "[[1,2]]", false},
      {"null in anything", "null", "1", true},
      {"empty text", R"("")", "[]", true},
      {"0 not in 1", "0", "1", false},
      {"false not in null", "false", "null", false},
      {"equal texts", R"("a")", R"("a")", true},
      {"an object is not in a list", R"({"a":1})", R"([{"a":1}])", false},
  };
  // The question is whether a is contained in b, so swapping the arguments would change the
  // outcome of rows such as the empty object against a filled one.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(subset(j(c.a), j(c.b)), c.in);
  }
}

}  // namespace
}  // namespace vekra_online_sync
