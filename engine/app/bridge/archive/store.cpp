// The archive's store: keys and folders, the month listing, the site's
// connections entry, Google access, the month window and the file forms.
#include <algorithm>
#include <cmath>
#include <filesystem>

#include "app/bridge/archive/archive.h"
#include "app/bridge/archive/requests.h"
#include "app/bridge/base/base.h"
#include "core/env.h"
#include "core/errors.h"
#include "core/fs.h"
#include "core/json_members.h"
#include "core/text.h"
#include "core/url.h"

namespace bridge::archive {

namespace fs = std::filesystem;

// Turns a kind and a host into a folder under the data directory, reads the month files there, and
// supplies what a Google request needs, from the property to the POST. Callers begin with an Env,
// filled here from the context and the environment, and hand it to the other functions.
// archive_months and archive_heads both go through archive_key, archive_dir and month_names; the
// first builds whole documents, the second scans for a few members. For a request, site_entry
// finds the site's entry, gsc_property or ga4_property and google_headers read it, and
// detail::post sends the body. A month file that cannot be read is skipped, while one that parses
// but holds no object raises an error.
Env env_here() {
  Env e;
  e.data = ctx().DATA;
  e.runs = ctx().RUNS;
  std::map<std::string, std::string> vars;
  // Variables that are not set stay out of the map, so endpoints_from receives no empty values for
  // them.
  for (const auto& [name, slot] : vekra_sources::endpoint_variables())
    if (auto v = core::env::get(name)) vars[name] = *v;
  e.google.endpoints = vekra_sources::endpoints_from(vars);
  e.google.data_dir = e.data;
  e.google.google_account = core::env::get("VEKRA_GOOGLE_ACCOUNT");
  return e;
}

// Makes a host usable as one folder name: "Example.com:8080" becomes "example.com_8080", and
// characters outside the kept set, slashes among them, are dropped. A missing host, or one with
// nothing left, gives "", which archive_dir takes as the kind folder itself.
std::string archive_key(const std::optional<std::string>& host) {
  if (!host || host->empty()) return "";
  std::string out;
  for (char c : core::text::lower(*host)) {
    if (c == ':') c = '_';
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-') out += c;
  }
  // Cut before the dots test, so the test sees the name that is returned.
  out = out.substr(0, 253);
  // "." and ".." would name the kind folder or the data folder itself.
  if (std::all_of(out.begin(), out.end(), [](char c) { return c == '.'; })) return "";
  return out;
}

std::string archive_dir(const Env& env, const std::string& kind, const std::string& key) {
  fs::path p = fs::path(env.data) / kind;
  if (!key.empty()) p /= key;
  return p.string();
}

// Tests the form of a name such as 2024-05.json: twelve characters, a dash at index 4 and digits
// around it. The length is checked first, which keeps the indexed reads below inside the string.
// Other files of the folder, such as tracked.json, fail here and are not taken for months.
bool is_month_name(const std::string& n) {
  if (n.size() != 12 || n.compare(7, 5, ".json") != 0 || n[4] != '-') return false;
  for (size_t i : {0, 1, 2, 3, 5, 6})
    if (n[i] < '0' || n[i] > '9') return false;
  return true;
}

namespace {

std::vector<std::string> month_names(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  // With the error code a missing folder gives an empty list; directory_iterator would throw on
  // it.
  if (!fs::is_directory(folder, ec)) return names;
  for (const auto& e : fs::directory_iterator(folder)) {
    std::string n = e.path().filename().string();
    if (is_month_name(n)) names.push_back(n);
  }
  // Years and months have a fixed width, so text order is date order, oldest first.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

// Returns the key along with the documents, oldest month first. A month whose `empty` member is
// truthy is left out, so the result can be shorter than the list of files.
std::pair<std::string, std::vector<Json>> archive_months(const Env& env, const std::string& kind,
                                                         const std::optional<std::string>& host) {
  const std::string key = archive_key(host);
  const std::string folder = archive_dir(env, kind, key);
  std::vector<Json> out;
  for (const auto& name : month_names(folder)) {
    auto doc = detail::read_json_file((fs::path(folder) / name).string());
    if (!doc) continue;
    if (!doc->is_object())
      throw core::Error("ValueError", "the month file " + name + " of " + folder + " holds no object");
    if (auto it = doc->find("empty"); it != doc->end() && core::json::truthy(*it)) continue;
    out.push_back(std::move(*doc));
  }
  return {key, std::move(out)};
}

namespace {

// Reads a month file through without building it: its top level's kind and
// its `month` and `empty` members, the rest checked for form only.
struct HeadScan : nlohmann::json_sax<Json> {
  int depth = 0;
  bool object = false, in_month = false, in_empty = false, empty_true = false, has_month = false;
  // Zero means no such container is open. It is 2 while one is, since the members of a top-level
  // container sit at depth 2.
  int empty_depth = 0;  // the depth of a container that is the value of `empty`
  Json month;
  // Takes in a scalar. At depth 1 it is the value of the key just read, so both flags are cleared
  // after use and cannot claim a later value.
  void value(const Json& v) {
    if (depth == 1 && in_month) month = v;
    if (depth == 1 && in_empty) empty_true = core::json::truthy(v);
    if (depth == 1) in_month = in_empty = false;
    if (empty_depth && depth == empty_depth) empty_true = true;  // the container holds something
  }
  bool null() override { return value(Json()), true; }
  bool boolean(bool b) override { return value(Json(b)), true; }
  bool number_integer(number_integer_t n) override { return value(Json(n)), true; }
  bool number_unsigned(number_unsigned_t n) override { return value(Json(n)), true; }
  bool number_float(number_float_t x, const string_t&) override { return value(Json(x)), true; }
  bool string(string_t& s) override { return value(Json(s)), true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return open(true); }
  bool start_array(std::size_t) override { return open(false); }
  // Handles the start of an object or array. As the value of `empty` it counts as false until
  // something turns up inside: {"empty": []} leaves empty_true false, {"empty": [0]} sets it,
  // matching the truthiness of a container. A container as the value of `month` is not built, so
  // month stays null while has_month is true.
  bool open(bool is_object) {
    if (depth == 0) object = is_object;
    if (empty_depth && depth == empty_depth) empty_true = true;
    if (depth == 1 && in_empty) {
      empty_true = false;
      empty_depth = 2;
    }
    if (depth == 1) in_month = in_empty = false;
    ++depth;
    return true;
  }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool close() {
    --depth;
    // Back at depth 1 the container of `empty` has ended, and later values must not count as its
    // content.
    if (depth == 1) empty_depth = 0;
    return true;
  }
  bool key(string_t& k) override {
    if (depth == 1) {
      in_month = k == "month";
      in_empty = k == "empty";
      if (in_month) {
        month = Json();  // a repeated member: the last one counts
        has_month = true;
      }
      // A repeated `empty` starts afresh as well, so an earlier true does not outlast it.
      if (in_empty) empty_true = false;
    }
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }
};

}  // namespace

// Skips and refuses files on the same grounds as archive_months, but keeps just the path and the
// month of each one. A change to those grounds belongs in both functions, or their lists will
// differ.
std::pair<std::string, std::vector<MonthHead>> archive_heads(const Env& env, const std::string& kind,
                                                             const std::optional<std::string>& host) {
  const std::string key = archive_key(host);
  const std::string folder = archive_dir(env, kind, key);
  std::vector<MonthHead> out;
  for (const auto& name : month_names(folder)) {
    const std::string path = (fs::path(folder) / name).string();
    auto text = core::fs::try_read(path);
    // The same test as in read_json_file; the JSON parser itself would step over a byte order
    // mark.
    if (!text || text->rfind("\xEF\xBB\xBF", 0) == 0 || !core::text::is_utf8(*text)) continue;
    HeadScan scan;
    bool ok = false;
    try {
      ok = Json::sax_parse(*text, &scan);
    } catch (const std::exception&) {
      ok = false;
    }
    if (!ok) continue;
    if (!scan.object) throw core::Error("ValueError", "the month file " + name + " of " + folder + " holds no object");
    if (scan.empty_true) continue;
    out.push_back({path, std::move(scan.month), scan.has_month});
  }
  return {key, std::move(out)};
}

// A missing or unreadable connections file, no sites object or an unknown key all give an empty
// object, which reads as a site with nothing chosen. The entry found is returned whatever its
// type, and entry_member refuses it when it is no object.
Json site_entry(const Env& env, const std::string& key) {
  auto doc = detail::read_json_file((fs::path(env.runs) / "_connections.json").string());
  if (!doc || !doc->is_object()) return Json::object();
  auto sites = doc->find("sites");
  if (sites == doc->end()) return Json::object();
  if (!sites->is_object()) return Json::object();
  auto it = sites->find(key);
  return it == sites->end() ? Json::object() : *it;
}

namespace {

const Json& entry_member(const Json& entry, const char* name) {
  // Gives the returned reference something that outlives the call when the member is absent.
  // Otherwise the reference points into entry, which must outlive it.
  static const Json none;
  if (!entry.is_object())
    throw core::Error("ValueError", "the site's entry in _connections.json is no object: choose its properties again");
  auto it = entry.find(name);
  return it == entry.end() ? none : *it;
}

}  // namespace

// A missing, null or empty member gives "", which callers read as no property chosen.
std::string gsc_property(const Json& entry) {
  const Json& v = entry_member(entry, "gsc");
  return core::json::truthy(v) ? core::json::as_text(v) : "";
}

std::string ga4_property(const Json& entry) {
  const Json& v = entry_member(entry, "ga4");
  return core::json::truthy(v) ? core::json::scalar_text(v) : "";
}

// Ends in an ExitRequest when there is no token, so no request goes out with an empty
// Authorization header.
vekra_sources::Headers google_headers(const Env& env, const Json& entry) {
  // The site's own account goes to the token call; a site without one uses
  // the account the environment named, never the previous site's.
  std::optional<std::string> account;
  if (const Json& a = entry_member(entry, "account"); core::json::truthy(a)) account = core::json::as_text(a);
  auto token = vekra_sources::google_token(env.google, account);
  if (!token || token->empty()) throw core::ExitRequest("connect Google in Settings, Connections");
  return {{"Authorization", "Bearer " + *token}, {"Content-Type", "application/json"}};
}

// Answers from the cheapest evidence first: no property means no, a stored item that is not blank
// means yes without a token call, and just the remaining case asks for a token.
bool connected(const Env& env, const std::string& property) {
  if (property.empty()) return false;
  if (env.google.secrets.get) {
    auto v = env.google.secrets.get(std::string(vekra_sources::GOOGLE_ITEM));
    if (v && !core::text::strip(*v).empty()) return true;
  }
  // With nothing stored the token service finds no account and asks nothing.
  try {
    auto t = vekra_sources::google_token(env.google, std::nullopt);
    return t && !t->empty();
  } catch (const std::exception&) {
    // A failed token call counts as not connected, so asking for the state does not fail its
    // caller.
    return false;
  }
}

// A slash is not among the marks kept, so it is encoded and the property stays one segment of the
// address.
std::string encode_property(const std::string& property) { return core::url::quote(property, "_.-~"); }

// The zero padding, as in 2024-03-05, makes text order equal date order; the history merge of
// tracked searches compares dates as text.
std::string date_text(const core::time::Date& d) {
  char b[16];
  std::snprintf(b, sizeof b, "%04d-%02d-%02d", d.year, d.month, d.day);
  return b;
}

// The day is the local one, and a clock set in env replaces the real one.
core::time::Date today(const Env& env) {
  const double t = env.now ? env.now() : core::time::now();
  const core::time::Civil c = core::time::local(t);
  return {c.year, c.month, c.day};
}

// Lists n months, oldest first, ending with the month of td; n below 1 gives none. For 2024-02-10
// and n 4 the keys are 2023-11, 2023-12, 2024-01 and 2024-02: with back 3 the month is -1, which
// becomes 11 of the year before.
std::vector<WindowMonth> month_window(const core::time::Date& td, int n) {
  const int64_t t = core::time::days_from_civil(td.year, td.month, td.day);
  std::vector<WindowMonth> out;
  for (int back = n - 1; back >= 0; --back) {
    int y = td.year, m = td.month - back;
    while (m < 1) {
      m += 12;
      --y;
    }
    const int64_t first = core::time::days_from_civil(y, m, 1);
    // The day before the next month's first, so month lengths and leap years need no table;
    // December looks to January of the next year.
    const int64_t last =
        (m == 12 ? core::time::days_from_civil(y + 1, 1, 1) : core::time::days_from_civil(y, m + 1, 1)) - 1;
    // Data is taken up to two days ago: on 2024-02-10 February ends at 2024-02-08, while January
    // keeps its 31st.
    const int64_t end = std::min(last, t - 2);
    WindowMonth w;
    char k[16];
    std::snprintf(k, sizeof k, "%04d-%02d", y, m);
    w.key = k;
    w.first = date_text(core::time::civil_from_days(first));
    w.last = date_text(core::time::civil_from_days(last));
    w.end = date_text(core::time::civil_from_days(end));
    // On 2024-02-10 January ended 10 days ago and is recent, December 41 days ago and is not. The
    // current month gives a difference of zero or less and counts as recent.
    w.recent = t - last < 35;
    // On the first two days of a month end falls before first, so the month has not started and
    // first to end is no usable range.
    w.started = end >= first;
    out.push_back(std::move(w));
  }
  return out;
}

Json spec_of(const std::string& text) {
  // Blank text stands for a spec with no members.
  Json spec = core::json::parse(core::text::strip(text).empty() ? "{}" : text);
  if (!spec.is_object())
    throw core::Error("ValueError",
                      "a report spec is a JSON object, such as {\"host\": \"example.com\", \"months\": 3}");
  return spec;
}

namespace detail {

// Rounds floats alone; whole numbers pass unchanged and null counts as 0. Booleans need their own
// branch because the JSON library does not class them as numbers.
Json rounded(const Json& x, int d) {
  if (x.is_number_float()) return core::text::round_to(x.get<double>(), d);
  if (x.is_boolean()) return x.get<bool>() ? 1 : 0;
  if (x.is_number()) return x;
  if (x.is_null()) return 0;
  throw core::Error("TypeError", "a number was expected, not " + core::json::dumps(x));
}

// Stricter than rounded: null is refused here.
double num(const Json& v) {
  if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
  if (v.is_number()) return v.get<double>();
  throw core::Error("TypeError", "a number was expected, not " + core::json::dumps(v));
}

// Two whole numbers stay whole, so 3 and 4 give the integer 7; one float on either side makes the
// result a float.
Json sum(const Json& a, const Json& b) {
  auto whole = [](const Json& v) { return v.is_number_integer() || v.is_boolean(); };
  auto as_int = [](const Json& v) -> int64_t {
    if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
    return v.get<int64_t>();
  };
  if (whole(a) && whole(b)) return as_int(a) + as_int(b);
  return num(a) + num(b);
}

// Gives nothing for a file that cannot be read, begins with a byte order mark, is not UTF-8 or is
// not JSON. Callers cannot tell these cases apart, and the shape of the document is theirs to
// check.
std::optional<Json> read_json_file(const std::string& path) {
  auto text = core::fs::try_read(path);
  if (!text) return std::nullopt;
  if (text->rfind("\xEF\xBB\xBF", 0) == 0 || !core::text::is_utf8(*text)) return std::nullopt;
  Json doc = core::json::try_parse(*text);
  if (doc.is_discarded()) return std::nullopt;
  return doc;
}

void write_json_file(const std::string& path, const Json& obj) { core::fs::write_atomic(path, core::json::dumps(obj)); }

// Checks the bounds first, since indexing a constant JSON array past its end is undefined. The
// reference points into row.
const Json& at(const Json& row, size_t i) {
  if (!row.is_array() || row.size() <= i)
    throw core::Error("IndexError", "a stored row is shorter than expected: " + core::json::dumps(row));
  return row[i];
}

Json post(const Env& env, const std::string& url, const Json& body, const vekra_sources::Headers& headers) {
  core::http::Request req;
  req.method = "POST";
  req.url = url;
  req.body = core::json::dumps(body);
  for (const auto& [k, v] : headers) req.headers.set(k, v);
  if (env.google.prepare) env.google.prepare(req);  // tests' host names and CA
  auto r = vekra_sources::fetch(std::move(req), env.wait);
  Json a = core::json::try_parse(r.body);
  // The message leaves out the query part of the address.
  if (a.is_discarded()) throw BadAnswer("Google's answer from " + url.substr(0, url.find('?')) + " is not JSON");
  return a;
}

// Casting the pointer gives null for another type instead of throwing. BadAnswer is tested by its
// own type, so other core::Error failures, such as a wrong shape, do not count as failed fetches.
bool fetch_failure(const std::exception& e) {
  return dynamic_cast<const vekra_sources::HttpError*>(&e) || dynamic_cast<const BadAnswer*>(&e) ||
         vekra_sources::is_network(e);
}

}  // namespace detail

// An address without the {site} mark is returned as it stands.
std::string gsc_url(const Env& env, const std::string& property) {
  std::string u = env.google.endpoints.gsc;
  if (auto at = u.find("{site}"); at != std::string::npos) u.replace(at, 6, encode_property(property));
  return u;
}

std::string ga4_url(const Env& env, const std::string& property) {
  std::string u = env.google.endpoints.ga4;
  if (auto at = u.find("{prop}"); at != std::string::npos) u.replace(at, 6, property);
  return u;
}

}  // namespace bridge::archive
