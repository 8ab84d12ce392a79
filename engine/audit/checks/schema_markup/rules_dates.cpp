// RI-004: a page's datePublished and dateModified against each other,
// today, the sitemap's lastmod and the Last-Modified header; RI-006: offers
// whose priceValidUntil has passed. Dates are calendar days as written.
#include <ctime>

#include "checks/schema_markup/rules.h"
#include "core/text.h"
#include "core/time.h"

namespace checks::schema_markup {

namespace tx = core::text;

namespace {

// Reads date texts into calendar days and compares them. day() hands JSON values to day_of_text,
// which checks calendar dates with real() and works out week dates through day counts, using
// serial() and its inverse from_serial. dates() and valid_until() return page tests that hold the
// run's shared context and take today's date from it. An empty verdict text means the page passes.
bool real(int y, int m, int d) {
  if (m < 1 || m > 12 || d < 1) return false;
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return d <= days[m - 1] + (m == 2 && leap ? 1 : 0);
}

// Inverse of Day::serial. It counts from 1 March of year 0, so a leap day falls at the end of its
// year. For z = 0: the shifted value is 719468, era 4, day of era 135080, year of era 369, day of
// year 306, which gives 1970-01-01.
Day from_serial(int64_t z) {
  z += 719468;
  // Integer division truncates toward zero, so a negative value is lowered first to get the floor.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return Day{static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0)), m, d};
}

bool digits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  // An empty text is not a number, so callers need no separate check.
  return !s.empty();
}

// The caller must have checked the text with digits(); the fields passed here have at most four
// digits, so the value cannot overflow.
int num(std::string_view s) {
  int v = 0;
  for (char c : s) v = v * 10 + (c - '0');
  return v;
}

}  // namespace

int64_t Day::serial() const {
  // January and February belong to the previous March-based year.
  const int y = month <= 2 ? year - 1 : year;
  const int era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned mp = static_cast<unsigned>(month + (month > 2 ? -3 : 9));
  // The first term is the number of days before the month: April has mp 1, and 155 / 5 = 31, the
  // length of March.
  const unsigned doy = (153 * mp + 2) / 5 + static_cast<unsigned>(day) - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return static_cast<int64_t>(era) * 146097 + static_cast<int64_t>(doe) - 719468;
}

std::string Day::iso() const {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", year, month, day);
  return buf;
}

std::optional<Day> day_of_text(std::string_view text) {
  // Only ten characters are read, so time and zone play no part: 2025-06-01T23:30:00-08:00 is
  // 2025-06-01.
  const std::string t = tx::cut(tx::strip(text), 10);
  std::string_view s = t;
  // Calendar dates: YYYY-MM-DD or YYYYMMDD.
  if (s.size() == 10 && s[4] == '-' && s[7] == '-' && digits(s.substr(0, 4)) && digits(s.substr(5, 2)) &&
      digits(s.substr(8, 2))) {
    Day d{num(s.substr(0, 4)), num(s.substr(5, 2)), num(s.substr(8, 2))};
    if (real(d.year, d.month, d.day)) return d;
    return std::nullopt;
  }
  if (s.size() == 8 && digits(s)) {
    Day d{num(s.substr(0, 4)), num(s.substr(4, 2)), num(s.substr(6, 2))};
    if (real(d.year, d.month, d.day)) return d;
    return std::nullopt;
  }
  // Week dates: YYYY-Www[-D] or YYYYWww[D].
  std::string w;
  for (char c : s)
    if (c != '-') w += c;
  const bool hyphens = s.find('-') != std::string_view::npos;
  // Hyphens must be used throughout or not at all, so 2025W01-3 is refused.
  if (hyphens && !(s.size() >= 8 && s[4] == '-' && s[5] == 'W' && (s.size() == 8 || (s.size() == 10 && s[8] == '-'))))
    return std::nullopt;
  if ((w.size() == 7 || w.size() == 8) && w[4] == 'W' && digits(w.substr(0, 4)) && digits(w.substr(5))) {
    const int year = num(w.substr(0, 4)), week = num(w.substr(5, 2));
    // A week without a weekday stands for its Monday.
    const int wd = w.size() == 8 ? w[7] - '0' : 1;
    if (week < 1 || wd < 1 || wd > 7) return std::nullopt;
    // Monday of week 1: the week holding January 4.
    const int64_t jan4 = Day{year, 1, 4}.serial();
    // Adding 7 keeps the remainder from going negative for days before 1970.
    const int64_t jan4_wd = ((jan4 % 7) + 7 + 3) % 7;  // 0 = Monday (1970-01-01 was a Thursday)
    const int64_t monday1 = jan4 - jan4_wd;
    // The year has 53 weeks when it starts on a Thursday, or on a Wednesday in a leap year.
    const int64_t next_monday1 = Day{year + 1, 1, 4}.serial() - ((Day{year + 1, 1, 4}.serial() % 7 + 7 + 3) % 7);
    // For 2020 the two Mondays are 2019-12-30 and 2021-01-04, 371 days apart, so week 53 exists.
    const int64_t weeks = (next_monday1 - monday1) / 7;
    if (week > weeks) return std::nullopt;
    return from_serial(monday1 + (week - 1) * 7 + (wd - 1));
  }
  return std::nullopt;
}

std::optional<Day> day(const Json& v) {
  if (v.is_string()) return day_of_text(v.get_ref<const std::string&>());
  if (v.is_number_integer()) return day_of_text(std::to_string(v.get<int64_t>()));
  if (v.is_number()) return day_of_text(core::json::float_repr(v.get<double>()));
  return std::nullopt;
}

Day local_today() {
  core::time::Civil t = core::time::local(core::time::now());
  return Day{t.year, t.month, t.day};
}

PageFn dates(const CtxPtr& x) {
  return [cx = x](const std::string& u, const Document* d) -> base::Verdict {
    std::optional<Day> pub, mod;
    const auto blocks = jsonld_blocks(*d);
    for (const auto& b : *blocks)
      nodes(
          b.value,
          [&](const Json& o) {
            // An unreadable date leaves pub empty, so a later node can still supply it. The two
            // dates are sought independently and may come from different nodes.
            if (!pub)
              if (auto it = o.find("datePublished"); it != o.end()) pub = day(*it);
            if (!mod)
              if (auto it = o.find("dateModified"); it != o.end()) mod = day(*it);
            return true;
          },
          true);
    std::vector<std::string> problems;
    if (pub && mod && *mod < *pub) problems.push_back("dateModified " + mod->iso() + " is before datePublished " + pub->iso());
    const int64_t today = cx->today.serial();
    // One day of slack allows for a zone ahead of the machine's. With today 2025-06-15, the 16th
    // passes and the 17th is reported.
    if (pub && pub->serial() > today + 1) problems.push_back("datePublished " + pub->iso() + " is in the future");
    if (mod && mod->serial() > today + 1) problems.push_back("dateModified " + mod->iso() + " is in the future");
    const std::optional<Day> base = mod ? mod : pub;
    // A lastmod up to seven days later is tolerated; the eighth day is reported.
    if (auto it = cx->lastmod.find(u); it != cx->lastmod.end() && base && it->second.serial() > base->serial() + 7)
      problems.push_back("the sitemap's lastmod " + it->second.iso() + " says the page changed after its own dateModified " +
                         base->iso());
    auto lm = cx->c->header(u, "last-modified");
    if (!lm.empty() && base) {
      if (auto t = core::time::parse_rfc5322(lm[0])) {
        const Day hd{t->year, t->month, t->day};
        if (base->serial() > hd.serial() + 1)
          problems.push_back("dateModified " + base->iso() + " is after the Last-Modified header " + hd.iso());
      }
    }
    std::string out;
    for (size_t i = 0; i < problems.size(); ++i) out += (i ? "; " : "") + problems[i];
    return out;
  };
}

PageFn valid_until(const CtxPtr& x) {
  return [cx = x](const std::string&, const Document* d) -> base::Verdict {
    // Keeps the blocks alive while the pointers from offers() are in use.
    const auto kept_blocks = jsonld_blocks(*d);
    const auto& blocks = *kept_blocks;
    for (const Json* o : offers(blocks)) {
      auto it = o->find("priceValidUntil");
      if (it == o->end()) continue;
      // An offer valid until today has not passed yet. The first expired offer ends the search.
      if (auto dd = day(*it); dd && *dd < cx->today) return "priceValidUntil " + dd->iso() + " has passed";
    }
    return "";
  };
}

}  // namespace checks::schema_markup
