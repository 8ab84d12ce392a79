// Page templates, URL groups and ticket file bases.
//
//   skeleton(el, depth)   the nesting of an element's block-level children:
//                         "tag(inner)" items joined by ",", inline elements
//                         (INLINE) and non-elements skipped with their whole
//                         subtree, a run of equal items as one item and "+".
//   template_of_doc       (template name, skeleton hash) of a page: a word of
//                         TEMPLATE_WORDS found among body's classes, else
//                         "t-" and the hash, "-paged" for paged listings;
//                         "unparsed" when the document has no body.
//   template_of_page      the same for a URL of a crawl, with "not-fetched"
//                         and "no-body" for pages without a document: over
//                         the crawl read object, or from what the caller
//                         already read of the page.
//   template_of_body      template_of_doc of the document a stored body
//                         parses into, found without building its tree
//                         where the parse allows ("unparsed" when it does
//                         not parse).
//   sample_family_of_doc  the coarser family the crawler's sampling uses.
//
//   address_groups(urls)  every distinct URL (first occurrence order) with
//                         its group pattern: one pattern segment per path
//                         segment, either the segment itself, "*" or "{n}"
//                         (a number after "page"), judged position by
//                         position among URLs whose earlier patterns agree.
//   group_by_address      the page groups of a crawl's pages: their template
//                         names, with every skeleton name ("t-…") given way
//                         to its address group when there are more than
//                         MAX_SKELETON_TEMPLATES of them (the tickets, the
//                         screens and the rendering sample share the rule).
//   url_pattern(url)      the address pattern a page group is named by:
//                         with a query the path, "?", the first key and
//                         "…"; with more than one path segment the folders
//                         and "/…"; with one segment that segment; else "/".
//   GroupExample          a group's address and example page: the pattern
//                         more than half of its pages share, else the
//                         deepest folder more than half of them sit under
//                         ("/s4/…"), else the folder depth most of them
//                         have ("/*/…"); the example is the first page of
//                         that address, so the group is named by what most
//                         of it is.
//   group_label(name, recorded, example)
//                         the one name a page group is shown under, on the
//                         screens, in the report and in the workbooks: a
//                         known template's words ("Blog Posts"), else the
//                         name the crawl pack recorded (the group's address),
//                         else the pattern of its example.
//   GroupShares           a ticket's share of its page group (shares.h).
//   ticket_base(key)      the base name of a ticket's files ("<base>.md",
//                         "<base>.urls.txt") for a key "<check>|<target>":
//                         the same key always gives the same base; a base
//                         never holds a path separator or anything outside
//                         [A-Za-z0-9._-] (the check part is cleaned too, so
//                         a base always names a file inside the tickets
//                         folder); keys whose targets differ but clean to
//                         the same text differ in the hash suffix.
//
// Everything here is a pure function of its arguments: no state, no input
// or output; safe to call from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/html.h"
#include "core/json.h"
#include "vekra_templates/shares.h"

namespace vekra_templates {

// Tags whose elements, with everything inside them, a skeleton leaves out.
bool is_inline(std::string_view tag);
// Class words that name a template, in the order that decides between them.
inline constexpr std::string_view TEMPLATE_WORDS[] = {
    "single-post", "single", "page",   "category", "tag",     "author",
    "home",        "blog",   "search", "error404", "archive", "attachment"};
inline constexpr int SAMPLE_DEPTH = 6;
inline constexpr int SKELETON_DEPTH = 12;

// A page's template name and skeleton hash (8 hexadecimal digits, or "").
struct Fingerprint {
  std::string name;
  std::string hash;
  bool operator==(const Fingerprint&) const = default;
};

std::string skeleton(core::html::Node el, int depth = SKELETON_DEPTH);
// The same worked out the long way, item by item as the description above
// reads (what skeleton() is tested against).
std::string skeleton_longhand(core::html::Node el, int depth = SKELETON_DEPTH);
// doc may be null (no parsed document).
Fingerprint template_of_doc(std::string_view url, const core::html::Document* doc);
// The same for the document core::html::parse_html(body, encoding) gives,
// for a caller that needs no more of the page than its fingerprint: the
// element tree of the same parse (core/html_elements.h) holds all it reads,
// for about three quarters of the whole tree's cost; the whole parse is made
// only where that tree cannot be. "unparsed" where parse_html throws.
Fingerprint template_of_body(std::string_view url, std::string_view body, std::string_view encoding);
std::string sample_family_of_doc(std::string_view url, const core::html::Document* doc);

// The fingerprint of a page from what the caller has read of it: whether it
// has a response (answered), whether a body is stored (stored, not asked
// without a response) and its parsed document (doc, null for none; not asked
// without a body). "not-fetched" without a response, "no-body" without a
// body, else template_of_doc. A caller that holds the page's body and
// document already (the check base's page view) passes them, so nothing is
// read twice.
Fingerprint template_of_page(std::string_view url, bool answered, bool stored, const core::html::Document* doc);

// The same for a URL of a crawl read object that offers resp(url) (empty
// or null without a response), raw(url) (the stored body, tested as a boolean) and
// doc(url) (a shared pointer to the parsed document, null for none); raw is
// read only for an answered page, doc only for one with a body.
template <class Crawl>
Fingerprint template_of_page(Crawl& crawl, const std::string& url) {
  const bool answered = static_cast<bool>(crawl.resp(url));
  const bool stored = answered && crawl.raw(url);
  const auto doc = stored ? crawl.doc(url) : nullptr;
  return template_of_page(url, answered, stored, doc.get());
}

// The defaults of address_groups: a value stays literal when it is this
// common in its group and occurs under this many different parents.
inline constexpr double GROUP_SHARE = 0.05;
inline constexpr int GROUP_PARENTS = 5;

// URL -> group pattern, one entry per distinct URL in first-occurrence order.
using UrlGroups = std::vector<std::pair<std::string, std::string>>;

UrlGroups address_groups(const std::vector<std::string>& urls, double share = GROUP_SHARE,
                         int parents = GROUP_PARENTS);

// More distinct skeleton names than this among a crawl's pages and the
// skeletons are too fine to group by: the pages are grouped by address.
inline constexpr size_t MAX_SKELETON_TEMPLATES = 40;
// A name the skeleton hash made ("t-…"), not a word of the page's classes.
bool skeleton_name(std::string_view name);
// names[i] is the template name of urls[i]. When more than
// MAX_SKELETON_TEMPLATES distinct skeleton names are among them, each
// skeleton name is replaced by its page's address group (address_groups over
// the URLs of skeleton-named pages) and the answer is true. Else only the
// skeletons that one page alone has are replaced by their pages' address
// groups (a group of one page joining the largest of them), and the answer
// is false: the crawl is still grouped by skeleton. Other names (a class
// word, "unparsed", "not-fetched") stay.
bool group_by_address(const std::vector<std::string>& urls, std::vector<std::string>& names);

// The address pattern of a URL, as above; none for a text that is not an
// absolute URL. The interface names page groups by the same rule.
std::optional<std::string> url_pattern(std::string_view url);

// Fed a group's page URLs in page order, names its address and example.
// The address: the pattern more than half of the pages with one share; else
// the deepest folder more than half of them sit under, with "/…"; else the
// folder depth most of them have, "/*" for each folder and "/…" ("/*" for
// pages of one segment; at a tie the depth met first). The example: the
// first page of that address, or the first page when no URL has a pattern
// (the address is then empty). Memory grows with the number of distinct
// patterns and folders, not of pages.
class GroupExample {
 public:
  void add(std::string_view url);
  const std::string& example() const { return choice().second->first; }
  const std::string& address() const { return choice().first; }
  // The example when its own address pattern (url_pattern) is one more than
  // half of the group's pages share, else empty: an example whose folder holds
  // few of the group's pages cannot name the group.
  std::string telling_example() const;

 private:
  struct Seen {
    int64_t n = 0;
    size_t order = 0;
    std::string first;
  };
  static void count(std::unordered_map<std::string, Seen>& in, std::string key, std::string_view url);
  std::pair<std::string, const Seen*> pick() const;
  const std::pair<std::string, const Seen*>& choice() const;
  std::unordered_map<std::string, Seen> by_;      // pattern -> pages
  std::unordered_map<std::string, Seen> folder_;  // folder ("/a", "/a/b") -> pages under it
  std::unordered_map<std::string, Seen> depth_;   // "/*/…" and the like -> pages of that depth
  Seen first_;
  int64_t n_ = 0;  // pages with a pattern
  mutable std::optional<std::pair<std::string, const Seen*>> chosen_;
};

// The name a page group is shown under: the words of a template named by a
// class word (TEMPLATE_WORDS: "single-post" is "Blog Posts"); else the
// name of the site's own; else, for a name the grouping made (a skeleton
// hash, an address grouping's pattern, another class word, a page without a
// document), the name the crawl pack recorded for the group (its "label",
// the group's address: GroupExample::address), else the address pattern of
// its example (an http or https URL); else its name; else "Other Pages".
std::string group_label(std::string_view name, std::string_view recorded, std::string_view example);
// The same for a record of a crawl pack's "templates" list (its "name",
// "label" and "example"), and name -> label for each record of the list.
std::string group_label(const core::Json& record);
std::unordered_map<std::string, std::string> group_labels(const core::Json& templates);
// Page groups that differ are shown under names that differ. Given each group's
// name (as group_label gives it) and its example page, in the crawl's order: a
// name of addresses ("/*/…") that more than one group has gives way, in each of
// them, to the address pattern of the group's example (the folder it stands
// for, "/s4/…"); a name still shared after that is followed by the group's
// place among those sharing it, from the second on ("/s4/… (2)"). Names of
// words ("Blog Posts") stay, shared or not: such groups are one kind of page.
std::vector<std::string> distinct_labels(const std::vector<std::pair<std::string, std::string>>& label_and_example);

std::string ticket_base(std::string_view key);
// Every run of characters outside [A-Za-z0-9._-] as one hyphen (the same
// text for a key's tracker label).
std::string hyphenate(std::string_view s);

// The path of a URL as a standard URL splitter gives it: not decoded,
// without scheme, authority, query and fragment. A text that is no URL is
// taken as a path.
std::string url_path(std::string_view url);

// The lower-case hexadecimal SHA-1 of the bytes.
std::string sha1_hex(std::string_view bytes);

}  // namespace vekra_templates
