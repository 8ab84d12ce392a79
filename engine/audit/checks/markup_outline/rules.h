// The page tests of the markup outline group. Each maker gives one test;
// run() registers them. Tests only read the crawl object and the page's own
// view, so the runner may judge pages on several threads. Walks over a
// page's tree are loops, never recursion, so any nesting depth is safe.
#pragma once

#include <string>
#include <vector>

#include "checks/base/base.h"
#include "checks/markup_outline/markup_outline.h"

namespace checks::markup_outline {

using base::Document;
using base::PageFn;
using base::Scan;
using base::ScanFn;
using base::UrlFn;
using base::Verdict;

// What the tests of one run share.
struct Ctx {
  base::Crawl* c;
};

// Head, body and robots meta (scan tests over the raw HTML).
UrlFn nofollow_mismatch(const Ctx& x);  // HT-001
ScanFn robots_outside();                // HT-002
ScanFn noscript_foreign();              // HT-003
ScanFn invalid();                       // HT-004
ScanFn missing_head();                  // HT-005
ScanFn missing_body();                  // HT-006
PageFn no_zoom();                       // HT-007
// The labels of the title, meta and canonical elements that landed outside
// the head, sorted, each once; none when a head noscript's text ended it.
std::vector<std::string> outside_seo(const Scan& s);
// Whether an html start tag carries "amp" or "⚡".
bool amp_scan(const Scan& s);

// Viewport.
// viewports(d) and vp(d) of a page, read once per page: kept in the page's
// view while d is the document of the view this thread judges, else read
// into `own`.
struct PageViewport {
  std::vector<std::string> all;
  std::optional<Viewport> first;
};
const PageViewport& page_viewport(const Document& d, PageViewport& own);
PageFn maxscale();        // HT-008
PageFn many_viewports();  // HT-009
PageFn no_width_meta();   // HT-010
PageFn no_width();        // HT-011
PageFn fixed_width();     // HT-012
PageFn no_initial();      // HT-013
PageFn init();            // HT-014
PageFn min_scale(const Ctx& x);  // HT-015

// Language, lists and presentational elements.
PageFn no_lang(const Ctx& x);   // HT-017
PageFn li_outside();            // HT-018
PageFn list_kids();             // HT-019
PageFn hidden_body();           // HT-020
PageFn blink();                 // HT-021
PageFn marquee();               // HT-024
PageFn bad_lang(const Ctx& x);  // HT-022
PageFn xml_lang(const Ctx& x);  // HT-023

// Tables.
PageFn headers_attr();  // HT-025
PageFn header_only();   // HT-026
PageFn big_table();     // HT-030

// Doctype, frames and obsolete markup.
ScanFn parse_outcome(const Ctx& x);  // HT-034
ScanFn before_html();           // HT-035
ScanFn doctype();               // HT-036
PageFn frames(const Ctx& x);    // HT-037
PageFn obsolete_elements();     // HT-040
PageFn empty_src();             // HT-042

// The home page's icon (HT-041), computed by run itself.
base::CheckResult favicon(base::Crawl& c);

// The needs text of HT-037.
inline constexpr std::string_view FRAMES_NEED = "raw HTML, or the rendered HTML when the crawl rendered the page";

}  // namespace checks::markup_outline
