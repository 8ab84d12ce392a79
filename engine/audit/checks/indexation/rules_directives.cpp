// Noindex pages that canonicalise elsewhere or also say nofollow, and the
// URLs robots.txt disallows.
#include <set>

#include "checks/indexation/run_state.h"
#include "core/text.h"
#include "core/url.h"

namespace checks::indexation {

namespace {

// The robots directive names of the page's stored robots meta and of its
// X-Robots-Tag values together.
std::set<std::string> dirs(base::Crawl& c, const std::string& u) {
  const auto r = c.resp(u);
  std::set<std::string> out = base::robots_directives(r ? r->robots : std::string());
  for (const auto& v : c.x_robots(u))
    for (auto& d : base::robots_directives(v)) out.insert(d);
  return out;
}

}  // namespace

void directive_rules(RunState& x) {
  auto& c = x.c;
  const auto& allhtml = x.allhtml;
  const auto n_html = static_cast<int64_t>(allhtml.size());

  // IN-028: a page that names another canonical and is noindex itself.
  if (!x.robots_known) {
    x.R["IN-028"] = x.no_robots(allhtml.size());
  } else {
    std::vector<Finding> f;
    for (size_t i = 0; i < allhtml.size(); ++i) {
      const std::string& u = allhtml[i];
      const std::string_view t = x.canon[i];
      if (!t.empty() && t != u && x.noindex(u))
        f.push_back(finding(u, "canonical to " + std::string(t) + " and noindex"));
    }
    x.R["IN-028"] = result(std::move(f), n_html, 0, x.hdr("responses + headers"));
  }

  // IN-036: noindex together with nofollow.
  if (!x.robots_known) {
    x.R["IN-036"] = x.no_robots(allhtml.size());
  } else {
    std::vector<Finding> f;
    for (const auto& u : allhtml) {
      if (!x.noindex(u)) continue;
      auto d = dirs(c, u);
      if (d.count("nofollow") || d.count("none")) f.push_back(finding(u, "noindex and nofollow"));
    }
    x.R["IN-036"] = result(std::move(f), n_html, 0, x.hdr("responses + headers"));
  }

  // IN-040: the URLs the crawl skipped for robots.txt, each with the reason,
  // then those it fetched although Googlebot may not.
  const auto& states = c.urls_state();
  std::string me = c.setting("user_agent").value_or("");
  if (me.empty()) me = "VekraBot";
  me = me.substr(0, me.find('/'));
  const bool all_out = c.robots().disallow_all;
  auto why_dis = [&](const std::string& u) -> std::string {
    if (all_out) {
      std::string st = c.setting("robots_status").value_or("");
      std::string reason =
          st == "429" ? "Google counts a 429 as a server error and stops crawling" : "RFC 9309 2.3.1.4; Google stops crawling";
      return "disallowed: robots.txt could not be fetched (" + st +
             "), and an unreachable robots.txt disallows everything (" + reason + ")";
    }
    std::string ru = c.setting("robots_url").value_or("");
    if (x.robots_applies(u))
      return "disallowed by robots.txt for " + me + " (not crawled); for Googlebot it is " +
             (c.disallowed(u) ? "disallowed too" : "allowed: its own group lets it in");
    // The start URL's host with its port, as written.
    const std::string& start = c.start();
    std::string host;
    size_t a = start.find('/');
    if (a != std::string::npos) a = start.find('/', a + 1);
    if (a != std::string::npos) {
      size_t b = start.find('/', a + 1);
      host = start.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
    }
    if (!ru.empty() && origin(ru) == origin(u) && base::path_of(ru) == "/robots.txt")
      return "not crawled: the robots.txt of " + host + " redirects to " + ru +
             ", this host's own robots.txt, which disallows it for " + me;
    return "not crawled: the robots.txt of " + host + " disallows it for " + me +
           ", but this host's own robots.txt applies and was not read";
  };
  std::vector<Finding> f;
  for (const auto& [u, st] : states)
    if (st.state == "skipped" && st.reason == "robots") f.push_back(finding(u, why_dis(u)));
  for (const base::UrlId id : x.resp_ids) {
    const std::string& u = c.url_of(id);
    if (!x.is_internal(id) || !x.robots_applies(u) || all_out || !x.googlebot_out(id)) continue;
    auto it = states.find(u);
    if (it != states.end() && it->second.state == "fetched")
      f.push_back(finding(u, "crawled (" + me + " may), but robots.txt disallows it for Googlebot"));
  }
  x.R["IN-040"] = result(std::move(f), static_cast<int64_t>(states.size()), 0, "robots.txt");
}

}  // namespace checks::indexation
