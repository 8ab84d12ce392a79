#include "checks/base/xpath.h"
#include "checks/base/xpath_plain.h"

#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "checks/base/text.h"
#include "checks/base/walk.h"
#include "core/errors.h"
#include "core/regex.h"
#include "core/text.h"

namespace checks::base {

namespace {

constexpr const char* RE_NS = "http://exslt.org/regular-expressions";

struct CompFree {
  void operator()(xmlXPathCompExpr* c) const { xmlXPathFreeCompExpr(c); }
};
struct ObjFree {
  void operator()(xmlXPathObject* o) const { xmlXPathFreeObject(o); }
};
struct CtxFree {
  void operator()(xmlXPathContext* c) const { xmlXPathFreeContext(c); }
};

void silent(void*, const char*, ...) {}
void silent_structured(void*, xmlErrorPtr) {}

xmlXPathCompExpr* compiled(std::string_view expr) {
  thread_local std::unordered_map<std::string, std::unique_ptr<xmlXPathCompExpr, CompFree>> cache;
  std::string key(expr);
  auto it = cache.find(key);
  if (it != cache.end()) return it->second.get();
  // libxml2 would print its own message; the caller gets ours.
  xmlSetGenericErrorFunc(nullptr, silent);
  xmlSetStructuredErrorFunc(nullptr, silent_structured);
  const std::string full = core::html::full_depth_xpath(key);
  xmlXPathCompExpr* c = xmlXPathCompile(reinterpret_cast<const xmlChar*>(full.c_str()));
  if (!c) throw core::Error("XPathSyntaxError", "invalid expression: " + key);
  if (cache.size() > 4096) cache.clear();
  return cache.emplace(key, std::unique_ptr<xmlXPathCompExpr, CompFree>(c)).first->second.get();
}

const core::regex::Regex& regex_for(const std::string& pattern, bool icase) {
  thread_local std::unordered_map<std::string, std::unique_ptr<core::regex::Regex>> cache;
  std::string key = (icase ? "i:" : "c:") + pattern;
  auto it = cache.find(key);
  if (it != cache.end()) return *it->second;
  auto re = std::make_unique<core::regex::Regex>(pattern, icase ? core::regex::IGNORECASE : core::regex::NONE);
  if (cache.size() > 1024) cache.clear();
  return *cache.emplace(key, std::move(re)).first->second;
}

// The message of a match limit that re:test met during this thread's
// current evaluation; empty when none.
std::string& limit_error() {
  thread_local std::string message;
  return message;
}

std::string pop_string(xmlXPathParserContext* ctxt) {
  xmlChar* s = xmlXPathPopString(ctxt);
  std::string out = s ? reinterpret_cast<const char*>(s) : "";
  xmlFree(s);
  return out;
}

void re_test(xmlXPathParserContext* ctxt, int nargs) {
  if (nargs < 2 || nargs > 3) {
    xmlXPathSetArityError(ctxt);
    return;
  }
  std::string flags = nargs == 3 ? pop_string(ctxt) : "";
  std::string pattern = pop_string(ctxt);
  std::string value = pop_string(ctxt);
  bool result = false;
  try {
    result = regex_for(pattern, flags.find('i') != std::string::npos).search(value).has_value();
  } catch (const core::regex::LimitError& e) {
    // Given to the caller as the limit error it is once the evaluation ends.
    limit_error() = e.what();
    xmlXPathSetError(ctxt, XPATH_EXPR_ERROR);
    return;
  } catch (const std::exception&) {
    xmlXPathSetError(ctxt, XPATH_EXPR_ERROR);
    return;
  }
  valuePush(ctxt, xmlXPathNewBoolean(result ? 1 : 0));
}

// Evaluates a compiled expression at context; op_limit 0 sets no bound on
// the number of XPath operations.
std::unique_ptr<xmlXPathObject, ObjFree> evaluate(core::html::Node context, xmlXPathCompExpr* comp,
                                                  std::string_view expr, const XVars& vars,
                                                  unsigned long op_limit = 0) {
  xmlNode* n = context.raw();
  if (!n) throw core::Error("ValueError", "XPath on a null node");
  std::unique_ptr<xmlXPathContext, CtxFree> ctx(xmlXPathNewContext(n->doc));
  ctx->node = n;
  ctx->opLimit = op_limit;
  ctx->opCount = 0;
  xmlXPathRegisterNs(ctx.get(), BAD_CAST "re", BAD_CAST RE_NS);
  xmlXPathRegisterFuncNS(ctx.get(), BAD_CAST "test", BAD_CAST RE_NS, re_test);
  for (const auto& [name, v] : vars) {
    xmlXPathObject* o = std::holds_alternative<std::string>(v)
                            ? xmlXPathNewString(BAD_CAST std::get<std::string>(v).c_str())
                            : xmlXPathNewFloat(std::get<double>(v));
    xmlXPathRegisterVariable(ctx.get(), BAD_CAST name.c_str(), o);
  }
  limit_error().clear();
  xmlXPathObject* r = xmlXPathCompiledEval(comp, ctx.get());
  if (!limit_error().empty()) {
    if (r) xmlXPathFreeObject(r);
    throw core::regex::LimitError(std::exchange(limit_error(), std::string()));
  }
  if (op_limit && ctx->opCount >= op_limit) {
    if (r) xmlXPathFreeObject(r);
    throw core::Error("XPathLimitError", "stopped after " + std::to_string(op_limit) + " operations: " +
                                             std::string(expr.substr(0, 200)));
  }
  if (!r) throw core::Error("XPathEvalError", "cannot evaluate: " + std::string(expr));
  return std::unique_ptr<xmlXPathObject, ObjFree>(r);
}

std::unique_ptr<xmlXPathObject, ObjFree> evaluate(core::html::Node context, std::string_view expr,
                                                  const XVars& vars) {
  return evaluate(context, compiled(expr), expr, vars);
}

// One test of a plain step's predicate.
struct PlainTest {
  enum class Kind {
    has,         // [@a]
    equals,      // [@a='v']
    iequals,     // [translate(@a,'ABC','abc')='v']: v in any ASCII case
    icontains,   // [contains(translate(@a,'ABC','abc'),'v')]: v in any ASCII case
    spaced,      // [normalize-space(@a)]: @a holds more than XPath white space
    ancestor,    // [ancestor::t]: an element t above it
    descendant,  // [.//t]: an element t below it
  };
  Kind kind = Kind::has;
  bool negated = false;  // [not(...)]
  std::string name;      // the attribute's or the tag's
  std::string value;
};

// One step of a plain expression: //tag (or //*) with its tests, all of
// which an element passes.
struct PlainStep {
  std::string tag;  // "*" for any element
  std::vector<PlainTest> tests;
};

// One path of a plain union: //a//b... and what it ends with.
struct PlainPath {
  enum class End {
    element,  // the elements themselves
    attr,     // "/@a": the attribute's value
    text,     // "/text()": the text children
    texts,    // "//text()": every text below
  };
  std::vector<PlainStep> steps;
  End end = End::element;
  std::string attr;  // End::attr
};

bool plain_name(std::string_view n) {
  if (n.empty() || !((n[0] >= 'a' && n[0] <= 'z') || (n[0] >= 'A' && n[0] <= 'Z'))) return false;
  for (char ch : n)
    if (!((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '-' || ch == '_'))
      return false;
  return true;
}

// Takes `word` from the front of s.
bool take(std::string_view& s, std::string_view word) {
  if (!s.starts_with(word)) return false;
  s.remove_prefix(word.size());
  return true;
}

// Takes a quoted literal from the front of s.
std::optional<std::string> take_literal(std::string_view& s) {
  if (s.empty() || (s[0] != '\'' && s[0] != '"')) return std::nullopt;
  const size_t end = s.find(s[0], 1);
  if (end == std::string_view::npos) return std::nullopt;
  std::string v(s.substr(1, end - 1));
  s.remove_prefix(end + 1);
  return v;
}

// Takes a plain name from the front of s.
std::optional<std::string> take_name(std::string_view& s) {
  size_t n = 0;
  while (n < s.size() && (std::isalnum(static_cast<unsigned char>(s[n])) || s[n] == '-' || s[n] == '_')) ++n;
  std::string a(s.substr(0, n));
  if (!plain_name(a)) return std::nullopt;
  s.remove_prefix(n);
  return a;
}

// Takes "@name" from the front of s.
std::optional<std::string> take_attr(std::string_view& s) {
  if (!take(s, "@")) return std::nullopt;
  return take_name(s);
}

// Takes "translate(@a,'ABC','abc')" from the front of s when `to` is
// lower-case ASCII letters and `from` their upper-case forms in the same
// order (a repeated letter maps the same each time): translate() then turns
// exactly those upper-case letters into lower-case ones. Gives the attribute's name and `to`.
std::optional<std::pair<std::string, std::string>> take_case_fold(std::string_view& s) {
  std::string_view t = s;
  if (!take(t, "translate(")) return std::nullopt;
  auto a = take_attr(t);
  if (!a || !take(t, ",")) return std::nullopt;
  auto from = take_literal(t);
  if (!from || !take(t, ",")) return std::nullopt;
  auto to = take_literal(t);
  if (!to || !take(t, ")")) return std::nullopt;
  if (from->size() != to->size()) return std::nullopt;
  for (size_t i = 0; i < to->size(); ++i) {
    const char c = (*to)[i];
    if (c < 'a' || c > 'z' || (*from)[i] != static_cast<char>(c - 'a' + 'A')) return std::nullopt;
  }
  s = t;
  return std::make_pair(std::move(*a), std::move(*to));
}

// Whether every ASCII letter of v is a lower-case one that `to` holds.
bool folds_all(std::string_view v, std::string_view to) {
  for (char c : v) {
    if (c >= 'A' && c <= 'Z') return false;
    if (c >= 'a' && c <= 'z' && to.find(c) == std::string_view::npos) return false;
  }
  return true;
}

// Takes one test (without not()) from the front of p.
std::optional<PlainTest> take_test(std::string_view& p) {
  PlainTest t;
  if (p.starts_with("@")) {
    auto a = take_attr(p);
    if (!a) return std::nullopt;
    t.name = *a;
    if (!take(p, "=")) return t;
    auto v = take_literal(p);
    if (!v) return std::nullopt;
    t.kind = PlainTest::Kind::equals;
    t.value = *v;
    return t;
  }
  const bool up = take(p, "ancestor::");
  if (up || take(p, ".//")) {
    t.kind = up ? PlainTest::Kind::ancestor : PlainTest::Kind::descendant;
    auto n = take_name(p);
    if (!n) return std::nullopt;
    t.name = *n;
    return t;
  }
  if (take(p, "normalize-space(")) {
    auto a = take_attr(p);
    if (!a || !take(p, ")")) return std::nullopt;
    t.kind = PlainTest::Kind::spaced;
    t.name = *a;
    return t;
  }
  // The comparison is one of any ASCII case when every ASCII letter of the
  // value is one translate() folds; an empty value would also hold for a
  // missing attribute, so it is left to XPath.
  const bool contains = take(p, "contains(");
  auto fold = take_case_fold(p);
  if (!fold) return std::nullopt;
  t.name = fold->first;
  if (contains ? !take(p, ",") : !take(p, "=")) return std::nullopt;
  auto v = take_literal(p);
  if (!v || v->empty() || !folds_all(*v, fold->second)) return std::nullopt;
  if (contains && !take(p, ")")) return std::nullopt;
  t.kind = contains ? PlainTest::Kind::icontains : PlainTest::Kind::iequals;
  t.value = *v;
  return t;
}

// The position of the first `ch` at or after `at` in s outside quoted
// literals, or npos.
size_t outside_quotes(std::string_view s, char ch, size_t at) {
  char quote = 0;
  for (; at < s.size(); ++at) {
    const char c = s[at];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == ch) {
      return at;
    }
  }
  return std::string_view::npos;
}

// One predicate's text (between the brackets) as its tests: tests of the
// forms above, each maybe inside not(), joined by " and "; none when it has
// any other form (white space other than around "and" included).
bool parse_predicate(std::string_view p, std::vector<PlainTest>& out) {
  for (;;) {
    const bool negated = take(p, "not(");
    auto one = take_test(p);
    if (!one || (negated && !take(p, ")"))) return false;
    one->negated = negated;
    out.push_back(std::move(*one));
    if (p.empty()) return true;
    if (!take(p, " and ")) return false;
  }
}

// Takes a step's name and predicates from the front of s.
std::optional<PlainStep> take_step(std::string_view& s) {
  PlainStep st;
  if (take(s, "*")) {
    st.tag = "*";
  } else {
    auto n = take_name(s);
    if (!n) return std::nullopt;
    st.tag = *n;
  }
  while (s.starts_with("[")) {
    // The predicate runs to the first "]" outside quotes.
    const size_t close = outside_quotes(s, ']', 1);
    if (close == std::string_view::npos || !parse_predicate(s.substr(1, close - 1), st.tests)) return std::nullopt;
    s.remove_prefix(close + 1);
  }
  return st;
}

// One path of a union: "//step" then any number of "//step", then maybe
// "/@a", "/text()" or "//text()".
std::optional<PlainPath> parse_path(std::string_view p) {
  PlainPath out;
  while (!p.empty()) {
    if (take(p, "/@")) {
      auto a = take_name(p);
      if (out.steps.empty() || !a || !p.empty()) return std::nullopt;
      out.end = PlainPath::End::attr;
      out.attr = *a;
      return out;
    }
    if (p == "/text()" || p == "//text()") {
      if (out.steps.empty()) return std::nullopt;
      out.end = p == "/text()" ? PlainPath::End::text : PlainPath::End::texts;
      return out;
    }
    if (!take(p, "//")) return std::nullopt;
    auto st = take_step(p);
    if (!st) return std::nullopt;
    out.steps.push_back(std::move(*st));
  }
  if (out.steps.empty()) return std::nullopt;
  return out;
}

// expr as a union of plain paths that all end the same way; none for any
// other text (a prefix, a position, a child or other axis, any other
// predicate or function, mixed endings).
std::optional<std::vector<PlainPath>> parse_plain(std::string_view expr) {
  std::vector<PlainPath> out;
  size_t from = 0;
  for (;;) {
    // The paths are split at each "|" outside quotes.
    const size_t bar = outside_quotes(expr, '|', from);
    std::string_view p = expr.substr(from, bar == std::string_view::npos ? std::string_view::npos : bar - from);
    // XPath's white space around a path.
    while (!p.empty() && (p.front() == ' ' || p.front() == '\t' || p.front() == '\n' || p.front() == '\r'))
      p.remove_prefix(1);
    while (!p.empty() && (p.back() == ' ' || p.back() == '\t' || p.back() == '\n' || p.back() == '\r'))
      p.remove_suffix(1);
    auto path = parse_path(p);
    if (!path) return std::nullopt;
    if (!out.empty() && (path->end != out[0].end || path->attr != out[0].attr)) return std::nullopt;
    out.push_back(std::move(*path));
    if (bar == std::string_view::npos) break;
    from = bar + 1;
  }
  return out;
}

// The plain paths of expr, parsed once per thread; null when expr is not
// plain.
const std::vector<PlainPath>* plain_paths(std::string_view expr) {
  thread_local std::unordered_map<std::string, std::optional<std::vector<PlainPath>>> cache;
  std::string key(expr);
  auto it = cache.find(key);
  if (it == cache.end()) {
    if (cache.size() > 4096) cache.clear();
    it = cache.emplace(std::move(key), parse_plain(expr)).first;
  }
  return it->second ? &*it->second : nullptr;
}

// XPath's white space: what normalize-space() takes away.
bool xpath_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Whether the element at position i of e passes the test.
bool passes(const Elements& e, uint32_t i, const PlainTest& t) {
  const core::html::Node el = e.all[i];
  bool ok = false;
  switch (t.kind) {
    case PlainTest::Kind::has:
      ok = el.has(t.name);
      break;
    case PlainTest::Kind::equals: {
      const auto v = el.attr(t.name);
      ok = v && *v == t.value;
      break;
    }
    case PlainTest::Kind::iequals: {
      const auto v = el.attr(t.name);
      ok = v && core::text::ascii_iequals(*v, t.value);
      break;
    }
    case PlainTest::Kind::icontains: {
      const auto v = el.attr(t.name);
      for (size_t k = 0; v && !ok && k + t.value.size() <= v->size(); ++k)
        ok = core::text::ascii_iequals_at(*v, k, t.value);
      break;
    }
    case PlainTest::Kind::spaced: {
      const auto v = el.attr(t.name);
      ok = v && !std::all_of(v->begin(), v->end(), xpath_space);
      break;
    }
    case PlainTest::Kind::ancestor:
      for (core::html::Node p = el.parent(); p && !ok; p = p.parent()) ok = p.tag() == t.name;
      break;
    case PlainTest::Kind::descendant:
      if (const auto* list = e.of_tag(t.name)) {
        const auto below = std::upper_bound(list->begin(), list->end(), i);
        ok = below != list->end() && *below < e.end[i];
      }
      break;
  }
  return ok != t.negated;
}

// The positions in e.all of the elements a step selects, ascending: its
// tag's (every element for "*"), each passing every test; with `within`,
// only those below an element at one of those positions.
std::vector<uint32_t> select_step(const Elements& e, const PlainStep& st, const std::vector<uint32_t>* within) {
  std::vector<uint32_t> out;
  auto keep = [&](uint32_t i) {
    if (std::all_of(st.tests.begin(), st.tests.end(), [&](const PlainTest& t) { return passes(e, i, t); }))
      out.push_back(i);
  };
  // The outermost positions' descendants as disjoint ranges: one inside
  // another adds nothing.
  std::vector<std::pair<uint32_t, uint32_t>> ranges;
  if (within) {
    for (uint32_t s : *within)
      if (ranges.empty() || s >= ranges.back().second) ranges.emplace_back(s + 1, e.end[s]);
    if (ranges.empty()) return out;
  }
  if (st.tag == "*") {
    if (!within) {
      for (uint32_t i = 0; i < e.all.size(); ++i) keep(i);
    } else {
      for (const auto& [lo, hi] : ranges)
        for (uint32_t i = lo; i < hi; ++i) keep(i);
    }
    return out;
  }
  const auto* list = e.of_tag(st.tag);
  if (!list) return out;
  if (!within) {
    for (uint32_t i : *list) keep(i);
    return out;
  }
  auto at = list->begin();
  for (const auto& [lo, hi] : ranges) {
    at = std::lower_bound(at, list->end(), lo);
    for (; at != list->end() && *at < hi; ++at) keep(*at);
  }
  return out;
}

// The positions of the elements the paths select (before their endings),
// each once, ascending.
std::vector<uint32_t> select_paths(const Elements& e, const std::vector<PlainPath>& paths) {
  std::vector<uint32_t> at;
  for (const PlainPath& p : paths) {
    std::vector<uint32_t> sel = select_step(e, p.steps[0], nullptr);
    for (size_t k = 1; k < p.steps.size() && !sel.empty(); ++k) sel = select_step(e, p.steps[k], &sel);
    at.insert(at.end(), sel.begin(), sel.end());
  }
  if (paths.size() > 1) {
    std::sort(at.begin(), at.end());
    at.erase(std::unique(at.begin(), at.end()), at.end());
  }
  return at;
}

// What the plain paths (ending in elements) select in an HTML document,
// read from its element list, in document order.
std::vector<core::html::Node> select_plain(const core::html::Document& d, const std::vector<PlainPath>& paths) {
  const auto e = elements(d);
  const std::vector<uint32_t> at = select_paths(*e, paths);
  std::vector<core::html::Node> out;
  out.reserve(at.size());
  for (uint32_t i : at) out.push_back(e->all[i]);
  return out;
}

// Calls f(text) for every text node below top, in document order; walked
// without recursion, since nesting is unbounded.
template <class F>
void each_text_below(core::html::Node top, F&& f) {
  core::html::Node c = top.first();
  while (c) {
    if (c.is_text()) f(c);
    if (c.is_element() && c.first()) {
      c = c.first();
      continue;
    }
    while (c && !c.next()) {
      c = c.parent();
      if (c == top) c = core::html::Node();
    }
    if (c) c = c.next();
  }
}

// The strings of what the plain paths select in an HTML document (an
// attribute's value, or each text node), in document order.
std::vector<std::string> strings_plain(const core::html::Document& d, const std::vector<PlainPath>& paths) {
  const auto e = elements(d);
  const std::vector<uint32_t> at = select_paths(*e, paths);
  std::vector<std::string> out;
  // Whether a selected element holds another: their texts then interleave.
  bool nested = false;
  for (size_t k = 1; k < at.size() && !nested; ++k) nested = at[k] < e->end[at[k - 1]];
  switch (paths[0].end) {
    case PlainPath::End::element:
      break;
    case PlainPath::End::attr:
      for (uint32_t i : at)
        if (const auto v = e->all[i].attr(paths[0].attr)) out.emplace_back(*v);
      break;
    case PlainPath::End::text:
      if (!nested) {
        for (uint32_t i : at)
          for (core::html::Node c = e->all[i].first(); c; c = c.next())
            if (c.is_text()) out.emplace_back(c.content());
        break;
      }
      // The texts below the outermost elements in document order, those
      // whose parent is selected.
      {
        std::unordered_set<const void*> selected;
        for (uint32_t i : at) selected.insert(e->all[i].raw());
        uint32_t done = 0;
        for (uint32_t i : at) {
          if (i < done) continue;
          done = e->end[i];
          each_text_below(e->all[i], [&](core::html::Node t) {
            if (selected.contains(t.parent().raw())) out.emplace_back(t.content());
          });
        }
      }
      break;
    case PlainPath::End::texts: {
      // Every text node below the outermost of the elements, once each.
      uint32_t done = 0;  // positions before this one were walked
      for (uint32_t i : at) {
        if (i < done) continue;
        done = e->end[i];
        each_text_below(e->all[i], [&](core::html::Node t) { out.emplace_back(t.content()); });
      }
      break;
    }
  }
  return out;
}

}  // namespace

core::html::XPathValue xpath_outside(core::html::Node context, std::string_view expr, size_t max_length,
                                     unsigned long op_limit) {
  if (core::text::length(expr) > max_length)
    throw core::Error("XPathLimitError", "expression longer than " + std::to_string(max_length) + " characters");
  xmlSetGenericErrorFunc(nullptr, silent);
  xmlSetStructuredErrorFunc(nullptr, silent_structured);
  const std::string full = core::html::full_depth_xpath(expr);
  std::unique_ptr<xmlXPathCompExpr, CompFree> comp(xmlXPathCompile(reinterpret_cast<const xmlChar*>(full.c_str())));
  if (!comp) throw core::Error("XPathSyntaxError", "invalid expression: " + std::string(expr.substr(0, 200)));
  auto r = evaluate(context, comp.get(), expr, {}, op_limit);
  core::html::XPathValue v;
  switch (r->type) {
    case XPATH_BOOLEAN:
      v.type = core::html::XPathValue::Type::boolean;
      v.boolean = r->boolval != 0;
      break;
    case XPATH_NUMBER:
      v.type = core::html::XPathValue::Type::number;
      v.number = r->floatval;
      break;
    case XPATH_STRING:
      v.type = core::html::XPathValue::Type::string;
      v.string = r->stringval ? reinterpret_cast<const char*>(r->stringval) : "";
      break;
    case XPATH_NODESET:
      if (r->nodesetval)
        for (int i = 0; i < r->nodesetval->nodeNr; ++i) v.nodes.emplace_back(r->nodesetval->nodeTab[i]);
      break;
    default: throw core::Error("XPathEvalError", "unsupported result: " + std::string(expr.substr(0, 200)));
  }
  return v;
}

core::html::XPathValue xpath_outside(const core::html::Document& d, std::string_view expr, size_t max_length,
                                     unsigned long op_limit) {
  core::html::Node root = d.root();
  if (!root) throw core::Error("XPathEvalError", "XPath on an empty document");
  return xpath_outside(core::html::Node(reinterpret_cast<xmlNode*>(root.raw()->doc)), expr, max_length, op_limit);
}

std::vector<core::html::Node> xpath(core::html::Node context, std::string_view expr, const XVars& vars) {
  auto r = evaluate(context, expr, vars);
  if (r->type != XPATH_NODESET) throw core::Error("XPathEvalError", "not a node set: " + std::string(expr));
  std::vector<core::html::Node> out;
  if (r->nodesetval)
    for (int i = 0; i < r->nodesetval->nodeNr; ++i) out.emplace_back(r->nodesetval->nodeTab[i]);
  return out;
}

bool from_element_list(std::string_view expr) { return plain_paths(expr); }

std::vector<core::html::Node> xpath(const core::html::Document& d, std::string_view expr, const XVars& vars) {
  core::html::Node root = d.root();
  if (!root) return {};
  core::html::Node top(reinterpret_cast<xmlNode*>(root.raw()->doc));
  if (!vars.empty()) return xpath(top, expr, vars);
  return d.xpath_memo(expr, [&] {
    // A union of plain steps in an HTML document is read from the page's
    // element list (made once for every group) instead of a walk of its own.
    if (d.is_html())
      if (const auto* paths = plain_paths(expr); paths && paths->front().end == PlainPath::End::element)
        return select_plain(d, *paths);
    return xpath(top, expr, vars);
  });
}

std::vector<std::string> xpath_strings(const core::html::Document& d, std::string_view expr, const XVars& vars) {
  core::html::Node root = d.root();
  if (!root) return {};
  // Attribute values and texts of plain paths in an HTML document are read
  // from the page's element list.
  if (vars.empty() && d.is_html())
    if (const auto* paths = plain_paths(expr); paths && paths->front().end != PlainPath::End::element)
      return strings_plain(d, *paths);
  return xpath_strings(core::html::Node(reinterpret_cast<xmlNode*>(root.raw()->doc)), expr, vars);
}

std::vector<std::string> xpath_strings(core::html::Node context, std::string_view expr, const XVars& vars) {
  auto r = evaluate(context, expr, vars);
  std::vector<std::string> out;
  if (r->type == XPATH_NODESET) {
    if (r->nodesetval)
      for (int i = 0; i < r->nodesetval->nodeNr; ++i) {
        xmlChar* s = xmlXPathCastNodeToString(r->nodesetval->nodeTab[i]);
        out.emplace_back(s ? reinterpret_cast<const char*>(s) : "");
        xmlFree(s);
      }
    return out;
  }
  xmlChar* s = xmlXPathCastToString(r.get());
  out.emplace_back(s ? reinterpret_cast<const char*>(s) : "");
  xmlFree(s);
  return out;
}

}  // namespace checks::base
