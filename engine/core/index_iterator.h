// An iterator over a collection that answers by place: the collections of
// a crawl read by number (page lists, link targets, URL maps) iterate with
// it instead of each writing out its own.
#pragma once

#include <compare>
#include <cstddef>
#include <iterator>
#include <type_traits>

namespace core {

// A random-access iterator over the places 0, 1, ... of a collection that
// answers by place: *it is c.item(i), of type Ref (a reference, or a value
// such as a view or a pair of references), and it-> reads through a copy of
// it. Two iterators of one collection compare by place.
template <class C, class Ref>
class IndexIterator {
 public:
  using iterator_category = std::random_access_iterator_tag;
  using difference_type = std::ptrdiff_t;
  using value_type = std::remove_cvref_t<Ref>;
  using reference = Ref;
  struct Arrow {
    Ref item;
    auto operator->() const { return &item; }
  };
  using pointer = Arrow;
  IndexIterator() = default;
  IndexIterator(const C* c, size_t i) : c_(c), i_(static_cast<difference_type>(i)) {}
  Ref operator*() const { return c_->item(static_cast<size_t>(i_)); }
  Arrow operator->() const { return {**this}; }
  Ref operator[](difference_type n) const { return *(*this + n); }
  IndexIterator& operator++() { return ++i_, *this; }
  IndexIterator operator++(int) { return {c_, static_cast<size_t>(i_++)}; }
  IndexIterator& operator--() { return --i_, *this; }
  IndexIterator operator--(int) { return {c_, static_cast<size_t>(i_--)}; }
  IndexIterator& operator+=(difference_type n) { return i_ += n, *this; }
  IndexIterator& operator-=(difference_type n) { return i_ -= n, *this; }
  friend IndexIterator operator+(IndexIterator it, difference_type n) { return it += n; }
  friend IndexIterator operator+(difference_type n, IndexIterator it) { return it += n; }
  friend IndexIterator operator-(IndexIterator it, difference_type n) { return it -= n; }
  friend difference_type operator-(const IndexIterator& a, const IndexIterator& b) { return a.i_ - b.i_; }
  friend bool operator==(const IndexIterator& a, const IndexIterator& b) { return a.i_ == b.i_; }
  friend auto operator<=>(const IndexIterator& a, const IndexIterator& b) { return a.i_ <=> b.i_; }

 private:
  const C* c_ = nullptr;
  difference_type i_ = 0;
};

}  // namespace core
