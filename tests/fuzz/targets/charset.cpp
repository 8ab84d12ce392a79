// Charsets: the encoding a page's bytes declare, then the bytes decoded in
// it and in a few others. Whatever decode_text gives is valid UTF-8.
#include "core/charset.h"
#include "fuzz.h"

// Cuts the input at its first line feed into a label and a page body, but decodes the uncut input:
// "utf-8\nabc" gives the label "utf-8" and the body "abc", while the decoders get all 9 bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const auto cut = fuzz::first_line(fuzz::bytes(data, size));
  const std::string_view label = cut.first, body = cut.second;
  std::string_view whole = fuzz::bytes(data, size);
  fuzz::guarded([&] { core::charset::find_codec(label); });
  fuzz::guarded([&] { core::charset::content_type_codec(label); });
  std::string declared;
  fuzz::guarded([&] { declared = core::charset::html_encoding(body, label); });
  for (std::string_view name : {std::string_view(declared), std::string_view("utf-8"), std::string_view("windows-1252"),
                                std::string_view("shift_jis"), std::string_view("utf-16le"),
                                std::string_view("gb18030"), std::string_view("iso-2022-jp")}) {
    // declared stays empty when html_encoding throws; the fixed names still get their turn.
    if (name.empty()) continue;
    fuzz::guarded([&] {
      std::string text = core::charset::decode_text(whole, name);
      // A failed check aborts instead of throwing, so the guard around it can't swallow it as a
      // refusal.
      fuzz::check(core::charset::is_utf8(text), "decode_text gave bytes that are no UTF-8", name);
    });
    fuzz::guarded([&] { core::charset::decode_strict(whole, name); });
  }
  fuzz::guarded([&] {
    std::string text = core::charset::file_text(whole);
    fuzz::check(core::charset::is_utf8(text), "file_text gave bytes that are no UTF-8");
  });
  return 0;
}
