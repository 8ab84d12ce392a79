/*
 * Holds the fixed data the image checks share: a phrase for each rule id, the severity of some
 * rules, and the compiled patterns that the size rule and the image URL test search with. Each
 * accessor keeps a local static built on its first call, so the patterns are compiled once and the
 * returned references stay valid. Separately, byte counts are turned into the whole kilobytes that
 * the file-size findings print.
 */
#include <cmath>

#include "checks/images/images.h"
#include "checks/images/rules.h"

namespace checks::images {

using core::regex::IGNORECASE;
using core::regex::Regex;

const std::vector<base::RuleText>& EXPECT() {
  static const std::vector<base::RuleText> t = {
      {"IM-001", "Image map"},          {"IM-002", "alternate text"},        {"IM-003", "<area>"},
      {"IM-004", "Image buttons"},      {"IM-005", "Server-side image maps"}, {"IM-006", "<track>"},
      {"IM-007", "repeated in the image"}, {"IM-008", "file name"},          {"PE-001", "dimensions"},
      {"PE-065", "100KB"},              {"PE-066", "Over 100 kb"},           {"PE-028", "animated content"},
      {"IM-011", "license metadata"},
  };
  return t;
}

const std::vector<base::RuleText>& SEVERITY() {
  static const std::vector<base::RuleText> t = {
      {"IM-006", "review"}, {"IM-007", "review"}, {"PE-065", "review"}, {"PE-066", "review"}, {"IM-011", "review"},
  };
  return t;
}

const Tables& tables() {
  // Filled by position, so the order must follow the fields of Tables. In WIDTH and HEIGHT the
  // (?<!-) keeps max-width:10px from counting as a width, and (?!auto) refuses width:auto.
  static const Tables t{
      Regex(R"(\.(jpe?g|png|gif|webp|avif|svg|bmp|ico|tiff?)$)", IGNORECASE),
      Regex(R"(\.(jpe?g|png|gif|webp|avif|svg)(\b|$)|/_next/image|/image/(upload|fetch)/|/cdn-cgi/image/)", IGNORECASE),
      Regex(R"(^(img|image|dsc|dscn|dcim|pxl|photo|picture|screenshot|screen shot|untitled|placeholder)[\s_\-]*\d*$)",
            IGNORECASE),
      Regex(R"(^[\w\-]+\.(jpe?g|png|gif|webp|svg|avif)$)", IGNORECASE),
      Regex(R"([_\-.\d])"),
      Regex(R"((?<!-)width:(?!auto))"),
      Regex(R"((?<!-)height:(?!auto))"),
      Regex(R"(position:(fixed|absolute))"),
      Regex(R"(([^{}]+)\{([^{}]*)\})"),
      Regex(R"([\s>+~]+)"),
      Regex(R"([.#][\w\-]+)"),
  };
  return t;
}

std::string kb(int64_t bytes) {
  // nearbyint rounds in the default mode: to nearest, ties to even.
  return std::to_string(static_cast<int64_t>(std::nearbyint(static_cast<double>(bytes) / 1024.0)));
}

}  // namespace checks::images
