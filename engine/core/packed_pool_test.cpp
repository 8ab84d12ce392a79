#include "core/packed_pool.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using core::text::PackedPool;

// A text of about n bytes that differs from its neighbours and compresses
// as finding texts do (repeated words, a number of its own).
std::string text_of(size_t i, size_t n) {
  std::string t = "page " + std::to_string(i) + ": ";
  while (t.size() < n) t += "the link to https://site.test/guides/" + std::to_string(i % 97) + " reads ";
  t.resize(n);
  return t;
}

// Texts that fill many blocks, end a block exactly, outgrow one alone and
// are empty; each read back, in order and out of it (more blocks than the
// pool keeps unpacked), gives its bytes, and adding it again its number.
TEST(PackedPool, EveryTextReadsBackWhateverBlockHoldsIt) {
  PackedPool pool;
  std::vector<std::string> texts;
  std::vector<uint32_t> numbers;
  auto add = [&](std::string t) {
    numbers.push_back(pool.add(t));
    texts.push_back(std::move(t));
  };
  add("");
  for (size_t i = 0; i < 4000; ++i) add(text_of(i, 20 + i % 180));
  add(std::string(65536, 'x'));    // a block of its own
  add(text_of(5000, 70000));       // longer than a block
  add(text_of(5001, 65536 - 40));  // nearly a block: seals the one before
  for (size_t i = 4000; i < 30000; ++i) add(text_of(i, 20 + i % 180));
  add("");

  EXPECT_EQ(pool.size(), texts.size() - 1);  // the empty text once
  for (size_t i = 0; i < texts.size(); ++i) ASSERT_EQ(pool[numbers[i]], texts[i]) << i;
  // Each read a tenth of the texts past the last: it cycles through more
  // blocks than the pool keeps unpacked, so nearly every read unpacks one.
  const size_t stride = texts.size() / 10 + 1;
  for (size_t from = 0; from < stride; ++from)
    for (size_t i = from; i < texts.size(); i += stride) ASSERT_EQ(pool[numbers[i]], texts[i]) << i;
  for (size_t i = texts.size(); i-- > 0;) ASSERT_EQ(pool.add(texts[i]), numbers[i]) << i;
  EXPECT_EQ(pool.size(), texts.size() - 1);
  // Packed, the pool holds well under the texts' bytes, its index and
  // unpacked copies counted.
  size_t raw = 0;
  for (const auto& t : texts) raw += t.size();
  EXPECT_LT(pool.bytes(), raw / 2) << raw;
}

TEST(PackedPool, TheEmptyTextIsAnEmptyBufferNotANullView) {
  PackedPool pool;
  const uint32_t n = pool.add("");
  EXPECT_NE(pool[n].data(), nullptr);
  EXPECT_EQ(pool[n].size(), 0u);
  EXPECT_EQ(pool.add(std::string_view()), n);
}

}  // namespace
