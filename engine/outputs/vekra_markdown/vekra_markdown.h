// The Markdown export: every stored HTML page of a crawl that answered 200
// becomes one Markdown file of the page's main content, with front matter,
// and `_index.md` lists them. The bridge calls export_crawl in its own
// process; `vekra-engine vekra_markdown RUN OUT` runs it as a process.
//
//   chrome / content_root   which elements are page chrome (menus, footers,
//                           filters, notices, hidden text) and where a page's
//                           main content starts
//   MD                      one page's element tree to Markdown blocks
//   page_markdown           one stored page to the text of its file
//   file_name / export_crawl   the export of a whole crawl
//
// Page text never becomes markup: Markdown's characters and "<" and "&" are
// escaped, links and images go only to http, https, mailto and tel
// addresses (or the page's own relative ones), code keeps its backticks
// inside longer fences and spans, and file names stay inside the output
// folder whatever the address holds.
//
// Thread-safety: pure functions; an MD belongs to one thread. The export
// reads the crawl only (read-only database, body store).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/html.h"
#include "core/json.h"
#include "core/url.h"

namespace vekra_markdown {

using core::Json;
using core::html::Node;

// ---- Main content and page chrome ----

// Tags whose elements never carry content.
inline constexpr std::string_view DROP[] = {"script", "style",    "noscript", "template", "svg",    "iframe",
                                            "object", "embed",    "canvas",   "form",     "button", "select",
                                            "input",  "textarea", "nav",      "aside",    "dialog"};
// Values of "role" that mark chrome.
inline constexpr std::string_view CHROME_ROLES[] = {"navigation", "banner", "contentinfo", "search",
                                                    "menubar",    "menu",   "dialog"};
// Tags the converter treats as containers of blocks.
inline constexpr std::string_view BLOCKS[] = {"p",       "div",     "section", "article",    "main",
                                              "header",  "footer",  "figure",  "figcaption", "address",
                                              "details", "summary", "dl",      "dt",         "dd"};
// Class and id words of cookie notices, skip links and screen-reader text.
inline constexpr std::string_view NOTICE_WORDS[] = {"cookie",   "cookies", "consent",     "skip",
                                                    "visually", "sronly",  "screenreader"};

bool in_drop(std::string_view tag);
bool in_blocks(std::string_view tag);

// True when the node is page chrome: a DROP tag, a chrome role (the whole
// value lower-cased), "hidden", aria-hidden="true", or a class or id token
// of the crawl's menu, footer and filter sets or a notice word. Comments
// and processing instructions are not chrome.
bool chrome(Node el);

// Where conversion starts: the first main element or role="main", else the
// one article of the page, else the body (or the root element of a page
// without one). `whole` is true for the body or the root element.
struct ContentRoot {
  Node root;
  bool whole = false;
};
ContentRoot content_root(Node doc);

// ---- HTML to Markdown ----

// Page text with Markdown's characters escaped by a backslash: \ ` * _ [ ] |
// and "<" and "&", so no text turns into HTML, an entity or a link.
std::string esc(std::string_view text);

// The levels of nesting the conversion keeps: an element nested deeper is
// written as its text alone, in one paragraph, so no page is left out for
// its depth.
inline constexpr int MAX_DEPTH = 400;

// The converter of one page, resolving addresses against `base`.
class MD {
 public:
  explicit MD(std::string base);
  const std::string& base() const { return base_; }
  // The elements at this level of the tree below `top` (its level 1) are
  // written as their text alone, with all they hold, as those past
  // MAX_DEPTH are: for a tree whose parse placed the elements it could not
  // nest at its last levels, where their structure is no longer the page's.
  void flatten_from_level(Node top, int level);

  // The absolute address of a link or image attribute, or "" when there is
  // nothing to link to: empty, not splitting, or resolving to any scheme
  // but http, https, mailto and tel (compared in any case, after tab, CR
  // and LF are removed, as browsers read them).
  std::string url(const std::optional<std::string>& value) const;
  // The Markdown of an element's inline content, not folded.
  std::string inlines(Node el);
  // The inline content as one folded, trimmed line (hard breaks kept).
  std::string line(Node el);
  // A Markdown table of the element's rows, or "".
  std::string table(Node el);
  // A Markdown list of a ul or ol element; nested lists are indented, and
  // the text of an item after a nested list follows that list, indented
  // under the item.
  std::string lst(Node el, int depth = 0);
  // Appends the blocks among the children of el to out, and el's own text
  // and the text between its blocks (with the phrases around it) as
  // paragraphs where it stands. With top_body, the header and footer
  // elements directly in el are left out.
  void blocks(Node el, std::vector<std::string>& out, bool top_body = false);

 private:
  struct Deeper;
  // Appends the inline Markdown of one child of an element and the text
  // that follows it.
  void inline_child(Node child, std::string& out);
  // Inline Markdown as one folded, trimmed line (hard breaks kept).
  static std::string one_line(const std::string& raw);
  std::string base_;
  std::optional<core::url::Parts> base_parts_;
  int depth_ = 0;
  std::unordered_set<const void*> flat_;  // the elements flatten_from_level marked
  // Whether el is written as its text alone.
  bool flat(Node el) const { return depth_ >= MAX_DEPTH || (!flat_.empty() && flat_.contains(el.raw())); }
};

// The link target form of an address: as it is when it holds nothing a
// destination cannot, else between "<" and ">" with "\", "<" and ">"
// escaped; an "&" that would read as an entity is escaped either way.
std::string link_target(std::string_view address);
// A code span holding text exactly: delimited by a backtick run longer than
// any inside, padded with a space where the text starts or ends with a
// backtick or a space on both sides.
std::string code_span(std::string_view text);
// A fenced code block: fences of three backticks, or one more than the
// longest backtick run inside.
std::string fenced(std::string_view code);

// ---- One page ----

// A JSON string of the text for front matter: non-ASCII kept unless
// ascii_only; "<", ">", "&", "[", "]" and the characters a YAML reader
// refuses or reads as line breaks (DEL, C1 controls, U+2028, U+2029,
// U+FFFE, U+FFFF) as \u escapes, so the front matter reads the same in
// YAML and JSON and never renders as markup.
std::string front_string(std::string_view text, bool ascii_only);

// The text of one page's Markdown file: front matter ("---", the url line,
// the present keys of meta among title, description, canonical, status and
// fetched, "---"), a "# title" heading when the body has none, the page's
// main content and a final line feed. meta: a JSON object or null. Errors
// of decoding, parsing and conversion go to the caller.
std::string page_markdown(std::string_view url, std::string_view html_bytes, std::string_view content_type = "",
                          const Json& meta = nullptr);

// ---- The export of a crawl ----

// The names an export has handed out, without regard to letter case,
// seeded with "_index.md". Kept as 64-bit digests of the lower-case names
// in one open-addressed table (about 16 bytes a name), so memory stays
// small on big crawls.
class Names {
 public:
  Names();
  bool has(std::string_view lower_name) const;
  void add(std::string_view lower_name);
  void remove(std::string_view lower_name);
  size_t size() const { return count_; }

 private:
  size_t slot_of(uint64_t digest) const;
  void grow();
  std::vector<uint64_t> slots_;  // 0: empty
  size_t count_ = 0;
};

// A page's file name, unique within the export: its decoded path cleaned
// segment by segment (word characters, "." and "-"; at most 80 characters
// and 120 bytes), the cleaned query after a hyphen, then ".md", with -2,
// -3 ... on a clash. Folders never end in ".md", so no file name is ever a
// folder's; Windows device names get a "_" before them and trailing dots
// are dropped. Adds the name to `used`.
std::string file_name(std::string_view url, Names& used);

// The fetch time text: "March 5, 2025, 9:07 AM CST" (Central time), or ""
// for none or 0.
std::string fetched_text(std::optional<double> fetched_at);

// Writes the export of the crawl folder `run` into `folder` and returns
// {"folder", "files", "pages", "skipped"}. A crawl that cannot be opened
// ends it before the folder is made (core::ExitRequest); a page without a
// body, one that does not convert, and one whose file cannot be written
// count as skipped; a damaged stored body ends it (core::Error) without the
// index. `_index.md` is written last. With progress_every > 0 its progress
// goes to standard error, "Markdown export: 2,000 of 60,000 pages", every
// progress_every pages read and once at the end.
Json export_crawl(const std::filesystem::path& run, const std::string& folder, int64_t progress_every = 0);
// The progress_every of an export that a command starts: every 2,000 pages
// when a person watches standard error (a terminal), else 0, so that a
// program reading it (the desktop) gets its failure sentence alone.
int64_t progress_at_terminal();

// `vekra_markdown RUN OUT`: the export, then its result as one JSON line.
int main(const std::vector<std::string>& args);

}  // namespace vekra_markdown
