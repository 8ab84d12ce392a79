// Alert evaluation: the site's facts against those of its previous
// evaluation, four rules, the alert list and the baseline, then the notices.
#include <cmath>
#include <filesystem>
#include <mutex>

#include "app/bridge/alerts/alerts.h"
#include "app/bridge/base/constants.h"
#include "core/fs.h"
#include "core/json_members.h"
#include "core/number_text.h"
#include "core/random.h"
#include "core/text.h"
#include "core/time.h"

namespace bridge::alerts {

namespace fs = std::filesystem;

namespace {

// A JSON file's value, or `dflt` when it is missing, unreadable or no JSON.
Json read_or(const fs::path& file, Json dflt) {
  // The fallback decides what damage costs: with an empty baseline the next evaluation stores
  // facts without raising anything, with an empty list the alerts start anew.
  try {
    if (auto text = core::fs::try_read(file)) {
      Json v = core::json::parse(*text);
      return v;
    }
  } catch (...) {
  }
  return dflt;
}

// A member that must be a map to be looked into; anything else is empty.
const Json& map_of(const Json& o, const char* key) {
  // Static, so the reference stays valid after the return. Otherwise it points into the given
  // value, which must outlive it.
  static const Json EMPTY = Json::object();
  if (!o.is_object()) return EMPTY;
  auto it = o.find(key);
  return it != o.end() && it->is_object() ? *it : EMPTY;
}

std::string_view name_of(std::string_view m) {
  for (const auto& [id, name] : CWV_NAMES)
    if (id == m) return name;
  // A metric without an entry is shown under its own id.
  return m;
}

double number(const Json& v) { return v.is_number() ? v.get<double>() : 0; }

// A click count as written for people: commas between groups of three.
std::string count_text(const Json& v) {
  if (v.is_number_integer()) return core::text::group_thousands(v.get<long long>());
  const std::string repr = core::json::float_repr(number(v));
  const size_t point = repr.find('.');
  if (point == std::string::npos) return repr;
  const std::string whole = repr.substr(0, point);
  // Only the part before the point is grouped: 1234.5 becomes 1,234.5. A whole part that does not
  // parse is left as it is.
  if (auto n = core::text::parse_int(whole)) return core::text::group_thousands(*n) + repr.substr(point);
  return repr;
}

// A position as the facts hold it, always with its decimal (8 gives 8.0).
std::string pos_text(const Json& v) { return core::json::float_repr(number(v)); }

// Positions in tenths: they are stored rounded to one decimal, so the
// whole tenths compare exactly where their doubles would not (5.1 - 2.1 is
// 2.9999999999999996).
long tenths(const Json& v) { return std::lround(number(v) * 10); }

// Collects the alerts of one evaluation. The time must be set before the rules run, and all alerts
// share it. The host is held by reference, so it has to outlive this object.
struct Raise {
  const std::string& host;
  double at;
  Json list = Json::array();
  void add(const char* rule, std::string text, const char* level, Json before = nullptr, Json after = nullptr) {
    Json r = Json::object();
    r["id"] = core::random::hex(6);
    r["ts"] = at;
    r["host"] = host;
    r["rule"] = rule;
    r["text"] = std::move(text);
    r["level"] = level;
    r["before"] = std::move(before);
    r["after"] = std::move(after);
    list.push_back(std::move(r));
  }
};

// Compares grades, not values: a metric may get slower within its grade without an alert.
void rule_cwv(const Json& prev, const Json& cur, Raise& out) {
  const Json& a = map_of(prev, "cwv");
  const Json& b = map_of(cur, "cwv");
  if (a.empty() || b.empty()) return;
  // The same measurement as last time has nothing new to tell.
  if (core::json::member(a, "at") == core::json::member(b, "at")) return;
  for (const char* m : {"lcp", "inp", "cls"}) {
    const Json& was = core::json::member(a, m);
    const Json& now = core::json::member(b, m);
    const auto g0 = cwv_grade(m, was), g1 = cwv_grade(m, now);
    // A metric that cannot be graded on either side is passed over.
    if (!g0 || !g1 || *g0 == *g1) continue;
    const std::string name(name_of(m));
    // A higher grade is worse. Going from 2 to 1 is better but not yet good, so it raises nothing;
    // only a return to 0 is told.
    if (*g1 > *g0) {
      out.add("cwv",
              name + " is " + std::string(GRADES[*g1]) + " on phones: " + cwv_say(m, now) + ", was " + cwv_say(m, was) +
                  " (" + std::string(GRADES[*g0]) + ").",
              *g1 == 2 ? "poor" : "warn", was, now);
    } else if (*g1 == 0) {
      out.add("cwv", name + " is Good again on phones: " + cwv_say(m, now) + ", was " + cwv_say(m, was) + ".", "good",
              was, now);
    }
  }
}

// Takes the current facts writable, because it leaves the gsc_down mark in them for the next
// evaluation.
void rule_clicks(const Json& prev, Json& cur, Raise& out) {
  const Json& g = map_of(cur, "gsc");
  if (g.empty()) return;
  const Json last7 = core::json::member(g, "last7"), prev7 = core::json::member(g, "prev7");
  const Json to = core::json::member(g, "to");
  const double l = number(last7), p = number(prev7);
  // At least 50 clicks before and a fall of a fifth or more: 100 to 80 counts, 100 to 81 does not,
  // nor does 40 to 0.
  const bool down = p >= 50 && l <= 0.8 * p;
  const Json& pg = map_of(prev, "gsc");
  const bool latched = prev.is_object() && prev.contains("gsc_down") && prev["gsc_down"] == true;
  // One alert for one fall: while the mark from last time is set, further evaluations stay silent.
  // The period's end must also differ from the last one seen.
  if (down && !latched && (pg.empty() || core::json::member(pg, "to") != to)) {
    // The division is sound because down already requires p to be 50 or more; 100 to 70 gives 30.
    const double pct = std::nearbyint((1 - l / p) * 100);
    out.add("clicks",
            "Clicks down " + core::text::format_f(pct, 0) + "%: " + count_text(last7) + " in the 7 days to " +
                core::json::as_text(to, core::json::NullText::None) + ", " + count_text(prev7) +
                " the 7 days before (Google Search Console).",
            "warn", prev7, last7);
  }
  // Stored whether or not an alert went out. A recovery clears it, so that a later fall is told
  // again.
  cur["gsc_down"] = down;
}

void rule_tracked(const Json& prev, const Json& cur, Raise& out) {
  const Json& a = map_of(prev, "tracked");
  const Json& b = map_of(cur, "tracked");
  // Positions are compared only when the period has moved on.
  if (core::json::member(a, "to") == core::json::member(b, "to")) return;
  const Json& old_pos = map_of(a, "pos");
  for (const auto& [q, now] : map_of(b, "pos").items()) {
    auto it = old_pos.find(q);
    // A search has to have a number on both sides; one newly tracked or no longer tracked raises
    // nothing.
    if (it == old_pos.end() || !it->is_number() || !now.is_number()) continue;
    const Json& was = *it;
    const long t0 = tenths(was), t1 = tenths(now);
    const std::string tail = pos_text(now) + ", was " + pos_text(was) + " (7-day average).";
    const std::string quoted = "\"" + q + "\"";
    // 100 tenths is position 10.0, which still belongs to the top 10. The branches exclude each
    // other: 8.0 to 12.0 is told as leaving the top 10 and not also as 4.0 positions lost, while
    // 2.1 to 5.1 is exactly 30 tenths and counts as a loss.
    if (t0 <= 100 && t1 > 100) out.add("tracked", quoted + " left the top 10: position " + tail, "warn", was, now);
    else if (t1 <= 100 && t0 > 100)
      out.add("tracked", quoted + " entered the top 10: position " + tail, "good", was, now);
    else if (t1 - t0 >= 30)
      out.add("tracked", quoted + " lost " + core::text::format_f((t1 - t0) / 10.0, 1) + " positions: " + tail, "warn",
              was, now);
  }
}

void rule_crawl(const Json& prev, const Json& cur, Raise& out) {
  const Json& a = map_of(prev, "crawl");
  const Json& b = map_of(cur, "crawl");
  const Json& run = core::json::member(b, "run");
  // A crawl is reported once: without a run, or with the run already seen last time, there is
  // nothing to say.
  if (!core::json::truthy(run) || run == core::json::member(a, "run")) return;
  const Json& fresh = core::json::member(b, "new");
  // No number here is not the same as zero new flags, but neither gives an alert.
  if (!fresh.is_number() || number(fresh) == 0) return;
  const std::string n = core::json::scalar_text(fresh);
  out.add("crawl",
          "The new crawl has " + n + " " + (number(fresh) == 1 ? "check" : "checks") +
              " with new flags against the crawl before.",
          "warn", nullptr, fresh);
}

// Whether the companion state leaves the desktop notices on.
bool notices_on(const Eval& ev) {
  const Json st = ev.companion_state ? ev.companion_state() : Json::object();
  // Without a stored choice the notices are on, as the state answer also reports it.
  if (!st.is_object() || !st.contains("alerts_notify")) return true;
  return core::json::truthy(st["alerts_notify"]);
}

}  // namespace

// Two separate ways out: the desktop notices follow the companion's choice, the chat follows
// no_chat and is sent even when the notices are off. The caller passes at least one record.
void tell(const std::string& h, const Json& records, const Eval& ev) {
  if (notices_on(ev)) {
    size_t shown = 0;
    for (const auto& r : records) {
      // Three notices at most, then one for the rest: five alerts give three and "2 more alerts".
      if (shown++ == 3) break;
      schedule::notify(h + ": " + (r.value("level", "") == "good" ? "good news" : "alert"), r.value("text", ""),
                       ev.notices);
    }
    if (records.size() > 3)
      schedule::notify(h + ": " + std::to_string(records.size() - 3) + " more alerts",
                       "Open Vekra, Settings, Vekra Go.", ev.notices);
  }
  if (ev.no_chat || !ev.chat) return;
  try {
    // One alert that is not good turns the title into a count, and that count includes the good
    // ones.
    bool all_good = true;
    for (const auto& r : records) all_good = all_good && r.value("level", "") == "good";
    const std::string title =
        h + ": " +
        (all_good ? std::string("good news")
                  : std::to_string(records.size()) + (records.size() == 1 ? " alert" : " alerts"));
    std::vector<std::string> lines;
    for (const auto& r : records) {
      // Eight texts at most; ten alerts give eight lines and a ninth that says 2 more.
      if (lines.size() == 8) break;
      lines.push_back(r.value("text", ""));
    }
    if (records.size() > 8)
      lines.push_back(std::to_string(records.size() - 8) + " more in Vekra, Settings › Vekra Go.");
    ev.chat(title, lines, h);
  } catch (...) {
    // A chat channel that cannot be reached is no failure of the evaluation.
  }
}

// Returns the alerts raised, which are stored in either case; quiet only holds back the telling.
Json alerts_eval(const std::string& h, const Eval& ev, bool quiet) {
  const fs::path state_file = fs::path(ev.data) / "alerts-state.json";
  const fs::path list_file = fs::path(ev.data) / "alerts.json";
  Raise out{h, 0};
  {
    // Held from the first read to the last write, so that another evaluation under the same lock
    // cannot store in between and have its records overwritten. The block ends it before the
    // notices go out.
    vekra_paths::DataLock lock(ev.data, "alerts");
    std::lock_guard hold(lock);
    Json state = read_or(state_file, Json::object());
    if (!state.is_object()) state = Json::object();
    // Asked with contains first, since indexing alone would add an empty entry for a new site.
    const Json prev = state.contains(h) ? state[h] : Json();
    Json cur = alert_facts(h, ev.sources);
    out.at = ev.now ? ev.now() : core::time::now();
    // A site without earlier facts has nothing to be compared with: its first evaluation only lays
    // down the baseline.
    const bool known = prev.is_object() && !prev.empty();
    if (known) {
      rule_cwv(prev, cur, out);
      rule_clicks(prev, cur, out);
      rule_tracked(prev, cur, out);
      rule_crawl(prev, cur, out);
    } else if (cur.contains("gsc")) {
      // Starts unlatched, so a site already down at its first evaluation is still told once the
      // period moves on.
      cur["gsc_down"] = false;
    }
    core::fs::ensure_dir(ev.data);
    // The list first: when it cannot be written the old baseline stays, so
    // these alerts are raised again at the next evaluation, never lost.
    if (!out.list.empty()) {
      Json list = read_or(list_file, Json::array());
      if (!list.is_array()) list = Json::array();
      for (const auto& r : out.list) list.push_back(r);
      // The oldest records go from the front: with LIST_MAX plus 2 in the list the first two are
      // dropped.
      if (list.size() > static_cast<size_t>(LIST_MAX))
        list.erase(list.begin(), list.begin() + static_cast<long>(list.size() - LIST_MAX));
      core::fs::write_atomic(list_file, core::json::dumps_indent(list, 1));
    }
    // Replaces this site's facts alone; those of the other sites are written back as read.
    state[h] = std::move(cur);
    core::fs::write_atomic(state_file, core::json::dumps(state));
  }
  // After both files are written and the lock is released, so a slow chat does not hold up other
  // evaluations.
  if (!out.list.empty() && !quiet) tell(h, out.list, ev);
  return out.list;
}

}  // namespace bridge::alerts
