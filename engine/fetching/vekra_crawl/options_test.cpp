/*
 * Runs the parser on made-up command lines and environments and checks where each value lands and
 * which message a refusal carries. The helpers hand the parser a map in place of the real
 * environment, so the variables of the machine running the tests do not matter. Crawl options are
 * compared through opts_json, which covers the whole set at once. The last test builds Process
 * objects from the same kind of map and checks the values they start with.
 */
#include "vekra_crawl/options.h"

#include <gtest/gtest.h>

#include <map>

#include "core/errors.h"
#include "vekra_crawl/urls.h"

using namespace vekra_crawl;

namespace {

// The map is captured by value, so the returned function stays usable after the caller's map is
// gone. A missing name gives nullopt, which differs from a variable set to an empty text.
EnvFn env_of(std::map<std::string, std::string> vars) {
  return [vars](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

CommandLine parse(std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
  return parse_command_line(args, env_of(std::move(env)));
}

// Gives the refusal's message, or "<accepted>" when nothing was thrown, so that a line wrongly
// accepted shows up as a mismatch. An exception of another type is not caught and fails the test.
std::string usage_error(std::vector<std::string> args) {
  try {
    parse(std::move(args));
  } catch (const core::UsageError& e) {
    return e.what();
  }
  return "<accepted>";
}

}  // namespace

TEST(CommandLine, Defaults) {
  const auto cl = parse({"https://example.com/", "/tmp/out"});
  EXPECT_EQ(cl.run.start, "https://example.com/");
  EXPECT_EQ(cl.run.out, "/tmp/out");
  EXPECT_EQ(cl.run.rps, 3.0);
  EXPECT_EQ(cl.run.max_pages, 0);
  EXPECT_FALSE(cl.run.sample);
  EXPECT_EQ(cl.run.agent, "vekrabot");
  EXPECT_FALSE(cl.run.watch());
  EXPECT_FALSE(cl.run.live);
  EXPECT_EQ(cl.run.site_access, core::Json::object());
  EXPECT_EQ(cl.run.disk_every, 30.0);
  EXPECT_EQ(cl.run.grow_secs, 60.0);
  EXPECT_TRUE(cl.run.accept_language);
  // The options start as their documented defaults.
  EXPECT_EQ(opts_json(cl.opts), opts_json(Opts{}));
}

TEST(CommandLine, EveryOptionReachesItsPlace) {
  // Several values are chosen for their edge cases: --max=100 in the joined form, a blank piece in
  // --sections, spaces around a sitemap and a fallback path, and one sitemap and one fallback that
  // must be dropped for their beginning.
  const auto cl = parse(
      {"https://example.com/", "out", "--rps", "2.5", "--max=100", "--sample", "3", "--sections", " /blog/, ,/shop/ ",
       "--compare", "prev", "--external", "--agent", "custom", "--ua", "MyBot/1", "--chrome", "--from-sitemaps",
       "--seeds", "seeds.txt", "--seeds-title", "--list", "list.txt", "--list-title", "--include", "/blog/",
       "--include", "/shop/", "--exclude", "\\?sort=", "--skip-link-positions", "menu,filters", "--sitemap",
       " https://example.com/s.xml ", "--sitemap", "ftp://x/s.xml", "--sitemap-fallback", " /wp-sitemap.xml",
       "--sitemap-fallback", "wp.xml", "--max-depth", "4", "--skip", "images,css", "--drop-params",
       "--follow-nofollow", "--rewrite", "/old/(.*)=>/new/\\1", "--lowercase", "--max-url-length", "300",
       "--max-query", "-1", "--max-per-folder", "50", "--order", "depth", "--resume", "--no-discover"},
      {{"VEKRA_LIVE", "1"},
       {"VEKRA_SITE_ACCESS", R"({"headers": {"X-A": "1"}, "user": "u"})"},
       {"VEKRA_ROBOTS_DRAFT", "/tmp/draft.txt"},
       {"VEKRA_ROBOTS_IGNORE", "1"},
       {"VEKRA_LIST_KIND", "list"},
       {"VEKRA_ALLOW_SECRET", R"({"name": "X-Allow", "value": "s3cret"})"},
       {"VEKRA_DISK_EVERY", "2.5"},
       {"VEKRA_GROW_SECS", "5"},
       {"VEKRA_ACCEPT_LANGUAGE", "0"},
       {"SSL_CERT_FILE", "/tmp/ca.pem"}});
  const auto& r = cl.run;
  EXPECT_EQ(r.rps, 2.5);
  EXPECT_EQ(r.max_pages, 100);
  // value_or keeps a missing sample from being dereferenced; -1 can never equal the expected 3.
  EXPECT_EQ(r.sample.value_or(-1), 3);
  EXPECT_EQ(r.sections, (std::vector<std::string>{"/blog/", "/shop/"}));
  EXPECT_EQ(r.compare, "prev");
  EXPECT_TRUE(r.external && r.chrome && r.from_sitemaps && r.seeds_title && r.list_title && r.resume);
  EXPECT_EQ(r.custom_ua.value_or(""), "MyBot/1");
  EXPECT_EQ(r.seeds, "seeds.txt");
  EXPECT_TRUE(r.watch());
  EXPECT_TRUE(r.live && r.robots_ignore && r.list_kind);
  EXPECT_EQ(r.site_access["user"], "u");
  EXPECT_EQ(r.robots_draft, "/tmp/draft.txt");
  // ASSERT and not EXPECT, because the next line dereferences the pair.
  ASSERT_TRUE(r.allow_secret);
  EXPECT_EQ(r.allow_secret->first, "X-Allow");
  EXPECT_EQ(r.disk_every, 2.5);
  EXPECT_EQ(r.grow_secs, 5.0);
  EXPECT_FALSE(r.accept_language);
  EXPECT_EQ(r.ssl_cert_file, "/tmp/ca.pem");

  const auto j = core::json::parse(opts_json(cl.opts));
  EXPECT_EQ(core::json::dumps(j["include"]), R"(["/blog/", "/shop/"])");
  EXPECT_EQ(core::json::dumps(j["exclude"]), R"(["\\?sort="])");
  // Given as menu,filters and written in sorted order; --skip below behaves the same.
  EXPECT_EQ(core::json::dumps(j["skip_positions"]), R"(["filters", "menu"])");
  EXPECT_EQ(core::json::dumps(j["sitemaps"]), R"(["https://example.com/s.xml"])");
  EXPECT_EQ(core::json::dumps(j["sitemap_fallbacks"]), R"(["/wp-sitemap.xml"])");
  EXPECT_EQ(core::json::dumps(j["skip"]), R"(["css", "images"])");
  // The delimiter J is needed because the text itself contains a parenthesis followed by a quote,
  // which would end a plain raw string. The doubled backslash is JSON's escape for the single one
  // in \1.
  EXPECT_EQ(core::json::dumps(j["rewrite"]), R"J([["/old/(.*)", "/new/\\1"]])J");
  EXPECT_EQ(j["max_depth"], 4);
  EXPECT_EQ(j["max_query"], -1);  // negative values pass unchanged
  EXPECT_EQ(j["max_folder"], 50);
  EXPECT_EQ(j["max_url_length"], 300);
  EXPECT_EQ(j["order"], "depth");
  EXPECT_TRUE(j["drop_params"] && j["follow_nofollow"] && j["lowercase"] && j["no_discover"]);
}

TEST(CommandLine, RpsIsClamped) {
  // Out-of-range rates are moved to the nearest bound and not refused: 0.01 rises to 0.1 and 500
  // falls to 50.
  EXPECT_EQ(parse({"https://e.com/", "o", "--rps", "0.01"}).run.rps, 0.1);
  EXPECT_EQ(parse({"https://e.com/", "o", "--rps", "500"}).run.rps, 50.0);
  EXPECT_EQ(parse({"https://e.com/", "o", "--rps", "3"}).run.rps, 3.0);
  // A sample of 0 is the same as none.
  EXPECT_FALSE(parse({"https://e.com/", "o", "--sample", "0"}).run.sample);
}

TEST(CommandLine, RefusalsSayWhatIsWrong) {
  // Whole messages are compared, so a change of wording in options.cpp has to be made here too.
  // The rows for user agents check that the text of the agent table's own error comes through
  // unchanged in the UsageError.
  const std::pair<std::vector<std::string>, const char*> table[] = {
      {{"https://e.com/", "o", "--bogus"}, "unknown option --bogus (vekra-engine vekra_crawl --help lists them)"},
      {{"https://e.com/", "o", "--rps", "fast"}, "--rps: 'fast' is not a number"},
      {{"https://e.com/", "o", "--rps", "nan"}, "--rps: 'nan' is not a number"},
      {{"https://e.com/", "o", "--max", "1.5"}, "--max: '1.5' is not a whole number"},
      {{"https://e.com/", "o", "--max"}, "--max needs a value"},
      {{"https://e.com/", "o", "--external=yes"}, "--external takes no value"},
      {{"https://e.com/", "o", "--order", "random"}, "--order is pages or depth, not 'random'"},
      {{"https://e.com/", "o", "--skip", "images,fonts"}, "--skip: 'fonts' is not one of images, css, js, pdf"},
      {{"https://e.com/", "o", "--skip-link-positions", "sidebar"},
       "--skip-link-positions: 'sidebar' is not one of menu, footer, filters"},
      {{"https://e.com/", "o", "--rewrite", "no-arrow"}, "--rewrite: no-arrow is not PATTERN=>REPLACEMENT"},
      {{"https://e.com/", "o", "--agent", "custom"}, "a custom user agent needs its text"},
      {{"https://e.com/", "o", "--agent", "custom", "--ua", ""}, "a custom user agent needs its text"},
      {{"https://e.com/", "o", "--agent", "Googlebot"}, "unknown user agent: Googlebot"},
      {{"ftp://e.com/", "o"}, "the start URL must begin with http:// or https://"},
      {{"example.com", "o"}, "the start URL must begin with http:// or https://"},
      {{"https://e.com/"}, "vekra_crawl needs the start URL and the crawl folder: START OUT [options]"},
      {{"https://e.com/", "o", "extra"}, "vekra_crawl takes two arguments, START and OUT; unexpected: extra"},
  };
  for (const auto& [args, want] : table) EXPECT_EQ(usage_error(args), want);
  const std::string bad = usage_error({"https://e.com/", "o", "--include", "(unclosed"});
  // What follows the last parenthesis is the reason given by pattern_error, so only the beginning
  // is fixed; rfind from position 0 finds a match only at the very start.
  EXPECT_EQ(bad.rfind("--include: this pattern is not a valid regular expression: (unclosed (", 0), 0u) << bad;
  // Only the part before the arrow is tried as a pattern, so the message names "a(" and not the
  // whole value.
  EXPECT_EQ(usage_error({"https://e.com/", "o", "--rewrite", "a(=>b"})
                .rfind("--rewrite: this pattern is not a valid regular expression: a( (", 0),
            0u);
}

TEST(CommandLine, EnvironmentNumbersAndJson) {
  // Unreadable access settings count as none.
  EXPECT_EQ(parse({"https://e.com/", "o"}, {{"VEKRA_SITE_ACCESS", "{not json"}}).run.site_access,
            core::Json::object());
  // The list is valid JSON but not an object, so no secret is set and nothing is thrown.
  EXPECT_FALSE(parse({"https://e.com/", "o"}, {{"VEKRA_ALLOW_SECRET", "[1]"}}).run.allow_secret);
  EXPECT_THROW(parse({"https://e.com/", "o"}, {{"VEKRA_DISK_EVERY", "soon"}}), core::ExitRequest);
  EXPECT_THROW(parse({"https://e.com/", "o"}, {{"VEKRA_GROW_SECS", "x"}}), core::ExitRequest);
  // A variable set to an empty text counts as unset.
  EXPECT_EQ(parse({"https://e.com/", "o"}, {{"VEKRA_DISK_EVERY", ""}}).run.disk_every, 30.0);
}

TEST(CommandLine, HelpListsEveryOption) {
  // Accepted without START and OUT.
  EXPECT_TRUE(parse({"--help"}).help);
  const std::string h = help_text();
  // Names that begin another option's name carry a trailing space; otherwise --max-depth would
  // satisfy the search for --max.
  for (const char* name :
       {"--rps", "--max ", "--sample", "--sections", "--compare", "--external", "--agent", "--ua", "--chrome",
        "--from-sitemaps", "--seeds ", "--seeds-title", "--list ", "--list-title", "--include", "--exclude",
        "--skip-link-positions", "--sitemap ", "--sitemap-fallback", "--max-depth", "--skip ", "--drop-params",
        "--follow-nofollow", "--rewrite", "--lowercase", "--max-url-length", "--max-query", "--max-per-folder",
        "--order", "--resume", "--no-discover"})
    EXPECT_NE(h.find(name), std::string::npos) << name;
}

TEST(ProcessState, EnvironmentAtStart) {
  Process p(env_of({}));
  EXPECT_EQ(p.disk_stop, 3000000000LL);
  EXPECT_EQ(p.zst_level, 9);
  EXPECT_EQ(p.req.ua, "VekraBot/0.1.0 (+" + std::string(BOT_PAGE) + ")");
  EXPECT_EQ(p.req.key, "vekrabot");
  EXPECT_EQ(p.req.token, "VekraBot");
  EXPECT_TRUE(p.tls.alpn);
  EXPECT_FALSE(p.tls.tried);
  EXPECT_EQ(p.site_clock.last, 0.0);
  // Whole numbers may have underscores between digits and blanks around them: "1_000" is 1000 and
  // " 3 " is 3.
  Process q(env_of({{"VEKRA_DISK_STOP_BYTES", "1_000"}, {"VEKRA_ZST_LEVEL", " 3 "}}));
  EXPECT_EQ(q.disk_stop, 1000);
  EXPECT_EQ(q.zst_level, 3);
  EXPECT_EQ(Process(env_of({{"VEKRA_ZST_LEVEL", ""}})).zst_level, 9);
  try {
    // The constructor itself must throw; FAIL is reached only when it accepts the value.
    Process bad(env_of({{"VEKRA_ZST_LEVEL", "9.5"}}));
    FAIL() << "accepted";
  } catch (const core::ExitRequest& e) {
    EXPECT_STREQ(e.what(), "VEKRA_ZST_LEVEL must be a whole number, not '9.5'");
  }
}
