// Link hrefs with white space or a hash-bang, fragment links without a
// matching id, the fragment meta tag, attributes on the canonical element
// and base elements that send links elsewhere.
#include <algorithm>
#include <set>

#include "checks/indexation/run_state.h"
#include "core/text.h"
#include "core/url.h"

namespace checks::indexation {

namespace {

using base::Document;

// The match is exact, so attribute and parameter names have to arrive in lower case.
bool is_restricting(std::string_view name) {
  return name == "hreflang" || name == "lang" || name == "media" || name == "type";
}

// The folder of a path: up to and including its last slash.
std::string folder(const std::string& p) {
  // For example "/a/b.html" gives "/a/", "/a/" stays as it is, and an empty path gives "/", so the
  // result always ends in a slash and two folders can be compared as text.
  if (p.empty()) return "/";
  size_t slash = p.rfind('/');
  return slash == std::string::npos ? p + "/" : p.substr(0, slash + 1);
}

}  // namespace

std::vector<core::html::Node> canon_el(const Document& d) {
  // //link[contains(concat(' ',translate(@rel,'CANONICAL','canonical'),' '),' canonical ')]: the
  // translation lowers exactly the letters the word can match.
  std::vector<core::html::Node> out;
  // The spaces put around the value make the search match whole words: rel="alternate canonical"
  // is found, rel="canonical-x" is not. A link without rel is skipped.
  for (const auto& el : base::tagged(d, "link"))
    if (auto rel = el.attr("rel");
        rel && (" " + core::text::ascii_lower(*rel) + " ").find(" canonical ") != std::string::npos)
      out.push_back(el);
  return out;
}

std::string bad_attrs(const Document& d,
                      const std::vector<std::map<std::string, std::string, std::less<>>>& header_params) {
  // Kept apart so that the message can tell which source carries the attribute; as sets they name
  // each attribute once, in sorted order.
  std::set<std::string> el, hd;
  for (const auto& e : canon_el(d))
    for (const auto& [name, value] : e.attributes())
      if (is_restricting(name)) el.insert(name);
  for (const auto& params : header_params)
    for (const auto& [name, value] : params)
      if (is_restricting(name)) hd.insert(name);
  std::vector<std::string> parts;
  if (!el.empty()) parts.push_back("canonical carries " + core::text::join(std::vector<std::string>(el.begin(), el.end()), ", "));
  if (!hd.empty()) parts.push_back("Link header canonical carries " + core::text::join(std::vector<std::string>(hd.begin(), hd.end()), ", "));
  // With both sets empty there are no parts, and the empty string means no finding. With both
  // filled the result reads like "canonical carries media; Link header canonical carries type".
  return core::text::join(parts, "; ");
}

// Names whatever stands beside rel and href, the restricting attributes included, so a canonical
// with media is reported by IN-076 and by IN-077.
std::string extra_attrs(const Document& d) {
  std::set<std::string> names;
  for (const auto& e : canon_el(d))
    for (const auto& [name, value] : e.attributes())
      if (name != "rel" && name != "href") names.insert(name);
  return names.empty() ? "" : "canonical carries " + core::text::join(std::vector<std::string>(names.begin(), names.end()), ", ");
}

std::string canon_fragment(const Document& d) {
  const auto listed = canon_hrefs(d);
  for (const auto& v : *listed)
    if (v.find('#') != std::string::npos) return "canonical with a #fragment: " + core::text::cut(v, 100);
  return "";
}

std::string fragment_meta(const Document& d) {
  // //meta[translate(@name,'FRAGMENT','fragment')='fragment']
  for (const auto& m : base::tagged(d, "meta"))
    if (core::text::ascii_iequals(m.attr("name").value_or(""), "fragment"))
      return "meta name=fragment content=! (old AJAX crawling scheme)";
  return "";
}

// Tests two effects in turn: a base in another folder moves the page's relative links, and a base
// in the same folder but with another URL still moves its bare #fragment links.
std::string base_other(std::string_view u, const Document& d) {
  // Browsers use the first base element that has an href and ignore later ones, so the front one
  // decides.
  auto bases = base::xpath(d, "//base[@href]");
  if (bases.empty()) return "";
  const std::string h = core::text::strip(bases.front().get("href").value_or(""));
  if (h.empty()) return "";
  const std::string t = base::normalize(h, u);
  if (t.empty()) return "";
  auto pt = core::url::split(t);
  auto pu = core::url::split(u);
  if (!pt || !pu) return "";
  // Relative links resolve against the folder, so the file name is left out: for the page
  // /a/x.html a base of /a/y.html gives "/a/" on both sides and passes this test.
  const std::string ft = folder(pt->path), fu = folder(pu->path);
  const std::string st = core::text::lower(pt->scheme);
  if (st != core::text::lower(pu->scheme) || core::url::netloc(*pt) != core::url::netloc(*pu) || ft != fu)
    return "base href " + core::text::cut(h, 80) + " sends relative links to " + st + "://" + core::url::netloc(*pt) + ft +
           ", not the page's own folder " + fu;
  // From here on the folders are equal. A base that is the page's own URL changes nothing.
  if (t == u) return "";
  size_t n = 0;
  for (const auto& v : d.xpath_strings("//a/@href")) {
    const std::string s = core::text::strip(v);
    // With the base /a/ on the page /a/x.html, "#top" leads to /a/#top and leaves the page.
    // Hash-bang hrefs are not counted here; IN-075B looks at those.
    if (s.rfind("#", 0) == 0 && s.rfind("#!", 0) != 0) ++n;
  }
  // Without such links a base in the same folder does no harm, so nothing is reported.
  if (!n) return "";
  return "base href " + core::text::cut(h, 80) + ": the page's " + std::to_string(n) + " #fragment links resolve to " +
         t + ", not to this page";
}

void fragment_rules(RunState& x) {
  // The callbacks hold this by reference, the deferred IN-027B among them, so the Crawl must still
  // exist when they run.
  auto& c = x.c;
  const SitePtr s = x.site;

  // IN-025B: internal links whose href holds white space inside it.
  x.R["IN-025B"] = hrefs(
      x,
      [&c](const std::string& u, const std::string& h) {
        // Every white space character is a byte up to 0x20 or begins with a
        // byte from 0x80: an href of other bytes only (the usual one) holds none.
        if (std::all_of(h.begin(), h.end(), [](char ch) {
              const auto b = static_cast<unsigned char>(ch);
              return b > 0x20 && b < 0x80;
            }))
          return false;
        // White space around the href doesn't count: " /a " passes, "/a b" is reported.
        const std::string t = core::text::strip(h);
        bool inner = false;
        for (size_t i = 0; i < t.size() && !inner;) {
          // The step is one byte for ASCII and the length set by decode_one for anything else. It
          // must not be zero, or the loop would never end.
          size_t len = 1;
          char32_t ch = static_cast<unsigned char>(t[i]);
          if (ch >= 0x80) ch = core::text::decode_one(t, i, len);
          inner = core::text::is_space(ch);
          i += len;
        }
        // The URL is normalized only once inner white space is found, which spares that work for
        // the other links.
        return inner && c.internal(base::normalize(h, u));
      },
      "IN-025B");
  // IN-075B: internal links in the hash-bang form.
  x.R["IN-075B"] = hrefs(
      x,
      [&c](const std::string& u, const std::string& h) {
        size_t at = h.find("#!");
        // Something other than white space must follow the marker: "#!/x" counts, a bare "#!" does
        // not.
        if (at == std::string::npos || core::text::strip(std::string_view(h).substr(at + 2)).empty()) return false;
        return c.internal(base::normalize(h, u));
      },
      "IN-075B");
  // IN-027B: fragment links whose target page, as crawled, has no such id.
  x.R["IN-027B"] = base::later(c, [s, &c]() -> ResultValue {
    return with_tree(*s, [s, &c](const std::string& u) -> std::string {
      size_t misses = 0;
      Facts::Frag first{};
      const Facts* fu = s->facts(u);
      const Facts::Read links = fu->read(*s->texts);
      for (size_t i = 0; i < fu->n_frags; ++i) {
        const Facts::Frag fr = links.frag(i);
        const Facts* ft = s->facts(c.url_of(fr.target));
        // A target without facts or a parsed tree can't be checked for ids, so its links are not
        // counted as misses.
        if (!ft || !ft->tree) continue;
        // The fragment is offered in two forms, as written in the href and as stored with the
        // link; a match ends the check for this link.
        if (finds_fragment(ft->read(*s->texts).ids(), fragment_as_written(s->text(fr.href)), fr.fragment)) continue;
        // The count is raised on each miss, but the link is kept only when the count was still 0,
        // so the message quotes the first miss.
        if (!misses++) first = fr;
      }
      if (!misses) return "";
      const std::string_view w = s->text(first.href), t = c.url_of(first.target);
      std::string out = std::to_string(misses) +
                        " links to a #fragment with no matching id in the target's raw HTML, first " +
                        core::text::cut(w, 100);
      // An href that begins with # would normally stay on its own page. If its target is another
      // URL, the base element caused that, and the message says so to explain the odd target.
      if (w.rfind("#", 0) == 0 && t != u) out += " (resolves against the page's <base> to " + std::string(t) + ")";
      return out;
    });
  });
  x.R["IN-074B"] =
      x.page_check([](const std::string&, const Document* d) -> base::Verdict { return fragment_meta(*d); }, "IN-074B");

  // IN-076, stored again as IN-082: restricting attributes on the canonical.
  x.R["IN-076"] = x.page_check(
      [&c](const std::string& u, const Document* d) -> base::Verdict {
        std::vector<std::map<std::string, std::string, std::less<>>> params;
        // Only the parameters are kept, as bad_attrs reads nothing else from the header entries.
        for (auto& e : header_canon_raw(c, u)) params.push_back(std::move(e.params));
        return bad_attrs(*d, params);
      },
      "IN-076", x.hdr("raw HTML + headers"));
  // Must come after IN-076 is stored, since it copies the result that is there at this moment.
  x.R["IN-082"] = x.R["IN-076"];
  x.R["IN-077"] =
      x.page_check([](const std::string&, const Document* d) -> base::Verdict { return extra_attrs(*d); }, "IN-077");
  x.R["IN-081"] =
      x.page_check([](const std::string&, const Document* d) -> base::Verdict { return canon_fragment(*d); }, "IN-081");

  // IN-109: a base element that sends the page's links elsewhere.
  x.R["IN-109"] = x.page_check(
      [](const std::string& u, const Document* d) -> base::Verdict { return base_other(u, *d); }, "IN-109");
}

}  // namespace checks::indexation
