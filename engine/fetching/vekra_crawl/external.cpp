#include "vekra_crawl/external.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/dns.h"
#include "core/errors.h"
#include "core/http_multi.h"
#include "core/ipnet.h"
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
// How often a wait for a host's turn looks whether it is still needed.
constexpr double TURN_POLL = 0.25;
// The least time between two progress lines while addresses are checked.
constexpr double PROGRESS_EVERY = 1.0;

// Whether an address is one that says nothing of the network when a name
// resolves to it: this machine (127.0.0.0/8, ::1) or a link-local address
// (169.254.0.0/16, fe80::/10).
bool local_address(const std::string& text) {
  static const core::ip::Network nets[] = {*core::ip::parse_network("127.0.0.0/8"), *core::ip::parse_network("::1/128"),
                                           *core::ip::parse_network("169.254.0.0/16"),
                                           *core::ip::parse_network("fe80::/10")};
  const auto a = core::ip::parse_address(text);
  if (!a) return false;
  for (const auto& n : nets)
    if (n.contains(*a)) return true;
  return false;
}

// A host that needs no name look-up: an IP literal, or this machine's own
// name ("localhost" and the names under it), which the HTTP client maps
// itself. Such hosts are checked, but their answers or failures say
// nothing about whether this computer reaches the network.
bool no_look_up(const std::string& host) {
  return core::ip::parse_address(host).has_value() || core::url::loopback_host(host) || host.ends_with(".localhost");
}

// Curl's "host:port:address,..." entry for a URL whose host resolved.
std::string mapping(const std::string& url, const std::string& host, const std::vector<std::string>& addresses) {
  const auto o = core::url::origin(url);
  std::string e = host + ":" + std::to_string(o ? o->port : 80) + ":";
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    if (i) e += ",";
    e += addresses[i].find(':') != std::string::npos ? "[" + addresses[i] + "]" : addresses[i];
  }
  return e;
}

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
  std::unordered_set<std::string> unresolved;     // hosts whose name did not resolve in this call
  std::unordered_set<std::string> resolved;       // hosts whose name resolved (a connection was tried)
  std::vector<std::string> lookup_rows;           // addresses given a failed-look-up row in this call
  bool offline = false;                           // no linked site's name resolves on this computer
  std::unordered_map<std::string, int> flying;    // host -> its requests in flight
  // The names looked up in this call: a host is in `names` once its look-up
  // began, with its answer once it came.
  struct Name {
    bool known = false;
    bool found = false;
    std::vector<std::string> addresses;  // empty: the HTTP client maps the name itself
    std::string error;
  };
  std::unordered_map<std::string, Name> names;
  double said_at = 0;  // when the last progress line was written

  Check(core::Loop& l, Store& s, const Process& pr, ExternalOptions opt)
      : loop(l), st(s), p(pr), o(std::move(opt)), client(l) {}

  bool skipped() const { return o.skip && o.skip(); }
  bool stopped() const { return offline || (o.stop && o.stop()) || skipped(); }

  // What a failed request says of its host's name: a failed look-up marks
  // it unresolved, any other failure means the name resolved.
  void failed(const std::string& host, const std::string& kind) {
    if (kind == core::http::kind::kInvalidURL || kind == core::http::kind::kAborted) return;
    if (kind == core::http::kind::kNameResolutionError) unresolved.insert(host);
    else if (counts(host)) resolved.insert(host);
  }

  // Whether an answer from the host, or a failure past its name, shows that
  // this computer reaches the network: not for a host that needs no look-up
  // nor for a name that resolved to this machine or a link-local address
  // alone (its look-up said so already when it counts).
  bool counts(const std::string& host) const {
    if (no_look_up(host)) return false;
    auto it = names.find(host);
    return it == names.end() || !it->second.known;
  }

  // The first `offline_hosts` hosts asked all failed their look-up and no
  // name resolved so far.
  bool suspect() const {
    return !offline && resolved.empty() && static_cast<int>(unresolved.size()) >= o.offline_hosts;
  }
  // A request in flight to a host not known to fail its look-up: its name
  // may yet resolve.
  bool may_resolve() const {
    for (const auto& [host, n] : flying)
      if (n > 0 && !unresolved.count(host) && !no_look_up(host)) return true;
    return false;
  }
  // Before a request: when the look-ups so far say this computer has no
  // network, waits for the requests in flight that may still show a name
  // resolving, and then, if none did, the check stops as offline.
  core::Task<void> judge() {
    while (suspect() && may_resolve() && !stopped()) {
      auto pause = loop.sleep(TURN_POLL / 5);
      co_await pause;
    }
    if (suspect()) offline = true;
  }

  // Counts a request to `host` in flight for as long as it lives.
  struct Flying {
    std::unordered_map<std::string, int>& f;
    std::string host;
    Flying(std::unordered_map<std::string, int>& m, std::string h) : f(m), host(std::move(h)) { ++f[host]; }
    ~Flying() { --f[host]; }
  };

  void progress() {
    said_at = loop.now();
    core::out::tag("EXT", {std::to_string(done), std::to_string(total)});
  }

  // Books the host's next start, at least per_host after its last one, and
  // waits for it. Everything runs on the loop's thread, so booking in call
  // order serves waiters in the order they asked. A host whose name did not
  // resolve sends nothing to any server, so it has no turn to wait for, and
  // a wait already begun ends once its name is known not to resolve or the
  // check stops.
  core::Task<void> turn(std::string host) {
    if (unresolved.count(host)) co_return;
    const double now = loop.now();
    auto it = last.find(host);
    const double due = it == last.end() ? now : std::max(now, it->second + o.per_host);
    last[host] = due;
    while (loop.now() < due && !unresolved.count(host) && !stopped()) {
      auto pause = loop.sleep(std::min(TURN_POLL, due - loop.now()));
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

  // The host's name, looked up once in this call whoever asks first; the
  // others wait for that answer. Throws the failed look-up as the HTTP
  // client words it. A host that needs none, a name the request maps itself
  // (tests), and every name when look-ups are left to the HTTP client (a
  // proxy resolves them) give no addresses: the client maps them.
  core::Task<std::vector<std::string>> look_up(std::string host, std::string url) {
    const auto fail = [&](const std::string& why) {
      throw core::Error(core::http::kind::kNameResolutionError,
                        "Could not resolve host: " + host + (why.empty() ? "" : " (" + why + ")"));
    };
    if (o.resolves) {
      if (!o.resolves(host)) fail("");
      co_return std::vector<std::string>{};
    }
    if (no_look_up(host) || !o.look_up) co_return std::vector<std::string>{};
    {
      const core::http::Request r = request("HEAD", url);
      for (const auto& e : r.resolve)
        if (e.starts_with(host + ":")) co_return std::vector<std::string>{};
      for (const auto& e : r.connect_to)
        if (e.starts_with(":") || e.starts_with(host + ":")) co_return std::vector<std::string>{};
    }
    auto it = names.find(host);
    if (it == names.end()) {
      names[host] = {};
      core::Task<core::dns::Answer> ask = core::dns::look_up(loop, host, o.dns, [this] { return stopped(); });
      core::dns::Answer a = co_await ask;
      Name& n = names[host];
      if (a.outcome == core::dns::Outcome::kCancelled) {
        names.erase(host);
        throw core::Error(core::http::kind::kAborted, "the check was stopped");
      }
      n.known = true;
      n.found = a.outcome == core::dns::Outcome::kFound;
      n.addresses = std::move(a.addresses);
      n.error = a.error;
      // A name whose every address is this machine's or link-local says
      // nothing about the network.
      if (n.found && std::any_of(n.addresses.begin(), n.addresses.end(), [](const std::string& x) { return !local_address(x); }))
        resolved.insert(host);
    }
    for (;;) {
      it = names.find(host);
      if (it == names.end() || stopped()) throw core::Error(core::http::kind::kAborted, "the check was stopped");
      if (it->second.known) break;
      auto pause = loop.sleep(TURN_POLL / 25);
      co_await pause;
    }
    if (!it->second.found) fail(it->second.error);
    co_return it->second.addresses;
  }

  // Asks one address, its host's name looked up first.
  // (By value: a coroutine outlives the temporaries its caller passes.)
  core::Task<core::http::Response> fetch(std::string method, std::string host, std::string u) {
    Flying f(flying, host);
    core::Task<std::vector<std::string>> names_of = look_up(host, u);
    const std::vector<std::string> addresses = co_await names_of;
    core::http::Request r = request(method, u);
    if (!addresses.empty()) r.resolve.push_back(mapping(u, host, addresses));
    core::Task<core::http::Response> t = client.fetch(std::move(r));
    co_return co_await t;
  }

  core::Task<core::http::Response> ask(std::string u) {
    const std::string host = core::url::hostname(u);
    {
      core::Task<void> t = turn(host);
      co_await t;
    }
    core::http::Response r;
    {
      core::Task<core::http::Response> head = fetch("HEAD", host, u);
      r = co_await head;
    }
    // An answer shows the name resolved (for a name the client mapped).
    if (counts(host)) resolved.insert(host);
    if (r.status >= 400) {
      core::Task<void> t = turn(host);
      co_await t;
      core::Task<core::http::Response> get = fetch("GET", host, u);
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
    bool lookup_failed = false;
    core::http::Response last_answer;
    try {
      for (;;) {
        {
          core::Task<void> j = judge();
          co_await j;
        }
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
      lookup_failed = core::kind_of(e) == core::http::kind::kNameResolutionError;
      failed(core::url::hostname(cur), core::kind_of(e));
    }
    // A transfer ended by the stop leaves no row: the resumed check asks
    // again. So does the look-up that found this computer offline.
    if (!failure.empty() && stopped()) co_return;
    if (lookup_failed) lookup_rows.push_back(u);
    if (failure.empty()) {
      row(u, *first, cur, last_answer.status, hops, err,
          media_type(last_answer.headers.get("content-type").value_or("")), t0);
    } else {
      row(u, first.value_or(0), cur, 0, hops, failure, "", t0);
    }
    ++done;
    if (done % 10 == 0 || done == total || loop.now() - said_at >= PROGRESS_EVERY) progress();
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

std::string offline_reason(int hosts) {
  return "this computer has no network (the names of the first " + std::to_string(hosts) +
         " linked sites asked did not resolve, and no name did)";
}

core::Task<bool> check_external(core::Loop& loop, Store& st, const Process& p, std::string root_host,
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
  {
    // The addresses to ask, taken host by host in turn (each host's in
    // their order): the workers meet as many hosts at once as they can, so
    // a host's pause between two requests, or a name that takes long to
    // look up, holds one worker, not all.
    std::vector<std::string> hosts;
    std::unordered_map<std::string, std::vector<std::string>> of_host;
    for (auto& u : linked_list) {
      if (checked.count(u)) continue;
      std::string h = core::url::hostname(u);
      auto& v = of_host[h];
      if (v.empty()) hosts.push_back(h);
      v.push_back(std::move(u));
    }
    for (std::size_t round = 0, left = hosts.size(); left > 0; ++round) {
      left = 0;
      for (const auto& h : hosts) {
        auto& v = of_host[h];
        if (round < v.size()) c->list.push_back(std::move(v[round]));
        if (round + 1 < v.size()) ++left;
      }
    }
  }
  std::string start_line = "checking the " + core::text::group_thousands(c->total) +
                           " addresses this site links to on other sites";
  if (!checked.empty())
    start_line += " (" + core::text::group_thousands(static_cast<int64_t>(checked.size())) + " checked before)";
  core::out::info(start_line);
  c->done = static_cast<long long>(checked.size());
  c->progress();
  {
    std::vector<core::Task<void>> workers;
    const int n = std::max(1, std::min<int>(c->o.workers, static_cast<int>(c->list.size())));
    if (!c->list.empty())
      for (int i = 0; i < n; ++i) workers.push_back(c->worker());
    core::Task<void> all = loop.all(std::move(workers));
    co_await all;
  }
  // Every request has ended: a list of hosts that all failed their look-up
  // is judged too.
  if (c->suspect()) c->offline = true;
  // Stopped or skipped before any name resolved: the failed look-ups say
  // nothing of the linked sites (this computer's name server may not
  // answer at all), so their addresses stay unchecked too.
  const bool unproven = !c->offline && c->resolved.empty() && c->done < c->total && c->stopped();
  if (c->offline || unproven) {
    for (const auto& u : c->lookup_rows) st.write("DELETE FROM external WHERE url=?", u);
    c->done -= static_cast<long long>(c->lookup_rows.size());
  }
  if (c->offline) {
    // Not one name resolved: the look-ups failed on this computer, not at
    // the linked sites, so their rows go and the addresses stay unchecked.
    st.setting(OFFLINE_SETTING, offline_reason(c->o.offline_hosts));
  } else if (!c->resolved.empty() && !st.setting(OFFLINE_SETTING).value_or("").empty()) {
    // A site answered: the computer is online again.
    st.setting(OFFLINE_SETTING, "");
  }
  st.commit();
  if (c->offline) {
    core::out::info("external links: " + core::text::group_thousands(c->total - c->done) + " of " +
                    core::text::group_thousands(c->total) + " addresses not checked: " +
                    offline_reason(c->o.offline_hosts));
    c->progress();
  } else if (c->done < c->total && c->skipped() && !(c->o.stop && c->o.stop())) {
    core::out::info("external links: skipped after " + core::text::group_thousands(c->done) + " of " +
                    core::text::group_thousands(c->total) + " addresses, as asked; the rest are not checked");
    c->progress();
  } else if (c->done < c->total) {
    core::out::info("external links: stopped after " + core::text::group_thousands(c->done) + " of " +
                    core::text::group_thousands(c->total) + " addresses; Resume checks the rest");
    c->progress();
    co_return true;
  } else {
    core::out::info("external links: " + core::text::group_thousands(c->total) + " addresses checked");
  }
  co_return false;
}

}  // namespace vekra_crawl
