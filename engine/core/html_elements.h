// The elements of an HTML document as Document::html places them in its
// tree, from the same parse but without libxml2's nodes: each element's tag,
// its place among its parent's children and, for the elements of one tag the
// caller names, their attributes; no text, comments or other attributes.
// For readers that need only how a page's elements nest (its template
// skeleton): libxml2 still reads all of the markup, which is most of what
// the whole tree costs, but makes no node, so a page takes about three
// quarters of the time and a small part of the memory.
//
// Pure and thread-safe; a tree and its nodes are used by one thread at a
// time.
#pragma once

#include <cstdint>
#include <deque>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace core::html {

class ElementTree {
 public:
  class Children;
  // A handle on one element, valid while its tree lives.
  class Node {
   public:
    Node() = default;
    explicit operator bool() const { return t_ != nullptr; }
    bool is_element() const { return t_ != nullptr; }
    std::string_view tag() const;
    // A kept attribute's value ("" for one written without a value); nullopt
    // when absent or not kept.
    std::optional<std::string> get(std::string_view name) const;
    Children children() const;
    // The first child element with this tag.
    Node find(std::string_view tag) const;

   private:
    friend class ElementTree;
    Node(const ElementTree* t, int32_t i) : t_(t), i_(i) {}
    const ElementTree* t_ = nullptr;
    int32_t i_ = -1;
  };

  // The child elements of an element, in document order.
  class Children {
   public:
    class iterator {
     public:
      using iterator_category = std::forward_iterator_tag;
      using value_type = Node;
      using difference_type = std::ptrdiff_t;
      using pointer = void;
      using reference = Node;
      iterator(const ElementTree* t, int32_t i) : t_(t), i_(i) {}
      Node operator*() const { return Node(t_, i_); }
      iterator& operator++() {
        i_ = t_->els_[static_cast<size_t>(i_)].next;
        return *this;
      }
      bool operator==(const iterator& o) const { return i_ == o.i_; }

     private:
      const ElementTree* t_;
      int32_t i_;
    };
    iterator begin() const { return iterator(t_, first_); }
    iterator end() const { return iterator(t_, -1); }

   private:
    friend class Node;
    Children(const ElementTree* t, int32_t first) : t_(t), first_(first) {}
    const ElementTree* t_;
    int32_t first_;
  };

  ElementTree() = default;
  ElementTree(ElementTree&&) noexcept = default;
  ElementTree& operator=(ElementTree&&) noexcept = default;
  ElementTree(const ElementTree&) = delete;
  ElementTree& operator=(const ElementTree&) = delete;

  // The document element (Document::root()).
  Node root() const { return top_.empty() ? Node() : Node(this, top_.front()); }

  struct Builder;

 private:
  struct El {
    uint32_t tag = 0;
    int32_t first = -1, last = -1, next = -1;
    uint32_t attrs = 0, attrs_end = 0;  // its kept attributes in attrs_
  };
  std::deque<std::string> names_;  // each tag's text (a deque: views stay valid)
  std::vector<El> els_;
  std::vector<int32_t> top_;  // the elements that are children of the document node
  std::vector<std::pair<std::string, std::string>> attrs_;
};

// The element tree of HTML bytes in UTF-8, keeping the attributes of the
// elements tagged `attributes_of`: the elements Document::html(bytes) places
// where it places them. nullopt where the caller must parse the whole
// document instead: a name with a namespace prefix (whose elements libxml2's
// own handler builds), bytes too large to parse or no document in them
// (where Document::html throws).
std::optional<ElementTree> element_tree(std::string_view bytes, std::string_view attributes_of);

}  // namespace core::html
