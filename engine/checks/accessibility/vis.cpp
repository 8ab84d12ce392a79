// The visibility model: one walk of the page in document order with an
// explicit stack, each element inheriting its parent's hiding.
#include <array>
#include <bit>
#include <cstdint>

#include "checks/accessibility/model.h"
#include "core/html_attrs.h"

namespace checks::accessibility {

namespace {

// The slot in Vis::LISTED of a name, found when the program is compiled.
constexpr int slot(std::string_view n) {
  for (size_t i = 0; i < Vis::N_LISTED; ++i)
    if (Vis::LISTED[i] == n) return static_cast<int>(i);
  return -1;
}
constexpr int ROLE = slot("role"), ID = slot("id"), FOR = slot("for"), ARIA_HIDDEN = slot("aria-hidden"),
              ARIA_LABEL = slot("aria-label"), ARIA_LABELLEDBY = slot("aria-labelledby"),
              BRAILLE_LABEL = slot("aria-braillelabel"), BRAILLE_ROLE = slot("aria-brailleroledescription"),
              TABINDEX = slot("tabindex"), ACCESSKEY = slot("accesskey"), SCOPE = slot("scope"), STYLE = slot("style"),
              LANG = slot("lang"), AUTOCOMPLETE = slot("autocomplete"), ONCLICK = slot("onclick"), DATA = slot("data"),
              SUMMARY = slot("summary"), HREF = slot("href"), TITLE = slot("title");
static_assert(ROLE == 0 && ID == 1, "with_role_attr and with_id_attr read the first two slots");
static_assert(Vis::N_LISTED <= 32, "an element's listed names are kept in 32 bits");
// The other names the model reads, beyond the slots.
constexpr int HIDDEN = 100, INERT = 101, OPEN = 102, OWNS = 103;

// The slot of an attribute name, one of the other codes, or -1: the names
// are told apart by their length first, so most compare once.
int code_of(std::string_view k) {
  switch (k.size()) {
    case 2:
      return k == "id" ? ID : -1;
    case 3:
      return k == "for" ? FOR : -1;
    case 4:
      if (k == "role") return ROLE;
      if (k == "lang") return LANG;
      if (k == "data") return DATA;
      if (k == "href") return HREF;
      return k == "open" ? OPEN : -1;
    case 5:
      if (k == "style") return STYLE;
      if (k == "title") return TITLE;
      if (k == "scope") return SCOPE;
      return k == "inert" ? INERT : -1;
    case 6:
      return k == "hidden" ? HIDDEN : -1;
    case 7:
      if (k == "onclick") return ONCLICK;
      return k == "summary" ? SUMMARY : -1;
    case 8:
      return k == "tabindex" ? TABINDEX : -1;
    case 9:
      if (k == "aria-owns") return OWNS;
      return k == "accesskey" ? ACCESSKEY : -1;
    case 10:
      return k == "aria-label" ? ARIA_LABEL : -1;
    case 11:
      return k == "aria-hidden" ? ARIA_HIDDEN : -1;
    case 12:
      return k == "autocomplete" ? AUTOCOMPLETE : -1;
    case 15:
      return k == "aria-labelledby" ? ARIA_LABELLEDBY : -1;
    case 17:
      return k == "aria-braillelabel" ? BRAILLE_LABEL : -1;
    case 27:
      return k == "aria-brailleroledescription" ? BRAILLE_ROLE : -1;
    default:
      return -1;
  }
}

// The attributes the model reads of an element, from one pass over its
// attribute names: most elements carry none of them.
struct Read {
  uint32_t listed = 0;  // bit i: the element carries LISTED[i]
  bool hidden = false, inert = false, open = false, owns = false, aria = false;
  explicit Read(Node e) {
    for (std::string_view k : core::html::attribute_names(e)) {
      if (k.starts_with("aria-")) aria = true;
      const int c = code_of(k);
      if (c < 0) continue;
      if (c < static_cast<int>(Vis::N_LISTED)) listed |= uint32_t(1) << c;
      else if (c == HIDDEN) hidden = true;
      else if (c == INERT) inert = true;
      else if (c == OPEN) open = true;
      else owns = true;
    }
  }
  bool has(int slot) const { return listed >> slot & 1; }
};

}  // namespace

std::optional<size_t> Vis::listed(std::string_view name) {
  const int c = code_of(name);
  if (c < 0 || c >= static_cast<int>(N_LISTED)) return std::nullopt;
  return static_cast<size_t>(c);
}

namespace {

// Whether the element is not rendered by itself (its subtree goes with it).
bool not_rendered(Node e, std::string_view tag, const Read& r) {
  if (tag == "template" || tag == "noscript") return true;
  if (r.hidden || r.inert) return true;
  if (tag == "dialog" && !r.open) return true;
  if (!r.has(STYLE)) return false;
  auto style = e.attr("style");
  return style && !style->empty() && tables().HIDE_STYLE.search(*style).has_value();
}

}  // namespace

Vis::Vis(const Document& d) {
  Node root = d.root();
  if (!root) return;
  struct Frame {
    Node node;
    uint8_t flags;      // what the parent passes down
    Node summary;       // for a closed details: its first summary child
    bool closed = false;  // the parent is a closed details
  };
  // The walk visits elements only; the parent's facts travel with the frame.
  std::vector<Frame> stack;
  stack.push_back({root, 0, Node(), false});
  std::vector<Node> kids;
  // A page uses a few dozen element names: the list of a name met before is
  // found in a small table by its length and end letters before the map is
  // asked.
  struct Recent {
    std::string_view name;
    std::vector<uint32_t>* list = nullptr;
  };
  std::array<Recent, 64> recent{};
  while (!stack.empty()) {
    Frame f = stack.back();
    stack.pop_back();
    Node e = f.node;
    std::string_view tag = e.tag();
    const Read r(e);
    const size_t slot =
        tag.empty()
            ? 0
            : (tag.size() * 7 + static_cast<unsigned char>(tag[0]) * 3 + static_cast<unsigned char>(tag.back())) & 63;
    Recent& near = recent[slot];
    if (!near.list || near.name != tag) near = {tag, &by_tag_[tag]};
    near.list->push_back(static_cast<uint32_t>(elements_.size()));
    for (uint32_t m = r.listed; m; m &= m - 1)
      listed_[std::countr_zero(m)].push_back(static_cast<uint32_t>(elements_.size()));
    if (r.aria) aria_at_.push_back(static_cast<uint32_t>(elements_.size()));
    elements_.push_back(e);
    tags_.push_back(tag);
    uint8_t own = 0;
    if (f.closed && !(e == f.summary)) own |= HID | GONE;
    if (not_rendered(e, tag, r)) {
      own |= HID | GONE;
      if (tag == "template" || tag == "noscript") own |= DEAD;
    } else if (r.has(ARIA_HIDDEN) && trim_lower(attr(e, "aria-hidden")) == "true") {
      own |= HID;
    }
    uint8_t fl = f.flags | own;
    if (fl) {
      flags_.emplace(e.raw(), fl);
      if (fl & HID) ++counts_[0];
      if (fl & GONE) ++counts_[1];
      if (fl & DEAD) ++counts_[2];
    }
    if (!(fl & DEAD)) {
      if (r.has(ID))
        if (auto id = e.attr("id"); id && !id->empty()) ids_.try_emplace(std::string(*id), e);
      if (r.has(FOR) && tag == "label")
        if (auto f2 = e.attr("for"); f2 && !f2->empty()) labels_[std::string(*f2)].push_back(e);
      if (r.owns)
        if (auto owns = e.attr("aria-owns"); owns && !owns->empty())
          for (auto& t : core::text::split(*owns)) owner_.try_emplace(std::move(t), e);
    }
    // Children pushed in reverse so that they come off in document order.
    bool closed = tag == "details" && !r.open;
    Node summary;
    kids.clear();
    for (Node c : e.children())
      if (c.is_element()) {
        if (closed && !summary && c.tag() == "summary") summary = c;
        kids.push_back(c);
      }
    for (size_t i = kids.size(); i-- > 0;) stack.push_back({kids[i], fl, summary, closed});
  }
}

std::optional<Node> Vis::id(std::string_view v) const {
  auto it = ids_.find(v);
  if (it == ids_.end()) return std::nullopt;
  return it->second;
}

const std::vector<Node>& Vis::labels(std::string_view v) const {
  static const std::vector<Node> none;
  auto it = labels_.find(v);
  return it == labels_.end() ? none : it->second;
}

std::optional<Node> Vis::owner(std::string_view token) const {
  auto it = owner_.find(token);
  if (it == owner_.end()) return std::nullopt;
  return it->second;
}

}  // namespace checks::accessibility
