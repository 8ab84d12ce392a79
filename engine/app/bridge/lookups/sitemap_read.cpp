// Sitemap reading: a queue of sitemap addresses read file by file, indexes
// followed breadth-first, through the caller's paced fetch.
#include <algorithm>
#include <deque>
#include <unordered_set>

#include "app/bridge/lookups/net.h"
#include "app/bridge/lookups/site_lookups.h"
#include "core/gzip.h"
#include "core/regex.h"
#include "core/text.h"

namespace bridge {

using core::Json;

namespace {

constexpr size_t MAX_FILES = 25;

const core::regex::Regex& loc_pattern() {
  static const core::regex::Regex re(R"(<loc>\s*([^<\s]+)\s*</loc>)");
  return re;
}

}  // namespace

SitemapReading read_sitemaps(std::vector<std::pair<std::string, std::string>> start, const Fetch& fetch) {
  SitemapReading out;
  std::deque<std::pair<std::string, std::string>> queue(start.begin(), start.end());
  std::unordered_set<std::string> seen;
  // The limit counts rows in out.files, so a repeated address, or a usual address answered with
  // 404 or 410, uses up none of the 25 places.
  while (!queue.empty() && out.files.size() < MAX_FILES) {
    // The pair is moved into locals first because pop_front destroys the element that front()
    // refers to.
    auto [u, src] = std::move(queue.front());
    queue.pop_front();
    if (!seen.insert(u).second) continue;
    Json row = {{"url", u}, {"from", src}, {"status", nullptr}, {"urls", 0}, {"index", false}};
    Fetched got;
    try {
      got = fetch(u);
    } catch (const core::Error& e) {
      // A timeout ends the whole reading, and what is still queued is counted as unread below.
      // Other errors cost only the one file.
      if (lookups::timed_out(e)) {
        row["error"] = "timed out";
        out.files.push_back(std::move(row));
        out.timed_out = true;
        break;
      }
      row["error"] = e.kind();
      out.files.push_back(std::move(row));
      continue;
    }
    row["status"] = got.status;
    if (got.url != u) row["final"] = got.url;
    if (got.status != 200) {
      // The usual addresses are guesses, so a 404 or 410 there leaves no row, while the same
      // answer for an address from another source is reported.
      if (!(src == "usual address" && (got.status == 404 || got.status == 410))) out.files.push_back(std::move(row));
      continue;
    }
    std::string data = std::move(got.body);
    // The two gzip magic bytes decide, not the address or the content type, so a plain body under
    // a .gz name is read as it is.
    if (data.size() >= 2 && data[0] == '\x1f' && data[1] == '\x8b') {
      try {
        data = core::gzip::gunzip_head(data, SITEMAP_INFLATE_MAX);
      } catch (const core::Error&) {
        row["error"] = "not readable gzip";
        out.files.push_back(std::move(row));
        continue;
      }
    }
    std::string text = lookups::utf8_text(std::move(data));
    const std::string head = core::text::lower(std::string_view(text).substr(0, core::text::cut_offset(text, 3000)));
    if (head.find("<sitemapindex") != std::string::npos) {
      row["index"] = true;
      long long n = 0;
      for (const auto& m : loc_pattern().finditer(text)) {
        ++n;
        // An address still waiting in the queue is not in seen yet and may be queued twice; the
        // insert at the top of the loop drops the second one.
        std::string l = core::text::html_unescape(m.view(1));
        if (!seen.count(l)) queue.emplace_back(std::move(l), "index " + u);
      }
      row["urls"] = n;
    } else if (head.find("<urlset") != std::string::npos) {
      // Counted as the pattern goes: a URL set's addresses are never kept.
      long long n = 0;
      for (size_t pos = 0;;) {
        const auto m = loc_pattern().search(text, pos);
        if (!m) break;
        ++n;
        // A match is never empty, so the position moves forward each time and the loop ends.
        pos = static_cast<size_t>(m->end());
      }
      row["urls"] = n;
      out.total += n;
    } else {
      row["error"] = "not an XML sitemap";
    }
    out.files.push_back(std::move(row));
    out.got.push_back(u);
    // Once one guess has been read, the other guesses leave the queue, so they are neither fetched
    // nor counted as unread.
    if (src == "usual address")
      std::erase_if(queue, [](const auto& p) { return p.second == "usual address"; });
  }
  for (const auto& [a, s] : queue)
    if (!seen.count(a)) ++out.unread;
  // A timeout on the very last address also sets this, although the queue is then empty.
  out.capped = out.timed_out || !queue.empty();
  return out;
}

}  // namespace bridge
