// The four provider operations: each asks its service for the metrics of a
// batch of pages and reads the answer into one record per page.
#include "core/csv.h"
#include "core/errors.h"
#include "core/json_members.h"
#include "core/json_text.h"
#include "core/text.h"
#include "core/url.h"
#include "vekra_backlinks/vekra_backlinks.h"

namespace vekra_backlinks {

namespace {

using core::json::member;
using core::json::truthy;

// A string gives its bare characters, without JSON quotes; another value gives its text form. So a
// code or item that arrives as a number can still go into a message or serve as a map key.
std::string text_of(const Json& v) { return v.is_string() ? v.get<std::string>() : core::json::text_form(v); }

// Refuses an answer that parses but is a list or a bare value, so the operations below start their
// member lookups from an object. Without this, such an answer could pass for one with no records.
Json object_answer(const std::string& text, std::string_view who) {
  Json j = core::json::parse(text);
  if (!j.is_object()) throw core::Error("TypeError", std::string(who) + " answered with JSON that is no object");
  return j;
}

// A list on the way, or an empty one for anything else.
const Json& list_of(const Json& v) {
  // Static because a reference to it is returned and callers keep it in a loop. For a list the
  // result refers into the argument, so the parsed answer must outlive it.
  static const Json empty = Json::array();
  return v.is_array() ? v : empty;
}

// Python's int() of a CSV value: white space around it allowed, an empty
// value read as 0 by the caller.
int64_t whole_number(const std::string& s) {
  const std::string t = core::text::strip(s);
  // One leading sign is skipped. For a lone "+" or an empty text nothing is left after it, so
  // digits starts out false and the value is refused.
  size_t i = (!t.empty() && (t[0] == '+' || t[0] == '-')) ? 1 : 0;
  bool digits = i < t.size();
  for (size_t k = i; k < t.size(); ++k)
    if (t[k] < '0' || t[k] > '9') digits = false;
  if (!digits) throw core::Error("ValueError", "invalid literal for int() with base 10: " + core::text::literal(s));
  // The text is now known to be an optional sign and digits, so the one failure left to stoll is a
  // number beyond 64 bits.
  try {
    return std::stoll(t);
  } catch (const std::out_of_range&) {
    throw core::Error("ValueError", "a Semrush figure out of range: " + core::text::literal(s));
  }
}

}  // namespace

// Records are matched by position: entry i of the answer is filed under urls[i], so this relies on
// the answer keeping the request's order. With a shorter answer the last URLs get no record;
// surplus entries are ignored.
Metrics ahrefs(const Client& c, const std::string& key, const std::vector<std::string>& urls) {
  Json targets = Json::array();
  for (const auto& u : urls) targets.push_back(Json{{"url", u}, {"mode", "exact"}, {"protocol", "both"}});
  const Json body = {{"select", Json::array({"url", "url_rating", "backlinks", "refdomains"})},
                     {"targets", std::move(targets)},
                     {"output", "json"}};
  const Json j = object_answer(
      call(c, c.endpoints.ahrefs + "/v3/batch-analysis/batch-analysis", body, {{"Authorization", "Bearer " + key}}),
      "Ahrefs");
  const Json& got = list_of(member(j, "targets"));
  Metrics out;
  for (size_t i = 0; i < got.size() && i < urls.size(); ++i) {
    const Json& t = got[i];
    out[urls[i]] = Json{{"rating", member(t, "url_rating")},
                        {"refdomains", member(t, "refdomains")},
                        {"backlinks", member(t, "backlinks")}};
  }
  return out;
}

// The key and the URLs travel in the query string of a GET. "items" must equal the number of itemN
// parameters, which count from 0: two URLs give items=2, item0 and item1.
Metrics majestic(const Client& c, const std::string& key, const std::vector<std::string>& urls) {
  std::vector<std::pair<std::string, std::string>> q = {{"app_api_key", key},
                                                        {"cmd", "GetIndexItemInfo"},
                                                        {"items", std::to_string(urls.size())},
                                                        {"datasource", "fresh"}};
  for (size_t i = 0; i < urls.size(); ++i) q.emplace_back("item" + std::to_string(i), urls[i]);
  const Json j = object_answer(call(c, c.endpoints.majestic + "/api/json?" + core::url::form_encode(q)), "Majestic");
  const Json& code = member(j, "Code");
  // A null Code is let through; otherwise only the string "OK" is, so a numeric code stops the
  // reading too.
  if (!code.is_null() && !(code.is_string() && code.get<std::string>() == "OK")) {
    const Json& why = member(j, "ErrorMessage");
    throw core::ExitRequest("Majestic: " + text_of(code) + ": " +
                            core::text::cut(why.is_null() ? std::string() : text_of(why), 200));
  }
  // Anything but a list at the end of this path gives no rows, and so an empty result instead of a
  // stop.
  const Json& rows = list_of(member(member(member(j, "DataTables"), "Results"), "Data"));
  Metrics out;
  for (const Json& r : rows) {
    const Json& item = member(r, "Item");
    if (!truthy(item)) continue;
    // The key is the service's spelling of the URL, which may differ from the one asked for;
    // record_of in run.cpp bridges a difference in trailing slashes. If an item comes twice, the
    // later row wins.
    out[text_of(item)] = Json{{"rating", member(r, "TrustFlow")},
                              {"citation_flow", member(r, "CitationFlow")},
                              {"refdomains", member(r, "RefDomains")},
                              {"backlinks", member(r, "ExtBackLinks")}};
  }
  return out;
}

Metrics moz(const Client& c, const std::string& key, const std::vector<std::string>& urls) {
  Json queries = Json::array();
  for (const auto& u : urls) queries.push_back(Json{{"query", u}, {"scope", "url"}});
  const Json body = {{"jsonrpc", "2.0"},
                     {"id", uuid4()},
                     {"method", "data.site.metrics.fetch.multiple"},
                     {"params", Json{{"data", Json{{"site_queries", std::move(queries)}}}}}};
  const Json j = object_answer(call(c, c.endpoints.moz + "/jsonrpc", body, {{"x-moz-token", key}}), "Moz");
  // JSON-RPC reports a failure inside the body, so an answer that call() accepted can still be an
  // error. Its message is shown if it has one, else the whole error, cut to 200 characters.
  const Json& error = member(j, "error");
  if (truthy(error)) {
    const Json& message = member(error, "message");
    throw core::ExitRequest("Moz: " + core::text::cut(truthy(message) ? text_of(message) : text_of(error), 200));
  }
  const Json& sites = list_of(member(member(j, "result"), "results_by_site"));
  Metrics out;
  // Matched by position, as in ahrefs: sites carry no URL that is read here, so their order must
  // be that of site_queries.
  for (size_t i = 0; i < sites.size() && i < urls.size(); ++i) {
    const Json& m = member(sites[i], "site_metrics");
    out[urls[i]] = Json{{"rating", member(m, "page_authority")},
                        {"domain_authority", member(m, "domain_authority")},
                        {"spam_score", member(m, "spam_score")},
                        {"refdomains", member(m, "root_domains_to_page")},
                        {"backlinks", member(m, "pages_to_page")}};
  }
  return out;
}

// A stop at one URL discards the records already gathered in this call. PROVIDERS sets the batch
// to 1, so main stages and reports each page before asking for the next.
Metrics semrush(const Client& c, const std::string& key, const std::vector<std::string>& urls) {
  Metrics out;
  for (const auto& u : urls) {
    const std::string text = call(c, c.endpoints.semrush + "/analytics/v1/?" +
                                         core::url::form_encode({{"key", key},
                                                                 {"type", "backlinks_overview"},
                                                                 {"target", u},
                                                                 {"target_type", "url"},
                                                                 {"export_columns", "ascore,total,domains_num"}}));
    // Errors come as plain text in a body that call() accepted. They must be caught before the CSV
    // step, where a single ERROR line would count as a header without data and the page would be
    // skipped in silence.
    if (text.starts_with("ERROR")) {
      // A page the service knows nothing about reads as zeros.
      if (core::text::upper(text).find("NOTHING FOUND") != std::string::npos) {
        out[u] = Json{{"rating", 0}, {"refdomains", 0}, {"backlinks", 0}};
        continue;
      }
      throw core::ExitRequest("Semrush: " + core::text::cut(core::text::strip(text), 200));
    }
    const auto rows = core::csv::read(text, ';');
    // A header without a data row leaves the page with no record, so main does not count it as
    // found; the zeros recorded above do count.
    if (rows.size() < 2) continue;
    const auto& head = rows[0];
    const auto& row = rows[1];
    // Finds a figure by its header name, so column order does not matter:
    // "ascore;total;domains_num" over "31;1200;85" gives rating 31, refdomains 85 and backlinks
    // 1200. A missing column, a short row or an empty cell reads as 0, while text that is no whole
    // number throws.
    auto column = [&](std::string_view name) -> int64_t {
      for (size_t i = 0; i < head.size(); ++i)
        if (head[i] == name) return i < row.size() && !row[i].empty() ? whole_number(row[i]) : 0;
      return 0;
    };
    out[u] = Json{{"rating", column("ascore")}, {"refdomains", column("domains_num")}, {"backlinks", column("total")}};
  }
  return out;
}

// The names must match the keys in PROVIDERS. A provider added there needs a branch here as well,
// because main calls the result without a test for null.
Fetch FETCH(std::string_view provider) {
  if (provider == "ahrefs") return ahrefs;
  if (provider == "majestic") return majestic;
  if (provider == "moz") return moz;
  if (provider == "semrush") return semrush;
  return nullptr;
}

}  // namespace vekra_backlinks
