/*
 * Judges from the stored crawl whether the site kept the crawler out and, if so, builds one report
 * that is stored, printed and returned. A reason that already stopped the crawl is used as given.
 * Otherwise the start URL is followed through its stored redirects, and either its own failure or
 * a majority of failed pages leads to a diagnosis from robots.txt, the page's state or its stored
 * answer. Both ways then share the same final steps.
 */
#include "vekra_crawl/access_report.h"

#include <set>

#include "core/out.h"
#include "core/regex.h"
#include "core/text.h"
#include "vekra_access/vekra_access.h"
#include "vekra_crawl/fetch.h"
#include "vekra_crawl/request.h"

namespace vekra_crawl {

// Empty only when the URL has no response row. Missing headers or a missing body leave those
// fields empty, and a status that is no integer keeps its default.
std::optional<StoredAnswer> stored_answer(Store& st, const std::string& url) {
  const auto row = st.db.query("SELECT status, body_hash FROM responses WHERE url=?", url);
  if (row.empty()) return std::nullopt;
  StoredAnswer a;
  if (const auto* s = std::get_if<int64_t>(&row[0][0])) a.status = static_cast<int>(*s);
  if (auto h = st.db.scalar<std::string>("SELECT headers FROM headers WHERE url=?", url)) {
    // Not valid JSON ends the step: the caller sees the parse error.
    const core::Json list = core::json::parse(*h);
    auto text = [](const core::Json& v) { return v.is_string() ? v.get<std::string>() : core::json::dumps(v); };
    // The stored list holds [name, value] pairs, which keeps order and repeats; entries of another
    // shape are skipped.
    for (const auto& pair : list)
      if (pair.is_array() && pair.size() >= 2) a.headers.emplace_back(text(pair[0]), text(pair[1]));
  }
  // Points into `row`, which must therefore live until the body has been looked up.
  const auto* hash = std::get_if<std::string>(&row[0][1]);
  if (hash && !hash->empty()) {
    // Read as a general value because the column can hold either a blob or text.
    const auto body = st.db.scalar<core::sqlite::Value>("SELECT body FROM bodies_raw WHERE hash=?", *hash);
    if (body) {
      if (const auto* b = std::get_if<core::sqlite::Blob>(&*body)) a.body = b->bytes;
      else if (const auto* t = std::get_if<std::string>(&*body)) a.body = *t;
    }
  }
  return a;
}

// The setting is peeled from the front: the unavailable marker, the error kind with ": ", then the
// reason. Without the marker or one of the two TLS kinds there is no result, and the caller goes
// on to other causes.
std::optional<core::Json> robots_tls_failure(std::string_view robots_setting) {
  std::string_view why = robots_setting;
  if (!why.starts_with(vekra_robots::UNAVAILABLE)) return std::nullopt;
  why.remove_prefix(vekra_robots::UNAVAILABLE.size());
  namespace kd = core::http::kind;
  bool tls = false;
  for (std::string_view k : {std::string_view(kd::kTLSError), std::string_view(kd::kCertificateError)}) {
    const std::string head = std::string(k) + ": ";
    if (why.starts_with(head)) {
      why.remove_prefix(head.size());
      tls = true;
    }
  }
  if (!tls) return std::nullopt;
  // curl's own text: without the reader's tag and its note on the tries.
  if (why.starts_with("CERTIFICATE_VERIFY_FAILED: ")) why.remove_prefix(27);
  // Cuts at the last such note: "expired (no response after 3 tries)" becomes "expired".
  if (const auto note = why.rfind(" (no response after "); note != std::string_view::npos) why = why.substr(0, note);
  return vekra_access::tls_failure(why, "robots.txt: " + std::string(why));
}

std::optional<core::Json> access_report(Store& st, Process& p, const std::string& start,
                                        const vekra_robots::Robots& rp, const core::Json& stopped) {
  using core::Json;
  // Removed before any early return, so that a crawl without trouble does not keep the report of
  // an earlier one.
  st.write("DELETE FROM settings WHERE key='access'");
  Json report;
  const std::string& agent = p.req.name;
  if (stopped.is_object() && !stopped.empty()) {
    report = stopped;
  } else {
    std::string u = start;
    std::set<std::string> seen;
    // Follows stored redirects to the last known address. The set ends a circle: with A to B to A,
    // the second insert of A fails and the loop stops there.
    while (seen.insert(u).second) {
      const auto to =
          st.db.scalar<std::string>("SELECT redirect_to FROM responses WHERE url=? AND status BETWEEN 300 AND 399", u);
      if (!to || to->empty()) break;
      u = *to;
    }
    // The sum over no rows is NULL, which the integer read below would throw on, so it becomes 0.
    // A NULL reason becomes '' because comparing NULL with 'sample' would drop the row from the
    // count.
    const auto counts = st.db.query(
        "SELECT count(*), coalesce(sum(state='failed' OR (state='skipped' AND reason='robots')),0) FROM urls "
        "WHERE kind='html' AND state IN ('fetched','failed','skipped') AND coalesce(reason,'')!='sample'");
    const int64_t tried = std::get<int64_t>(counts.at(0)[0]);
    // Pages that failed or were barred by robots, plus stored HTML answers of status 400 and
    // above.
    const int64_t bad =
        std::get<int64_t>(counts.at(0)[1]) +
        st.db.scalar<int64_t>(
                 "SELECT count(*) FROM responses r JOIN urls x ON x.url=r.url WHERE x.kind='html' AND r.status>=400")
            .value_or(0);
    struct StateRow {
      std::string state, reason;
    };
    // Tells a URL that is not listed (no value) from one whose reason is NULL (an empty string).
    auto state_of = [&](const std::string& url) -> std::optional<StateRow> {
      const auto r = st.db.query("SELECT state, reason FROM urls WHERE url=?", url);
      if (r.empty()) return std::nullopt;
      auto text = [](const core::sqlite::Value& v) {
        const auto* s = std::get_if<std::string>(&v);
        return s ? *s : std::string();
      };
      return StateRow{text(r[0][0]), text(r[0][1])};
    };
    std::optional<StateRow> srow = state_of(u);
    std::optional<StoredAnswer> sa = stored_answer(st, u);
    const bool start_bad = (srow && srow->state == "skipped" && srow->reason == "robots") ||
                           (srow && srow->state == "failed") || (sa && sa->status >= 400) || rp.disallow_all;
    // With a good start URL, at least 4 pages must have been tried and more than half be bad: 2 of
    // 4 is not enough, 3 of 4 is.
    if (!start_bad && !(tried >= 4 && static_cast<double>(bad) > static_cast<double>(tried) / 2.0)) return std::nullopt;
    if (!start_bad) {
      // Picks the most frequent error status and one URL that has it, whichever row the database
      // takes from the group. The URL, answer and state change together, since the diagnosis and
      // the report must speak of the same page. With no such answer, the start URL stays.
      if (auto typical = st.db.scalar<std::string>(
              "SELECT r.url FROM responses r JOIN urls x ON x.url=r.url WHERE x.kind='html' AND r.status>=400 "
              "GROUP BY r.status ORDER BY count(*) DESC LIMIT 1")) {
        u = *typical;
        sa = stored_answer(st, u);
        srow = state_of(u);
      }
    }
    std::optional<Json> d;
    // A TLS failure is tried first because it names a more exact cause than the general branches
    // for an unreachable robots.txt.
    if (rp.disallow_all) d = robots_tls_failure(st.setting("robots_txt").value_or(""));
    if (d) {
      // robots.txt's secure connection failed: the diagnosis names the failure.
    } else if (rp.disallow_all) {
      const std::string stored = st.setting("robots_txt").value_or("");
      // The length test leaves the reason empty for a short text, on which substr could throw.
      const std::string why = stored.size() > 13 ? stored.substr(13) : std::string();
      // Only the status the robots.txt fetch names as its answer counts: a
      // port number in a failure text is no status.
      static const core::regex::Regex answered(R"(\banswered ([45]\d\d)\b)");
      // "answered 503" gives status 503 with the advice to retry; 429 gives "slower" instead.
      if (const auto m = answered.search(why)) {
        const std::string n = m->group(1);
        d = Json{{"code", "robots_unreachable"}, {"vendor", nullptr}, {"status", std::stoi(n)}, {"kind", nullptr},
                 {"evidence", "robots.txt returned " + n},
                 {"next", n == "429" ? Json::array({"slower", "allowlist"}) : Json::array({"retry", "allowlist"})}};
      } else if (why.rfind(std::string(core::http::kind::kReadTimeout) + ":", 0) == 0) {
        // The site took the connection and robots.txt did not come whole in
        // time (it stalled or trickled): the file is what failed, not the
        // site's address.
        d = Json{{"code", "robots_unreachable"}, {"vendor", nullptr}, {"status", 0}, {"kind", nullptr},
                 {"evidence", "robots.txt: " + vekra_access_reason(why)}, {"next", Json::array({"retry"})}};
      } else {
        d = Json{{"code", "unreachable"}, {"vendor", nullptr}, {"status", 0}, {"kind", nullptr},
                 {"evidence", "robots.txt: " + vekra_access_reason(why)}, {"next", Json::array({"check_url"})}};
      }
    } else if (srow && srow->state == "skipped" && srow->reason == "robots") {
      // The page was never requested, so there is no answer to judge, and the last argument marks
      // robots as the cause.
      d = vekra_access::diagnose(0, {}, "", agent, true);
    } else if (sa) {
      d = vekra_access::diagnose(sa->status, sa->headers, sa->body, agent);
    } else {
      // Without a stored answer, the reason kept with the URL is all there is to go on.
      d = vekra_access::diagnose(0, {}, "", agent, false, srow ? srow->reason : std::string());
    }
    if (!d) return std::nullopt;
    // The start URL answered well and other pages are missing: that says
    // nothing about access to the site, and a "not found" diagnosis is
    // worded for the start URL, which was read.
    if (!start_bad && d->value("code", Json("")) == "not_found") return std::nullopt;
    report = std::move(*d);
    // The address judged, which may be a redirect's target or the typical failing page instead of
    // the start URL.
    report["url"] = u;
    report["pages"] = tried;
    report["pages_failed"] = bad;
  }
  report["agent"] = agent;
  const std::string fetch = st.setting("fetch").value_or("");
  report["fetch"] = fetch.empty() ? "http" : fetch;
  // The code may be missing or null, and reading null as a string would throw, so anything but a
  // string counts as empty.
  const std::string code = report.value("code", Json("")).is_string() ? report["code"].get<std::string>() : "";
  // A crawl that already used Chrome is not told to try it: ["chrome", "allowlist"] becomes
  // ["allowlist"].
  if ((code == "blocked" || code == "challenge" || code == "refused") && report["fetch"] == "chrome") {
    Json next = Json::array();
    if (report.contains("next") && report["next"].is_array())
      for (const auto& k : report["next"])
        if (k != "chrome") next.push_back(k);
    report["next"] = next;
  }
  report = vekra_access::describe(report, start);
  // Comes before the report is turned into text, so the stored and printed forms include what it
  // adds.
  platform_advice(p.platform, report);
  const std::string text = core::json::dumps(report);
  st.setting("access", text);
  // Committed before the line is printed, so a reader of the output finds the report in the store.
  st.commit();
  core::out::tag("BLOCK", {text});
  return report;
}

}  // namespace vekra_crawl
