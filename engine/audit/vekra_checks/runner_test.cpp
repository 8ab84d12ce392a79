// In-process tests of the runner's parts: the group protocol, progress,
// switches, definitions and the results store.
#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

#include "core/errors.h"
#include "core/fs.h"
#include "core/out.h"
#include "core/sqlite.h"
#include "core/text.h"
#include "tests/fixtures/crawl_fixture.h"
#include "tests/support/test_env.h"
#include "vekra_checks/testdata/test_groups.h"
#include "vekra_bodies/vekra_bodies.h"
#include "vekra_checks/vekra_checks.h"
#include "vekra_library/test_fixture.h"

using namespace vekra_checks;
using namespace checks::base;
using vekra_checks::testing::results_text;
namespace fs = std::filesystem;

namespace {

// Captures core::out lines for the life of the object.
struct Capture {
  std::FILE* f = std::tmpfile();
  Capture() { core::out::set_stream(f); }
  ~Capture() {
    core::out::set_stream(nullptr);
    std::fclose(f);
  }
  std::vector<std::string> lines() {
    std::fflush(f);
    std::rewind(f);
    std::string s;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    return core::text::splitlines(s);
  }
};

fs::path crawl_of(size_t pages, const std::string& name) {
  auto d = vekra_test::fresh_dir(name);
  vekra_test::synthetic_crawl(d, pages);
  return d;
}

// Groups built in a test: A and B both report "S-1"; B also reports D12 and
// an identifier it does not own.
const GroupDef& group_a() {
  static const GroupDef g{{{"S-1", "one"}, {"S-2", "two"}}, {{"S-1", "review"}}, [](Crawl&) {
                            return GroupResults{{"S-1", CheckResult{{}, 1, 0, "a"}},
                                                {"S-2", CheckResult{{}, 2, 0, "a"}}};
                          }};
  return g;
}
const GroupDef& group_b() {
  static const GroupDef g{{{"S-1", "uno"}}, {{"S-1", "fail"}}, [](Crawl&) {
                            auto later = make_later([] {
                              return ResultValue(make_later([] { return ResultValue(CheckResult{{}, 9, 0, "b"}); }));
                            });
                            return GroupResults{{"S-1", later},
                                                {"D12", CheckResult{}},
                                                {"S-2", CheckResult{{}, 7, 0, "stolen"}}};
                          }};
  return g;
}

// Groups whose plain results carry findings: C gives P-1 deferred and P-2
// plain; D, after it, gives P-1 plain with findings and P-2 deferred.
const GroupDef& group_c() {
  static const GroupDef g{{{"P-1", "one"}, {"P-2", "two"}}, {}, [](Crawl&) {
                            Finding f{"https://a.test/x", "kept plain", std::string("warning")};
                            return GroupResults{{"P-1", make_later([] {
                                                   return ResultValue(CheckResult{{}, 5, 0, "c"});
                                                 })},
                                                {"P-2", CheckResult{{f}, 1, 0, "c"}}};
                          }};
  return g;
}
const GroupDef& group_d() {
  static const GroupDef g{{{"P-1", "uno"}, {"P-2", "dos"}}, {}, [](Crawl&) {
                            std::vector<Finding> fs{{"https://a.test/b", "second"},
                                                    {"https://a.test/a", "first", std::string("fail")},
                                                    {"https://a.test/b", "second"}};
                            return GroupResults{{"P-1", CheckResult{fs, 3, 1, "d"}},
                                                {"P-2", make_later([] {
                                                   return ResultValue(CheckResult{{}, 8, 0, "d"});
                                                 })}};
                          }};
  return g;
}

const GroupDef& bad_group() {
  static const GroupDef g{{{"B-1", "x"}}, {}, [](Crawl&) -> GroupResults { throw core::Error("ValueError", "bad group"); }};
  return g;
}

// A realistic page's own address, as its canonical link names it.
std::string own_address(const std::string& html) {
  const std::string canon = "<link rel=\"canonical\" href=\"";
  const size_t at = html.find(canon) + canon.size();
  return html.substr(at, html.find('"', at) - at);
}

// Adds page i under `url`, with its realistic audit and `shown` as its
// rendered copy.
void add_page(vekra_test::CrawlFixture& f, std::string url, vekra_test::RealisticPage r, size_t i,
              const std::string& shown) {
  vekra_test::FixturePage p;
  p.url = std::move(url);
  p.body = std::move(r.html);
  p.headers = std::move(r.headers);
  p.links = std::move(r.links);
  f.page(p);
  f.audited(p.url, vekra_test::realistic_audit(i), shown);
}

}  // namespace

TEST(RunChecks, GroupsOwnTheirRulesLaterGroupsWin) {
  auto run = crawl_of(3, "proto");
  std::vector<GroupSlot> table = {{"alpha", group_a}, {"absent", nullptr}, {"beta", group_b}};
  Context ctx = init(table);
  EXPECT_EQ(ctx.phrase("S-1"), "uno");
  EXPECT_EQ(ctx.expect.back().first, "D12");
  Crawl c(run, Crawl::Open::checks);
  std::vector<Json> reports;
  auto [results, sev] = run_checks(ctx, c, {}, [&](bool, const Json& f) { reports.push_back(f); });
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0].first, "S-1");
  EXPECT_EQ(results[0].second.pages_judged, 9);  // B's value, A's position; Later -> Later resolved
  EXPECT_EQ(results[1].second.needs, "a");       // B does not own S-2
  EXPECT_EQ(results[2].first, "D12");
  EXPECT_EQ(sev, (std::vector<std::pair<std::string, std::string>>{{"S-1", "fail"}}));
  EXPECT_FALSE(c.flat);
  EXPECT_FALSE(c.deferred);
  // No collectors: the pass reports [0, 0] for the pages and each group.
  EXPECT_EQ(core::json::dumps_compact(reports[0]), R"({"st":"prep","prep":[0,2],"order":["alpha","beta"]})");
  EXPECT_EQ(core::json::dumps_compact(reports[3]), R"({"st":"pages","p":[0,0],"g":{"alpha":[0,0],"beta":[0,0]}})");
  EXPECT_EQ(core::json::dumps_compact(reports[4]), R"({"st":"site","p":[0,0],"g":{"alpha":[0,0],"beta":[0,0]}})");

  auto [only, s2] = run_checks(ctx, c, {"nothing"}, nullptr);
  EXPECT_TRUE(only.empty());
}

// A plain result is pooled when its group gives it, long before it is
// stored: it reads back whole, in its place, and a later group's value for
// the same check replaces it either way round.
TEST(RunChecks, PlainResultsKeptPooledReadBackWholeAndAreReplaced) {
  auto run = crawl_of(3, "pooled");
  std::vector<GroupSlot> table = {{"gamma", group_c}, {"delta", group_d}};
  Context ctx = init(table);
  Crawl c(run, Crawl::Open::checks);
  auto [results, sev] = run_checks(ctx, c);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].first, "P-1");
  const KeptResult& p1 = results[0].second;
  EXPECT_EQ(p1.pages_judged, 3);
  EXPECT_EQ(p1.pages_not_checkable, 1);
  EXPECT_EQ(p1.needs, "d");
  ASSERT_EQ(p1.findings.size(), 3u);
  EXPECT_EQ(results.url(p1.findings[0]), "https://a.test/b");
  EXPECT_EQ(results.detail(p1.findings[1]), "first");
  EXPECT_EQ(results.severity(p1, 1), std::optional<std::string_view>("fail"));
  EXPECT_EQ(results.severity(p1, 2), std::nullopt);
  EXPECT_EQ(p1.findings[0].url, p1.findings[2].url);  // one text, kept once
  EXPECT_EQ(results[1].first, "P-2");
  EXPECT_EQ(results[1].second.pages_judged, 8);  // D's deferred value, not C's plain one
  EXPECT_TRUE(results[1].second.findings.empty());
  EXPECT_EQ(results.expand()[0].second.findings[1].detail, "first");
}

TEST(RunChecks, PagePassOffersProgressEveryFiftyPagesInUrlOrder) {
  auto run = crawl_of(120, "pass");
  Context ctx = init(vekra_checks::testing::test_table());
  Crawl c(run, Crawl::Open::checks);
  std::vector<Json> unforced;
  auto [results, sev] = run_checks(ctx, c, {"page_signals"}, [&](bool force, const Json& f) {
    if (!force) unforced.push_back(f["p"]);
  });
  ASSERT_EQ(unforced.size(), 3u);
  EXPECT_EQ(core::json::dumps_compact(unforced[1]), "[51,120]");
  EXPECT_EQ(core::json::dumps_compact(unforced[2]), "[101,120]");
  auto order = vekra_checks::testing::serial_order();
  EXPECT_EQ(order.size(), 120u);
  EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
  EXPECT_EQ(results.size(), 4u);  // T-001..T-003 and D12; X-999 dropped
}

// The real page signals group over realistic pages: the same results with
// one page-pass worker and with several, whether the bodies lie in
// bodies_raw or in the body store.
TEST(RunChecks, RealGroupGivesTheSameResultsForAnyThreadCount) {
  auto raw = vekra_test::fresh_dir("real_raw");
  vekra_test::realistic_crawl(raw, 240);
  auto packed = vekra_test::fresh_dir("real_packed");
  fs::copy(raw, packed, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  {
    auto db = core::sqlite::open_rw((packed / "crawl.sqlite").string());
    auto rows = db.scalar<int64_t>("SELECT count(*) FROM bodies_raw").value_or(0);
    ASSERT_EQ(vekra_bodies::store_bodies(db, packed, rows, {}, 3).bad, 0);
    vekra_bodies::retire_raw(db);
  }
  Context ctx = init();
  auto results_of = [&](const fs::path& run, const char* threads) {
    ctx.threads = vekra_checks::check_threads(threads);
    Crawl c(run, Crawl::Open::checks);
    auto [kept, sev] = run_checks(ctx, c, {"page_signals"});
    auto results = kept.expand();
    return std::pair(results_text(results), results);
  };
  auto [one, results] = results_of(raw, "1");
  // The pages are varied enough for most rules to find something.
  size_t finding = 0;
  for (const auto& [id, r] : results) finding += r.findings.empty() ? 0 : 1;
  EXPECT_GE(finding, 30u) << one;
  EXPECT_EQ(results_of(raw, "8").first, one);
  EXPECT_EQ(results_of(packed, "8").first, one);
  EXPECT_EQ(results_of(packed, "3").first, one);
  // A page-memory budget that lets each page run alone, and one that lets a
  // few run side by side, give the same results.
  for (uint64_t budget : {uint64_t{1}, uint64_t{300} << 10}) {
    ctx.page_memory = budget;
    EXPECT_EQ(results_of(packed, "8").first, one) << budget;
  }
}

// Every group over pages whose rendered copies differ from their bodies
// (a heading level, the title, the canonical link, the main text): pages
// computed in two rounds, the rendered tree let go between them and each
// group's values of the view after its collectors (a budget that every page
// fills), give the same results as pages computed in one, on one worker and
// on several.
TEST(RunChecks, PagesComputedInTwoRoundsGiveTheSameResults) {
  auto run = vekra_test::fresh_dir("two_rounds");
  {
    const std::string base = "https://site.test/";
    vekra_test::CrawlFixture f(run, base);
    constexpr size_t N = 48;
    for (size_t i = 0; i < N; ++i) {
      vekra_test::RealisticPage r = vekra_test::realistic_page(base, i, N);
      std::string shown = r.html;
      auto swap = [&](std::string_view from, std::string_view to) {
        for (size_t at = shown.find(from); at != std::string::npos; at = shown.find(from, at + to.size()))
          shown.replace(at, from.size(), to);
      };
      if (i % 3 == 0) {
        swap("<h2", "<h3");
        swap("</h2>", "</h3>");
      }
      if (i % 4 == 1) swap("<title>", "<title>Shown: ");
      if (i % 5 == 2) swap("rel=\"canonical\"", "rel=\"alternate\"");
      if (i % 2 == 1) swap("</main>", "<p>Loaded later: more words for the reader to see here.</p></main>");
      std::string url = own_address(r.html);
      add_page(f, std::move(url), std::move(r), i, shown);
    }
    f.finish();
  }
  Context ctx = init();
  auto output = [&](uint64_t budget, const char* threads) {
    ctx.page_memory = budget;
    ctx.threads = vekra_checks::check_threads(threads);
    Crawl c(run, Crawl::Open::checks);
    auto [kept, sev] = run_checks(ctx, c, {});
    const auto results = kept.expand();
    size_t finding = 0;
    for (const auto& [id, r] : results) finding += r.findings.empty() ? 0 : 1;
    return std::pair(results_text(results), finding);
  };
  const auto [one, finding] = output(uint64_t{1} << 40, "1");  // no page fills the budget: one round
  EXPECT_GE(finding, 60u) << one;
  for (const char* threads : {"1", "8"}) {
    EXPECT_EQ(output(1, threads).first, one) << threads;
    EXPECT_EQ(output(uint64_t{1} << 40, threads).first, one) << threads;
  }
}

// Every group over pages whose rendered copies are their bodies' very bytes
// (read as one tree for both) gives what it gives over the same copies
// after a byte order mark, which the parser drops: the same trees, parsed
// apart. A rule that tells a rendered read by the documents being distinct
// objects fails here. On one and on two rounds, one and several workers.
TEST(RunChecks, RenderedCopiesOfTheBodysBytesReadAsTheirOwnTrees) {
  auto crawl = [](const char* name, std::string_view before) {
    auto run = vekra_test::fresh_dir(name);
    const std::string base = "https://site.test/";
    vekra_test::CrawlFixture f(run, base);
    constexpr size_t N = 40;
    for (size_t i = 0; i < N; ++i) {
      vekra_test::RealisticPage r = vekra_test::realistic_page(base, i, N);
      std::string url = own_address(r.html);
      // Some pages without a first-level heading, or without any text.
      if (i % 4 == 1)
        for (size_t at = r.html.find("<h1"); at != std::string::npos; at = r.html.find("<h1", at)) r.html[at + 2] = '2';
      if (i % 4 == 1)
        for (size_t at = r.html.find("</h1"); at != std::string::npos; at = r.html.find("</h1", at))
          r.html[at + 3] = '2';
      if (i % 7 == 3) r.html = "<!DOCTYPE html><html><head><title>t</title></head><body></body></html>";
      const std::string shown = std::string(before) + r.html;
      add_page(f, std::move(url), std::move(r), i, shown);
    }
    f.finish();
    return run;
  };
  const auto same = crawl("rendered_same_bytes", ""), apart = crawl("rendered_after_bom", "\xEF\xBB\xBF");
  Context ctx = init();
  auto output = [&](const std::filesystem::path& run, uint64_t budget, const char* threads) {
    ctx.page_memory = budget;
    ctx.threads = vekra_checks::check_threads(threads);
    Crawl c(run, Crawl::Open::checks);
    auto [kept, sev] = run_checks(ctx, c, {});
    return results_text(kept.expand());
  };
  const std::string want = output(apart, uint64_t{1} << 40, "1");
  EXPECT_NE(want.find("after rendering"), std::string::npos) << want;
  for (uint64_t budget : {uint64_t{1}, uint64_t{1} << 40})
    for (const char* threads : {"1", "8"}) EXPECT_EQ(output(same, budget, threads), want) << budget << " " << threads;
}

// One value kept under two identifiers, and a value that reads another's
// after that one's place in the results has passed: each runs its work once
// and every identifier gets the whole result, its texts pooled and written
// out again unchanged (an empty URL and an own severity included).
int shared_runs = 0;
const GroupDef& sharing_group() {
  static const GroupDef g{{{"S-1", "one"}, {"S-2", "two"}, {"S-3", "three"}}, {}, [](Crawl&) {
                            auto first = make_later([] {
                              ++shared_runs;
                              return ResultValue(CheckResult{
                                  {{"https://s.test/a", "same"}, {"", "no page", std::string("review")},
                                   {"https://s.test/a", "same"}},
                                  3, 1, "n"});
                            });
                            auto reader = make_later([first] {
                              CheckResult r = resolve(first, "S-1");
                              r.needs = "read";
                              return ResultValue(r);
                            });
                            return GroupResults{{"S-1", first}, {"S-2", first}, {"S-3", reader}};
                          }};
  return g;
}

TEST(RunChecks, SharedValuesRunOnceAndKeepTheirWholeResult) {
  auto run = crawl_of(2, "shared");
  Context ctx = init({{"sharing", sharing_group}});
  Crawl c(run, Crawl::Open::checks);
  auto [kept, sev] = run_checks(ctx, c);
  EXPECT_EQ(shared_runs, 1);
  Results r = kept.expand();
  ASSERT_EQ(r.size(), 3u);
  const CheckResult want{{{"https://s.test/a", "same"}, {"", "no page", std::string("review")},
                          {"https://s.test/a", "same"}},
                         3, 1, "n"};
  EXPECT_EQ(r[0].second, want);
  EXPECT_EQ(r[1].second, want);
  EXPECT_EQ(r[2].second.findings, want.findings);
  EXPECT_EQ(r[2].second.needs, "read");
}

// Folding aliases on the pooled results gives what merge_results gives on
// the written-out ones.
TEST(ResultList, MergeMatchesMergeResults) {
  lib_test::use_data(lib_test::sample_library());
  const std::vector<Results> cases = {
      {{"A1", CheckResult{{{"u1", "d1", std::string("fail")}}, 3, 1, "na"}}, {"Q", CheckResult{{}, 1, 0, ""}}},
      {{"X", CheckResult{}},
       {"P", CheckResult{{{"u1", "d1", std::string("fail")}, {"u2", "d2"}}, 0, 3, "primary"}},
       {"A1", CheckResult{{{"u2", "d3"}, {"u3", "d4", std::string("review")}, {"u3", "d5"}}, 5, 1, "alias"}}},
      {{"A2", CheckResult{{{"u1", "a2"}, {"u2", "a2"}}, 1, 0, ""}}, {"A1", CheckResult{{{"u1", "a1"}, {"", ""}}, 1, 0, ""}}},
      {{"B", CheckResult{{{"u", "b"}}, 0, 0, "b"}}, {"C", CheckResult{{{"u", "c"}}, 0, 2, "c"}}, {"D", CheckResult{}}},
      {},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    ResultList l(cases[i]);
    l.merge();
    EXPECT_EQ(l.expand(), vekra_library::merge_results(cases[i])) << "case " << i;
  }
}

// Findings read a window at a time in packed order come out as read one by
// one, in their own order: over several windows, with details shared
// between checks and packed far apart, and with empty details.
TEST(ResultList, EachFindingReadsWhatEachFindingHolds) {
  ResultList l;
  CheckResult early, late, none;
  for (int i = 0; i < 3000; ++i)
    early.findings.push_back({"https://e.test/" + std::to_string(i), "early " + std::to_string(i * 7919)});
  // 40,000 findings: more than two windows, their details new (enough to
  // fill many packed blocks), shared with the earlier check, or empty.
  for (int i = 0; i < 40000; ++i) {
    std::string detail = i % 3 == 0   ? "early " + std::to_string((i % 3000) * 7919)
                         : i % 3 == 1 ? "late " + std::to_string(i) + std::string(static_cast<size_t>(i % 97), 'x')
                                      : (i % 5 ? "" : "late 1" + std::string(1, 'x'));
    late.findings.push_back({"https://l.test/" + std::to_string(i % 4000), detail});
  }
  late.findings[17].severity = "review";
  l.add("E", early);
  l.add("L", late);
  l.add("N", none);
  for (const auto& [id, k] : l) {
    std::vector<Finding> got;
    std::vector<size_t> at;
    l.each_finding(k, [&](size_t i, std::string_view url, std::string_view detail) {
      at.push_back(i);
      got.push_back({std::string(url), std::string(detail)});
    });
    ASSERT_EQ(got.size(), k.findings.size()) << id;
    for (size_t i = 0; i < got.size(); ++i) {
      ASSERT_EQ(at[i], i) << id;
      const Finding one = l.finding(k, i);
      ASSERT_EQ(got[i].url, one.url) << id << " " << i;
      ASSERT_EQ(got[i].detail, one.detail) << id << " " << i;
    }
  }
  const Results back = l.expand();
  ASSERT_EQ(back.size(), 3u);
  EXPECT_EQ(back[0].second, early);
  EXPECT_EQ(back[1].second, late);
  EXPECT_EQ(back[2].second, none);
}

// Builders pool what they are put, on several threads at once, as pool()
// pools a whole result: own severities, empty details and URLs, repeated
// URLs, URLs outside the crawl, more findings than a batch and details
// longer than a batch's bytes.
TEST(ResultList, BuildersOnSeveralThreadsPoolWhatTheyArePut) {
  std::vector<CheckResult> shapes(4);
  shapes[0] = {{{"https://s.test/a", "first", std::string("review")},
                {"https://s.test/a", ""},
                {"", "no page"},
                {"https://elsewhere.test/x", "first", std::string("fail")}},
               3,
               1,
               "small"};
  for (int i = 0; i < 1300; ++i) {
    Finding f{"https://s.test/" + std::to_string(i % 7), i % 3 ? "detail " + std::to_string(i % 500) : ""};
    if (i % 100 == 99) f.severity = "review";
    shapes[1].findings.push_back(std::move(f));
  }
  shapes[1].needs = "many";
  shapes[2] = {{{"https://s.test/", std::string(100000, 'x')},
                {"https://s.test/", "short"},
                {"", std::string(70000, 'y'), std::string("fail")}},
               1,
               0,
               "long"};
  shapes[3] = {{}, 0, 5, "none"};
  ResultList l;
  constexpr size_t N = 12;  // three of each shape, built at once
  std::vector<KeptResult> kept(N);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < N; ++t)
    threads.emplace_back([&, t] {
      ResultList::Builder b(l);
      for (const auto& f : shapes[t % 4].findings) b.put(f);
      kept[t] = b.finish(shapes[t % 4]);
    });
  for (auto& t : threads) t.join();
  for (size_t t = 0; t < N; ++t) l.add("R" + std::to_string(t), std::move(kept[t]));
  const Results back = l.expand();
  ASSERT_EQ(back.size(), N);
  for (size_t t = 0; t < N; ++t) EXPECT_EQ(back[t].second, shapes[t % 4]) << t;
  // Equal texts are one: each shape's texts were pooled three times over.
  ResultList once;
  for (const auto& r : shapes) once.add("R", r);
  for (size_t t = 0; t < N; ++t)
    for (size_t i = 0; i < l[t].second.findings.size(); ++i)
      ASSERT_EQ(l.url(l[t].second.findings[i]), once.url(once[t % 4].second.findings[i]));
}

// Values that write their findings out: one asked for once, one kept under
// two identifiers, one read again by a later value after its place has
// passed. Each identifier gets its whole result, with one thread or in lanes.
int written_once = 0, written_shared = 0;
GroupResults writing_values(Crawl& c) {
  auto pages = std::make_shared<std::vector<std::string>>(c.html());
  auto once = make_written([pages](FindingSink& out) {
    ++written_once;
    for (const auto& u : *pages) out.put(u, "on every page");
    out.put("https://elsewhere.test/", "", std::string_view("review"));
    return CheckResult{{}, static_cast<int64_t>(pages->size()), 0, "once"};
  });
  auto shared = make_written([pages](FindingSink& out) {
    ++written_shared;
    out.put(pages->front(), "shared", std::string_view("fail"));
    out.put(pages->front(), "shared");
    return CheckResult{{}, 1, 1, "shared"};
  });
  auto reader = make_later([once] {
    CheckResult r = resolve(once, "W-1");
    r.needs = "read";
    return ResultValue(r);
  });
  return {{"W-1", once}, {"W-2", shared}, {"W-3", shared}, {"W-4", reader}};
}
const GroupDef& writing_group() {
  static const GroupDef g{{{"W-1", "one"}, {"W-2", "two"}, {"W-3", "three"}, {"W-4", "four"}}, {}, writing_values};
  return g;
}

TEST(RunChecks, WrittenValuesGiveTheirWholeResultsWithOneThreadOrInLanes) {
  auto run = crawl_of(5, "written");
  std::optional<Results> first;
  for (const auto& [threads, lane] : std::vector<std::pair<int, bool>>{{1, false}, {4, true}, {4, false}}) {
    SCOPED_TRACE(std::to_string(threads) + (lane ? " in a lane" : ""));
    written_once = written_shared = 0;
    Context ctx = init({{"main", group_a}, {"writing", writing_group, lane}});
    ctx.threads = threads;
    Crawl c(run, Crawl::Open::checks);
    Results r = run_checks(ctx, c).first.expand();
    ASSERT_EQ(r.size(), 6u);
    const std::vector<std::string> html = c.html();
    ASSERT_EQ(html.size(), 5u);
    std::vector<Finding> every;
    for (const auto& u : html) every.push_back({u, "on every page"});
    every.push_back({"https://elsewhere.test/", "", std::string("review")});
    EXPECT_EQ(r[2], (std::pair<std::string, CheckResult>{"W-1", {every, 5, 0, "once"}}));
    const CheckResult shared{{{html[0], "shared", std::string("fail")}, {html[0], "shared"}}, 1, 1, "shared"};
    EXPECT_EQ(r[3].second, shared);
    EXPECT_EQ(r[4].second, shared);
    EXPECT_EQ(r[5].second, (CheckResult{every, 5, 0, "read"}));
    // The shared value is written once and kept; the one asked for once is
    // written again for the value that reads it after its place.
    EXPECT_EQ(written_shared, 1);
    EXPECT_EQ(written_once, 2);
    if (!first) first = r;
    EXPECT_EQ(r, *first);
  }
}

TEST(RunChecks, FailingGroupEndsTheRun) {
  auto run = crawl_of(2, "fail");
  Context ctx = init({{"bad", bad_group}});
  Crawl c(run, Crawl::Open::checks);
  EXPECT_THROW(run_checks(ctx, c), core::Error);
  EXPECT_TRUE(c.flat);  // flags stay as they were
}

TEST(Progress, ThrottleFieldOrderAndTree) {
  auto dir = vekra_test::fresh_dir("progress");
  double now = 1000.0;
  Progress p(dir, Json{{"Caf\xc3\xa9", {{"", 1}}}}, [&] { return now; });
  Capture cap;
  p(false, Json{{"st", "prep"}, {"prep", {0, 1}}, {"order", {"a"}}});  // first call always writes
  now += 0.25;
  p(false, Json{{"p", {1, 2}}});
  now += 0.25;
  p(false, Json{{"g", {{"a", {1, 2}}}}});
  EXPECT_EQ(p.writes(), 1);
  now += 0.25;
  p(true, Json{{"st", "pages"}});
  auto lines = cap.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "@CHK\t{\"st\":\"prep\",\"prep\":[0,1],\"order\":[\"a\"],\"at\":1000.0,\"tree\":{\"Caf\\u00e9\":{\"\":1}}}");
  EXPECT_EQ(lines[1], "@CHK\t{\"st\":\"pages\",\"prep\":[0,1],\"order\":[\"a\"],\"p\":[1,2],\"g\":{\"a\":[1,2]},\"at\":1000.75}");
  auto file = core::fs::read_text(dir / "checks_progress.json");
  EXPECT_EQ(file.substr(file.find("\"at\"")), "\"at\":1000.75,\"tree\":{\"Caf\\u00e9\":{\"\":1}}}");
  Progress bare("", Json::object(), [&] { return now; });
  bare(false, Json{{"st", "x"}});
  EXPECT_EQ(cap.lines().size(), 3u);
}

TEST(Progress, CheckTreeCountsKnownChecksNotSkippedOrOff) {
  auto dir = vekra_test::fresh_dir("lib");
  core::fs::write_atomic(dir / "library.json", R"({"aliases": {}, "categories": [], "checks": {
    "A": {"category": "Content"}, "B": {"category": "Content"}, "C": {"title": "c"}, "E": {}, "D": {"category": "Links"}}})");
  vekra_library::init(dir);
  Json rows = Json{{"A", {{"group", "Titles"}}}, {"B", {{"group", "Meta"}}}, {"C", {{"group", ""}}}, {"E", {{"group", "x"}}},
                   {"D", {{"group", "Graph"}}}, {"Z", {{"group", "Titles"}}}};
  EXPECT_EQ(core::json::dumps_compact(check_tree(rows)),
            R"({"Content":{"Titles":1,"Meta":1},"Other":{"":1},"Links":{"Graph":1}})");
  EXPECT_EQ(core::json::dumps_compact(check_tree(rows, {"Meta"}, {"Links"})), R"({"Content":{"Titles":1},"Other":{"":1}})");
  vekra_library::init(vekra_test::fresh_dir("nolib"));
  EXPECT_EQ(core::json::dumps_compact(check_tree(rows)), "{}");
  vekra_library::init();
}

TEST(Switches, StoredSwitchesAndTheirAbsence) {
  auto dir = vekra_test::fresh_dir("sw#?%x");
  EXPECT_TRUE(switches(dir).off.empty());
  EXPECT_FALSE(fs::exists(dir / "crawl.sqlite"));
  {
    vekra_test::CrawlFixture f(dir, "https://s.test/");
    f.setting("check_switches",
              R"({"off": ["ON-001", "Hreflang"], "level": {"A": "Must Fix", "B": "Review", "C": "review"}})");
    f.finish();
  }
  Switches sw = switches(dir);
  EXPECT_EQ(sw.off, (std::set<std::string>{"ON-001", "Hreflang"}));
  EXPECT_EQ(sw.level, (std::vector<std::pair<std::string, std::string>>{{"A", "fail"}, {"B", "review"}}));
  EXPECT_EQ(label_alias("Hreflang"), "International");
  EXPECT_EQ(label_alias(" Hreflang"), " Hreflang");
}

TEST(Definitions, SeverityWording) {
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {{"", "fail"},
               {"Warning: long titles", "review"},
               {"FLAGGED when empty", "review"},
               {"Inventory of pages", "review"},
               {"Fail: missing; review flag after this", "review"},
               {"Fail when the page is missing its title element entirely; review flag", "fail"},
               {"Fail: no title", "fail"}};
  for (const auto& c : cases) EXPECT_EQ(severity_of(c.text), c.want) << c.text;
}

TEST(Definitions, PickingAndOverrides) {
  auto dir = vekra_test::fresh_dir("defs");
  core::fs::write_atomic(dir / "list.json", R"({"checks": {
    "IN-029": {"id": "IN-029", "title": "Old thing", "accept": "a"},
    "IN-029B": {"id": "IN-029B", "title": "Redirect Chain found", "accept": "b"},
    "ON-001": {"id": "ON-001", "title": "Title too long", "accept": "Fail: over 60.   "},
    "X": {"id": "X", "title": "whatever"}}})");
  fs::create_directories(dir / "overrides");
  core::fs::write_atomic(dir / "overrides" / "a.json", R"({"X": {"title": "A title", "accept": "from a"}})");
  core::fs::write_atomic(dir / "overrides" / "b.json", R"({"X": {"title": "B title"}, "Q": {"title": "Only override"}})");
  core::fs::write_atomic(dir / "new_definitions.json", R"({"checks": {"N-1": {"title": "New one", "accept": "Review: x"}}})");
  core::fs::write_atomic(dir / "tiers.csv", "id,tier,group\r\nON-001,basic,\"Titles, \"\"meta\"\"\"\r\nON-001,labs,Later\r\n");
  Context ctx = init({});
  ctx.checks_dir = dir;
  ctx.expect = {{"IN-029", "redirect chain"}, {"N-1", "new"}, {"X", "what"}, {"D12", ""}};
  auto defs = load_definitions(dir / "list.json");
  EXPECT_EQ(defs["ON-001"][0]["severity"], "");

  auto moved = pick(ctx, defs, "IN-029");
  ASSERT_TRUE(moved.row);
  EXPECT_EQ((*moved.row)["id"], "IN-029B");
  EXPECT_EQ(moved.count, 2);
  auto nothing = pick(ctx, defs, "N-1");
  EXPECT_FALSE(nothing.row);
  EXPECT_EQ(nothing.count, 0);
  auto over = pick(ctx, defs, "X");  // b.json wins whole: a's accept is lost
  EXPECT_EQ((*over.row)["title"], "B title");
  EXPECT_EQ((*over.row)["accept"], "");
  auto only = pick(ctx, defs, "Q");
  EXPECT_EQ(core::json::dumps_compact(*only.row), R"({"id":"Q","title":"Only override","accept":"","refA":""})");

  Json row = (*pick(ctx, defs, "ON-001").row);
  Json adv = advisory(ctx, "ON-001", row);
  EXPECT_EQ(adv["severity"], "advisory");
  EXPECT_EQ(adv["accept"], "Fail: over 60. " + std::string(TOOL_NOTE));
  EXPECT_EQ(advisory(ctx, "ON-001", adv)["accept"], adv["accept"]);  // the note is added once
  EXPECT_EQ(advisory(ctx, "X", row), row);

  Json t = tiers(ctx);
  EXPECT_EQ(t.size(), 1u);
  EXPECT_EQ(t["ON-001"]["tier"], "labs");
  EXPECT_EQ(new_definitions(ctx)["N-1"]["title"], "New one");
  EXPECT_THROW(load_definitions(dir / "missing.json"), std::exception);
  EXPECT_THROW(load_definitions(dir / "list.JSON"), core::Error);  // read as a workbook
}

TEST(Store, ResultsReplaceEarlierOnesInOneGo) {
  auto run = vekra_test::fresh_dir("store");
  {
    vekra_test::CrawlFixture f(run, "https://s.test/");
    f.finish();
    auto db = core::sqlite::open_rw((run / "crawl.sqlite").string());
    // An old table: no needs, tier, grp or state.
    db.exec("CREATE TABLE checks_run(check_id TEXT, title TEXT, acceptance TEXT, source TEXT, pages_judged INTEGER,"
            " pages_not_checkable INTEGER, findings INTEGER, ran_at REAL);"
            "INSERT INTO checks_run(check_id) VALUES('OLD')");
  }
  // PE-079: a tool-default check that the shipped library does not describe.
  Context ctx = init({});
  ctx.checks_dir = vekra_test::fresh_dir("nodata");
  Crawl c(run, Crawl::Open::checks);
  StoreInput in;
  in.run = run;
  std::vector<Finding> many;
  for (int i = 0; i < 1234; ++i) many.push_back({"https://s.test/" + std::to_string(i), "d", std::string("review")});
  in.results = {{"PE-079", CheckResult{many, 2000, 1, "raw HTML"}}, {"Z-1", CheckResult{{{"u", "it's"}}, 1, 0, ""}}};
  in.sw.level = {{"PE-079", "fail"}};
  in.defs = Json{{"Z-1", Json::array({{{"title", "First"}}, {{"title", "Second's row, a title longer than fifty characters"}}})}};
  in.news = Json::object();
  in.tier_map = Json::object();
  Json tree = Json::object();
  Progress progress(run, tree);
  in.progress = &progress;
  Capture cap;
  store(ctx, c, in);
  auto lines = cap.lines();
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[1], "PE-079  fail   findings  1,234 judged  2,000 not checkable      1 found    PE-079");
  EXPECT_EQ(lines[3],
            "2 checks recorded, 1,235 flags; as the crawl's result counts them (aliases under their check, no guesses, "
            "none awaiting input): 2 checks ran, 1,235 flags");
  EXPECT_EQ(lines[4], "checks without a source: ['PE-079', 'Z-1']");
  EXPECT_EQ(lines[5], "IDs used by more than one row in the list: [\"Z-1 (2 rows, picked 'First')\"]");
  EXPECT_EQ(lines[0].rfind("@CHK\t{\"st\":\"done\"", 0), 0u);
  EXPECT_EQ(c.db.scalar<int64_t>("SELECT count(*) FROM checks_run WHERE check_id='OLD'"), 0);
  EXPECT_EQ(c.db.scalar<std::string>("SELECT DISTINCT severity FROM findings WHERE check_id='PE-079'"), "fail");
  EXPECT_EQ(c.db.scalar<std::string>("SELECT acceptance FROM checks_run WHERE check_id='PE-079'"), std::string(TOOL_NOTE));
  EXPECT_EQ(c.db.scalar<std::string>("SELECT state FROM checks_run WHERE check_id='Z-1'"), "found");

  // An empty normal run empties both tables and writes an empty summary.
  in.results.clear();
  Capture cap2;
  store(ctx, c, in);
  EXPECT_EQ(c.db.scalar<int64_t>("SELECT count(*) FROM findings"), 0);
  EXPECT_EQ(core::fs::read_text(run / "checks_summary.json"), "[]");
  auto l2 = cap2.lines();
  EXPECT_EQ(l2[l2.size() - 3],
            "0 checks recorded, 0 flags; as the crawl's result counts them (aliases under their check, no guesses, "
            "none awaiting input): 0 checks ran, 0 flags");
}
