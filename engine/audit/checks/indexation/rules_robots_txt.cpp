// The robots.txt file itself: whether it was served, its size, its syntax
// and a Crawl-delay for every crawler.
#include <algorithm>

#include "checks/indexation/run_state.h"
#include "core/text.h"
#include "vekra_robots/vekra_robots.h"

namespace checks::indexation {

namespace {

// The field names a robots.txt line may carry besides user-agent, allow and
// disallow.
constexpr std::string_view ROBOTS_FIELDS[] = {"sitemap", "crawl-delay", "clean-param", "host", "request-rate",
                                              "visit-time", "noindex", "content-signal", "license"};

// A line's content: before its first "#", trimmed.
std::string content(std::string_view line) { return core::text::strip(line.substr(0, line.find('#'))); }

// Splits at the first colon only, so a sitemap URL keeps its own colon in the value. The name is
// lowercased for comparison, the value keeps its case. The line must hold a colon: without one,
// colon + 1 wraps to 0 and the whole line comes back as both name and value, so both callers test
// for it first.
std::pair<std::string, std::string> field_value(std::string_view s) {
  size_t colon = s.find(':');
  return {core::text::lower(core::text::strip(s.substr(0, colon))), core::text::strip(s.substr(colon + 1))};
}

// False for an empty string; with the length limit of nine digits at the call sites, this keeps
// std::stoll from throwing.
bool digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
}

}  // namespace

std::vector<std::string> robots_lines(std::string_view txt) {
  std::vector<std::string> out;
  bool agent_seen = false;
  int i = 0;
  for (const auto& line : core::text::splitlines(txt)) {
    // Counted before any line is skipped, so blank and comment lines keep the reported numbers
    // equal to those in the file.
    ++i;
    std::string s = content(line);
    if (s.empty()) continue;
    if (s.find(':') == std::string::npos) {
      out.push_back("line " + std::to_string(i) + " is not field:value: " + core::text::cut(line, 60));
      continue;
    }
    auto [field, value] = field_value(s);
    if (field == "user-agent") {
      agent_seen = true;
      continue;
    }
    // One user-agent line anywhere above is enough, as agent_seen is never reset. An empty value
    // passes, and a rule before any agent gets that message alone, without the path test.
    if (field == "allow" || field == "disallow") {
      if (!agent_seen)
        out.push_back("line " + std::to_string(i) + ": " + field + " before any user-agent");
      else if (!value.empty() && value[0] != '/' && value[0] != '*')
        out.push_back("line " + std::to_string(i) + ": path does not start with / or *: " + core::text::cut(value, 60));
      continue;
    }
    if (std::find(std::begin(ROBOTS_FIELDS), std::end(ROBOTS_FIELDS), field) == std::end(ROBOTS_FIELDS))
      out.push_back("line " + std::to_string(i) + ": unknown field " + field);
  }
  return out;
}

void robots_txt_rules(RunState& x) {
  auto& c = x.c;
  const std::optional<std::string> rs = c.setting("robots_status");
  const std::string start = c.start();
  std::string robots_url;
  if (!start.empty()) {
    // Cuts the start URL down to scheme and host: the first three pieces between slashes are the
    // scheme with its colon, an empty piece and the host, and any path falls into the fourth,
    // which is dropped.
    std::string rest = core::text::rstrip(start, "/");
    auto pieces = core::text::split(rest, "/", 3);
    pieces.resize(std::min<size_t>(pieces.size(), 3));
    std::string joined;
    for (size_t i = 0; i < pieces.size(); ++i) joined += (i ? "/" : "") + pieces[i];
    robots_url = joined + "/robots.txt";
  }
  const std::string stored = c.setting("robots_txt").value_or("");
  const std::string txt = vekra_robots::strip_bom(stored);

  // RO-001: robots.txt not served, refused, or larger than search engines read.
  if (!rs) {
    x.R["RO-001"] = result({}, 0, 1, "robots.txt status (not kept by this crawl)");
  } else {
    const bool num = digits(*rs);
    // A status that is not a number becomes 0, and one of ten or more digits becomes 1000, which
    // counts as bad below. So "503" and "429" are reported, while "404" gives no finding.
    const long long code = num && rs->size() < 10 ? std::stoll(*rs) : (num ? 1000 : 0);
    const bool bad = rs->rfind("failed", 0) == 0 || (num && (code >= 500 || code == 429));
    // Only a 2xx body is measured, so the length of an error page is never taken for that of
    // robots.txt.
    const int64_t size = (num && code >= 200 && code <= 299) ? static_cast<int64_t>(txt.size()) : 0;
    std::string ev;
    if (bad) ev = "robots.txt " + (num ? "answered " + *rs : *rs);
    else if (size > 512000)
      // The crawl keeps the file's first MAX_BYTES: a file cut there is at
      // least that long, not that long.
      ev = std::string("robots.txt is ") + (stored.size() >= vekra_robots::MAX_BYTES ? "at least " : "") +
           core::text::group_thousands(size) + " bytes: Google reads the first 500 KiB and ignores the rest";
    std::vector<Finding> f;
    if (!ev.empty()) f.push_back(finding(robots_url, ev));
    x.R["RO-001"] = result(std::move(f), 1, 0, "robots.txt status");
  }

  // Stricter than the size test above: a 204 is measured there but not parsed here. The digit and
  // length tests must stay ahead of std::stoll.
  const bool read = rs && digits(*rs) && rs->size() < 10 && std::stoll(*rs) == 200 && txt.rfind("unavailable", 0) != 0;
  if (!read) {
    x.R["IN-108"] = result({}, 0, 1, "robots.txt (none fetched)");
    x.R["TE-036"] = result({}, 0, 1, "robots.txt (none fetched)");
    return;
  }
  // IN-108: the first four syntax problems.
  {
    auto problems = robots_lines(txt);
    std::vector<Finding> f;
    if (!problems.empty()) {
      std::string d;
      for (size_t i = 0; i < problems.size() && i < 4; ++i) d += (i ? "; " : "") + problems[i];
      f.push_back(finding(robots_url, d));
    }
    x.R["IN-108"] = result(std::move(f), 1, 0, "robots.txt");
  }
  // TE-036: the Crawl-delay of the group that holds "*". Consecutive
  // user-agent lines form one group; any other field line ends the run.
  {
    std::vector<std::string> agents;
    std::string cd;
    bool last_agent = true;
    for (const auto& line : core::text::splitlines(txt)) {
      std::string s = content(line);
      // Skipped before last_agent changes, so blank lines, comments and lines without a colon do
      // not split a group.
      if (s.find(':') == std::string::npos) continue;
      auto [field, value] = field_value(s);
      if (field == "user-agent") {
        if (!last_agent) agents.clear();
        agents.push_back(value);
        last_agent = true;
        continue;
      }
      last_agent = false;
      // The last matching line wins. With agents a and *, delay 5, then agent b, delay 9, the list
      // is cleared at b, so 9 is passed over and 5 is reported.
      if (field == "crawl-delay" && std::find(agents.begin(), agents.end(), "*") != agents.end()) cd = value;
    }
    std::vector<Finding> f;
    if (!cd.empty()) f.push_back(finding(robots_url, "Crawl-delay: " + cd + " in the User-agent: * group"));
    x.R["TE-036"] = result(std::move(f), 1, 0, "robots.txt");
  }
}

}  // namespace checks::indexation
