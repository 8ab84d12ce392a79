/*
 * Tests the step that moves a crawl's page bodies from the bodies_raw table into a store of zstd
 * frames, with a text index and sometimes a shared dictionary. A typical test fills a fresh crawl
 * folder, runs the store step, then compares what comes back with the map of hash to body that
 * fill returned. Many go a second round: they drop the raw table, resume the crawl, damage or
 * extend the store, and store again. expect_store is the full check of the files on disk, while
 * RawBodies checks the same bodies through the reader. The raw table matters to each recovery
 * test, since once it is retired a body can only come back out of the frames.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <algorithm>
#include <set>

#include <zdict.h>
#include <zstd.h>
#include <zstd_errors.h>

#include "core/errors.h"
#include "core/process.h"
#include "core/regex.h"
#include "tests/support/test_env.h"
#include "vekra_bodies/frames.h"
#include "vekra_bodies/test_fixture.h"
#include "vekra_bodies/vekra_bodies.h"

namespace vekra_bodies {
namespace {

using testing::Crawl;
using testing::page;

// One parsed index line: the body's SHA-1 in hex, and the byte range of its frame in the BODIES
// file.
struct Line {
  std::string hash;
  uint64_t offset, length;
};

// Parses the index strictly, so it doubles as a format check. A malformed line fails the test but
// is left out and parsing goes on; a last line without its line end stops the loop.
std::vector<Line> lines_of(const std::string& index) {
  std::vector<Line> out;
  // The numbers must be in plain decimal form: an offset may be 0 but has no leading zeros, and a
  // length is at least 1. A carriage return before the line end does not match either.
  core::regex::Regex rx(R"(^([0-9a-f]{40})\t(0|[1-9][0-9]*)\t([1-9][0-9]*)\n$)");
  size_t i = 0;
  while (i < index.size()) {
    const size_t j = index.find('\n', i);
    EXPECT_NE(j, std::string::npos) << "the last line has no line end";
    if (j == std::string::npos) break;
    const std::string line = index.substr(i, j + 1 - i);
    auto m = rx.fullmatch(line);
    EXPECT_TRUE(m) << "bad index line: " << line;
    if (m) out.push_back({m->group(1), std::stoull(m->group(2)), std::stoull(m->group(3))});
    i = j + 1;
  }
  return out;
}

// Decodes one frame alone, in a fresh context, with the dictionary when given.
std::string decode_alone(std::string_view frame, const std::string* dict) {
  // The output buffer is sized from the frame header, so each frame has to declare its content
  // size.
  const unsigned long long n = ZSTD_getFrameContentSize(frame.data(), frame.size());
  EXPECT_NE(n, ZSTD_CONTENTSIZE_UNKNOWN);
  EXPECT_NE(n, ZSTD_CONTENTSIZE_ERROR);
  std::string out(n, '\0');
  ZSTD_DCtx* d = ZSTD_createDCtx();
  const size_t r = dict ? ZSTD_decompress_usingDict(d, out.data(), out.size(), frame.data(), frame.size(),
                                                    dict->data(), dict->size())
                        : ZSTD_decompressDCtx(d, out.data(), out.size(), frame.data(), frame.size());
  ZSTD_freeDCtx(d);
  EXPECT_FALSE(ZSTD_isError(r)) << ZSTD_getErrorName(r);
  return out;
}

// Every line's frame decodes alone to the body of its hash; frames lie end to
// end from 0 to the end of the file; dictionary IDs match dict.zst.
void expect_store(const Crawl& c, const std::map<std::string, std::string>& bodies) {
  const std::string zst = c.file(BODIES), index = c.file(INDEX);
  // Whether the dictionary file exists decides how every frame is decoded below; the frames must
  // all use it or all do without.
  const std::optional<std::string> dict = c.has(DICT) ? std::optional(c.file(DICT)) : std::nullopt;
  // Zstd reports ID 0 for a frame that names no dictionary, so one comparison per frame covers
  // both kinds of store.
  const unsigned dict_id = dict ? ZDICT_getDictID(dict->data(), dict->size()) : 0;
  if (dict) {
    EXPECT_NE(dict_id, 0u);
  }
  // Where the next frame has to start. Lines of 0/120 and 120/80 move it to 120 and then 200, and
  // the file must then be exactly 200 bytes long.
  uint64_t end = 0;
  std::set<std::string> seen;
  for (const auto& l : lines_of(index)) {
    EXPECT_EQ(l.offset, end) << "frames are laid end to end";
    // Stops here on a range outside the file, because the substr below would throw or quietly give
    // a shorter view.
    ASSERT_LE(l.offset + l.length, zst.size());
    const std::string_view frame = std::string_view(zst).substr(l.offset, l.length);
    // Zstd finds the end of the first frame by itself, so equality proves that the range holds one
    // whole frame and nothing after it.
    EXPECT_EQ(ZSTD_findFrameCompressedSize(frame.data(), frame.size()), l.length);
    EXPECT_EQ(ZSTD_getDictID_fromFrame(frame.data(), frame.size()), dict_id);
    const std::string body = decode_alone(frame, dict ? &*dict : nullptr);
    EXPECT_EQ(sha1_hex(body), l.hash);
    EXPECT_TRUE(seen.insert(l.hash).second) << "hash twice: " << l.hash;
    end = l.offset + l.length;
  }
  // Bytes that no index line covers would show up here as a difference.
  EXPECT_EQ(end, zst.size());
  // Hashes are unique by the check above, so equal counts together with the lookups below mean
  // that no body is lost and no extra one is listed.
  EXPECT_EQ(seen.size(), bodies.size());
  RawBodies rb(c.run);
  for (const auto& [h, body] : bodies) EXPECT_EQ(rb.get(h), body) << h;
}

// Adds n pages numbered from `from` and returns the expected content by hash. The size asked for
// varies with the number: page 9 with size 6000 asks for 6000 + 2 * 100 = 6200. Separate calls use
// separate number ranges to get different bodies.
std::map<std::string, std::string> fill(Crawl& c, int from, int n, size_t size) {
  std::map<std::string, std::string> out;
  for (int i = from; i < from + n; ++i) {
    std::string b = page(i, size + static_cast<size_t>(i % 7) * 100);
    out[c.add(b)] = b;
  }
  return out;
}

TEST(StoreBodies, EmptyRawTableGivesEmptyStoreAndOnlyForcedProgress) {
  Crawl c(vekra_test::fresh_dir("bodies_empty"));
  std::vector<std::tuple<std::string, long long, long long, bool>> calls;
  Stored r = store_bodies(c.db, c.run, 0, [&](std::string_view s, long long d, long long o, bool f) {
    calls.emplace_back(std::string(s), d, o, f);
  }, 9);
  EXPECT_TRUE(c.has(BODIES) && c.has(INDEX));
  EXPECT_EQ(c.file(BODIES), "");
  EXPECT_EQ(c.file(INDEX), "");
  EXPECT_FALSE(c.has(DICT));
  EXPECT_FALSE(r.appended);
  EXPECT_FALSE(r.dictionary);
  EXPECT_TRUE(r.new_hashes.empty());
  using C = std::tuple<std::string, long long, long long, bool>;
  // The two equal html reports are the forced ones before and after the rows. With no rows nothing
  // comes between them, and the check stage sends just its closing report.
  EXPECT_THAT(calls, ::testing::ElementsAre(C{"html", 0, 0, true}, C{"html", 0, 0, true}, C{"check", 0, 0, true}));
}

TEST(StoreBodies, WithDictionaryEveryFrameDecodesAloneToItsBody) {
  Crawl c(vekra_test::fresh_dir("bodies_dict"));
  // Forty large bodies are well over the ten that a dictionary needs; the five small ones show
  // that short bodies are packed with it too.
  auto bodies = fill(c, 0, 40, 6000);
  auto small = fill(c, 100, 5, 400);
  bodies.insert(small.begin(), small.end());
  std::vector<std::tuple<std::string, long long, long long, bool>> calls;
  Stored r = store_bodies(c.db, c.run, c.total(), [&](std::string_view s, long long d, long long o, bool f) {
    calls.emplace_back(std::string(s), d, o, f);
  }, 9);
  ASSERT_TRUE(c.has(DICT));
  EXPECT_TRUE(r.dictionary);
  EXPECT_LE(c.file(DICT).size(), DICT_SIZE);
  EXPECT_EQ(r.bad, 0);
  EXPECT_EQ(r.new_hashes.size(), 45u);
  EXPECT_EQ(r.packed.size(), 45u);
  long long raw = 0;
  for (auto& [h, b] : bodies) raw += static_cast<long long>(b.size());
  // The raw total counts uncompressed bytes.
  EXPECT_EQ(r.raw, raw);
  expect_store(c, bodies);
  // The index lines follow the table's storage order.
  std::vector<std::string> order;
  // The map in `bodies` is sorted by hash, so the expected order has to be read from the table
  // itself.
  auto st = c.db.prepare("SELECT hash FROM bodies_raw ORDER BY rowid");
  while (st.step()) order.push_back(st.text(0));
  std::vector<std::string> lines;
  for (auto& l : lines_of(c.file(INDEX))) lines.push_back(l.hash);
  EXPECT_EQ(lines, order);
  // Progress: forced html 0 first, html per row, forced html total, checks.
  using C = std::tuple<std::string, long long, long long, bool>;
  // That makes 93 calls: index 0 opens, 1 to 45 are the html rows, 46 closes html, 47 to 91 are
  // the check rows and 92 closes the checks.
  ASSERT_EQ(calls.size(), 1u + 45 + 1 + 45 + 1);
  EXPECT_EQ(calls.front(), (C{"html", 0, 45, true}));
  EXPECT_EQ(calls[1], (C{"html", 1, 45, false}));
  EXPECT_EQ(calls[46], (C{"html", 45, 45, true}));
  EXPECT_EQ(calls[47], (C{"check", 1, 45, false}));
  EXPECT_EQ(calls.back(), (C{"check", 45, 45, true}));
}

// Pins both limits of the dictionary choice: ten bodies are enough and nine are not, and a body of
// exactly 1000 bytes does not count towards the ten.
TEST(StoreBodies, DictionaryOnlyFromTenBodiesOverOneThousandBytes) {
  struct Case {
    const char* name;
    int large;
    int exact_1000;
    bool dict;
  };
  for (const Case& k : {Case{"nine", 9, 0, false}, Case{"nine and one of exactly 1000", 9, 1, false},
                        Case{"ten", 10, 0, true}}) {
    SCOPED_TRACE(k.name);
    Crawl c(vekra_test::fresh_dir("bodies_samples"));
    auto bodies = fill(c, 0, k.large, 8000);
    // Twenty more bodies, asked for at 300 to 900 bytes, bring the total far above ten. In the
    // first two cases there must still be no dictionary, so only the large ones count.
    auto small = fill(c, 50, 20, 300);
    bodies.insert(small.begin(), small.end());
    for (int i = 0; i < k.exact_1000; ++i) {
      std::string b = page(900 + i, 100);
      // Padding with spaces gives exactly 1000 bytes, whatever length page returned.
      b.resize(1000, ' ');
      bodies[c.add(b)] = b;
    }
    Stored r = c.store();
    EXPECT_EQ(r.dictionary, k.dict);
    EXPECT_EQ(c.has(DICT), k.dict);
    EXPECT_EQ(r.bad, 0);
    expect_store(c, bodies);
  }
}

TEST(StoreBodies, TrainerFailureMeansNoDictionary) {
  Crawl c(vekra_test::fresh_dir("bodies_trainfail"));
  fill(c, 0, 12, 3000);
  const detail::Trainer fails = [](void*, size_t, const void*, const size_t*, unsigned) -> size_t {
    // Zstd returns an error as the negated code cast to size_t, so this is a value its error check
    // recognises.
    return static_cast<size_t>(-ZSTD_error_GENERIC);
  };
  // A size of 0 is not an error code, yet it must also count as having no dictionary.
  const detail::Trainer empty = [](void*, size_t, const void*, const size_t*, unsigned) -> size_t { return 0; };
  EXPECT_EQ(detail::train_dictionary(c.db, fails), std::nullopt);
  EXPECT_EQ(detail::train_dictionary(c.db, empty), std::nullopt);
  // Each sample reaches the trainer cut to SAMPLE_BYTES, at most MAX_SAMPLES of them.
  c.add(page(5000, SAMPLE_BYTES + 5000));
  // Static, so that the lambda below can write to them without a capture.
  static unsigned count;
  static size_t largest;
  const detail::Trainer looks = [](void*, size_t cap, const void*, const size_t* sizes, unsigned n) -> size_t {
    count = n;
    largest = *std::max_element(sizes, sizes + n);
    EXPECT_EQ(cap, DICT_SIZE);
    return 0;
  };
  detail::train_dictionary(c.db, looks);
  // The 12 pages from fill and the oversized one.
  EXPECT_EQ(count, 13u);
  EXPECT_EQ(largest, SAMPLE_BYTES);
  // The real trainer succeeds on the same table, so the empty results above came from the trainers
  // and not from a lack of samples.
  auto d = detail::train_dictionary(c.db, ZDICT_trainFromBuffer);
  ASSERT_TRUE(d);
  EXPECT_LE(d->size(), DICT_SIZE);
}

TEST(StoreBodies, AppendKeepsOldLinesAndDictionaryAndStoresOnlyNewBodies) {
  for (bool with_dict : {true, false}) {
    SCOPED_TRACE(with_dict ? "with dictionary" : "without dictionary");
    Crawl c(vekra_test::fresh_dir("bodies_append"));
    // Thirty bodies are enough for a dictionary and five are too few, which gives the two kinds of
    // store to append to.
    auto bodies = fill(c, 0, with_dict ? 30 : 5, 5000);
    c.store();
    // Drops the first round's raw copies, so the second store call is given only the bodies added
    // after resume.
    retire_raw(c.db);
    const std::string index1 = c.file(INDEX), zst1 = c.file(BODIES);
    const std::optional<std::string> dict1 = c.has(DICT) ? std::optional(c.file(DICT)) : std::nullopt;
    EXPECT_EQ(dict1.has_value(), with_dict);

    // The resumed crawl fetches 30 new pages and three old ones again.
    c.resume();
    // These thirty would be enough to train a dictionary. In the case without one, the check on
    // dict1 below shows that appending does not start to use one.
    auto more = fill(c, 1000, 30, 7000);
    // The same page numbers and sizes as the first fill, so the bytes and hashes are the same and
    // nothing new is stored for them.
    for (int i = 0; i < 3; ++i) c.add(page(i, 5000 + static_cast<size_t>(i % 7) * 100));
    long long progress = 0;
    Stored r = store_bodies(c.db, c.run, c.total(), [&](std::string_view s, long long, long long, bool f) {
      if (s == "html" && !f) ++progress;
    }, 3);
    EXPECT_TRUE(r.appended);
    EXPECT_EQ(progress, 33) << "a body stored already still counts";
    EXPECT_EQ(r.new_hashes.size(), 30u);
    EXPECT_EQ(r.bad, 0);
    const std::string index2 = c.file(INDEX), zst2 = c.file(BODIES);
    EXPECT_EQ(index2.substr(0, index1.size()), index1);
    EXPECT_EQ(zst2.substr(0, zst1.size()), zst1);
    // New frames start exactly where the old file ended.
    EXPECT_EQ(lines_of(index2.substr(index1.size())).front().offset, zst1.size());
    EXPECT_EQ(c.has(DICT) ? std::optional(c.file(DICT)) : std::nullopt, dict1) << "never retrained";
    bodies.insert(more.begin(), more.end());
    expect_store(c, bodies);
  }
}

// Damaged indexes of a complete store, with the bodies still in bodies_raw
// or with bodies_raw already dropped: every body comes back either way.
TEST(StoreBodies, DamagedIndexIsRecoveredWithoutLoss) {
  struct Case {
    const char* name;
    std::function<void(Crawl&)> damage;
    bool raw_kept;
  };
  // Turns a function on the index text into a damage step that rewrites the file. The function is
  // captured by value because the step runs later, from the table of cases.
  auto edit_index = [](std::function<std::string(std::string)> f) {
    return [f](Crawl& c) { core::fs::write_atomic(c.run / INDEX, f(c.file(INDEX))); };
  };
  // Gives the start of the second line and the position just after its line end, so b - 1 is the
  // line end itself.
  auto second_line = [](const std::string& s) {
    const size_t a = s.find('\n') + 1, b = s.find('\n', a) + 1;
    return std::pair{a, b};
  };
  const std::vector<Case> cases = {
      {"a line of two fields", edit_index([&](std::string s) {
         auto [a, b] = second_line(s);
         // Cuts from the last tab up to the line end, which leaves only the hash and the offset.
         return s.replace(s.rfind('\t', b - 1), b - 1 - s.rfind('\t', b - 1), "");
       }), true},
      {"a non-digit offset", edit_index([&](std::string s) {
         auto [a, b] = second_line(s);
         // The hash takes 40 characters and the tab one, so a + 41 is the first digit of the
         // offset.
         s[a + 41] = 'x';
         return s;
       }), true},
      {"a frame past the end", edit_index([&](std::string s) { return s + std::string(40, 'e') + "\t0\t99999999\n"; }),
       true},
      {"a wrong length in a well-formed line", edit_index([&](std::string s) {
         auto [a, b] = second_line(s);
         const size_t t = s.rfind('\t', b - 1);
         // Replaces only the digits of the length. The line still parses, so the fault can be
         // noticed only by looking at the frame.
         return s.replace(t + 1, b - 1 - t - 1, "7");
       }), true},
      {"every line bad, raw copies gone", edit_index([](std::string s) {
         for (char& ch : s)
           if (ch == '\t') ch = ' ';
         return s;
       }), false},
      {"a second line cut short, raw copies gone", edit_index([&](std::string s) {
         auto [a, b] = second_line(s);
         // Thirty characters are less than a whole hash, so this line cannot even say which body
         // it meant.
         return s.replace(a, b - a, s.substr(a, 30) + "\n");
       }), false},
      {"no index, raw copies gone", [](Crawl& c) { std::filesystem::remove(c.run / INDEX); }, false},
      {"an empty index, raw copies gone", edit_index([](std::string) { return std::string(); }), false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Crawl c(vekra_test::fresh_dir("bodies_damaged"));
    auto bodies = fill(c, 0, 20, 4000);
    c.store();
    const std::string zst1 = c.file(BODIES);
    // With the raw copies gone, the frames in the BODIES file are the only source left for the
    // bodies.
    if (!k.raw_kept) {
      retire_raw(c.db);
      c.resume();
    }
    k.damage(c);
    Stored r = c.store();
    EXPECT_TRUE(r.appended);
    EXPECT_EQ(r.bad, 0);
    // The frames can still be decoded, so the store is repaired in place and no file is moved
    // away.
    EXPECT_TRUE(r.set_aside.empty());
    EXPECT_EQ(c.file(BODIES).substr(0, zst1.size()), zst1) << "old frames are never truncated";
    RawBodies rb(c.run);
    for (const auto& [h, body] : bodies) EXPECT_EQ(rb.get(h), body) << h;
    // Also rules out leftovers, such as the made-up hash of e's from the case with a frame past
    // the end.
    EXPECT_EQ(rb.size(), bodies.size());
  }
}

TEST(StoreBodies, CutFrameAtTheEndIsSkippedAndLaterFramesFound) {
  Crawl c(vekra_test::fresh_dir("bodies_cutframe"));
  auto bodies = fill(c, 0, 12, 3000);
  c.store();
  retire_raw(c.db);
  // An interrupted finish: half a frame, then a later finish's frames, and
  // no index line for any of them.
  const std::string zst1 = c.file(BODIES);
  const auto first = lines_of(c.file(INDEX)).front();
  {
    std::ofstream f(c.run / BODIES, std::ios::binary | std::ios::app);
    // The first half of a real frame: it begins like a good one and breaks off, so a search for
    // frames has to get past it.
    f << zst1.substr(first.offset, first.length / 2);
  }
  c.resume();
  auto more = fill(c, 500, 5, 3000);
  c.store();  // appends after the half frame
  retire_raw(c.db);
  c.resume();
  // With neither an index nor raw copies, the bodies can be found only by searching the BODIES
  // file for frames.
  std::filesystem::remove(c.run / INDEX);
  Stored r = c.store();
  // The 12 bodies before the half frame and the 5 after it.
  EXPECT_EQ(r.recovered, 17);
  bodies.insert(more.begin(), more.end());
  RawBodies rb(c.run);
  for (const auto& [h, body] : bodies) EXPECT_EQ(rb.get(h), body) << h;
}

// The raw table is not retired here, so the whole store can be built again from it although every
// frame is gone.
TEST(StoreBodies, MissingBodiesFileSetsTheOldIndexAside) {
  Crawl c(vekra_test::fresh_dir("bodies_nozst"));
  auto bodies = fill(c, 0, 12, 3000);
  c.store();
  const std::string index1 = c.file(INDEX);
  std::filesystem::remove(c.run / BODIES);
  Stored r = c.store();
  EXPECT_FALSE(r.appended);
  EXPECT_EQ(core::fs::read_file(c.run / "bodies.index.old"), index1);
  EXPECT_FALSE(c.has("dict.zst.old")) << "a dictionary without frames is not kept";
  EXPECT_TRUE(r.dictionary) << "chosen again from the samples";
  expect_store(c, bodies);
}

TEST(StoreBodies, UndecodableFramesAreSetAsideNotTruncated) {
  Crawl c(vekra_test::fresh_dir("bodies_aside"));
  // Twelve bodies of this size are enough for a dictionary, which the frames then depend on.
  auto bodies = fill(c, 0, 12, 3000);
  c.store();
  const std::string zst1 = c.file(BODIES);
  // Without their dictionary no frame can be read, and no line survives.
  std::filesystem::remove(c.run / DICT);
  core::fs::write_atomic(c.run / INDEX, "garbage\n");
  Stored r = c.store();
  EXPECT_FALSE(r.appended);
  EXPECT_EQ(core::fs::read_file(c.run / "bodies.zst.old"), zst1);
  EXPECT_EQ(core::fs::read_file(c.run / "bodies.index.old"), "garbage\n");
  expect_store(c, bodies);
  // A second time the next free names are used.
  core::fs::write_atomic(c.run / INDEX, "garbage again\n");
  // The rebuilt store has trained a dictionary of its own from the same 12 bodies, so removing it
  // makes the new frames unreadable as well.
  std::filesystem::remove(c.run / DICT);
  r = c.store();
  EXPECT_TRUE(c.has("bodies.index.old2"));
  EXPECT_TRUE(c.has("bodies.zst.old2"));
}

TEST(StoreBodies, LastLineWithoutItsLineEndIsEndedBeforeAppending) {
  Crawl c(vekra_test::fresh_dir("bodies_noeol"));
  auto bodies = fill(c, 0, 5, 3000);
  c.store();
  retire_raw(c.db);
  std::string index = c.file(INDEX);
  // Without a line end the first appended line would run on from the last old one and spoil both.
  // The raw copies are retired, so that old body could not simply be stored again.
  index.pop_back();
  core::fs::write_atomic(c.run / INDEX, index);
  c.resume();
  auto more = fill(c, 300, 2, 3000);
  Stored r = c.store();
  EXPECT_EQ(r.new_hashes.size(), 2u);
  // Five old lines and two new ones, each of which parses on its own.
  EXPECT_EQ(lines_of(c.file(INDEX)).size(), 7u);
  bodies.insert(more.begin(), more.end());
  expect_store(c, bodies);
}

TEST(StoreBodies, DictionaryLeftWithoutFramesIsChosenAgain) {
  // A finish killed after training, before any frame reached the disk.
  Crawl c(vekra_test::fresh_dir("bodies_lonedict"));
  // Four bodies are too few to train from, so the old dictionary file has to go without a new one
  // taking its place.
  auto bodies = fill(c, 0, 4, 3000);
  core::fs::write_atomic(c.run / DICT, "not a dictionary");
  core::fs::write_atomic(c.run / BODIES, "");
  core::fs::write_atomic(c.run / INDEX, "");
  Stored r = c.store();
  EXPECT_FALSE(r.dictionary);
  // If the file stayed, expect_store would take it for the dictionary of the frames and fail.
  EXPECT_FALSE(c.has(DICT));
  EXPECT_TRUE(r.set_aside.empty());
  expect_store(c, bodies);
}

TEST(StoreBodies, CrlfIndexIsKeptAsItIs) {
  Crawl c(vekra_test::fresh_dir("bodies_crlf"));
  auto bodies = fill(c, 0, 12, 3000);
  c.store();
  retire_raw(c.db);
  std::string crlf;
  for (char ch : c.file(INDEX)) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  core::fs::write_atomic(c.run / INDEX, crlf);
  c.resume();
  auto more = fill(c, 300, 3, 3000);
  Stored r = c.store();
  // The lines are accepted with their carriage returns, so there is no need to search the frames
  // for lost bodies.
  EXPECT_EQ(r.recovered, 0);
  EXPECT_EQ(r.new_hashes.size(), 3u);
  EXPECT_EQ(c.file(INDEX).substr(0, crlf.size()), crlf);
  bodies.insert(more.begin(), more.end());
  // Checked through the reader alone, because lines_of does not accept a carriage return.
  RawBodies rb(c.run);
  for (const auto& [h, body] : bodies) EXPECT_EQ(rb.get(h), body);
}

TEST(StoreBodies, UnreadableIndexExitsWithTheMessageAndChangesNothing) {
  struct Case {
    const char* name;
    std::function<void(Crawl&)> make;
    const char* kind;
  };
  const std::vector<Case> cases = {
      {"bytes that are not UTF-8",
       [](Crawl& c) { core::fs::write_atomic(c.run / INDEX, c.file(INDEX) + "\xff\xfe\t1\t2\n"); },
       "UnicodeDecodeError"},
      {"a folder in its place",
       [](Crawl& c) {
         std::filesystem::remove(c.run / INDEX);
         std::filesystem::create_directory(c.run / INDEX);
       },
       "OSError"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Crawl c(vekra_test::fresh_dir("bodies_unreadable"));
    fill(c, 0, 12, 3000);
    c.store();
    k.make(c);
    // One body that is not stored yet, so the failing run has work it could lose.
    c.add(page(777, 5000));
    std::map<std::string, std::string> before;
    // Takes the name and bytes of each regular file, to show that nothing is changed, added or
    // removed. The database is left out and is checked through its row total instead.
    for (auto& e : std::filesystem::directory_iterator(c.run))
      if (e.is_regular_file() && e.path().filename() != "crawl.sqlite")
        before[e.path().filename()] = core::fs::read_file(e.path());
    const long long total = c.total();
    std::vector<std::string> saves;
    // The guard turns the exit request into a return code. The lambda would return 0 if the store
    // call came back normally, so a 1 shows that it did not.
    int code = core::run_guarded("vekra_crawl", [&] {
      store_bodies(c.db, c.run, total, [&](std::string_view s, long long, long long, bool) { saves.emplace_back(s); }, 3);
      return 0;
    });
    EXPECT_EQ(code, 1);
    try {
      // Runs again without the guard, to read the message that goes with the code.
      store_bodies(c.db, c.run, total, {}, 3);
      ADD_FAILURE() << "no exit";
    } catch (const core::ExitRequest& e) {
      EXPECT_EQ(e.code, 1);
      EXPECT_EQ(e.message, std::string("the stored page bodies could not be read back (") + k.kind +
                               "): the store was left as it was");
    }
    std::map<std::string, std::string> after;
    for (auto& e : std::filesystem::directory_iterator(c.run))
      if (e.is_regular_file() && e.path().filename() != "crawl.sqlite")
        after[e.path().filename()] = core::fs::read_file(e.path());
    EXPECT_EQ(after, before);
    EXPECT_EQ(c.total(), total) << "bodies_raw is kept";
    // Only the opening report was sent: the run stopped before it handled the first row.
    EXPECT_EQ(saves, std::vector<std::string>{"html"});
  }
}

TEST(StoreBodies, KeptLinesAreCheckedAgainstTheRawCopies) {
  Crawl c(vekra_test::fresh_dir("bodies_verify"));
  auto bodies = fill(c, 0, 12, 3000);
  c.store();
  // A kept line that points at another body's frame (a well-formed lie).
  auto ls = lines_of(c.file(INDEX));
  std::string index;
  for (size_t i = 0; i < ls.size(); ++i) {
    // The first hash gets the second line's range. The line parses and its frame decodes, so only
    // a comparison with the raw copy shows that the body is the wrong one.
    const auto& src = i == 0 ? ls[1] : ls[i];
    index += ls[i].hash + "\t" + std::to_string(src.offset) + "\t" + std::to_string(src.length) + "\n";
  }
  core::fs::write_atomic(c.run / INDEX, index);
  Stored r = c.store();
  // Just the misdirected body is stored again; the other eleven lines stay valid.
  EXPECT_EQ(r.new_hashes, std::vector<std::string>{ls[0].hash});
  EXPECT_EQ(r.bad, 0);
  EXPECT_EQ(RawBodies(c.run).get(ls[0].hash), bodies[ls[0].hash]);
}

TEST(StoreBodies, RetireRawDropsTheTableAndCommits) {
  Crawl c(vekra_test::fresh_dir("bodies_retire"));
  fill(c, 0, 3, 2000);
  c.store();
  // Leaves a transaction open with a change in it, so retire_raw has to commit that work along
  // with its own.
  c.db.exec("BEGIN");
  c.db.exec("CREATE TABLE t(x)");
  retire_raw(c.db);
  EXPECT_TRUE(c.db.autocommit());
  // A second connection sees committed changes only, so it shows that both the drop and the new
  // table are final.
  auto other = core::sqlite::open_ro((c.run / "crawl.sqlite").string());
  EXPECT_FALSE(other.table_exists("bodies_raw"));
  EXPECT_TRUE(other.table_exists("t"));
}

TEST(StoreBodies, FrameDecodesWithTheZstdProgramAndItsDictionary) {
  if (!core::process::which("zstd")) GTEST_SKIP() << "no zstd program";
  Crawl c(vekra_test::fresh_dir("bodies_cli"));
  auto bodies = fill(c, 0, 15, 5000);
  c.store(9);
  // A frame from the middle of the file, so a mistake in the offsets would show.
  const auto l = lines_of(c.file(INDEX)).at(7);
  core::fs::write_atomic(c.run / "one.zst", c.file(BODIES).substr(l.offset, l.length));
  core::process::Options o;
  // The program writes the decoded body to standard output, where it is compared byte for byte.
  o.argv = {"zstd", "-q", "-D", (c.run / DICT).string(), "-d", "-c", (c.run / "one.zst").string()};
  const auto res = core::process::run(o);
  EXPECT_EQ(res.code, 0) << res.err;
  EXPECT_EQ(res.out, bodies.at(l.hash));
}

// A finish killed while it writes leaves the marker and a half-written
// store; the next finish completes the store and removes the marker.
TEST(StoreBodies, FinishKilledMidWriteIsCompletedByTheNext) {
  Crawl c(vekra_test::fresh_dir("bodies_crash"));
  // Enough data for some frames to have reached the disk by row 300, which the size check after
  // the kill relies on.
  auto bodies = fill(c, 0, 400, 20000);
  const long long total = c.total();
  const std::string db_path = (c.run / "crawl.sqlite").string();
  // An SQLite connection must not be carried across a fork, so it is closed first and each process
  // opens its own.
  c.db.close();
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    auto db = core::sqlite::open_rw(db_path);
    mark_saving(c.run, getpid());
    store_bodies(db, c.run, total, [](std::string_view s, long long done, long long, bool) {
      if (s == "html" && done == 300) _exit(9);  // as a kill: buffers are lost
    }, 3);
    // Reached only if the kill did not happen. It ends the child here, so it does not go on to run
    // the rest of the tests; the parent tells the cases apart by 0 and 9.
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 9);
  c.db = core::sqlite::open_rw(db_path);

  ASSERT_TRUE(c.has(SAVING)) << "the marker outlives the failed finish";
  EXPECT_EQ(c.file(SAVING), std::to_string(pid));
  EXPECT_GT(c.file(BODIES).size(), 0u);
  {
    // What readers see meanwhile: whatever the index names, or nothing.
    RawBodies rb(c.run);
    EXPECT_LT(rb.size(), bodies.size());
  }
  mark_saving(c.run, getpid());
  // A marker left by a dead process is overwritten with the new process number.
  EXPECT_EQ(c.file(SAVING), std::to_string(getpid()));
  // The killed run never reached retire_raw, so bodies whose frames were lost are still in the raw
  // table.
  Stored r = c.store();
  EXPECT_EQ(r.bad, 0);
  EXPECT_GT(r.recovered, 0) << "frames written before the kill are found again";
  // Counts the recovered bodies as well as those packed in this run.
  EXPECT_EQ(r.packed.size(), bodies.size());
  clear_saving(c.run);
  EXPECT_FALSE(c.has(SAVING));
  // Clearing a second time, with no marker there, must do no harm.
  clear_saving(c.run);
  RawBodies rb(c.run);
  for (const auto& [h, body] : bodies) EXPECT_EQ(rb.get(h), body) << h;
}

}  // namespace
}  // namespace vekra_bodies
