// JSON reading benchmark: objects of many members against arrays of as many
// items, through each reader an outside text meets: parse (the fast reader,
// and the parser's path for a text it gives up on, here through one whole
// number past 64 bits), parse_strict, members_of and a JSON-RPC message
// whose params hold the members (an agent's `ping`). Each reading prints its
// CPU seconds beside those of the array (whose items need no names made):
// a reading linear in its text takes about four times as long for four
// times the members.
//
//   bench_json [--members N,N,...] [--repeat N]
//   default: 16000,64000,250000 members, each reading once
//   bench_json --help
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench/support/measure.h"
#include "core/json.h"
#include "core/json_stream.h"
#include "core/jsonrpc.h"

namespace {

const char* const USAGE =
    "usage: bench_json [--members N,N,...] [--repeat N]\n"
    "  --members N,...  sizes of the objects and arrays read (default: 16000,64000,250000)\n"
    "  --repeat N       readings of each text, the least CPU time kept (default: 1)\n"
    "  --help           print this and exit\n"
    "Target: each reading linear in the members (four times the members, about four times the time;\n"
    "a quadratic one takes sixteen), and 250,000 members (a 6 MB agent message) under 0.5 s of CPU.\n";

// {"k0": 0, "k1": 1, ...} or [0, 1, ...]; `big` puts a number past 64 bits
// at the end, which the fast reader leaves to the parser.
std::string text_of(long n, bool object, bool big) {
  std::string t = object ? "{" : "[";
  for (long i = 0; i < n; ++i) {
    if (i) t += ", ";
    if (object) t += "\"member-" + std::to_string(i) + "\": ";
    t += std::to_string(i);
  }
  if (big) t += object ? ", \"big\": 18446744073709551616" : ", 18446744073709551616";
  return t + (object ? "}" : "]");
}

double least_cpu(int repeat, const std::function<void()>& read) {
  double best = -1;
  for (int r = 0; r < repeat; ++r) {
    const double t0 = bench_support::thread_cpu_secs();
    read();
    const double t = bench_support::thread_cpu_secs() - t0;
    if (best < 0 || t < best) best = t;
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<long> sizes = {16000, 64000, 250000};
  int repeat = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(USAGE, stdout);
      return 0;
    }
    if (a == "--members" && i + 1 < argc) {
      sizes.clear();
      for (char* p = std::strtok(argv[++i], ","); p; p = std::strtok(nullptr, ",")) sizes.push_back(std::atol(p));
    } else if (a == "--repeat" && i + 1 < argc) {
      repeat = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fputs(USAGE, stderr);
      return 2;
    }
  }
  const std::string_view wanted[] = {"k0"};
  struct Reader {
    const char* name;
    std::function<void(const std::string&)> read;
    bool big = false;
  };
  const Reader readers[] = {
      {"parse", [](const std::string& t) { (void)core::json::parse(t); }},
      {"parse, parser's path", [](const std::string& t) { (void)core::json::parse(t); }, true},
      {"parse_strict", [](const std::string& t) { (void)core::json::parse_strict(t); }},
      {"members_of", [&](const std::string& t) { (void)core::json::members_of("{\"k0\": " + t + "}", wanted); }},
  };
  std::printf("%-22s %9s %10s %10s %7s\n", "reader", "members", "object s", "array s", "ratio");
  for (const long n : sizes) {
    for (const Reader& r : readers) {
      const std::string obj = text_of(n, true, r.big), arr = text_of(n, false, r.big);
      const double o = least_cpu(repeat, [&] { r.read(obj); });
      const double a = least_cpu(repeat, [&] { r.read(arr); });
      std::printf("%-22s %9ld %10.3f %10.3f %7.1f\n", r.name, n, o, a, a > 0 ? o / a : 0.0);
    }
    const std::string params = text_of(n, true, false);
    const std::string message = "{\"jsonrpc\": \"2.0\", \"id\": 1, \"method\": \"ping\", \"params\": " + params + "}";
    const std::string control = "{\"jsonrpc\": \"2.0\", \"id\": 1, \"method\": \"ping\", \"params\": {\"list\": " +
                                text_of(n, false, false) + "}}";
    const double o = least_cpu(repeat, [&] { (void)core::jsonrpc::parse(message); });
    const double a = least_cpu(repeat, [&] { (void)core::jsonrpc::parse(control); });
    std::printf("%-22s %9ld %10.3f %10.3f %7.1f   (%.2f MB)\n", "agent message", n, o, a, a > 0 ? o / a : 0.0,
                message.size() / 1e6);
  }
  return 0;
}
