/*
 * Turns loosely written inputs (a crawl setting, an AI answer, decisions.json, robots.txt text)
 * into plain values, with a fallback or empty result for most unusable input. Dates take two
 * paths: a moment becomes local calendar text, while a calendar date becomes a day count, so that
 * review_state can subtract two of them. crawl_date and decisions only fetch their input from the
 * crawl and hand it to crawl_date_of and decisions_in, which need no crawl object. robots_groups
 * works in one pass, carrying the current agents from line to line.
 */
#include "checks/reading/utilities.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <unordered_map>

#include "checks/reading/reading.h"
#include "core/fs.h"
#include "core/time.h"

namespace checks::reading {

namespace {

// The moments the calendar of the years 1 to 9999 covers (UTC).
constexpr double FIRST_MOMENT = -62135596800.0;
constexpr double LAST_MOMENT = 253402300799.0;

std::string ymd_text(int y, int m, int d) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
  return buf;
}

std::string local_date(double t) {
  const core::time::Civil c = core::time::local(t);
  return ymd_text(c.year, c.month, c.day);
}

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Days since 1970-01-01 of a real Gregorian date of the years 1 to 9999.
std::optional<int64_t> day_number(int y, int m, int d) {
  static constexpr int LENGTHS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1) return std::nullopt;
  // Rejects days the month lacks, so 2023-02-30 gives none instead of sliding into March.
  if (d > LENGTHS[m - 1] + (m == 2 && leap(y) ? 1 : 0)) return std::nullopt;
  // The civil-from-days inverse (era of 400 years, March-based years).
  const int64_t yy = m <= 2 ? y - 1 : y;
  // Years start in March here, which puts the leap day last. For 2024-03-01: era 5, yoe 24, doy 0,
  // doe 8766, so 730485 + 8766 - 719468 = 19783. Plain division is enough because yy is never
  // negative.
  const int64_t era = yy / 400;
  const int64_t yoe = yy - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

int digits(std::string_view s) {
  int n = 0;
  for (char ch : s) n = n * 10 + (ch - '0');
  return n;
}

// A strict YYYY-MM-DD text as its day number.
std::optional<int64_t> iso_day(std::string_view t) {
  if (t.size() != 10 || t[4] != '-' || t[7] != '-') return std::nullopt;
  // digits() does not check its characters, so they must be tested before it runs.
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (t[i] < '0' || t[i] > '9') return std::nullopt;
  return day_number(digits(t.substr(0, 4)), digits(t.substr(5, 2)), digits(t.substr(8, 2)));
}

}  // namespace

// Looks at the JSON type and does not trim or interpret text: "0", "false" and a single blank all
// count as recorded.
bool records_nothing(const core::Json& v) {
  if (v.is_null()) return true;
  if (v.is_boolean()) return !v.get<bool>();
  if (v.is_number()) return v.get<double>() == 0;
  if (v.is_string()) return v.get_ref<const std::string&>().empty();
  if (v.is_array() || v.is_object()) return v.empty();
  return false;
}

namespace {

std::string collapse(std::string_view s) { return core::text::join(core::text::split(s), " "); }

}  // namespace

std::string crawl_date_of(const std::optional<std::string>& started_at, double now) {
  if (!started_at || started_at->empty()) return local_date(now);
  const auto t = core::text::parse_number(*started_at, true);
  // The range test must come before the calendar conversion, since 1e300 is finite and would
  // otherwise get through.
  if (!t || !std::isfinite(*t) || *t < FIRST_MOMENT || *t > LAST_MOMENT) return local_date(now);
  return local_date(*t);
}

std::string crawl_date(base::Crawl& c) { return crawl_date_of(c.setting("started_at"), core::time::now()); }

bool said(const core::Json& a, std::string_view k) {
  if (!a.is_object()) return false;
  auto it = a.find(k);
  return it != a.end() && it->is_boolean() && it->get<bool>();
}

std::string quoted(const core::Json& a, std::string_view excerpt) {
  if (!a.is_object()) return "";
  auto it = a.find("quote");
  if (it == a.end()) return "";
  std::string q;
  if (it->is_string())
    q = it->get<std::string>();
  else if (it->is_number_integer() && it->get<int64_t>() != 0)
    q = std::to_string(it->get<int64_t>());
  else if (it->is_number_unsigned() && it->get<uint64_t>() != 0)
    q = std::to_string(it->get<uint64_t>());
  else if (it->is_number_float() && it->get<double>() != 0)
    q = core::json::float_repr(it->get<double>());
  // Collapsing comes before the empty test, so a quote of white space alone ends as "". Zero also
  // leaves q empty.
  q = collapse(q);
  if (q.empty()) return "";
  // Only the comparison is in lower case; the caller gets the answer's own casing back.
  if (core::text::lower(collapse(excerpt)).find(core::text::lower(q)) == std::string::npos) return "";
  return q;
}

InlinkCounts unique_inlinks(base::Crawl& c) { return {c.plain_inlink_counts()}; }

int64_t InlinkCounts::of(const base::Crawl& c, std::string_view u) const {
  const auto id = c.id_of(u);
  return id && *id < by_id.size() ? by_id[*id] : 0;
}

core::Json decisions_in(const std::string& folder) {
  const std::filesystem::path p = std::filesystem::path(folder) / "decisions.json";
  std::error_code ec;
  // With an error code this does not throw: a path that cannot be examined counts as a missing
  // file.
  if (!std::filesystem::exists(p, ec)) return core::Json::object();
  const std::string bytes = core::fs::read_file(p);
  // A byte-order mark is not JSON; neither is text that is not UTF-8.
  if (bytes.starts_with("\xEF\xBB\xBF") || !core::text::is_utf8(bytes)) return core::Json::object();
  core::Json v;
  try {
    v = core::json::parse_nested(bytes, DECISIONS_DEPTH);
  } catch (const core::json::ParseError&) {
    return core::Json::object();
  }
  // Every reader looks keys up: a list, a text or a number records nothing.
  if (!v.is_object()) return core::Json::object();
  return v;
}

core::Json decisions(base::Crawl& c) { return decisions_in(c.run); }

std::optional<std::string> review_state(const core::Json& value, long long cycle_days, std::string_view today) {
  // Must come first: null would otherwise be dumped as text and reported as recorded without a
  // date.
  if (records_nothing(value)) return "nothing recorded";
  // Searching the JSON text reaches dates at any depth, in member order. Escapes count as text: a
  // line break becomes \n, whose letter n then touches a date that follows it.
  const std::string text = core::json::dumps(value);
  const auto m = find(patterns().DATED, text);
  if (!m) return "recorded without a date";
  const auto then = day_number(digits(m->view(1)), digits(m->view(2)), digits(m->view(3)));
  const auto now = iso_day(today);
  if (!then || !now) return "recorded without a valid date";
  // Subtracting keeps a huge cycle_days from overflowing, as adding it to the date could. From
  // 2024-03-01 to 2025-03-02 is 366 days, so a cycle of 365 is exceeded; a future date gives a
  // negative age.
  if (*now - *then > cycle_days)
    return "last dated " + m->group(0) + ", older than the review cycle of " + std::to_string(cycle_days) + " days";
  return std::nullopt;
}

// The match is exact and agent names are stored in lower case, so pass the name in lower case.
const std::vector<std::string>* RobotsGroups::find(std::string_view name) const {
  for (const auto& [k, lines] : groups)
    if (k == name) return &lines;
  return nullptr;
}

RobotsGroups robots_groups(std::string_view t) {
  RobotsGroups out;
  std::unordered_map<std::string, size_t, core::text::StringHash, std::equal_to<>> index;
  auto slot = [&](const std::string& key) -> std::vector<std::string>& {
    auto [it, fresh] = index.emplace(key, out.groups.size());
    if (fresh) out.groups.emplace_back(key, std::vector<std::string>{});
    return out.groups[it->second].second;
  };
  // Indexes stay valid when a new group makes the vector grow; references from slot would not.
  std::vector<size_t> agents;  // the current group's agents, as indexes
  bool rules_seen = false;
  size_t stored = 0;
  for (const std::string& raw : core::text::splitlines(t)) {
    std::string_view line = raw;
    if (auto hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    const std::string kept = core::text::strip(line);
    // Splits at the first colon only, so a sitemap URL keeps its own.
    const size_t colon = kept.find(':');
    if (colon == std::string::npos) continue;
    const std::string name = core::text::lower(core::text::strip(std::string_view(kept).substr(0, colon)));
    const std::string value = core::text::strip(std::string_view(kept).substr(colon + 1));
    if (name == "user-agent") {
      // Agents gather until a rule is seen; the next user-agent line then starts afresh.
      if (rules_seen) agents.clear();
      const std::string agent = core::text::lower(value);
      // Creates the group even if no rule follows, so a bare agent is still listed with no lines.
      slot(agent);
      agents.push_back(index.find(agent)->second);
      rules_seen = false;
    } else if (name == "allow" || name == "disallow" || name == "crawl-delay" || name == "content-signal") {
      const std::string entry = name + ": " + value;
      // With no agent named yet the loop does nothing and the rule is dropped.
      for (size_t a : agents) {
        // cut is set only when an entry is turned away. With 2,000 agents, 100 rules fill the
        // 200,000 places and the 101st sets it; reading goes on, so later agents still get their
        // groups.
        if (stored == ROBOTS_ENTRIES) {
          out.cut = true;
          break;
        }
        out.groups[a].second.push_back(entry);
        ++stored;
      }
      rules_seen = true;
    } else if (name == "sitemap") {
      // Leaves agents and rules_seen alone, so a sitemap line between two user-agent lines does
      // not split their group.
      slot("(sitemaps)").push_back("sitemap: " + value);
    }
  }
  // Byte order of UTF-8 text equals code point order, so a plain sort is enough.
  for (auto& [k, lines] : out.groups) std::sort(lines.begin(), lines.end());
  return out;
}

}  // namespace checks::reading
