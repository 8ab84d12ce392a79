// vekra-engine vekra_zuvurar as a user runs it by hand, against the SEO Gets
// stand-in answering event streams.
#include <gtest/gtest.h>

#include "core/process.h"
#include "core/text.h"
#include "tests/fakes/seogets.h"
#include "tests/support/test_env.h"

namespace {

using core::Json;
using vekra_test::fakes::SeoGets;

struct Env {
  SeoGets sg{"sg-key"};
  std::string data = vekra_test::fresh_dir("zuvurar-data").string();
  Env() {
    sg.stream(true);
    sg.name("X");
    sg.pages({Json::array({Json{{"name", "gsc_query"},
                                {"description", "Search Console rows"},
                                {"inputSchema", {{"type", "object"}}}},
                           Json{{"name", "sites"}}}),
              Json::array({Json{{"name", "pages"}, {"description", "Top pages"}}})});
  }
  core::process::Result run(const std::vector<std::string>& words, bool with_key = true) const {
    core::process::Options o;
    o.argv = {vekra_test::engine_bin(), "vekra_zuvurar"};
    o.argv.insert(o.argv.end(), words.begin(), words.end());
    o.env["VEKRA_DATA"] = data;
    o.env["VEKRA_SECRETS_FILE"] = "1";
    o.env["VEKRA_ZUVURAR_MCP"] = sg.url();
    // An empty variable counts as unset, so without a key the lookup goes on to the secret store
    // of the fresh data directory, which has none.
    o.env["VEKRA_ZUVURAR_KEY"] = with_key ? "sg-key" : "";
    o.timeout = 60;
    o.new_group = true;
    return core::process::run(o);
  }
};

TEST(ZuvurarCommand, TestListsAndCalls) {
  Env e;
  // Words after a complete command are ignored, here and for "tools" and "call" below.
  auto r = e.run({"test", "ignored"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, R"({"ok": true, "said": "Connected to X: 3 tools.", "tools": ["gsc_query", "sites", "pages"]})"
                   "\n");

  r = e.run({"tools", "more", "words"});
  ASSERT_EQ(r.code, 0) << r.err;
  // The listing is indented by one space a level, and members that a tool lacks are printed as
  // null, not left out.
  EXPECT_EQ(r.out,
            "{\n \"ok\": true,\n \"tools\": [\n  {\n   \"name\": \"gsc_query\",\n   \"description\": \"Search Console "
            "rows\",\n   \"input\": {\n    \"type\": \"object\"\n   }\n  },\n  {\n   \"name\": \"sites\",\n   "
            "\"description\": null,\n   \"input\": null\n  },\n  {\n   \"name\": \"pages\",\n   \"description\": \"Top "
            "pages\",\n   \"input\": null\n  }\n ]\n}\n");

  // Echoing the params makes the command's output show what was sent. dump() writes no spaces,
  // unlike the line the command prints around it.
  e.sg.call([](const Json& params) {
    return Json{{"content", Json::array({Json{{"type", "text"}, {"text", "asked " + params.dump()}}})},
                {"structuredContent", {{"n", 1}}}};
  });
  r = e.run({"call", "gsc_query"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, R"({"ok": true, "text": "asked {\"name\":\"gsc_query\",\"arguments\":{}}", "data": {"n": 1}})"
                   "\n");
  r = e.run({"call", "gsc_query", "{}"});
  EXPECT_EQ(Json::parse(r.out)["text"], R"(asked {"name":"gsc_query","arguments":{}})");
  r = e.run({"call", "gsc_query", R"({"site": "a.test"})", "extra"});
  EXPECT_EQ(Json::parse(r.out)["text"], R"(asked {"name":"gsc_query","arguments":{"site":"a.test"}})");

  e.sg.call([](const Json&) {
    return Json{{"content", Json::array({Json{{"type", "text"}, {"text", std::string(400, 'x')}}})}, {"isError", true}};
  });
  // A failure reported by the service is an ordinary answer: exit code 0, nothing on standard
  // error, and the 400 letters cut to 300. Scripts have to look at "ok", not at the exit code.
  r = e.run({"call", "gsc_query"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, R"({"ok": false, "error": "SEO Gets: )" + std::string(300, 'x') + "\"}\n");
  EXPECT_EQ(r.err, "");

  // A third word that is no JSON is a failure of the command itself.
  r = e.run({"call", "gsc_query", "{oops"});
  EXPECT_NE(r.code, 0);
  EXPECT_EQ(r.out, "");
}

TEST(ZuvurarCommand, WithoutAKeyEveryWordSaysSo) {
  Env e;
  // "call" needs a name here, or it would end at the usage line before a key is looked for.
  for (const auto& words : std::vector<std::vector<std::string>>{{"tools"}, {"call", "x"}, {"test"}}) {
    SCOPED_TRACE(words[0]);
    const auto r = e.run(words, false);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, R"({"ok": false, "error": "No SEO Gets MCP key saved."})"
                     "\n");
  }
  EXPECT_EQ(e.sg.server().hits("/mcp"), 0);
}

TEST(ZuvurarCommand, OtherWordsGetTheUsageLine) {
  Env e;
  for (const auto& words : std::vector<std::vector<std::string>>{{}, {"call"}, {"Test"}, {"list"}}) {
    SCOPED_TRACE(words.empty() ? "none" : words[0]);
    const auto r = e.run(words);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, "usage: vekra_zuvurar, see its source\n");
  }
  EXPECT_EQ(e.sg.server().hits("/mcp"), 0);
}

}  // namespace
