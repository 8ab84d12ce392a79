// The page facts: one small record per HTML page, collected once in the
// page pass, that the rules comparing a page with other pages read instead
// of the other page's document.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "checks/base/base.h"
#include "core/pool.h"

namespace checks::indexation {

// Kept for every HTML page until the group's last rule resolves: 176 bytes
// of fixed members (beside the 8 of its place in the page map), 4 bytes a
// resource URL, 4 an id and 12 a fragment link, each list sized to fit (the
// texts themselves kept once for the whole crawl in the run's text pool),
// and the pagination links and forms only on the few pages that have them:
// typically 0.3-0.8 KB a page.
struct Facts {
  std::string lang;   // primary language of <html lang>, lower case
  bool tree = false;  // made from a parsed document; the members below only then
  // Resource URLs per kind (img, js, css): distinct, absolute, ascending by
  // text; numbers in the run's text pool.
  std::array<std::vector<uint32_t>, 3> res;
  std::vector<uint32_t> ids;  // CRC-32 of every id and a@name, distinct, ascending
  // A fragment link: its href trimmed, the fragment and the normalised target
  // or "", as numbers in the run's text pool.
  struct Frag {
    uint32_t href, fragment, target;
  };
  std::vector<Frag> frags;
  // What few pages have: rel=next / rel=prev links and GET search forms.
  struct Paging {
    std::vector<std::optional<std::string>> next, prev;      // normalised rel=next / rel=prev targets
    std::optional<std::pair<std::string, bool>> nx;          // first rel=next, and whether an anchor links to it
    std::vector<std::pair<std::string, std::string>> forms;  // GET form action, first named text input
  };
  std::shared_ptr<const Paging> paging;  // null when the page has none of them
  const std::vector<std::optional<std::string>>& next() const { return (paging ? *paging : NO_PAGING).next; }
  const std::vector<std::optional<std::string>>& prev() const { return (paging ? *paging : NO_PAGING).prev; }
  const std::optional<std::pair<std::string, bool>>& nx() const { return (paging ? *paging : NO_PAGING).nx; }
  const std::vector<std::pair<std::string, std::string>>& forms() const { return (paging ? *paging : NO_PAGING).forms; }

 private:
  static const Paging NO_PAGING;
};

// The resource kinds in table order: the src of img and of script
// elements, the href of link elements whose rel holds "stylesheet" in any
// case.
inline constexpr std::array<std::string_view, 3> RES_KINDS = {"img", "js", "css"};

// The facts of page u (d none when the page has no parsed document), their
// URLs and fragments kept in texts.
Facts page_facts(base::Crawl& c, const std::string& u, const base::Document* d, core::text::LockedPool& texts);
// Whether the sorted checksums hold the identifier.
bool has_id(const std::vector<uint32_t>& ids, std::string_view id);

using FactsMap = std::shared_ptr<base::Collected<Facts>>;

}  // namespace checks::indexation
