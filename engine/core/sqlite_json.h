// A stored SQLite value as JSON: null, integer, float or text as stored; a
// blob as its bytes decoded as UTF-8 (bad bytes as U+FFFD). Pure.
#pragma once

#include "core/json.h"
#include "core/sqlite.h"
#include "core/text.h"

namespace core::sqlite {

inline core::Json to_json(const Value& v) {
  switch (v.type()) {
    case Type::Null: return nullptr;
    case Type::Integer: return std::get<int64_t>(v);
    case Type::Float: return std::get<double>(v);
    case Type::Text: return std::get<std::string>(v);
    default: return core::text::valid_utf8(std::get<Blob>(v).bytes);
  }
}

}  // namespace core::sqlite
