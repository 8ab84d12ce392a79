#include "vekra_paths/names.h"

#include <arpa/inet.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "core/errors.h"
#include "core/regex.h"
#include "core/text.h"
#include "core/time.h"
#include "core/url.h"

namespace vekra_paths {

std::string unpad(std::string s) {
  for (size_t at = s.find(" 0"); at != std::string::npos; at = s.find(" 0", at + 1)) s.erase(at + 1, 1);
  return s;
}

std::string us_time(double ts) { return unpad(core::time::chicago_stamp(ts, "%A, %B %d, %Y, %I:%M %p %Z")); }

namespace {

struct HostPort {
  std::string host;  // lower case, brackets removed
  std::string port;  // as written, may be empty or invalid
};

HostPort split_authority(std::string_view url) {
  const auto parts = core::url::split(url);
  if (!parts) throw core::Error("ValueError", "Invalid IPv6 URL");
  if (!parts->has_authority) return {};
  std::string host = core::url::hostname(*parts);
  if (!parts->host.empty() && parts->host.front() == '[') {
    // Brackets hold an IPv6 address (a zone after "%" allowed) and nothing else.
    const std::string addr = host.substr(0, host.find('%'));
    in6_addr a6{};
    if (inet_pton(AF_INET6, addr.c_str(), &a6) != 1)
      throw core::Error("ValueError", "'" + parts->host.substr(1, parts->host.size() - 2) +
                                          "' does not appear to be an IPv4 or IPv6 address");
  }
  return {std::move(host), parts->port};
}

}  // namespace

std::string hostname(std::string_view url) { return split_authority(url).host; }

std::string host_of(std::string_view url) {
  auto [host, port] = split_authority(url);
  if (host.rfind("www.", 0) == 0) host.erase(0, 4);
  bool digits = !port.empty();
  for (char ch : port) digits = digits && ch >= '0' && ch <= '9';
  if (!digits) return host;
  size_t nz = port.find_first_not_of('0');
  std::string trimmed = nz == std::string::npos ? "0" : port.substr(nz);
  if (trimmed.size() > 5) return host;
  const long long n = core::text::parse_int(trimmed).value_or(0);
  if (n > 65535 || n == 0 || n == 80 || n == 443) return host;
  return host + ":" + std::to_string(n);
}

namespace {

constexpr std::string_view MONTHS =
    "January|February|March|April|May|June|July|August|September|October|November|December";

std::string setting(const core::Json& st, const char* key) {
  auto it = st.find(key);
  if (it == st.end() || it->is_null()) return "";
  if (it->is_string()) return it->get<std::string>();
  return core::json::dumps(*it);
}

double started(const core::Json& st) {
  auto it = st.find("started_at");
  if (it == st.end() || it->is_null()) return 0;
  if (it->is_number()) return it->get<double>();
  if (!it->is_string()) throw core::Error("TypeError", "started_at must be a number or text");
  std::string s = core::text::strip(it->get<std::string>());
  if (s.empty()) return 0;
  const auto v = core::text::parse_number(s, true);
  if (!v) throw core::Error("ValueError", "could not convert string to float: '" + s + "'");
  return *v;
}

// "%Y-%m-%d %H:%M:%S" as a whole valid moment: the "%B %d" of its day.
std::optional<std::string> stamp_day(const std::string& text) {
  static const core::regex::Regex form(
      R"(([0-9]{4})-([0-9]{1,2})-([0-9]{1,2}) ([0-9]{1,2}):([0-9]{1,2}):([0-9]{1,2}))");
  auto m = form.fullmatch(text);
  if (!m) return std::nullopt;
  int y = std::stoi(m->group(1)), mo = std::stoi(m->group(2)), d = std::stoi(m->group(3));
  int h = std::stoi(m->group(4)), mi = std::stoi(m->group(5)), s = std::stoi(m->group(6));
  static const int mdays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (mo < 1 || mo > 12 || d < 1 || h > 23 || mi > 59 || s > 61) return std::nullopt;
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  if (d > mdays[mo - 1] + (mo == 2 && leap ? 1 : 0)) return std::nullopt;
  core::time::Civil c;
  c.year = y;
  c.month = mo;
  c.day = d;
  return unpad(core::time::format(c, "%B %d"));
}

}  // namespace

std::string label(const core::Json& st) {
  std::string mode = setting(st, "mode");
  if (mode == "import") {
    std::string source = setting(st, "source");
    if (source.empty()) source = "import";
    auto drop = [&](std::string_view what) {
      for (size_t at = source.find(what); at != std::string::npos; at = source.find(what, at))
        source.erase(at, what.size());
    };
    drop(" SEO Spider");
    drop(" Crawler");
    std::string date = setting(st, "export_date");
    std::string day;
    if (auto d = stamp_day(date)) {
      day = *d;
    } else {
      static const core::regex::Regex month("(" + std::string(MONTHS) + ") \\d+");
      auto m = month.search(date);
      day = m ? m->group(0) : "date not in the export";
    }
    return source + " export of " + day;
  }
  std::string prefix = mode == "watch"      ? "Vekra watch crawl of "
                       : mode == "list"     ? "Vekra list crawl of "
                       : mode == "sample"   ? "Vekra sample of "
                       : mode == "sections" ? "Vekra section crawl of "
                                            : "Vekra crawl of ";
  double t = started(st);
  if (!std::isfinite(t)) throw core::Error("OverflowError", "cannot convert float to a time");
  return prefix + unpad(core::time::chicago_stamp(t, "%B %d at %I:%M %p"));
}

bool valid_run_name(std::string_view name) {
  if (name.empty() || name.size() > 160) return false;
  auto alnum = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
  if (!alnum(name[0])) return false;
  for (char c : name.substr(1))
    if (!(alnum(c) || c == '.' || c == '_' || c == ':' || c == '-')) return false;
  return true;
}

std::optional<std::string> run_folder(const std::string& runs, std::string_view run) {
  // The last component, cut at either separator, so a Windows path given on
  // any platform names the same folder as the bare run name.
  size_t cut = run.find_last_of("/\\");
  std::string name(cut == std::string_view::npos ? run : run.substr(cut + 1));
  if (!valid_run_name(name)) return std::nullopt;
  return (std::filesystem::path(runs) / name).string();
}

}  // namespace vekra_paths
