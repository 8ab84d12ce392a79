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
  s.seen(S + "/blog/a");
  EXPECT_EQ(core::json::dumps(s.result()),
            R"({"per_group": 5, "groups": 2, "pages": 3, "by_group": [)"
            R"({"group": "/blog/*", "taken": 1, "handled": 3, "queued_left": 0, "families": {"article": 2}}, )"
            R"({"group": "/blog/*/*", "taken": 0, "handled": 0, "queued_left": 1, "families": {}}]})");
  EXPECT_EQ(s.folders().at("/blog/"), 2);
  EXPECT_EQ(s.folders().at("/blog/sub/"), 1);
}

TEST(ImageSample, FirstPagesOfEachGroup) {
  Process p([](const char*) { return std::nullopt; });
  EXPECT_TRUE(sample_keeps(p, S + "/blog/a", 404));  // 0: every page keeps its images
  p.opts.sample_images = 1;
  EXPECT_FALSE(sample_keeps(p, S + "/blog/a", 404));
  EXPECT_TRUE(sample_keeps(p, S + "/blog/a", 200));
  EXPECT_FALSE(sample_keeps(p, S + "/blog/b", 200));
  EXPECT_TRUE(sample_keeps(p, S + "/blog/a", 500));  // already a sample page
  EXPECT_TRUE(sample_keeps(p, S + "/shop/1", 200));
}

TEST(Hdrs, SecretsOnlyForTheStartSite) {
  Req req;
  req.secret.set("X-Secret", "s");
  Headers extra;
  extra.set("Accept", "*/*");
  // No origin yet: no secret for anyone.
  EXPECT_EQ(hdrs(req, S + "/").fields.size(), 1u);
  req.host = "e.com";
  req.origins = {"https://e.com:443"};
  const auto h = hdrs(req, "https://E.com/a", extra);
  ASSERT_EQ(h.fields.size(), 3u);
  EXPECT_EQ(h.fields[0], (std::pair<std::string, std::string>{"User-Agent", req.ua}));
  EXPECT_EQ(h.fields[1].first, "Accept");
  EXPECT_EQ(h.fields[2].first, "X-Secret");
  EXPECT_EQ(hdrs(req, std::string("https://cdn.e.com/a.js")).fields.size(), 1u);
  EXPECT_EQ(hdrs(req, std::string("https://evil.net/?e.com")).fields.size(), 1u);
  EXPECT_EQ(hdrs(req).fields.size(), 1u);  // without a URL, never

  add_secrets(req, core::Json{{"Authorization", "Basic x"}, {"bad", 1}}, std::make_pair("X-Allow", "ok"));
  EXPECT_EQ(hdrs(req, S + "/").fields.size(), 4u);
}

// The secrets go by origin: scheme, host and port of the start URL, and of
// the places its redirects lead to on the site, never from https to http.
TEST(Hdrs, SecretsFollowTheOriginsOfTheStartUrl) {
  struct Row {
    const char* url;
    bool secret;
  };
  auto check = [](const Req& req, std::initializer_list<Row> rows) {
    for (const Row& r : rows)
      EXPECT_EQ(hdrs(req, std::string(r.url)).fields.size(), r.secret ? 2u : 1u) << r.url;
  };
  Req req;
  req.secret.set("Authorization", "Basic x");
  req.host = "e.com";
  req.port = 443;
  req.origins = {"https://e.com:443"};
  check(req, {{"https://e.com/a", true},
              {"https://e.com:443/b?q", true},
              {"http://e.com/a", false},        // clear text from an https site
              {"https://e.com:8443/", false},   // another server on the host
              {"http://e.com:443/", false},
              {"https://www.e.com/", false},    // the twin, until the start URL leads there
              {"https://cdn.e.com/", false},
              {"not a url", false}});
  follow_origin(req, "https://e.com/", "http://www.e.com/");  // never to clear text
  follow_origin(req, "https://cdn.e.com/", "https://www.e.com/");  // not from the site's origin
  follow_origin(req, "https://e.com/", "https://other.net/");  // not the site
  follow_origin(req, "https://e.com/", "https://e.com:8443/");  // another port is not the site
  EXPECT_EQ(req.origins, (std::vector<std::string>{"https://e.com:443"}));
  follow_origin(req, "https://e.com/", "https://www.e.com/home");
  check(req, {{"https://www.e.com/a", true}, {"http://www.e.com/a", false}});

  Req plain;
  plain.secret.set("Cookie", "c=1");
  plain.host = "e.com";
  plain.port = 8080;
  plain.origins = {"http://e.com:8080"};
  check(plain, {{"http://e.com:8080/a", true}, {"http://e.com/a", false}, {"https://e.com:8080/", false}});
  plain.port = 80;
  plain.origins = {"http://e.com:80"};
  check(plain, {{"http://e.com/a", true}, {"https://e.com/a", true}, {"https://e.com:8443/", false}});
}

TEST(Platforms, SeenOnceAndAdvice) {
  Platform pl;
  std::vector<std::string> calls;
  pl.on_found = [&](const core::Json& fresh) {
    for (const auto& r : fresh) calls.push_back(r["key"]);
    throw std::runtime_error("the hook failed");
  };
  const auto shop = core::Json::parse(R"([{"key": "shopify", "name": "Shopify", "markers": ["x"]}])");
  // A failing hook passes its failure on; the platform stays recorded.
  EXPECT_THROW(platform_seen(pl, shop), std::runtime_error);
  platform_seen(pl, shop);
  EXPECT_EQ(calls, (std::vector<std::string>{"shopify"}));
  core::Json d = {{"code", "refused"}};
  platform_advice(pl, d);
  EXPECT_EQ(d["platform"], "Shopify");
  EXPECT_EQ(d["platform_text"].get<std::string>().rfind("The site runs on Shopify.", 0), 0u);
  core::Json none = {{"code", "refused"}};
  platform_advice(Platform{}, none);
  EXPECT_FALSE(none.contains("platform"));
}
