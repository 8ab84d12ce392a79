// The body store on a crawl of 20,000 generated pages built from a few site
// templates, as a real site's pages are: how fast the finish stores them
// (training, compression, sync and read-back check), how fast they read
// back one by one and all in a row, and how small the store gets against
// the raw bodies and against the baseline of the same bodies compressed one
// by one at the same level without a dictionary.
//
// The level is the crawler's: VEKRA_ZST_LEVEL, 9 when unset.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zstd.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/sqlite.h"
#include "vekra_bodies/frames.h"
#include "vekra_bodies/vekra_bodies.h"
#include <zdict.h>
#include "vekra_crawl/crawl_state.h"

namespace {

constexpr int PAGES = 20'000;

// A pseudo-word vocabulary, so that page text is text-like but varied.
const std::vector<std::string>& vocabulary() {
  // Built once, on first use, from a fixed seed, so every run has the same words. Callers index it
  // directly and must stay below 3,000.
  static const std::vector<std::string> v = [] {
    std::mt19937 g(7);
    const char* syl[] = {"ka", "ro", "mi", "ten", "sho", "ver", "la", "ne", "dor", "pi", "qua", "zu", "ble", "ant", "ex"};
    std::vector<std::string> out;
    for (int i = 0; i < 3000; ++i) {
      std::string w;
      // One to four syllables a word. About a quarter of the words are a single syllable out of
      // 15, so the list holds duplicates.
      const int n = 1 + static_cast<int>(g() % 4);
      for (int k = 0; k < n; ++k) w += syl[g() % 15];
      out.push_back(w);
    }
    return out;
  }();
  return v;
}

// The shared chrome of one template: head with inline styles and scripts,
// a menu of many links, and a footer.
std::string chrome_head(int t) {
  std::string s = "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\">"
                  "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
                  "<link rel=\"stylesheet\" href=\"/static/css/site.min.css?v=3.2." + std::to_string(t) + "\">"
                  "<style>";
  // Class names carry the template number: template 2 defines c200 to c259, the range make_page
  // draws its paragraph classes from. The colour stays six digits long, from 100000 to 102183.
  for (int i = 0; i < 60; ++i)
    s += ".c" + std::to_string(t * 100 + i) + "{margin:" + std::to_string(i % 9) + "px;padding:0 " +
         std::to_string(i % 5) + "em;color:#" + std::to_string(100000 + i * 37 % 899999) + "}";
  s += "</style><script type=\"application/ld+json\">{\"@context\":\"https://schema.org\",\"@type\":\"Organization\","
       "\"name\":\"Example Outfitters\",\"url\":\"https://shop.example/\",\"logo\":\"https://shop.example/logo.png\"}"
       "</script></head><body class=\"tpl-" + std::to_string(t) + "\"><header><nav class=\"mainnav\"><ul>";
  // The stride of 7 is larger than the highest template number, 3, so no two templates use the
  // same vocabulary index in their menus. The highest index is 79 * 7 + 3 = 556.
  for (int i = 0; i < 80; ++i)
    s += "<li class=\"menu-item\"><a href=\"/category/" + vocabulary()[i * 7 + t] + "/\">" + vocabulary()[i * 7 + t] +
         "</a></li>";
  return s + "</ul></nav></header><main>";
}

std::string chrome_foot(int t) {
  std::string s = "</main><footer class=\"sitefooter\"><div class=\"cols\">";
  // Unlike the menus, the footers nearly coincide: template 0 uses words 500 to 529 and template 1
  // words 501 to 530, so 29 of the 30 links are the same.
  for (int i = 0; i < 30; ++i)
    s += "<a href=\"/help/" + vocabulary()[500 + i + t] + "\">" + vocabulary()[500 + i + t] + "</a>";
  return s + "</div><p>&copy; Example Outfitters. All rights reserved.</p></footer>"
             "<script src=\"/static/js/app.min.js\" defer></script></body></html>\n";
}

// Puts varied text between the head and foot of one of four templates. The chrome is made once and
// copied into each page, which gives the pages the long common parts a dictionary can exploit.
std::string make_page(int n) {
  static const std::vector<std::pair<std::string, std::string>> chrome = [] {
    std::vector<std::pair<std::string, std::string>> c;
    for (int t = 0; t < 4; ++t) c.emplace_back(chrome_head(t), chrome_foot(t));
    return c;
  }();
  // The seed depends on n alone, so a page can be made again without the ones before it. The
  // unsigned product wraps, and as the multiplier is odd, different page numbers still get
  // different seeds.
  std::mt19937 g(static_cast<unsigned>(n) * 2654435761u);
  const int t = n % 4;
  std::string s = chrome[t].first;
  s += "<h1>" + vocabulary()[g() % 3000] + " " + vocabulary()[g() % 3000] + "</h1>";
  // Between 4 and 43 paragraphs of 20 to 79 words each, so page sizes vary widely around the fixed
  // chrome.
  const int paras = 4 + static_cast<int>(g() % 40);
  for (int p = 0; p < paras; ++p) {
    s += "<p class=\"c" + std::to_string(t * 100 + static_cast<int>(g() % 60)) + "\">";
    const int words = 20 + static_cast<int>(g() % 60);
    for (int w = 0; w < words; ++w) {
      // Taking the lower of two draws favours the start of the vocabulary, so some words are much
      // more frequent than others, as in real text.
      s += vocabulary()[std::min<unsigned>(g() % 3000, g() % 3000)];
      s += w % 11 == 10 ? ". " : " ";
    }
    s += "</p>";
    if (p % 5 == 0)
      s += "<a class=\"card\" href=\"/product/" + std::to_string(g() % 100000) + "\">" + vocabulary()[g() % 3000] + "</a>";
  }
  return s + chrome[t].second;
}

// The raw bodies shared by all benchmarks, in a scratch folder that lives as long as the object.
// The hashes keep insertion order, and raw is the size in bytes of the bodies behind them, the
// base of every rate and percentage.
struct Fixture {
  std::filesystem::path dir;
  std::filesystem::path db_path;
  std::vector<std::string> hashes;
  long long raw = 0;
  int level = 9;

  Fixture() {
    level = vekra_crawl::Process().zst_level;
    dir = std::filesystem::temp_directory_path() / ("vekra_bench_bodies_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    db_path = dir / "raw.sqlite";
    auto db = core::sqlite::open_rw(db_path.string(), true);
    db.exec("CREATE TABLE IF NOT EXISTS bodies_raw(hash TEXT PRIMARY KEY, body BLOB); BEGIN");
    for (int i = 0; i < PAGES; ++i) {
      const std::string b = make_page(i);
      const std::string h = vekra_bodies::sha1_hex(b);
      // The hash is the key, so a repeated body is ignored, and its hash and size are not counted.
      // The hash list may therefore be shorter than PAGES.
      if (db.run("INSERT OR IGNORE INTO bodies_raw VALUES(?,?)", h, core::sqlite::BlobRef{b})) {
        hashes.push_back(h);
        raw += static_cast<long long>(b.size());
      }
    }
    // fresh_run copies this database as a plain file, so the rows must be committed and the
    // connection closed, as it is when the constructor ends.
    db.exec("COMMIT");
  }
  ~Fixture() {
    // The error code keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  // A crawl folder holding a copy of the raw table and no store yet.
  std::filesystem::path fresh_run(const std::string& name) {
    const auto run = dir / name;
    std::filesystem::remove_all(run);
    std::filesystem::create_directories(run);
    std::filesystem::copy_file(db_path, run / "crawl.sqlite");
    return run;
  }
};

// Created by the first caller, which in a benchmark happens before its timed loop, and destroyed
// at normal exit.
Fixture& fixture() {
  static Fixture f;
  return f;
}

// Filled by the benchmarks (sizes) and by Summary (speeds), and read by main at the end. A
// benchmark that was filtered out leaves its fields at 0.
struct Results {
  double store_mbs = 0, read_all_mbs = 0, get_us = 0, baseline_mbs = 0;
  long long store_bytes = 0, dict_bytes = 0, baseline_bytes = 0;
} results;

void BM_StoreBodies(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    // Copying the raw table and opening the copy are kept off the clock. Each iteration needs a
    // fresh folder, or it would find the store of the one before.
    state.PauseTiming();
    const auto run = f.fresh_run("store");
    auto db = core::sqlite::open_rw((run / "crawl.sqlite").string());
    state.ResumeTiming();
    const auto r = vekra_bodies::store_bodies(db, run, static_cast<long long>(f.hashes.size()), {}, f.level);
    benchmark::DoNotOptimize(r.bad);
    if (r.bad) state.SkipWithError("bodies failed the read-back check");
    state.PauseTiming();
    results.store_bytes = static_cast<long long>(std::filesystem::file_size(run / vekra_bodies::BODIES));
    // The dictionary counts towards the store's size, since the bodies cannot be read without it,
    // but its file is looked at only when the result reports one.
    results.dict_bytes = r.dictionary ? static_cast<long long>(std::filesystem::file_size(run / vekra_bodies::DICT)) : 0;
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * f.raw);
  state.counters["raw_MB"] = static_cast<double>(f.raw) / 1e6;
  state.counters["store_MB"] = static_cast<double>(results.store_bytes + results.dict_bytes) / 1e6;
  state.counters["of_raw_%"] = 100.0 * static_cast<double>(results.store_bytes + results.dict_bytes) / static_cast<double>(f.raw);
}

// Training alone: the part of a first finish that does not grow with the crawl.
void BM_TrainDictionary(benchmark::State& state) {
  Fixture& f = fixture();
  auto db = core::sqlite::open_ro(f.db_path.string());
  for (auto _ : state) benchmark::DoNotOptimize(vekra_bodies::detail::train_dictionary(db, ZDICT_trainFromBuffer));
}

// The baseline: each body compressed alone at the same level, no dictionary.
void BM_BaselineNoDictionary(benchmark::State& state) {
  Fixture& f = fixture();
  auto db = core::sqlite::open_ro(f.db_path.string());
  // All bodies are held in memory before the loop, so the baseline times compression alone, with
  // no database reads.
  std::vector<std::string> bodies;
  auto st = db.prepare("SELECT body FROM bodies_raw");
  while (st.step()) bodies.push_back(st.blob(0));
  ZSTD_CCtx* c = ZSTD_createCCtx();
  std::string out;
  for (auto _ : state) {
    long long total = 0;
    for (const auto& b : bodies) {
      // The bound is the largest size zstd can need for this input, so the output always fits. The
      // context is reused, but each call still writes a frame of its own.
      out.resize(ZSTD_compressBound(b.size()));
      total += static_cast<long long>(ZSTD_compressCCtx(c, out.data(), out.size(), b.data(), b.size(), f.level));
    }
    results.baseline_bytes = total;
  }
  ZSTD_freeCCtx(c);
  state.SetBytesProcessed(state.iterations() * f.raw);
  state.counters["store_MB"] = static_cast<double>(results.baseline_bytes) / 1e6;
  state.counters["of_raw_%"] = 100.0 * static_cast<double>(results.baseline_bytes) / static_cast<double>(f.raw);
}

// One get of a random stored body: a read of its frame and one decompression.
void BM_GetOne(benchmark::State& state) {
  Fixture& f = fixture();
  const auto run = f.dir / "store";
  // The store is what the last iteration of BM_StoreBodies left behind. It is missing when a
  // filter excludes that benchmark.
  if (!std::filesystem::exists(run / vekra_bodies::INDEX)) {
    state.SkipWithError("run BM_StoreBodies first");
    return;
  }
  // Opened outside the loop, so the index load is not part of one get; BM_ReadAll does count it.
  vekra_bodies::RawBodies rb(run);
  std::mt19937 g(3);
  long long bytes = 0;
  for (auto _ : state) {
    auto b = rb.get(f.hashes[g() % f.hashes.size()]);
    // Bodies differ in size and are picked at random, so the bytes are summed as they are read.
    bytes += static_cast<long long>(b->size());
    benchmark::DoNotOptimize(b);
  }
  state.SetBytesProcessed(bytes);
}

// Every body read back in store order, as an export does.
void BM_ReadAll(benchmark::State& state) {
  Fixture& f = fixture();
  const auto run = f.dir / "store";
  if (!std::filesystem::exists(run / vekra_bodies::INDEX)) {
    state.SkipWithError("run BM_StoreBodies first");
    return;
  }
  for (auto _ : state) {
    vekra_bodies::RawBodies rb(run);  // the index load is part of a reader's cost
    for (const auto& h : f.hashes) benchmark::DoNotOptimize(rb.get(h));
  }
  state.SetBytesProcessed(state.iterations() * f.raw);
}

// Registration order matters: the two readers at the end need the folder this one leaves. Real
// time makes the rate include waits such as the syncs, which CPU time would miss.
BENCHMARK(BM_StoreBodies)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_TrainDictionary)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_BaselineNoDictionary)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
// The unit matters beyond the table: Summary takes the time in this unit, and main prints it as
// microseconds.
BENCHMARK(BM_GetOne)->Unit(benchmark::kMicrosecond);
// Without UseRealTime, the library works out this rate from CPU time, unlike the store and
// baseline rates.
BENCHMARK(BM_ReadAll)->Unit(benchmark::kMillisecond)->Iterations(3);

// Keeps each benchmark's speed for the summary printed at the end.
class Summary : public benchmark::ConsoleReporter {
 public:
  // Names are matched by prefix because the library appends settings such as the iteration count
  // to them. A run without a byte rate is recorded as 0.
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& r : runs) {
      const std::string name = r.benchmark_name();
      const auto rate = r.counters.find("bytes_per_second");
      const double mbs = rate == r.counters.end() ? 0 : rate->second.value / 1e6;
      if (name.rfind("BM_StoreBodies", 0) == 0) results.store_mbs = mbs;
      if (name.rfind("BM_BaselineNoDictionary", 0) == 0) results.baseline_mbs = mbs;
      if (name.rfind("BM_ReadAll", 0) == 0) results.read_all_mbs = mbs;
      if (name.rfind("BM_GetOne", 0) == 0) results.get_us = r.GetAdjustedRealTime();
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Summary reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // When no benchmark has used the fixture, this call builds it, so even a filter that matches
  // nothing generates all pages before the summary.
  const Fixture& f = fixture();
  const double raw = static_cast<double>(f.raw) / 1e6;
  const double store = static_cast<double>(results.store_bytes + results.dict_bytes) / 1e6;
  const double base = static_cast<double>(results.baseline_bytes) / 1e6;
  std::printf("\n%zu pages, %.1f MB raw, zstd level %d\n", f.hashes.size(), raw, f.level);
  std::printf("store (train, compress, sync, check): %.1f MB/s of raw bodies\n", results.store_mbs);
  std::printf("read back all bodies:                 %.1f MB/s\n", results.read_all_mbs);
  std::printf("one body by hash:                     %.1f us\n", results.get_us);
  std::printf("bodies.zst + dict.zst: %.2f MB (%.1f%% of raw; dictionary %.1f KB)\n", store, 100 * store / raw,
              static_cast<double>(results.dict_bytes) / 1e3);
  std::printf("baseline, one by one without dictionary: %.2f MB (%.1f%% of raw), %.1f MB/s\n", base, 100 * base / raw,
              results.baseline_mbs);
  // The baseline is 0 when its benchmark did not run, and the ratio is then left out. Below 100%
  // means the store, dictionary included, is smaller than the separately compressed bodies.
  if (base > 0) std::printf("store against baseline: %.1f%%\n", 100 * store / base);
  benchmark::Shutdown();
  return 0;
}
