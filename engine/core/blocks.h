// A list that grows in blocks of one fixed size which never move: a list
// kept for every page of a crawl grows without copying what it holds and
// without leaving the freed arrays of its earlier sizes behind as holes in
// the heap (a vector grown item by item keeps up to twice its items, and the
// arrays it outgrew are freed into the arena of the thread that grew it).
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <iterator>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace core {

// Items in blocks of PER_BLOCK (a power of two, about BLOCK_BYTES of items)
// plus 8 bytes a block for its address: an item never moves once added, so
// references to it stay valid while the list lives and is not cleared. At
// most one block is partly empty.
template <class T, size_t BLOCK_BYTES = 16384>
class Blocks {
 public:
  static constexpr size_t PER_BLOCK = std::bit_floor(std::max<size_t>(1, BLOCK_BYTES / sizeof(T)));

  template <bool Const>
  class basic_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = std::conditional_t<Const, const T*, T*>;
    using reference = std::conditional_t<Const, const T&, T&>;
    using List = std::conditional_t<Const, const Blocks, Blocks>;
    basic_iterator() = default;
    basic_iterator(List* l, size_t i) : l_(l), i_(i) {}
    reference operator*() const { return (*l_)[i_]; }
    pointer operator->() const { return &(*l_)[i_]; }
    basic_iterator& operator++() {
      ++i_;
      return *this;
    }
    basic_iterator operator++(int) {
      basic_iterator old = *this;
      ++i_;
      return old;
    }
    bool operator==(const basic_iterator& o) const { return i_ == o.i_; }
    size_t index() const { return i_; }

   private:
    List* l_ = nullptr;
    size_t i_ = 0;
  };
  using iterator = basic_iterator<false>;
  using const_iterator = basic_iterator<true>;

  Blocks() = default;
  Blocks(const Blocks& o) {
    try {
      for (const T& v : o) push_back(v);
    } catch (...) {
      clear();  // no destructor runs for a constructor that throws
      throw;
    }
  }
  Blocks(Blocks&& o) noexcept : blocks_(std::move(o.blocks_)), size_(std::exchange(o.size_, 0)) { o.blocks_.clear(); }
  Blocks& operator=(const Blocks& o) {
    if (this != &o) {
      Blocks copy(o);
      swap(copy);
    }
    return *this;
  }
  Blocks& operator=(Blocks&& o) noexcept {
    if (this != &o) {
      clear();
      swap(o);
    }
    return *this;
  }
  ~Blocks() { clear(); }
  void swap(Blocks& o) noexcept {
    blocks_.swap(o.blocks_);
    std::swap(size_, o.size_);
  }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T& operator[](size_t i) { return blocks_[i / PER_BLOCK][i % PER_BLOCK]; }
  const T& operator[](size_t i) const { return blocks_[i / PER_BLOCK][i % PER_BLOCK]; }
  T& back() { return (*this)[size_ - 1]; }
  const T& back() const { return (*this)[size_ - 1]; }
  iterator begin() { return {this, 0}; }
  iterator end() { return {this, size_}; }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size_}; }

  template <class... A>
  T& emplace_back(A&&... args) {
    if (size_ == blocks_.size() * PER_BLOCK) {
      blocks_.reserve(blocks_.size() + 1);  // before the block, so a failure here leaks nothing
      blocks_.push_back(std::allocator<T>().allocate(PER_BLOCK));
    }
    T* at = blocks_[size_ / PER_BLOCK] + size_ % PER_BLOCK;
    ::new (static_cast<void*>(at)) T(std::forward<A>(args)...);
    ++size_;
    return *at;
  }
  void push_back(const T& v) { emplace_back(v); }
  void push_back(T&& v) { emplace_back(std::move(v)); }

  // Destroys every item and gives back every block.
  void clear() {
    for (size_t i = size_; i-- > 0;) (*this)[i].~T();
    for (T* b : blocks_) std::allocator<T>().deallocate(b, PER_BLOCK);
    blocks_.clear();
    blocks_.shrink_to_fit();
    size_ = 0;
  }

  // Bytes held: the blocks and their addresses.
  size_t bytes() const { return blocks_.size() * PER_BLOCK * sizeof(T) + blocks_.capacity() * sizeof(T*); }

 private:
  std::vector<T*> blocks_;
  size_t size_ = 0;
};

}  // namespace core
