// Internal links to failing addresses, and links to staging hosts.
#include <algorithm>
#include <map>
#include <set>
#include <tuple>
#include <unordered_map>

#include "checks/indexation/run_state.h"
#include "core/text.h"
#include "core/url.h"
#include "vekra_crawldb/vekra_crawldb.h"

namespace checks::indexation {

namespace {

const core::regex::Regex& loop_host() {
  static const core::regex::Regex re(R"(^(?:localhost|127\.\d+\.\d+\.\d+|::1|\[::1\])$)");
  return re;
}

std::string without_www(std::string h) { return h.rfind("www.", 0) == 0 ? h.substr(4) : h; }

std::string slow(int64_t s) {
  return (s == 429 || s == 503) ? " (the server's slow-down answer, still given after the crawl asked again)" : "";
}

}  // namespace

bool leaky(std::string_view url, std::string_view own) {
  const auto parts = core::url::split(url);
  if (!parts) throw core::Error("ValueError", "not a URL: " + std::string(url));
  return leaky_host(core::url::hostname(*parts), own);
}

bool leaky_host(std::string_view host, std::string_view own) {
  const std::string h(host);
  if (h.empty() || without_www(h) == own) return false;
  if (!tables().LEAKY.search(h)) return false;
  return !(loop_host().match(own) && loop_host().match(h));
}

void link_rules(RunState& x) {
  auto& c = x.c;
  auto inlinks = [&](const std::string& u) { return c.inlinks(u); };

  // IN-001B and IN-120: linked URLs that answered 400 to 599, then linked
  // internal URLs that never answered.
  std::vector<Finding> broken, failed, server;
  for (const base::UrlId id : x.resp_ids) {
    const std::string& u = c.url_of(id);
    int64_t s = c.resp(id)->status.value_or(0);
    if (s < 400 || s >= 600) continue;
    int64_t n = inlinks(u);
    if (n <= 0) continue;
    broken.push_back(finding(u, "status " + std::to_string(s) + slow(s) + ", " + std::to_string(n) + " inlinks"));
    if (s >= 500) server.push_back(broken.back());
  }
  // The tries made of each URL that failed, where the crawl counted them.
  std::unordered_map<std::string, int64_t> tries_of;
  if (auto s = vekra_crawldb::pages::states_by_url(base::read_db(c)))
    while (s->step())
      if (s->text_view(1) == "failed" && s->type(3) == core::sqlite::Type::Integer)
        tries_of.emplace(s->text(0), s->int64(3));
  for (const auto& [u, st] : c.urls_state()) {
    if (st.state != "failed" || c.resp(u) || !x.is_internal(u)) continue;
    int64_t n = inlinks(u);
    if (n <= 0) continue;
    std::string why = st.reason.empty() ? "failed" : st.reason;
    why = core::text::rstrip(core::text::strip(why), ":");
    // The tries the crawl made (one for a body given up as too slow),
    // where it counted them.
    const auto t = tries_of.find(u);
    const int64_t made = t == tries_of.end() ? 0 : t->second;
    const std::string tries = made == 1 ? " (1 try)" : made > 1 ? " (" + std::to_string(made) + " tries)" : "";
    failed.push_back(finding(u, "no answer: " + why + tries + ", " + std::to_string(n) + " inlinks"));
  }
  const auto n_resp = static_cast<int64_t>(x.resp_ids.size());
  const auto n_failed = static_cast<int64_t>(failed.size());
  std::vector<Finding> all = std::move(broken);
  for (auto& f : failed) all.push_back(std::move(f));
  x.R["IN-001B"] = base::needs_links(c, result(std::move(all), n_resp + n_failed, 0, "responses + links"));
  x.R["IN-120"] = base::needs_links(c, result(std::move(server), n_resp, 0, "responses + links"));

  // IN-122: HTML pages that link to a staging, development or local host.
  // The host test runs once per distinct target; only the candidates' link
  // rows are read, each through the index on links(dst). A target whose
  // host cannot be read counts as leaking.
  const std::string own = without_www(core::url::hostname(c.start()));
  std::map<std::string, std::vector<std::string>> leaks;
  if (c.has_links()) {
    std::vector<std::string> cand;
    // The targets come in ascending order, so those of one scheme and host
    // follow each other: the answer for the last host read is kept, and a
    // target of the start URL's host is no staging host of the site.
    Lead last;
    bool last_hit = false;
    for (const auto& d : c.link_targets()) {
      bool hit;
      if (x.lead.holds(d)) {
        hit = false;
      } else if (last.holds(d)) {
        hit = last_hit;
      } else if (const auto parts = core::url::split(d)) {
        try {
          hit = leaky_host(core::url::hostname(*parts), own);
        } catch (const std::exception&) {
          hit = true;
        }
        last = Lead::of(d, *parts);
        last_hit = hit;
      } else {
        hit = true;  // a target whose host cannot be read
      }
      if (hit) cand.emplace_back(d);
    }
    auto rows = vekra_crawldb::links::into_each(base::read_db(c), cand);
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
      return std::tie(a.rowid, a.src, a.dst) < std::tie(b.rowid, b.src, b.dst);
    });
    for (auto& r : rows)
      if (c.is_html(r.src)) leaks[r.src].push_back(std::move(r.dst));
  }
  std::vector<Finding> f;
  for (const auto& [src, ds] : leaks) {
    size_t n = ds.size();
    f.push_back(finding(src, std::to_string(n) + " link" + (n >= 2 ? "s" : "") +
                                 " to a staging or development host: " + core::text::cut(ds.front(), 120)));
  }
  x.R["IN-122"] = base::needs_links(c, result(std::move(f), static_cast<int64_t>(x.allhtml.size()), 0, "links"));
}

}  // namespace checks::indexation
