#include "vekra_crawl/consts.h"

#include <array>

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
    "png", "jpg", "jpeg", "gif", "webp", "svg", "ico", "css", "js",  "mjs",  "pdf",
    "woff", "woff2", "ttf", "otf", "mp4", "webm", "mp3", "zip", "xml", "json", "txt"};

char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool names_file(std::string_view address) {
  for (const char c : address)
    if (static_cast<unsigned char>(c) >= 0x7F || static_cast<unsigned char>(c) < 0x20) return patterns().resource_ext.search(address);
  // "." then an extension, then "?" or the end, anywhere in the address: the
  // text after a dot up to the first "?" (or the end) is one extension.
  for (std::size_t dot = address.find('.'); dot != std::string_view::npos; dot = address.find('.', dot + 1)) {
    std::string_view ext = address.substr(dot + 1);
    ext = ext.substr(0, ext.find('?'));
    if (ext.size() < 2 || ext.size() > 5) continue;
    char low[5];
    for (std::size_t i = 0; i < ext.size(); ++i) low[i] = lower_ascii(ext[i]);
    const std::string_view lowered(low, ext.size());
    for (const std::string_view known : FILE_EXTENSIONS)
      if (known == lowered) return true;
  }
  return false;
}

}  // namespace vekra_crawl
