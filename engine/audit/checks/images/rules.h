// The page tests of the image group and its compiled patterns.
#pragma once

#include <set>
#include <string>
#include <utility>

#include "checks/base/base.h"
#include "core/regex.h"

namespace checks::images {

using base::Crawl;
using base::Document;
using base::PageFn;

struct Tables {
  core::regex::Regex IMAGE_EXT;   // a path ending in an image extension
  core::regex::Regex IMAGE_HINT;  // an image extension anywhere, or an image service path
  core::regex::Regex CAMERA;      // camera and placeholder picture names
  core::regex::Regex FILE_ALT;    // an alt that is a file name with an image extension
  core::regex::Regex STEM_MARK;   // an underscore, hyphen, point or digit
  core::regex::Regex WIDTH, HEIGHT, POSITIONED;
  core::regex::Regex CSS_RULE;    // selector { block }
  core::regex::Regex COMBINATOR;
  core::regex::Regex TOKEN;       // a class or id token
};
const Tables& tables();

PageFn area_links(Crawl& c);  // IM-001
PageFn no_alt();              // IM-002
bool named(const base::Node& el);
PageFn nameless_areas();      // IM-003
PageFn nameless_buttons();    // IM-004
PageFn server_maps();         // IM-005
PageFn uncaptioned();         // IM-006
PageFn redundant();           // IM-007
PageFn filename();            // IM-008
// An image address's file name (after the last slash of its path, without
// scheme, host, query or fragment) and that name without its extension (a
// name that is only dots, or has no dot after its first character, is its
// own stem).
std::pair<std::string, std::string> file_and_stem(const std::string& src);

bool sized(const base::Node& img);
std::set<std::string> css_sized(const Document& d);
PageFn unsized();             // PE-001

}  // namespace checks::images
