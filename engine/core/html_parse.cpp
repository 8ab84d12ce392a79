#include "core/html_parse.h"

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

}  // namespace

Document parse_html(std::string_view body, std::string_view encoding) {
  const core::charset::Codec* codec = core::charset::find_codec(encoding);
  if (!codec) throw core::Error("LookupError", "unknown encoding: " + std::string(encoding));
  // Document::html replaces malformed UTF-8 itself: the body is checked
  // there once.
  if (codec->name == "utf-8") return core::html::Document::html(body, "UTF-8");
  std::string text = core::charset::decode_text(body, codec->name);
  std::string_view view = text;
  if (view.substr(0, 3) == "\xEF\xBB\xBF") view.remove_prefix(3);
  return core::html::Document::html(without_xml_declaration(view), "UTF-8");
}

}  // namespace core::html
