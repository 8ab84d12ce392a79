// What a page declares about itself in its head and headers: where the
// robots meta lands, whether HTML and headers agree on the canonical and on
// noindex, missing start tags, canonical, charset, language and viewport,
// and head elements given more than once.
#include <algorithm>
#include <set>

#include "checks/indexation/run_state.h"
#include "core/text.h"

namespace checks::indexation {

namespace {

using base::Document;
using base::Scan;

// The set gives the names once each and in sorted order, so the same page yields the same message
// on each run. The flag, not out.empty(), decides on the separator: with "" and "a" the result is
// still ", a".
std::string join(const std::set<std::string>& v, std::string_view sep) {
  std::string out;
  bool first = true;
  for (const auto& s : v) {
    if (!first) out += sep;
    out += s;
    first = false;
  }
  return out;
}

// Gives an empty string both when no response is stored for the URL and when the response has no
// canonical, so callers can't tell the two apart.
std::string canon_of(base::Crawl& c, std::string_view u) {
  const auto r = c.resp(u);
  return r ? std::string(r->canonical) : std::string();
}

// Keeps just the target of each canonical entry and drops its parameters. The order is that of
// link_header, which matters to IN-048, as it compares with the first one.
std::vector<std::string> header_canon(base::Crawl& c, std::string_view u) {
  std::vector<std::string> out;
  for (auto& e : c.link_header(u, "canonical")) out.push_back(std::move(e.target));
  return out;
}

// The directive "none" is shorthand for noindex plus nofollow, so it has to count here too.
bool noindex_in(std::string_view t) {
  auto d = base::robots_directives(t);
  return d.count("noindex") || d.count("none");
}

// The names of the search-relevant elements the parse put outside the head,
// from event `from` on; none when there is none.
std::set<std::string> moved_out(const Scan& s, size_t from = 0) {
  // A set, because an element may occur in many events and the message should name it once.
  std::set<std::string> out;
  for (size_t i = from; i < s.events.size(); ++i) {
    const auto& e = s.events[i];
    if ((e.region == "body" || e.region == "after-head") && base::SEO_TAG(e.tag, e.attrs)) out.insert(e.tag);
  }
  return out;
}

// Returns the text of the finding, or an empty string when the two sources agree or one of them is
// absent.
std::string mism(base::Crawl& c, const std::string& u) {
  const auto r = c.resp(u);
  const std::string meta = r ? std::string(r->robots) : std::string();
  const std::vector<std::string> xr = c.x_robots(u);
  // Without both there is nothing to compare: their directives are not read.
  if (meta.empty() || xr.empty()) return "";
  const bool meta_ni = noindex_in(meta);
  // One noindex among several header values is enough: with "noarchive" and "noindex" the header
  // side counts as noindex.
  const bool header_ni = std::any_of(xr.begin(), xr.end(), [](const std::string& v) { return noindex_in(v); });
  if (meta_ni == header_ni) return "";
  std::string joined;
  for (const auto& v : xr) joined += (joined.empty() ? "" : "; ") + v;
  // Shortened for the message alone; the comparison above has already read the full values.
  const std::string M = core::text::cut(meta, 60), X = core::text::cut(joined, 60);
  if (meta_ni) return "noindex in the meta robots (" + M + "), not in the X-Robots-Tag (" + X + ")";
  return "noindex in the X-Robots-Tag (" + X + "), not in the meta robots (" + M + ")";
}

// Looks in three places, the header, then the byte order mark, then the markup, and returns an
// empty string at the first that declares an encoding.
std::string charset(base::Crawl& c, const std::string& u) {
  for (const auto& v : c.header(u, "content-type"))
    if (core::text::lower(v).find("charset=") != std::string::npos) return "";
  // Has to stay alive until the last search below: body may refer to it, and b is a view that
  // holds no bytes of its own.
  std::optional<std::string> own;
  const std::optional<std::string>& body = c.body_of(u, own);  // the view's own, not a copy
  // A missing body is treated as an empty one: it has no BOM and no meta, so without a charset in
  // the header the page gets the message.
  const std::string_view b = body ? std::string_view(*body) : std::string_view();
  // The marks of UTF-8, UTF-16 little-endian and UTF-16 big-endian. Searching backwards from
  // position 0 can match only at the very start, so this is a prefix test.
  for (std::string_view bom : {"\xEF\xBB\xBF", "\xFF\xFE", "\xFE\xFF"})
    if (b.rfind(bom, 0) == 0) return "";
  // Static, so the pattern is compiled once. It accepts both <meta charset=...> and the http-equiv
  // form with charset= inside content, while [^>] keeps the match within a single tag.
  static const core::regex::Regex META(R"(<meta[^>]+charset\s*=)", core::regex::IGNORECASE);
  // The pattern reads bytes: the first 1024 bytes, cut characters and all.
  const std::string head = core::text::valid_utf8(std::string_view(b).substr(0, 1024));
  // The whole match must lie inside the window: a tag that opens at byte 1015 has its "charset="
  // cut off at 1024 and does not count.
  if (META.search(head)) return "";
  return "no charset in a BOM, the Content-Type header or a <meta charset> in the first 1024 bytes";
}

// The page's canonical declarations: the HTML ones resolved against the
// document's base, then the Link header's.
std::vector<std::string> canons(base::Crawl& c, const std::string& u, const Document& d) {
  // Repeats are kept on purpose: IN-060 counts declarations, while IN-064 removes the duplicates
  // itself.
  std::vector<std::string> out;
  const std::string base_url = c.base_of(u, d);
  const auto listed = canon_hrefs(d);
  for (const auto& h : *listed) {
    // An href that can't be normalized goes in as written, so it still counts as a declaration
    // instead of vanishing from both rules.
    std::string n = base::normalize(h, base_url);
    out.push_back(n.empty() ? h : n);
  }
  for (auto& t : header_canon(c, u)) out.push_back(std::move(t));
  return out;
}

// canons(c, u, d), made once per page for the two rules that read it while
// the page's view is the thread's own and d one of its documents.
std::vector<std::string> canons_of(base::Crawl& c, const std::string& u, const Document& d) {
  // The list depends on the URL as well as on the document, since the base and the Link header
  // come from u. That is why the stored copy is used only if the active view is for this same URL;
  // otherwise the list is built afresh.
  base::PageView* v = base::ViewScope::active();
  if (v && v->url() == u && v->which(d))
    return base::per_document<std::vector<std::string>>(d, "indexation:canons-resolved",
                                                        [&] { return canons(c, u, d); });
  return canons(c, u, d);
}

}  // namespace

// Stores one result per rule id in x.R. The callbacks return an empty string for a page with
// nothing to report and the message otherwise.
void declaration_rules(RunState& x) {
  // The callbacks copy this pointer, so they don't depend on the locals of this function, but the
  // Crawl itself must outlive them.
  base::Crawl* cp = &x.c;
  auto& c = x.c;
  // Passes the rule id on as the check's name. The needs text stays empty unless the rule also
  // reads headers, as IN-060 and IN-064 do.
  auto doc_rule = [&](base::PageUrls pages, base::PageFn fn, const char* id, std::string needs = "") {
    base::PageOpts o;
    o.needs = std::move(needs);
    o.name = id;
    return base::check_pages(c, pages, std::move(fn), o);
  };
  x.R["IN-047"] = x.scan_check(
      [](const std::string&, const Scan& s) -> base::Verdict {
        return in_body(s, base::is_robots_meta) ? "meta robots outside <head>" : "";
      },
      "IN-047");
  x.R["IN-048"] = base::needs_headers(
      c, x.allhtml,
      [cp](const std::string& u) -> base::Verdict {
        const std::string& h = canon_of(*cp, u);
        if (h.empty()) return std::string();
        auto L = header_canon(*cp, u);
        // Only the first Link canonical is compared, and as plain text: /x and /x/ count as
        // different. Further header entries that disagree are left to IN-064.
        if (L.empty() || L.front() == h) return std::string();
        return "HTML canonical " + h + ", Link header " + L.front();
      },
      "raw HTML + headers");
  x.R["IN-049"] = base::needs_headers(
      c, x.allhtml, [cp](const std::string& u) { return base::Verdict(mism(*cp, u)); }, "raw HTML + headers");
  x.R["IN-091"] = x.scan_check(
      [](const std::string&, const Scan& s) -> base::Verdict {
        // A missing start tag is normal in valid HTML, so it is reported only when search-relevant
        // elements ended up outside the head as well.
        if (s.seen_body) return std::string();
        auto names = moved_out(s);
        return names.empty() ? std::string() : "no <body> start tag, and " + join(names, ", ") + " parse outside <head>";
      },
      "IN-091");
  x.R["IN-092"] = x.scan_check(
      [](const std::string&, const Scan& s) -> base::Verdict {
        if (s.head_tags != 0) return std::string();
        auto names = moved_out(s);
        return names.empty() ? std::string() : "no <head> start tag, and " + join(names, ", ") + " parse outside <head>";
      },
      "IN-092");
  x.R["IN-052"] = base::needs_headers(
      c, x.idx,
      [cp](const std::string& u) -> base::Verdict {
        // Either place is enough; the page is reported when both are empty.
        if (!canon_of(*cp, u).empty() || !header_canon(*cp, u).empty()) return std::string();
        return "no canonical in the HTML or the Link header";
      },
      "raw HTML + headers");
  x.R["IN-053"] = base::needs_headers(
      c, x.allhtml, [cp](const std::string& u) { return base::Verdict(charset(*cp, u)); }, "raw HTML + headers", true);
  x.R["IN-054"] = doc_rule(
      x.allhtml,
      [cp](const std::string& u, const Document*) -> base::Verdict {
        auto v = cp->html_attr(u, "lang");
        // An absent attribute and a blank one get separate messages; a value of white space alone
        // counts as blank.
        if (!v) return "<html> has no lang attribute";
        if (core::text::strip(*v).empty()) return "<html lang> is empty";
        return std::string();
      },
      "IN-054");
  x.R["IN-093"] = doc_rule(
      x.idx,
      [](const std::string&, const Document* d) -> base::Verdict {
        // //meta[translate(@name,'VIEWPORT','viewport')='viewport']
        for (const auto& m : base::tagged(*d, "meta"))
          if (core::text::ascii_iequals(m.attr("name").value_or(""), "viewport") &&
              m.get("content").value_or("").find("width=") != std::string::npos)
            return std::string();
        // Reached both without a viewport meta and when none of them has width=, as with
        // content="initial-scale=1". A single one that has it clears the page.
        return "no viewport meta with width=";
      },
      "IN-093");

  x.R["IN-057"] = x.scan_check(
      [](const std::string&, const Scan& s) -> base::Verdict {
        return s.body_tags > 1 ? std::to_string(s.body_tags) + " <body> start tags" : std::string();
      },
      "IN-057");
  x.R["IN-058"] = x.scan_check(
      [](const std::string&, const Scan& s) -> base::Verdict {
        if (s.head_tags < 2) return std::string();
        // Starting at the end of the list means that if no second head event is found, moved_out
        // has nothing to walk and the rule stays silent.
        size_t seen = 0, second = s.events.size();
        for (size_t i = 0; i < s.events.size(); ++i)
          if (s.events[i].tag == "head" && ++seen == 2) {
            second = i;
            break;
          }
        // Elements misplaced before the second tag are not blamed on it: with the events head,
        // title, head, meta the walk begins at index 2, so the title is passed over.
        auto names = moved_out(s, second);
        if (names.empty()) return std::string();
        return std::to_string(s.head_tags) + " <head> tags, and " + join(names, ", ") +
               " after the second, outside the head";
      },
      "IN-058");
  x.R["IN-059"] = doc_rule(
      x.allhtml,
      [](const std::string&, const Document* d) -> base::Verdict {
        // Counts base elements with or without an href, unlike IN-063 below.
        size_t n = base::tagged(*d, "base").size();
        return n >= 2 ? std::to_string(n) + " base elements" : std::string();
      },
      "IN-059");
  x.R["IN-063"] = doc_rule(
      x.allhtml,
      [](const std::string&, const Document* d) -> base::Verdict {
        // Hrefs are compared stripped but unresolved. Two elements with the same href leave one
        // entry and no finding here, though IN-059 still counts both.
        std::set<std::string> hrefs;
        for (const auto& b : base::xpath(*d, "//base[@href]"))
          hrefs.insert(core::text::strip(b.get("href").value_or("")));
        if (hrefs.size() < 2) return std::string();
        return "base elements with different hrefs: " + core::text::cut(join(hrefs, ", "), 120);
      },
      "IN-063");
  const std::string needs = x.hdr("raw HTML + headers");
  x.R["IN-060"] = doc_rule(
      x.allhtml,
      [cp](const std::string& u, const Document* d) -> base::Verdict {
        // Counts declarations, not URLs: the same canonical in the HTML and in the Link header
        // makes 2 and is reported.
        size_t n = canons_of(*cp, u, *d).size();
        return n > 1 ? std::to_string(n) + " canonical declarations (HTML and Link header)" : std::string();
      },
      "IN-060", needs);
  x.R["IN-064"] = doc_rule(
      x.allhtml,
      [cp](const std::string& u, const Document* d) -> base::Verdict {
        auto all = canons_of(*cp, u, *d);
        // Here repeats collapse, so the same URL declared twice gives one entry and no finding,
        // although IN-060 reports that page.
        std::set<std::string> distinct(all.begin(), all.end());
        if (distinct.size() < 2) return std::string();
        return "canonicals name different URLs: " + core::text::cut(join(distinct, ", "), 160);
      },
      "IN-064", needs);
}

}  // namespace checks::indexation
