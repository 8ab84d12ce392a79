// Duplicates benchmark: synthetic crawls whose pages carry 300 words of
// their own text and a paragraph the whole site repeats, with planted exact
// copies (at another path), URL variants (the same HTML under a www, upper
// case and tracking-parameter form of the address) and near-duplicate pairs
// (one word changed), judged by the duplicates group alone on one core.
// Each size runs in a process of its own, so its peak memory is its own.
// Prints the planted pairs found, the time of the page pass and of DU-009,
// DU-009's time per page and the peak memory.
//
//   bench_duplicates [PAGES...] [--keep DIR]
//   default: 10000 50000
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/support/measure.h"
#include "bench/support/sizes_args.h"
#include "checks/duplicates/duplicates.h"
#include "core/text.h"
#include "tests/fixtures/crawl_fixture.h"

namespace fs = std::filesystem;
namespace base = checks::base;

using bench_support::peak_kib;
using bench_support::secs;

namespace {

const std::string SITE = "https://bench.test";
constexpr size_t EVERY = 100;  // one planted pair of each kind per 100 pages

struct Rng {
  uint64_t s;
  uint32_t next() {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(s >> 33);
  }
};

std::string word(uint32_t k) {
  static const char* SYL[] = {"ka", "lo", "mi", "ter", "van", "dor", "pel", "sin", "ru", "fa", "gen", "hol"};
  std::string w;
  for (int i = 0; i < 3; ++i) {
    w += SYL[k % 12];
    k /= 12;
  }
  return w + std::to_string(k % 7);
}

std::string text_of(size_t page, size_t changed_at = SIZE_MAX) {
  Rng r{page * 7919 + 17};
  std::string s;
  for (size_t i = 0; i < 300; ++i) {
    uint32_t k = r.next() % 12000;
    s += (i == changed_at ? std::string("changedword") : word(k)) + (i % 15 == 14 ? ". " : " ");
  }
  return s;
}

const std::string& footer_text() {
  static const std::string t =
      "River Bench is a family business since 1952. We deliver to every town in the valley on weekdays and to the "
      "hills on Saturdays. Call us or write to us for orders, returns and questions about your delivery.";
  return t;
}

std::string html(const std::string& self, const std::string& title, const std::string& text,
                 const std::string& h1 = "") {
  return "<!doctype html><html><head><title>" + title + "</title><link rel=\"canonical\" href=\"" + self +
         "\"><meta property=\"og:url\" content=\"" + self + "\"></head><body><nav><a href=\"/\">Home</a></nav>"
         "<h1>" + (h1.empty() ? title : h1) + "</h1><p>" + text + "</p><p>" + footer_text() + "</p><footer><a href=\"" + self +
         "\">top</a></footer></body></html>";
}

struct Planted {
  std::string rule, a, b;
};

std::string item(size_t i) { return SITE + "/item/" + std::to_string(i); }
std::string copy_of(size_t i) { return SITE + "/copy/" + std::to_string(i); }
std::string variant_of(size_t i) { return "https://www.bench.test/ITEM/" + std::to_string(i) + "/?utm_source=bench"; }
std::string near_of(size_t i) { return SITE + "/near/" + std::to_string(i); }

// The pairs a crawl of that size plants.
std::vector<Planted> planted_of(size_t pages) {
  std::vector<Planted> out;
  for (size_t i = 0; i < pages; ++i) {
    if (i % EVERY == 0) out.push_back({"DU-003", item(i), copy_of(i)});
    if (i % EVERY == 1) out.push_back({"DU-002", item(i), variant_of(i)});
    if (i % EVERY == 2) out.push_back({"DU-009", item(i), near_of(i)});
  }
  return out;
}

void build(const fs::path& folder, size_t pages) {
  vekra_test::CrawlFixture f(folder, SITE + "/");
  auto add = [&](const std::string& url, const std::string& body) {
    vekra_test::FixturePage p;
    p.url = url;
    p.body = body;
    f.page(p);
  };
  for (size_t i = 0; i < pages; ++i) {
    const std::string u = item(i), title = "Item " + std::to_string(i);
    add(u, html(u, title, text_of(i)));
    if (i % EVERY == 0) add(copy_of(i), html(copy_of(i), "Copy " + std::to_string(i), text_of(i), title));
    if (i % EVERY == 1) add(variant_of(i), html(variant_of(i), title, text_of(i)));
    if (i % EVERY == 2) add(near_of(i), html(near_of(i), "Near " + std::to_string(i), text_of(i, 150)));
  }
  f.finish();
}

// Runs fn in a child process; its exit status.
template <class F> int in_child(F fn) {
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) _exit(fn());
  int ws = 0;
  waitpid(pid, &ws, 0);
  return WIFEXITED(ws) ? WEXITSTATUS(ws) : 1;
}

// Whether the result names b on a's finding and a on b's.
bool found(const base::CheckResult& r, const Planted& p) {
  bool ab = false, ba = false;
  for (const auto& f : r.findings) {
    if (f.url == p.a && f.detail.find(p.b) != std::string::npos) ab = true;
    if (f.url == p.b && f.detail.find(p.a) != std::string::npos) ba = true;
  }
  return ab && ba;
}

int measure(const fs::path& folder, size_t pages, const std::vector<Planted>& planted) {
  namespace du = checks::duplicates;
  base::Crawl c(folder);
  c.prime();
  std::vector<std::string> idx = c.indexable().items();
  std::sort(idx.begin(), idx.end());
  // The group's page pass on one core: the facts of every indexable page.
  auto t0 = std::chrono::steady_clock::now();
  auto F = base::collect<du::Facts>(
      c, [&c](const std::string& u, const base::Document* d) -> std::optional<du::Facts> { return du::page_facts(c, u, d); },
      idx, true);
  // The rules read the facts by place in idx, packed as the group keeps them.
  du::FactsTable T(idx.size());
  for (size_t i = 0; i < idx.size(); ++i)
    if (const du::Facts* f = F->get(idx[i])) T.put(i, *f);
  F.reset();
  auto t1 = std::chrono::steady_clock::now();
  std::map<std::string, base::CheckResult> res;
  res["DU-003"] = du::du003(idx, T);
  res["DU-002"] = du::du002(
      idx, T,
      [&c](const std::string& u) {
        const auto r = c.resp(u);
        return r ? std::string(r->hash) : std::string();
      },
      du::body_tech(c));
  // DU-009 alone, the best of three runs (the machine may be busy).
  double du009 = 1e9;
  for (int k = 0; k < 3; ++k) {
    auto a = std::chrono::steady_clock::now();
    res["DU-009"] = du::du009(idx, T, du::body_shingles(c));
    du009 = std::min(du009, secs(a, std::chrono::steady_clock::now()));
  }
  size_t hit = 0;
  for (const auto& p : planted)
    if (found(res[p.rule], p)) {
      ++hit;
    } else {
      std::fprintf(stderr, "not found: %s %s %s\n", p.rule.c_str(), p.a.c_str(), p.b.c_str());
    }
  const size_t all = idx.size();
  std::printf(
      "%zu pages (%zu with planted copies): planted pairs found %zu of %zu; page pass %.3f s; DU-009 %.3f s "
      "(%.2f us per page, %zu findings); peak memory %ld MiB (%.1f KiB per page)\n",
      pages, all, hit, planted.size(), secs(t0, t1), du009, du009 * 1e6 / double(all), res["DU-009"].findings.size(),
      peak_kib() / 1024, double(peak_kib()) / double(all));
  std::fflush(stdout);
  return hit == planted.size() ? 0 : 1;
}

}  // namespace

constexpr const char* USAGE =
    "usage: bench_duplicates [PAGES...] [--keep DIR]\n"
    "  Builds synthetic crawls (300 words of text per page, a paragraph repeated\n"
    "  site-wide, one exact copy, one URL variant and one near copy per 100 pages)\n"
    "  and runs the duplicates group alone on one core, each size in a process\n"
    "  of its own. Prints the planted pairs found, the page pass and DU-009 times\n"
    "  and the peak memory. Default sizes: 10000 50000. --keep DIR keeps the\n"
    "  crawls there (and reuses those already built). Exit status 1 when a\n"
    "  planted pair was missed.\n";

int main(int argc, char** argv) {
  bench_support::SizesArgs args;
  if (int st = bench_support::parse_sizes(argc, argv, "bench_duplicates", USAGE, {10000, 50000}, args); st >= 0)
    return st;
  const std::vector<size_t>& sizes = args.sizes;
  const std::string& keep = args.keep;
  fs::path root =
      keep.empty() ? fs::temp_directory_path() / ("bench_duplicates_" + std::to_string(getpid())) : fs::path(keep);
  int status = 0;
  for (size_t n : sizes) {
    fs::path folder = root / ("crawl_" + std::to_string(n));
    if (!fs::exists(folder / "crawl.sqlite")) in_child([&] {
        build(folder, n);
        return 0;
      });
    if (in_child([&] { return measure(folder, n, planted_of(n)); }) != 0) status = 1;
  }
  if (keep.empty()) fs::remove_all(root);
  return status;
}
