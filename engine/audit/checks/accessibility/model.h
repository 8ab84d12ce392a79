// The accessibility group's model of one parsed page: the ARIA role model,
// the visibility model Vis, the accessible-name computation and the focus,
// landmark and text functions the rules share.
//
// Everything judges the static HTML (element names, attributes, the inline
// style attribute); style sheets and scripts play no part. Attribute values
// are trimmed and lower-cased before they are compared with table entries;
// white space is the system's Unicode set (core::text::is_space).
//
// No walk here recurses per level of nesting: Vis is built in one walk with
// an explicit stack, and content/part keep their own stack, so a page nested
// any number of levels deep is judged without running out of stack.
//
// Thread-safety: pure functions over one document; a document and its Vis
// are used by one thread at a time.
#pragma once

#include <cstdint>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "checks/accessibility/tables.h"
#include "checks/base/base.h"

namespace checks::accessibility {

using base::Document;
using base::Node;

// ---- text helpers ----

// The attribute's value, "" when absent.
std::string_view attr(Node e, std::string_view name);
// White space trimmed at both ends.
std::string trim(std::string_view s);
// Trimmed and lower-cased (full Unicode mapping).
std::string trim_lower(std::string_view s);
// Split at white space and joined with single blanks.
std::string collapse(std::string_view s);
// The same, made in s itself.
void collapse_in_place(std::string& s);
// Whether the text is empty once trimmed.
bool blank(std::string_view s);

// Whether a tag is h1 to h6.
inline bool heading_tag(std::string_view t) { return t.size() == 2 && t[0] == 'h' && t[1] >= '1' && t[1] <= '6'; }

// ---- role model ----

// The role tokens, lower-cased, in the order written.
std::vector<std::string> roles(Node e);
// The first role token, or "".
std::string role_attr(Node e);
// The element's role now, written or implicit; never "".
std::string role_now(Node e);
// The roles an author may give e; null when the model has no entry for it
// (the element is then not judged). The set is shared: never change it.
const StrSet* allowed_roles(Node e);
// The role the structure rules see (IMPLICIT and INPUT_ROLE only), or "".
std::string role_of(Node e);
// Whether the value is malformed for the ARIA attribute k.
bool bad_value(std::string_view k, std::string_view v);

// ---- visibility model ----

// What the static HTML hides. Members are filled by the constructor and only
// read afterwards; sets are by node identity. The document must outlive it.
class Vis {
 public:
  explicit Vis(const Document& d);

  // Hidden from assistive technology (everything gone, plus aria-hidden
  // "true" subtrees).
  bool hid(Node e) const { return flags(e) & HID; }
  // Not rendered: closed details content, template, noscript, hidden, inert,
  // closed dialog and inline-style-hidden subtrees.
  bool gone(Node e) const { return flags(e) & GONE; }
  // Inside template or noscript, the element included.
  bool dead(Node e) const { return flags(e) & DEAD; }
  size_t hid_count() const { return counts_[0]; }
  size_t gone_count() const { return counts_[1]; }
  size_t dead_count() const { return counts_[2]; }

  // The first element (outside dead content) carrying the id, as written.
  std::optional<Node> id(std::string_view v) const;
  // The label elements whose for is v, in document order.
  const std::vector<Node>& labels(std::string_view v) const;
  // The first element whose aria-owns names the token.
  std::optional<Node> owner(std::string_view token) const;
  size_t ids_size() const { return ids_.size(); }
  size_t labels_size() const { return labels_.size(); }
  size_t owner_size() const { return owner_.size(); }

  // The document's elements in document order (the root included), from the
  // same walk; the page model's selections filter this list.
  const std::vector<Node>& elements() const { return elements_; }
  // The tag of each element of elements(), by position.
  const std::vector<std::string_view>& tags() const { return tags_; }
  // The positions in elements() of the elements with that tag, ascending;
  // null when the tree has none.
  const std::vector<uint32_t>* with_tag(std::string_view tag) const {
    auto it = by_tag_.find(tag);
    return it == by_tag_.end() ? nullptr : &it->second;
  }
  // The attribute names whose holders the walk lists: a rule that selects
  // by one of them, or asks whether the page has one, reads its list
  // instead of every element's attributes.
  static constexpr std::string_view LISTED[] = {"role",
                                                "id",
                                                "for",
                                                "aria-hidden",
                                                "aria-label",
                                                "aria-labelledby",
                                                "aria-braillelabel",
                                                "aria-brailleroledescription",
                                                "tabindex",
                                                "accesskey",
                                                "scope",
                                                "style",
                                                "lang",
                                                "autocomplete",
                                                "onclick",
                                                "data",
                                                "summary",
                                                "href",
                                                "title"};
  static constexpr size_t N_LISTED = std::size(LISTED);
  // The slot of a listed attribute name in LISTED, or none.
  static std::optional<size_t> listed(std::string_view name);
  // The positions of the elements that carry the attribute of that slot,
  // ascending (dead content included).
  const std::vector<uint32_t>& with_attr(size_t slot) const { return listed_[slot]; }
  // The positions of the elements that carry a role attribute.
  const std::vector<uint32_t>& with_role_attr() const { return listed_[0]; }
  // The positions of the elements that carry an id attribute (dead content
  // included).
  const std::vector<uint32_t>& with_id_attr() const { return listed_[1]; }
  // The positions of the elements that carry an aria-* attribute.
  const std::vector<uint32_t>& with_aria_attr() const { return aria_at_; }

 private:
  static constexpr uint8_t HID = 1, GONE = 2, DEAD = 4;
  // The hiding of the elements that have any, in a table of its own by the
  // node's address (open addressing, at most half full; the empty slot is
  // a null address): most pages hide a few dozen elements, each looked up
  // many times.
  struct Flag {
    const void* node = nullptr;
    uint8_t flags = 0;
  };
  static size_t slot_of(const void* p, size_t mask) {
    return static_cast<size_t>((reinterpret_cast<uintptr_t>(p) >> 4) * 0x9E3779B97F4A7C15ULL >> 32) & mask;
  }
  uint8_t flags(Node e) const {
    if (flags_.empty()) return 0;
    const size_t mask = flags_.size() - 1;
    for (size_t at = slot_of(e.raw(), mask);; at = (at + 1) & mask) {
      if (flags_[at].node == e.raw()) return flags_[at].flags;
      if (!flags_[at].node) return 0;
    }
  }
  std::vector<Flag> flags_;
  size_t counts_[3] = {0, 0, 0};
  // Ids as views of the document's attribute values.
  std::unordered_map<std::string_view, Node, core::text::StringHash, std::equal_to<>> ids_;
  StrMap<std::vector<Node>> labels_;
  StrMap<Node> owner_;
  std::vector<Node> elements_;
  std::vector<std::string_view> tags_;  // views into the document's names
  std::vector<uint32_t> listed_[N_LISTED];
  std::vector<uint32_t> aria_at_;
  std::unordered_map<std::string_view, std::vector<uint32_t>> by_tag_;
};

// ---- accessible name ----

// The accessible name of e; "" when it has none.
std::string name(Node e, const Vis& V, bool from_content = true);
// The text that e's aria-labelledby points to, collapsed; "" with inref.
std::string labelled(Node e, const Vis& V, bool inref = false);
// The text of the label elements tied to e, collapsed.
std::string label_text(Node e, const Vis& V);
// The text of e's subtree, collapsed: name mode (labels) reads the names of
// descendants, visible-text mode only what is visibly written.
std::string content(Node e, const Vis& V, bool labels = true, bool inref = false, bool keep = false);
// content(e, V).empty(), read only as far as the first text that is not
// white space.
bool content_blank(Node e, const Vis& V);
// What one child element adds to content: a framed text or one space.
std::string part(Node ch, const Vis& V, bool labels, bool inref = false, bool keep = false);

// ---- focus, landmark and text functions ----

// Whether e is in the Tab order; V, when given, takes out what it has gone.
bool tabbable(Node e, const Vis* V = nullptr);
// The landmark role of e, or "".
std::string landmark_role(Node e, const Vis& V);
// The words of a text for comparison: lower-cased, NFKD, parenthesised parts
// dropped, split at runs of what is neither letter nor number.
std::vector<std::string> words(std::string_view s);
// A CSS text-spacing value in em; none when it cannot be read.
std::optional<double> spacing_em(std::string_view prop, std::string_view v);

// ---- viewport readers (for the zoom rules) ----

using ViewportMap = std::map<std::string, std::string, std::less<>>;
// One map per viewport meta element outside dead content, document order.
std::vector<ViewportMap> viewports(const Document& d, const Vis& V);
// The number at the start of x, or none.
std::optional<double> num(std::string_view x);

// ---- engine evidence ----

// The evidence text of one engine entry ({n, items}): the first item cut to
// 220 characters, then " (+N more <unit>s)" when n is above 1; "" for an
// absent or empty entry or one whose n is 0.
std::string evidence(const core::Json& o, std::string_view unit = "element");

}  // namespace checks::accessibility
