// The record's value parsers and the readers of named fields (JSON objects,
// CSV rows, W3C lines).
#include <algorithm>
#include <cmath>

#include "core/json_members.h"
#include "core/json_text.h"
#include "core/text.h"
#include "core/time.h"
#include "core/url.h"
#include "vekra_logformats/vekra_logformats.h"

namespace vekra_logformats {

// Consumers read the record by position, so the order matters. A missing time is written as null
// to keep the later members in place.
Json Record::to_json() const { return Json::array({ip, ts ? Json(*ts) : Json(nullptr), path, st, ua, host, req}); }

// The order within a list is the order of preference: the first name with a usable value wins. A
// name with a dot is a path into nested objects, so "httpRequest.status" means the member "status"
// of "httpRequest".
const Aliases& KEYS() {
  static const Aliases k = {
      {"ip",
       {"ClientIP", "httpRequest.remoteIp", "cliIP", "client_ip", "clientip", "remote_addr", "remote_ip", "remoteIp",
        "c-ip", "ip", "client", "src_ip", "address"}},
      {"time",
       {"EdgeStartTimestamp", "timestamp", "reqTimeSec", "@timestamp", "time_local", "time_iso8601", "time", "date",
        "datetime", "request_time_utc", "_time"}},
      {"url",
       {"ClientRequestURI", "httpRequest.requestUrl", "reqPath", "request_uri", "uri", "url", "path", "cs-uri-stem",
        "request_url", "request"}},
      {"query", {"queryStr", "cs-uri-query", "query_string", "args"}},
      {"status",
       {"EdgeResponseStatus", "httpRequest.status", "statusCode", "status", "status_code", "response_code", "sc-status",
        "response"}},
      {"ua",
       {"ClientRequestUserAgent", "httpRequest.userAgent", "UA", "user_agent", "http_user_agent", "useragent",
        "userAgent", "cs(User-Agent)", "agent", "ua"}},
      {"method",
       {"ClientRequestMethod", "httpRequest.requestMethod", "reqMethod", "request_method", "method", "cs-method",
        "verb"}},
      {"proto",
       {"ClientRequestProtocol", "httpRequest.protocol", "proto", "protocol", "server_protocol", "cs-version"}},
      {"host", {"ClientRequestHost", "reqHost", "host", "http_host", "server_name", "cs(Host)", "cs-host", "vhost"}},
  };
  return k;
}

const Aliases& LOW() {
  // Derived from KEYS() once, on first use, so the two tables cannot drift apart and keep the same
  // order of preference.
  static const Aliases low = [] {
    Aliases out = KEYS();
    for (auto& [key, names] : out)
      for (auto& n : names) n = core::text::ascii_lower(n);
    return out;
  }();
  return low;
}

namespace {

const std::vector<std::string>& lookup(const Aliases& a, std::string_view alias) {
  for (const auto& [k, v] : a)
    if (k == alias) return v;
  // An unknown alias gives an empty list. It is static because the function returns a reference,
  // which must outlive the call.
  static const std::vector<std::string> none;
  return none;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Python's str() of a log value.
std::string text_of(const Json& v) { return v.is_string() ? v.get<std::string>() : core::json::text_form(v); }

// The text of a value where null and every false value read "".
std::string text_or_empty(const Json& v) { return core::json::truthy(v) ? text_of(v) : std::string(); }

// "\d{9,19}(\.\d+)?" over the whole text.
bool epoch_digits(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && is_digit(s[i])) ++i;
  // "1714557600" and "1714557600.5" pass. "20240501" has eight digits and is left to the date
  // parsers, and "1714557600." fails for want of a digit after the point.
  if (i < 9 || i > 19) return false;
  if (i == s.size()) return true;
  if (s[i] != '.' || i + 1 == s.size()) return false;
  for (++i; i < s.size(); ++i)
    if (!is_digit(s[i])) return false;
  return true;
}

// Brings larger epoch units down to seconds by size: 1714557600000 is over 1e11 and is divided by
// 1000; 1714557600000000000 is over 1e17 and is divided by 1e9. Both give 1714557600.
double scaled(double x) {
  if (x > 1e17) return x / 1e9;
  if (x > 1e11) return x / 1000;
  return x;
}

// Months count from 1, so 0 is free to mean an unknown name, which the caller tests for. Case does
// not matter.
int month_of(std::string_view m) {
  static const char* names[] = {"jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
  if (m.size() != 3) return 0;
  const std::string low = core::text::ascii_lower(m);
  for (int i = 0; i < 12; ++i)
    if (low == names[i]) return i + 1;
  return 0;
}

// Reads n (min..max) digits at s[i]; advances i.
std::optional<int> digits(std::string_view s, std::size_t& i, std::size_t min, std::size_t max) {
  // On failure i may already have moved past some digits, so the caller must give up and not try
  // another reading from i. The callers ask for at most four digits, which keeps v far from
  // overflow.
  std::size_t n = 0;
  int v = 0;
  while (i < s.size() && n < max && is_digit(s[i])) v = v * 10 + (s[i++] - '0'), ++n;
  if (n < min) return std::nullopt;
  return v;
}

// i moves just when the character matches, so a call whose result is ignored works as an optional
// character.
bool expect(std::string_view s, std::size_t& i, char c) {
  if (i < s.size() && s[i] == c) return ++i, true;
  return false;
}

// "%d/%b/%Y:%H:%M:%S %z": 10/Oct/2000:13:55:36 -0700 (also -07:00 or Z).
std::optional<double> common_log_time(std::string_view s) {
  std::size_t i = 0;
  auto d = digits(s, i, 1, 2);
  if (!d || !expect(s, i, '/')) return std::nullopt;
  if (i + 3 > s.size()) return std::nullopt;
  const int mon = month_of(s.substr(i, 3));
  i += 3;
  if (!mon || !expect(s, i, '/')) return std::nullopt;
  auto y = digits(s, i, 4, 4);
  if (!y || !expect(s, i, ':')) return std::nullopt;
  auto hh = digits(s, i, 1, 2);
  if (!hh || !expect(s, i, ':')) return std::nullopt;
  auto mm = digits(s, i, 1, 2);
  if (!mm || !expect(s, i, ':')) return std::nullopt;
  auto ss = digits(s, i, 1, 2);
  if (!ss) return std::nullopt;
  const std::size_t blank = i;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  // At least one blank and then a zone are required. A time without a zone is refused here instead
  // of being taken as UTC.
  if (i == blank || i == s.size()) return std::nullopt;
  int offset = 0;
  if (s[i] == 'Z') {
    ++i;
  } else {
    const int sign = s[i] == '+' ? 1 : s[i] == '-' ? -1 : 0;
    if (!sign) return std::nullopt;
    ++i;
    auto oh = digits(s, i, 2, 2);
    if (!oh) return std::nullopt;
    // The colon may be missing: both -0700 and -07:00 are read.
    expect(s, i, ':');
    auto om = digits(s, i, 2, 2);
    if (!om || *om > 59) return std::nullopt;
    // The offset is later subtracted. For 13:55:36 -0700 it is -25200, so seven hours are added
    // and the result is 20:55:36 UTC.
    offset = sign * (*oh * 3600 + *om * 60);
  }
  if (i != s.size()) return std::nullopt;
  if (*d < 1 || *hh > 23 || *mm > 59 || *ss > 61) return std::nullopt;
  // February stands at 29 here, and the check below takes the day away in common years: 2000 is a
  // leap year, 1900 is not.
  static const int mdays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (*y % 4 == 0 && *y % 100 != 0) || *y % 400 == 0;
  if (*d > mdays[mon - 1] || (mon == 2 && !leap && *d > 28)) return std::nullopt;
  if (*ss > 59) return std::nullopt;
  const double days = static_cast<double>(core::time::days_from_civil(*y, mon, *d));
  return days * 86400 + *hh * 3600 + *mm * 60 + *ss - offset;
}

}  // namespace

const std::vector<std::string>& keys_of(std::string_view alias) { return lookup(KEYS(), alias); }
const std::vector<std::string>& low_of(std::string_view alias) { return lookup(LOW(), alias); }

// Tries the readings from the strictest to the loosest: numbers, digit-only epoch text, the common
// log form, then ISO 8601. Whatever fits none of them gives no time, and records() then counts the
// line as not read.
std::optional<double> when(const Json& v) {
  if (v.is_null() || (v.is_string() && v.get_ref<const std::string&>().empty())) return std::nullopt;
  if (v.is_boolean()) return v.get<bool>() ? 1.0 : 0.0;
  if (v.is_number()) {
    const double x = v.get<double>();
    if (!std::isfinite(x)) return std::nullopt;
    // Negative numbers are times before 1970 and are taken as seconds without scaling.
    return x < 0 ? x : scaled(x);
  }
  if (!v.is_string()) return std::nullopt;
  const std::string& raw = v.get_ref<const std::string&>();
  if (epoch_digits(raw)) {
    const auto x = core::text::parse_number(raw);
    if (!x) return std::nullopt;
    return scaled(*x);
  }
  std::string s = core::text::strip(raw);
  if (auto t = common_log_time(s)) return t;
  // Z is spelled out as an offset for the ISO parser. The search resumes six characters on, just
  // past the text put in.
  for (std::size_t at = s.find('Z'); at != std::string::npos; at = s.find('Z', at + 6)) s.replace(at, 1, "+00:00");
  // "2024-05-01 10:00:00" becomes "2024-05-01T10:00:00". The pattern is checked digit by digit so
  // that no other blank is turned into a T; a blank still left afterwards means no time.
  if (s.find('T') == std::string::npos && s.size() >= 12 && is_digit(s[0]) && is_digit(s[1]) && is_digit(s[2]) &&
      is_digit(s[3]) && s[4] == '-' && is_digit(s[5]) && is_digit(s[6]) && s[7] == '-' && is_digit(s[8]) &&
      is_digit(s[9]) && s[10] == ' ' && is_digit(s[11]))
    s[10] = 'T';
  if (s.find(' ') != std::string::npos) return std::nullopt;
  const auto t = core::time::parse_iso_parts(s);
  if (!t) return std::nullopt;
  return t->epoch;
}

std::string bare_ip(const Json& v) {
  std::string s = core::text::strip(text_or_empty(v));
  // The first member of a forwarded list, then its brackets or port: a port
  // on a later member must not keep the whole list.
  if (const auto comma = s.find(','); comma != std::string::npos) s = core::text::strip(s.substr(0, comma));
  if (!s.empty() && s[0] == '[') {
    const auto close = s.find(']');
    return close == std::string::npos ? s.substr(1) : s.substr(1, close - 1);
  }
  // Exactly one colon means an address with a port. A bare IPv6 address has several and is kept
  // whole.
  if (std::count(s.begin(), s.end(), ':') == 1) return s.substr(0, s.find(':'));
  return s;
}

std::pair<std::string, std::string> split_url(const Json& v) {
  std::string text = text_or_empty(v);
  {
    const auto sp = text.find(' ');
    if (sp != std::string::npos) {
      const std::string_view first(text.data(), sp);
      bool letter = false, lower = false;
      for (unsigned char c : first) {
        if (c >= 'A' && c <= 'Z') letter = true;
        if (c >= 'a' && c <= 'z') lower = true;
      }
      // A first word with capitals and no small letters is taken as the method. In "/a b" the
      // first word has a small letter, so the text is not cut at the blank.
      if (letter && !lower) {
        const auto end = text.find(' ', sp + 1);
        text = text.substr(sp + 1, end == std::string::npos ? std::string::npos : end - sp - 1);
      }
    }
  }
  const bool http = text.rfind("http://", 0) == 0, https = text.rfind("https://", 0) == 0;
  if (!http && !https) return {text, ""};
  // The views from here on point into text, so it must not change before the path and host have
  // been copied out.
  const std::string_view rest = std::string_view(text).substr(http ? 7 : 8);
  const auto auth_end = rest.find_first_of("/?#");
  const std::string_view auth = rest.substr(0, auth_end);
  std::string_view tail = auth_end == std::string_view::npos ? std::string_view() : rest.substr(auth_end);
  // The fragment goes before the query is looked for, since a question mark after a hash belongs
  // to the fragment.
  if (const auto hash = tail.find('#'); hash != std::string_view::npos) tail = tail.substr(0, hash);
  const auto q = tail.find('?');
  std::string path(tail.substr(0, q));
  const std::string_view query = q == std::string_view::npos ? std::string_view() : tail.substr(q + 1);
  // The host: no user information, no port, no IPv6 brackets.
  std::string_view host = auth;
  // The last @ is used, so one inside the user information does not end up in the host.
  if (const auto at = host.rfind('@'); at != std::string_view::npos) host = host.substr(at + 1);
  if (!host.empty() && host[0] == '[') {
    const auto close = host.find(']');
    if (close == std::string_view::npos) return {text, ""};  // an authority that does not split
    host = host.substr(1, close - 1);
  } else if (host.find(']') != std::string_view::npos) {
    return {text, ""};
  } else {
    host = host.substr(0, host.find(':'));
  }
  if (path.empty()) path = "/";
  if (!query.empty()) path += "?" + std::string(query);
  return {path, core::text::lower(host)};
}

// Returns the first value that is neither null nor an empty text, so an empty preferred field
// falls through to the next name. Zero and false count as set. The pointer leads into obj, which
// must outlive it.
const Json* get(const Json& obj, const std::vector<std::string>& names) {
  if (!obj.is_object()) return nullptr;
  for (const auto& name : names) {
    const Json* cur = &obj;
    if (name.find('.') != std::string::npos) {
      // Each part must lead into an object, otherwise this name is given up and the next is tried.
      // A flat key that itself contains the dot is not found.
      for (const auto& part : core::text::split(name, ".")) {
        if (!cur || !cur->is_object()) {
          cur = nullptr;
          break;
        }
        auto it = cur->find(part);
        cur = it == cur->end() ? nullptr : &*it;
      }
    } else {
      auto it = obj.find(name);
      cur = it == obj.end() ? nullptr : &*it;
    }
    if (cur && !cur->is_null() && !(cur->is_string() && cur->get_ref<const std::string&>().empty())) return cur;
  }
  return nullptr;
}

namespace {

// A status read as Python's int(float(v)): numbers and decimal texts, cut
// toward zero; nothing for what is not a finite number.
std::optional<int> status_of(const Json& v) {
  double x;
  if (v.is_boolean()) {
    x = v.get<bool>() ? 1 : 0;
  } else if (v.is_number()) {
    x = v.get<double>();
  } else if (v.is_string()) {
    const auto n = core::text::parse_number(v.get_ref<const std::string&>(), true);
    if (!n) return std::nullopt;
    x = *n;
  } else {
    return std::nullopt;
  }
  // The bound keeps the conversion within the range of int, which would otherwise be undefined.
  // "200.0" gives 200, and "-" has already given nothing.
  if (!std::isfinite(x) || std::fabs(x) > 2e9) return std::nullopt;
  return static_cast<int>(std::trunc(x));
}

}  // namespace

// Builds a record from a JSON object or a CSV row. Client, URL, status and agent are required; the
// rest may be missing.
std::optional<Record> from_obj(const Json& obj) {
  if (!obj.is_object()) return std::nullopt;
  std::optional<Json> low;  // the lower-cased copy, made on the first miss
  auto find = [&](std::string_view alias) -> const Json* {
    // Names are tried as spelled first, and the lower-cased copy is consulted when none of them
    // has a value. Keys that differ just in case fall together in the copy, and the later one
    // stays.
    if (const Json* v = get(obj, keys_of(alias))) return v;
    if (!low) {
      // The copy is filled once and not changed again, so the pointers that find() returns into it
      // stay valid until the function ends.
      low = Json::object();
      for (const auto& [k, v] : obj.items()) (*low)[core::text::lower(k)] = v;
    }
    return get(*low, low_of(alias));
  };
  const Json* ip = find("ip");
  const Json* url = find("url");
  const Json* st = find("status");
  const Json* ua = find("ua");
  if (!ip || !url || !st || !ua) return std::nullopt;
  auto [path, uhost] = split_url(*url);
  if (const Json* q = find("query")) {
    const std::string qt = text_of(*q);
    // A query already in the URL wins over a separate field, and "-" stands for none. Leading
    // question marks are dropped so that "?a=1" does not give two.
    if (core::json::truthy(*q) && qt != "-" && path.find('?') == std::string::npos) {
      const auto from = qt.find_first_not_of('?');
      path += "?" + (from == std::string::npos ? std::string() : qt.substr(from));
    }
  }
  const auto status = status_of(*st);
  if (!status) return std::nullopt;
  Record r;
  r.ip = bare_ip(*ip);
  if (const Json* t = find("time")) r.ts = when(*t);
  r.st = *status;
  r.ua = text_of(*ua);
  const Json* h = find("host");
  // A host field that is set wins over the host found in the URL.
  r.host = h && core::json::truthy(*h) ? text_of(*h) : uhost;
  const Json* method = find("method");
  const Json* proto = find("proto");
  const std::string url_text = text_of(*url);
  // Rebuilds the request as method, path and protocol. A URL field that contains a blank is used
  // whole in place of the path. Missing parts stay empty, so the text can begin or end with a
  // blank.
  r.req = (method ? text_of(*method) : std::string()) + " " +
          (url_text.find(' ') != std::string::npos ? url_text : path) + " " + (proto ? text_of(*proto) : std::string());
  // The path is moved last, because the request text above still reads it.
  r.path = std::move(path);
  return r;
}

std::optional<Record> w3c(const std::vector<std::string>& fields, std::string_view raw) {
  // One tab anywhere makes the tab the separator, so values with blanks in them stay whole in such
  // logs.
  const char sep = raw.find('\t') != std::string_view::npos ? '\t' : ' ';
  std::vector<std::string_view> values;
  for (std::size_t from = 0;;) {
    const auto at = raw.find(sep, from);
    // Two separators in a row give an empty value instead of being merged, which keeps the values
    // lined up with their field names.
    values.push_back(raw.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
    if (at == std::string_view::npos) break;
    from = at + 1;
  }
  // With a different number of values it is unclear which belongs to which field, so the line is
  // not read.
  if (values.size() != fields.size()) return std::nullopt;
  auto value = [&](std::string_view name) -> std::optional<std::string_view> {
    std::optional<std::string_view> out;
    for (std::size_t i = 0; i < fields.size(); ++i)
      if (fields[i] == name) out = values[i];  // a repeated name keeps its later value
    return out;
  };
  auto first_set = [&](std::initializer_list<std::string_view> names) -> std::string {
    for (auto n : names)
      if (auto v = value(n); v && !v->empty()) return std::string(*v);
    return "";
  };
  auto ua = value("cs(user-agent)");
  if (!ua || ua->empty()) ua = value("cs(useragent)");
  const auto ip = value("c-ip");
  const auto st = value("sc-status");
  if (!ua || !ip || !st) return std::nullopt;
  std::string agent(*ua);
  if (sep == '\t') {
    // Tab-separated agents are percent-decoded twice, so "%2520" becomes "%20" and then a blank.
    // The text is made valid UTF-8 after each pass, since decoding can produce any bytes.
    agent = core::text::valid_utf8(core::url::unquote(core::text::valid_utf8(core::url::unquote(agent))));
  } else {
    // In a blank-separated log the agent cannot hold blanks and has plus signs in their place.
    std::replace(agent.begin(), agent.end(), '+', ' ');
  }
  std::string path = first_set({"cs-uri-stem"});
  if (path.empty()) path = "/";
  if (const auto q = value("cs-uri-query"); q && !q->empty() && *q != "-") path += "?" + std::string(*q);
  const auto status = core::text::parse_int(*st);
  if (!status || *status < -2147483647 || *status > 2147483647) return std::nullopt;
  Record r;
  r.ip = bare_ip(Json(std::string(*ip)));
  if (const auto date = value("date")) {
    const auto time = value("time");
    // The two columns are joined to one UTC text, such as "2024-05-01T10:00:00Z", and read by
    // when(). Without a date column the record keeps no time.
    r.ts = when(Json(std::string(*date) + "T" + std::string(time ? *time : "") + "Z"));
  }
  r.path = path;
  r.st = static_cast<int>(*status);
  r.ua = std::move(agent);
  r.host = first_set({"cs(host)", "cs-host", "x-host-header"});
  r.req = std::string(value("cs-method").value_or("")) + " " + path + " " +
          first_set({"cs-protocol-version", "cs-version"});
  return r;
}

void Stats::count(std::string_view kind) {
  for (auto& [k, n] : formats)
    if (k == kind) {
      ++n;
      return;
    }
  // A new kind goes to the end, so the list keeps the order of first appearance, which said() uses
  // to settle ties.
  formats.emplace_back(std::string(kind), 1);
}

long long Stats::format(std::string_view kind) const {
  for (const auto& [k, n] : formats)
    if (k == kind) return n;
  // A kind that was never counted gives 0 and is not added.
  return 0;
}

const std::vector<std::pair<std::string, std::string>>& NAMES() {
  static const std::vector<std::pair<std::string, std::string>> n = {{"combined", "Apache or Nginx combined"},
                                                                     {"common", "Apache common (no user agent)"},
                                                                     {"w3c", "W3C extended (IIS, CloudFront)"},
                                                                     {"alb", "Amazon load balancer"},
                                                                     {"json", "JSON"},
                                                                     {"csv", "CSV with a header row"}};
  return n;
}

std::string said(const Stats& stats) {
  // A copy is sorted, so the order in stats stays as it was. The sort is stable and puts the
  // largest count first.
  auto f = stats.formats;
  std::stable_sort(f.begin(), f.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  std::string out;
  for (const auto& [k, n] : f) {
    // The key itself is the label until a display name is found, so a kind missing from NAMES()
    // still shows up.
    std::string label = k;
    for (const auto& [key, name] : NAMES())
      if (key == k) label = name;
    if (!out.empty()) out += ", ";
    out += label + " (" + core::text::group_thousands(n) + " lines)";
  }
  return out.empty() ? "no format Vekra reads" : out;
}

}  // namespace vekra_logformats
