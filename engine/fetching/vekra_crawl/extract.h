// The facts the crawler stores about one fetched page: title, description,
// canonical, robots, first H1, whether it needs JavaScript to show its
// content, its links with their positions, its alternates and the resources
// it loads; and the addresses a style sheet references.
//
// Every address is absolute and normalised, resolved against the page URL or
// the page's base element; a reference that does not normalise is left out.
// One walk over the tree, with an explicit stack: any nesting depth is safe.
// Pure and thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/html.h"

namespace vekra_crawl {

struct Link {
  std::string url;     // the target, normalised
  std::string anchor;  // the text, trimmed, at most 200 characters
  std::string rel;     // "nofollow" when rel holds it in any case, else ""
  std::string pos;     // "body", "menu", "footer" or "filters"
  bool operator==(const Link&) const = default;
};

struct PageFacts {
  std::string title;        // first title outside svg and math, trimmed
  std::string description;  // the meta description, trimmed
  std::string canonical;    // the first canonical link's target, normalised, or as written when it is no
                            // http(s) address; "" when there is none
  std::string robots;       // the robots and googlebot metas, joined ", "
  std::string h1;           // the first H1's text, trimmed
  std::string render_need;  // "server", "partial", "javascript" or ""
  std::string render_why;
  std::vector<Link> links;              // every a element with an href, in order
  std::vector<std::string> alternates;  // amphtml and hreflang alternates
  std::vector<std::string> resources;   // images, scripts, media, frames, sheets, icons, objects ...
};

// The facts of a page. It parses only when `ctype` (the media type, lower
// case, no parameters) begins with "text/html" or "application/xhtml+xml"
// and the body is not empty; otherwise, and when the body holds no document,
// every text and list is empty. `content_type` is the whole header, whose
// charset decides the decoding (see html_encoding). The render verdict is
// given for status 200 only.
PageFacts extract(std::string_view url, std::string_view body, std::string_view ctype,
                  std::string_view content_type = "", int status = 200);

// The same over a document already parsed.
PageFacts extract_document(std::string_view url, const core::html::Document& doc,
                           int status = 200);


// The addresses a style sheet references through url() and @import, in the
// order they appear (comments skipped), normalised against the sheet's URL.
std::vector<std::string> css_refs(std::string_view url, std::string_view content);

// The candidate URLs of a srcset or imagesrcset value, as written.
std::vector<std::string> srcset_urls(std::string_view srcset);

}  // namespace vekra_crawl
