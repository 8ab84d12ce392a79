// The check base: what every check group and the check runner stand on.
//
//   result.h  check results, Pending/Later, GroupDef, state_of
//   crawl.h   the crawl object Crawl and its per-page views
//   lane.h    Lane: a thread resolving one group's values beside others
//   scan.h    the page scan of raw HTML (start tags and where they land)
//   pages.h   check_pages, needs_headers, check_items, collect, later
//   page_lists.h  ascending_pages: a page list held without a copy
//   text.h    element and page texts, words, element predicates
//   urls.h    normalize, path_of, page_number
//   xpath.h   XPath with bound variables and re:test
//   schema.h  SCHEMA of findings and checks_run
//   structured.h  JSON-LD, microdata and RDFa of a page
//   walk.h    what several groups read of a page, made once per document
#pragma once

#include "checks/base/crawl.h"
#include "checks/base/lane.h"
#include "checks/base/page_lists.h"
#include "checks/base/pages.h"
#include "checks/base/result.h"
#include "checks/base/scan.h"
#include "checks/base/schema.h"
#include "checks/base/spread.h"
#include "checks/base/structured.h"
#include "checks/base/text.h"
#include "checks/base/urls.h"
#include "checks/base/walk.h"
#include "checks/base/xpath.h"
