// Small readers shared by the app-state stores of this folder: the empty
// value of a request member, a value's text form, and a JSON record read
// from or written to a file. Only this folder includes it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/fs.h"
#include "core/json.h"
#include "core/json_text.h"
#include "core/text.h"

namespace bridge::app_state {

// Null, false, zero, the empty text, an empty array or an empty object: a
// member the caller left empty.
inline bool empty_value(const core::Json& v) {
  if (v.is_null()) return true;
  if (v.is_boolean()) return !v.get<bool>();
  if (v.is_number_integer()) return v.is_number_unsigned() ? v.get<unsigned long long>() == 0 : v.get<long long>() == 0;
  if (v.is_number_float()) return v.get<double>() == 0.0;
  if (v.is_string()) return v.get_ref<const std::string&>().empty();
  if (v.is_array() || v.is_object()) return v.empty();
  return false;
}

// The member's value, or nothing when it is absent.
inline const core::Json* member(const core::Json& obj, const char* key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

// Whether the member is present and not an empty value.
inline bool given(const core::Json& obj, const char* key) {
  const core::Json* v = member(obj, key);
  return v && !empty_value(*v);
}

// A value as text: a text as itself, a number in decimal, others as their
// written form.
inline std::string text_of(const core::Json& v) { return core::json::text_form(v); }

// The first n characters of a value's text form.
inline std::string text_cut(const core::Json& v, size_t n) { return core::text::cut(text_of(v), n); }

// The record form of the app-state files: one space per level, every
// character outside ASCII as a \u escape, no line end after the last brace.
// Written through a temporary of this write's own and one rename, so two
// writers never mix their bytes and a reader sees one whole record.
inline void write_record(const std::filesystem::path& path, const core::Json& v) {
  core::fs::write_atomic(path, core::json::dumps_indent(v, 1));
}

// A file's JSON value; nothing when the file does not exist. A file that
// cannot be read or parsed throws.
inline std::optional<core::Json> read_record(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return std::nullopt;
  return core::json::parse(core::fs::read_file(path));
}

// The dot-named temporary an entry is copied under before it takes its
// name: a reader that skips dot names never mistakes a half copy for whole.
inline std::filesystem::path copying_name(const std::filesystem::path& dst) {
  return dst.parent_path() / ("." + dst.filename().string() + ".copying");
}

// Copies src (a file, link or folder tree, links kept as links) to dst in
// whole: under the dot-named temporary first, renamed to dst when complete.
// A temporary left by an earlier, failed copy is removed first; on a
// failure the temporary is removed and the error passes on.
inline void copy_whole(const std::filesystem::path& src, const std::filesystem::path& dst) {
  const std::filesystem::path tmp = copying_name(dst);
  std::filesystem::remove_all(tmp);
  try {
    core::fs::copy_tree(src, tmp);
    std::filesystem::rename(tmp, dst);
  } catch (...) {
    std::error_code ec;
    std::filesystem::remove_all(tmp, ec);
    throw;
  }
}

}  // namespace bridge::app_state
