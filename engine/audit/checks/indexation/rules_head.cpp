// The head as a parser without scripting reads it (noscript content, stray
// elements, more than one title, elements before the head, the base
// element), and how the page writes its canonicals.
#include "checks/indexation/run_state.h"
#include "core/text.h"
#include "core/url.h"

namespace checks::indexation {

namespace {

using base::Document;
using base::Scan;

std::string cut(std::string_view s, size_t n) { return core::text::cut(s, n); }

// The scheme (lower case) and whether a network location follows, by the
// generic syntax, without resolving.
struct Split {
  std::string scheme;
  bool netloc = false;
};
Split split_ref(std::string_view v) {
  Split s;
  size_t colon = v.find(':');
  std::string_view rest = v;
  // The colon must not come first, which also guarantees that sc[0] below exists.
  if (colon != std::string_view::npos && colon > 0) {
    std::string_view sc = v.substr(0, colon);
    bool ok = (sc[0] >= 'a' && sc[0] <= 'z') || (sc[0] >= 'A' && sc[0] <= 'Z');
    // One character outside the scheme alphabet disqualifies the prefix. In "a/b:c" the slash does
    // so, hence the colon belongs to the path and rest stays the whole value.
    for (char ch : sc)
      ok = ok && ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '+' ||
                  ch == '-' || ch == '.');
    if (ok) {
      s.scheme = core::text::lower(sc);
      rest = v.substr(colon + 1);
    }
  }
  // An empty host ("https:///a", "file:///usr/...") is no network location.
  s.netloc = rest.substr(0, 2) == "//" && rest.size() > 2 && rest[2] != '/' && rest[2] != '?' && rest[2] != '#';
  return s;
}

const core::regex::Regex& MALFORMED() {
  static const core::regex::Regex re(R"(^https?(?!://)[:/]|[{}<>\s\"]|\$\{|%7B%7B)", core::regex::IGNORECASE);
  return re;
}

// Whether a canonical value is not a well-formed absolute URL.
bool malformed(std::string_view v) {
  if (MALFORMED().search(v)) return true;
  Split s = split_ref(v);
  return !s.scheme.empty() && !s.netloc;
}

// Reports the first event that qualifies, and looks at the reason the head closed only when no
// element did. An empty string means nothing to report, as in the other helpers here.
std::string noscript_other(const Scan& s) {
  for (const auto& e : s.events)
    if (e.noscript && e.region == "head" && e.tag != "link" && e.tag != "style" && e.tag != "meta")
      return "<noscript> in <head> holds <" + e.tag + ">";
  if (s.closed_by == "text inside <noscript>") return "<noscript> in <head> holds text";
  return "";
}

std::string noscript_img(const Scan& s) {
  for (size_t i = 0; i < s.events.size(); ++i) {
    if (s.events[i].tag != "img" || !s.events[i].noscript) continue;
    // Only elements after the image count, so this relies on the events being in document order.
    // An image with no SEO element behind it is no finding.
    for (size_t j = i + 1; j < s.events.size(); ++j)
      if (base::SEO_TAG(s.events[j].tag, s.events[j].attrs))
        return "<img> inside <noscript> in <head> before <" + s.events[j].tag +
               ">: a parser without scripting ends the head there";
  }
  return "";
}

// Needs three things together: something closed the head early, the head's end came after that
// point, and at least one SEO element now lies outside the head. If one is lacking the result is
// empty.
std::string invalid_head(const Scan& s) {
  if (s.closed_by.empty() || !s.head_end_after_close) return "";
  std::vector<std::string> moved;
  for (const auto& e : s.events) {
    if ((e.region != "body" && e.region != "after-head") || !base::SEO_TAG(e.tag, e.attrs)) continue;
    if (base::is_canonical(e.tag, e.attrs)) moved.push_back(e.tag + " rel=canonical");
    else if (e.tag == "meta") moved.push_back(e.tag + " name=" + std::string(e.get("name").value_or("")));
    else moved.push_back(e.tag);
  }
  if (moved.empty()) return "";
  std::string out = "head ended early by " + s.closed_by + "; then outside <head>: ";
  // At most three elements are named, to keep the message short; with five moved, the last two are
  // left out.
  for (size_t i = 0; i < moved.size() && i < 3; ++i) out += (i ? ", " : "") + moved[i];
  if (s.closed_by.find("noscript") != std::string::npos) out += NOSCRIPT_NOTE;
  return out;
}

// The first event other than html settles the answer: head means nothing came before it, any other
// tag is the finding. Without a head tag in the source there is nothing to come before, hence the
// early return.
std::string before_head(const Scan& s) {
  if (s.head_tags == 0) return "";
  for (const auto& e : s.events) {
    if (e.tag == "head") return "";
    if (e.tag != "html") return "<" + e.tag + "> comes before <head>";
  }
  return "";
}

std::string base_bad(const Document& d) {
  for (const auto& el : base::tagged(d, "base")) {
    auto href = el.get("href");
    // A base element without href is passed over, while one with a blank href is reported below.
    if (!href) continue;
    std::string t = core::text::strip(*href);
    if (t.empty()) return "base href is empty";
    Split s = split_ref(t);
    if (!s.scheme.empty() && s.scheme != "http" && s.scheme != "https")
      return "base href with scheme " + s.scheme + ": " + cut(*href, 80);
    if (s.scheme.empty() || s.netloc) continue;
    return "base href is not a URL: " + cut(*href, 80);
  }
  return "";
}

}  // namespace

void head_rules(RunState& x) {
  auto& c = x.c;
  // Runs a predicate on the parsed document of each HTML page, whereas scan_check below hands over
  // the event scan. The rule id doubles as the name in the options.
  auto doc_rule = [&](base::PageFn fn, const char* id, std::string needs = "") {
    base::PageOpts o;
    o.needs = std::move(needs);
    o.name = id;
    return base::check_pages(c, x.allhtml, std::move(fn), o);
  };
  x.R["IN-001"] = x.scan_check([](const std::string&, const Scan& s) { return base::Verdict(noscript_other(s)); },
                               "IN-001");
  x.R["IN-002"] = x.scan_check([](const std::string&, const Scan& s) { return base::Verdict(noscript_img(s)); },
                               "IN-002");
  x.R["IN-004"] = x.scan_check([](const std::string&, const Scan& s) { return base::Verdict(invalid_head(s)); },
                               "IN-004");
  x.R["IN-005"] = doc_rule(
      [](const std::string&, const Document* d) -> base::Verdict {
        // Only a second title is a finding; a page with no title at all also passes this rule.
        size_t n = base::xpath(*d, base::TITLE).size();
        return n < 2 ? std::string() : std::to_string(n) + " title elements";
      },
      "IN-005");
  // One predicate, registered twice: the two rules always carry the same findings.
  auto before = [](const std::string&, const Scan& s) { return base::Verdict(before_head(s)); };
  x.R["IN-006"] = x.scan_check(before, "IN-006");
  x.R["IN-069"] = x.scan_check(before, "IN-069");
  x.R["IN-090"] = doc_rule([](const std::string&, const Document* d) { return base::Verdict(base_bad(*d)); }, "IN-090");

  // The page's canonicals as written: the HTML ones, then the Link header's.
  // (The tests run in the page pass, after run has returned: they hold the
  // crawl object, never the run's state.)
  // Read once a page for both rules while the page's view is the thread's own.
  using Canons = std::vector<std::pair<std::string, std::string>>;
  auto all_canons = [cp = &c](const std::string& u, const Document& d) {
    auto read = [&] {
      Canons out;
      const auto listed = canon_hrefs(d);
      // The order matters: both rules stop at their first hit, so a faulty HTML canonical is
      // reported ahead of one from the header.
      for (const auto& v : *listed) out.emplace_back("HTML", v);
      for (auto& e : header_canon_raw(*cp, u)) out.emplace_back("Link header", std::move(e.target));
      return out;
    };
    base::PageView* v = base::ViewScope::active();
    // The cached list is used only if the thread's active view is for this same URL and this same
    // document object; otherwise the list would belong to another page, so it is read afresh. Both
    // rules share the key, so the stored type must stay Canons.
    if (v && v->url() == u && v->doc().get() == &d) return v->cache<Canons>("indexation:canons", read);
    return read();
  };
  const std::string needs = x.hdr("raw HTML + headers");
  x.R["IN-009"] = doc_rule(
      [all_canons](const std::string& u, const Document* d) -> base::Verdict {
        // Empty and malformed values are left to IN-010, so no single value is reported by both
        // rules. "//a.example/x" counts as relative because it names no scheme, while "/a b" goes
        // to IN-010 for its space.
        for (const auto& [where, v] : all_canons(u, *d))
          if (!v.empty() && split_ref(v).scheme.empty() && !malformed(v))
            return "relative canonical in the " + where + ": " + cut(v, 80);
        return std::string();
      },
      "IN-009", needs);
  x.R["IN-010"] = doc_rule(
      [all_canons](const std::string& u, const Document* d) -> base::Verdict {
        for (const auto& [where, v] : all_canons(u, *d)) {
          if (v.empty()) return "canonical with empty href (" + where + ")";
          if (malformed(v)) return "canonical not a well-formed absolute URL (" + where + "): " + cut(v, 80);
        }
        return std::string();
      },
      "IN-010", needs);
  x.R["IN-015"] = x.scan_check(
      [](const std::string&, const Scan& s) -> base::Verdict {
        if (!in_body(s, base::is_canonical)) return std::string();
        std::string out = "canonical link element outside <head>";
        if (s.closed_by.find("noscript") != std::string::npos) out += NOSCRIPT_NOTE;
        return out;
      },
      "IN-015");
}

}  // namespace checks::indexation
