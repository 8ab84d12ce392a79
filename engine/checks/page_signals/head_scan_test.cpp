// Where the raw-HTML scan lands head elements, and what it says ended the
// head early.
#include <gtest/gtest.h>

#include "checks/page_signals/head_scan.h"

namespace ps = checks::page_signals;

namespace {

bool is_desc(std::string_view tag, const checks::base::Attrs& a) { return checks::base::is_desc(tag, a); }

// landed returns a sorted set, so regions come in alphabetical order and once each: a description
// in the head and one after it give "after-head,head". No description gives an empty string.
std::string regions(const ps::HeadScan& s) {
  std::string out;
  for (const auto& r : s.landed(is_desc)) out += (out.empty() ? "" : ",") + r;
  return out;
}

}  // namespace

// Each row places the description behind the markup under test, so its region shows whether the
// head was still open there. With the description first and a p after it, the meta opens the head
// by itself and lands in "head", and the p then ends it.
TEST(HeadScan, LandingPlacesAndWhatEndedTheHead) {
  const std::string D = "<meta name=description content=x>";
  struct Case {
    std::string html;
    std::string landed;     // regions of the meta description
    std::string closed_by;
  } cases[] = {
      {"<!doctype html><html><head><title>t</title>" + D + "</head><body>b</body></html>", "head", ""},
      {"<html><head><div>x</div>" + D + "</head><body></body></html>", "body", "<div>"},
      {"<html><head>words" + D + "</head></html>", "body", "text"},
      {"<html><head><noscript><img src=p></noscript>" + D + "</head></html>", "body", "<img> inside <noscript>"},
      {"<html><head><noscript>Turn on scripts</noscript>" + D + "</head></html>", "body", "text inside <noscript>"},
      {"<html><head><noscript><link rel=stylesheet href=s></noscript>" + D + "</head></html>", "head", ""},
      {"<html><head></head>" + D + "<body></body></html>", "after-head", ""},
      {"<html><head></head><body>" + D + "</body></html>", "body", ""},
      {D + "<p>text</p>", "head", "<p>"},
      {"<p>first</p>" + D, "body", "<p>"},
      {"<HTML><HEAD><META NAME=\"Description\" CONTENT=x></HEAD></HTML>", "head", ""},
      {"<html><head><meta name=\"&#100;escription\" content=x></head></html>", "head", ""},
      {"<html><head><script>if (a < b) document.write('<div>')</script>" + D + "</head></html>", "head", ""},
      {"<html><head><template><div>t</div></template><!-- <p> -->" + D + "</head></html>", "head", ""},
      {"<html><head>\n  \t" + D + "</head></html>", "head", ""},
      {"<html><head><body>" + D, "body", "<body>"},
      {"<html><head><title>a < b</title>" + D + "</head></html>", "head", ""},
      {"<html><head>" + D + "</head><head>" + D + "</head></html>", "after-head,head", ""},
      {"", "", ""},
      {"<", "", "text"},
      {"<html><head><meta name=description content='unterminated", "head", ""},
  };
  for (const auto& c : cases) {
    ps::HeadScan s = ps::scan_head(c.html);
    // The markup is printed on failure because the rows have no names.
    EXPECT_EQ(regions(s), c.landed) << c.html;
    EXPECT_EQ(s.closed_by, c.closed_by) << c.html;
  }
}

// No time is measured: work that grew with the square of the input would show only as a very slow
// run.
TEST(HeadScan, LongInputsStayLinear) {
  std::string html = "<html><head>";
  for (int i = 0; i < 200000; ++i) html += "<link rel=x href=y>";
  // Ends the head after 200000 links; the spans that follow are all recorded in the body, which
  // exercises both modes at length.
  html += "<div>";
  for (int i = 0; i < 200000; ++i) html += "<span>";
  ps::HeadScan s = ps::scan_head(html);
  EXPECT_EQ(s.closed_by, "<div>");
  // 1 + 200000 + 1 + 200000. The html tag is missing from the sum because before_html consumes it
  // without recording an event.
  EXPECT_EQ(s.events.size(), 400002u);  // head, links, div, spans
}
