// The site rules: one call judges the whole site from the page facts, once
// every page's record is in, and gives the 14 results in rule order. Every
// rule reads only gathered facts, the crawl object's tables and, for the
// listings rule, the site's listings file; nothing is fetched.
#include <algorithm>
#include <map>
#include <set>

#include "checks/local/rules.h"
#include "core/json_text.h"
#include "core/text.h"

namespace checks::local {

namespace tx = core::text;
using base::CheckResult;

namespace {

// Given as the reason when lb_pages is empty, both by per_node and by the rules that first narrow
// the pages to those giving a value. Those rules use a narrower text when markup exists but lacks
// that value, so a reader can tell the two cases apart.
const std::string NO_LB = "not applicable: no page of this crawl has JSON-LD LocalBusiness markup";
const std::string JL = "JSON-LD LocalBusiness markup (Google's LocalBusiness guide)";
const std::string NOTICE = " (an optional notice: no search engine documents that these must match)";

// A result with no findings and nothing judged, whose needs text says why the rule had nothing to
// test.
CheckResult none(std::string why) {
  CheckResult r;
  r.needs = std::move(why);
  return r;
}

std::string cut240(const std::string& s) { return tx::cut(s, 240); }

// The label of a node in detail texts: its type, and its name in quotes.
std::string label(const NodeFacts& f) { return f.name.empty() ? f.type : f.type + " \"" + f.name + "\""; }

// Null and the empty string count as missing. The number 0 does not, so a shop on the equator or
// the zero meridian still has its coordinates tested.
bool blank_text_or_null(const Json& v) { return v.is_null() || (v.is_string() && v.get_ref<const std::string&>().empty()); }

// Working state of one run. The constructor fills read, lb_pages, nodes and locs in that order, as
// the later ones are built from the earlier ones, and the rule methods then leave them unchanged.
// The nodes entries point at strings inside lb_pages and at records held by F, so growing lb_pages
// later or copying a Site would leave pointers to the wrong or freed memory.
struct Site {
  base::Crawl& c;
  const Options& o;
  const FactsMap& F;
  const std::vector<std::string>& pages;
  std::vector<std::string> read, lb_pages;
  int64_t nc = 0;
  std::vector<std::pair<const std::string*, const NodeFacts*>> nodes;
  Locations locs;
  RuleResults R;

  Site(base::Crawl& c_, const Options& o_, const FactsMap& F_, const std::vector<std::string>& pages_)
      : c(c_), o(o_), F(F_), pages(pages_) {
    // F.get gives null for a page that had no document. Dropping those here is what lets lb() and
    // facts() dereference without a test.
    for (const auto& u : pages)
      if (F.get(u)) read.push_back(u);
    // Pages listed but not read: with 100 listed and 97 read, nc is 3. Several rules report it as
    // their not checkable count.
    nc = static_cast<int64_t>(pages.size() - read.size());
    for (const auto& u : read)
      if (!lb(u).empty()) lb_pages.push_back(u);
    // Runs after lb_pages is complete, because a further push_back could move its strings and
    // break the addresses taken here.
    for (const auto& u : lb_pages)
      for (const auto& f : lb(u)) nodes.emplace_back(&u, &f);
    // Gets read, not pages, so the footer share inside location_pages is measured against pages
    // that have a record.
    locs = location_pages(c, F, read);
  }

  // Precondition of both accessors: u comes from read or lb_pages. A location page found through
  // the owner's folders may have no record, so lo900 calls F.get itself and tests for null.
  const std::vector<NodeFacts>& lb(const std::string& u) const { return F.get(u)->lb(); }
  const PageFacts& facts(const std::string& u) const { return *F.get(u); }

  void put(const char* id, CheckResult r) { R.emplace_back(id, std::move(r)); }

  // A rule that tests every node of every LocalBusiness page: a page's
  // texts, each once, joined and cut to 240 characters.
  template <class Fn>
  CheckResult per_node(Fn fn, const std::string& needs = JL, std::optional<int64_t> judged = std::nullopt) const {
    // fn returns an empty string for a node with nothing to report. The judged argument replaces
    // the page count for rules that concern a value few pages give: with 10 markup pages of which
    // 4 give a phone, the caller passes 4.
    if (lb_pages.empty()) return none(NO_LB);
    CheckResult r;
    for (const auto& u : lb_pages) {
      std::vector<std::string> texts;
      for (const auto& f : lb(u)) {
        std::string t = fn(f);
        // Several nodes on a page often give the same text, such as a repeated block. A text
        // already collected for this page is dropped, and the first-seen order is kept.
        if (!t.empty() && std::find(texts.begin(), texts.end(), t) == texts.end()) texts.push_back(std::move(t));
      }
      if (!texts.empty()) r.findings.push_back({u, cut240(tx::join(texts, "; "))});
    }
    r.pages_judged = judged ? *judged : static_cast<int64_t>(lb_pages.size());
    r.pages_not_checkable = nc;
    r.needs = needs;
    return r;
  }

  // Takes a plain function pointer, so a lambda passed here must not capture anything. A page is
  // listed once, however many of its nodes match.
  std::vector<std::string> lb_pages_with(bool (*has)(const NodeFacts&)) const {
    std::vector<std::string> out;
    for (const auto& u : lb_pages) {
      const auto& l = lb(u);
      if (std::any_of(l.begin(), l.end(), has)) out.push_back(u);
    }
    return out;
  }

  std::string no_location() const { return "not applicable: no location page found (" + locs.how + ")"; }

  // ---- markup presence, properties, coordinates and url ----

  CheckResult lo900() {
    if (locs.pages.empty()) return none(no_location());
    std::string place = "a tel: link and a map";
    // The folders are set when the owner's decision chose the pages, and the finding then names up
    // to three of them in place of the tel: link and map wording. An entry that is not a string is
    // shown as its JSON text.
    if (!blank(locs.folders)) {
      std::vector<std::string> first;
      for (const auto& e : locs.folders) {
        if (first.size() == 3) break;
        first.push_back(e.is_string() ? e.get<std::string>() : core::json::text_form(e));
      }
      place = "in " + tx::join(first, ", ");
    }
    CheckResult r;
    for (const auto& u : locs.pages) {
      // Folder pages can include non-HTML answers with a status of 300 or more, and HTML pages
      // that were not read. Both are passed over without being judged, since nothing is known of
      // their markup.
      const PageFacts* f = c.is_html(u) ? F.get(u) : nullptr;
      if (!f) continue;
      ++r.pages_judged;
      // Microdata or RDFa counts as markup too, so a page without JSON-LD can still pass.
      if (f->lb().empty() && !f->micro)
        r.findings.push_back({u, "location page (" + place + ") with no LocalBusiness markup of any subtype"});
    }
    r.pages_not_checkable = nc;
    r.needs = "location pages: " + locs.how;
    return r;
  }

  CheckResult lo901() const {
    return per_node([](const NodeFacts& f) {
      return f.req.empty() ? std::string() : label(f) + " lacks " + tx::join(f.req, " and ");
    });
  }

  // One node can give two texts, the missing recommended members and an address written as plain
  // text, joined here so that per_node sees a single string.
  CheckResult lo902() const {
    return per_node([](const NodeFacts& f) {
      std::vector<std::string> parts;
      if (!f.rec.empty()) parts.push_back(label(f) + " could add " + tx::join(f.rec, ", "));
      if (f.text_address)
        parts.push_back(label(f) +
                        " gives its address as text, not a PostalAddress (streetAddress, addressLocality, postalCode, "
                        "addressCountry)");
      return tx::join(parts, "; ");
    });
  }

  // The weaker coordinate decides. If decimals gives 4 for the latitude and 6 for the longitude, d
  // is 4 and the node is reported; 5 and 6 pass. A node with neither value is left out, while one
  // with a single value goes on to the number test.
  static std::string geo(const NodeFacts& f) {
    if (blank_text_or_null(f.lat) && blank_text_or_null(f.lng)) return "";
    const auto a = decimals(f.lat), b = decimals(f.lng);
    if (!a || !b)
      return label(f) + " geo is not two numbers (latitude " + core::json::literal(f.lat) + ", longitude " +
             core::json::literal(f.lng) + ")";
    const int d = std::min(*a, *b);
    if (d >= 5) return "";
    return label(f) + " geo " + core::json::text_form(f.lat) + ", " + core::json::text_form(f.lng) + ": " +
           std::to_string(d) + " decimal place" + (d == 1 ? "" : "s") + ", Google asks for at least 5";
  }

  CheckResult lo903() const {
    // A page counts as judged when at least one node gives a latitude or a longitude. Nodes
    // without either are skipped again inside geo, so they add no text on such a page.
    const auto with_geo = lb_pages_with(
        [](const NodeFacts& f) { return !blank_text_or_null(f.lat) || !blank_text_or_null(f.lng); });
    if (with_geo.empty())
      return none(lb_pages.empty() ? NO_LB : "not applicable: no LocalBusiness markup gives geo coordinates");
    return per_node(geo, JL, static_cast<int64_t>(with_geo.size()));
  }

  CheckResult lo904() {
    const auto& states = c.urls_state();
    // What the crawl saw at u: "" when it works, none when it has nothing.
    auto link_state = [&](const std::string& u) -> std::optional<std::string> {
      // Three outcomes: an empty string for status 200, a text for a redirect, another status or a
      // failed fetch, and nullopt when the crawl has no answer and no recorded failure. The caller
      // must keep nullopt apart from the empty string, as one means unknown and the other means
      // working.
      const auto r = c.resp(u);
      if (!r) {
        auto it = states.find(u);
        if (it != states.end() && it->second.state == "failed")
          return "gave no response (" + tx::cut(it->second.reason, 60) + ")";
        return std::nullopt;
      }
      const int64_t s = r->status.value_or(0);
      if (s >= 300 && s < 400)
        return "redirects (" + std::to_string(s) + ") to " +
               (r->redirect_to.empty() ? std::string("another URL") : std::string(r->redirect_to));
      if (s != 200) return "returns " + std::to_string(s);
      return std::string();
    };
    CheckResult r;
    bool any_url = false;
    for (const auto& u : lb_pages) {
      std::vector<std::string> texts;
      bool seen = false, with_url = false;
      for (const auto& f : lb(u)) {
        if (f.url.empty()) continue;
        with_url = any_url = true;
        auto st = link_state(f.url);
        if (!st) continue;
        seen = true;
        if (!st->empty()) texts.push_back(label(f) + " url " + f.url + " " + *st);
      }
      // One url with a known state is enough to judge the page. With two urls, one fetched and one
      // unknown, the page is judged on the first; with both unknown it is not checkable. A page
      // whose nodes give no url enters neither count.
      if (with_url && !seen) ++r.pages_not_checkable;
      else if (seen) ++r.pages_judged;
      if (!texts.empty()) r.findings.push_back({u, cut240(tx::join(texts, "; "))});
    }
    if (!any_url) return none(lb_pages.empty() ? NO_LB : "not applicable: no LocalBusiness markup gives a url");
    r.needs = JL + ": the markup's url, as this crawl fetched it (a url the crawl did not fetch: not checkable)";
    return r;
  }

  // ---- country code, opening hours, generic type, shown on the page ----

  CheckResult lo905() const {
    const auto with_phone = lb_pages_with([](const NodeFacts& f) { return !f.phone.empty(); });
    if (with_phone.empty())
      return none(lb_pages.empty() ? NO_LB : "not applicable: no LocalBusiness markup gives a telephone");
    // Spaces, brackets, dots and hyphens are removed before the prefix is tested, so "(+44) 20"
    // becomes "+4420" and passes, "00 44" becomes "0044" and passes, and "(01) 23-45" becomes
    // "012345" and is reported. The finding quotes the number as the markup wrote it.
    auto intl = [](const NodeFacts& f) -> std::string {
      if (f.phone.empty()) return "";
      std::string bare;
      for (size_t i = 0; i < f.phone.size();) {
        size_t len = 1;
        // Steps by whole characters: len receives the byte length of the decoded one, so a
        // multi-byte character is kept or dropped in full.
        const char32_t ch = tx::decode_one(f.phone, i, len);
        if (!tx::is_space(ch) && ch != '(' && ch != ')' && ch != '.' && ch != '-') bare.append(f.phone, i, len);
        i += len;
      }
      if (bare.starts_with("+") || bare.starts_with("00")) return "";
      return label(f) + " telephone " + f.phone + " has no country code (+...)";
    };
    return per_node(intl, JL, static_cast<int64_t>(with_phone.size()));
  }

  CheckResult lo906() const {
    // has_hours selects the pages that are judged, while hours holds the texts to report. A page
    // with hours and an empty list is therefore judged and passes.
    const auto with_hours = lb_pages_with([](const NodeFacts& f) { return f.has_hours; });
    if (with_hours.empty())
      return none(lb_pages.empty() ? NO_LB
                                   : "not applicable: no LocalBusiness markup gives openingHoursSpecification");
    return per_node(
        [](const NodeFacts& f) -> std::string {
          if (f.hours.empty()) return "";
          std::vector<std::string> first(f.hours.begin(), f.hours.begin() + std::min<long>(3, f.hours.size()));
          return label(f) + " opening hours: " + tx::join(first, "; ");
        },
        JL, static_cast<int64_t>(with_hours.size()));
  }

  CheckResult lo907() const {
    return per_node([](const NodeFacts& f) -> std::string {
      // Only a node whose sole type is LocalBusiness is reported. One typed both LocalBusiness and
      // Dentist has two types and passes.
      if (f.types.size() != 1 || f.types[0] != "LocalBusiness") return "";
      if (!f.name.empty())
        return "\"" + f.name +
               "\" is typed LocalBusiness: Google asks for the most specific subtype (Restaurant, Dentist, Plumber...)";
      return "typed LocalBusiness: Google asks for the most specific subtype";
    });
  }

  CheckResult lo908() const {
    return per_node(
        [](const NodeFacts& f) {
          std::vector<std::string> parts;
          // An unset shown flag reads as shown, so a node is reported only when the value is known
          // to be absent from the visible text.
          if (!f.street.empty() && !f.street_shown.value_or(true))
            parts.push_back(label(f) + " street address \"" + f.street + "\" is not in the page's visible text");
          if (!f.phone.empty() && !f.phone_shown.value_or(true))
            parts.push_back(label(f) + " telephone " + f.phone + " is not shown on the page");
          return tx::join(parts, "; ");
        },
        JL + " against the page's visible text (server HTML, then the rendered page)");
  }

  // ---- indexability, store locator, telephones, listings ----

  std::string why_not(const std::string& u) {
    // The first reason that applies is returned, in the order robots.txt, status, noindex,
    // canonical. Without a response s stays 0, which skips the status test; a nonzero s therefore
    // implies that r can be dereferenced below it. An empty string means no obstacle was seen.
    const auto r = c.resp(u);
    const int64_t s = r ? r->status.value_or(0) : 0;
    if (c.internal(u) && c.disallowed(u)) return "disallowed by robots.txt";
    if (s != 0 && s != 200) {
      std::string t = "returns " + std::to_string(s);
      if (s >= 300 && s < 400 && !r->redirect_to.empty()) t += " (redirects to " + std::string(r->redirect_to) + ")";
      return t;
    }
    if (c.is_html(u) && c.noindex(u)) return "noindex";
    if (c.is_html(u) && r && !r->canonical.empty() && r->canonical != u)
      return "canonicalized to " + std::string(r->canonical);
    return "";
  }

  CheckResult lo909() {
    if (locs.pages.empty()) return none(no_location());
    CheckResult r;
    for (const auto& u : locs.pages)
      if (std::string why = why_not(u); !why.empty()) r.findings.push_back({u, "location page " + why});
    r.pages_judged = static_cast<int64_t>(locs.pages.size());
    r.needs = "location pages: " + locs.how;
    return r;
  }

  CheckResult lo910() {
    const auto& linked = c.link_targets();
    // A blank start URL gives an empty home, which matches no page below. Otherwise the start page
    // is exempt, since the crawl reaches it without a link.
    const std::string home = tx::strip(c.start()).empty() ? std::string() : base::normalize(c.start());
    std::vector<std::string> lp;
    for (const auto& u : locs.pages)
      if (c.is_html(u)) lp.push_back(u);
    // Comes before any verdict, because with an incomplete link graph a page that seems unlinked
    // may be linked from a page the crawl did not reach. The HTML location pages are then counted
    // as not checkable.
    if (std::string partial = base::partial_graph(c); !partial.empty()) {
      CheckResult r;
      r.pages_not_checkable = static_cast<int64_t>(lp.size());
      r.needs = partial;
      return r;
    }
    if (lp.empty()) return none(no_location());
    const auto& in_maps = c.sitemap_entries();
    const auto& only = c.sitemap_only();
    CheckResult r;
    for (const auto& u : lp) {
      // The binary search relies on link_targets being in ascending string order. An unsorted list
      // would make linked pages look unlinked.
      if (u == home || std::binary_search(linked.begin(), linked.end(), u)) continue;
      const bool mapped = !in_maps.find(u).empty() || only.contains(u);
      r.findings.push_back({u, std::string("no <a href> on the crawled pages points to this location page") +
                                   (mapped ? ": it was found in an XML sitemap"
                                           : ": it was found only through a script, a form or the rendered page")});
    }
    r.pages_judged = static_cast<int64_t>(lp.size());
    r.needs = "the links of the crawled HTML (Google follows a link only when it is an <a> element with an href)";
    return r;
  }

  CheckResult lo911() {
    // Counts pages per number, not links: a page's tels are distinct, so it adds at most one to
    // each number.
    std::map<std::string, size_t, std::less<>> seen_tel;
    for (const auto& u : read)
      for (const auto& t : facts(u).tels()) ++seen_tel[t];
    std::set<std::string, std::less<>> site_tel;
    // A number repeated widely enough to be the footer's says nothing about a single shop. On 40
    // read pages one found on 13 is left out, while one found on 11 still counts as the page's
    // own.
    for (const auto& [t, n] : seen_tel)
      if (footer(n, read.size())) site_tel.insert(t);
    auto own_tels = [&](const std::string& u) {
      std::vector<std::string> out;
      for (const auto& t : facts(u).tels())
        if (!site_tel.contains(t)) out.push_back(t);
      return out;
    };
    CheckResult r;
    for (const auto& u : lb_pages) {
      const auto own = own_tels(u);
      const auto& l = lb(u);
      // This first telephone is what the finding quotes, but the test below accepts agreement with
      // any node's telephone. A page without its own tel: number or without a telephone in the
      // markup is not judged.
      const auto first = std::find_if(l.begin(), l.end(), [](const NodeFacts& f) { return !f.phone.empty(); });
      if (own.empty() || first == l.end()) continue;
      ++r.pages_judged;
      bool agree = false;
      // One matching pair is enough, so a page listing several branches passes when any of its own
      // links fits any of its nodes.
      for (const auto& f : l)
        for (const auto& t : own)
          if (!f.phone.empty() && same_phone(f.phone, t)) agree = true;
      if (agree) continue;
      std::vector<std::string> links;
      for (size_t i = 0; i < own.size() && i < 2; ++i) links.push_back("tel:" + own[i]);
      r.findings.push_back({u, "the page links to " + tx::join(links, ", ") + ", the markup says " + first->phone});
    }
    if (r.pages_judged == 0)
      return none("not applicable: no page with LocalBusiness markup that gives a telephone also links to a phone (tel:)");
    r.pages_not_checkable = nc;
    r.needs = "the page's tel: links against its LocalBusiness telephone, the site-wide ones (a footer) left out" + NOTICE;
    return r;
  }

  CheckResult lo912() const {
    using Key = std::pair<std::set<std::string>, std::string>;
    std::map<Key, size_t> index;
    std::vector<std::vector<std::pair<const std::string*, const NodeFacts*>>> groups;
    for (const auto& [u, f] : nodes) {
      if (f->street.empty()) continue;
      // Nodes are grouped by the set of street words and the digits of the postal code, so word
      // order does not matter: "12 Main St" and "Main St 12" share a group if the postal digits
      // agree. The value stored for a new key is the index its group is about to get, so the group
      // must be appended right after; for a known key the old index is returned.
      auto [it, fresh] = index.emplace(Key{street_words(f->street), digits(f->postal)}, groups.size());
      if (fresh) groups.emplace_back();
      groups[it->second].emplace_back(u, f);
    }
    std::vector<std::pair<std::string, std::string>> multi;
    std::set<std::string> shared_pages;
    bool shared = false;
    for (const auto& g : groups) {
      std::vector<std::string> phones;
      for (const auto& [u, f] : g) {
        if (f->phone.empty()) continue;
        // A number is kept if it matches none kept before, so two spellings of one number count
        // once, in the spelling met first.
        if (std::none_of(phones.begin(), phones.end(), [&](const std::string& p) { return same_phone(f->phone, p); }))
          phones.push_back(f->phone);
      }
      std::set<std::string> urls;
      for (const auto& [u, f] : g) urls.insert(*u);
      // urls is a set, so two nodes with the same address on one page do not make the address
      // shared; it takes two different pages.
      if (urls.size() >= 2) {
        shared = true;
        shared_pages.insert(urls.begin(), urls.end());
      }
      if (phones.size() < 2) continue;
      std::vector<std::string> first(phones.begin(), phones.begin() + std::min<long>(3, phones.size()));
      for (const auto& [u, f] : g)
        multi.emplace_back(*u, f->street + ": " + std::to_string(phones.size()) + " phone numbers across pages (" +
                                   tx::join(first, ", ") + ")");
    }
    if (!shared) return none("not applicable: no address is marked up on more than one page");
    // A page that marks up one address twice yields identical entries. unique removes only
    // neighbours, so the sort has to come first; it also puts the findings in page order.
    std::sort(multi.begin(), multi.end());
    multi.erase(std::unique(multi.begin(), multi.end()), multi.end());
    CheckResult r;
    for (auto& [u, t] : multi) r.findings.push_back({u, t});
    r.pages_judged = static_cast<int64_t>(shared_pages.size());
    r.pages_not_checkable = nc;
    r.needs = "LocalBusiness markup of one address on several pages" + NOTICE;
    return r;
  }

  CheckResult lo913() {
    const Json L = listings(o, c.start());
    if (L.is_null()) {
      CheckResult r;
      // At least 1 even without any markup page, so the result shows that something was left
      // unchecked.
      r.pages_not_checkable = std::max<int64_t>(1, static_cast<int64_t>(lb_pages.size()));
      r.needs = "the Listings Check (not run for this site: Local SEO, Listings Check, with DataForSEO)";
      return r;
    }
    // The values point into L, which must stay alive and unchanged until the loop over lb_pages is
    // done.
    std::map<std::string, const Json*, std::less<>> listed;
    const Json& locations = member(L, "locations");
    if (locations.is_array())
      for (const auto& e : locations) {
        const Json& page = member(e, "page");
        const Json& profile = member(e, "profile");
        if (blank(page) || blank(profile)) continue;
        const std::string written = core::json::text_form(page);
        // Keys are normalized to match the crawl's form of the URL; if that gives nothing, the
        // written text is used. When two entries name the same page, the later one replaces the
        // earlier.
        std::string key = base::normalize(written);
        listed[key.empty() ? written : key] = &profile;
      }
    const std::string site = host_of(c.start());
    CheckResult r;
    for (const auto& u : lb_pages) {
      auto it = listed.find(u);
      if (it == listed.end() || blank(*it->second)) continue;
      ++r.pages_judged;
      std::vector<std::string> texts;
      // Compares the page's first LocalBusiness node with the listing. front() has a node to
      // return because lb_pages holds only pages with at least one.
      for (const auto& [field, text] : nap_differences(lb(u).front(), *it->second, site)) texts.push_back(text);
      if (!texts.empty()) r.findings.push_back({u, cut240(tx::join(texts, "; "))});
    }
    // Markup pages without a usable listing: with 8 such pages and 5 judged, 3 are not checkable.
    r.pages_not_checkable = std::max<int64_t>(0, static_cast<int64_t>(lb_pages.size()) - r.pages_judged);
    const Json& at = member(L, "at");
    r.needs = "the Listings Check of " + (at.is_string() ? tx::cut(at.get<std::string>(), 10) : std::string()) +
              " (Google Business Profile through DataForSEO)" + NOTICE;
    return r;
  }
};

}  // namespace

RuleResults after(base::Crawl& c, const Options& o, const FactsMap& F, const std::vector<std::string>& pages) {
  Site s(c, o, F, pages);
  // The ids must match those in EXPECT(), as run() looks results up by id and throws a KeyError
  // for one it does not find.
  s.put("LO-900", s.lo900());
  s.put("LO-901", s.lo901());
  s.put("LO-902", s.lo902());
  s.put("LO-903", s.lo903());
  s.put("LO-904", s.lo904());
  s.put("LO-905", s.lo905());
  s.put("LO-906", s.lo906());
  s.put("LO-907", s.lo907());
  s.put("LO-908", s.lo908());
  s.put("LO-909", s.lo909());
  s.put("LO-910", s.lo910());
  s.put("LO-911", s.lo911());
  s.put("LO-912", s.lo912());
  s.put("LO-913", s.lo913());
  // The explicit move is needed because a member of a local object is not moved on return by
  // itself, and all the findings would be copied.
  return std::move(s.R);
}

}  // namespace checks::local
