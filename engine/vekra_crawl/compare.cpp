/*
 * Keeps the page-change rules in one process-wide function object, created empty on first use.
 */
#include "vekra_crawl/compare.h"

namespace vekra_crawl {

namespace {
PageChangesFn& bound() {
  static PageChangesFn fn;
  return fn;
}
}  // namespace

void bind_page_changes(PageChangesFn fn) { bound() = std::move(fn); }
const PageChangesFn& page_changes() { return bound(); }

}  // namespace vekra_crawl
