#include "app/bridge/dispatch/dispatch.h"

#include <gtest/gtest.h>

#include "core/errors.h"
#include "vekra_access/vekra_access.h"

using bridge::dispatch::routes;
using core::Json;

TEST(Dispatch, BodyForms) {
  using namespace bridge::dispatch;
  EXPECT_EQ(parse_body_json(""), Json::object());
  EXPECT_THROW(parse_body_json("  \n"), core::json::ParseError);
  EXPECT_EQ(parse_body_json("[1]"), Json::array({1}));
  EXPECT_EQ(parse_body_json_or_empty(" \n\t"), Json::object());
  EXPECT_EQ(parse_body_json_or_empty(" {\"a\": 1} "), Json({{"a", 1}}));
}

// The words whose operation is still missing from this build. The list keeps
// the gap visible; it shrinks as operations are connected in handlers.cpp.
TEST(Dispatch, UnbuiltWordsAreListed) {
  std::vector<std::string> unbuilt;
  for (const auto& r : routes())
    if (!r.handler) unbuilt.push_back(r.word);
  std::string list;
  for (const auto& w : unbuilt) list += w + " ";
  RecordProperty("unbuilt", list);
  std::cout << unbuilt.size() << " words not built yet: " << list << "\n";
  EXPECT_EQ(bridge::dispatch::not_built(*bridge::dispatch::find_route("tools")),
            "tools is not in this build yet: it needs the tool installer.");
}

// One version: the crawler names itself with the version the build defines,
// the one the run logs and the window show.
TEST(Dispatch, TheCrawlerSaysTheBuildsVersion) {
  EXPECT_EQ(vekra_access::CRAWLER_VERSION, std::string_view(VEKRA_VERSION));
  EXPECT_EQ(vekra_access::CRAWLER_UA.rfind(std::string("VekraBot/") + VEKRA_VERSION + " ", 0), 0u);
}
