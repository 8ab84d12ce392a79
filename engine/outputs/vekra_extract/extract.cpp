// Custom extractions (XPath, CSS selectors, regular expressions) and the
// search of stored sources.
#include "vekra_extract/vekra_extract.h"

#include <cmath>
#include <filesystem>

#include "core/errors.h"
#include "core/html.h"
#include "core/html_node.h"
#include "core/json_members.h"
#include "core/regex.h"
#include "core/text.h"
#include "core/time.h"
#include "vekra_pages/vekra_pages.h"
#include "vekra_paths/vekra_paths.h"

namespace vekra_extract {

namespace fs = std::filesystem;
using core::Json;
using core::json::truthy;
using vekra_pages::stored_html;
using vekra_pages::StoredHtml;
using vekra_pages::tidy;

namespace {

// The member as text (texts as they are, numbers in decimal, true as True)
// when it is set, else nothing.
std::optional<std::string> member(const Json& request, const char* key) {
  // A value that is not truthy counts as missing, so the caller's value_or default takes its
  // place.
  const Json& v = core::json::member(request, key);
  if (!truthy(v)) return std::nullopt;
  return core::json::scalar_text(v);
}

std::string number_text(double d) {
  if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e16) return core::json::float_repr(d);
  return core::json::float_repr(d);
}

// Compared letter for letter, so "XPath" is refused while "xpath" is accepted.
const char* const EXTRACT_KINDS[] = {"xpath", "css", "regex"};

}  // namespace

// Checks the request in a fixed order (kind, expression, attribute), compiles the expression once
// and returns an Extraction whose run applies it to one page after another. A bad request
// therefore ends the command before a page is read. The compiled expression is held by a shared
// pointer inside run, so it lives as long as the function does.
Extraction extractor(const Json& request) {
  const std::string kind = member(request, "kind").value_or("xpath");
  std::string expr;
  for (const char* k : {"expr", "xpath", "q"})
    if (auto e = member(request, k)) {
      // The first member that is set wins, even when stripping leaves nothing of it: {"expr": "
      // ", "xpath": "//h1"} is refused and does not fall through to xpath.
      expr = core::text::strip(*e);
      break;
    }
  const std::string out = member(request, "out").value_or("text");
  const std::string attr = core::text::strip(member(request, "attr").value_or(""));
  bool known = false;
  for (const char* k : EXTRACT_KINDS) known = known || kind == k;
  if (!known) throw core::ExitRequest("unknown extraction type: " + kind);
  if (expr.empty()) {
    if (kind == "xpath") throw core::ExitRequest("type an XPath, for example //h2 or //meta[@name='author']/@content");
    if (kind == "css") throw core::ExitRequest("type a CSS selector, for example h2, .price or meta[name=author]");
    throw core::ExitRequest(
        "type a regular expression; a group in brackets is what is kept, for example \"sku\":\"([^\"]+)\"");
  }
  // Applies to regex requests as well, although their matches never use the attribute.
  if (out == "attr" && attr.empty())
    throw core::ExitRequest("type the attribute to extract, for example href or content");
  Extraction ex;
  if (kind == "regex") {
    std::shared_ptr<core::regex::Regex> re;
    try {
      // DOTALL lets a dot run across line feeds, so a pattern can span several lines of the page
      // source.
      re = std::make_shared<core::regex::Regex>(expr, core::regex::IGNORECASE | core::regex::DOTALL);
    } catch (const core::regex::PatternError& e) {
      throw core::ExitRequest(std::string("not a valid regular expression: ") + e.what());
    }
    auto limited = ex.limited;
    ex.run = [re, out, limited](const std::string& body) -> std::vector<std::string> {
      std::vector<std::string> values;
      try {
        auto matches = re->finditer(body);
        // Counts matches, not kept values: x(a)? on "xa xb" counts 2 but yields only "a", because
        // the group takes no part in the second match.
        if (out == "count") return {std::to_string(matches.size())};
        for (const auto& m : matches) {
          // Without groups the whole match is the value; with groups only the first one is, and
          // later groups are ignored.
          if (m.groups() == 0) values.push_back(m.group(0));
          else if (m.matched(1)) values.push_back(m.group(1));
        }
      } catch (const core::regex::LimitError&) {
        // Runaway backtracking on this page: no value rather than a guess.
        ++*limited;
        // Values gathered before the limit are dropped too, and the page is told apart from one
        // without matches only by the counter.
        return {};
      }
      return values;
    };
    return ex;
  }
  std::shared_ptr<core::html::XPath> xp;
  try {
    // A CSS selector is turned into an XPath, so both kinds share the evaluation below; a failure
    // in either step becomes the same stop.
    std::string x = kind == "css" ? core::html::css_to_xpath(expr) : expr;
    xp = std::make_shared<core::html::XPath>(core::html::full_depth_xpath(x));
  } catch (const std::exception& e) {
    throw core::ExitRequest(std::string("not a valid ") + (kind == "css" ? "CSS selector" : "XPath") + ": " + e.what());
  }
  ex.run = [xp, out, attr](const std::string& body) -> std::vector<std::string> {
    core::html::XPathValue v;
    // Declared outside the try block because the nodes of v are read after it and the document has
    // to outlive them.
    std::optional<core::html::Document> doc;
    try {
      doc.emplace(core::html::Document::html(body));
      auto root = doc->root();
      if (!root) return {};
      v = xp->eval(root);
    } catch (const std::exception&) {
      return {};
    }
    using T = core::html::XPathValue::Type;
    if (v.type != T::nodes) {
      // A number, text or boolean is one value, so its count is "1" whatever it holds; an empty
      // node set below counts "0".
      if (out == "count") return {"1"};
      // Numbers are written as floats: count(//a) on a page with three links gives "3.0".
      if (v.type == T::number) return {number_text(v.number)};
      if (v.type == T::boolean) return {v.boolean ? "True" : "False"};
      return {v.string};
    }
    if (out == "count") return {std::to_string(v.nodes.size())};
    std::vector<std::string> values;
    for (const auto& n : v.nodes) {
      // Nodes such as attributes have no markup, so they give their string value in each of the
      // modes below.
      if (!n.is_element()) {
        values.push_back(core::html::string_value(n));
      } else if (out == "html") {
        values.push_back(core::html::node_markup(n));
      } else if (out == "inner") {
        // The text before the first child, then each child's markup with the text that follows it:
        // <p>a<b>b</b>c</p> gives a<b>b</b>c.
        std::string s = n.text().value_or("");
        for (auto c : n.children()) s += core::html::node_markup(c) + c.tail().value_or("");
        values.push_back(std::move(s));
      } else if (out == "attr") {
        // An element without the attribute adds no value, so there can be fewer values than nodes.
        if (auto a = n.get(attr)) values.push_back(*a);
      } else {
        // An output mode that is not known, such as "TEXT", also ends here and gives the text.
        values.push_back(n.text_content());
      }
    }
    return values;
  };
  return ex;
}

// Walks the stored pages of one crawl and reports those that hit. Extract mode runs an Extraction
// on each page; the other modes count the matches of one pattern. Requests that cannot work are
// refused before the walk starts.
Json source_search(const std::string& runs, const std::string& run_name, const Json& request) {
  auto folder = vekra_paths::run_folder(runs, run_name);
  if (!folder) throw core::ExitRequest("no crawl named " + run_name + " in runs/");
  if (!request.is_object()) throw core::ExitRequest("the search request is not a JSON object");
  const std::string mode = member(request, "mode").value_or("contains");
  const std::string q = member(request, "q").value_or("");
  const bool regex = truthy(request.value("regex", Json()));
  const bool match_case = truthy(request.value("case", Json()));
  if ((mode == "contains" || mode == "absent") && q.empty()) throw core::ExitRequest("type the text to search for");
  std::optional<core::regex::Regex> pattern;
  std::optional<Extraction> ex;
  const bool counted = member(request, "out").value_or("") == "count";
  if (mode != "extract") {
    try {
      // Plain text is escaped and then searched as a pattern, so both searches share one path and
      // "Price." matches only a real dot.
      pattern.emplace(regex ? q : core::regex::escape(q), match_case ? core::regex::NONE : core::regex::IGNORECASE);
    } catch (const core::regex::PatternError& e) {
      throw core::ExitRequest(std::string("not a valid regular expression: ") + e.what());
    }
  } else {
    ex = extractor(request);
  }
  StoredHtml pages = stored_html(*folder);
  const double t0 = core::time::monotonic();
  long long scanned = 0, found = 0, limited = 0;
  Json hits = Json::array();
  pages.walk([&](const std::string& url, const std::string& html) {
    ++scanned;
    if (ex) {
      std::vector<std::string> values;
      for (auto& v : ex->run(html))
        if (auto t = tidy(std::string_view(v)); !t.empty()) values.push_back(std::move(t));
      if (values.empty() || (counted && values.size() == 1 && values[0] == "0")) return true;
      long long count = counted ? core::text::parse_int(values[0]).value_or(0) : static_cast<long long>(values.size());
      // found goes on counting after the list is full: the 20,000th hit sees 19,999 and is listed,
      // the next sees 20,000 and is only counted. The count is taken before the cut to five
      // values, so seven matches show five values and count 7.
      if (found++ < 20000) {
        if (values.size() > 5) values.resize(5);
        hits.push_back(Json{{"url", url}, {"values", values}, {"count", count}});
      }
      return true;
    }
    size_t count = 0;
    try {
      count = pattern->finditer(html).size();
    } catch (const core::regex::LimitError&) {
      // The page is left out in absent mode too, since a search that gave up does not prove the
      // text is missing.
      ++limited;
      return true;
    }
    // A page hits when having matches agrees with the mode: contains needs at least one, any other
    // mode needs none.
    if ((count > 0) == (mode == "contains") && found++ < 20000) hits.push_back(Json{{"url", url}, {"count", count}});
    return true;
  });
  // In extract mode the pages given up on are counted inside run, so the total is fetched here
  // after the walk.
  if (ex) limited += static_cast<long long>(*ex->limited);
  Json ans = Json::object();
  ans["mode"] = mode;
  ans["scanned"] = scanned;
  ans["html_pages"] = pages.count();
  ans["found"] = found;
  ans["hits"] = std::move(hits);
  ans["seconds"] = std::round((core::time::monotonic() - t0) * 100) / 100;
  if (limited)
    ans["note"] = "the pattern gave up on " + std::to_string(limited) + " page" + (limited == 1 ? "" : "s") +
                  " after too many steps (they are left out): make it more specific";
  return ans;
}

}  // namespace vekra_extract
