#include "core/html_parse.h"

#include <optional>
#include <string>

#include "core/charset.h"
#include "core/errors.h"
#include "core/text.h"

namespace core::html {

namespace {

// Removes what the pattern "^\s*<\?xml[^>]*\?>" finds at the start.
std::string_view without_xml_declaration(std::string_view s) {
  size_t i = 0;
  while (i < s.size() &&
         (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r' || s[i] == '\f' || s[i] == '\v')) {
    ++i;
  }
  if (s.substr(i, 5) != "<?xml") return s;
  size_t gt = s.find('>', i + 5);
  if (gt == std::string_view::npos || gt < i + 6 || s[gt - 1] != '?') return s;
  return s.substr(gt + 1);
}

// The text parse_html hands the parser: the body itself when in UTF-8,
// else its decoding (held in `text`) without a byte order mark and a leading
// XML declaration. nullopt for an unknown encoding.
std::optional<std::string_view> parser_text(std::string_view body, std::string_view encoding, std::string& text) {
  const core::charset::Codec* codec = core::charset::find_codec(encoding);
  if (!codec) return std::nullopt;
  // Document::html replaces malformed UTF-8 itself: the body is checked
  // there once.
  if (codec->name == "utf-8") return body;
  text = core::charset::decode_text(body, codec->name);
  std::string_view view = text;
  if (view.substr(0, 3) == "\xEF\xBB\xBF") view.remove_prefix(3);
  return without_xml_declaration(view);
}

}  // namespace

Document parse_html(std::string_view body, std::string_view encoding) {
  std::string text;
  const auto view = parser_text(body, encoding, text);
  if (!view) throw core::Error("LookupError", "unknown encoding: " + std::string(encoding));
  return core::html::Document::html(*view, "UTF-8");
}

std::optional<ElementTree> parse_html_elements(std::string_view body, std::string_view encoding,
                                               std::string_view attributes_of) {
  std::string text;
  const auto view = parser_text(body, encoding, text);
  if (!view) return std::nullopt;
  return element_tree(*view, attributes_of);
}

}  // namespace core::html
