// Date rules: past years in titles and H1s, end dates that have passed.
#include <unicode/uchar.h>

#include <algorithm>
#include <array>

#include "checks/page_signals/facts.h"
#include "checks/page_signals/rules.h"
#include "checks/page_signals/tables.h"
#include "core/regex.h"
#include "core/regex_gate.h"
#include "core/text.h"
#include "core/time.h"

namespace checks::page_signals {

namespace {

// The decimal value of a run of (Unicode) decimal digits.
int digits_value(std::string_view s) {
  int v = 0;
  for (size_t i = 0; i < s.size();) {
    size_t len = 0;
    char32_t c = core::text::decode_one(s, i, len);
    i += len;
    v = v * 10 + std::max(0, u_charDigitValue(static_cast<UChar32>(c)));
  }
  return v;
}

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int days_in(int y, int m) {
  static constexpr std::array<int, 12> n = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : n[static_cast<size_t>(m - 1)];
}

constexpr std::array<std::string_view, 12> FULL = {"january", "february", "march",     "april",   "may",      "june",
                                                   "july",    "august",   "september", "october", "november", "december"};
constexpr std::array<std::string_view, 12> ABBR = {"jan", "feb", "mar", "apr", "may", "jun",
                                                   "jul", "aug", "sep", "oct", "nov", "dec"};

int month_of(std::string_view name) {
  std::string n = core::text::lower(name);
  for (size_t i = 0; i < 12; ++i)
    if (n == FULL[i] || n == ABBR[i]) return static_cast<int>(i) + 1;
  return 0;
}

// The five date formats as whole-text patterns: groups give month name or
// number, day and year.
struct Format {
  core::regex::Regex re;
  int month, day, year;  // group numbers
  bool numeric_month;
};

const std::vector<Format>& formats() {
  using core::regex::IGNORECASE;
  using core::regex::Regex;
  static const std::string B = "(january|february|march|april|may|june|july|august|september|october|november|december)";
  static const std::string b = "(jan|feb|mar|apr|may|jun|jul|aug|sep|oct|nov|dec)";
  static const std::string d = R"((3[01]|[12]\d|0[1-9]|[1-9]| [1-9]))";
  static const std::string m = R"((1[0-2]|0[1-9]|[1-9]))";
  static const std::string Y = R"((\d\d\d\d))";
  static const std::string s = R"(\s+)";
  static const std::vector<Format> f = [&] {
    std::vector<Format> v;
    v.push_back({Regex(B + s + d + s + Y, IGNORECASE), 1, 2, 3, false});
    v.push_back({Regex(b + s + d + s + Y, IGNORECASE), 1, 2, 3, false});
    v.push_back({Regex(d + s + B + s + Y, IGNORECASE), 2, 1, 3, false});
    v.push_back({Regex(d + s + b + s + Y, IGNORECASE), 2, 1, 3, false});
    v.push_back({Regex(Y + "-" + m + "-" + d), 2, 3, 1, true});
    return v;
  }();
  return f;
}

}  // namespace

int64_t Day::serial() const {
  // Days from civil (proleptic Gregorian).
  int y = year - (month <= 2 ? 1 : 0);
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  int64_t mp = (month + 9) % 12;
  int64_t doy = (153 * mp + 2) / 5 + day - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

std::string Day::iso() const {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", year, month, day);
  return buf;
}

Day local_today() {
  core::time::Civil t = core::time::local(core::time::now());
  return {t.year, t.month, t.day};
}

std::optional<Day> parse_date(std::string_view text) {
  std::string t(text);
  std::replace(t.begin(), t.end(), ',', ' ');
  std::replace(t.begin(), t.end(), '.', ' ');
  t = tables().ORDINAL.sub(t, "");
  t = join_words(t);
  for (const Format& f : formats()) {
    auto m = f.re.fullmatch(t);
    if (!m) continue;
    std::string_view mv = m->view(static_cast<size_t>(f.month));
    int month = f.numeric_month ? digits_value(mv) : month_of(mv);
    int day = digits_value(core::text::strip(m->view(static_cast<size_t>(f.day))));
    int year = digits_value(m->view(static_cast<size_t>(f.year)));
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > days_in(year, month)) continue;
    return Day{year, month, day};
  }
  return std::nullopt;
}

PageFn past_year(const Ctx& x) {
  return [x](const std::string& u, const Document* d) -> Verdict {
    const Tables& T = tables();
    Facts f(*x.c, u, *d);
    const std::pair<const char*, const std::vector<std::string>*> lists[] = {{"title", &f.titles()},
                                                                              {"H1", &f.h1s()}};
    for (const auto& [label, list] : lists) {
      for (const std::string& v : *list) {
        int top = -1;
        for (const auto& y : T.PAST.findall(v)) top = std::max(top, digits_value(y));
        if (top < 0 || top >= x.today.year) continue;
        if (T.PAST_EXEMPT.search(v)) continue;
        return std::string(label) + " names " + std::to_string(top) + ": " + core::text::cut(join_words(v), 90);
      }
    }
    return "";
  };
}

std::vector<core::regex::Match> end_dates(std::string_view t) {
  static const core::regex::Openers OPEN(END_WORDS);
  // The ASCII word characters, after which no match starts (see Openers).
  static constexpr auto WORD = [] {
    std::array<bool, 256> w{};
    for (unsigned b = 0; b < 0x80; ++b)
      w[b] = (b >= '0' && b <= '9') || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || b == '_';
    return w;
  }();
  std::vector<core::regex::Match> out;
  // Every match holds a year, "20" and two digits, after its end word: no
  // match starts at or after the last "20" of the text, and a text without
  // one holds none.
  const size_t last = t.rfind("20");
  if (last == std::string_view::npos) return out;
  const core::regex::Regex& re = tables().ENDS;
  // The offsets finditer would try, in order, as each_match_at tries them;
  // past an ASCII word character the rest of its word and the byte after it
  // follow a word character, where no match starts, and are skipped.
  for (size_t q = 0; q < last;) {
    if (OPEN.may_start(t, q))
      if (auto m = re.match(t, q)) {
        q = std::max(static_cast<size_t>(m->end()), static_cast<size_t>(m->start()) + 1);
        out.push_back(std::move(*m));
        continue;
      }
    if (!WORD[static_cast<unsigned char>(t[q])]) {
      ++q;
      continue;
    }
    while (++q < t.size() && WORD[static_cast<unsigned char>(t[q])]) {
    }
    ++q;
  }
  return out;
}

namespace {

// Whether the end word of match `m` of ENDS is a plain "until" or "through"
// right after another date: "Jan. 1, 2005 through Dec. 31, 2005" names a
// period (the months an example covers, the span of a report), not an
// offer or a deadline that ends.
bool closes_a_span(std::string_view t, const core::regex::Match& m) {
  static const core::regex::Regex SPAN_WORD(R"((?:until|through)\b)", core::regex::IGNORECASE);
  static const core::regex::Regex DATE_BEFORE(
      std::string(R"((?:(?:)") + std::string(MONTHS) + R"()\.?\s+\d{1,2}(?:st|nd|rd|th)?,?\s+20\d\d|\d{1,2}(?:st|nd|rd|th)?\s+(?:)" +
          std::string(MONTHS) + R"()\.?\s+20\d\d|20\d\d-\d\d-\d\d)\s*\Z)",
      core::regex::IGNORECASE);
  const auto start = static_cast<std::size_t>(m.start());
  if (!SPAN_WORD.match(t, start)) return false;
  const std::size_t from = start > 40 ? start - 40 : 0;
  return DATE_BEFORE.search(t.substr(from, start - from)).has_value();
}

}  // namespace

PageFn ended(const Ctx& x) {
  return [x](const std::string& u, const Document* d) -> Verdict {
    if (!d) return "";
    const Tables& T = tables();
    Facts f(*x.c, u, *d);
    std::string own;
    const std::string_view t = join_words(f.main(), own);
    int64_t limit = x.today.serial() - 1;
    for (const auto& m : end_dates(t)) {
      std::string date = T.SEPT_LOWER.sub(T.SEPT.sub(m.view(1), "Sep"), "sep");
      std::optional<Day> day = parse_date(date);
      if (!day || day->serial() >= limit || closes_a_span(t, m)) continue;
      return "\"" + core::text::cut(m.view(0), 80) + "\" (" + day->iso() + ", passed)";
    }
    return "";
  };
}

}  // namespace checks::page_signals
