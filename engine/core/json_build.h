// A JSON object built key by key in insertion order with hashed look-ups:
// ordered_json finds a member by a linear search, so an object of many
// thousand members (a page per key) is built here and taken once at the end.
// Not thread-safe.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <utility>

#include "core/json.h"

namespace core::json {

class ObjectBuilder {
 public:
  // The member's value, made null on first use.
  Json& at(const std::string& key) {
    auto [it, fresh] = index_.try_emplace(key, obj_.size());
    if (fresh) obj_.get_ref<Json::object_t&>().emplace_back(key, nullptr);
    return (obj_.get_ref<Json::object_t&>().begin() + static_cast<std::ptrdiff_t>(it->second))->second;
  }
  bool contains(const std::string& key) const { return index_.count(key) != 0; }
  size_t size() const { return index_.size(); }
  // The object; the builder is empty afterwards.
  Json take() {
    index_.clear();
    return std::exchange(obj_, Json::object());
  }

 private:
  Json obj_ = Json::object();
  std::unordered_map<std::string, size_t> index_;
};

}  // namespace core::json
