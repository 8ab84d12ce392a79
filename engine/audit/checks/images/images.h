// The image check group: thirteen rules over image maps, alternative text,
// image buttons, server-side maps, captions, image dimensions, image file
// sizes and image licence metadata.
//
// Thread-safety: the tables are immutable once built; run() is called on the
// runner's main thread, and the page tests it registers run on the
// page-pass workers, reading only their page and the crawl object. What the
// licence rule gathers per page is kept on the committing thread, in URL
// order.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "checks/base/base.h"

namespace checks::images {

const std::vector<base::RuleText>& EXPECT();
const std::vector<base::RuleText>& SEVERITY();
const base::GroupDef& group();

base::GroupResults run(base::Crawl& c);

// Whether a URL looks like an image: its path ends in an image extension, or
// the percent-decoded URL carries one (or an image service path).
bool is_image_url(std::string_view url);

// A size in bytes as whole kilobytes, an exact half going to the even
// neighbour (102912 bytes: 100).
std::string kb(int64_t bytes);

// The rights fields found in the head of an image file, in the order "Web
// Statement of Rights", "copyright notice", "creator", "credit".
std::vector<std::string> file_rights(std::string_view head);

// IM-011 over the pages.
base::ResultValue image_license(base::Crawl& c, const std::vector<std::string>& pages);

}  // namespace checks::images
