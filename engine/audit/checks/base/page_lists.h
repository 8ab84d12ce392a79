// A group's page list held past its run: the crawl's own list where it is
// already in the order the group wants, instead of a copy of every URL.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "checks/base/crawl.h"

namespace checks::base {

// list in ascending byte order, each URL once. When list is the crawl's own
// HTML list (html()), which lives as long as the crawl object, and is so
// already (the crawl's lists are), the answer is list itself, held without
// a copy (16 bytes where a copy costs about 90 bytes a page); any other list
// gets a sorted copy without repeats, owned by the answer. (The indexable
// pages, indexable(), are held as they are: places in the HTML list.)
inline std::shared_ptr<const std::vector<std::string>> ascending_pages(Crawl& c, const std::vector<std::string>& list) {
  const bool own = &list == &c.html();
  if (own && std::adjacent_find(list.begin(), list.end(),
                                [](const std::string& a, const std::string& b) { return !(a < b); }) == list.end())
    return std::shared_ptr<const std::vector<std::string>>(std::shared_ptr<void>(), &list);
  auto copy = std::make_shared<std::vector<std::string>>(list);
  std::sort(copy->begin(), copy->end());
  copy->erase(std::unique(copy->begin(), copy->end()), copy->end());
  return copy;
}

}  // namespace checks::base
