// URL normal form. The first line is the address, the rest (if any) the base.
// Differential: the quick path of normalize() against its longhand, which
// must give the same for every text; and the normal form is a fixed point.
#include "core/url.h"
#include "core/url_normal.h"
#include "fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const auto cut = fuzz::first_line(fuzz::bytes(data, size));
  const std::string_view url = cut.first, base = cut.second;
  std::optional<std::string> quick = core::url::normalize(url, base);
  std::optional<std::string> longhand = core::url::normalize_longhand(url, base);
  fuzz::check(quick == longhand, "normalize and normalize_longhand differ",
              std::string(quick.value_or("(none)")) + " | " + longhand.value_or("(none)"));
  if (quick) {
    std::optional<std::string> again = core::url::normalize(*quick);
    fuzz::check(again == quick, "the normal form is not its own normal form",
                *quick + " -> " + again.value_or("(none)"));
  }
  fuzz::guarded([&] { core::url::split(url); });
  fuzz::guarded([&] { core::url::resolve(base, url); });
  fuzz::guarded([&] { core::url::origin(url); });
  fuzz::guarded([&] { core::url::hostname(url); });
  fuzz::guarded([&] { core::url::host_to_ascii(url); });
  fuzz::guarded([&] { core::url::form_pairs(url, true); });
  fuzz::guarded([&] { core::url::unquote(url); });
  return 0;
}
