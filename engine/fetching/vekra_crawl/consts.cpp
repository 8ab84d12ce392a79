#include "vekra_crawl/consts.h"

#include <array>
#include <cstdint>

namespace vekra_crawl {

const Patterns& patterns() {
  // Built on first use and never changed after, so threads may share it.
  static const Patterns p = [] {
    Pattern img(std::string(IMG_RX_TEXT), true);
    Pattern js(std::string(JS_RX_TEXT), true);
    Pattern pdf(std::string(PDF_RX_TEXT), true);
    Pattern css(std::string(CSS_RX_TEXT), true);
    KindTable file_kind = {{"images", img}, {"js", js}, {"pdf", pdf}};
    KindTable skip_kind = file_kind;
    skip_kind.emplace_back("css", css);
    return Patterns{Pattern(std::string(RESOURCE_EXT_TEXT), true),
                    img,
                    file_kind,
                    skip_kind,
                    {{"files", Pattern(std::string(OFF_FILES_RX_TEXT), true)}, {"images", img}},
                    Pattern(std::string(HREFLANG_TEXT), true),
                    Pattern(std::string(POS_TOKEN_TEXT), false)};
  }();
  return p;
}

namespace {

// The extensions of RESOURCE_EXT_TEXT, each optional letter spelled out.
constexpr std::array<std::string_view, 22> FILE_EXTENSIONS = {
    "png",  "jpg",   "jpeg", "gif", "webp", "svg",  "ico", "css", "js",  "mjs",  "pdf",
    "woff", "woff2", "ttf",  "otf", "mp4",  "webm", "mp3", "zip", "xml", "json", "txt"};

// A word of up to 8 bytes as one number, its letters in lower case.
constexpr std::uint64_t packed(std::string_view w) {
  std::uint64_t n = 0;
  for (const char c : w) n = n << 8 | static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return n;
}

constexpr std::array<std::uint64_t, FILE_EXTENSIONS.size()> PACKED_EXTENSIONS = [] {
  std::array<std::uint64_t, FILE_EXTENSIONS.size()> a{};
  for (std::size_t i = 0; i < a.size(); ++i) a[i] = packed(FILE_EXTENSIONS[i]);
  return a;
}();

bool is_file_extension(std::string_view w) {
  if (w.size() < 2 || w.size() > 5) return false;
  const std::uint64_t n = packed(w);
  for (const std::uint64_t e : PACKED_EXTENSIONS)
    if (e == n) return true;
  return false;
}

}  // namespace

bool names_file(std::string_view address) {
  // "." then an extension, then "?" or the end: the text from the last dot
  // before a "?" (or before the end) to it is the one candidate there (from
  // an earlier dot the text would hold a dot, which no extension has).
  constexpr std::size_t NONE = std::string_view::npos;
  std::size_t dot = NONE;
  bool found = false;
  for (std::size_t i = 0; i < address.size(); ++i) {
    const auto c = static_cast<unsigned char>(address[i]);
    if (c >= 0x7F || c < 0x20) return patterns().resource_ext.search(address);
    if (c == '.') {
      dot = i;
    } else if (c == '?' && dot != NONE && !found) {
      found = is_file_extension(address.substr(dot + 1, i - dot - 1));
      dot = NONE;
    }
  }
  return found || (dot != NONE && is_file_extension(address.substr(dot + 1)));
}

}  // namespace vekra_crawl
