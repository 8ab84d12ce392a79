// Canonical chains and targets, and the http variants of an https site.
#include <algorithm>
#include <set>

#include "checks/indexation/run_state.h"
#include "core/text.h"
#include "core/url.h"

namespace checks::indexation {

namespace {

bool starts(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// Whether the canonical t names page u in a cleaner form: the same scheme,
// network location (any case) and path (trailing slashes aside), without a
// query; a later page of a series whose canonical leaves the series is not
// clean.
bool clean_form(std::string_view u, std::string_view t) {
  auto pu = core::url::split(u), pt = core::url::split(t);
  if (!pu || !pt) return false;
  if (pt->query && !pt->query->empty()) return false;
  if (core::text::lower(pt->scheme) != core::text::lower(pu->scheme)) return false;
  // The network locations with their port and user information: a
  // canonical that adds either is not the page's clean form.
  if (core::text::lower(core::url::netloc(*pt)) != core::text::lower(core::url::netloc(*pu))) return false;
  if (core::text::rstrip(pt->path, "/") != core::text::rstrip(pu->path, "/")) return false;
  if (paginated().search(u) && base::page_number(u).value_or(0) >= 2 && !paginated().search(t)) return false;
  return true;
}

using core::text::join;

}  // namespace

void canonical_rules(RunState& x) {
  auto& c = x.c;
  const auto& allhtml = x.allhtml;
  const auto n_html = static_cast<int64_t>(allhtml.size());
  const auto NO_ID = RunState::NO_ID;
  // Whether the canonical of the page at place i is internal.
  auto internal = [&x](size_t i) {
    return x.canon_id[i] != RunState::NO_ID ? x.is_internal(x.canon_id[i]) : x.is_internal(x.canon[i]);
  };

  // IN-011: canonical chains that come back to a URL already in the chain.
  {
    std::vector<Finding> loops;
    for (size_t i = 0; i < allhtml.size(); ++i) {
      const std::string& u = allhtml[i];
      // The chain's first step, read by the page's place.
      if (x.canon[i].empty() || x.canon[i] == u) continue;
      std::vector<std::string> chain{u};
      while (chain.size() <= 9) {
        const std::string_view t = x.canon_of(chain.back());
        if (t.empty() || t == chain.back()) break;
        bool seen = std::find(chain.begin(), chain.end(), t) != chain.end();
        chain.emplace_back(t);
        if (seen) {
          loops.push_back(finding(u, "canonical cycle: " + join(chain, " -> ")));
          break;
        }
      }
    }
    x.R["IN-011"] = result(std::move(loops), n_html, 0, "responses");
  }

  // IN-016: a canonical to another internal page that is not the page itself
  // in a cleaner form.
  {
    std::vector<Finding> f;
    for (size_t i = 0; i < allhtml.size(); ++i) {
      const std::string& u = allhtml[i];
      const std::string_view t = x.canon[i];
      if (!t.empty() && t != u && internal(i) && !clean_form(u, t))
        f.push_back(finding(u, "canonical to " + std::string(t)));
    }
    x.R["IN-016"] = result(std::move(f), n_html, 0, "responses");
  }

  // IN-017: a canonical target that robots.txt disallows. Canonicals to
  // another origin of the site are not checkable: its robots.txt was not read.
  {
    int64_t other_host = 0;
    std::vector<Finding> f;
    for (size_t i = 0; i < allhtml.size(); ++i) {
      const std::string& u = allhtml[i];
      const std::string_view t = x.canon[i];
      if (t.empty() || !internal(i)) continue;
      if (!x.robots_applies(t)) {
        ++other_host;
        continue;
      }
      // robots_applies(t) holds here, so the agents are asked directly
      // instead of through x.blocked, which would split t again.
      std::vector<std::string> agents;
      for (const char* agent : {"Googlebot", "Bingbot"}) {
        const bool out = std::string_view(agent) == "Googlebot" && x.canon_id[i] != NO_ID
                             ? x.googlebot_out(x.canon_id[i])
                             : c.disallowed(t, agent);
        if (out) agents.emplace_back(agent);
      }
      if (!agents.empty())
        f.push_back(finding(u, "canonical target " + std::string(t) + " is disallowed for " + join(agents, " and ")));
    }
    std::string needs = "responses + robots.txt";
    if (other_host) needs += " (canonicals to another host: its robots.txt was not read)";
    x.R["IN-017"] = result(std::move(f), n_html - other_host, other_host, needs);
  }

  // IN-018 to IN-024: where the canonical points. Each page's target's
  // record, looked up once by id: none when the target has none.
  // Only the status is kept (8 bytes a page); NO_RECORD when the target has
  // no record.
  constexpr int64_t NO_RECORD = INT64_MIN;
  std::vector<int64_t> target(allhtml.size(), NO_RECORD);
  for (size_t i = 0; i < allhtml.size(); ++i)
    if (x.canon_id[i] != NO_ID)
      if (const auto r = c.resp(x.canon_id[i])) target[i] = r->status.value_or(0);
  auto has_record = [&](size_t i) { return target[i] != NO_RECORD; };
  auto target_status = [&](size_t i) -> int64_t { return has_record(i) ? target[i] : 0; };
  // Whether the page at place i names another page as its canonical.
  auto elsewhere = [&](size_t i) { return !x.canon[i].empty() && x.canon[i] != allhtml[i]; };
  int64_t untested = 0, slowed = 0;
  for (size_t i = 0; i < allhtml.size(); ++i)
    if (elsewhere(i)) {
      if (!has_record(i)) ++untested;
      else if (target_status(i) == 429) ++slowed;
    }
  x.untested = untested;
  auto targets = [&](int64_t lo, int64_t hi, std::string (*note)(int64_t)) {
    std::vector<Finding> f;
    for (size_t i = 0; i < allhtml.size(); ++i) {
      const std::string_view t = x.canon[i];
      if (t.empty()) continue;
      int64_t s = target_status(i);
      if (s == 0 || s < lo || s >= hi || s == 429) continue;
      f.push_back(
          finding(allhtml[i], "canonical target " + std::string(t) + " returns " + std::to_string(s) + note(s)));
    }
    return f;
  };

  if (!x.robots_known) {
    x.R["IN-018"] = x.no_robots(allhtml.size());
  } else {
    std::vector<Finding> f;
    for (size_t i = 0; i < allhtml.size(); ++i)
      if (elsewhere(i) && has_record(i) && target_status(i) == 200 && x.noindex(x.canon_id[i]))
        f.push_back(finding(allhtml[i], "canonical target " + std::string(x.canon[i]) + " is noindex"));
    x.R["IN-018"] = result(std::move(f), n_html - untested, untested, "responses");
  }

  std::string t_needs = "responses";
  if (slowed)
    t_needs += " (" + std::to_string(slowed) +
               " pages whose canonical target kept answering 429, the server's slow-down answer, after the crawl "
               "asked again: its status is unknown)";
  auto redirect_note = [](int64_t s) -> std::string {
    return (s == 302 || s == 303 || s == 307) ? " (a temporary redirect: RFC 6596 allows its source as a target; the "
                                                "list follows the tools, which flag every 3xx)"
                                              : "";
  };
  auto retry_note = [](int64_t s) -> std::string { return s == 503 ? " (still, after the crawl asked again)" : ""; };
  auto no_note = [](int64_t) -> std::string { return ""; };
  const int64_t judged = n_html - untested - slowed, nc = untested + slowed;
  x.R["IN-019"] = result(targets(300, 400, redirect_note), judged, nc, t_needs);
  x.R["IN-020"] = result(targets(500, 600, retry_note), judged, nc, t_needs);
  x.R["IN-021"] = result(targets(400, 500, no_note), judged, nc, t_needs);

  {
    std::vector<Finding> f;
    for (size_t i = 0; i < allhtml.size(); ++i)
      if (elsewhere(i)) {
        const std::string_view t = x.canon[i];
        const auto r = has_record(i) ? c.resp(x.canon_id[i]) : std::nullopt;
        const std::string_view tt = r ? r->canonical : std::string_view();
        if (!tt.empty() && tt != t)
          f.push_back(
              finding(allhtml[i], "canonical to " + std::string(t) + ", which canonicalizes to " + std::string(tt)));
      }
    x.R["IN-022"] = result(std::move(f), n_html - untested, untested, "responses");
  }
  {
    std::vector<Finding> f;
    for (size_t i = 0; i < allhtml.size(); ++i) {
      const std::string_view t = x.canon[i];
      if (!t.empty() && !internal(i)) f.push_back(finding(allhtml[i], "canonical to another site: " + std::string(t)));
    }
    x.R["IN-023"] = result(std::move(f), n_html, 0, "responses");
  }
  {
    // The root of its site: path "/" (path_of's form of an empty one) and
    // no query, read from one split of the URL.
    auto root = [](std::string_view t) {
      const auto parts = core::url::split(t);
      if (!parts) return true;
      const bool query = parts->query && !parts->query->empty();
      return (parts->path.empty() || parts->path == "/") && !query;
    };
    static const core::regex::Regex HOME_PAGE{R"(^/(index|default|home)\.(html?|php|aspx?|jsp)$)",
                                              core::regex::IGNORECASE};
    auto home_variant = [](const std::string& t) {
      std::string p = base::path_of(t);
      return p.empty() || p == "/" || HOME_PAGE.match(p).has_value();
    };
    std::vector<Finding> f;
    for (size_t i = 0; i < allhtml.size(); ++i) {
      const std::string_view t = x.canon[i];
      if (!t.empty() && root(t) && internal(i) && !home_variant(allhtml[i]))
        f.push_back(finding(allhtml[i], "canonical to the home page " + std::string(t)));
    }
    x.R["IN-024"] = result(std::move(f), n_html, 0, "responses");
  }
}

void protocol_rules(RunState& x) {
  auto& c = x.c;
  const auto& allhtml = x.allhtml;
  const bool https_site = base::is_https(c.start());

  // IN-025: an https page whose canonical (HTML, then Link header) is http.
  {
    std::vector<Finding> f;
    for (size_t i = 0; i < allhtml.size(); ++i) {
      const std::string& u = allhtml[i];
      if (!(x.lead.holds(u) ? https_site : base::is_https(u))) continue;
      std::string hc;
      const std::string_view t = x.canon[i];
      if (starts(t, "http://")) {
        hc = t;
      } else {
        for (const auto& h : x.header_canon(u))
          if (starts(h, "http://")) {
            hc = h;
            break;
          }
      }
      if (!hc.empty()) f.push_back(finding(u, "https page with an http canonical: " + hc));
    }
    x.R["IN-025"] = result(std::move(f), static_cast<int64_t>(allhtml.size()), 0, x.hdr("responses + headers"));
  }

  auto temp_status = [](int64_t s) { return s == 302 || s == 303 || s == 307; };
  std::set<std::string> http200, temp;
  for (const base::UrlId id : x.resp_ids) {
    const std::string& u = c.url_of(id);
    if (!starts(u, "http://") || !x.is_internal(id)) continue;
    const auto r = c.resp(id);
    int64_t s = r->status.value_or(0);
    if (s == 200 && starts(r->ctype, "text/html")) http200.insert(u);
    if (temp_status(s) && starts(r->redirect_to, "https://")) temp.insert(u);
  }
  for (const auto& p : c.probes()) {
    if (!starts(p.purpose, "http variant")) continue;
    int64_t s = p.status.value_or(0);
    if (s == 200) http200.insert(p.url);
    if (temp_status(s) && starts(p.redirect_to.value_or(""), "https://")) temp.insert(p.url);
  }

  // IN-026B: http addresses that answer 200 instead of moving to https.
  {
    std::vector<Finding> f;
    if (https_site)
      for (const auto& u : http200) f.push_back(finding(u, "http URL answers 200 instead of a 301 to https"));
    x.R["IN-026B"] = result(std::move(f), https_site ? static_cast<int64_t>(http200.size()) : 0, 0,
                            "responses + http probe");
  }

  // IN-026: every http address that does not move to https with a permanent
  // redirect, or that internal links still point to.
  std::vector<std::string> http_linked;
  if (https_site && c.has_links())
    for (const auto& t : c.link_targets())
      if (starts(t, "http://") && x.is_internal(t)) http_linked.emplace_back(t);
  std::map<std::string, std::string> i26;
  for (const auto& u : http200) i26[u] = "http URL answers 200 instead of a 301 to https";
  for (const auto& u : temp) {
    if (i26.count(u)) continue;
    const auto r = c.resp(u);
    std::string s = r ? std::to_string(r->status.value_or(0)) : "a temporary redirect";
    i26[u] = "http URL answers " + s + " to https instead of a 301";
  }
  for (const auto& u : http_linked) {
    auto it = i26.find(u);
    std::string head = it == i26.end() ? "http URL" : it->second;
    i26[u] = head + "; " + std::to_string(c.inlinks_view(u).size()) + " internal links point to this http address";
  }
  std::set<std::string> all(http200.begin(), http200.end());
  all.insert(temp.begin(), temp.end());
  all.insert(http_linked.begin(), http_linked.end());
  std::vector<Finding> f;
  if (https_site)
    for (auto& [u, d] : i26) f.push_back(finding(u, d));
  x.R["IN-026"] = result(std::move(f), https_site ? static_cast<int64_t>(all.size()) : 0, 0,
                         "responses + http probe + links");
}

}  // namespace checks::indexation
