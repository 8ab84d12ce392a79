#include "vekra_crawl/external.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/errors.h"
#include "core/http_multi.h"
#include "core/out.h"
#include "core/text.h"
#include "core/url.h"
#include "vekra_crawl/consts.h"
#include "vekra_crawl/request.h"
#include "vekra_crawl/urls.h"

namespace vekra_crawl {
namespace {

// A GET's body is not used: only its first bytes are read.
constexpr std::size_t GET_BODY_MAX = 64 * 1024;

bool redirect_status(int s) { return s == 301 || s == 302 || s == 303 || s == 307 || s == 308; }

struct Check {
  core::Loop& loop;
  Store& st;
  const Process& p;
  ExternalOptions o;
  core::http::Client client;
  std::vector<std::string> list;
  std::size_t next = 0;
  long long total = 0;
  long long done = 0;
  std::unordered_map<std::string, double> last;  // host -> booked start of its last request

  Check(core::Loop& l, Store& s, const Process& pr, ExternalOptions opt)
      : loop(l), st(s), p(pr), o(std::move(opt)), client(l) {}

  bool stopped() const { return o.stop && o.stop(); }

  void progress() { core::out::tag("EXT", {std::to_string(done), std::to_string(total)}); }

  // Books the host's next start, at least per_host after its last one, and
  // waits for it. Everything runs on the loop's thread, so booking in call
  // order serves waiters in the order they asked.
  core::Task<void> turn(std::string host) {
    const double now = loop.now();
    auto it = last.find(host);
    const double due = it == last.end() ? now : std::max(now, it->second + o.per_host);
    last[host] = due;
    if (due > now) {
      auto pause = loop.sleep_until(due);
      co_await pause;
    }
  }

  core::http::Request request(const std::string& method, const std::string& u) const {
    core::http::Request r;
    r.method = method;
    r.url = u;
    for (const auto& [k, v] : hdrs(p.req).fields) r.headers.add(k, v);
    r.follow_redirects = false;
    r.connect_timeout = EXTERNAL_TIMEOUT;
    r.read_timeout = EXTERNAL_TIMEOUT;
    r.total_timeout = PAGE_DEADLINE;
    r.cancel = o.stop;
    r.max_body = GET_BODY_MAX;
    r.truncate = true;
    if (o.prepare) o.prepare(r);
    return r;
  }

  core::Task<core::http::Response> ask(std::string u) {
    const std::string host = core::url::hostname(u);
    {
      core::Task<void> t = turn(host);
      co_await t;
    }
    core::Task<core::http::Response> head = client.fetch(request("HEAD", u));
    core::http::Response r = co_await head;
    if (r.status >= 400) {
      core::Task<void> t = turn(host);
      co_await t;
      core::Task<core::http::Response> get = client.fetch(request("GET", u));
      r = co_await get;
    }
    co_return r;
  }

  void row(const std::string& u, int status, const std::string& final_url, int final_status, int hops,
           const std::string& err, const std::string& ctype, double t0) {
    const long long ms = std::llround((loop.now() - t0) * 1000.0);
    st.write(
        "INSERT OR REPLACE INTO external(url,status,final_url,final_status,hops,error,content_type,ms) "
        "VALUES(?,?,?,?,?,?,?,?)",
        u, status, final_url, final_status, hops, err, ctype, ms);
  }

  core::Task<void> one(std::string u) {
    if (stopped()) co_return;
    std::string cur = u;
    std::optional<int> first;
    int hops = 0;
    std::string err;
    std::unordered_set<std::string> seen{u};
    const double t0 = loop.now();
    std::string failure;
    core::http::Response last_answer;
    try {
      for (;;) {
        if (stopped()) co_return;
        core::Task<core::http::Response> a = ask(cur);
        last_answer = co_await a;
        if (!first) first = last_answer.status;
        const auto loc = last_answer.headers.get("location");
        if (redirect_status(last_answer.status) && loc && !loc->empty() && hops < o.hops) {
          const auto next_url = core::url::resolve(cur, *loc);
          if (!next_url) throw core::Error(core::http::kind::kInvalidURL, "the redirect names no usable address: " + *loc);
          cur = *next_url;
          ++hops;
          if (!seen.insert(cur).second) {
            err = "redirect loop";
            break;
          }
          continue;
        }
        break;
      }
    } catch (const std::exception& e) {
      failure = core::kind_of(e) + ": " + core::text::cut(e.what(), 120);
    }
    // A transfer ended by the stop leaves no row: the resumed check asks again.
    if (!failure.empty() && stopped()) co_return;
    if (failure.empty()) {
      row(u, *first, cur, last_answer.status, hops, err,
          media_type(last_answer.headers.get("content-type").value_or("")), t0);
    } else {
      row(u, first.value_or(0), cur, 0, hops, failure, "", t0);
    }
    ++done;
    if (done % 10 == 0 || done == total) progress();
  }

  core::Task<void> worker() {
    while (next < list.size()) {
      std::string u = list[next++];
      core::Task<void> t = one(std::move(u));
      co_await t;
    }
  }
};

}  // namespace

core::Task<void> check_external(core::Loop& loop, Store& st, const Process& p, std::string root_host,
                                ExternalOptions options) {
  auto c = std::make_unique<Check>(loop, st, p, std::move(options));
  std::vector<std::string> linked_list;
  {
    auto s = st.db.prepare("SELECT DISTINCT dst FROM links");
    while (s.step()) {
      if (s.is_null(0)) continue;
      std::string d = s.text(0);
      if ((d.starts_with("http://") || d.starts_with("https://")) && !same_site(d, root_host, p.req.port))
        linked_list.push_back(std::move(d));
    }
  }
  std::sort(linked_list.begin(), linked_list.end());
  const std::unordered_set<std::string> linked(linked_list.begin(), linked_list.end());
  for (const auto& row : st.db.query("SELECT url FROM external")) {
    const auto* u = std::get_if<std::string>(&row[0]);
    if (u && !linked.count(*u)) st.write("DELETE FROM external WHERE url=?", *u);
  }
  std::unordered_set<std::string> checked;
  for (const auto& row : st.db.query("SELECT url FROM external"))
    if (const auto* u = std::get_if<std::string>(&row[0])) checked.insert(*u);
  c->total = static_cast<long long>(linked_list.size());
  for (auto& u : linked_list)
    if (!checked.count(u)) c->list.push_back(std::move(u));
  std::string start_line = "checking the " + core::text::group_thousands(c->total) +
                           " addresses this site links to on other sites";
  if (!checked.empty())
    start_line += " (" + core::text::group_thousands(static_cast<int64_t>(checked.size())) + " checked before)";
  core::out::info(start_line);
  c->done = static_cast<long long>(checked.size());
  core::out::tag("EXT", {std::to_string(c->done), std::to_string(c->total)});
  {
    std::vector<core::Task<void>> workers;
    const int n = std::max(1, std::min<int>(c->o.workers, static_cast<int>(c->list.size())));
    if (!c->list.empty())
      for (int i = 0; i < n; ++i) workers.push_back(c->worker());
    core::Task<void> all = loop.all(std::move(workers));
    co_await all;
  }
  st.commit();
  if (c->done < c->total) {
    core::out::info("external links: stopped after " + core::text::group_thousands(c->done) + " of " +
                    core::text::group_thousands(c->total) + " addresses; Resume checks the rest");
    c->progress();
  } else {
    core::out::info("external links: " + core::text::group_thousands(c->total) + " addresses checked");
  }
}

}  // namespace vekra_crawl
