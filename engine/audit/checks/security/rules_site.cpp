// The six site-level rules: https redirects to http, internal pages over
// http, pages that answer 401, a site that answers over http, and the TLS
// probe's certificate and old protocol versions.
#include <cmath>

#include "checks/base/base.h"
#include "checks/security/rules.h"
#include "checks/security/security.h"
#include "core/json.h"
#include "core/json_members.h"
#include "core/text.h"
#include "core/time.h"

namespace checks::security {

namespace tx = core::text;
using base::CheckResult;

namespace {

// The length given to substr is clamped, so text shorter than the prefix compares unequal instead
// of throwing. The comparison is case-sensitive.
bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// A missing response and a response without a status both give 0, so callers that compare with 200
// or 401 treat either one as no match.
int64_t status_of(Crawl& c, std::string_view u) {
  const auto r = c.resp(u);
  return r ? r->status.value_or(0) : 0;
}

// The counts come from the caller, not from the findings: a rule that looked and found nothing
// reports judged pages, while one that could not look reports not_checkable.
CheckResult result(std::vector<base::Finding> f, int64_t judged, int64_t not_checkable, std::string needs) {
  CheckResult r;
  r.findings = std::move(f);
  r.pages_judged = judged;
  r.pages_not_checkable = not_checkable;
  r.needs = std::move(needs);
  return r;
}

// A member of the probe body as text: "" when absent or null, another kind
// as JSON.
std::string nonempty(const core::Json& t, const char* key) {
  return core::json::as_text(core::json::member(t, key), core::json::NullText::Empty);
}

// Whole days from a to b, rounded down.
int64_t days_between(double a, double b) { return static_cast<int64_t>(std::floor((b - a) / 86400.0)); }

}  // namespace

std::vector<std::string> response_urls(Crawl& c) {
  std::vector<std::string> out;
  // Called for its side effect with an empty address, and placed before the loop so that the ids
  // are walked with the responses in place.
  c.resp(std::string_view());  // loads the responses
  for (size_t id = 0; id < c.url_count(); ++id)
    if (c.resp(static_cast<base::UrlId>(id))) out.push_back(c.url_of(static_cast<base::UrlId>(id)));
  // Sorting makes the order depend on the addresses alone, not on how ids were handed out.
  std::sort(out.begin(), out.end());
  return out;
}

CheckResult http_redirects(Crawl& c, const std::vector<std::string>& redirects) {
  std::vector<base::Finding> f;
  for (const auto& u : redirects) {
    auto ch = c.chain(u);
    for (size_t i = 1; i < ch.size(); ++i)
      if (starts_with(ch[i], "http://")) {
        f.push_back({u, "redirects to http: " + ch[i]});
        break;
      }
  }
  return result(std::move(f), static_cast<int64_t>(redirects.size()), 0, "responses");
}

// Each address passed in becomes a finding, while the judged count is the separate allhtml, so an
// empty list still reports how many pages were looked at.
CheckResult http_pages_rule(const std::vector<std::string>& http_pages, size_t allhtml) {
  std::vector<base::Finding> f;
  for (const auto& u : http_pages) f.push_back({u, "internal HTML page answers 200 over http"});
  return result(std::move(f), static_cast<int64_t>(allhtml), 0, "responses");
}

CheckResult auth_pages(Crawl& c, const std::vector<std::string>& resp) {
  const auto& linked = c.link_targets();  // ascending
  std::vector<base::Finding> f;
  for (const auto& u : resp) {
    if (status_of(c, u) != 401 || !c.internal(u)) continue;
    // The binary search needs the ascending order of link_targets(). A 401 address that no link
    // leads to is left out.
    if (!std::binary_search(linked.begin(), linked.end(), u)) continue;
    f.push_back({u, "answers 401, " + std::to_string(c.inlinks(u)) + " inlinks"});
  }
  return result(std::move(f), static_cast<int64_t>(resp.size()), 0, "responses + links");
}

// An unknown start is not checkable, a known start on https is judged without a finding, and one
// on http is followed to the end of its chain.
CheckResult http_site(Crawl& c) {
  const std::string start = c.start().empty() ? std::string() : base::normalize(c.start());
  const bool known = !start.empty() && c.resp(start).has_value();
  if (known && starts_with(start, "http://")) {
    auto ch = c.chain(start);
    const std::string& last = ch.back();
    std::vector<base::Finding> f;
    // Only the last address counts: an http start that ends on https passes, and so does one that
    // ends on http with a status other than 200.
    if (starts_with(last, "http://") && status_of(c, last) == 200) {
      std::string d = "the site answers over http";
      if (ch.size() >= 2) d += " (redirects to " + last + ")";
      f.push_back({start, d});
    }
    return result(std::move(f), 1, 0, "responses");
  }
  return result({}, known ? 1 : 0, known ? 0 : 1, "responses");
}

// Uses the crawl's started_at when it is a finite number. A missing, blank or unreadable setting
// falls back to the current time, so the result then changes from run to run.
double reference_time(Crawl& c) {
  auto s = c.setting("started_at");
  if (s && !tx::strip(*s).empty()) {
    const auto v = core::text::parse_number(*s);
    if (v && std::isfinite(*v)) return *v;
  }
  return core::time::now();
}

// Both results come from one probe body: the first judges the certificate, the second the old
// protocol versions.
std::pair<CheckResult, CheckResult> tls_rules(const std::vector<base::Crawl::Probe>& probes, std::string_view start,
                                             double when) {
  const base::Crawl::Probe* row = nullptr;
  for (const auto& p : probes)
    if (p.purpose == "tls") {
      row = &p;
      break;
    }
  if (!row) {
    CheckResult r = result({}, 0, starts_with(start, "https://") ? 1 : 0, "TLS probe (not made by this crawl)");
    return {r, r};
  }
  const std::string body = row->body.value_or(std::string());
  // An empty body is read as an empty object, so it passes the unreadable branch and the
  // certificate rule ends at "no answer".
  core::Json t = core::json::try_parse(body.empty() ? std::string_view("{}") : std::string_view(body));
  if (t.is_discarded() || !t.is_object()) {
    // A body that does not read leaves both rules not checkable instead of
    // ending the group's run.
    CheckResult r = result({}, 0, 1, "TLS probe (unreadable)");
    return {r, r};
  }
  const std::string& u = row->url;
  const std::string not_after = nonempty(t, "not_after"), not_before = nonempty(t, "not_before");
  const std::optional<double> after = not_after.empty() ? std::nullopt : core::time::parse_iso(not_after);
  const std::optional<double> before = not_before.empty() ? std::nullopt : core::time::parse_iso(not_before);
  std::optional<int64_t> days;
  int64_t life = 90;
  if (after) {
    const double a = *after;
    // Rounding down matters here: a certificate that ended an hour ago gives -1 and counts as
    // expired, where truncation would give 0.
    days = days_between(when, a);
    if (before) life = days_between(*before, a);
  }
  // A third of the lifetime, at most 30 days: 90 days give 30, 398 give 132 and are capped to 30,
  // and 7 give 2. Without a readable start date the lifetime stays at 90.
  const int64_t lead = std::min<int64_t>(static_cast<int64_t>(std::floor(life / 3.0)), 30);
  const std::string v = nonempty(t, "verify");
  const std::string date = tx::cut(not_after, 10);
  std::string bad;
  // The first match wins. The issuer case must precede the general one, which would also accept
  // its text, and a verify message hides an expiry finding.
  if (v.find("local issuer") != std::string::npos)
    bad = "the certificate chain could not be completed to a trusted root (" + v +
          "): usually the server does not send an intermediate certificate, which browsers may fetch themselves "
          "and other clients do not; a private or very new root gives the same error";
  else if (!v.empty())
    bad = "the certificate fails a standard TLS check: " + v;
  else if (days && *days < 0)
    bad = "the certificate expired on " + date;
  else if (days && *days < lead)
    bad = "the certificate expires in " + std::to_string(*days) + " days (" + date +
          "), inside Vekra's renewal lead time of " + std::to_string(lead) + " days";

  CheckResult se012;
  // The presence of the verify member shows that the check ran, even when its text is empty. An
  // expiry finding is enough to judge the certificate without it.
  if (!bad.empty() || t.contains("verify")) {
    std::vector<base::Finding> f;
    if (!bad.empty()) f.push_back({u, bad});
    se012 = result(std::move(f), 1, 0, "TLS probe");
  } else {
    std::string why = nonempty(t, "verify_error");
    if (why.empty()) why = nonempty(t, "cert_error");
    if (why.empty()) why = "no answer";
    se012 = result({}, 0, 1, "TLS probe (the TLS connection failed: " + tx::cut(why, 120) + ")");
  }
  std::vector<base::Finding> f;
  const std::string old = nonempty(t, "old");
  if (!old.empty()) f.push_back({u, "the server accepts " + old});
  // The second rule has its own failure member, so a failed certificate check does not by itself
  // make this one not checkable.
  const bool failed = t.contains("old_error");
  CheckResult se013 = result(std::move(f), failed ? 0 : 1, failed ? 1 : 0, "TLS probe");
  return {se012, se013};
}

}  // namespace checks::security
