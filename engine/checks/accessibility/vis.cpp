// The visibility model: one walk of the page in document order with an
// explicit stack, each element inheriting its parent's hiding.
#include <array>
#include <cstdint>

#include "checks/accessibility/model.h"
#include "core/html_attrs.h"

namespace checks::accessibility {

namespace {

// The attributes the model reads of an element, from one pass over its
// attribute names: most elements carry none of them.
struct Read {
  bool role = false, hidden = false, inert = false, open = false, style = false, aria_hidden = false, id = false,
       label_for = false, owns = false, aria = false;
  explicit Read(Node e) {
    for (std::string_view k : core::html::attribute_names(e)) {
      if (k.starts_with("aria-")) aria = true;
      if (k == "role") role = true;
      else if (k == "hidden") hidden = true;
      else if (k == "inert") inert = true;
      else if (k == "open") open = true;
      else if (k == "style") style = true;
      else if (k == "aria-hidden") aria_hidden = true;
      else if (k == "id") id = true;
      else if (k == "for") label_for = true;
      else if (k == "aria-owns") owns = true;
    }
  }
};

// Whether the element is not rendered by itself (its subtree goes with it).
bool not_rendered(Node e, std::string_view tag, const Read& r) {
  if (tag == "template" || tag == "noscript") return true;
  if (r.hidden || r.inert) return true;
  if (tag == "dialog" && !r.open) return true;
  if (!r.style) return false;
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
    if (r.role) role_at_.push_back(static_cast<uint32_t>(elements_.size()));
    if (r.aria) aria_at_.push_back(static_cast<uint32_t>(elements_.size()));
    if (r.id) id_at_.push_back(static_cast<uint32_t>(elements_.size()));
    elements_.push_back(e);
    tags_.push_back(tag);
    uint8_t own = 0;
    if (f.closed && !(e == f.summary)) own |= HID | GONE;
    if (not_rendered(e, tag, r)) {
      own |= HID | GONE;
      if (tag == "template" || tag == "noscript") own |= DEAD;
    } else if (r.aria_hidden && trim_lower(attr(e, "aria-hidden")) == "true") {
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
      if (r.id)
        if (auto id = e.attr("id"); id && !id->empty()) ids_.try_emplace(std::string(*id), e);
      if (r.label_for && tag == "label")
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
