// The facts table gives back every page's facts as packed: sketches of any
// spread (the Rice code's long quotients and its widest steps), H2
// occurrences in every state, the heads a page keeps, records across blocks
// and out of place order.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "checks/duplicates/duplicates.h"

namespace du = checks::duplicates;

namespace {

std::vector<uint32_t> range(uint32_t from, uint32_t to) {
  std::vector<uint32_t> v(to - from);
  std::iota(v.begin(), v.end(), from);
  return v;
}

// The K smallest of the values i * 2654435761 (mod 2^32), i < n: a sketch
// of a page with n shingles.
std::vector<uint32_t> smallest_of(uint32_t n) {
  std::vector<uint32_t> v;
  for (uint32_t i = 0; i < n; ++i) v.push_back(i * 2654435761u);
  std::sort(v.begin(), v.end());
  v.resize(std::min<size_t>(v.size(), du::K));
  return v;
}

du::Facts shingled(std::vector<uint32_t> sketch, uint32_t count) {
  du::Facts f;
  f.parsed = true;
  f.has_shingles = true;
  f.shingle_count = count;
  f.sketch = std::move(sketch);
  return f;
}

// What row must read as for facts f, whose H2s book noted.
void expect_row(const du::FactsRow& row, const du::Facts& f, const du::H2Book* book = nullptr) {
  EXPECT_EQ(row.parsed(), f.parsed);
  EXPECT_EQ(row.words(), f.words);
  EXPECT_EQ(row.has_shingles(), f.has_shingles);
  std::vector<uint32_t> sketch;
  row.sketch(sketch);
  if (f.has_shingles) {
    EXPECT_EQ(row.shingle_count(), f.shingle_count);
    const size_t n = std::min(du::K, f.sketch.size());
    EXPECT_EQ(sketch, std::vector<uint32_t>(f.sketch.begin(), f.sketch.begin() + static_cast<std::ptrdiff_t>(n)));
  } else {
    EXPECT_TRUE(sketch.empty());
  }
  EXPECT_EQ(row.text(), f.parsed ? f.text : core::text::Sha1{});
  std::vector<du::H2Book::Seen> h2;
  row.h2(h2, book);
  EXPECT_EQ(h2, f.parsed ? f.h2 : std::vector<du::H2Book::Seen>{});
  const du::Heads got = row.heads(nullptr), exp = f.heads(nullptr);
  EXPECT_EQ(got.title, exp.title);
  EXPECT_EQ(got.description, exp.description);
  EXPECT_EQ(got.h1, exp.h1);
}

TEST(FactsTable, GivesBackWhatWasPacked) {
  // Texts under two hashes, each seen again, so the book compares them:
  // SAME and OTHER under the book's numbers 0 and 1; the key with the top
  // bits set reads back whole.
  du::H2Book book(8, [](std::string_view t) -> uint64_t {
    return t.size() < 3 ? 0x123456789abcdefull : 0xFFFFFFFFFFFFFFFFull - t.size();
  });
  std::vector<du::H2Book::Seen> h2 = {book.note("a"),
                                      book.note("a"),
                                      book.note("b"),
                                      book.note(std::string(300, 'h')),
                                      book.note("long text"),
                                      book.note(std::string(300, 'h')),
                                      du::H2Book::unchecked("c")};
  const std::vector<du::H2Book::Seen::State> states = {
      du::H2Book::Seen::FIRST, du::H2Book::Seen::SAME, du::H2Book::Seen::OTHER, du::H2Book::Seen::FIRST,
      du::H2Book::Seen::FIRST, du::H2Book::Seen::SAME, du::H2Book::Seen::FIRST};
  for (size_t i = 0; i < h2.size(); ++i) ASSERT_EQ(h2[i].state(), states[i]) << i;
  EXPECT_EQ(h2[1].crc, 0u);
  EXPECT_EQ(h2[5].crc, 1u);
  EXPECT_EQ(book.key_of(1), h2[3].key());
  EXPECT_THROW(book.key_of(2), std::logic_error);

  struct Case {
    const char* what;
    du::Facts f;
  };
  std::vector<Case> cases;
  cases.push_back({"nothing", du::Facts{}});
  {
    du::Facts f;
    f.set_heads(std::string(200, 't'), "", "H");
    cases.push_back({"heads of an unparsed page, one longer than 127 bytes", f});
  }
  {
    du::Facts f;
    f.set_heads("", "", "");
    f.parsed = true;
    f.words = true;
    f.text.fill(0xAB);
    f.h2 = h2;
    cases.push_back({"parsed, H2s in every state, no shingles", f});
  }
  cases.push_back({"one value 0", shingled({0}, 50)});
  cases.push_back({"one value 2^32 - 1", shingled({UINT32_MAX}, 50)});
  cases.push_back({"64 neighbours", shingled(range(0, 64), 64)});
  cases.push_back({"the top 64 values", shingled(range(UINT32_MAX - 63, UINT32_MAX), 63)});
  cases.push_back({"a few thousand shingles", shingled(smallest_of(2335), 2335)});
  cases.push_back({"84 shingles over all 32 bits", shingled(smallest_of(84), 84)});
  // 63 neighbours and one step of nearly 2^32: a quotient longer than one
  // read of the code.
  cases.push_back({"one long step", shingled(
                                        [] {
                                          auto v = range(0, 63);
                                          v.push_back(UINT32_MAX);
                                          return v;
                                        }(),
                                        1000)});
  cases.push_back({"more than K values", shingled(range(10, 200), 190)});
  {
    du::Facts f = shingled(smallest_of(5000), 5000);
    f.set_heads("Title", "Description", std::string(20000, 'x'));
    f.words = true;
    f.text.fill(7);
    f.h2 = h2;
    cases.push_back({"everything", f});
  }
  du::FactsTable t;
  for (size_t i = 0; i < cases.size(); ++i) t.put(i, cases[i].f);
  ASSERT_EQ(t.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    const auto row = t.get(i);
    ASSERT_TRUE(row.has_value());
    expect_row(*row, cases[i].f, &book);
  }
  // Compared occurrences need the book that numbered their keys.
  std::vector<du::H2Book::Seen> out;
  EXPECT_THROW(t.get(2)->h2(out), std::logic_error);
  EXPECT_FALSE(t.get(cases.size()).has_value());
  EXPECT_THROW(du::FactsTable::pack(shingled({5, 3}, 50)), std::logic_error);
  EXPECT_THROW(du::FactsTable::pack(shingled({5, 5}, 50)), std::logic_error);
}

// Records fill blocks and go on in new ones; one longer than a block has
// its own; places come in any order, a place put again reads its last
// record, and places never put read as none.
TEST(FactsTable, RecordsAcrossBlocksAndOutOfOrder) {
  const size_t n = 3000;
  auto facts_of = [](size_t i) {
    du::Facts f = shingled(smallest_of(100 + static_cast<uint32_t>(i)), 100 + static_cast<uint32_t>(i));
    f.text.fill(static_cast<unsigned char>(i));
    for (size_t j = 0; j < i % 20; ++j) f.h2.push_back(du::H2Book::unchecked(std::to_string(i * 100 + j)));
    if (i % 7 == 0) f.set_heads("page " + std::to_string(i), "", "");
    if (i == 1234) f.set_heads(std::string(200000, 'L'), "", "");
    return f;
  };
  du::FactsTable t(n + 5);
  for (size_t i = n; i-- > 0;)
    if (i % 3 != 1) t.put(i, facts_of(i));
  t.put(9, facts_of(11));
  for (size_t i = 0; i < n; ++i) {
    SCOPED_TRACE(i);
    const auto row = t.get(i);
    if (i % 3 == 1) {
      EXPECT_FALSE(row.has_value());
      continue;
    }
    ASSERT_TRUE(row.has_value());
    expect_row(*row, facts_of(i == 9 ? 11 : i));
  }
  EXPECT_EQ(t.size(), n + 5);
  EXPECT_FALSE(t.get(n + 4).has_value());
  EXPECT_GT(t.bytes(), 200000u);
}

}  // namespace
