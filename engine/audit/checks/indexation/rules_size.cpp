// HTML pages over 2 MB and what lies past that cut, and large scripts and
// style sheets.
#include "checks/indexation/run_state.h"

#include <cstring>
#include "checks/base/base.h"
#include "core/html_memory.h"
#include "core/text.h"

namespace checks::indexation {

using core::regex::DOTALL;
using core::regex::IGNORECASE;
using core::regex::Regex;

std::string past_cut_text(std::string_view raw, size_t cut) {
  if (raw.size() <= cut) return "";
  const std::string head = core::text::valid_utf8(raw.substr(0, cut));
  std::string tail = core::text::valid_utf8(raw.substr(cut));

  // A comment open at the cut: the tail starts inside it. The last of a
  // marker is found from the end by its first byte (memrchr), not by a
  // comparison at every position of the megabytes before it.
  auto last = [](std::string_view s, std::string_view m) -> long long {
    if (m.empty() || s.size() < m.size()) return m.empty() ? static_cast<long long>(s.size()) : -1;
    for (size_t limit = s.size() - m.size() + 1; limit > 0;) {
      const void* p = memrchr(s.data(), m[0], limit);
      if (!p) return -1;
      const auto at = static_cast<size_t>(static_cast<const char*>(p) - s.data());
      if (s.compare(at, m.size(), m) == 0) return static_cast<long long>(at);
      limit = at;
    }
    return -1;
  };
  if (last(head, "<!--") > last(head, "-->")) {
    size_t e = tail.find("-->");
    tail = e == std::string::npos ? std::string() : tail.substr(e + 3);
  }
  // A script or style element open at the cut.
  const std::string low = core::text::lower(head);
  for (std::string_view tag : {"script", "style"}) {
    if (last(low, "<" + std::string(tag)) > last(low, "</" + std::string(tag))) {
      Regex close("</" + std::string(tag) + R"(\s*>)", IGNORECASE);
      auto m = close.search(tail);
      tail = m ? tail.substr(m->end()) : std::string();
    }
  }
  static const Regex COMMENT(R"(<!--.*?(-->|$))", DOTALL);
  static const Regex LINKS(R"(<a\b[^>]*\bhref)", IGNORECASE);
  static const Regex CANON(R"(<link\b[^>]*rel=["']?canonical)", IGNORECASE);
  static const Regex LDJSON(R"(application/ld\+json)", IGNORECASE);
  static const Regex CODE(R"(<(script|style)\b.*?(</\1\s*>|$))", IGNORECASE | DOTALL);
  static const Regex TAG(R"(<[^>]*>)");
  tail = COMMENT.sub(tail, " ");
  std::vector<std::string> items;
  if (LINKS.search(tail)) items.push_back("links");
  if (CANON.search(tail)) items.push_back("the canonical");
  if (LDJSON.search(tail)) items.push_back("structured data");
  // The shown text's characters with its white space runs as one space:
  // counted in place, as the words of a tail of megabytes would each be a
  // string of their own (some 200 MB for a page of 24 MB).
  const size_t n = core::text::joined_words_length(TAG.sub(CODE.sub(tail, " "), " "));
  if (n > 200) items.push_back(core::text::group_thousands(static_cast<int64_t>(n)) + " characters of text");
  if (items.empty()) return "";
  std::string out = "past the first 2MB: ";
  for (size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + items[i];
  return out;
}

void size_rules(RunState& x) {
  auto& c = x.c;
  // IN-038: what a search engine may not see past the first 2 MB. A page
  // whose tail the patterns cannot read within their limits is not
  // checkable; the rest of the crawl is still judged.
  {
    // A page too large for the checks to read element by element (its tree
    // or scan reached its bound) says so in its finding: the page pass that
    // parses every page has run when the result is made.
    struct Large {
      std::string url;
      std::string detail;  // the page's size, and what lies past the cut
      bool past = false;   // something lies there
    };
    std::vector<Large> large;
    int64_t unkept = 0, unread = 0;
    for (const auto& u : x.allhtml) {
      const auto r = c.resp(u);
      int64_t size = r ? r->size : 0;
      if (size <= static_cast<int64_t>(CUT)) continue;
      auto raw = c.raw(u);
      if (!raw) {
        ++unkept;
        continue;
      }
      std::string what;
      try {
        what = past_cut_text(*raw, CUT);
      } catch (const core::Error&) {
        ++unread;
        continue;
      }
      large.push_back({u, "HTML " + core::text::group_thousands(size) + " bytes" + (what.empty() ? "" : ", " + what),
                       !what.empty()});
    }
    std::string needs = "responses + raw HTML";
    if (unkept)
      needs += " (" + std::to_string(unkept) +
               " pages over 2MB whose body was not kept: what sits past 2MB is unknown)";
    if (unread)
      needs += " (" + std::to_string(unread) + " pages over 2MB whose markup past 2MB could not be read)";
    const int64_t judged = static_cast<int64_t>(x.allhtml.size()) - unkept - unread;
    x.R["IN-038"] = base::later(
        c, [&c, large = std::move(large), judged, nc = unkept + unread, needs = std::move(needs)]() -> ResultValue {
          std::vector<Finding> f;
          for (const Large& p : large) {
            const auto id = c.id_of(p.url);
            const bool cut = id && c.cut_at_bound(*id);
            const bool capped = id && c.depth_capped(*id);
            if (!p.past && !cut && !capped) continue;
            std::string detail = p.detail;
            if (cut) {
              detail += "; too many elements to check one by one: past its first " +
                        core::text::group_thousands(static_cast<int64_t>(base::SCAN_EVENTS)) + " elements or " +
                        std::to_string(core::html::tree_memory_bound() >> 20) +
                        " MB of parsed tree, the checks read its markup as text";
            }
            if (capped) detail += "; " + base::depth_capped_note();
            f.push_back(finding(p.url, std::move(detail)));
          }
          return result(std::move(f), judged, nc, needs);
        });
  }
  // IN-089: internal scripts and style sheets over 2 MB.
  {
    static const Regex CODE_TYPE("(javascript|css)");
    std::vector<Finding> f;
    int64_t judged = 0;
    for (const base::UrlId id : x.resp_ids) {
      if (!x.is_internal(id)) continue;
      const std::string& u = c.url_of(id);
      const auto r = c.resp(id);
      if (!CODE_TYPE.search(r->ctype)) continue;
      ++judged;
      if (r->size > static_cast<int64_t>(CUT))
        f.push_back(finding(u, std::string(r->ctype) + " " + core::text::group_thousands(r->size) + " bytes"));
    }
    x.R["IN-089"] = result(std::move(f), judged, 0, "responses");
  }
}

}  // namespace checks::indexation
