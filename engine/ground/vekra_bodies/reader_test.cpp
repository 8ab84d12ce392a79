/*
 * Checks the read side of the body store against folders built in two ways. Crawl makes a store
 * through the module's own writing path, while HandStore lays out index lines and frames by hand,
 * so a test can bend single bytes or lines. Most tests write the files first and then open a
 * RawBodies, because the index is read when the reader is constructed. The rest cover the
 * stand-alone frame functions and the read-only database.
 */
#include <gtest/gtest.h>
#include <zstd.h>

#include "core/errors.h"
#include "tests/support/test_env.h"
#include "vekra_bodies/test_fixture.h"
#include "vekra_bodies/vekra_bodies.h"

namespace vekra_bodies {
namespace {

using testing::Crawl;
using testing::page;

// Makes frames with the library directly, so that a test can also get one whose header states no
// size.
std::string compress(std::string_view body, bool size_known = true) {
  ZSTD_CCtx* c = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(c, ZSTD_c_contentSizeFlag, size_known ? 1 : 0);
  std::string out(ZSTD_compressBound(body.size()), '\0');
  ZSTD_outBuffer o{out.data(), out.size(), 0};
  ZSTD_inBuffer i{body.data(), body.size(), 0};
  // Streamed without a pledged size, the header cannot record it.
  const size_t r = ZSTD_compressStream2(c, &o, &i, ZSTD_e_end);
  // 0 means the frame is complete and flushed; anything else would leave a cut frame in the store.
  EXPECT_EQ(r, 0u);
  ZSTD_freeCCtx(c);
  out.resize(o.pos);
  return out;
}

// A store made by hand: frames without a dictionary and the given index.
struct HandStore {
  std::filesystem::path run;
  std::string zst;
  std::string index;
  explicit HandStore(const std::string& name) : run(vekra_test::fresh_dir(name)) {}
  // The hash is taken from body even when another frame is passed, so a damaged or false frame can
  // be filed under a valid hash.
  std::string add(const std::string& body, std::string frame = {}) {
    if (frame.empty()) frame = compress(body);
    const std::string h = sha1_hex(body);
    // Must come before zst grows, as its present size is the new frame's offset.
    index += h + "\t" + std::to_string(zst.size()) + "\t" + std::to_string(frame.size()) + "\n";
    zst += frame;
    return h;
  }
  void write() {
    core::fs::write_atomic(run / BODIES, zst);
    core::fs::write_atomic(run / INDEX, index);
  }
};

TEST(SingleFrames, PackedBytesReadBackAndDamageReadsAsNone) {
  const std::string body = std::string(5000, 'a') + "<html>ünïcode</html>";
  const std::string frame = pack_frame(body, 10);
  EXPECT_EQ(unpack_frame(frame), body);
  // An empty body is a valid frame that states size 0, so it must come back as an empty string and
  // not as nullopt.
  EXPECT_EQ(unpack_frame(pack_frame("", 3)), "");

  // A streamed frame states no size: the store never writes one.
  std::string streamed(ZSTD_compressBound(body.size()), '\0');
  {
    ZSTD_CCtx* c = ZSTD_createCCtx();
    // With the flag off the frame itself is sound; it is refused only because decode() needs the
    // size in advance.
    ZSTD_CCtx_setParameter(c, ZSTD_c_contentSizeFlag, 0);
    streamed.resize(ZSTD_compress2(c, streamed.data(), streamed.size(), body.data(), body.size()));
    ZSTD_freeCCtx(c);
  }
  const struct {
    const char* name;
    std::string bytes;
  } damaged[] = {
      {"cut", frame.substr(0, frame.size() - 3)},
      {"bytes after the frame", frame + "x"},
      {"two frames", frame + frame},
      {"no frame", "<html>plain</html>"},
      {"nothing", ""},
      {"no stated size", streamed},
  };
  // Each case stops at a different point or for a different reason: the last two at the header,
  // the doubled and extended frames at the one-frame check. All have to end as nullopt without an
  // exception.
  for (const auto& d : damaged) EXPECT_EQ(unpack_frame(d.bytes), std::nullopt) << d.name;
}

TEST(RawBodies, FolderWithoutStoreFilesHasNoBodies) {
  const auto run = vekra_test::fresh_dir("reader_none");
  RawBodies rb(run);
  EXPECT_EQ(rb.get(sha1_hex("x")), std::nullopt);
  rb.close();
  // Closing twice is allowed, also for a reader that never opened a file.
  rb.close();
  EXPECT_EQ(rb.get(sha1_hex("x")), std::nullopt);
}

TEST(RawBodies, EmptyIndexNeverOpensTheBodiesFile) {
  const auto run = vekra_test::fresh_dir("reader_empty");
  core::fs::write_atomic(run / INDEX, "");
  // Would throw if the constructor tried to open the bodies file for an index without entries.
  RawBodies rb(run);  // no bodies.zst at all
  EXPECT_EQ(rb.size(), 0u);
  EXPECT_EQ(rb.get(sha1_hex("x")), std::nullopt);
}

TEST(RawBodies, StoresWithAndWithoutDictionaryReadBack) {
  // The two counts lie on either side of the point where a dictionary is written, so both ways of
  // decoding are run.
  for (int large : {12, 3}) {
    SCOPED_TRACE(large);
    Crawl c(vekra_test::fresh_dir("reader_roundtrip"));
    std::vector<std::string> bodies;
    for (int i = 0; i < large; ++i) bodies.push_back(page(i, 4000));
    // The explicit length of 16 is needed: the first byte is NUL, and a plain C string would end
    // there.
    bodies.push_back(std::string("\0\xff binary-ish \r\n", 16));
    for (auto& b : bodies) c.add(b);
    c.store();
    EXPECT_EQ(c.has(DICT), large >= 10);
    RawBodies rb(c.run);
    for (auto& b : bodies) {
      auto got = rb.get(sha1_hex(b));
      ASSERT_TRUE(got);
      EXPECT_EQ(*got, b);
      EXPECT_EQ(sha1_hex(*got), sha1_hex(b));
    }
    // Hashes are compared as stored.
    std::string upper = sha1_hex(bodies[0]);
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    // The lower-case hash sits among the digests while the upper-case text is looked up among the
    // other hashes, so it is not found.
    EXPECT_EQ(rb.get(upper), std::nullopt);
  }
}

TEST(RawBodies, CrlfIndexReadsAsLineFeeds) {
  HandStore s("reader_crlf");
  const std::string a = s.add("first body"), b = s.add("second body");
  std::string crlf;
  // Only the line ends change, so the offsets into the bodies file stay right.
  for (char ch : s.index) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  s.write();
  core::fs::write_atomic(s.run / INDEX, crlf);
  RawBodies rb(s.run);
  EXPECT_EQ(rb.get(a), "first body");
  EXPECT_EQ(rb.get(b), "second body");
}

TEST(RawBodies, MalformedIndexLinesMakeTheReaderThrow) {
  const std::string h = sha1_hex("x");
  // In order: a blank line, two fields, four fields, a letter as offset, a minus sign, an empty
  // offset, and a hash that is not UTF-8. The last has three proper fields, so only the UTF-8
  // check can catch it.
  for (const std::string& bad : {std::string("\n"), h + "\t0\n", h + "\t0\t1\t2\n", h + "\tx\t1\n", h + "\t0\t-1\n",
                                 h + "\t\t1\n", std::string("\xff\t0\t1\n")}) {
    SCOPED_TRACE(bad);
    HandStore s("reader_malformed");
    s.add("body");
    s.write();
    // The bad line follows a good one, which shows that one damaged line makes the whole index
    // unusable.
    core::fs::write_atomic(s.run / INDEX, s.index + bad);
    EXPECT_THROW(RawBodies{s.run}, core::Error);
  }
}

TEST(RawBodies, IndexWithLinesButNoBodiesFileThrows) {
  HandStore s("reader_nozst");
  s.add("body");
  s.write();
  std::filesystem::remove(s.run / BODIES);
  // The index has an entry, so the constructor opens the bodies file and the system's error comes
  // through.
  EXPECT_THROW(RawBodies{s.run}, std::system_error);
}

TEST(RawBodies, LaterLineOfTheSameHashCounts) {
  HandStore s("reader_dup");
  const std::string h = s.add("old copy");
  const std::string frame = compress("old copy");
  // The second copy starts where the first ends, so both lines are valid until the first frame is
  // spoiled.
  s.index += h + "\t" + std::to_string(s.zst.size()) + "\t" + std::to_string(frame.size()) + "\n";
  s.zst += frame;
  s.write();
  // The earlier line now points at bytes that are no frame: only the later
  // one can give the body.
  s.zst[0] = 'X';
  core::fs::write_atomic(s.run / BODIES, s.zst);
  EXPECT_EQ(RawBodies(s.run).get(h), "old copy");
}

TEST(RawBodies, HashesOfAnyFormAreFoundExactlyAsStored) {
  HandStore s("reader_forms");
  const std::string hex = s.add("hex body");
  // Upper-case digits are not taken as a digest, so this hash goes the way of free text such as
  // "page-7".
  std::string upper = sha1_hex("upper body");
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  const std::string frame = compress("upper body"), custom = compress("custom body");
  s.index += upper + "\t" + std::to_string(s.zst.size()) + "\t" + std::to_string(frame.size()) + "\n";
  s.zst += frame;
  s.index += "page-7\t" + std::to_string(s.zst.size()) + "\t" + std::to_string(custom.size()) + "\n";
  s.zst += custom;
  s.write();
  RawBodies rb(s.run);
  // One entry kept as a digest and two as text: size() has to add both containers.
  EXPECT_EQ(rb.size(), 3u);
  EXPECT_EQ(rb.get(hex), "hex body");
  EXPECT_EQ(rb.get(upper), "upper body");
  // Stored only in upper case, so the lower-case form of the same hash must not match.
  EXPECT_EQ(rb.get(sha1_hex("upper body")), std::nullopt);
  EXPECT_EQ(rb.get("page-7"), "custom body");
  // A hash one digit short is no digest and is compared as whole text, so it cannot match as a
  // prefix.
  EXPECT_EQ(rb.get(hex.substr(0, 39)), std::nullopt);
}

TEST(RawBodies, ReadersShareAnIndexUntilTheStoreIsRewritten) {
  HandStore s("reader_shared");
  const std::string a = s.add("first body");
  s.write();
  RawBodies first(s.run), second(s.run);
  EXPECT_EQ(first.get(a), "first body");
  EXPECT_EQ(second.get(a), "first body");
  // A new store in the same folder while the earlier readers live: a new
  // reader sees the new index, the earlier ones keep what they opened.
  HandStore t("reader_shared_new");
  // Points the second store at the first one's folder, so its write() replaces the files under the
  // open readers.
  t.run = s.run;
  const std::string b = t.add("second body, longer");
  t.write();
  RawBodies third(s.run);
  EXPECT_EQ(third.get(b), "second body, longer");
  EXPECT_EQ(third.get(a), std::nullopt);
  // The first reader still holds its own index and the descriptor it opened before the files were
  // replaced, so the old offsets keep matching the old bytes.
  EXPECT_EQ(first.get(a), "first body");
  EXPECT_EQ(first.get(b), std::nullopt);
}

TEST(RawBodies, GetAfterCloseThrowsForStoredHashOnly) {
  HandStore s("reader_close");
  const std::string h = s.add("body");
  s.write();
  RawBodies rb(s.run);
  rb.close();
  // A stored hash needs the file, so it throws; returning nullopt would wrongly say that the body
  // was never kept.
  EXPECT_THROW(rb.get(h), core::Error);
  EXPECT_EQ(rb.get(sha1_hex("other")), std::nullopt);
  rb.close();
}

// Frames that would make the reader allocate without bound or read outside
// the file are damaged frames; the reader stays usable.
TEST(RawBodies, DamagedFramesThrowAndLaterCallsWork) {
  HandStore s("reader_damaged");
  const std::string good = s.add("a good body");
  const std::string unknown = s.add("size not recorded", compress("size not recorded", false));
  std::string huge_frame;
  // Rewrite the header's content size field to claim 2^40 bytes: a frame
  // with an 8-byte size field (flag 3, single segment) in place of the real one.
  {
    const std::string body = "claims too much";
    std::string f;
    f += std::string("\x28\xB5\x2F\xFD", 4);
    // In bits this is 111 00000: the two top bits choose the 8-byte size field and the third marks
    // a single segment, so no window byte follows.
    f += static_cast<char>(0xE0);  // size field of 8 bytes, single segment, no checksum, no dictionary
    const uint64_t claim = uint64_t{1} << 40;
    for (int i = 0; i < 8; ++i) f += static_cast<char>((claim >> (8 * i)) & 0xFF);
    // For this body of 15 bytes the value is 1 + 15 * 8 = 121, stored low byte first as 79 00 00.
    const uint32_t block = 1 | (0u << 1) | (static_cast<uint32_t>(body.size()) << 3);  // last, raw
    f += static_cast<char>(block & 0xFF);
    f += static_cast<char>((block >> 8) & 0xFF);
    f += static_cast<char>((block >> 16) & 0xFF);
    f += body;
    huge_frame = f;
  }
  // Filed under the hash of the short text, though its header claims 2^40 bytes. It must be
  // refused on that claim, before memory of that size is asked for.
  const std::string huge = s.add("claims too much", huge_frame);
  const std::string two = sha1_hex("two frames");
  const std::string f1 = compress("two "), f2 = compress("frames");
  // One entry spans two sound frames, which the library would decode as "two frames" on its own;
  // the reader must still refuse it.
  s.index += two + "\t" + std::to_string(s.zst.size()) + "\t" + std::to_string(f1.size() + f2.size()) + "\n";
  s.zst += f1 + f2;
  const std::string past = sha1_hex("past the end");
  s.index += past + "\t" + std::to_string(s.zst.size() - 2) + "\t10\n";
  const std::string garbage = sha1_hex("garbage");
  // Three bytes from the start of the first frame are too few even for the magic number.
  s.index += garbage + "\t0\t3\n";

  // A valid frame of a few kilobytes that states and holds a body past the
  // crawl's body cap (though within what a frame may claim).
  const std::string over_cap = sha1_hex("over the cap");
  {
    // One byte over the limit is the smallest body that get() has to refuse.
    const std::string frame = pack_frame(std::string(BODY_CAP + 1, 'a'), 3);
    // Shows that the frame is small on disk, so the stored length could not have given the size
    // away.
    ASSERT_LT(frame.size(), 8u << 10);
    s.index += over_cap + "\t" + std::to_string(s.zst.size()) + "\t" + std::to_string(frame.size()) + "\n";
    s.zst += frame;
  }
  s.write();

  RawBodies rb(s.run);
  const std::pair<std::string, const char*> cases[] = {{unknown, "ZstdError"}, {huge, "TooLarge"},
                                                       {over_cap, "TooLarge"}, {two, "ZstdError"},
                                                       {past, "ZstdError"},    {garbage, "ZstdError"}};
  for (const auto& [h, kind] : cases) {
    SCOPED_TRACE(h);
    try {
      rb.get(h);
      // Reached only when get() returns normally, which would otherwise let the case pass
      // unnoticed.
      ADD_FAILURE() << "no error";
    } catch (const core::Error& e) {
      EXPECT_EQ(e.kind(), kind) << e.what();
    }
    // Repeated after every failure, because all calls share one decoding context and a failed
    // frame must not spoil the next.
    EXPECT_EQ(rb.get(good), "a good body");
  }
  // What a frame claims is read from its header alone.
  EXPECT_EQ(rb.claimed_size(good), std::string("a good body").size());
  // claimed_size() reports the header's figure without applying any limit, so a caller can see how
  // much a refused frame claims.
  EXPECT_EQ(rb.claimed_size(huge), uint64_t{1} << 40);
  EXPECT_EQ(rb.claimed_size(over_cap), BODY_CAP + 1);
  EXPECT_EQ(rb.claimed_size(unknown), std::nullopt);
  EXPECT_EQ(rb.claimed_size(past), std::nullopt);
  EXPECT_EQ(rb.claimed_size(sha1_hex("not stored")), std::nullopt);
}

TEST(RawBodies, FrameMadeWithDictionaryFailsWithoutIt) {
  Crawl c(vekra_test::fresh_dir("reader_nodict"));
  std::vector<std::string> hashes;
  for (int i = 0; i < 12; ++i) hashes.push_back(c.add(page(i, 4000)));
  c.store();
  // A missing dictionary is normal for a small store, so the reader still opens and the fault
  // shows only when a frame is decoded.
  std::filesystem::remove(c.run / DICT);
  RawBodies rb(c.run);
  EXPECT_THROW(rb.get(hashes[0]), core::Error);
}

TEST(Ro, OpensTheFolderDatabaseReadOnlyWhateverItsName) {
  const auto base = vekra_test::fresh_dir("reader_ro");
  // In an SQLite URI a # starts the fragment, a ? the parameters and %41 stands for "A". If the
  // path were passed on unescaped, it would open another file or ask for write access.
  const auto run = base / "crawl #1 ?mode=rw %41";
  std::filesystem::create_directories(run);
  {
    // The inner block closes the writing connection before the folder is opened read-only.
    auto db = core::sqlite::open_rw((run / "crawl.sqlite").string(), true);
    db.exec("CREATE TABLE settings(key TEXT PRIMARY KEY, value TEXT); INSERT INTO settings VALUES('a','b');");
  }
  auto db = ro(run);
  EXPECT_EQ(db.scalar<std::string>("SELECT value FROM settings WHERE key='a'"), "b");
  // A statement that changes data must fail, although the file itself was made writable.
  EXPECT_THROW(db.exec("INSERT INTO settings VALUES('c','d')"), core::sqlite::Error);

  const auto empty = base / "no database";
  std::filesystem::create_directories(empty);
  EXPECT_THROW(ro(empty), core::sqlite::Error);
  // SQLite can create a missing database when it opens one; a read-only open must throw and leave
  // the folder as it was.
  EXPECT_FALSE(std::filesystem::exists(empty / "crawl.sqlite"));
}

}  // namespace
}  // namespace vekra_bodies
