#include "checks/base/xpath.h"

#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <memory>
#include <utility>
#include <unordered_map>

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

std::vector<core::html::Node> xpath(const core::html::Document& d, std::string_view expr, const XVars& vars) {
  core::html::Node root = d.root();
  if (!root) return {};
  core::html::Node top(reinterpret_cast<xmlNode*>(root.raw()->doc));
  if (!vars.empty()) return xpath(top, expr, vars);
  return d.xpath_memo(expr, [&] { return xpath(top, expr, vars); });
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
