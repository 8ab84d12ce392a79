/*
 * Tests how the crawl samples a site, along with header building and platform records. The Sampler
 * tests file URLs with add, count references with ref, take URLs with pick, and check how retry,
 * moved and seen change the later answers. The others check that image sampling, secret headers
 * and platform advice follow from the state recorded before. Each test builds its own objects, so
 * their order does not matter.
 */
#include "vekra_crawl/sampler.h"

#include <gtest/gtest.h>

#include "vekra_crawl/request.h"

using namespace vekra_crawl;

namespace {
const std::string S = "https://e.com";
}

TEST(Sampler, RoundRobinOverGroupsWithinRoom) {
  Sampler s(2);
  for (const char* p : {"/blog/a", "/blog/b", "/blog/c", "/shop/1", "/shop/2", "/about", "/x.png"})
    s.add(S + p, std::string(p) == "/x.png" ? "resource" : "html");
  // Groups in order of appearance: /blog/*, /shop/{n}, /*.
  EXPECT_EQ(s.due(), 2 + 2 + 1);
  EXPECT_EQ(s.pick(4), (std::vector<std::string>{S + "/blog/a", S + "/shop/1", S + "/about", S + "/blog/b"}));
  // Only /shop/{n} has room left; /blog/c stays queued behind its full group.
  EXPECT_EQ(s.pick(10), (std::vector<std::string>{S + "/shop/2"}));
  EXPECT_TRUE(s.pick(10).empty());  // every group is full
  EXPECT_EQ(s.due(), 0);
  EXPECT_TRUE(s.pick(0).empty());

  // A retried URL gives its slot back and is picked again.
  s.retry(S + "/blog/b");
  EXPECT_EQ(s.due(), 1);
  EXPECT_EQ(s.pick(5), (std::vector<std::string>{S + "/blog/b"}));
  // A redirecting URL gives its slot to the next of its group.
  s.moved(S + "/blog/a");
  EXPECT_EQ(s.pick(5), (std::vector<std::string>{S + "/blog/c"}));
}

TEST(Sampler, MostReferencedFirstThenArrival) {
  Sampler s(1);
  s.ref(S + "/p/c");  // referenced before it is filed
  s.add(S + "/p/a", "html");
  s.add(S + "/p/b", "html");
  s.add(S + "/p/c", "html");
  s.ref(S + "/p/b");
  s.ref(S + "/p/b");
  // /p/b has two references against one for /p/c and none for /p/a, so it takes the single slot
  // although /p/a arrived first.
  EXPECT_EQ(s.pick(1), (std::vector<std::string>{S + "/p/b"}));
  EXPECT_EQ(s.due(), 0);
  s.add(S + "/p/b", "html");  // filing twice changes nothing
  EXPECT_EQ(s.due(), 0);
}

TEST(Sampler, ResultAndFolders) {
  Sampler s(5);
  s.add(S + "/blog/a", "html");
  s.add(S + "/blog/sub/b", "html");
  s.pick(1);
  s.seen(S + "/blog/a", "article");
  s.seen(S + "/blog/a", "article");
  // Without a family the call still raises handled to 3, while "article" stays at 2.
  s.seen(S + "/blog/a");
  // Compares the exact text, so the order of the keys is part of the check.
  EXPECT_EQ(core::json::dumps(s.result()),
            R"({"per_group": 5, "groups": 2, "pages": 3, "by_group": [)"
            R"({"group": "/blog/*", "taken": 1, "handled": 3, "queued_left": 0, "families": {"article": 2}}, )"
            R"({"group": "/blog/*/*", "taken": 0, "handled": 0, "queued_left": 1, "families": {}}]})");
  // A folder counts the pages filed anywhere below it, here /blog/a and /blog/sub/b; the three
  // seen calls add nothing.
  EXPECT_EQ(s.folders().at("/blog/"), 2);
  EXPECT_EQ(s.folders().at("/blog/sub/"), 1);
}

TEST(ImageSample, FirstPagesOfEachGroup) {
  // With an empty environment the process takes its default settings.
  Process p([](const char*) { return std::nullopt; });
  EXPECT_TRUE(sample_keeps(p, S + "/blog/a", 404));  // 0: every page keeps its images
  p.opts.sample_images = 1;
  // A 404 is refused and does not use up the group's one place, which the 200 on the next line
  // still gets.
  EXPECT_FALSE(sample_keeps(p, S + "/blog/a", 404));
  EXPECT_TRUE(sample_keeps(p, S + "/blog/a", 200));
  EXPECT_FALSE(sample_keeps(p, S + "/blog/b", 200));
  EXPECT_TRUE(sample_keeps(p, S + "/blog/a", 500));  // already a sample page
  // Another group has a place of its own.
  EXPECT_TRUE(sample_keeps(p, S + "/shop/1", 200));
}

TEST(Hdrs, SecretsOnlyForTheStartSite) {
  Req req;
  req.secret.set("X-Secret", "s");
  Headers extra;
  extra.set("Accept", "*/*");
  // No host yet: no secret for anyone.
  EXPECT_EQ(hdrs(req, S + "/").fields.size(), 1u);
  req.host = "e.com";
  const auto h = hdrs(req, "https://www.E.com/a", extra);
  ASSERT_EQ(h.fields.size(), 3u);
  EXPECT_EQ(h.fields[0], (std::pair<std::string, std::string>{"User-Agent", req.ua}));
  EXPECT_EQ(h.fields[1].first, "Accept");
  EXPECT_EQ(h.fields[2].first, "X-Secret");
  EXPECT_EQ(hdrs(req, std::string("https://cdn.e.com/a.js")).fields.size(), 1u);
  // The host name inside the query does not make the URL part of the site.
  EXPECT_EQ(hdrs(req, std::string("https://evil.net/?e.com")).fields.size(), 1u);
  EXPECT_EQ(hdrs(req).fields.size(), 1u);  // without a URL, never

  add_secrets(req, core::Json{{"Authorization", "Basic x"}, {"bad", 1}}, std::make_pair("X-Allow", "ok"));
  // User-Agent, X-Secret, Authorization and X-Allow; "bad" is dropped because its value is not a
  // string.
  EXPECT_EQ(hdrs(req, S + "/").fields.size(), 4u);
}

TEST(Platforms, SeenOnceAndAdvice) {
  Platform pl;
  std::vector<std::string> calls;
  // Notes each key before throwing, so calls shows how often the hook really ran.
  pl.on_found = [&](const core::Json& fresh) {
    for (const auto& r : fresh) calls.push_back(r["key"]);
    throw std::runtime_error("the hook failed");
  };
  const auto shop = core::Json::parse(R"([{"key": "shopify", "name": "Shopify", "markers": ["x"]}])");
  // A failing hook passes its failure on; the platform stays recorded.
  EXPECT_THROW(platform_seen(pl, shop), std::runtime_error);
  // The key is already known, so the hook is not called: nothing is thrown and calls keeps its
  // single entry.
  platform_seen(pl, shop);
  EXPECT_EQ(calls, (std::vector<std::string>{"shopify"}));
  core::Json d = {{"code", "refused"}};
  platform_advice(pl, d);
  EXPECT_EQ(d["platform"], "Shopify");
  // rfind from position 0 returning 0 means the text starts with that sentence.
  EXPECT_EQ(d["platform_text"].get<std::string>().rfind("The site runs on Shopify.", 0), 0u);
  core::Json none = {{"code", "refused"}};
  // With no platform seen, the diagnosis stays as it was.
  platform_advice(Platform{}, none);
  EXPECT_FALSE(none.contains("platform"));
}
