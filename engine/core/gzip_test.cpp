#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <system_error>

#include "core/errors.h"
#include "core/gzip.h"

namespace {

TEST(Gzip, RoundTripsAndReadsMembersInARow) {
  std::string big;
  for (int i = 0; i < 200000; ++i) big += "line " + std::to_string(i) + "\n";
  for (const std::string& s : {std::string(), std::string("a"), big}) {
    const std::string gz = core::gzip::gzip(s);
    EXPECT_EQ(gz.substr(0, 2), "\x1f\x8b");
    EXPECT_EQ(core::gzip::gunzip(gz), s);
  }
  EXPECT_EQ(core::gzip::gunzip(core::gzip::gzip("ab") + core::gzip::gzip("cd")), "abcd");
  EXPECT_LT(core::gzip::gzip(big, 9).size(), core::gzip::gzip(big, 1).size());
}

TEST(Gzip, DamagedShortAndOversizedStreamsFail) {
  const std::string gz = core::gzip::gzip(std::string(100000, 'x'));
  std::string bad = gz;
  bad[bad.size() - 6] = static_cast<char>(bad[bad.size() - 6] ^ 1);  // the checksum
  for (const std::string& s : {bad, gz.substr(0, gz.size() / 2), std::string("not gzip"), std::string()})
    EXPECT_THROW(core::gzip::gunzip(s), core::Error) << s.size();
  try {
    core::gzip::gunzip(gz, 1000);
    ADD_FAILURE() << "no cap";
  } catch (const core::Error& e) {
    EXPECT_EQ(e.kind(), "TooLarge");
  }
}

// Pieces of any size make the very bytes of the one-call form: a pack's
// gzip is written piece by piece and must not change with the cutting.
TEST(Gzip, WriterBytesDoNotDependOnThePieces) {
  std::mt19937 rng(7);
  std::string text;  // repetitive like a pack, with runs that do not repeat
  for (int i = 0; i < 60000; ++i)
    text += R"({"check_id":"BC-)" + std::to_string(i % 60) + R"(","url":"https://site.test/p/)" +
            std::to_string(rng() % 5000) + R"(","severity":"review"},)";
  std::string noise(300000, '\0');
  for (auto& c : noise) c = static_cast<char>(rng());
  for (const std::string& input : {std::string(), std::string("x"), text, noise + text + noise}) {
    for (int level : {1, 6, 9}) {
      const std::string whole = core::gzip::gzip(input, level);
      for (size_t cut : {size_t{1} << 20, size_t{65536}, size_t{4093}, size_t{1}}) {
        if (cut == 1 && input.size() > 100000) continue;
        core::gzip::Writer w(level);
        for (size_t at = 0; at < input.size(); at += cut) w.add(std::string_view(input).substr(at, cut));
        EXPECT_EQ(w.finish(), whole) << "size " << input.size() << ", level " << level << ", pieces of " << cut;
      }
    }
  }
  core::gzip::Writer w;
  w.add("ab");
  EXPECT_EQ(core::gzip::gunzip(w.finish()), "ab");
  EXPECT_THROW(w.add("c"), core::Error);
}

}  // namespace

namespace {

// The streamed reader hands out pieces as they inflate and stops where the
// caller says, so a stream far larger than the caller wants is never held.
TEST(Gzip, StreamedReaderStopsWhereTheCallerSays) {
  std::string big;
  for (int i = 0; i < 300000; ++i) big += "<loc>https://s.test/" + std::to_string(i) + "</loc>\n";
  const std::string gz = core::gzip::gzip(big.substr(0, 1000)) + core::gzip::gzip(big.substr(1000));
  std::string joined;
  size_t pieces = 0;
  EXPECT_EQ(core::gzip::inflate_stream(gz, [&](std::string_view p) {
              joined.append(p);
              ++pieces;
              return true;
            }),
            big.size());
  EXPECT_EQ(joined, big);  // two members read as one stream
  EXPECT_GT(pieces, 2u);

  size_t seen = 0;
  core::gzip::inflate_stream(gz, [&](std::string_view p) {
    seen += p.size();
    return seen < 70000;
  });
  EXPECT_LT(seen, 70000u + (1u << 16));  // stopped after the piece that reached it

  struct Case {
    const char* name;
    size_t n;
    size_t want;
  } cases[] = {{"none", 0, 0}, {"inside the first member", 10, 10}, {"across members", 5000, 5000},
               {"all of it", big.size(), big.size()}, {"more than it holds", big.size() + 9, big.size()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(core::gzip::gunzip_head(gz, c.n), big.substr(0, c.want));
  }
  // A stream cut short past the point read gives the head; damage before it fails.
  const std::string cut = gz.substr(0, gz.size() - 100);
  EXPECT_EQ(core::gzip::gunzip_head(cut, 1000), big.substr(0, 1000));
  EXPECT_THROW(core::gzip::gunzip_head(cut, big.size()), core::Error);
  EXPECT_THROW(core::gzip::gunzip_head(std::string("\x1f\x8bnot really"), 10), core::Error);
}

}  // namespace

namespace {

// The file reader gives the same bytes as gunzip, however small the pieces
// it is asked for, across members, and fails as gunzip does on damage.
TEST(Gzip, FileReaderInflatesAsItReads) {
  const auto dir = std::filesystem::temp_directory_path() / ("gzip-file-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::string big;
  for (long long i = 0; i < 300000; ++i) big += "line " + std::to_string(i * 7919 % 100003) + "\n";
  const std::string gz = core::gzip::gzip(big) + core::gzip::gzip("tail");
  std::string bad = gz;
  bad[bad.size() / 3] = static_cast<char>(bad[bad.size() / 3] ^ 0x55);
  auto write = [&](const char* name, const std::string& bytes) {
    std::ofstream(dir / name, std::ios::binary) << bytes;
    return (dir / name).string();
  };
  auto read_all = [](const std::string& path, std::size_t piece) {
    core::gzip::FileReader r(path);
    std::string out, buf(piece, '\0');
    while (std::size_t n = r.read(buf.data(), piece)) out.append(buf, 0, n);
    return out;
  };
  const std::string whole = write("whole.gz", gz);
  for (std::size_t piece : {std::size_t{1} << 16, std::size_t{7}}) EXPECT_EQ(read_all(whole, piece), big + "tail");
  for (const auto& [name, bytes] : std::vector<std::pair<const char*, std::string>>{
           {"cut.gz", gz.substr(0, gz.size() / 2)}, {"bad.gz", bad}, {"empty.gz", ""}, {"plain.gz", "plain"}}) {
    SCOPED_TRACE(name);
    EXPECT_THROW(read_all(write(name, bytes), 4096), core::Error);
  }
  EXPECT_THROW(core::gzip::FileReader((dir / "none.gz").string()), std::system_error);
  std::filesystem::remove_all(dir);
}

}  // namespace
