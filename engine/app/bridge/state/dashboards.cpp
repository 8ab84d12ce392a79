// The dashboards list: at most MAX_DASHBOARDS dashboards of at most 40
// blocks each, every one cleaned before anything is written.
#include <cmath>
#include <filesystem>
#include <string>

#include "app/bridge/base/base.h"
#include "app/bridge/base/constants.h"
#include "app/bridge/state/app_state.h"
#include "app/bridge/state/values.h"
#include "core/errors.h"
#include "core/text.h"

namespace bridge {

using core::Json;
using namespace app_state;
namespace fs = std::filesystem;

namespace {

// Blocks past this number are dropped without an error, whereas too many dashboards refuse the
// whole put.
constexpr size_t MAX_BLOCKS = 40;

// A block's size: 2 when left empty, a number cut toward zero, a text that
// spells a whole number; anything else fails the put.
long long block_size(const Json* v) {
  if (!v || empty_value(*v)) return 2;
  if (v->is_boolean()) return 1;
  if (v->is_number_integer()) {
    // A larger unsigned number does not fit a long long and would come out negative.
    if (v->is_number_unsigned() && v->get<unsigned long long>() > 0x7fffffffffffffffULL)
      throw core::Error("ValueError", "a block size is too large: " + core::json::dumps(*v));
    return v->get<long long>();
  }
  if (v->is_number_float()) {
    double d = v->get<double>();
    // The limit lies just under 2^63, about 9.22e18. Casting a NaN, an infinity or a number beyond
    // the range is undefined, so this check must stay ahead of the cast.
    if (!std::isfinite(d) || std::fabs(d) > 9.2e18)
      throw core::Error("ValueError", "a block size is too large: " + core::json::dumps(*v));
    // 2.9 gives 2 and -2.9 gives -2.
    return static_cast<long long>(std::trunc(d));
  }
  // Text that does not parse as a whole number falls through to the error below.
  if (v->is_string())
    if (auto n = core::text::parse_int(v->get_ref<const std::string&>())) return *n;
  throw core::Error("ValueError", "a block size must be a whole number, not " + core::json::dumps(*v));
}

Json block(const Json& in) {
  if (!in.is_object() || !in.contains("b"))
    throw core::Error("KeyError", "every dashboard block must be an object with a b member");
  Json out = Json::object();
  out["b"] = text_cut(in["b"], 40);
  out["size"] = block_size(member(in, "size"));
  // The group member is left out, not stored empty, when none was given.
  if (given(in, "group")) out["group"] = text_cut(in["group"], 200);
  return out;
}

Json dashboard(const Json& in) {
  if (!in.is_object() || !in.contains("id"))
    throw core::Error("KeyError", "every dashboard must be an object with an id");
  Json out = Json::object();
  out["id"] = text_cut(in["id"], 40);
  out["name"] = given(in, "name") ? text_cut(in["name"], 60) : std::string("My dashboard");
  Json blocks = Json::array();
  if (const Json* b = member(in, "blocks"); b && !empty_value(*b)) {
    if (!b->is_array()) throw core::Error("TypeError", "a dashboard's blocks must be a JSON array");
    for (const auto& e : *b) blocks.push_back(block(e));  // every block is checked, also past the 40th
  }
  // The cut follows the checks: of 45 good blocks the first 40 stay, but a bad 45th still fails
  // the put.
  if (blocks.size() > MAX_BLOCKS) blocks.erase(blocks.begin() + MAX_BLOCKS, blocks.end());
  out["blocks"] = std::move(blocks);
  return out;
}

}  // namespace

// A put cleans the whole list before writing, so one bad dashboard throws and leaves the stored
// record as it was. Every action then answers from the record on disk, a put included, and with an
// empty list when there is none.
Json dashboards(const std::string& action, const std::string& body) {
  const fs::path path = fs::path(ctx().RUNS) / "_dashboards.json";
  if (action == "put") {
    Json given = core::json::parse(body);
    if (!given.is_array() || given.size() > static_cast<size_t>(MAX_DASHBOARDS))
      throw core::ExitRequest(std::to_string(MAX_DASHBOARDS) + " dashboards at most");
    Json list = Json::array();
    for (const auto& d : given) list.push_back(dashboard(d));
    write_record(path, list);
  }
  if (auto stored = read_record(path)) return *stored;
  return Json::array();
}

}  // namespace bridge
