// Lists of texts packed into one string each: a short list kept for every
// page of a crawl costs its bytes and a byte or two a text instead of a
// string object (and often an allocation) a text.
#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace core::text {

// A list of texts packed into one string, each as its length (7 bits a byte,
// low bits first, high bit set on every byte but the last) and its bytes: a
// list costs its bytes and one or two bytes a text instead of a string object
// and an allocation each. Iterates as string views into the string.
class PackedTexts {
 public:
  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = std::string_view;
    iterator() = default;
    iterator(const char* at, const char* end) : at_(at), end_(end) { read(); }
    std::string_view operator*() const { return {at_ + head_, len_}; }
    iterator& operator++() {
      at_ += head_ + len_;
      read();
      return *this;
    }
    iterator operator++(int) {
      iterator old = *this;
      ++*this;
      return old;
    }
    bool operator==(const iterator& o) const { return at_ == o.at_; }

   private:
    void read();
    const char* at_ = nullptr;
    const char* end_ = nullptr;
    size_t head_ = 0, len_ = 0;
  };
  PackedTexts() = default;
  PackedTexts(const std::vector<std::string>& texts) {  // NOLINT: a list of texts is one
    for (const auto& t : texts) push_back(t);
    fit();
  }
  void push_back(std::string_view t);
  // Gives back the room the string grew beyond its bytes.
  void fit() { bytes_.shrink_to_fit(); }
  iterator begin() const { return {bytes_.data(), bytes_.data() + bytes_.size()}; }
  iterator end() const { return {bytes_.data() + bytes_.size(), bytes_.data() + bytes_.size()}; }
  bool empty() const { return bytes_.empty(); }
  size_t size() const { return static_cast<size_t>(std::distance(begin(), end())); }
  bool operator==(const std::vector<std::string>& v) const { return std::equal(begin(), end(), v.begin(), v.end()); }

 private:
  std::string bytes_;
};

}  // namespace core::text
