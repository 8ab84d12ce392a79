// The rule functions of the Lighthouse group: one audit each, or a few
// audits and the page's field data.
#include <algorithm>
#include <set>

#include "checks/lighthouse/rules.h"
#include "core/errors.h"
#include "core/text.h"

namespace checks::lighthouse {

using core::text::cut;

// Turns a function over one audit entry into a full rule. No answer means the audit is absent or
// ended in an error; an Eval with empty text means a pass. Entries that are not applicable or
// manual pass without a call, so fn never sees them. The lambda holds its own copies of aid and fn
// because it outlives this call.
Rule audit(const std::string& aid, Reason fn) {
  Rule r;
  r.aids = {aid};
  r.fn = [aid, fn = std::move(fn)](const std::string&, const Json& A, const Json&) -> Answer {
    if (!A.is_object() || !A.contains(aid)) return std::nullopt;
    const Json& entry = A[aid];
    const std::string m = mode(entry);
    if (m == "error") return std::nullopt;
    if (m == "notApplicable" || m == "manual") return Eval{""};
    return Eval{fn(entry)};
  };
  return r;
}

namespace rules {

namespace {

const char* plural(int64_t n) { return n > 1 ? "s" : ""; }

// Member X of the first row, as text ("" without rows).
std::string first(const Json& rows, std::string_view key) { return rows.empty() ? "" : str(rows[0], key); }

const Json& entry_of(const Json& A, std::string_view aid) { return at(A, aid); }

}  // namespace

// Both a score below 1 and at least one row are needed. Types keep the order in which they first
// appear: rows of types A, B, A give "A, B".
std::string issues(const Json& a) {
  const Json rows = items(a);
  if (!score_below_1(a) || rows.empty()) return "";
  std::vector<std::string> kinds;
  for (const auto& row : rows) {
    std::string k = str(row, "issueType");
    if (std::find(kinds.begin(), kinds.end(), k) == kinds.end()) kinds.push_back(std::move(k));
  }
  return "DevTools Issues: " + cut(core::text::join(kinds, ", "), 200);
}

std::string weight_bytes(const Json& a) {
  const double n = num0(at(a, "n"));
  // The limits are in bytes and exclusive: 2,667 KiB is 2,731,008 bytes, and exactly that passes.
  // A page of 3,072,000 bytes reads "3,000 KiB transferred" without the fail band, which starts
  // above 4,096,000.
  if (n <= 2667.0 * KIB) return "";
  std::string t = kib(at(a, "n")) + " transferred";
  if (n > 4000.0 * KIB) t += " (fail band, over 4,000 KiB)";
  return t;
}

Answer dom_size(const std::string&, const Json& A, const Json&) {
  const Json& a = entry_of(A, "dom-size-insight");
  // Informative mode is a finding by itself, whatever the score says.
  if (mode(a) == "informative" || score_below_1(a))
    return Eval{"layout or style recalculation over 40 ms on a large DOM (" + whole(num0(at(a, "n"))) + " elements)"};
  return Eval{""};
}

std::string legacy_js(const Json& a) {
  const Json rows = items(a);
  double sum = 0;
  for (const auto& row : rows) sum += num0(at(row, "wastedBytes"));
  // The limit is 5,000 plain bytes over all rows together, not per file. Two rows of 3,000 and
  // 2,500 bytes make 5,500, reported as "5 KiB".
  if (sum <= 5000) return "";
  return kib(sum) + " of polyfills and transforms for features modern browsers have, first " +
         cut(first(rows, "url"), 100);
}

std::string render_blocking(const Json& a) {
  const Json rows = items(a);
  if (!score_below_1(a) || rows.empty()) return "";
  // The number comes from the count before trimming, while the address comes from the stored rows:
  // 12 requests trimmed to 10 rows still read as 12.
  const int64_t n = count(a);
  std::string t = std::to_string(n) + " render-blocking request" + plural(n) + ", first " + cut(first(rows, "url"), 100);
  const Json& d = at(a, "d");
  if (!blank(d)) t += " (" + text(d) + ")";
  return t;
}

namespace {

// Shared by the two main-thread timings, in milliseconds. The band is looked at only after the
// bound is passed, so it must be the larger of the two. With main_thread's values, 2017 passes,
// 3000 gives "3.0 s of main-thread work" and 4500 adds the fail band.
std::string timing(const Json& a, double bound, const char* what, double band, const char* band_text) {
  const double n = num0(at(a, "n"));
  if (n <= bound) return "";
  std::string t = sec(at(a, "n")) + what;
  if (n > band) t += band_text;
  return t;
}

}  // namespace

std::string main_thread(const Json& a) {
  return timing(a, 2017, " of main-thread work", 4000, " (fail band, over 4 s)");
}

std::string bootup(const Json& a) {
  return timing(a, 1282, " of JavaScript execution", 3500, " (fail band, over 3.5 s)");
}

std::string server_time(const Json& a) {
  const double n = num0(at(a, "n"));
  // The same limit as the lab part of ttfb; a change to one leaves the two rules disagreeing about
  // the same response time.
  if (n <= 600) return "";
  return "the server took " + whole(n) + " ms to answer the document";
}

std::string modern_http(const Json& a) {
  const Json rows = items(a);
  // The rows alone decide here, without a look at the score.
  if (rows.empty()) return "";
  return std::to_string(count(a)) + " static files over HTTP/1.1, first " + cut(first(rows, "url"), 100);
}

std::string duplicated_js(const Json& a) {
  const Json rows = items(a);
  if (rows.empty()) return "";
  const int64_t n = count(a);
  std::string src = first(rows, "source");
  // The module's source is the better name; the address serves only when the first row has no
  // source.
  if (src.empty()) src = first(rows, "url");
  return std::to_string(n) + " module" + plural(n) + " shipped more than once, first " + cut(src, 100);
}

std::string forced_reflow(const Json& a) {
  // The score alone makes the finding. Rows only add a place to the text, so an entry without any
  // still reports "forced reflow over 30 ms".
  if (!score_below_1(a)) return "";
  std::string t = "forced reflow over 30 ms";
  const Json rows = items(a);
  if (!rows.empty()) {
    const Json& src = at(rows[0], "source");
    t += ": " + cut(src.is_object() ? str(src, "url") : std::string(), 100);
  }
  return t;
}

std::string non_composited(const Json& a) {
  const Json rows = items(a);
  if (rows.empty()) return "";
  const int64_t n = count(a);
  std::string t = std::to_string(n) + " non-composited animation" + plural(n);
  const Json& node = at(rows[0], "node");
  if (node.is_object()) t += ", first " + cut(str(node, "snippet"), 80);
  return t;
}

std::string deprecations(const Json& a) {
  const Json rows = items(a);
  if (rows.empty()) return "";
  const int64_t n = count(a);
  return std::to_string(n) + " deprecated API" + plural(n) + ": " + cut(first(rows, "value"), 160);
}

// ---- mobile and redirects ----

Answer mobile(const std::string&, const Json& A, const Json&) {
  const bool vp = A.is_object() && A.contains("viewport-insight");
  const bool ts = A.is_object() && A.contains("target-size");
  // One of the two audits is enough for a judgement; only when both are absent is there no answer.
  if (!vp && !ts) return std::nullopt;
  std::vector<std::string> bits;
  if (vp && score_below_1(A["viewport-insight"]))
    bits.emplace_back(
        "viewport not set up for phones (Lighthouse's viewport insight: Chrome needs a meta viewport with a width and "
        "an initial-scale of 1 or more at the first render)");
  if (ts) {
    auto s = number(at(A["target-size"], "s"));
    // Needs a score that is present and exactly 0. An entry without a numeric score adds nothing.
    if (s && *s == 0) bits.push_back(std::to_string(count(A["target-size"])) + " touch targets too small or too close");
  }
  return Eval{core::text::join(bits, "; ")};
}

// ---- images and the LCP element ----

Answer lcp_lazy(const std::string&, const Json& A, const Json&) {
  const Json cl = checklist(entry_of(A, "lcp-discovery-insight"));
  const Json& v = at(at(cl, "eagerlyLoaded"), "value");
  // Only an explicit false is a finding, so a missing checklist or member passes. The type test
  // must come first, because get<bool> throws on a value of another kind.
  return Eval{v.is_boolean() && !v.get<bool>() ? "the LCP image has loading=lazy" : ""};
}

Answer lcp_found(const std::string&, const Json& A, const Json&) {
  const Json cl = checklist(entry_of(A, "lcp-discovery-insight"));
  std::vector<std::string> miss;
  for (auto it = cl.begin(); it != cl.end(); ++it) {
    if (!it->is_object()) continue;
    const Json& v = at(*it, "value");
    // Skips whatever is not a plain false. Checks that are false but have no wording below are
    // listed under their own key, so a new one in the report still shows up.
    if (!v.is_boolean() || v.get<bool>()) continue;
    const std::string& k = it.key();
    if (k == "requestDiscoverable") miss.emplace_back("not discoverable in the initial HTML (no <img> or preload there)");
    else if (k == "priorityHinted") miss.emplace_back("no fetchpriority=high");
    else if (k == "eagerlyLoaded") miss.emplace_back("has loading=lazy");
    else miss.push_back(k);
  }
  if (miss.empty()) return Eval{""};
  return Eval{"LCP image: " + cut(core::text::join(miss, "; "), 200)};
}

// Builds one rule per kind of saving: word picks the sub-items by their reason text, and cid
// switches on the extra note of PE-011.
RuleFn image_reason(std::string word, std::string cid) {
  return [word, cid](const std::string&, const Json& A, const Json&) -> Answer {
    const Json& a = entry_of(A, "image-delivery-insight");
    const Json rows = items(a);
    std::vector<std::pair<std::string, double>> kept;
    bool both = false;
    for (const auto& row : rows) {
      double saving = 0;
      for (const auto& sub : arr(obj(row, "subItems"), "items")) {
        if (str(sub, "reason").find(word) != std::string::npos) saving += num0(at(sub, "wastedBytes"));
      }
      // The 4 KiB limit holds per image, after its matching reasons are added up. Reasons of 3,000
      // and 2,000 bytes keep an image, since 5,000 is over 4,096; two images of 3,000 bytes each
      // are both dropped.
      if (saving >= 4.0 * KIB) kept.emplace_back(str(row, "url"), saving);
      if (cid == "PE-011")
        for (const auto& r : subreasons(row))
          if (r.find("modern image format") != std::string::npos) both = true;
    }
    if (kept.empty()) return Eval{""};
    double total = 0;
    for (const auto& k : kept) total += k.second;
    const size_t n = kept.size();
    std::string t = std::to_string(n) + " image" + (n >= 2 ? "s" : "") + " could save " + kib(total) + ", first " +
                    cut(kept[0].first, 100);
    if (cid == "PE-011" && both)
      t += " (Lighthouse names a modern format or more compression as one saving: it is the same bytes as PE-025's, "
           "do not add them)";
    return Eval{t};
  };
}

// ---- preconnect ----

Answer preconnect(const std::string&, const Json& A, const Json&) {
  const Json& a = obj(A, "network-dependency-tree-insight");
  const Json& x = obj(a, "x");
  std::vector<const Json*> cands;
  for (const auto& sec_ : arr(x, "items")) {
    if (!is_type(sec_, "list-section")) continue;
    // Leaving out the first letter matches the word with a capital or a small c.
    if (text(at(sec_, "title")).find("andidate") == std::string::npos) continue;
    // These pointers lead into the report A, which outlives the call, so no candidate is copied.
    for (const auto& e : arr(obj(sec_, "value"), "items")) cands.push_back(&e);
  }
  std::vector<std::string> bits;
  if (!cands.empty()) {
    const Json& c = *cands.front();
    std::string name;
    if (c.is_object()) {
      name = str(c, "origin");
      if (name.empty()) name = str(c, "url");
    }
    if (name.empty()) name = text(c);
    bits.push_back("preconnect candidate: " + cut(name, 80));
  }
  // Warnings can sit in the entry itself or in the sub-items of its rows. Both go into one list,
  // so the search below treats them alike.
  std::vector<std::string> said;
  for (const auto& w : arr(a, "w")) said.push_back(text(w));
  for (const auto& row : items(a))
    for (const auto& sub : arr(obj(row, "subItems"), "items"))
      if (sub.is_object()) said.push_back(str(sub, "warning"));
  // The order matters because the search stops at the first key found. A warning that has both
  // "Unused preconnect" and "crossorigin" gets the crossorigin wording; with the last two swapped
  // it would lose that advice.
  static const std::pair<const char*, const char*> WARNINGS[] = {
      {"More than 4 `preconnect` connections", "more than 4 preconnect connections"},
      {"crossorigin", "unused preconnect (Lighthouse: check the crossorigin attribute)"},
      {"Unused preconnect", "unused preconnect"},
  };
  for (const auto& [key, says] : WARNINGS) {
    const std::string k = core::text::lower(key);
    bool hit = false;
    for (const auto& w : said)
      if (core::text::lower(w).find(k) != std::string::npos) hit = true;
    if (hit) {
      bits.push_back(std::string("preconnect warning: ") + says);
      break;
    }
  }
  return Eval{core::text::join(bits, "; ")};
}

// ---- chains, back/forward cache, third parties, unused code ----

Reason unused(int64_t line) {
  // The limit is in bytes and exclusive, and is shown divided by 1,024: 20480 reads "over 20 KiB".
  return [line](const Json& a) -> std::string {
    std::vector<const Json*> big;
    // Must stay a named variable: items returns a new value, and big keeps pointers to its rows
    // until the text is built.
    const Json rows = items(a);
    for (const auto& row : rows)
      if (num0(at(row, "wastedBytes")) > static_cast<double>(line)) big.push_back(&row);
    if (big.empty()) return "";
    const size_t n = big.size();
    return std::to_string(n) + " file" + (n > 1 ? "s" : "") + " over " + std::to_string(line / KIB) +
           " KiB unused, first " + cut(str(*big[0], "url"), 100) + " (" + kib(at(*big[0], "wastedBytes")) + " unused)";
  };
}

Answer chain(const std::string&, const Json& A, const Json&) {
  const Json& x = obj(obj(A, "network-dependency-tree-insight"), "x");
  Json longest = Json::array();
  for (const auto& e : arr(x, "items")) {
    if (!e.is_object() || e.empty()) continue;
    const Json& v = at(e, "value");
    // A later network tree replaces an earlier one, so the last in the list is judged.
    if (is_type(v, "network-tree")) longest = arr(v, "longest");
  }
  // Chains of one or two requests pass. Longer ones show at most five names, but the text gives
  // the full length.
  if (longest.size() < 3) return Eval{""};
  std::vector<std::string> shown;
  for (size_t i = 0; i < longest.size() && i < 5; ++i) {
    const std::string u = text(longest[i]);
    const size_t slash = u.rfind('/');
    // Shows the part after the last slash: "/js/app.js" becomes "app.js". An address that ends in
    // a slash leaves nothing, so its first part is shown instead.
    std::string part = cut(slash == std::string::npos ? u : u.substr(slash + 1), 40);
    if (part.empty()) part = cut(u, 40);
    shown.push_back(std::move(part));
  }
  return Eval{"a chain of " + std::to_string(longest.size()) + " critical requests: " + core::text::join(shown, " > ")};
}

Answer bfcache(const std::string&, const Json& A, const Json&) {
  std::vector<std::string> reasons;
  for (const auto& row : items(entry_of(A, "bf-cache"))) {
    const std::string f = str(row, "failureType");
    if (f == "Actionable" || f == "actionable") reasons.push_back(cut(str(row, "reason"), 100));
  }
  if (reasons.empty()) return Eval{""};
  // Limits the text to the first two reasons; the audit may list more.
  if (reasons.size() > 2) reasons.resize(2);
  return Eval{"back/forward cache blocked: " + core::text::join(reasons, "; ")};
}

Answer third(const std::string&, const Json& A, const Json&) {
  for (const auto& row : items(entry_of(A, "third-parties-insight"))) {
    const double t = num0(at(row, "mainThreadTime"));
    // Exactly 250 ms counts. The first row that reaches it ends the search, so the order of the
    // rows decides which third party is named, not the longest time.
    if (t < 250) continue;
    const Json& e = at(row, "entity");
    return Eval{(e.is_null() && !(row.is_object() && row.contains("entity")) ? std::string("?") : text(e)) +
                " code ran " + whole(t) + " ms on the main thread"};
  }
  return Eval{""};
}

// ---- timings and Core Web Vitals ----

namespace {

// A field value read as a number: numbers, and texts holding one.
std::optional<double> field_value(const Json& field, std::string_view metric) {
  const Json& v = at(field, metric);
  if (v.is_null()) return std::nullopt;
  // Text such as "0.12" counts as the number 0.12. Text that holds no number throws instead of
  // passing for missing data, which would hide a broken field record.
  if (v.is_string()) {
    auto n = core::text::parse_number(core::text::strip(v.get<std::string>()));
    if (!n) throw core::Error("ValueError", "a field value is not a number: " + cut(v.get<std::string>(), 40));
    return n;
  }
  return number(v);
}

std::optional<double> lab(const Json& A, std::string_view aid) { return number(at(at(A, aid), "n")); }

// An audit that ended in an error counts as not run, so weight and si do not judge its value.
bool ran(const Json& A, std::string_view aid) {
  return A.is_object() && A.contains(aid) && mode(A[std::string(aid)]) != "error";
}

}  // namespace

Answer ttfb(const Json& A, const Json& field) {
  const auto l = lab(A, "server-response-time");
  const Json& fv = at(field, "experimental_time_to_first_byte");
  if (!fv.is_null() && !fv.is_number()) throw core::Error("TypeError", "the field TTFB is not a number");
  const std::optional<double> f = number(fv);
  const bool f_set = f && *f != 0;
  // A slow lab response decides first, and the field value is only added to it: lab 700 and field
  // 900 give one finding that names both. Field limits are reached only when the lab value is
  // missing or at most 600.
  if (l && *l > 600) {
    std::string t = "the server took " + whole(*l) + " ms to answer the document (lab)";
    if (f_set) t += "; field p75 TTFB " + whole(*f) + " ms";
    return Eval{t};
  }
  if (f_set && *f > 1800) return Eval{"field p75 TTFB " + whole(*f) + " ms (poor, over 1.8 s)"};
  // Values over 800 and up to 1,800 ms are marked for review, unlike the plain finding above that
  // range.
  if (f_set && *f > 800)
    return Eval{"field p75 TTFB " + whole(*f) + " ms (needs improvement: good is 0.8 s or less)", "review"};
  if (!l && !f_set) return std::nullopt;
  return Eval{""};
}

Answer cls(const Json& A, const Json& field) {
  const auto l = lab(A, "cumulative-layout-shift");
  const auto f = field_value(field, "cumulative_layout_shift");
  // The unrounded value is compared, so 0.104 is a finding although its text reads "0.10". A field
  // value within the limit does not end the rule: the lab value can still fail.
  if (f && *f > 0.1) return Eval{"field p75 CLS " + fixed(*f, 2) + (*f > 0.25 ? " (poor)" : "")};
  // A field value of 0 is a real measurement here and passes, where ttfb and fcp treat 0 as no
  // data.
  if (!l) return f ? Answer(Eval{""}) : std::nullopt;
  if (*l > 0.1) {
    std::string part;
    for (const auto& row : items(at(A, "cls-culprits-insight"))) {
      const Json& node = at(row, "node");
      if (!node.is_object()) continue;
      const std::string snip = str(node, "snippet");
      if (snip.empty()) continue;
      part = ", first shift " + cut(snip, 80);
      break;
    }
    return Eval{"lab CLS " + fixed(*l, 2) + (*l > 0.25 ? " (poor)" : "") + part};
  }
  return Eval{""};
}

Answer fcp(const Json& A, const Json& r, const Json& field) {
  const auto l = lab(A, "first-contentful-paint");
  const auto f = field_value(field, "first_contentful_paint");
  const bool f_set = f && *f != 0;
  if (f_set && *f > 1800) return Eval{"field p75 FCP " + fixed(*f / 1000, 1) + " s" + (*f > 3000 ? " (poor)" : "")};
  const bool l_set = l && *l != 0;
  // The form factor picks the lab limits: 1,000 ms is a finding on a desktop run but passes on a
  // simulated phone, where the limit is 1,800.
  if (str(r, "ff") == "desktop") {
    if (l_set && *l > 934)
      return Eval{"lab FCP " + fixed(*l / 1000, 1) + " s on a desktop run" + (*l > 1600 ? " (red, over 1.6 s)" : "")};
  } else if (l_set && *l > 1800) {
    return Eval{"lab FCP " + fixed(*l / 1000, 1) + " s on a simulated phone" + (*l > 3000 ? " (red, over 3 s)" : "")};
  }
  if (!l && !f_set) return std::nullopt;
  return Eval{""};
}

Answer si(const Json& A, const Json& r) {
  // Comes before the lookup of the entry, which relies on the audit being there.
  if (!ran(A, "speed-index")) return std::nullopt;
  const double v = num0(at(A["speed-index"], "n"));
  if (str(r, "ff") == "desktop") {
    if (v > 1300)
      return Eval{"Speed Index " + fixed(v / 1000, 1) + " s on a desktop run" + (v > 2300 ? " (red, over 2.3 s)" : "")};
    return Eval{""};
  }
  if (v > 3400)
    return Eval{"Speed Index " + fixed(v / 1000, 1) + " s on a simulated phone" + (v > 5800 ? " (red, over 5.8 s)" : "")};
  return Eval{""};
}

Answer perf(const Json& r) {
  const auto s = number(at(obj(r, "cats"), "performance"));
  if (!s) return std::nullopt;
  // The score runs from 0 to 1 and is shown times 100: 0.49 reads "score 49", and 0.5 passes.
  if (*s < 0.5) return Eval{"Lighthouse Performance score " + whole(*s * 100)};
  return Eval{""};
}

Answer weight(const Json& A, const Json& field) {
  const auto lcp_f = field_value(field, "largest_contentful_paint");
  const auto cls_f = field_value(field, "cumulative_layout_shift");
  const auto inp = field_value(field, "interaction_to_next_paint");
  const std::optional<double> lcp_lo = ran(A, "largest-contentful-paint") ? lab(A, "largest-contentful-paint") : std::nullopt;
  const std::optional<double> cls_lo = ran(A, "cumulative-layout-shift") ? lab(A, "cumulative-layout-shift") : std::nullopt;
  const bool has_lcp_l = lcp_lo.has_value(), has_cls_l = cls_lo.has_value();
  const double lcp_l = lcp_lo.value_or(0), cls_l = cls_lo.value_or(0);
  // LCP and CLS each need a lab or a field value before a pass can be given. INP is left out
  // because it has no lab value here, so its absence does not block a pass.
  const bool unjudged = (!has_lcp_l && !lcp_f) || (!has_cls_l && !cls_f);
  std::vector<std::string> fparts, lparts;
  if (lcp_f) {
    // Field data outranks lab data for each metric: a field LCP of 2,000 ms passes even when the
    // lab measured 4,000, because the lab branch is not reached.
    if (*lcp_f > 2500) fparts.push_back("field LCP " + fixed(*lcp_f / 1000, 1) + " s");
  } else if (has_lcp_l && lcp_l != 0 && lcp_l > 2500) {
    lparts.push_back("lab LCP " + fixed(lcp_l / 1000, 1) + " s");
  }
  if (inp && *inp > 200) fparts.push_back("field INP " + whole(*inp) + " ms");
  if (cls_f) {
    if (*cls_f > 0.1) fparts.push_back("field CLS " + fixed(*cls_f, 2));
  } else if (has_cls_l && cls_l > 0.1) {
    lparts.push_back("lab CLS " + fixed(cls_l, 2));
  }
  if (!fparts.empty()) {
    // With one field failure the finding is firm and lab failures are only appended: field INP 250
    // and lab CLS 0.2 give "field INP 250 ms; lab CLS 0.20". Lab failures alone end as a review.
    for (auto& p : lparts) fparts.push_back(std::move(p));
    return Eval{core::text::join(fparts, "; ")};
  }
  if (!lparts.empty())
    return Eval{"review: " + core::text::join(lparts, "; ") +
                    " (lab only, no field data: Core Web Vitals are judged on field data)",
                "review"};
  // Must follow both returns above: a metric that failed is reported even when the other has no
  // value.
  if (unjudged) return std::nullopt;
  return Eval{""};
}

// ---- WebMCP ----

std::string form_coverage(const Json& a) {
  if (items(a).empty()) return "";
  const int64_t n = count(a);
  return std::to_string(n) + " form" + plural(n) + " not exposed as WebMCP tools (no toolname or tooldescription)";
}

Answer schema(const Json& a) {
  const auto s = number(at(a, "s"));
  // A missing score passes like a full one. Of the rest, 0 is an invalid schema and anything
  // between 0 and 1 a warning for review.
  if (!s || *s >= 1) return Eval{""};
  std::vector<std::string> what;
  const Json rows = items(a);
  for (size_t i = 0; i < rows.size() && i < 2; ++i) {
    std::string w;
    // The members are tried in this order and the first with text is used, so a row with both an
    // issue and a description shows the issue.
    for (const char* k : {"issue", "reason", "description", "value"}) {
      w = str(rows[i], k);
      if (!w.empty()) break;
    }
    what.push_back(cut(w, 100));
  }
  const std::string joined = core::text::join(what, "; ");
  if (*s == 0) return Eval{"invalid WebMCP tool schema: " + joined};
  return Eval{"WebMCP schema warning (Lighthouse warns, score 0.5): " + joined, "review"};
}

}  // namespace rules

}  // namespace checks::lighthouse
