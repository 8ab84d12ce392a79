// Boot time, process age and the stale-job test.
#include <cmath>
#include <cstdlib>
#include <string>

#include "core/text.h"
#include "vekra_paths/vekra_paths.h"

namespace vekra_paths {
namespace {

// A job older than the machine's last start by more than this is stale.
constexpr double BOOT_SLACK = 5.0;
// A process that began this much after the job cannot be the job's.
constexpr double REUSE_SLACK = 60.0;

// A JSON value read as a whole number: integers, numbers (cut toward zero),
// booleans and texts holding a whole number.
std::optional<long long> as_int(const core::Json& v) {
  if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
  if (v.is_number_integer()) return v.get<long long>();
  if (v.is_number_float()) {
    double d = v.get<double>();
    if (!std::isfinite(d)) return std::nullopt;
    return static_cast<long long>(d);
  }
  if (v.is_string()) return core::text::parse_int(v.get<std::string>());
  return std::nullopt;
}

// The digits after the leftmost "sec = " that digits follow, as in
// "{ sec = 1699000000, usec = 0 }"; 0 when there is none.
double sysctl_boot_seconds(const std::string& out) {
  for (size_t at = out.find("sec = "); at != std::string::npos; at = out.find("sec = ", at + 1)) {
    size_t d = at + 6, e = d;
    while (e < out.size() && out[e] >= '0' && out[e] <= '9') ++e;
    if (e > d) return core::text::parse_number(std::string_view(out).substr(d, e - d), true).value_or(0);
  }
  return 0;
}

}  // namespace

double boot_time(Host& h) {
  try {
    switch (h.os()) {
      case Os::Windows: {
        auto ms = h.tick_count_ms();
        if (!ms) return 0;
        return h.now() - static_cast<double>(*ms) / 1000.0;
      }
      case Os::Linux: {
        auto stat = h.read_file("/proc/stat");
        if (!stat) return 0;
        size_t start = 0;
        while (start < stat->size()) {
          size_t end = stat->find('\n', start);
          if (end == std::string::npos) end = stat->size();
          std::string_view line(stat->data() + start, end - start);
          if (line.substr(0, 6) == "btime ") {
            auto fields = core::text::split(line);
            if (fields.size() < 2) return 0;
            return core::text::parse_number(fields[1], true).value_or(0);
          }
          start = end + 1;
        }
        return 0;
      }
      default: {
        Ran r = h.run({"sysctl", "-n", "kern.boottime"}, 5.0);
        if (r.timed_out) return 0;
        return sysctl_boot_seconds(r.out);
      }
    }
  } catch (const std::exception&) {
    return 0;
  }
}

std::optional<long long> parse_elapsed(std::string_view text) {
  size_t dash = text.rfind('-');
  std::string_view days = dash == std::string_view::npos ? std::string_view{} : text.substr(0, dash);
  std::string_view clock = dash == std::string_view::npos ? text : text.substr(dash + 1);
  std::vector<long long> pieces;
  size_t start = 0;
  while (true) {
    size_t at = clock.find(':', start);
    auto n = core::text::parse_int(clock.substr(start, at == clock.npos ? clock.npos : at - start));
    if (!n) return std::nullopt;
    pieces.push_back(*n);
    if (at == clock.npos) break;
    start = at + 1;
  }
  while (pieces.size() < 3) pieces.insert(pieces.begin(), 0);
  long long d = 0;
  if (!days.empty()) {
    auto n = core::text::parse_int(days);
    if (!n) return std::nullopt;
    d = *n;
  }
  return d * 86400 + pieces[0] * 3600 + pieces[1] * 60 + pieces[2];
}

std::optional<double> process_started(const core::Json& pid, Host& h) {
  if (h.os() == Os::Windows) return std::nullopt;
  try {
    auto id = as_int(pid);
    if (!id) return std::nullopt;
    Ran r = h.run({"ps", "-o", "etime=", "-p", std::to_string(*id)}, 5.0);
    if (r.timed_out) return std::nullopt;
    std::string out = core::text::strip(r.out);
    if (out.empty()) return std::nullopt;
    auto secs = parse_elapsed(out);
    if (!secs) return std::nullopt;
    // A process caught between its fork and its exec may be given an
    // elapsed time of millions of days: a start before the last boot is
    // no reading at all.
    const double began = h.now() - static_cast<double>(*secs);
    const double boot = boot_time(h);
    if (boot != 0 && began < boot - BOOT_SLACK) return std::nullopt;
    return began;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool stale_job(const core::Json& j, Host& h) {
  if (!j.is_object()) throw std::invalid_argument("a job record must be a key-value map");
  double started = 0;
  auto it = j.find("started");
  if (it != j.end()) {
    const core::Json& v = *it;
    if (v.is_number()) {
      started = v.get<double>();
    } else if (v.is_boolean()) {
      started = v.get<bool>() ? 1 : 0;
    } else if (v.is_string()) {
      if (!v.get<std::string>().empty()) {
        auto f = core::text::parse_number(v.get<std::string>(), true);
        if (!f) return false;
        started = *f;
      }
    } else if (!v.is_null()) {
      return false;  // a value of the wrong kind
    }
  }
  if (started == 0) return false;
  double boot = boot_time(h);
  if (boot != 0 && started < boot - BOOT_SLACK) return true;
  auto pit = j.find("pid");
  if (pit == j.end()) return false;
  auto began = process_started(*pit, h);
  return began && *began != 0 && *began > started + REUSE_SLACK;
}

bool job_process_known(const core::Json& j, Host& h) {
  if (!j.is_object()) return false;
  auto it = j.find("started");
  auto pit = j.find("pid");
  if (it == j.end() || !it->is_number() || pit == j.end()) return false;
  const double started = it->get<double>();
  if (started <= 0) return false;
  const double boot = boot_time(h);
  if (boot != 0 && started < boot - BOOT_SLACK) return false;
  // One reading decides: a start that cannot be read now says nothing of
  // the process, and a second reading could find it where the first did not.
  auto began = process_started(*pit, h);
  return began && *began != 0 && *began <= started + REUSE_SLACK;
}

}  // namespace vekra_paths
