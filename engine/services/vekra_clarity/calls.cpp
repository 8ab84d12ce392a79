// The two Clarity calls: the data export (ask) and the AI Visibility lists
// (ai_post, ai_rows), and the rows of those lists summed per page.
//
// Every request carries the project's token, so it goes only to an address
// refused_address accepts; it is made once (never retried) and bounded as a
// whole exchange by Services::wait, so that a stalled service costs at most
// that long. Every failure becomes a ClarityError with a sentence for the
// user; the token never enters a message.
#include <algorithm>
#include <cmath>
#include <map>

#include "core/http.h"
#include "core/text.h"
#include "core/url.h"
#include "vekra_clarity/vekra_clarity.h"

namespace vekra_clarity {

namespace {

// Looks the status up in SAID. Nothing for a status without a sentence; the callers then name the
// bare number.
std::optional<std::string> said(int status) {
  for (const auto& [code, text] : SAID)
    if (code == status) return std::string(text);
  return std::nullopt;
}

struct Answer {
  int status = 0;
  std::string body;
};

// One request to Clarity: the answer whatever its status, or a ClarityError
// when none came.
Answer send(const Services& sv, const std::string& method, const std::string& url, const std::string& key,
            const std::string& body, const std::string& what) {
  // Checked before the request is built, so the key is not put into a header for an address that
  // is refused.
  if (auto why = refused_address(url); !why.empty()) throw ClarityError(why);
  if (sv.progress) sv.progress(what);
  core::http::Request req;
  req.method = method;
  req.url = url;
  req.headers.add("Authorization", "Bearer " + key);
  req.headers.add("Content-Type", "application/json");
  req.headers.add("User-Agent", "Vekra");
  req.body = body;
  // The total bounds the whole exchange; the other two keep connecting or a single read from
  // having a longer limit of its own.
  req.connect_timeout = sv.wait;
  req.read_timeout = sv.wait;
  req.total_timeout = sv.wait;
  try {
    auto r = core::http::request(req);
    return {r.status, std::move(r.body)};
  } catch (const core::Error& e) {
    throw ClarityError("Clarity did not answer: " + std::string(e.what()));
  }
}

// Null, false, 0, an empty text and an empty list or map count as not filled. ask uses this to
// pass over wrappers that hold nothing.
bool filled(const Json& v) {
  if (v.is_null()) return false;
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_number()) return v.get<double>() != 0;
  if (v.is_string()) return !v.get_ref<const std::string&>().empty();
  return !v.empty();
}

std::string form(const std::vector<std::pair<std::string, std::string>>& params) {
  auto enc = [](const std::string& x) {
    // The space is exempt from percent-encoding so that the next step can turn it into '+', the
    // form-style spelling: "a b" becomes "a+b".
    std::string e = core::text::percent_encode(x, " ");
    std::replace(e.begin(), e.end(), ' ', '+');
    return e;
  };
  std::string out;
  for (const auto& [n, v] : params) {
    if (!out.empty()) out += "&";
    out += enc(n) + "=" + enc(v);
  }
  return out;
}

// Turns a loosely typed number of days into 1, 2 or 3: 0 gives 1, 7 gives 3, 2.9 is cut to 2 and
// the text " 2 " is read as 2. A text such as "2.5" throws, as does a null or a list; both are
// core::Error, not ClarityError.
int days_of(const Json& days) {
  long long d = 0;
  if (days.is_number_integer() || days.is_boolean()) {
    d = days.is_boolean() ? days.get<bool>() : days.get<long long>();
  } else if (days.is_number_float()) {
    d = static_cast<long long>(std::trunc(days.get<double>()));
  } else if (days.is_string()) {
    const std::string t = core::text::strip(days.get<std::string>());
    auto n = core::text::parse_number(t);
    if (!n || *n != std::trunc(*n)) throw core::Error("ValueError", "the days of a Clarity request: " + t);
    d = static_cast<long long>(*n);
  } else {
    throw core::Error("TypeError", "the days of a Clarity request must be a number");
  }
  return static_cast<int>(std::clamp<long long>(d, 1, 3));
}

// The text of a member's value as a row names it.
std::string text_form(const Json& v) {
  if (v.is_string()) return v.get<std::string>();
  return cell_text(v);
}

// The value of the first member, in the row's own order, whose folded name
// is one of `names`; nothing when there is none.
const Json* first_member(const Json& row, std::initializer_list<const char*> names) {
  // The row's order decides, not that of `names`: with url before pageUrl, url is taken. The
  // pointer leads into the row and is valid while the row lives unchanged.
  for (auto it = row.begin(); it != row.end(); ++it) {
    const std::string f = low(Json(it.key()));
    for (const char* n : names)
      if (f == n) return &it.value();
  }
  return nullptr;
}

std::string key_or_empty(const Json& v) {
  try {
    return page_key(v);
  } catch (const core::Error&) {
    return "";  // an address page_key refuses gives no page
  }
}

}  // namespace

// One data export, returned as an array of blocks whatever shape the answer had. At most three
// dimensions are sent and further ones are ignored: three days by URL and Device ask for
// numOfDays=3&dimension1=URL&dimension2=Device.
Json ask(const Services& sv, const std::string& key, const Json& days, const std::vector<std::string>& dims) {
  const int n = days_of(days);
  std::vector<std::pair<std::string, std::string>> params = {{"numOfDays", std::to_string(n)}};
  std::string names;
  for (size_t i = 0; i < dims.size() && i < 3; ++i) {
    params.push_back({"dimension" + std::to_string(i + 1), dims[i]});
    names += (names.empty() ? "" : ", ") + dims[i];
  }
  const std::string what = "asking Clarity's data export for " + std::to_string(n) + " day" + (n > 1 ? "s" : "") +
                           (names.empty() ? "" : " by " + names);
  const Answer a = send(sv, "GET", API() + "?" + form(params), key, "", what);
  if (a.status < 200 || a.status > 299) {
    if (auto s = said(a.status)) throw ClarityError(*s);
    throw ClarityError("Clarity answered " + std::to_string(a.status) + ".");
  }
  Json v;
  try {
    // An empty body with a good status is read as an empty list, not as broken JSON.
    v = core::json::parse_bytes(a.body.empty() ? std::string("[]") : a.body);
  } catch (const core::json::ParseError&) {
    throw ClarityError("Clarity's answer is not JSON.");
  }
  // An object with a metricName is itself a block and stays whole. Another object is taken as a
  // wrapper: its filled "data" is used, else its filled "value", else nothing.
  if (v.is_object() && !(v.contains("metricName") && filled(v["metricName"]))) {
    // The member is copied before v is assigned, since it lies inside the value being replaced.
    if (auto it = v.find("data"); it != v.end() && filled(*it)) v = Json(*it);
    else if (auto it2 = v.find("value"); it2 != v.end() && filled(*it2)) v = Json(*it2);
    else v = Json::array();
  }
  if (v.is_array()) return v;
  // A lone block is wrapped, so callers can loop over the result without checking its shape.
  return Json::array({v});
}

// The host that occurs most often among the pages, given as an object's keys or as an array.
// Anything else, or no pages, gives an empty text.
std::string main_host(const Json& pages) {
  std::vector<std::string> order;
  std::map<std::string, int> count;
  auto see = [&](const Json& e) {
    const std::string h = host_of(e);
    // The map sorts its hosts by name, so the order of first sight is kept apart for the tie
    // below.
    if (count[h]++ == 0) order.push_back(h);
  };
  if (pages.is_object())
    for (auto it = pages.begin(); it != pages.end(); ++it) see(Json(it.key()));
  else if (pages.is_array())
    for (const Json& e : pages) see(e);
  std::string best;
  int most = 0;
  for (const auto& h : order)
    if (count[h] > most) {
      best = h;
      most = count[h];
    }
  return best;
}

// One request to an AI Visibility list. The result is an array, empty when the answer holds none;
// a refusal throws with a sentence for the user.
Json ai_post(const Services& sv, const std::string& key, const std::string& path, const Json& body) {
  std::string what = "asking Clarity's AI Visibility for " + path;
  if (auto it = body.find("skip"); body.is_object() && it != body.end() && it->is_number_integer())
    what += " from row " + std::to_string(it->get<int64_t>());
  const Answer a = send(sv, "POST", AI_API() + path, key, core::json::dumps(body), what);
  if (a.status < 200 || a.status > 299) {
    // A 403 has several causes. The body is made valid UTF-8, cut to its start and lowered before
    // the search, so "Verify" and "not verified" both match; without a match the general sentence
    // for 403 follows.
    if (a.status == 403) {
      const std::string head = core::text::lower(core::text::cut(core::text::valid_utf8(a.body), 300));
      if (head.find("verif") != std::string::npos)
        throw ClarityError(
            "the project's domain is not verified in Clarity's AI Visibility (Clarity, Settings, AI Visibility)");
    }
    if (auto s = said(a.status)) throw ClarityError(*s);
    throw ClarityError("Clarity answered " + std::to_string(a.status) + ".");
  }
  Json v;
  try {
    v = core::json::parse_bytes(a.body.empty() ? std::string("[]") : a.body);
  } catch (const core::json::ParseError& e) {
    throw ClarityError("Clarity did not answer: " + std::string(e.what()));
  }
  if (v.is_object()) {
    Json list = Json::array();
    // The list may come wrapped in an object under any name, so the first member that is an array
    // is taken.
    for (auto it = v.begin(); it != v.end(); ++it)
      if (it->is_array()) {
        list = *it;
        break;
      }
    v = std::move(list);
  }
  return v.is_array() ? v : Json::array();
}

// Reads a list in steps of 100 rows, up to AI_PAGES requests: 250 rows take three, with skip 0,
// 100 and 200. An error on a later page throws, and the rows already read are lost with it.
Json ai_rows(const Services& sv, const std::string& key, const std::string& path, const Json& filters) {
  Json rows = Json::array();
  for (int page = 0; page < AI_PAGES; ++page) {
    Json body = Json::object();
    body["filters"] = filters;
    body["skip"] = page * 100;
    body["limit"] = 100;
    body["timeZone"] = "UTC";
    const Json got = ai_post(sv, key, path, body);
    for (const Json& e : got)
      if (e.is_object()) rows.push_back(e);
    // Measured on what the service sent, not on the rows kept, so entries dropped for not being
    // objects do not end the paging early.
    if (got.size() < 100) break;
  }
  return rows;
}

// Sums the rows into one entry per page, citations by page address and bot requests by path. A row
// that is no object throws; ai_rows has already dropped such rows.
Json ai_parse(const Json& cited, const Json& bots) {
  Json c = Json::object(), b = Json::object();
  for (const Json& row : cited) {
    if (!row.is_object()) throw core::Error("TypeError", "a row of Clarity's citations must be a map");
    const Json* addr = first_member(row, {"pageurl", "url", "citedpage", "page"});
    const std::string page = addr ? key_or_empty(*addr) : "";
    static const std::vector<std::string> counts = {"totalcitationcount", "citationcount", "citations", "count"};
    const auto n = first(row, counts);
    // A row without a usable address or without a count is left out, so it creates no entry with
    // zero.
    if (page.empty() || !n) continue;
    if (!c.contains(page)) c[page] = Json{{"citations", 0.0}};
    c[page]["citations"] = c[page]["citations"].get<double>() + *n;
  }
  for (const Json& row : bots) {
    if (!row.is_object()) throw core::Error("TypeError", "a row of Clarity's bot activity must be a map");
    const Json* p = first_member(row, {"path", "url", "requestpath", "item", "name", "label"});
    const std::string path = p ? text_form(*p) : "";
    if (path.empty()) continue;
    std::string page;
    // A full address goes through page_key like a cited page. A plain path gets exactly one
    // leading slash, so "a", "/a" and "//a" add up under "/a".
    if (path.rfind("http://", 0) == 0 || path.rfind("https://", 0) == 0) {
      page = key_or_empty(Json(path));
    } else {
      size_t i = 0;
      while (i < path.size() && path[i] == '/') ++i;
      page = "/" + path.substr(i);
    }
    static const std::vector<std::string> counts = {"count", "requestcount", "requests", "totalcount", "value"};
    const auto n = first(row, counts);
    if (page.empty() || !n) continue;
    if (!b.contains(page)) b[page] = Json{{"requests", 0.0}};
    Json& rec = b[page];
    // Requests add up over the rows of a path, while share and status are overwritten, so the last
    // row that has one decides.
    rec["requests"] = rec["requests"].get<double>() + *n;
    static const std::vector<std::string> shares = {"percentage", "percent", "share", "percentshare"};
    if (auto s = first(row, shares)) rec["share"] = *s;
    if (const Json* st = first_member(row, {"statuscode", "status"})) {
      const std::string t = text_form(*st);
      if (!t.empty()) rec["status"] = t;
    }
  }
  return Json{{"cited", c}, {"bots", b}};
}

}  // namespace vekra_clarity
