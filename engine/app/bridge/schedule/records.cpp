// Schedule records: the file, its re-alignment on load, and the record a
// request builds.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "app/bridge/base/names.h"
#include "app/bridge/pages/pages.h"
#include "app/bridge/schedule/schedule.h"
#include "app/bridge/schedule/timing.h"
#include "app/bridge/state/values.h"
#include "core/errors.h"
#include "core/fs.h"
#include "core/text.h"
#include "core/time.h"

namespace bridge::schedule {

using core::Json;
namespace fs = std::filesystem;
using app_state::empty_value;
using app_state::text_of;

namespace {

// A whole number as Python's int() reads a JSON value: a fraction cut off,
// a decimal text read; anything else fails.
long long to_int(const Json& v, const char* key) {
  if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
  if (v.is_number_integer()) return v.get<long long>();
  if (v.is_number_float()) {
    const double d = v.get<double>();
    // The cast is defined only for values that fit a long long, whose limit is about 9.22e18, so
    // larger ones, NaN and infinity go on to the throw. 2.9 becomes 2 and -2.9 becomes -2.
    if (std::isfinite(d) && std::fabs(d) < 9e18) return static_cast<long long>(d);
  } else if (v.is_string()) {
    if (auto n = core::text::parse_int(core::text::strip(v.get_ref<const std::string&>()))) return *n;
  }
  throw core::Error("ValueError",
                    std::string("the schedule's ") + key + " is not a whole number: " + core::json::dumps(v));
}

double to_float(const Json& v, const char* key) {
  if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
  if (v.is_number()) return v.get<double>();
  // A text such as " 1.5 " is accepted once its blanks are stripped; one that does not parse
  // reaches the error.
  if (v.is_string())
    if (auto n = core::text::parse_number(core::text::strip(v.get_ref<const std::string&>()))) return *n;
  throw core::Error("ValueError", std::string("the schedule's ") + key + " is not a number: " + core::json::dumps(v));
}

const Json* got(const Json& o, const char* key) { return app_state::member(o, key); }
bool given(const Json& o, const char* key) { return app_state::given(o, key); }

// Keeps at most `most` entries and cuts each to `each`. A missing value or one that is not a list
// gives an empty list, not an error.
Json text_list(const Json* v, size_t each, size_t most) {
  Json out = Json::array();
  if (!v || !v->is_array()) return out;
  for (const auto& e : *v) {
    if (out.size() >= most) break;
    out.push_back(core::text::cut(text_of(e), each));
  }
  return out;
}

std::string new_suffix() {
  std::random_device rd;
  char buf[8];
  // The mask leaves 16 bits, so the text is exactly four hex digits, such as 000a for 10, and fits
  // the buffer with its end mark.
  std::snprintf(buf, sizeof buf, "%04x", static_cast<unsigned>(rd() & 0xFFFF));
  return buf;
}

}  // namespace

bool valid_id(const std::string& id) {
  if (id.empty() || id.size() > 64) return false;
  // The cast matters: isalnum is undefined for negative values, which a plain char can hold for
  // bytes outside ASCII.
  for (char c : id)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-')) return false;
  return true;
}

// Unwanted characters are dropped instead of refused, so no slash or dot of the id gets into the
// file name: "a/b" gives scheduled-ab.out.
std::string out_name(const std::string& id) {
  std::string clean;
  for (char c : id)
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-') clean += c;
  return "scheduled-" + clean + ".out";
}

// The default applies only when the lookup finds nothing. A value that is found decides by itself,
// and an empty one means no.
bool yes(const Json& sc, const char* key, bool dflt) {
  const Json* v = got(sc, key);
  if (!v) return dflt;
  return !empty_value(*v);
}

// Missing, null and false all mean that no next time is set and give 0. The value true is neither
// of these nor a number, so it throws like a text does.
double next_of(const Json& sc) {
  const Json* v = got(sc, "next");
  if (!v || v->is_null() || (v->is_boolean() && !v->get<bool>())) return 0;
  if (v->is_number()) return v->get<double>();
  throw core::Error("TypeError", "a schedule's next is not a number: " + core::json::dumps(*v));
}

fs::path schedules_path(const std::string& data) { return fs::path(data) / "schedules.json"; }

std::string file_text(const Json& list) { return core::json::dumps_indent(list, 1); }

Json read_list(const fs::path& file) {
  auto text = core::fs::try_read(file);
  if (!text) {
    std::error_code ec;
    // The first read does not say why it failed. If the file exists it is read again with the call
    // that throws, because an empty list here could later be saved over schedules that are still
    // on disk.
    if (fs::exists(file, ec)) return core::json::parse(core::fs::read_file(file));  // unreadable: its error
    return Json::array();
  }
  Json list = core::json::parse(*text);
  if (!list.is_array()) throw core::Error("ValueError", file.string() + " does not hold a list of schedules");
  return list;
}

void write_list(const fs::path& file, const Json& list) { core::fs::write_atomic(file, file_text(list)); }

// Loads the list and lets on_rule check each schedule against now. The file is written only if at
// least one of them was off its rule, and an exception from any record leaves it as it was.
Json load(const fs::path& file, double now) {
  Json list = read_list(file);
  bool moved = false;
  for (auto& sc : list) {
    // Called only for its exception, and before on_rule so that a bad value stops the load first.
    if (sc.is_object()) next_of(sc);  // a `next` that is no number fails the load
    if (!on_rule(sc, now)) moved = true;
  }
  if (moved) write_list(file, list);
  return list;
}

// Builds a whole record from the request; prev is the record it replaces, or null for a new one. A
// caller can pass suffix to decide how a new id ends, otherwise it is random.
Json build_record(const Json& body, const Json* prev, double now, const std::function<std::string()>& suffix) {
  const std::string url = got(body, "url") ? text_of(*got(body, "url")) : "";
  Json args = Json::array();
  if (const Json* a = got(body, "args"); a && a->is_array())
    for (const auto& e : *a) args.push_back(text_of(e));
  if (args.empty()) args.push_back(url);
  else if (args[0] != url) args[0] = url;

  std::string id = given(body, "id") ? text_of(*got(body, "id")) : "";
  if (id.empty()) {
    // The time is in seconds, so 1700000000.5 gives an id that starts with s1700000000500. The
    // suffix keeps apart ids made in the same millisecond.
    const long long ms = static_cast<long long>(now * 1000);
    id = "s" + std::to_string(ms) + (suffix ? suffix() : new_suffix());
  }

  // Stays null unless the request holds an audit object, so a record without an audit can be told
  // from one with default settings.
  Json audit = nullptr;
  if (given(body, "audit") && got(body, "audit")->is_object()) {
    const Json& a = *got(body, "audit");
    double cap = given(a, "cap") ? to_float(*got(a, "cap"), "cap") : 3.0;
    // Held between 0.5 and 50: 0.1 becomes 0.5 and 80 becomes 50.
    cap = std::max(std::min(cap, 50.0), 0.5);
    long long comp = given(a, "compUrls") ? to_int(*got(a, "compUrls"), "compUrls") : 500;
    // Held between 50 and 5000, so a request for 10 gives 50.
    comp = std::max(std::min(comp, 5000LL), 50LL);
    audit = Json::object();
    audit["comps"] = text_list(got(a, "comps"), 120, 15);
    audit["secondary"] = text_list(got(a, "secondary"), 120, 15);
    audit["cap"] = cap;
    audit["market"] = yes(a, "market", true);
    audit["compUrls"] = comp;
  }

  const long long n_given = given(body, "n") ? to_int(*got(body, "n"), "n") : 2;
  // The stored value stays between 2 and 12, so a request for 1 gives 2.
  const long long n = std::max(std::min(n_given, 12LL), 2LL);
  const std::string every = got(body, "every") ? text_of(*got(body, "every")) : "";

  Json anchor = nullptr;
  if (prev && prev->is_object()) {
    const Json* pe = got(*prev, "every");
    const long long pn = given(*prev, "n") ? to_int(*got(*prev, "n"), "n") : 0;
    // The anchor is carried over only while the kind of interval and its n are unchanged, so an
    // edit to the label, say, does not shift the rhythm. A changed rule starts with no anchor.
    if (pe && text_of(*pe) == every && pn == n_given && got(*prev, "anchor")) anchor = *got(*prev, "anchor");
  }

  Json r = Json::object();
  r["id"] = id;
  r["host"] = host_of(url);
  // Keeps the value as the request sent it; the text form made above serves for the host and the
  // arguments.
  r["url"] = got(body, "url") ? *got(body, "url") : Json("");
  r["every"] = got(body, "every") ? *got(body, "every") : Json(nullptr);
  r["day"] = given(body, "day") ? to_int(*got(body, "day"), "day") : 0;
  r["time"] = got(body, "time") ? *got(body, "time") : Json(nullptr);
  r["args"] = args;
  r["label"] = tidy(got(body, "label") ? *got(body, "label") : Json(""), 80);
  r["on"] = yes(body, "on", true);
  r["notify"] = yes(body, "notify", true);
  const std::string kind =
      got(body, "kind") && got(body, "kind")->is_string() ? got(body, "kind")->get<std::string>() : "";
  // A missing, unknown or non-text kind becomes "crawl".
  r["kind"] = kind == "cwv" || kind == "gsc" || kind == "ga4" ? kind : "crawl";
  r["audit"] = audit;
  // The last run and the creation time come from the previous record, so an edit does not lose
  // them.
  r["last"] = prev && got(*prev, "last") ? *got(*prev, "last") : Json(nullptr);
  r["created"] = prev && got(*prev, "created") ? *got(*prev, "created") : Json(now);
  r["n"] = n;
  r["anchor"] = anchor;
  // next_time is handed the record itself, so it is called only after the fields above are filled.
  // A weeks schedule without an anchor takes its first computed time as the anchor, and this must
  // happen before "next" is computed from the finished record.
  if (every == "weeks" && empty_value(r["anchor"])) r["anchor"] = next_time(r, core::time::local(now));
  r["next"] = next_time(r, core::time::local(now));
  return r;
}

}  // namespace bridge::schedule
