// The connected-data check group: 30 rules that judge a crawl against the
// Search Console, URL Inspection, Analytics 4 and Bing Webmaster Tools data
// the data sources joined to it (source rows and settings of the crawl).
//
// run() reads each source's status once: a source that is not usable gives
// every rule of its list the not-checkable result with the status text, and
// the other sources are still judged. OR-024 is deferred: its form test runs
// in the runner's page pass. The value helpers below are pure and are what
// the rules read outside figures with.
//
// Thread-safety: the tables are immutable; run() is called on the runner's
// main thread; the one page test it registers reads only the page's text
// and document.
#pragma once

#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "checks/base/base.h"
#include "core/json.h"

namespace checks::connected {

// identifier -> key phrase of the rule's library title (30 rows).
const std::vector<base::RuleText>& EXPECT();
// The rules whose severity is "review" (16 rows); the others take the
// runner's default.
const std::vector<base::RuleText>& SEVERITY();
const base::GroupDef& group();
base::GroupResults run(base::Crawl& c);

// The rules of each source, in the order an unusable source fills them.
const std::vector<std::string_view>& GSC();
const std::vector<std::string_view>& GA4();
const std::vector<std::string_view>& BING();

inline constexpr int KEY_PAGES = 20;
inline constexpr int MIN_DEVICE_CLICKS = 10;
inline constexpr int MIN_SESSIONS = 10;
inline constexpr int MIN_COMPARE = 20;
inline constexpr double DROP = 0.7;
// The wording of a URL Inspection verdict; none for a verdict not listed.
std::optional<std::string_view> verdict_label(std::string_view verdict);
// The date forms tried, in order, on the day keys of an export.
inline constexpr std::string_view DAY_FORMATS[] = {"%Y-%m-%d", "%m/%d/%Y", "%d/%m/%Y",
                                                   "%Y/%m/%d", "%d.%m.%Y", "%Y%m%d"};

// ---- value helpers ----

// The first of the row's fields (in order) that reads as one finite number:
// the cell as text (a number as its decimal text; absent, null or empty as
// nothing), every comma removed, percent signs at the end removed, white
// space trimmed, then a decimal number (sign, digits, point, exponent,
// single underscores between digits). "1,5" reads 15. Infinities, NaN and
// values past the range of a double read as nothing.
std::optional<double> num(const core::Json& row, std::initializer_list<std::string_view> fields);

// A calendar date.
struct Day {
  int year = 0, month = 0, day = 0;
  bool operator==(const Day&) const = default;
  auto operator<=>(const Day&) const = default;
};
// The days of the keys under the first of DAY_FORMATS that reads every
// non-empty key (each cut at its first blank, then at its first "T");
// the empty map when none reads them all or there are none.
std::map<std::string, Day> day_of(const std::vector<std::string>& keys);
// The day a text gives under one strptime format of %Y (four digits),
// %m and %d (one or two digits) and literal characters, read whole; none
// when it does not read or the day does not exist.
std::optional<Day> read_day(std::string_view fmt, std::string_view text);
// A date of the proleptic Gregorian calendar from its parts; none when the
// day does not exist.
std::optional<Day> make_day(int y, int m, int d);
// Days from 1970-01-01 and back.
long days_from_civil(const Day& d);
Day civil_from_days(long z);

// A stored JSON number as it is stored, with commas in its whole part:
// 12345 is "12,345", 1234.0 is "1,234.0"; anything else reads 0.
std::string stored_commas(const core::Json& v);
// A JSON field as a number: a number as it is, a text that reads as a
// number, else 0.
double field(const core::Json& row, std::string_view name);

}  // namespace checks::connected
