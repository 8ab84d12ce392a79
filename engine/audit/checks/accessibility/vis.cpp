// The visibility model: one walk of the page in document order with an
// explicit stack, each element inheriting its parent's hiding.
#include <algorithm>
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
  // The walk visits elements only; what the parent passes down travels with
  // the frame (a closed details passes its hiding to every child but its
  // first summary).
  struct Frame {
    Node node;
    uint8_t flags;
  };
  std::vector<Frame> stack;
  stack.push_back({root, 0});
  // A page uses a few dozen element names: each element's name is kept as
  // its number among them, found in a small table by its length and end
  // letters before the names are searched, and the lists by name are made
  // once their lengths are known.
  struct Recent {
    std::string_view name;
    uint32_t index = UINT32_MAX;
  };
  std::array<Recent, 256> recent{};
  std::vector<std::string_view> names;
  std::vector<uint32_t> name_of;
  // The elements that have any hiding, with it.
  std::vector<Flag> hidden;
  while (!stack.empty()) {
    const Frame f = stack.back();
    stack.pop_back();
    Node e = f.node;
    std::string_view tag = e.tag();
    const Read r(e);
    const size_t slot =
        tag.empty()
            ? 0
            : (tag.size() * 7 + static_cast<unsigned char>(tag[0]) * 3 + static_cast<unsigned char>(tag.back())) & 255;
    Recent& near = recent[slot];
    if (near.index == UINT32_MAX || near.name != tag) {
      const auto known = std::find(names.begin(), names.end(), tag);
      near = {tag, static_cast<uint32_t>(known - names.begin())};
      if (known == names.end()) names.push_back(tag);
    }
    name_of.push_back(near.index);
    for (uint32_t m = r.listed; m; m &= m - 1)
      listed_[std::countr_zero(m)].push_back(static_cast<uint32_t>(elements_.size()));
    if (r.aria) aria_at_.push_back(static_cast<uint32_t>(elements_.size()));
    elements_.push_back(e);
    tags_.push_back(tag);
    uint8_t own = 0;
    if (not_rendered(e, tag, r)) {
      own |= HID | GONE;
      if (tag == "template" || tag == "noscript") own |= DEAD;
    } else if (r.has(ARIA_HIDDEN) && trim_lower(attr(e, "aria-hidden")) == "true") {
      own |= HID;
    }
    const uint8_t fl = f.flags | own;
    if (fl) {
      hidden.push_back({e.raw(), fl});
      if (fl & HID) ++counts_[0];
      if (fl & GONE) ++counts_[1];
      if (fl & DEAD) ++counts_[2];
    }
    if (!(fl & DEAD)) {
      if (r.has(ID))
        if (auto id = e.attr("id"); id && !id->empty()) ids_.try_emplace(*id, e);
      if (r.has(FOR) && tag == "label")
        if (auto f2 = e.attr("for"); f2 && !f2->empty()) labels_[std::string(*f2)].push_back(e);
      if (r.owns)
        if (auto owns = e.attr("aria-owns"); owns && !owns->empty())
          for (auto& t : core::text::split(*owns)) owner_.try_emplace(std::move(t), e);
    }
    // Children pushed, then turned round so that they come off in document
    // order.
    const size_t first = stack.size();
    if (tag == "details" && !r.open) {
      bool summary = false;
      for (Node c : e.children())
        if (c.is_element()) {
          const bool shown = !summary && c.tag() == "summary";
          summary = summary || shown;
          stack.push_back({c, static_cast<uint8_t>(shown ? fl : fl | HID | GONE)});
        }
    } else {
      for (Node c : e.children())
        if (c.is_element()) stack.push_back({c, fl});
    }
    std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(first), stack.end());
  }
  std::vector<uint32_t> counts(names.size(), 0);
  for (const uint32_t n : name_of) ++counts[n];
  std::vector<std::vector<uint32_t>*> lists(names.size());
  by_tag_.reserve(names.size());
  for (size_t n = 0; n < names.size(); ++n) {
    lists[n] = &by_tag_[names[n]];
    lists[n]->reserve(counts[n]);
  }
  for (size_t i = 0; i < name_of.size(); ++i) lists[name_of[i]]->push_back(static_cast<uint32_t>(i));
  if (!hidden.empty()) {
    size_t size = 8;
    while (size < 2 * hidden.size()) size *= 2;
    flags_.assign(size, Flag{});
    const size_t mask = size - 1;
    for (const Flag& h : hidden) {
      size_t at = slot_of(h.node, mask);
      while (flags_[at].node) at = (at + 1) & mask;
      flags_[at] = h;
    }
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
