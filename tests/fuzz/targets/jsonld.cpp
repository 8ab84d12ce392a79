// Structured data as the checks read it: a page's JSON-LD blocks (strict,
// then lenient), the objects and top-level items inside each, the declared
// types (JSON-LD, microdata, RDFa), the validators' node list, the reading
// group's objects and the offer walk with its dates.
#include <optional>

#include "checks/base/structured.h"
#include "checks/reading/reading.h"
#include "checks/schema_markup/rules.h"
#include "checks/validators/validators.h"
#include "core/html_parse.h"
#include "fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::optional<core::html::Document> page;
  try {
    page.emplace(core::html::parse_html(fuzz::bytes(data, size)));
  } catch (const std::exception&) {
    return 0;
  }
  const core::html::Document& d = *page;
  fuzz::guarded([&] {
    const std::vector<checks::base::Block> blocks = checks::base::jsonld(d);
    for (const auto& b : blocks) {
      checks::base::nodes(b.value);
      checks::base::top(b.value);
      for (const core::Json* n : checks::base::nodes(b.value))
        for (const char* key : {"datePublished", "dateModified", "priceValidUntil", "startDate"})
          if (n->is_object() && n->contains(key)) checks::schema_markup::day((*n)[key]);
    }
    checks::schema_markup::offers(blocks);
  });
  fuzz::guarded([&] { checks::base::types(d); });
  fuzz::guarded([&] { checks::base::types(d, true); });
  fuzz::guarded([&] { checks::validators::jsonld_nodes(d); });
  fuzz::guarded([&] {
    checks::reading::types(d);
    checks::reading::dates_of(d);
  });
  return 0;
}
