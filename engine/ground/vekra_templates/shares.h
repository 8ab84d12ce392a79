// A ticket's share of its page group, as every screen and file gives it:
// of the group's pages, those its check flagged, each page once. A flagged
// URL that is no page of the group (a style sheet, a script, an image that
// a check of every response flags beside the pages) counts in neither, so
// the share never passes the whole.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vekra_templates {

// Fed each finding whose URL is a page of a group (`page`: the caller's
// number for the page, the same for each of its findings).
class GroupShares {
 public:
  void add(std::string_view check, std::string_view group, uint64_t page);
  // The group's pages that check flagged.
  int64_t flagged(std::string_view check, std::string_view group) const;
  // flagged / pages; none when either is 0.
  std::optional<double> share(std::string_view check, std::string_view group, double pages) const;

 private:
  static std::string key(std::string_view check, std::string_view group);
  std::unordered_map<std::string, std::vector<uint64_t>> pages_;  // check and group -> pages, as added
  mutable std::unordered_map<std::string, int64_t> counted_;     // check and group -> distinct pages
};

}  // namespace vekra_templates
