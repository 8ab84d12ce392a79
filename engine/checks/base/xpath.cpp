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

// One test of a plain step's predicate on an attribute.
struct PlainTest {
  enum class Kind {
    has,       // [@a]
    equals,    // [@a='v']
    iequals,   // [translate(@a,'ABC','abc')='v']: v in any ASCII case
    icontains  // [contains(translate(@a,'ABC','abc'),'v')]: v in any ASCII case
  };
  Kind kind = Kind::has;
  std::string attr, value;
};

// One step of a plain expression: //tag with its attribute tests.
struct PlainStep {
  std::string tag;
  std::vector<PlainTest> tests;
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

// Takes "@name" from the front of s.
std::optional<std::string> take_attr(std::string_view& s) {
  if (!take(s, "@")) return std::nullopt;
  size_t n = 0;
  while (n < s.size() && (std::isalnum(static_cast<unsigned char>(s[n])) || s[n] == '-' || s[n] == '_')) ++n;
  std::string a(s.substr(0, n));
  if (!plain_name(a)) return std::nullopt;
  s.remove_prefix(n);
  return a;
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

// One predicate's text (between the brackets) as a test; none when it has
// any other form.
std::optional<PlainTest> parse_test(std::string_view p) {
  PlainTest t;
  if (p.starts_with("@")) {
    auto a = take_attr(p);
    if (!a) return std::nullopt;
    t.attr = *a;
    if (p.empty()) return t;
    if (!take(p, "=")) return std::nullopt;
    auto v = take_literal(p);
    if (!v || !p.empty()) return std::nullopt;
    t.kind = PlainTest::Kind::equals;
    t.value = *v;
    return t;
  }
  // The comparison is one of any ASCII case when every ASCII letter of the
  // value is one translate() folds; an empty value would also hold for a
  // missing attribute, so it is left to XPath.
  const bool contains = take(p, "contains(");
  auto fold = take_case_fold(p);
  if (!fold) return std::nullopt;
  t.attr = fold->first;
  if (contains ? !take(p, ",") : !take(p, "=")) return std::nullopt;
  auto v = take_literal(p);
  if (!v || v->empty() || !folds_all(*v, fold->second)) return std::nullopt;
  if (contains && !take(p, ")")) return std::nullopt;
  if (!p.empty()) return std::nullopt;
  t.kind = contains ? PlainTest::Kind::icontains : PlainTest::Kind::iequals;
  t.value = *v;
  return t;
}

bool passes(core::html::Node el, const PlainTest& t) {
  if (t.kind == PlainTest::Kind::has) return el.has(t.attr);
  const auto v = el.attr(t.attr);
  if (!v) return false;
  switch (t.kind) {
    case PlainTest::Kind::equals:
      return *v == t.value;
    case PlainTest::Kind::iequals:
      return core::text::ascii_iequals(*v, t.value);
    case PlainTest::Kind::icontains:
      for (size_t i = 0; i + t.value.size() <= v->size(); ++i)
        if (core::text::ascii_iequals_at(*v, i, t.value)) return true;
      return false;
    case PlainTest::Kind::has:
      break;
  }
  return true;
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

// expr as a union of "//tag" steps with predicates of the forms above; none
// for any other text (a "*", a prefix, a position, any other predicate or
// axis).
std::optional<std::vector<PlainStep>> parse_plain(std::string_view expr) {
  std::vector<PlainStep> out;
  size_t from = 0;
  for (;;) {
    // The steps are split at each "|" outside quotes.
    const size_t bar = outside_quotes(expr, '|', from);
    std::string_view p = expr.substr(from, bar == std::string_view::npos ? std::string_view::npos : bar - from);
    // XPath's white space around a step.
    while (!p.empty() && (p.front() == ' ' || p.front() == '\t' || p.front() == '\n' || p.front() == '\r'))
      p.remove_prefix(1);
    while (!p.empty() && (p.back() == ' ' || p.back() == '\t' || p.back() == '\n' || p.back() == '\r'))
      p.remove_suffix(1);
    if (!p.starts_with("//")) return std::nullopt;
    p.remove_prefix(2);
    PlainStep st;
    const size_t br = p.find('[');
    st.tag = std::string(p.substr(0, br));
    if (!plain_name(st.tag)) return std::nullopt;
    std::string_view preds = br == std::string_view::npos ? std::string_view() : p.substr(br);
    while (!preds.empty()) {
      if (!preds.starts_with("[") || !preds.ends_with("]")) return std::nullopt;
      // The predicate runs to the first "]" outside quotes.
      const size_t close = outside_quotes(preds, ']', 1);
      if (close == std::string_view::npos) return std::nullopt;
      auto t = parse_test(preds.substr(1, close - 1));
      if (!t) return std::nullopt;
      st.tests.push_back(std::move(*t));
      preds.remove_prefix(close + 1);
    }
    out.push_back(std::move(st));
    if (bar == std::string_view::npos) break;
    from = bar + 1;
  }
  return out;
}

// The plain steps of expr, parsed once per thread; null when expr is not
// plain.
const std::vector<PlainStep>* plain_steps(std::string_view expr) {
  thread_local std::unordered_map<std::string, std::optional<std::vector<PlainStep>>> cache;
  std::string key(expr);
  auto it = cache.find(key);
  if (it == cache.end()) {
    if (cache.size() > 4096) cache.clear();
    it = cache.emplace(std::move(key), parse_plain(expr)).first;
  }
  return it->second ? &*it->second : nullptr;
}

// What the plain steps select in an HTML document, read from its element
// list: the elements of each step's tag that have every attribute it names,
// each once, in document order.
std::vector<core::html::Node> select_plain(const core::html::Document& d, const std::vector<PlainStep>& steps) {
  const auto e = elements(d);
  std::vector<uint32_t> at;
  for (const PlainStep& st : steps) {
    const auto* list = e->of_tag(st.tag);
    if (!list) continue;
    for (uint32_t i : *list) {
      const core::html::Node el = e->all[i];
      if (std::all_of(st.tests.begin(), st.tests.end(), [&](const PlainTest& t) { return passes(el, t); }))
        at.push_back(i);
    }
  }
  if (steps.size() > 1) {
    std::sort(at.begin(), at.end());
    at.erase(std::unique(at.begin(), at.end()), at.end());
  }
  std::vector<core::html::Node> out;
  out.reserve(at.size());
  for (uint32_t i : at) out.push_back(e->all[i]);
  return out;
}

// //title[not(ancestor::svg) and not(ancestor::math)] from the element list.
std::vector<core::html::Node> titles_outside_svg(const core::html::Document& d) {
  std::vector<core::html::Node> out;
  for (const core::html::Node t : tagged(d, "title")) {
    bool inside = false;
    for (core::html::Node p = t.parent(); p && !inside; p = p.parent()) inside = p.tag() == "svg" || p.tag() == "math";
    if (!inside) out.push_back(t);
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

bool from_element_list(std::string_view expr) { return expr == TITLE || plain_steps(expr); }

std::vector<core::html::Node> xpath(const core::html::Document& d, std::string_view expr, const XVars& vars) {
  core::html::Node root = d.root();
  if (!root) return {};
  core::html::Node top(reinterpret_cast<xmlNode*>(root.raw()->doc));
  if (!vars.empty()) return xpath(top, expr, vars);
  return d.xpath_memo(expr, [&] {
    // A union of plain steps in an HTML document is read from the page's
    // element list (made once for every group) instead of a walk of its own.
    if (d.is_html()) {
      if (const auto* steps = plain_steps(expr)) return select_plain(d, *steps);
      if (expr == TITLE) return titles_outside_svg(d);
    }
    return xpath(top, expr, vars);
  });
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
