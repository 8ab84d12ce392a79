// Prompt run benchmark: a crawl of small generated HTML pages (bodies moved
// into the body store as a crawl's finish does) and two saved prompts, one
// for the local model server and one for OpenAI, both answered at once by
// the loopback model stand-in. Runs `vekra-engine vekra_prompts run RUN
// --limit 0` in a child process of its own and prints the seconds, the
// pages a second, the run's peak memory and the most model calls the
// stand-in saw at one time.
//
//   bench_prompts [PAGES...] [--keep DIR]
//   default: 100000 pages
//   bench_prompts --help
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/support/measure.h"
#include "bench/support/sizes_args.h"
#include "core/fs.h"
#include "core/json.h"
#include "core/text.h"
#include "tests/fixtures/crawl_fixture.h"
#include "vekra_reader/testdata/standin.h"
#include "vekra_secrets/vekra_secrets.h"

namespace fs = std::filesystem;

namespace {

using bench_support::in_child;
using bench_support::Timed;
using core::Json;

const char* const USAGE =
    "usage: bench_prompts [PAGES...] [--keep DIR]\n"
    "  PAGES       crawl sizes to build and run the prompts over (default: 100000)\n"
    "  --keep DIR  build the crawls in DIR and keep them; a crawl already there is reused\n"
    "  --help      print this and exit\n"
    "Targets: peak memory under 300 MB at 100,000 pages; at most 4 model calls at once.\n";

std::string page(size_t i) {
  std::string p = "<!DOCTYPE html><html><head><title>Page " + std::to_string(i) +
                  "</title><meta name=\"description\" content=\"About page " + std::to_string(i) +
                  "\"></head><body><header><nav><a href=\"/\">Home</a></nav></header><main><h1>Heading " +
                  std::to_string(i) + "</h1>";
  for (int k = 0; k < 8; ++k)
    p += "<p>Paragraph " + std::to_string(k) + " of page " + std::to_string(i) +
         " with some words that a model would read about the subject of the page.</p>";
  return p + "</main><footer>Footer</footer></body></html>";
}

// Builds in a child process, so the builder's memory is no part of the run's.
bool build(const fs::path& run, size_t pages) {
  std::fflush(stdout);
  return in_child(
             [&] {
               {
                 vekra_test::CrawlFixture f(run, "https://site.test/");
                 for (size_t i = 0; i < pages; ++i)
                   f.page({.url = "https://site.test/p/" + std::to_string(i), .body = page(i)});
                 f.finish();
               }
               vekra_test::store_bodies(run);
             },
             "build")
             .status == 0;
}

}  // namespace

int main(int argc, char** argv) {
  bench_support::SizesArgs a;
  if (int rc = bench_support::parse_sizes(argc, argv, "bench_prompts", USAGE, {100000}, a); rc >= 0) return rc;
  const fs::path root =
      a.keep.empty() ? fs::temp_directory_path() / ("bench_prompts." + std::to_string(getpid())) : fs::path(a.keep);
  const fs::path data = root / "data";
  fs::create_directories(data);
  // The saved prompts and the OpenAI key, in the data folder's own files.
  const Json saved = {
      {"site.test",
       Json::array(
           {Json{{"name", "Local"}, {"prompt", "Sum up"}, {"provider", "ollama"}, {"model", "m"}, {"input", "text"}},
            Json{{"name", "Online"},
                 {"prompt", "Tone?"},
                 {"provider", "openai"},
                 {"model", "gpt-x"},
                 {"input", "meta"}}})}};
  core::fs::write_atomic(data / "prompts.json", core::json::dumps(saved));
  setenv("VEKRA_DATA", data.c_str(), 1);
  setenv("VEKRA_SECRETS_FILE", "1", 1);
  if (!vekra_secrets::secret_set("vekra-openai-key", "bench-key", "bench")) {
    std::fprintf(stderr, "could not store the bench key: %s\n", vekra_secrets::LAST_ERROR().c_str());
    return 1;
  }
  std::printf("%10s %10s %12s %12s %10s\n", "pages", "seconds", "pages / s", "peak MB", "in flight");
  int failed = 0;
  for (size_t n : a.sizes) {
    const fs::path run = root / ("crawl-" + std::to_string(n));
    if (!fs::exists(run / "bodies.index") && !build(run, n)) {
      std::fprintf(stderr, "could not build the crawl of %zu pages\n", n);
      return 1;
    }
    fs::remove(run / "prompts.json");  // every run starts without earlier answers
    vekra_reader_test::ModelStandIn s(Json::parse(R"({"/api/chat": {"body": {"message": {"content": "ok"}}},
        "/v1/chat/completions": {"body": {"choices": [{"message": {"content": "fine"}}]}}})"));
    s.log_bodies(false);
    const std::string base = s.base();
    std::fflush(stdout);
    const Timed t = in_child(
        [&] {
          setenv("VEKRA_TEST_OLLAMA_BASE", base.c_str(), 1);
          setenv("VEKRA_OPENAI_API", base.c_str(), 1);
          if (!freopen("/dev/null", "w", stdout)) _exit(1);
          execl(VEKRA_ENGINE_BIN, VEKRA_ENGINE_BIN, "vekra_prompts", "run", run.c_str(), "--limit", "0",
                static_cast<char*>(nullptr));
          _exit(127);
        },
        "run");
    if (t.status != 0) {
      std::fprintf(stderr, "the run of %zu pages failed (status %d)\n", n, t.status);
      ++failed;
      continue;
    }
    const Json res = core::json::parse(core::fs::read_file(run / "prompts.json"));
    if (res["values"]["Local"].size() != n || res["values"]["Online"].size() != n) {
      std::fprintf(stderr, "the run of %zu pages kept %zu and %zu answers\n", n, res["values"]["Local"].size(),
                   res["values"]["Online"].size());
      ++failed;
    }
    std::printf("%10zu %10.2f %12.0f %12.1f %10d\n", n, t.seconds, double(n) / t.seconds, t.peak_kib / 1024.0,
                s.peak());
  }
  if (a.keep.empty()) fs::remove_all(root);
  return failed ? 1 : 0;
}
