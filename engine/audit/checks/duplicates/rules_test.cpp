#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <numeric>
#include <set>
#include <thread>

#include "checks/duplicates/duplicates.h"

namespace du = checks::duplicates;
using checks::base::CheckResult;

namespace {

using Row = std::pair<std::string, std::string>;

std::vector<Row> rows(const CheckResult& r) {
  std::vector<Row> out;
  for (const auto& f : r.findings) out.emplace_back(f.url, f.detail);
  return out;
}

struct Site {
  std::vector<std::string> idx;
  du::FactsTable F;                          // by place in idx
  std::map<std::string, du::Shingled> sets;  // full shingle sets, as a page's body gives them
  std::map<std::string, int> rebuilt;        // how often DU-009 asked for each
  void add(const std::string& u, du::Facts f) {
    idx.push_back(u);
    F.put(idx.size() - 1, f);
  }
  CheckResult near() {
    return du::du009(idx, F, [this](const std::string& u) {
      ++rebuilt[u];
      return sets.at(u);
    });
  }
};

du::Facts titled(std::string title, std::string desc = "", std::string h1 = "") {
  du::Facts f;
  f.parsed = true;
  f.set_heads(title, desc, h1);
  return f;
}

TEST(Shared, GroupsExactValuesAndLeavesOutLaterPages) {
  Site s;
  s.add("https://ex.test/a", titled("Home", "d"));
  s.add("https://ex.test/b", titled("Home", "e"));
  s.add("https://ex.test/c", titled("Home"));
  s.add("https://ex.test/d", titled("home"));
  s.add("https://ex.test/e", titled(""));
  s.add("https://ex.test/list?page=2", titled("Home"));
  const std::vector<bool> later = du::later_pages(s.idx);
  EXPECT_EQ(later, (std::vector<bool>{false, false, false, false, false, true}));
  // The same groups whether the values are worked out in order or last first.
  const du::EachFn last_first = [](size_t n, const std::function<void(size_t)>& fn) {
    for (size_t i = n; i-- > 0;) fn(i);
  };
  for (const du::EachFn& each : {du::EachFn(), last_first}) {
    auto r = du::shared(
        s.idx, s.F, later, du::own_heads, [](const du::Heads& h) { return std::string(h.title); }, "title", each);
    const std::string d = "title shared by 3 HTML pages: Home";
    EXPECT_EQ(rows(r),
              (std::vector<Row>{{"https://ex.test/a", d}, {"https://ex.test/b", d}, {"https://ex.test/c", d}}));
    EXPECT_EQ(r.pages_judged, 5);
    EXPECT_EQ(r.pages_not_checkable, 0);
  }
  // A title of 100 characters groups whole and shows its first 80.
  Site t;
  t.add("https://ex.test/a", titled(std::string(100, 'x')));
  t.add("https://ex.test/b", titled(std::string(100, 'x')));
  auto r2 = du::shared(
      t.idx, t.F, {}, du::own_heads, [](const du::Heads& h) { return std::string(h.title); }, "title");
  ASSERT_EQ(r2.findings.size(), 2u);
  EXPECT_EQ(r2.findings[0].detail, "title shared by 2 HTML pages: " + std::string(80, 'x'));
  auto none = du::shared(
      {}, du::FactsTable{}, {}, du::own_heads, [](const du::Heads& h) { return std::string(h.title); }, "title");
  EXPECT_TRUE(none.findings.empty());
  EXPECT_EQ(none.pages_judged, 0);
}

// Places are grouped by their values, not their hashes: values under one
// hash stay apart, equal values under it group; a place without a value or
// with a hash of its own is never asked for its value; the groups come in
// the order of their first places.
TEST(EqualGroups, ByValueInFirstPlaceOrder) {
  const std::vector<std::string> values = {"b", "a", "", "b", "c", "a", "a", "d", "c"};
  const std::vector<uint64_t> hashes = {7, 7, 0, 7, 5, 7, 7, 9, 5};  // "c" and "d" on hashes of their own
  std::vector<int> asked(values.size(), 0);
  const auto groups = du::equal_groups(hashes, [&](uint32_t i) {
    ++asked[i];
    return values[i];
  });
  EXPECT_EQ(groups, (std::vector<std::vector<uint32_t>>{{0, 3}, {1, 5, 6}, {4, 8}}));
  EXPECT_EQ(asked, (std::vector<int>{1, 1, 0, 1, 1, 1, 1, 0, 1}));
  EXPECT_TRUE(du::equal_groups({1, 1}, [](uint32_t i) { return std::string(1, char('x' + i)); }).empty());
  EXPECT_TRUE(du::equal_groups({}, [](uint32_t) { return std::string(); }).empty());
}

// Pages with H2 headings noted in one book (none: every occurrence
// unchecked), and the headings their bodies give when DU-001 reads them again.
struct Headed {
  Site s;
  std::unique_ptr<du::H2Book> book;
  std::map<std::string, std::vector<std::string>> bodies;
  std::map<std::string, int> reread;
  Headed(bool with_book, du::H2Book::HashFn hash = nullptr) {
    if (with_book) book = std::make_unique<du::H2Book>(8, hash);
  }
  void add(const std::string& u, const std::vector<std::string>& hs) {
    du::Facts f = titled("");
    for (const auto& h : hs) f.h2.push_back(book ? book->note(h) : du::H2Book::unchecked(h));
    bodies[u] = hs;
    s.add(u, std::move(f));
  }
  // Out of order: the pages are read again last first, as threads at once
  // may end them.
  CheckResult run(bool out_of_order = false) {
    du::EachFn last_first;
    if (out_of_order)
      last_first = [](size_t n, const std::function<void(size_t)>& fn) {
        for (size_t i = n; i-- > 0;) fn(i);
      };
    return du::du001(
        s.idx, s.F, book.get(),
        [this](const std::string& u) {
          ++reread[u];
          return bodies.at(u);
        },
        last_first);
  }
};

uint64_t one_hash(std::string_view) { return 42; }

// The same findings whether the headings' hashes are all different, all
// one (every pair of texts collides) or kept without a book, and whatever
// the order the pages are read again in; a page is read again only for an
// occurrence of a shared hash that may not have the book's text, once.
TEST(Du001, RepeatedOnThePageWinsOverShared) {
  struct Way {
    const char* what;
    bool book;
    du::H2Book::HashFn hash;
    bool out_of_order = false;
  };
  for (const Way& w : {Way{"hashes", true, nullptr}, Way{"one hash", true, one_hash}, Way{"no book", false, nullptr},
                       Way{"hashes, read again out of order", true, nullptr, true},
                       Way{"one hash, read again out of order", true, one_hash, true},
                       Way{"no book, read again out of order", false, nullptr, true}}) {
    SCOPED_TRACE(w.what);
    Headed h(w.book, w.hash);
    h.add("https://ex.test/a", {"prices", "team", "prices"});
    h.add("https://ex.test/b", {"team", "x", "x", "x"});
    h.add("https://ex.test/c", {"team"});
    h.add("https://ex.test/d", {});
    h.s.add("https://ex.test/e", du::Facts{});  // not parsed
    h.add("https://ex.test/f", {std::string(70, 'y')});
    h.add("https://ex.test/g", {std::string(70, 'y')});
    h.add("https://ex.test/h", {"alone"});
    auto r = h.run(w.out_of_order);
    EXPECT_EQ(rows(r), (std::vector<Row>{
                           {"https://ex.test/a", "H2 \"prices\" twice on the page"},
                           {"https://ex.test/b", "H2 \"x\" twice on the page"},
                           {"https://ex.test/c", "H2 \"team\" also on 2 other HTML pages"},
                           {"https://ex.test/f", "H2 \"" + std::string(60, 'y') + "\" also on 1 other HTML page"},
                           {"https://ex.test/g", "H2 \"" + std::string(60, 'y') + "\" also on 1 other HTML page"},
                       }));
    EXPECT_EQ(r.pages_judged, 7);
    EXPECT_EQ(r.pages_not_checkable, 1);
    for (const auto& [u, n] : h.reread) EXPECT_EQ(n, 1) << u;
    if (!w.book) {
      EXPECT_EQ(h.reread.size(), 5u);  // every page with a shared heading
    }
  }
  // With their own hashes no page is read again: every later sighting was
  // compared with the book's text, every first one has its CRC-32.
  Headed h(true);
  h.add("https://ex.test/a", {"prices", "team", "prices"});
  h.add("https://ex.test/b", {"team", "x", "x", "x"});
  h.add("https://ex.test/c", {"team"});
  h.add("https://ex.test/f", {std::string(70, 'y')});
  h.add("https://ex.test/g", {std::string(70, 'y')});
  h.add("https://ex.test/h", {"alone"});
  EXPECT_EQ(h.run().findings.size(), 5u);
  EXPECT_TRUE(h.reread.empty());
  EXPECT_EQ(h.book->size(), 4u);  // prices, team, x and the long one: a text seen once keeps none
}

// Threads noting the same texts at once: each text has exactly one first
// sighting, and every text noted twice is in the book under a number of its
// own (DU-001 counts the shared keys by the book's numbers alone); also
// while the filter grows under them (a book sized for one page).
TEST(H2Book, ATextNotedOnManyThreadsAtOnceHasOneFirstSighting) {
  constexpr size_t THREADS = 8;
  for (const auto& [TEXTS, pages] : {std::pair<size_t, size_t>{4000, 4000}, {60000, 1}}) {
    SCOPED_TRACE(TEXTS);
    du::H2Book book(pages);
    std::vector<std::vector<du::H2Book::Seen>> seen(THREADS);
    std::vector<std::string> texts;
    for (size_t i = 0; i < TEXTS; ++i) texts.push_back("heading " + std::to_string(i));
    std::atomic<size_t> ready{0};
    std::vector<std::thread> threads;
    for (size_t t = 0; t < THREADS; ++t)
      threads.emplace_back([&, t] {
        seen[t].reserve(TEXTS);
        // All start together, so they note the same texts at about once.
        ++ready;
        while (ready.load() < THREADS) std::this_thread::yield();
        for (size_t i = 0; i < TEXTS; ++i) seen[t].push_back(book.note(texts[i]));
      });
    for (auto& th : threads) th.join();
    std::set<uint32_t> ids;
    for (size_t i = 0; i < TEXTS; ++i) {
      size_t first = 0;
      for (size_t t = 0; t < THREADS; ++t) {
        const auto& o = seen[t][i];
        if (o.state() == du::H2Book::Seen::FIRST) {
          ++first;
        } else {
          EXPECT_EQ(o.state(), du::H2Book::Seen::SAME) << i;
          EXPECT_EQ(book.key_of(o.crc), o.key()) << i;
        }
      }
      // The filter may take a new text for a seen one (then no noting is a
      // first sighting), never two notings for first ones.
      EXPECT_LE(first, 1u) << "heading " << i;
      if (TEXTS == pages) {
        EXPECT_EQ(first, 1u) << "heading " << i;
      }
      const auto id = book.id_of(seen[0][i].key());
      ASSERT_TRUE(id.has_value()) << i;
      ids.insert(*id);
    }
    EXPECT_EQ(ids.size(), TEXTS);
    EXPECT_EQ(book.size(), TEXTS);
  }
}

// Far more distinct headings than the book was sized for (pages of
// thousands of headings): the texts met once are not kept (only the few the
// filter takes for seen), and each text noted again is still found.
TEST(H2Book, ManyMoreHeadingsThanPagesKeepNoTextsOfFirstSightings) {
  constexpr size_t TEXTS = 300000;
  du::H2Book book(20);
  size_t first = 0;
  for (size_t i = 0; i < TEXTS; ++i)
    first += book.note("heading " + std::to_string(i)).state() == du::H2Book::Seen::FIRST;
  EXPECT_GT(first, TEXTS * 995 / 1000);
  EXPECT_LT(book.size(), TEXTS * 5 / 1000);
  std::vector<du::H2Book::Seen> again;
  for (size_t i = 0; i < TEXTS; i += 7) again.push_back(book.note("heading " + std::to_string(i)));
  for (size_t k = 0; k < again.size(); ++k) {
    ASSERT_EQ(again[k].state(), du::H2Book::Seen::SAME) << k * 7;
    ASSERT_EQ(book.key_of(again[k].crc), again[k].key()) << k * 7;
  }
}

// Different texts under one hash stay apart, on one page and across pages,
// while a text the pages share is still found among them.
TEST(Du001, TwoTextsUnderOneHashAreNeverOne) {
  Headed h(true, one_hash);
  h.add("https://ex.test/a", {"alpha", "beta"});
  h.add("https://ex.test/b", {"gamma"});
  h.add("https://ex.test/c", {"delta", "gamma"});
  EXPECT_EQ(rows(h.run()), (std::vector<Row>{
                               {"https://ex.test/b", "H2 \"gamma\" also on 1 other HTML page"},
                               {"https://ex.test/c", "H2 \"gamma\" also on 1 other HTML page"},
                           }));
  Headed apart(true, one_hash);
  apart.add("https://ex.test/a", {"alpha"});
  apart.add("https://ex.test/b", {"beta"});
  EXPECT_TRUE(apart.run().findings.empty());
  EXPECT_EQ(apart.reread.size(), 1u);  // a: its CRC-32 is not beta's
  // "plumless" and "buckeroo" have one CRC-32: a text compared unequal to
  // the book's is read again all the same, and stays apart.
  Headed crc(true, one_hash);
  crc.add("https://ex.test/a", {"lead"});
  crc.add("https://ex.test/b", {"buckeroo"});
  crc.add("https://ex.test/c", {"plumless"});
  crc.add("https://ex.test/d", {"plumless"});
  EXPECT_EQ(rows(crc.run()), (std::vector<Row>{
                                 {"https://ex.test/c", "H2 \"plumless\" also on 1 other HTML page"},
                                 {"https://ex.test/d", "H2 \"plumless\" also on 1 other HTML page"},
                             }));
  EXPECT_EQ(crc.reread,
            (std::map<std::string, int>{{"https://ex.test/a", 1}, {"https://ex.test/c", 1}, {"https://ex.test/d", 1}}));
}

TEST(Du003, SameTextGroupsButNeverEmptyPages) {
  Site s;
  auto text = [](unsigned char k, bool words) {
    du::Facts f = titled("");
    f.text.fill(k);
    f.words = words;
    return f;
  };
  const std::string long_tail(130, 'z');
  s.add("https://ex.test/a", text(1, true));
  s.add("https://ex.test/b", text(1, true));
  s.add("https://ex.test/c" + long_tail, text(1, true));
  s.add("https://ex.test/d", text(2, true));
  s.add("https://ex.test/e", text(2, true));
  s.add("https://ex.test/f", text(3, false));
  s.add("https://ex.test/g", text(3, false));
  s.add("https://ex.test/h", du::Facts{});
  // A group of ten short URLs: as many whole as fit in 120 characters.
  for (int i = 0; i < 10; ++i) s.add("https://ex.test/same-text-" + std::to_string(i), text(4, true));
  s.add("https://ex.test/x" + long_tail, text(5, true));
  s.add("https://ex.test/y", text(5, true));
  auto r = du::du003(s.idx, s.F);
  ASSERT_EQ(r.findings.size(), 17u);
  // The list is cut at a whole URL and says how many are left out; the
  // first URL is named whole even when it is longer.
  EXPECT_EQ(r.findings[0].detail, "same text as 2 other HTML pages: https://ex.test/b and 1 more");
  EXPECT_EQ(r.findings[1].detail, "same text as 2 other HTML pages: https://ex.test/a and 1 more");
  EXPECT_EQ(r.findings[2].detail, "same text as 2 other HTML pages: https://ex.test/a, https://ex.test/b");
  EXPECT_EQ(rows(r)[3], Row("https://ex.test/d", "same text as 1 other HTML page: https://ex.test/e"));
  // 27 characters a URL and 2 between them: four fit, five are left out.
  EXPECT_EQ(r.findings[5].url, "https://ex.test/same-text-0");
  EXPECT_EQ(r.findings[5].detail,
            "same text as 9 other HTML pages: https://ex.test/same-text-1, https://ex.test/same-text-2, "
            "https://ex.test/same-text-3, https://ex.test/same-text-4 and 5 more");
  EXPECT_EQ(r.findings[16].detail, "same text as 1 other HTML page: https://ex.test/x" + long_tail);
  EXPECT_EQ(r.pages_judged, 19);
  EXPECT_EQ(r.pages_not_checkable, 1);
}

// Pages under URL variants with the same print are one page: the body's
// fingerprint for a parsed page (the stored hash when its body gives none),
// the stored hash for the others. Only the pages whose URL key another page
// has are fingerprinted, once, in whatever order the threads take them.
TEST(Du002, OnePageUnderUrlVariants) {
  for (bool out_of_order : {false, true}) {
    SCOPED_TRACE(out_of_order ? "fingerprinted last first" : "fingerprinted in order");
    Site s;
    std::map<std::string, std::optional<core::text::Sha1>> bodies;  // what tech_of gives a parsed page
    auto parsed = [&](const std::string& u, std::optional<unsigned char> k) {
      s.add(u, titled(""));
      if (k) {
        bodies[u] = core::text::Sha1{};
        bodies[u]->fill(*k);
      } else {
        bodies[u] = std::nullopt;
      }
    };
    parsed("http://ex.test/a?b=2&a=1", 1);
    parsed("https://ex.test/other", 1);  // same HTML, other path
    parsed("https://www.ex.test/A/?a=1&b=2&utm_source=x", 1);
    parsed("https://ex.test/c", 1);
    parsed("https://ex.test/c/", 2);              // another body under the same key
    s.add("https://ex.test/n1", du::Facts{});     // not parsed: the stored hash
    parsed("https://ex.test/n1/", std::nullopt);  // an empty body: the stored hash too
    s.add("https://ex.test/n2", du::Facts{});     // no hash either
    s.add("https://ex.test/n2/", du::Facts{});
    std::map<std::string, int> asked;
    du::EachFn each;
    if (out_of_order)
      each = [](size_t n, const std::function<void(size_t)>& fn) {
        for (size_t i = n; i-- > 0;) fn(i);
      };
    auto r = du::du002(
        s.idx, s.F,
        [](const std::string& u) { return u.find("/n1") != std::string::npos ? std::string("h1") : std::string(); },
        [&](const std::string& u) {
          ++asked[u];
          return bodies.at(u);
        },
        each);
    EXPECT_EQ(rows(r), (std::vector<Row>{
                           {"http://ex.test/a?b=2&a=1", "same content as https://www.ex.test/A/?a=1&b=2&utm_source=x"},
                           {"https://www.ex.test/A/?a=1&b=2&utm_source=x", "same content as http://ex.test/a?b=2&a=1"},
                           {"https://ex.test/n1", "same content as https://ex.test/n1/"},
                           {"https://ex.test/n1/", "same content as https://ex.test/n1"},
                       }));
    EXPECT_EQ(r.pages_judged, 9);
    EXPECT_EQ(r.pages_not_checkable, 0);
    EXPECT_EQ(asked, (std::map<std::string, int>{{"http://ex.test/a?b=2&a=1", 1},
                                                 {"https://www.ex.test/A/?a=1&b=2&utm_source=x", 1},
                                                 {"https://ex.test/c", 1},
                                                 {"https://ex.test/c/", 1},
                                                 {"https://ex.test/n1/", 1}}));
  }
}

TEST(Du012, ParameterOrders) {
  struct Case {
    const char* a;
    const char* b;
    bool grouped;
  };
  const Case table[] = {
      {"https://ex.test/list?a=1&b=2", "https://ex.test/list?b=2&a=1", true},
      {"https://ex.test/list?a=1", "https://ex.test/list?a=1", false},  // one pair only
      {"https://ex.test/list?a=1&a=1&b=2", "https://ex.test/list?a=1&b=2&a=1", true},
      {"https://ex.test/list?a=1&a=1&b=2", "https://ex.test/list?a=1&b=2", false},
      {"https://ex.test/list?a&b=1", "https://ex.test/list?b=1&a=", true},
      {"https://ex.test/list?a=x+y&b=1", "https://ex.test/list?b=1&a=x%20y", true},
      {"https://EX.test/list?a=1&b=2", "https://ex.test/list?b=2&a=1", false},
      {"http://ex.test/list?a=1&b=2#x", "https://ex.test/list?b=2&a=1", true},
  };
  for (const auto& c : table) {
    auto r = du::du012({c.a, c.b});
    EXPECT_EQ(r.findings.size(), c.grouped ? 2u : 0u) << c.a << " / " << c.b;
    EXPECT_EQ(r.pages_judged, 2);
    if (c.grouped) {
      EXPECT_EQ(r.findings[0].detail, std::string("same parameters in another order as ") + c.b);
      EXPECT_EQ(r.findings[1].detail, std::string("same parameters in another order as ") + c.a);
    }
  }
  auto three = du::du012({"https://ex.test/l?a=1&b=2", "https://ex.test/l?b=2&a=1", "https://ex.test/x",
                          "https://ex.test/l?b=2&a=1#f"});
  ASSERT_EQ(three.findings.size(), 3u);
  EXPECT_EQ(three.findings[1].detail,
            "same parameters in another order as https://ex.test/l?a=1&b=2, https://ex.test/l?b=2&a=1#f");
  EXPECT_EQ(three.pages_judged, 4);
}

// ---- near duplicates ----

// A page with that shingle set: its facts keep the sketch, the site the set.
void shingled(Site& s, const std::string& u, std::vector<uint32_t> set, unsigned char text = 0) {
  du::Facts f = titled("");
  std::sort(set.begin(), set.end());
  set.erase(std::unique(set.begin(), set.end()), set.end());
  f.has_shingles = true;
  f.shingle_count = static_cast<uint32_t>(set.size());
  f.sketch.assign(set.begin(), set.begin() + static_cast<std::ptrdiff_t>(std::min(du::K, set.size())));
  s.sets[u].set = std::move(set);
  s.sets[u].text.fill(text);
  s.add(u, std::move(f));
}

std::vector<uint32_t> range(uint32_t from, uint32_t to) {
  std::vector<uint32_t> v(to - from);
  std::iota(v.begin(), v.end(), from);
  return v;
}

// The values i * 2654435761 (mod 2^32) for i in [from, to): spread over
// every byte of a 32-bit value.
std::vector<uint32_t> scattered(uint32_t from, uint32_t to) {
  std::vector<uint32_t> v;
  for (uint32_t i = from; i < to; ++i) v.push_back(i * 2654435761u);
  return v;
}

std::vector<uint32_t> plus(std::vector<uint32_t> v, const std::vector<uint32_t>& more) {
  v.insert(v.end(), more.begin(), more.end());
  return v;
}

TEST(Du009, SharesAndTheirPercentages) {
  struct Case {
    const char* what;
    std::vector<uint32_t> a, b;
    unsigned char ta, tb;
    const char* pct;  // nullptr: no finding
  };
  const Case table[] = {
      {"0.996 shows as 100", range(0, 250), plus(range(0, 250), {999999}), 1, 2, "100"},
      {"0.9 exactly", range(0, 1000), range(0, 900), 1, 2, "90"},
      {"0.9, values over all four bytes", scattered(0, 1000), scattered(0, 900), 1, 2, "90"},
      {"0.899 is not similar", range(0, 1000), range(0, 899), 1, 2, nullptr},
      {"identical runs, texts equal but for case", range(0, 300), range(0, 300), 1, 1, nullptr},
      {"identical runs, texts differ", range(0, 300), range(0, 300), 1, 2, "100"},
      // Similar as a whole (0.93), yet only 30 of the 64 smallest values shared: never measured.
      {"count below 32", plus(range(0, 30), range(100, 1000)), plus(range(30, 64), range(100, 1000)), 1, 2, nullptr},
  };
  for (const auto& c : table) {
    Site s;
    shingled(s, "https://ex.test/a", c.a, c.ta);
    shingled(s, "https://ex.test/b", c.b, c.tb);
    s.add("https://ex.test/short", titled(""));
    auto r = s.near();
    EXPECT_EQ(r.pages_judged, 2) << c.what;
    EXPECT_EQ(r.pages_not_checkable, 1) << c.what;
    if (!c.pct) {
      EXPECT_TRUE(r.findings.empty()) << c.what;
      continue;
    }
    EXPECT_EQ(rows(r), (std::vector<Row>{
                           {"https://ex.test/a", std::string(c.pct) + "% of its text is shared with https://ex.test/b"},
                           {"https://ex.test/b", std::string(c.pct) + "% of its text is shared with https://ex.test/a"},
                       }))
        << c.what;
  }
}

TEST(Du009, NamesTheMostSimilarPartner) {
  Site s;
  shingled(s, "https://ex.test/a", range(0, 1000), 1);
  shingled(s, "https://ex.test/b", range(0, 950), 2);  // 0.95 like a
  shingled(s, "https://ex.test/c", range(0, 920), 3);  // 0.92 like a
  auto r = s.near();
  ASSERT_EQ(r.findings.size(), 3u);
  EXPECT_EQ(r.findings[0].detail, "95% of its text is shared with https://ex.test/b");
  EXPECT_EQ(r.findings[2].detail, "97% of its text is shared with https://ex.test/b");
}

// n pages whose shingle sets are all the same (texts differ), so every
// measured pair is 100% alike: who names whom shows which pairs the
// inverted index counted.
std::vector<Row> same_sets(size_t n) {
  Site s;
  for (size_t i = 0; i < n; ++i) {
    char name[48];  // room for the widest number a size_t holds
    std::snprintf(name, sizeof name, "https://ex.test/p%04zu", i);
    shingled(s, name, range(0, 80), static_cast<unsigned char>(i % 250 + 1));
  }
  return rows(s.near());
}

TEST(Du009, BucketsOverTwoHundredPagesPairOnlyNeighbours) {
  // 200 pages: every pair counted, so each page names the first page it was
  // paired with.
  auto all = same_sets(200);
  ASSERT_EQ(all.size(), 200u);
  EXPECT_EQ(all[0].second, "100% of its text is shared with https://ex.test/p0001");
  EXPECT_EQ(all[150].second, "100% of its text is shared with https://ex.test/p0000");
  // 201 pages: page 150 is paired with the first three pages and its three
  // neighbours on each side; the first pair counted is with page 147.
  auto few = same_sets(201);
  ASSERT_EQ(few.size(), 201u);
  EXPECT_EQ(few[0].second, "100% of its text is shared with https://ex.test/p0001");
  EXPECT_EQ(few[150].second, "100% of its text is shared with https://ex.test/p0147");
  EXPECT_EQ(few[200].second, "100% of its text is shared with https://ex.test/p0197");
}

TEST(Du009, RebuildsEachCandidateSetOnceAndOnlyWhereTheSizesCanReach) {
  Site s;
  shingled(s, "https://ex.test/a", range(0, 1000), 1);
  shingled(s, "https://ex.test/b", range(0, 950), 2);  // 0.95 like a
  // The same 64 smallest values as a and b, but five times the size: paired
  // by the sketches, never within 0.9.
  shingled(s, "https://ex.test/c", plus(range(0, 64), range(5000, 10000)), 3);
  shingled(s, "https://ex.test/d", range(20000, 21000), 4);  // shares nothing
  auto r = s.near();
  EXPECT_EQ(rows(r), (std::vector<Row>{
                         {"https://ex.test/a", "95% of its text is shared with https://ex.test/b"},
                         {"https://ex.test/b", "95% of its text is shared with https://ex.test/a"},
                     }));
  EXPECT_EQ(s.rebuilt, (std::map<std::string, int>{{"https://ex.test/a", 1}, {"https://ex.test/b", 1}}));
}

TEST(Du009, FewerThanTwoPagesWithShingles) {
  Site s;
  shingled(s, "https://ex.test/a", range(0, 100));
  s.add("https://ex.test/b", titled(""));
  auto r = s.near();
  EXPECT_TRUE(r.findings.empty());
  EXPECT_EQ(r.pages_judged, 1);
  EXPECT_EQ(r.pages_not_checkable, 1);
  EXPECT_EQ(r.needs, "raw HTML main text of 50 words or more (shorter pages are too short to compare)");
}

}  // namespace
