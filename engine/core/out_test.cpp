/*
 * Redirects the line writer into memory and compares the exact bytes written, along with the lines
 * the tee hook received.
 */
#include "core/out.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace out = core::out;

namespace {
// Captures what the line writer prints into a memory stream.
struct Capture {
  char* buf = nullptr;
  size_t len = 0;
  // buf and len are declared first, so their own initialisers cannot overwrite what open_memstream
  // stores through these pointers.
  std::FILE* f = open_memstream(&buf, &len);
  std::vector<std::string> teed;
  Capture() {
    out::set_stream(f);
    out::set_tee([this](std::string_view l) { teed.emplace_back(l); });
  }
  std::string text() {
    // buf and len are only brought up to date by a flush or a close.
    std::fflush(f);
    return std::string(buf, len);
  }
  ~Capture() {
    // Stream and hook are detached before the object they point into goes. The buffer is freed
    // last, as fclose still uses it and leaves it to the caller.
    out::set_stream(nullptr);
    out::set_tee({});
    std::fclose(f);
    free(buf);
  }
};
}  // namespace

TEST(Out, EveryLineKind) {
  Capture c;
  out::step(2, 3, "rendering");
  out::tag("URL", {"200", "https://a.test/x\ty", "line\nbreak"});
  out::tag_text("RUN", "site.test-2026");
  // CR and LF each become a space, hence the two spaces expected below.
  out::info("left out:\r\nnothing");
  out::result(core::Json{{"ok", true}, {"n", 1.0}});
  out::answer(core::Json::array({"\xC3\xA9"}));
  EXPECT_EQ(c.text(),
            "STEP 2/3 rendering\n"
            "@URL\t200\thttps://a.test/x y\tline break\n"
            "@RUN site.test-2026\n"
            "  left out:  nothing\n"
            "RESULT {\"ok\": true, \"n\": 1.0}\n"
            "[\"\\u00e9\"]\n");
  ASSERT_EQ(c.teed.size(), 6u);
  EXPECT_EQ(c.teed[0], "STEP 2/3 rendering");
}

TEST(Out, RelayedLinesKeepTheirTabs) {
  Capture c;
  out::line("@PAGE\thttps://a.test/\t200");
  out::line("  two\r\nlines");
  EXPECT_EQ(c.text(), "@PAGE\thttps://a.test/\t200\n  two  lines\n");
}
