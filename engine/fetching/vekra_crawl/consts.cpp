#include "vekra_crawl/consts.h"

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

}  // namespace vekra_crawl
