// A walk over an element's attribute names that copies nothing, for tests
// that look at names only (Node::attributes() copies every name and value).
// Kept beside html.h, not in it, so that code that never walks names does
// not depend on it.
#pragma once

#include <cstddef>
#include <iterator>
#include <string_view>

#include "core/html.h"

struct _xmlAttr;

namespace core::html {

// The names of an element's attributes in document order, as views into the
// document (valid while it lives).
class AttributeNames {
 public:
  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = std::string_view;
    explicit iterator(_xmlAttr* a) : a_(a) {}
    std::string_view operator*() const;
    iterator& operator++();
    iterator operator++(int) {
      iterator t = *this;
      ++*this;
      return t;
    }
    bool operator==(const iterator& o) const { return a_ == o.a_; }

   private:
    _xmlAttr* a_;
  };
  explicit AttributeNames(_xmlAttr* first) : first_(first) {}
  iterator begin() const { return iterator(first_); }
  iterator end() const { return iterator(nullptr); }

 private:
  _xmlAttr* first_;
};

// The names of e's attributes; none for a node that is not an element.
AttributeNames attribute_names(Node e);

}  // namespace core::html
