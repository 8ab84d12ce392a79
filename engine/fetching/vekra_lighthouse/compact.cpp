// The compacted report: a few facts of the run, the categories' scores and,
// per audit, its score, short texts, cut-down details and row count.
#include <algorithm>
#include <vector>

#include "core/errors.h"
#include "core/json_members.h"
#include "core/text.h"
#include "vekra_bodies/vekra_bodies.h"
#include "vekra_lighthouse/vekra_lighthouse.h"

namespace vekra_lighthouse {

namespace {

using core::text::cut;

// A linear search through a fixed array whose size the compiler deduces; used for the DROP and
// SKIP key lists.
template <size_t N>
bool in(const std::string_view (&set)[N], std::string_view k) {
  return std::find(std::begin(set), std::end(set), k) != std::end(set);
}

[[noreturn]] void bad(const std::string& what) {
  throw core::Error("ValueError", "not a Lighthouse result: " + what);
}

// Numbers and booleans are never empty, so a score of 0 or a false survives the places that leave
// out empty values.
bool empty_value(const Json& v) {
  return v.is_null() || (v.is_string() && v.get_ref<const std::string&>().empty()) ||
         (v.is_object() && v.empty()) || (v.is_array() && v.empty());
}

// A member that must be an object when present and not empty.
const Json& object_member(const Json& o, const char* key) {
  // Static, because the function returns a reference: the shared empty object must outlive the
  // call.
  static const Json none = Json::object();
  auto it = o.find(key);
  // Null, "", [] and {} all read as absent. Any other value that is not an object, such as
  // "audits": 5, rejects the whole document.
  if (it == o.end() || empty_value(*it)) return none;
  if (!it->is_object()) bad(std::string(key) + " is not an object");
  return *it;
}

// The member as the table says: absent gives "", present (null too) as it is.
Json text_member(const Json& o, const char* key) {
  auto it = o.find(key);
  return it == o.end() ? Json("") : *it;
}

using core::json::as_text;
using core::json::member;

// The first n characters of a text value; "" for null, absent or empty.
std::string cut_text(const Json& o, const char* key, size_t n) {
  return cut(as_text(member(o, key), core::json::NullText::Empty), n);
}

bool is_type(const Json& v, std::string_view t) {
  if (!v.is_object()) return false;
  auto it = v.find("type");
  return it != v.end() && it->is_string() && it->get_ref<const std::string&>() == t;
}

// The result may be of any type when items is present and not null, so callers check it before
// they count or walk it.
const Json& items_of(const Json& x) {
  static const Json none = Json::array();
  auto it = x.find("items");
  return it == x.end() || it->is_null() ? none : *it;
}

}  // namespace

// Returns the URLs of the deepest path as an array, each cut to 200 characters; an empty object
// gives an empty array. Throws when the chains, a node or a non-empty children member is not an
// object.
Json longest_chain(const Json& chains) {
  if (!chains.is_object()) bad("a network tree's chains is not an object");
  // Depth-first in document order with an explicit stack of (node, depth);
  // `path` holds the URLs from the root to the node being visited.
  std::vector<std::string> best, path;
  struct Frame {
    // Points into the caller's document, which must stay unchanged during the walk.
    const Json* node;
    size_t depth;
  };
  std::vector<Frame> stack;
  // Pushed in reverse so that the first entry is popped first.
  for (auto it = chains.rbegin(); it != chains.rend(); ++it) stack.push_back({&*it, 0});
  while (!stack.empty()) {
    Frame f = stack.back();
    stack.pop_back();
    const Json& node = *f.node;
    if (!node.is_object()) bad("a network tree's node is not an object");
    // Drops what is left of the branch just finished. With path a, b, c and a next node d at depth
    // 1, the path shrinks to a and then becomes a, d.
    path.resize(f.depth);
    auto u = node.find("url");
    // A node without a URL still takes a place as "", otherwise the path length would no longer
    // match the depth.
    path.push_back(u == node.end() || u->is_null() ? std::string() : as_text(*u));
    // Strictly longer, so among chains of equal length the first in document order wins.
    if (path.size() > best.size()) best = path;
    auto kids = node.find("children");
    if (kids == node.end() || empty_value(*kids)) continue;
    if (!kids->is_object()) bad("a network tree's children is not an object");
    for (auto it = kids->rbegin(); it != kids->rend(); ++it) stack.push_back({&*it, f.depth + 1});
  }
  Json out = Json::array();
  for (const auto& u : best) out.push_back(cut(u, 200));
  return out;
}

// Copies a value while bounding its size: strings to 300 characters, arrays to their first 10
// elements, and anything nested deeper than level 10 becomes null. Numbers, booleans and null pass
// unchanged.
Json trim(const Json& v, int depth) {
  if (depth > 10) return nullptr;
  if (v.is_string()) return cut(v.get_ref<const std::string&>(), 300);
  if (v.is_array()) {
    Json out = Json::array();
    size_t n = 0;
    for (const auto& e : v) {
      if (n++ == 10) break;
      out.push_back(trim(e, depth + 1));
    }
    return out;
  }
  if (!v.is_object()) return v;
  // Applies only below the top: nested images and treemaps shrink to their type, while a details
  // object that is itself of such a type is still copied member by member.
  if (depth > 0)
    for (const char* t : {"screenshot", "filmstrip", "treemap-data"})
      if (is_type(v, t)) return Json{{"type", t}};
  // Handled before the general copy, whose depth limit would cut long chains; longest_chain() has
  // no such limit.
  if (is_type(v, "network-tree")) {
    auto c = v.find("chains");
    Json chains = c == v.end() || empty_value(*c) ? Json::object() : *c;
    return Json{{"type", "network-tree"}, {"longest", longest_chain(chains)}};
  }
  Json out = Json::object();
  for (auto it = v.begin(); it != v.end(); ++it)
    if (!in(SKIP, it.key())) out[it.key()] = trim(it.value(), depth + 1);
  return out;
}

// Works on the untrimmed details, so a table of 25 rows counts 25 although trim() keeps only 10 of
// them.
int64_t count_rows(const Json& x) {
  // Lists hold tables directly or inside list sections, whose value may be a
  // list again: followed with a loop, not recursion.
  int64_t total = 0;
  std::vector<const Json*> todo{&x};
  while (!todo.empty()) {
    const Json& v = *todo.back();
    todo.pop_back();
    if (!v.is_object()) continue;
    if (is_type(v, "table") || is_type(v, "opportunity")) {
      const Json& items = items_of(v);
      // Items given as an object count by their members; a string or number counts as no rows.
      total += items.is_array() || items.is_object() ? static_cast<int64_t>(items.size()) : 0;
      continue;
    }
    if (!is_type(v, "list")) continue;
    const Json& items = items_of(v);
    if (!items.is_array()) continue;
    for (const auto& e : items) {
      if (!e.is_object()) continue;
      if (is_type(e, "table") || is_type(e, "opportunity")) {
        todo.push_back(&e);
      } else if (is_type(e, "list-section")) {
        // The section's value goes back on the work list, where a table is counted, a nested list
        // is opened and anything else is ignored.
        auto val = e.find("value");
        if (val != e.end()) todo.push_back(&*val);
      }
    }
  }
  return total;
}

// Throws when the document, an audit that is not dropped, a category or a non-empty container
// member has the wrong type, so a file that is no report is not stored as an empty one.
Json compact(const Json& lhr) {
  if (!lhr.is_object()) bad("the document is not an object");
  Json audits_out = Json::object();
  const Json& audits = object_member(lhr, "audits");
  for (auto it = audits.begin(); it != audits.end(); ++it) {
    if (in(DROP, it.key())) continue;
    const Json& a = it.value();
    if (!a.is_object()) bad("audit " + it.key() + " is not an object");
    Json entry = Json::object();
    // Leaves out empty values to keep the entry small: a reader must take a missing key as null or
    // empty. A score of 0 is written.
    auto put = [&](const char* k, Json v) {
      if (!empty_value(v)) entry[k] = std::move(v);
    };
    put("s", member(a, "score"));
    put("n", member(a, "numericValue"));
    put("d", cut_text(a, "displayValue", 200));
    put("m", member(a, "scoreDisplayMode"));
    put("e", cut_text(a, "errorMessage", 200));
    Json w = Json::array();
    if (auto ws = a.find("warnings"); ws != a.end() && ws->is_array())
      for (const auto& x : *ws) {
        if (w.size() == 3) break;
        w.push_back(cut(as_text(x), 200));
      }
    put("w", std::move(w));
    auto d = a.find("details");
    const bool has_details = d != a.end() && !empty_value(*d);
    // The emptiness test inside put() runs after trimming, so details whose members were all
    // skipped leave no "x" either.
    put("x", has_details ? trim(*d, 0) : Json::object());
    const int64_t rows = has_details ? count_rows(*d) : 0;
    // Zero rows become null, which put() leaves out; "c" is therefore present only when it is
    // above 0.
    put("c", rows ? Json(rows) : Json());
    // Stored even when the entry is empty, so the audit's name still shows that it was in the
    // report.
    audits_out[it.key()] = std::move(entry);
  }
  Json cats = Json::object();
  const Json& categories = object_member(lhr, "categories");
  for (auto it = categories.begin(); it != categories.end(); ++it) {
    if (!it.value().is_object()) bad("category " + it.key() + " is not an object");
    // Unlike an audit's score, a null category score is kept, so the category stays visible
    // without a score.
    cats[it.key()] = member(it.value(), "score");
  }
  Json warn = Json::array();
  if (auto rw = lhr.find("runWarnings"); rw != lhr.end()) {
    // Null is refused, while an absent member or another value that is not an array just gives an
    // empty list.
    if (rw->is_null()) bad("runWarnings is null");
    if (rw->is_array())
      for (const auto& x : *rw) {
        if (warn.size() == 5) break;
        warn.push_back(cut(as_text(x), 200));
      }
  }
  Json final_ = Json("");
  // The displayed address wins unless it is empty; then finalUrl is taken as it stands, or "" when
  // that is absent too. The main document address below has no such second source.
  if (auto fd = lhr.find("finalDisplayedUrl"); fd != lhr.end() && !empty_value(*fd)) final_ = *fd;
  else final_ = text_member(lhr, "finalUrl");
  Json main_ = Json("");
  if (auto md = lhr.find("mainDocumentUrl"); md != lhr.end() && !empty_value(*md)) main_ = *md;
  const Json& settings = object_member(lhr, "configSettings");
  Json out = Json::object();
  out["v"] = text_member(lhr, "lighthouseVersion");
  out["requested"] = text_member(lhr, "requestedUrl");
  out["final"] = std::move(final_);
  out["main"] = std::move(main_);
  out["ff"] = text_member(settings, "formFactor");
  out["cats"] = std::move(cats);
  out["a"] = std::move(audits_out);
  out["warn"] = std::move(warn);
  return out;
}

// Takes the caller's packer, so one packer can serve many reports; the overload below needs none
// and packs a single frame at LEVEL.
std::string stored_form(const Json& compacted, vekra_bodies::FramePacker& packer) {
  return packer.pack(core::json::dumps(compacted));
}

std::string stored_form(const Json& compacted) {
  return vekra_bodies::pack_frame(core::json::dumps(compacted), LEVEL);
}

}  // namespace vekra_lighthouse
