// JSON as every outside answer is read. Differential: whatever nlohmann's
// reader accepts, parse gives the same value; whatever it refuses, parse
// refuses too, but for a text nested past the depth bound, which parse
// refuses by design. each_item, handed the text in small pieces, gives the same
// elements as the parsed whole (for a repeated name, those of its last array
// close its elements).
#include <nlohmann/json.hpp>

#include "core/json.h"
#include "core/json_stream.h"
#include "core/text.h"
#include "fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::string_view text = fuzz::bytes(data, size);
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  const std::string clean = core::text::valid_utf8(text);
  core::Json theirs;
  bool they_read = true;
  try {
    theirs = core::Json::parse(clean);
  } catch (const nlohmann::json::exception&) {
    they_read = false;
  }
  core::Json ours;
  bool we_read = true;
  try {
    ours = core::json::parse(text);
  } catch (const core::json::ParseError&) {
    we_read = false;
  }
  // A text nested deeper than the bound is refused by design, whatever
  // nlohmann makes of it.
  const bool too_deep = core::json::nesting(clean) > core::json::MAX_DEPTH;
  if (too_deep) fuzz::check(!we_read, "parse read a text nested past its bound", clean.substr(0, 200));
  else
    fuzz::check(we_read == they_read, we_read ? "parse read what nlohmann refuses" : "parse refused what nlohmann reads",
                clean.substr(0, 200));
  if (we_read) fuzz::check(ours == theirs, "parse and nlohmann read different values", clean.substr(0, 200));

  fuzz::guarded([&] { core::json::parse_strict(text); });
  fuzz::guarded([&] { core::json::parse_lenient(text); });
  fuzz::guarded([&] { core::json::parse_bytes(fuzz::bytes(data, size)); });
  fuzz::guarded([&] { core::json::parse_nested(text, 64); });

  // each_item over pieces of 7 bytes.
  std::vector<std::pair<std::string, core::Json>> items;
  bool streamed = true;
  std::size_t at = 0;
  try {
    core::json::each_item(
        [&] {
          std::string piece(fuzz::bytes(data, size).substr(std::min(at, size), 7));
          at += 7;
          return piece;
        },
        [](std::string_view) { return true; },
        [&](const std::string& name, core::Json&& element) { items.emplace_back(name, std::move(element)); });
  } catch (const core::json::ParseError&) {
    streamed = false;
  }
  // A member named twice keeps its last value in parse, while each_item
  // hands out the elements of every array under that name as they come:
  // the elements each_item gave a name end with those of parse's array.
  if (streamed && we_read && ours.is_object()) {
    for (const auto& [name, value] : ours.items()) {
      if (!value.is_array()) continue;
      std::vector<const core::Json*> given;
      for (const auto& [n, element] : items)
        if (n == name) given.push_back(&element);
      fuzz::check(given.size() >= value.size(), "each_item gave fewer elements than parse", name);
      if (given.size() < value.size()) continue;
      const std::size_t from = given.size() - value.size();
      for (std::size_t k = 0; k < value.size(); ++k)
        fuzz::check(*given[from + k] == value[k], "each_item gave another element than parse", name);
    }
  }
  return 0;
}
