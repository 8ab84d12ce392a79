/*
 * Checks how page addresses become names for groups, screens and files. url_path cuts an address
 * down to its path, address_groups gives each distinct address a wildcard pattern, and url_pattern
 * shortens one address to its folder. GroupExample is fed a group's addresses one by one and then
 * yields the group's address and example page. group_label and distinct_labels turn such values
 * into display names, the second separating names that clash, while ticket_base makes file names.
 * Feeding order matters in the GroupExample tests, since ties go to what was met first.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "vekra_templates/vekra_templates.h"

namespace vt = vekra_templates;

namespace {

// Allows lookup by address where a test does not care about order. An address missing from the
// groups reads as an empty pattern through operator[], so the expectation fails rather than the
// lookup.
std::map<std::string, std::string> as_map(const vt::UrlGroups& g) {
  return std::map<std::string, std::string>(g.begin(), g.end());
}

TEST(UrlPath, TakesThePathAsASplitterDoes) {
  // Case, the doubled slash and the trailing slash all survive; only scheme, host, query and
  // fragment are cut.
  EXPECT_EQ(vt::url_path("https://site.test/Blog/2024//Post/?a=1#f"), "/Blog/2024//Post/");
  EXPECT_EQ(vt::url_path("https://site.test"), "");
  EXPECT_EQ(vt::url_path("https://site.test?p=2"), "");
  EXPECT_EQ(vt::url_path("/a/b?x"), "/a/b");
  // Without a scheme or a leading double slash there is no host to remove, so the whole text
  // counts as the path.
  EXPECT_EQ(vt::url_path("not a url"), "not a url");
  EXPECT_EQ(vt::url_path("//host.test/p"), "/p");
}

TEST(AddressGroups, BlogPostsShareAPatternAndSinglesBecomeWildcards) {
  auto g = vt::address_groups({"https://s.test/blog/post-a", "https://s.test/blog/post-b",
                               "https://s.test/blog/post-c", "https://s.test/about",
                               "https://s.test/contact"});
  // Results come in input order, one per distinct address, which is why the test can index them.
  ASSERT_EQ(g.size(), 5u);
  EXPECT_EQ(g[0], std::make_pair(std::string("https://s.test/blog/post-a"), std::string("/blog/*")));
  EXPECT_EQ(g[1].second, "/blog/*");
  EXPECT_EQ(g[2].second, "/blog/*");
  EXPECT_EQ(g[3].second, "/*");
  EXPECT_EQ(g[4].second, "/*");
}

TEST(AddressGroups, ShoesStayBagsBecomeAWildcard) {
  auto g = as_map(vt::address_groups({"https://s.test/shop/shoes/red", "https://s.test/shop/shoes/blue",
                                      "https://s.test/shop/bags/red"}));
  // "shoes" leads two of the three addresses and stays; "bags" leads one and turns into a
  // wildcard. "red" occurs twice as well, but under two different parents, and is still a
  // wildcard.
  EXPECT_EQ(g["https://s.test/shop/shoes/red"], "/shop/shoes/*");
  EXPECT_EQ(g["https://s.test/shop/shoes/blue"], "/shop/shoes/*");
  EXPECT_EQ(g["https://s.test/shop/bags/red"], "/shop/*/*");
}

TEST(AddressGroups, RootsCaseAndDuplicates) {
  auto g = vt::address_groups({"https://s.test", "https://s.test/?p=2", "https://s.test",
                               "https://s.test/Blog/post-a", "https://s.test/blog/post-a"});
  ASSERT_EQ(g.size(), 4u);  // the repeated root is dropped, the case variants stay
  EXPECT_EQ(g[0].first, "https://s.test");
  EXPECT_EQ(g[0].second, "/");
  // The query does not reach the pattern, yet it keeps this address apart from the bare root: two
  // entries, both with the pattern "/".
  EXPECT_EQ(g[1].second, "/");
  EXPECT_EQ(g[2].first, "https://s.test/Blog/post-a");
  // The two spellings are separate entries but must agree on one pattern, so a difference in case
  // does not split a group.
  EXPECT_EQ(g[2].second, g[3].second);
  EXPECT_TRUE(vt::address_groups({}).empty());
}

TEST(AddressGroups, NumbersNeverStayLiteral) {
  std::vector<std::string> urls;
  for (int k = 0; k < 10; ++k) urls.push_back("https://s.test/p/" + std::to_string(k));
  // Ten different numbers under one parent give a plain wildcard; the two page numbers below give
  // {n} instead. The trailing slash on the second of those makes no difference.
  for (const auto& [u, p] : vt::address_groups(urls)) EXPECT_EQ(p, "/p/*") << u;
  auto g = as_map(vt::address_groups({"https://s.test/news/page/2", "https://s.test/news/page/3/"}));
  EXPECT_EQ(g["https://s.test/news/page/2"], "/news/page/{n}");
  EXPECT_EQ(g["https://s.test/news/page/3/"], "/news/page/{n}");
}

TEST(AddressGroups, CommonValuesNeedEnoughParents) {
  // "items" follows five different parents: it stays literal although the
  // parents themselves are all wildcards and the group has many values.
  std::vector<std::string> urls;
  for (const char* p : {"a", "b", "c", "d", "e"}) urls.push_back(std::string("https://s.test/") + p + "/items");
  // Five more addresses of the same depth bring the total to ten, with ten different first
  // segments and five last segments that occur once each.
  for (int k = 0; k < 5; ++k) urls.push_back("https://s.test/z" + std::to_string(k) + "/only" + std::to_string(k));
  auto g = as_map(vt::address_groups(urls));
  EXPECT_EQ(g["https://s.test/a/items"], "/*/items");
  EXPECT_EQ(g["https://s.test/z0/only0"], "/*/*");
  // Common but under fewer parents: with four parents it is no longer kept.
  urls.erase(urls.begin());
  // Dropping /a/items leaves "items" under b, c, d and e, one parent short of the five that kept
  // it literal above.
  g = as_map(vt::address_groups(urls));
  EXPECT_EQ(g["https://s.test/b/items"], "/*/*");
  // ... unless the small-group rule keeps it.
  g = as_map(vt::address_groups({"https://s.test/x/items", "https://s.test/x/items/2", "https://s.test/x/other"}));
  // "items" follows /x in two of the three addresses and stays, while "other" follows it in one
  // and becomes a wildcard.
  EXPECT_EQ(g["https://s.test/x/items"], "/x/items");
  EXPECT_EQ(g["https://s.test/x/other"], "/x/*");
}

TEST(TicketBase, Table) {
  const std::string long_a = "/" + std::string(100, 'a') + "1";
  const std::string long_b = "/" + std::string(100, 'a') + "2";
  // The part before the bar and the cleaned part after it are joined by an underscore.
  // "single-post" needs no cleaning and gets no suffix; a group that cleaning changes gets a dash
  // and six hash digits, so that groups cleaned to the same text keep separate files. In these
  // cases a star becomes x, "?" becomes "-q", a lone slash becomes "home", and the non-ASCII
  // letter leaves nothing but the suffix.
  struct Case {
    std::string key, base;
  } cases[] = {
      {"IN-001|single-post", "IN-001_single-post"},
      {"IN-001", "IN-001"},
      {"IN-001|/blog/*", "IN-001_blog-x-d46777"},
      {"IN-001|/", "IN-001_home-42099b"},
      {"IN-001|/news/page/{n}", "IN-001_news-page-n-b6be00"},
      {"IN-001|/search?q", "IN-001_search-qq-292ae4"},
      {"", "_home-da39a3"},
      {"IN-001|\xc3\xa9", "IN-001_-bf15be"},
  };
  for (const auto& c : cases) EXPECT_EQ(vt::ticket_base(c.key), c.base) << c.key;

  std::string a = vt::ticket_base("IN-001|" + long_a), b = vt::ticket_base("IN-001|" + long_b);
  // Without its slash each long group has 101 characters and is cut to 80. The 7 is the dash plus
  // six hash digits, so the whole name has 7 + 80 + 7 = 94 characters.
  EXPECT_EQ(a.size(), std::string("IN-001_").size() + 80 + 7);
  EXPECT_NE(a, b);
  // The two groups differ only in their last character, which the cut removes. With the digits
  // taken off the names are equal, so the hash has to come from the uncut text to tell them apart.
  EXPECT_EQ(a.substr(0, a.size() - 6), b.substr(0, b.size() - 6));
}

TEST(TicketBase, CheckPartCannotLeaveTheTicketsFolder) {
  const std::filesystem::path tickets = "/crawl/tickets";
  for (std::string key : {"../../etc|/x", "..|/a b", "a/../../b", "..\\..\\x|t", "/abs|/x", "ALERT-slow pages|t-1"}) {
    std::string base = vt::ticket_base(key);
    EXPECT_EQ(base.find('/'), std::string::npos) << key;
    EXPECT_EQ(base.find('\\'), std::string::npos) << key;
    // The cast is needed because isalnum is undefined for negative values, which a plain char can
    // hold.
    for (char c : base) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-') << key;
    // Normalizing resolves any ".." segment, so a name that climbed out of the folder would show
    // up as a different parent path.
    auto file = (tickets / (base + ".md")).lexically_normal();
    EXPECT_EQ(file.parent_path(), tickets) << key;
  }
  // Dots are kept and slashes become dashes, so ".." remains as text inside one file name and is
  // no longer a path segment.
  EXPECT_EQ(vt::ticket_base("../../etc|/x"), "..-..-etc_x-629e2b");
  // The first 17 characters are exactly "ALERT-slow-pages_": the space has become a dash, and the
  // underscore ends the check part.
  EXPECT_EQ(vt::ticket_base("ALERT-slow pages|t-1").substr(0, 17), "ALERT-slow-pages_");
}

}  // namespace

namespace {

TEST(UrlPattern, NamesAnAddressAsTheInterfaceDoes) {
  const std::string more = "\xe2\x80\xa6";
  struct Case {
    const char* url;
    std::optional<std::string> want;
  };
  // A single segment is kept whole; from two segments on, the last is replaced by the ellipsis.
  // Empty segments vanish, ".." is resolved and %20 stays encoded. A query leaves only its first
  // parameter name, so q=shoes&page=2 gives "?q" and the ellipsis, while a bare "?" counts as no
  // query. Text that is not an absolute address has no pattern.
  for (const Case& c : std::vector<Case>{{"https://s.test/", "/"},
                                         {"https://s.test", "/"},
                                         {"https://s.test/about", "/about"},
                                         {"https://s.test/about/", "/about"},
                                         {"https://s.test/p/17", "/p/" + more},
                                         {"https://s.test/shop/shoes/red-42#top", "/shop/shoes/" + more},
                                         {"http://s.test//blog//2024//", "/blog/" + more},
                                         {"https://s.test/a/../b/c", "/b/" + more},
                                         {"https://s.test/a%20b/c", "/a%20b/" + more},
                                         {"https://s.test/search?q=shoes&page=2", "/search?q" + more},
                                         {"https://s.test/?page=2", "/?page" + more},
                                         {"https://s.test/p/1?", "/p/" + more},
                                         {"/p/1", std::nullopt},
                                         {"not a url", std::nullopt}})
    EXPECT_EQ(vt::url_pattern(c.url), c.want) << c.url;
}

// Feeds the addresses in the order given, which decides both ties and which page of the winning
// pattern is returned.
std::string example_of(const std::vector<std::string>& urls) {
  vt::GroupExample g;
  for (const auto& u : urls) g.add(u);
  return g.example();
}

TEST(GroupExample, TheFirstPageOfThePatternMostPagesShare) {
  // The home page first, then 9,999 pages under /p/: a page of /p/ names the group.
  std::vector<std::string> many = {"https://s.test/"};
  for (int i = 1; i < 10000; ++i) many.push_back("https://s.test/p/" + std::to_string(i));
  EXPECT_EQ(example_of(many), "https://s.test/p/1");
  // At a tie the pattern met first; a pattern that later passes the leader takes over.
  EXPECT_EQ(example_of({"https://s.test/a/1", "https://s.test/b/1", "https://s.test/b/2", "https://s.test/a/2"}),
            "https://s.test/a/1");
  // With two pages against one, /b/ wins and its first page is returned, not the one that took the
  // lead. In the tie above, /b/ also led after three addresses, but the fourth evened the count
  // and /a/, met first, is named again.
  EXPECT_EQ(example_of({"https://s.test/a/1", "https://s.test/b/1", "https://s.test/b/2"}), "https://s.test/b/1");
  // Addresses without a pattern are passed over; with none at all the first page stands.
  EXPECT_EQ(example_of({"not a url", "https://s.test/x"}), "https://s.test/x");
  EXPECT_EQ(example_of({"not a url", "other"}), "not a url");
  EXPECT_EQ(example_of({}), "");
}

// A group's address and example: what more than half of its pages share.
TEST(GroupExample, NamedByWhatMostOfItsPagesShare) {
  const std::string MORE = "\xe2\x80\xa6";
  struct Case {
    const char* name;
    std::vector<std::string> urls;
    std::string address, example;
  };
  // pages("/p", 9) yields /p/p0 to /p/p8, so the first page of each folder ends in p0.
  const auto pages = [](const std::string& folder, int n, int from = 0) {
    std::vector<std::string> out;
    for (int i = from; i < from + n; ++i) out.push_back("https://s.test" + folder + "/p" + std::to_string(i));
    return out;
  };
  // Keeps the order of the parts: the first part supplies the group's first page, which is the
  // expected example when no folder holds most.
  const auto join = [](std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  // More than half means strictly more. In the /docs case each subfolder has 30 of 70 pages, below
  // the 35 needed to tie, while /docs has 60; the example then comes from /docs although /blog was
  // fed first. In the tie, two of four pages is only half, so the address falls back to the shared
  // depth.
  const std::vector<Case> cases = {
      {"one pattern holds most", join({{"https://s.test/"}, pages("/p", 9)}), "/p/" + MORE, "https://s.test/p/p0"},
      // 306 pages, 57 of them under /s4/ and the others under five more folders: no folder holds most,
      // so the group is named by the depth its pages share, and its example is its first page.
      {"no folder holds most",
       join({pages("/s1", 50), pages("/s4", 57), pages("/s2", 50), pages("/s3", 50), pages("/s5", 50),
             pages("/s6", 49)}),
       "/*/" + MORE, "https://s.test/s1/p0"},
      // Two subfolders of /docs, neither with most of the pages: /docs holds most.
      {"the deepest folder that holds most", join({pages("/blog", 10), pages("/docs/a", 30), pages("/docs/b", 30)}),
       "/docs/" + MORE, "https://s.test/docs/a/p0"},
      {"pages of one segment each",
       {"https://s.test/about", "https://s.test/team", "https://s.test/jobs"},
       "/*",
       "https://s.test/about"},
      {"a tie of two patterns",
       {"https://s.test/a/1", "https://s.test/b/1", "https://s.test/b/2", "https://s.test/a/2"},
       "/*/" + MORE,
       "https://s.test/a/1"},
      {"no address at all", {"not a url", "other"}, "", "not a url"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vt::GroupExample g;
    for (const auto& u : c.urls) g.add(u);
    EXPECT_EQ(g.address(), c.address);
    EXPECT_EQ(g.example(), c.example);
  }
}

TEST(GroupLabel, OneNameForEveryScreenAndFile) {
  const std::string MORE = "\xe2\x80\xa6";
  struct Case {
    std::string name, recorded, example, want;
  };
  for (const Case& c : std::vector<Case>{
           {"single-post", "/blog/" + MORE, "https://s.test/blog/a", "Blog Posts"},
           {"t-44eead9a", "/*/" + MORE, "https://s.test/s4/a", "/*/" + MORE},
           {"t-44eead9a", "", "https://s.test/s4/a", "/s4/" + MORE},
           // An address grouping's own pattern names nothing a reader knows.
           {"/*/*", "", "https://s.test/library/x/y", "/library/x/" + MORE},
           {"/*", "", "https://s.test/about", "/about"},
           {"blog", "", "https://s.test/blog/x", "/blog/" + MORE},
           {"blog-paged", "/blog/" + MORE, "https://s.test/blog/page/2", "/blog/" + MORE},
           // A name of the site's own stays.
           {"Shop", "/s/" + MORE, "https://s.test/s/x", "Shop"},
           {"t-44eead9a", "", "ftp://s.test/a/b", "t-44eead9a"},
           {"", "", "", "Other Pages"},
       }) {
    SCOPED_TRACE(c.name + " " + c.example);
    EXPECT_EQ(vt::group_label(c.name, c.recorded, c.example), c.want);
  }
  // "label" plays the part of the recorded address. The entry 7 is not an object and must be
  // skipped without spoiling the others; comparing the whole map also catches an extra entry.
  const auto labels = vt::group_labels(core::Json::parse(
      R"([{"name": "t-1a2b3c4d", "label": "/docs/…"}, {"name": "page"}, {"name": "/*/*", "example": "https://s.test/a/b/c"}, 7])"));
  EXPECT_EQ(labels, (std::unordered_map<std::string, std::string>{
                        {"t-1a2b3c4d", "/docs/" + MORE}, {"page", "Static Pages"}, {"/*/*", "/a/b/" + MORE}}));
}

TEST(DistinctLabels, GroupsThatDifferHaveNamesThatDiffer) {
  const std::string MORE = "\xe2\x80\xa6";
  const std::string SPREAD = "/*/" + MORE;
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> in;
    std::vector<std::string> want;
  };
  // Each input pair is a name and an example address, and the results keep the input order. Only
  // address names that clash are replaced by their example's pattern; those still equal afterwards
  // are numbered from the second on, so the first stays bare.
  for (const Case& c : std::vector<Case>{
           {"three groups spread over folders take their examples' folders",
            {{SPREAD, "https://s.test/library/a/x"}, {SPREAD, "https://s.test/tutorial/b"}, {SPREAD, "https://s.test/howto/c/d/e"}},
            {"/library/a/" + MORE, "/tutorial/" + MORE, "/howto/c/d/" + MORE}},
           {"a name of addresses no other group has stays", {{SPREAD, "https://s.test/a/x"}, {"/docs/" + MORE, "https://s.test/docs/y"}},
            {SPREAD, "/docs/" + MORE}},
           {"examples of one folder are told apart by their place",
            {{SPREAD, "https://s.test/a/x"}, {SPREAD, "https://s.test/a/y"}, {"Blog Posts", "https://s.test/b/1"}},
            {"/a/" + MORE, "/a/" + MORE + " (2)", "Blog Posts"}},
           {"names of words stay, shared or not", {{"Blog Posts", "https://s.test/b/1"}, {"Blog Posts", "https://s.test/c/1"}}, {"Blog Posts", "Blog Posts"}},
           {"a shared name without a usable example keeps its place number", {{SPREAD, ""}, {SPREAD, "not a url"}}, {SPREAD, SPREAD + " (2)"}},
           {"none", {}, {}},
       }) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(vt::distinct_labels(c.in), c.want);
  }
}

}  // namespace

namespace {

// Three groups whose pages spread over the same seven folders, each met first
// under /s0/: their first pages' folder says nothing of them, so it names none
// of them; a group most of whose pages sit in its example's folder takes it.
TEST(DistinctLabels, AnExampleNamesAClashingGroupOnlyWhereMostOfItsPagesShareItsFolder) {
  const std::string MORE = "\xe2\x80\xa6";
  const auto spread = [](int per_folder, const std::string& leaf) {
    vt::GroupExample g;
    // Folders vary fastest, so the first page is always under /s0/ and every folder gets the same
    // number of pages: spread(44, "a") has 308 pages, 44 in each of seven folders.
    for (int i = 0; i < per_folder; ++i)
      for (int f = 0; f < 7; ++f) g.add("https://s.test/s" + std::to_string(f) + "/" + leaf + std::to_string(i));
    return g;
  };
  struct Case {
    const char* name;
    std::vector<vt::GroupExample> groups;
    std::vector<std::string> want;
  };
  vt::GroupExample docs;
  for (int i = 0; i < 9; ++i) docs.add("https://s.test/docs/p" + std::to_string(i));
  // The one stray page leaves nine of ten under /docs, still well over half.
  docs.add("https://s.test/s0/x");
  std::vector<Case> cases = {
      {"seven folders in each group",
       {spread(44, "a"), spread(8, "b"), spread(5, "c")},
       {"/*/" + MORE, "/*/" + MORE + " (2)", "/*/" + MORE + " (3)"}},
      {"a group of one folder beside one of seven", {spread(44, "a"), docs}, {"/*/" + MORE, "/docs/" + MORE}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::pair<std::string, std::string>> in;
    // Both groups' addresses clash on purpose in the second case: the spread one keeps its own.
    for (const auto& g : c.groups) in.emplace_back("/*/" + MORE, g.telling_example());
    EXPECT_EQ(vt::distinct_labels(in), c.want);
    // A seventh of the pages is not most of them, so there is no telling example, and
    // distinct_labels can only number the clashing names.
    EXPECT_EQ(c.groups[0].telling_example(), "");
    EXPECT_EQ(c.groups[0].example().rfind("https://s.test/s0/", 0), 0u) << "the example is still a page of the group";
  }
  EXPECT_EQ(docs.telling_example(), "https://s.test/docs/p0");
}

}  // namespace
