/*
 * Turns a page's markup into JSON-LD blocks, walks over JSON objects and a set of type names. The
 * blocks are shared through per_document, so jsonld() and read_types work from one parse. nodes()
 * and top() report objects to a callback that can stop them, and their list forms are built on
 * that; the listed pointers lead into the walked value, which must outlive them unchanged.
 * read_types runs one of the two walks over each readable block, then scans the element list for
 * microdata and RDFa, gathering the names from all three into one set.
 */
#include <algorithm>

#include "checks/base/structured.h"

#include "checks/base/crawl.h"
#include "checks/base/walk.h"
#include "checks/base/xpath.h"
#include "core/regex.h"
#include "core/text.h"

namespace checks::base {

namespace tx = core::text;
using core::Json;

namespace {
std::vector<Block> read_jsonld(const core::html::Document& d) {
  // Each end is matched on its own, so a script that opens an HTML comment and never closes it
  // still leaves bare JSON.
  static const core::regex::Regex COMMENT(R"(^\s*<!--|-->\s*$)");
  std::vector<Block> out;
  for (const auto& s : xpath(d, "//script[translate(@type,'APLICTONJSD','aplictonjsd')='application/ld+json']")) {
    const std::string raw = tx::strip(s.text_content());
    const std::string text = tx::strip(COMMENT.sub(raw, ""));
    Block b;
    try {
      b.value = core::json::parse(text);
      out.push_back(std::move(b));
      continue;
    } catch (const std::exception&) {
    }
    try {
      b.value = core::json::parse_lenient(text);
      b.note = std::string(CONTROL);
    } catch (const std::exception& e) {
      // A failed script still yields a block. A script holding a literal null has the same value,
      // and its empty note tells the two apart.
      b.value = nullptr;
      b.note = "JSON-LD does not parse: " + tx::cut(e.what(), 80);
    }
    out.push_back(std::move(b));
  }
  return out;
}

}  // namespace

std::vector<Block> jsonld(const core::html::Document& d) { return *jsonld_blocks(d); }

// Several rules of several groups read a page's JSON-LD: parsed once per page.
std::shared_ptr<const std::vector<Block>> jsonld_blocks(const core::html::Document& d) {
  return per_document<std::shared_ptr<const std::vector<Block>>>(
      d, "base:jsonld", [&] { return std::make_shared<const std::vector<Block>>(read_jsonld(d)); });
}

bool nodes(const Json& x, const NodeFn& fn, bool with_context) {
  std::vector<const Json*> stack{&x};
  while (!stack.empty()) {
    const Json* v = stack.back();
    stack.pop_back();
    if (v->is_object()) {
      if (!fn(*v)) return false;
      // Members go on the stack last to first, so the first written is popped next and its whole
      // subtree is done before its sibling: for members a and b, b is pushed, then a, and a is
      // read first.
      for (auto it = v->rbegin(); it != v->rend(); ++it) {
        if (!with_context && it.key() == "@context") continue;
        if (it->is_object() || it->is_array()) stack.push_back(&*it);
      }
    } else if (v->is_array()) {
      for (auto it = v->rbegin(); it != v->rend(); ++it)
        if (it->is_object() || it->is_array()) stack.push_back(&*it);
    }
  }
  return true;
}

std::vector<const Json*> nodes(const Json& x) {
  std::vector<const Json*> out;
  nodes(x, [&](const Json& o) {
    out.push_back(&o);
    return true;
  });
  return out;
}

bool top(const Json& x, const NodeFn& fn) {
  auto item = [&](const Json& it) {
    if (!it.is_object()) return true;
    auto g = it.find("@graph");
    // A null @graph counts as none, so such an item is reported itself; a text @graph counts as
    // present, so without an @type the item yields nothing.
    const Json* graph = g == it.end() || g->is_null() ? nullptr : &*g;
    if (graph && graph->is_array()) {
      for (const auto& e : *graph)
        if (e.is_object() && !fn(e)) return false;
    } else if (graph && graph->is_object()) {
      if (!fn(*graph)) return false;
    }
    if (it.contains("@type") || !graph) return fn(it);
    return true;
  };
  if (x.is_array()) {
    for (const auto& e : x)
      if (!item(e)) return false;
    return true;
  }
  return item(x);
}

std::vector<const Json*> top(const Json& x) {
  std::vector<const Json*> out;
  top(x, [&](const Json& o) {
    out.push_back(&o);
    return true;
  });
  return out;
}

namespace {

std::string after_last(std::string_view s, char sep) {
  const size_t p = s.rfind(sep);
  return std::string(p == std::string_view::npos ? s : s.substr(p + 1));
}


std::set<std::string> read_types(const core::html::Document& d, bool top_only) {
  std::set<std::string> out;
  auto take = [&](const Json& o) {
    auto t = o.find("@type");
    if (t == o.end()) return true;
    auto one = [&](const Json& v) {
      if (v.is_string()) out.insert(after_last(v.get_ref<const std::string&>(), '/'));
    };
    if (t->is_array())
      for (const auto& e : *t) one(e);
    else
      one(*t);
    return true;
  };
  const auto blocks = jsonld_blocks(d);
  for (const auto& b : *blocks) {
    if (b.value.is_null()) continue;
    if (top_only) top(b.value, take);
    else nodes(b.value, take);
  }
  // Microdata, //*[@itemscope]/@itemtype (the top items only:
  // [not(@itemprop)]), and RDFa, //*[@typeof]/@typeof (the top ones only: no
  // ancestor with typeof), in one pass over the element list.
  const auto e = elements(d);
  uint32_t rdfa_below = 0;  // the elements before this position lie inside an element with typeof
  for (uint32_t i = 0; i < e->all.size(); ++i) {
    const Node el = e->all[i];
    if (el.has("itemscope") && !(top_only && el.has("itemprop")))
      if (const auto v = el.attr("itemtype"))
        for (const auto& tok : tx::split(*v)) out.insert(after_last(tx::rstrip(tok, "/"), '/'));
    if (const auto v = el.attr("typeof")) {
      if (!top_only || i >= rdfa_below)
        for (const auto& tok : tx::split(*v)) out.insert(after_last(tok, ':'));
      // e->end[i] is the position just past the element's subtree. With typeof at position 4 and
      // end 7, positions 5 and 6 are nested and 7 may be top again. A nested typeof leaves the
      // mark alone, as its subtree ends within the outer one.
      if (i >= rdfa_below) rdfa_below = e->end[i];
    }
  }
  out.erase(std::string());
  return out;
}
}  // namespace

// Both groups of structured data read a page's types: gathered once per page.
std::set<std::string> types(const core::html::Document& d, bool top_only) {
  // The two readings differ, so each needs a key of its own.
  return per_document<std::set<std::string>>(d, top_only ? "base:types-top" : "base:types",
                                             [&] { return read_types(d, top_only); });
}

}  // namespace checks::base
