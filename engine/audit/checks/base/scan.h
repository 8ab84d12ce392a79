// The page scan: a page's raw HTML read as the sequence of its start tags,
// each with the place where an HTML5 parser puts the element, and what the
// reading learned about the head, the body and the start of the document.
//
// The scan follows the tree-construction modes initial, before-html,
// before-head, in-head, in-head-noscript (scripting off), after-head and
// in-body, which libxml2's parser does not model, and tracks landing places
// only. Places:
//   - "head": put in the head; a start tag inside a head <noscript> met
//     while the head is open counts as in the head, also one that ends the
//     head (with scripting on, the noscript's content is text);
//   - "after-head": met between the head's end and the body, where the
//     parser moves head elements back into the head out of order;
//   - "body": everything else, from the body on; a start tag met before the
//     head lands where the HTML5 rules put it (head elements in the head,
//     anything else in the body).
// The noscript mark is true for a start tag that stands after a <noscript>
// start tag met while the head was open and before the next </noscript>.
// Start tags inside <svg> and <math> are foreign content: marked so, placed
// in the body, read without raw text, until their element ends or an HTML
// tag that breaks out of foreign content (<p>, <div>, <meta> ...) is met;
// the content of an integration point (<foreignObject>, an SVG <desc> or
// <title>, MathML text) is HTML again.
//
// scan_html reads UTF-8 text; scan_page decodes a body first. Both are pure
// and thread-safe, linear in the input, without recursion, and read nothing
// past the end of the text (a tag cut off by the end is no element, as in
// an HTML5 parser).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "checks/base/text.h"

namespace checks::base {

struct ScanEvent {
  std::string tag;  // lower case
  Attrs attrs;      // names lower case, character references resolved; the first of a repeated name;
                    // views into the scan's own texts
  std::string_view region;  // "head", "after-head" or "body"
  bool noscript = false;    // inside a head <noscript>
  // Inside <svg> or <math>: an SVG or MathML element (an icon's <title>),
  // never the HTML element of that name.
  bool foreign = false;

  bool has(std::string_view name) const { return attrs.find(name) != attrs.end(); }
  // The attribute's value, none when the tag has no such attribute.
  std::optional<std::string_view> get(std::string_view name) const {
    auto it = attrs.find(name);
    if (it == attrs.end()) return std::nullopt;
    return it->value;
  }
};

// Places of elements in page order, one entry per element.
struct Places : std::vector<std::string_view> {
  bool contains(std::string_view place) const;
  size_t count(std::string_view place) const;  // entries equal to place
};

struct Scan {
  using Event = ScanEvent;
  using Pred = std::function<bool(std::string_view tag, const Attrs& a)>;

  Scan() = default;
  // The events' attributes are views into the scan's own texts, which a
  // move keeps where they are and a copy would not.
  Scan(Scan&&) noexcept = default;
  Scan& operator=(Scan&&) noexcept = default;
  Scan(const Scan&) = delete;
  Scan& operator=(const Scan&) = delete;

  // One per start tag, in document order (ignored tags such as a second
  // <head> or <html> included); none inside raw text (script, style,
  // textarea, title ...) or a template's content.
  std::vector<Event> events;
  // What ended the head before its end tag: "<tag>" or "text", followed by
  // " inside <noscript>" when it stood inside a head <noscript>; empty when
  // nothing did.
  std::string closed_by;
  // The page's own </head> comes after the point where the head was ended.
  bool head_end_after_close = false;
  int64_t head_tags = 0, body_tags = 0;  // <head> and <body> start tags
  bool seen_body = false;                // a <body> start tag was met
  bool seen_html = false;                // an <html> start tag was met
  bool text_before_html = false;         // non-blank text before the first <html>
  // The first doctype declaration without "<!" and ">" ("DOCTYPE html");
  // empty when the page has none.
  std::string doctype;
  // What came first, comments and blank text aside: "doctype", "text", the
  // name of the first start tag, or "/" and the name of an end tag; empty
  // for a page of nothing else.
  std::string first_thing;
  // More start tags than SCAN_EVENTS: those past it have no event (the
  // counts and the modes above still take them).
  bool cut_at_bound = false;

  // The places of the HTML elements that pred accepts, in page order
  // (foreign content left out).
  Places landed(const Pred& pred) const;

  // What the events' attributes view: every start tag's attributes, one
  // after the other, and their names' and values' characters.
  std::vector<Attr> attr_list;
  std::unique_ptr<char[]> attr_text;
};
using ScanPtr = std::shared_ptr<const Scan>;

// The most events a scan keeps: a page of millions of small elements would
// otherwise take about a hundred bytes a start tag.
inline constexpr size_t SCAN_EVENTS = size_t{1} << 20;

// The scan of UTF-8 text (a leading byte-order mark is passed over).
Scan scan_html(std::string_view text);
// The scan of body bytes in the given encoding (a codec name or label);
// undecodable bytes read as U+FFFD, an unknown encoding as UTF-8.
Scan scan_page(std::string_view body, std::string_view encoding);

}  // namespace checks::base
