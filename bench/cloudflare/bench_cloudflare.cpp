// The Cloudflare log pull of a busy site: a month of Logpush objects (31 day
// folders, a million records by default) downloaded from the R2 stand-in
// and converted into combined.log, then the same pull again, when every
// object is cached and only the conversion runs. Each pull runs in a child
// of its own, so its peak memory is its own; the conversion streams every
// object line by line, so the peak does not follow an object's size
// (--one-object puts every record into a single object to show it).
//
//   bench_cloudflare [--records N] [--days D] [--one-object] [--keep]
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/support/measure.h"
#include "core/fs.h"
#include "core/gzip.h"
#include "core/json.h"
#include "core/time.h"
#include "tests/fakes/cloudflare.h"
#include "vekra_cloudflare/vekra_cloudflare.h"

namespace fs = std::filesystem;
using core::Json;

namespace {

constexpr const char* TOKEN = "bench-token";

// Builds one Logpush line: a JSON object and its newline. The index picks the fields, and each
// tenth record (index ending in 9) goes to blog.site.test, a rule that main repeats when it counts
// the records it expects. The double quotes in the URI have to be escaped in the JSON.
std::string record(long i, double t) {
  char when[40];
  const auto c = core::time::utc(t);
  std::snprintf(when, sizeof when, "%04d-%02d-%02dT%02d:%02d:%02dZ", c.year, c.month, c.day, c.hour, c.minute,
                c.second);
  return core::json::dumps_compact(Json{
             {"ClientIP", "66.249.66." + std::to_string(i % 250)},
             {"ClientRequestHost", i % 10 == 9 ? "blog.site.test" : "www.site.test"},
             {"ClientRequestMethod", "GET"},
             {"ClientRequestURI", "/products/item-" + std::to_string(i % 5000) + "?ref=\"x\""},
             {"ClientRequestProtocol", "HTTP/2"},
             {"ClientRequestReferer", ""},
             {"ClientRequestUserAgent", "Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)"},
             {"EdgeResponseStatus", 200},
             {"EdgeResponseBytes", 1000 + i % 9000},
             {"EdgeStartTimestamp", when},
             {"CacheCacheStatus", "hit"}}) +
         "\n";
}

vekra_cloudflare::Config config(const vekra_test::fakes::Cloudflare& cf, const fs::path& data) {
  vekra_cloudflare::Config c;
  c.api = cf.api();
  c.r2_endpoint = cf.r2();
  c.data = data.string();
  c.env_token = [] { return std::optional<std::string>(TOKEN); };
  c.secret = [](const std::string&) { return std::optional<std::string>(); };
  return c;
}

}  // namespace

int main(int argc, char** argv) {
  long records = 1000000, days = 31;
  bool one = false, keep = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::puts(
          "usage: bench_cloudflare [--records N] [--days D] [--one-object] [--keep]\n\n"
          "Puts N Logpush records (default 1000000) into D day folders (default 31), 24 gzip objects a day,\n"
          "in the R2 stand-in, then times a pull that downloads and converts them and a second pull that\n"
          "converts the cached objects only, each in a child process with its peak memory. --one-object\n"
          "puts every record into a single object instead; --keep leaves the scratch data folder.");
      return 0;
    }
    // A value option given as the last argument fails the i + 1 test and falls through to the
    // unknown argument message.
    if (a == "--records" && i + 1 < argc) records = std::stol(argv[++i]);
    else if (a == "--days" && i + 1 < argc) days = std::stol(argv[++i]);
    else if (a == "--one-object") one = true;
    else if (a == "--keep") keep = true;
    else {
      std::fprintf(stderr, "bench_cloudflare: unknown argument %s (see --help)\n", a.c_str());
      return 2;
    }
  }
  if (records < 1 || days < 1 || days > 31) {
    std::fprintf(stderr, "bench_cloudflare: --records must be at least 1 and --days 1 to 31\n");
    return 2;
  }
  const fs::path data = fs::temp_directory_path() / ("bench-cloudflare-" + std::to_string(::getpid()));
  fs::create_directories(data);
  const double now = core::time::now();
  // The division rounds down: 1000000 / (31 * 24) gives 1344 a object, and the 64 records left
  // over go into a 745th. The floor of 1 keeps the loop below advancing when there are fewer
  // records than hours.
  const long per_object = one ? records : std::max(1L, records / (days * 24));

  // Held by pointer so that it can be destroyed before the second pull starts.
  auto cf = std::make_unique<vekra_test::fakes::Cloudflare>();
  cf->token(TOKEN, "bench-id");
  cf->zone("z-1", "site.test", "active", "acc-1");
  cf->server().log_bodies(false);
  const auto c = config(*cf, data);
  // Runs once, before either pull; the second pull has no setup of its own and works from the same
  // data folder.
  vekra_cloudflare::setup(c, "site.test");

  size_t compressed = 0;
  long objects = 0, made = 0, site_records = 0;
  while (made < records) {
    // After 24 objects the next day begins, and past the last day it wraps: object 744 of a 31-day
    // run lands on day 0 again.
    const long day = one ? 0 : (objects / 24) % days;
    // Each object sits one hour further back within its day, and its records share this one time.
    // Object 25 is day 1, hour 1, so 90000 seconds before now.
    const double t = now - static_cast<double>(day) * 86400 - (objects % 24) * 3600;
    core::gzip::Writer w(6);
    std::string chunk;
    for (long k = 0; k < per_object && made < records; ++k, ++made) {
      // Must match the host rule in record(); for 1000000 records it gives 900000.
      if (made % 10 != 9) ++site_records;
      chunk += record(made, t);
      // Handing the text over at about 1 MiB keeps the uncompressed part small even when
      // --one-object puts every record into one object.
      if (chunk.size() > (1u << 20)) {
        w.add(chunk);
        chunk.clear();
      }
    }
    w.add(chunk);
    std::string gz = w.finish();
    compressed += gz.size();
    // The running number keeps keys distinct when several objects share a folder.
    cf->object("site.test/" + vekra_cloudflare::cutoff_of(t, 0) + "/object-" + std::to_string(objects) + ".log.gz",
               std::move(gz));
    ++objects;
  }
  std::printf("records: %ld in %ld objects over %ld day folders (%.1f MB compressed), %ld of the site\n", records,
              objects, one ? 1 : days, compressed / 1e6, site_records);

  // The pull's result lives in the child's memory, so it comes back to the parent as a JSON file
  // in the data folder.
  auto pull_into = [&](const vekra_cloudflare::Config& cfg, const char* file) {
    return bench_support::in_child(
        [&] {
          const Json r = vekra_cloudflare::pull(cfg, "site.test", days);
          core::fs::write_atomic(data / file, core::json::dumps(r));
        },
        "pull");
  };
  const auto t1 = pull_into(c, "first.json");
  // The stand-in's copies go before the second pull, so its child does not
  // start with them mapped.
  cf.reset();
  malloc_trim(0);
  vekra_test::fakes::Cloudflare empty;
  empty.token(TOKEN, "bench-id");
  const auto t2 = pull_into(config(empty, data), "second.json");
  if (t1.status != 0 || t2.status != 0) return 1;
  const Json first = core::json::parse(core::fs::read_file(data / "first.json"));
  const Json second = core::json::parse(core::fs::read_file(data / "second.json"));
  const double n = second["requests"].get<double>();
  std::printf("download and convert: %.2f s wall, %.2f s CPU, %ld new files, peak %.1f MB\n", t1.seconds, t1.cpu,
              first["new_files"].get<long>(), t1.peak_kib / 1024.0);
  // The rate divides all records by CPU time, not only those of the site, because the blog records
  // are in the objects too.
  std::printf("convert only:         %.2f s wall, %.2f s CPU, %.0f records read a second, peak %.1f MB\n", t2.seconds,
              t2.cpu, records / t2.cpu, t2.peak_kib / 1024.0);
  std::printf("log lines: %.0f (expected %ld)\n", n, site_records);
  if (!keep) fs::remove_all(data);
  return n == static_cast<double>(site_records) ? 0 : 1;
}
