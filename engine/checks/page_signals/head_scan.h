// A start-tag scan of a page's raw HTML: where an HTML5 parser puts each
// element ("head", "after-head" or "body"), and what ended the head early.
// It follows the tree-construction modes initial, before-html, before-head,
// in-head, in-head-noscript (scripting off), after-head and in-body, which
// libxml2's parser does not model; it tracks landing places only.
//
// The bytes are read as an ASCII-compatible encoding (UTF-8, the ISO-8859
// and Windows code pages): tag and attribute names are ASCII. Pure and
// thread-safe; linear in the input, no recursion.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "checks/base/text.h"

namespace checks::page_signals {

struct HeadScan {
  struct Event {
    std::string tag;  // lower case
    base::Attrs attrs;  // names lower case, values unescaped
    std::string region;  // "head", "after-head" or "body"
  };
  std::vector<Event> events;  // one per start tag, in document order
  // What ended the head before its end tag: "<tag>", "text", or either
  // followed by " inside <noscript>"; empty when nothing did.
  std::string closed_by;

  // The regions where the elements pred accepts ended up.
  std::set<std::string> landed(bool (*pred)(std::string_view tag, const base::Attrs& a)) const;
};

HeadScan scan_head(std::string_view html);

}  // namespace checks::page_signals
