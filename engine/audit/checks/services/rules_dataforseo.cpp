// The DataForSEO gate and its four rules: DU-010 (copies of the key pages'
// text elsewhere), TE-001 (brand facts against the business listing),
// TE-005B (the brand search's Knowledge Graph panel) and TE-014B (key pages
// a site: search does not return).
#include <algorithm>
#include <cmath>

#include "checks/services/after.h"
#include "core/text.h"
#include "core/url.h"

namespace checks::services {

namespace tx = core::text;
using base::Finding;
using core::Json;

namespace {

// The reason counted for a row flagged no_sentence that has no failure text of its own.
constexpr const char* NO_SENTENCE = "a page with no sentence of 12 to 30 words to search";

// The rows of one kind sorted by key.
std::vector<const std::pair<std::string, Json>*> by_key(const base::Crawl::Keyed<Json>& rows) {
  // Holds pointers into `rows`, so the JSON is not copied and the result is good only while `rows`
  // lives. Walking in key order makes the findings, and the choice of which malformed row throws
  // first, independent of table order.
  std::vector<const std::pair<std::string, Json>*> out;
  for (const auto& e : rows) out.push_back(&e);
  std::stable_sort(out.begin(), out.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
  return out;
}

// A whole count: 0 when missing, null or empty; a ShapeError for another
// form than a number.
int64_t count_of(const Json& obj, std::string_view key, const std::string& where) {
  const Json& v = member(obj, key);
  // Empty text is answered here, before number() is asked about it.
  if (v.is_string() && v.get_ref<const std::string&>().empty()) return 0;
  const double n = number(obj, key, where);
  // Written as a negated comparison so that NaN is refused too. The bound keeps the cast below
  // defined and within the range where a double holds whole numbers exactly. A fraction is cut
  // toward zero (2.9 gives 2), and a negative count passes.
  if (!(std::abs(n) < 1e15)) throw ShapeError(where + " holds a count out of range in \"" + std::string(key) + "\"");
  return static_cast<int64_t>(n);
}

// The set has already sorted the reasons and dropped repeats, so one failure shared by many pages
// is told once before the text is cut.
std::string reasons_text(const std::set<std::string>& reasons) {
  std::vector<std::string> list(reasons.begin(), reasons.end());
  return tx::cut(tx::join(list, "; "), 200);
}

// Whether a host is the site's host or one of its sub-domains.
bool on_site(std::string_view host, std::string_view site) {
  // Every string ends with an empty one, so an empty site has to be turned away before the suffix
  // test.
  if (site.empty() || host.empty()) return false;
  // The character before the suffix must be a dot. For site "ace.com", "shop.ace.com" has one at
  // 12 - 7 - 1 = 4 and matches; "myspace.com" has an "s" at 3 and does not. The size test comes
  // first so that the index cannot wrap.
  return host == site || (host.size() > site.size() && host.ends_with(site) && host[host.size() - site.size() - 1] == '.');
}

std::string replace_all(std::string s, std::string_view from, std::string_view to) {
  // The search goes on after the inserted text, so a `to` that contains `from` is not replaced
  // again. `from` must not be empty, as an empty text is found at every place.
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

}  // namespace

void After::dataforseo_rules() {
  // When the source cannot be used, all four rules get its status and none of them reads a row.
  auto [usable, status] = c.source_status("dataforseo");
  if (!usable) {
    for (const char* id : {"DU-010", "TE-001", "TE-005B", "TE-014B"}) R[id] = not_checkable(status);
    return;
  }
  // The rules let a ShapeError from a malformed row out, so each one runs in its own guarded call
  // under its own id.
  guarded({{"DU-010", "DataForSEO phrase searches for each key page"}}, &After::rule_du010);
  guarded({{"TE-001", "the Organization markup of the home page + Google Business Profile (DataForSEO)"}},
          &After::rule_te001);
  guarded({{"TE-005B", "Google brand search (DataForSEO)"}}, &After::rule_te005b);
  guarded({{"TE-014B", "Google and Bing searches (DataForSEO)"}}, &After::rule_te014b);
}

// Each row counts once, either in n (searched) or in nc (not checkable). Only searched rows can
// give findings, one for each copy that passes the filters below.
void After::rule_du010() {
  std::vector<Finding> out;
  int64_t n = 0, nc = 0;
  std::set<std::string> reasons;
  for (const auto* e : by_key(c.source("dataforseo", "copies"))) {
    const std::string& page = e->first;
    const std::string where = "the DataForSEO copies row \"" + page + "\"";
    const Json& row = object_of(e->second, where);
    const Json& failed = member(row, "failed");
    // A failure goes before a missing sentence: with both set, the failure's own text is the
    // reason.
    if (truthy(failed) || truthy(member(row, "no_sentence"))) {
      ++nc;
      std::string reason = truthy(failed) ? plain(row, "failed") : std::string(NO_SENTENCE);
      reasons.insert(std::move(reason));
      continue;
    }
    ++n;
    // 0 means the number of sentences is unknown: the limits below then rest on COPY alone and the
    // message shows "?".
    const int64_t sentences = count_of(row, "sentences", where);
    const Json& copies = member(row, "copies");
    if (!copies.is_null() && !copies.is_array()) throw ShapeError(where + " holds no list in \"copies\"");
    // The finding is filed under the normal form of the page, or under the key as written when it
    // has none.
    std::string at = base::normalize(page);
    if (at.empty()) at = page;
    const std::string own = base::normalize(page);
    // A named empty list lets both arms of the conditional below be references, so the loop walks
    // the row's own list without copying it.
    static const Json no_copies = Json::array();
    for (const Json& copy : copies.is_array() ? copies : no_copies) {
      const std::string cw = where + ", a copy,";
      object_of(copy, cw);
      // Read before the fetched test, so a malformed count throws even for a copy that was not
      // fetched.
      const int64_t shared = count_of(copy, "shared", cw);
      if (!truthy(member(copy, "fetched"))) continue;
      // A page with fewer sentences than COPY needs only all of them shared: with 2 sentences, and
      // COPY above that, 2 are enough.
      if (shared < std::min<int64_t>(COPY, sentences == 0 ? COPY : sentences)) continue;
      if (truthy(member(copy, "noindex")) || base::normalize(plain(copy, "canonical")) == own) continue;
      // Full needs both COPY sentences and the FULL share. A match let through above with fewer
      // than COPY is therefore an excerpt, while a page of unknown length has a share limit of 0
      // and each copy that gets here is full.
      const bool full = static_cast<double>(shared) >= std::max(static_cast<double>(COPY), sentences * FULL);
      const bool back = truthy(member(copy, "links_back"));
      const std::string lead = "a copy at " + tx::cut(plain(copy, "url"), 90) + " (" + std::to_string(shared) +
                               " of the page's " + (sentences ? std::to_string(sentences) : "?") + " sentences)";
      // A full copy is reported even when it links back; for an excerpt a link back is enough, and
      // without one it is marked for review.
      if (full) {
        out.push_back({at, lead + " has neither noindex nor a canonical to this page" + (back ? "" : ", and no link back")});
      } else if (!back) {
        out.push_back({at, replace_all(lead, "a copy", "an excerpt") + " has no link back, no noindex and no canonical to this page",
                       std::string("review")});
      }
    }
  }
  std::string source =
      "DataForSEO phrase searches for each key page, then each copy read once (a full copy repeats " +
      std::to_string(static_cast<int>(FULL * 100)) + "% or more of its sentences)";
  if (nc > 0) source += "; not checkable: " + reasons_text(reasons);
  R["DU-010"] = judged(std::move(out), n, nc, source);
}

void After::rule_te001() {
  const std::string site = bare_host(c.start());
  // Null stands for every way of having no markup (no facts for the home page, not an object, an
  // empty one), so the tests below need only is_null().
  const Json org = [&] {
    const PageFacts* f = facts(home);
    return f && f->org.is_object() && !f->org.empty() ? f->org : Json();
  }();
  const auto& listings = c.source("dataforseo", "business");
  const Json* match = nullptr;
  for (const auto& [key, listing] : listings) {
    const std::string where = "the DataForSEO business listing \"" + key + "\"";
    object_of(listing, where);
    const std::string host = bare_host(plain(listing, "url"));
    std::string domain = tx::lower(tx::strip(plain(listing, "domain")));
    if (domain.starts_with("www.")) domain.erase(0, 4);
    if (on_site(host, site) || on_site(domain, site)) {
      // The first match in table order wins, and later listings are not checked for their form.
      // The pointer stays within `listings`.
      match = &listing;
      break;
    }
  }
  std::vector<std::string> diffs;
  if (match && !org.is_null()) {
    const std::string tel = plain(org, "telephone"), phone = plain(*match, "phone");
    // A phone missing on either side is no disagreement. The message quotes both as written, while
    // the comparison goes by their digits() values.
    if (!tel.empty() && !phone.empty() && digits(member(org, "telephone")) != digits(member(*match, "phone")))
      diffs.push_back("phone: the site says " + tel + ", Google Business Profile " + phone);
    const std::string addr = plain(org, "address"), profile = plain(*match, "address");
    if (!addr.empty() && !profile.empty()) {
      const auto mine = street(addr), theirs = street(profile);
      // One-way test: each part of the site's street must be in the profile's, but the profile may
      // hold more. Parts {12, main} against {12, main, suite} agree; the other way round they
      // differ. std::includes needs both ranges sorted.
      if (!std::includes(theirs.begin(), theirs.end(), mine.begin(), mine.end()))
        diffs.push_back("address: the site says " + addr + ", the profile " + profile);
    }
  }
  std::vector<Finding> out;
  if (!diffs.empty()) out.push_back({home, "brand facts disagree: " + tx::join(diffs, "; ")});
  // Without both a listing and markup there is nothing to compare, and the one check counts as not
  // checkable instead of passed.
  const bool whole = match && !org.is_null();
  std::string source = "the Organization markup of the home page + Google Business Profile (DataForSEO)";
  const auto& searches = c.source("dataforseo", "business_search");
  const Json* search = searches.empty() ? nullptr : &searches.begin()->second;
  // An unanswered search is named first, even beside a match; a match with an answered search, or
  // with none stored, adds no note.
  if (search && !truthy(member(*search, "answered"))) {
    std::string err = plain(*search, "error");
    source += ": the business search was not answered (" + (err.empty() ? std::string("no answer") : err) + ")";
  } else if (match) {
  } else if (!listings.empty()) {
    source += ": no listing with this site's website found by the brand name";
  } else {
    source += ": no listing found by the brand name";
  }
  if (org.is_null()) source += ": no Organization markup";
  R["TE-001"] = judged(std::move(out), whole ? 1 : 0, whole ? 0 : 1, source);
}

void After::rule_te005b() {
  const auto& panels = c.source("dataforseo", "knowledge_graph");
  const auto& searches = c.source("dataforseo", "brand_search");
  const Json* search = searches.empty() ? nullptr : &searches.begin()->second;
  // An unanswered search ends the rule even when a panel is stored. With no search row at all, a
  // stored panel is still judged.
  if (search && !truthy(member(*search, "answered"))) {
    std::string err = plain(*search, "error");
    R["TE-005B"] = not_checkable("Google brand search (not answered: " + (err.empty() ? std::string("no answer") : err) + ")");
    return;
  }
  const std::string source = "Google brand search (DataForSEO)";
  if (panels.empty()) {
    // Without a stored search nothing says the panel is missing.
    if (!search) {
      R["TE-005B"] = not_checkable(source + ": no brand search is stored for this crawl");
      return;
    }
    R["TE-005B"] = judged({{home, "the brand search shows no Knowledge Graph panel"}}, 1, 0, source);
    return;
  }
  const Json& panel = panels.begin()->second;
  std::vector<std::string> links, hosts;
  urls(panel, links);
  for (const auto& l : links) {
    std::string h = bare_host(l);
    // Repeats are dropped but first-seen order is kept, so the message names the first three
    // different hosts.
    if (!h.empty() && std::find(hosts.begin(), hosts.end(), h) == hosts.end()) hosts.push_back(std::move(h));
  }
  const std::string site = bare_host(c.start());
  const std::string title = "\"" + plain(panel, "title") + "\"";
  std::vector<Finding> out;
  // Hosts must be equal here; sub-domains get no allowance as they do in on_site.
  if (std::find(hosts.begin(), hosts.end(), site) != hosts.end()) {
  } else if (!hosts.empty()) {
    std::vector<std::string> first(hosts.begin(), hosts.begin() + std::min<size_t>(3, hosts.size()));
    out.push_back({home, "the Knowledge Graph panel " + title + " links to " + tx::join(first, ", ") + ", never to this site"});
  } else {
    out.push_back({home, "the Knowledge Graph panel " + title + " links to no website"});
  }
  R["TE-005B"] = judged(std::move(out), 1, 0, source);
}

void After::rule_te014b() {
  const auto& google = c.source("dataforseo", "index_google");
  const auto& bing = c.source("dataforseo", "index_bing");
  const std::pair<const char*, const base::Crawl::Keyed<Json>*> engines[] = {{"Google", &google}, {"Bing", &bing}};
  std::vector<Finding> out;
  std::set<std::string> reasons;
  int64_t n = 0;
  for (const auto& u : key_pages) {
    std::vector<std::string> missing;
    bool looked = false;
    for (const auto& [name, rows] : engines) {
      // Rows are looked up by the key page's exact text. An engine without a row for it is passed
      // over and gives no reason.
      const Json* row = rows->find(u);
      if (!row) continue;
      object_of(*row, std::string("the DataForSEO ") + name + " search row \"" + u + "\"");
      if (truthy(member(*row, "failed"))) {
        reasons.insert(plain(*row, "failed"));
        continue;
      }
      // One answering engine is enough for the page to count as checked. If Google failed and Bing
      // found it, n grows by one, nothing is reported, and Google's reason still reaches the
      // source text.
      looked = true;
      if (!truthy(member(*row, "found"))) missing.push_back(name);
    }
    if (looked) ++n;
    if (!missing.empty())
      out.push_back({u, "key page not returned by a site: search of its address in " + tx::join(missing, " or ") +
                            " (site: does not list every indexed page: confirm in URL Inspection)"});
  }
  std::string source = "Google and Bing searches (DataForSEO); Brave is not covered";
  if (!reasons.empty()) source += "; not answered: " + reasons_text(reasons);
  // Key pages that no engine answered for are the not checkable ones: of 10 with 7 looked up, 3.
  R["TE-014B"] = judged(std::move(out), n, static_cast<int64_t>(key_pages.size()) - n, source);
}

}  // namespace checks::services
