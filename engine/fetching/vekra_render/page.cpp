// Rendering one page: the request handler and page events over the page's
// own state, the silence-bounded load, the settle measures, and the rows.
#include <zstd.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "core/errors.h"
#include "core/json.h"
#include "core/text.h"
#include "core/time.h"
#include "core/url.h"
#include "vekra_bodies/vekra_bodies.h"
#include "vekra_crawldb/vekra_crawldb.h"
#include "vekra_render/renderer.h"

namespace vekra_render {

namespace {

using core::Json;

// What one page's handlers write and render_one reads. Shared with the
// handlers, which the page holds until it is closed.
struct PageData {
  core::Loop* loop = nullptr;
  std::set<std::string> own;  // the site's three hosts
  Limiter* limiter = nullptr;
  Shared* store = nullptr;
  drv::HeaderMap site_h;
  std::string main_frame;

  // The four keys exist from the start because render_one reads them with at(), which throws for a
  // missing key.
  std::map<std::string, long long> counts = {{"same", 0}, {"third", 0}, {"blocked", 0}, {"console", 0}};
  // When each paced request asked for its turn and when it got it, in seconds of the loop's clock.
  std::vector<std::pair<double, double>> held;
  // Addresses the main frame navigated to, in order; two or more mean a redirect or a page that
  // moved on.
  std::vector<std::string> nav;
  std::vector<std::pair<std::string, std::string>> ext;
  // Set before the audit, so that resources its clicks bring in are not listed as the page's own.
  bool ext_ended = false;
  bool auditing = false;  // the page audit is running
  // The last time a request or response was seen; load_or_timeout measures the silence from here.
  double alive = 0;
  // Responses from other hosts, kept so that their cookies can be read once the page has settled.
  std::vector<drv::ResponsePtr> others;
};

constexpr std::string_view EXT_KINDS[] = {"script", "stylesheet", "xhr", "fetch", "font"};

// Each path answers the route once, by fulfilling, aborting or continuing it. Taking both pointers
// by value keeps page state and route alive in the coroutine while it waits for the pacer.
Task<void> route_request(std::shared_ptr<PageData> d, drv::RoutePtr route) {
  const drv::Request& req = route->request();
  const std::string host = core::url::hostname(req.url);
  d->alive = d->loop->now();
  // The audit clicks dialog triggers, which may be submit buttons: it never
  // posts a form (or sends any other method) to the live site. The request
  // is answered here with 204 No Content, which ends a navigation without
  // leaving the page (a failed request would put an error page in its place).
  if (d->auditing && req.resource_type == "document" && req.method != "GET") {
    route->fulfill(204, {}, "");
    co_return;
  }
  const bool same = d->own.count(host) > 0;
  // Trackers are dropped before any other work; the site's own hosts never
  // are, whatever their names end with.
  if (!same && is_tracker_host(host)) {
    ++d->counts["blocked"];
    route->abort();
    co_return;
  }
  if (same) {
    ++d->counts["same"];
  } else {
    ++d->counts["third"];
    bool kind = std::find(std::begin(EXT_KINDS), std::end(EXT_KINDS), req.resource_type) != std::end(EXT_KINDS);
    // The limit of 50 counts repeats, which render_one removes later, so a stored list can be
    // shorter.
    if (kind && d->ext.size() < 50 && !d->ext_ended)
      d->ext.emplace_back(core::text::cut(req.url, 500), req.resource_type);
  }
  if (d->store) {
    // A cached file is answered before the pacer is asked, so it takes no turn, though it has
    // already been counted above.
    if (const Shared::Entry* hit = d->store->get(req)) {
      route->fulfill(hit->status, hit->headers, hit->body);
      co_return;
    }
  }
  if (same) {
    auto turn = co_await d->limiter->wait();
    d->held.push_back(turn);
    // The wait for a turn may have been long, so the silence is measured afresh from when the
    // request goes out.
    d->alive = d->loop->now();
  }
  if (same && !d->site_h.empty()) {
    // The site's headers, which may hold its login, are added for its own hosts only, and they
    // replace headers of the same name.
    drv::HeaderMap merged = req.headers;
    for (const auto& [k, v] : d->site_h) merged[k] = v;
    route->continue_(merged);
  } else {
    route->continue_(std::nullopt);
  }
}

std::set<std::string> own_hosts(const std::string& root) {
  std::string bare = root.starts_with("www.") ? root.substr(4) : root;
  return {root, "www." + root, bare};
}

// The bound is the largest size zstd can need, so the buffer suffices and is then cut to what was
// written. Nothing suspends in here, so pages sharing the context on one loop cannot mix their
// output.
std::string compress(ZSTD_CCtx* cctx, std::string_view raw) {
  std::string out(ZSTD_compressBound(raw.size()), '\0');
  size_t n = ZSTD_compress2(cctx, out.data(), out.size(), raw.data(), raw.size());
  if (ZSTD_isError(n)) throw core::Error("ZstdError", std::string("compressing a rendered page failed: ") + ZSTD_getErrorName(n));
  out.resize(n);
  return out;
}

// Keeps the order of first appearance: b, a, b gives "b,a", and an empty list gives an empty text.
std::string joined_once(const std::vector<std::string>& items) {
  std::vector<std::string> seen;
  for (const auto& s : items)
    if (std::find(seen.begin(), seen.end(), s) == seen.end()) seen.push_back(s);
  return core::text::join(seen, ",");
}

// Turns the measure script's answer into render_end's arguments. An answer that is no object gives
// nothing and a wrongly typed part throws; render_one then uses the clock in both cases.
std::optional<double> settle_end(const Json& m) {
  if (!m.is_object()) return std::nullopt;
  auto num = [&](const char* k) {
    const Json& v = m.contains(k) ? m[k] : Json();
    if (v.is_null()) return 0.0;
    if (!v.is_number()) throw std::invalid_argument(std::string(k) + " is not a number");
    return v.get<double>();
  };
  std::optional<std::vector<double>> muts;
  // A null or absent list is not an empty one: without a list render_end uses `last`, while an
  // empty list means that nothing changed after load.
  if (m.contains("muts") && !m["muts"].is_null()) {
    if (!m["muts"].is_array()) throw std::invalid_argument("muts is not a list");
    muts.emplace();
    for (const auto& t : m["muts"]) muts->push_back(t.get<double>());
  }
  std::vector<std::pair<double, double>> res;
  if (m.contains("res") && m["res"].is_array())
    for (const auto& p : m["res"]) {
      if (!p.is_array() || p.size() != 2) throw std::invalid_argument("a resource entry is not a pair");
      res.emplace_back(p[0].get<double>(), p[1].get<double>());
    }
  return render_end(num("load"), muts, num("last"), res);
}

}  // namespace

// `alive` is a reference that the page's handlers move forward while this waits. With a timeout of
// 20, a page that asks for something every 10 seconds goes on loading, and a silent one fails at
// the first check after 20 seconds. `cap` limits the navigation as a whole.
Task<drv::ResponsePtr> load_or_timeout(core::Loop& loop, drv::Page& page, const std::string& url, double& alive,
                                       double timeout, double cap) {
  alive = loop.now();
  core::Started<drv::ResponsePtr> nav(loop, page.goto_(url, cap * 1000));
  for (;;) {
    if (co_await nav.wait(0.25)) co_return nav.take();
    if (loop.now() - alive > timeout)
      throw core::Error("TimeoutError",
                        "no response or request for " + core::text::format_g(timeout, 6) + " s before the load event");
  }
}

// An error while opening the page or installing its handlers leaves this coroutine and no row is
// written. An error in the steps after that becomes the row's state and wait mode, and the same
// state is returned.
Task<std::string> render_one(const RunShared& run, const std::string& url) {
  core::Loop& loop = *run.loop;
  const Limits& L = run.limits;
  auto d = std::make_shared<PageData>();
  d->loop = run.loop;
  d->own = own_hosts(run.root_host);
  d->limiter = run.limiter;
  d->store = run.store;
  d->site_h = run.site_h;

  // 1. The page, within NEW_S.
  std::unique_ptr<drv::Page> page;
  auto open = [&]() -> Task<void> { page = co_await run.context->new_page(); };
  {
    core::Deadline dl(loop, L.new_s);
    co_await dl.run(open());
  }
  d->main_frame = page->main_frame();
  d->alive = loop.now();

  // 3-6. Handlers and the init script. Installing each is bounded by NEW_S,
  // so a browser that stops answering cannot hold the page forever.
  // Named first: g++ 12 destroys a closure built inside a co_await twice.
  drv::RouteHandler handler = [d](drv::RoutePtr r) { return route_request(d, std::move(r)); };
  {
    core::Deadline dl(loop, L.new_s);
    co_await dl.run(page->route(handler));
  }
  page->on_response([d](drv::ResponsePtr r) {
    d->alive = d->loop->now();
    if (d->store) d->store->keep(r);
  });
  page->on_request([d](const drv::Request& r) {
    // Frames inside the page navigate too, and counting them would make an ordinary page look
    // redirected.
    if (r.is_navigation && r.frame == d->main_frame) d->nav.push_back(r.url);
  });
  page->on_console([d](const std::string& type) {
    if (type == "error") ++d->counts["console"];
  });
  page->on_pageerror([d](const std::string&) { ++d->counts["console"]; });
  // Added before the navigation, so that it is in place when the page's own scripts start asking
  // for permissions.
  const std::string ask(ASK_SCRIPT);
  {
    core::Deadline dl(loop, L.new_s);
    co_await dl.run(page->add_init_script(ask));
  }
  page->on_response([d](drv::ResponsePtr r) {
    std::string host = core::url::hostname(r->url());
    if (!d->own.count(host) && r->url().starts_with("http")) d->others.push_back(r);
  });

  // 7.
  const double t0 = loop.now();
  // `where` names the stage for the failure text, and its value "audit" later decides whether a
  // failed run still counts as rendered.
  std::string state = "rendered", mode = "networkidle", body, final_url, asks, where = "loading";
  std::vector<std::string> cookie_hosts;
  std::optional<std::string> report;
  std::optional<double> own;
  std::map<std::string, long long> counts_render;
  long long ms_render = 0;
  const long long settle_whole = static_cast<long long>(L.settle_ms);

  core::Deadline deadline(loop, L.page_s);
  auto steps = [&]() -> Task<void> {
    co_await load_or_timeout(loop, *page, url, d->alive, run.timeout);
    where = "waiting for the page to settle";
    try {
      // A page that keeps its connections busy is still rendered; only its wait mode changes to
      // "load".
      co_await page->wait_for_load_state("networkidle", 1000 * std::min<double>(L.idle_s, run.timeout));
    } catch (const core::Error&) {
      mode = "load";
    }
    double quiet_ms = 0;
    try {
      Json q = co_await page->evaluate(std::string(SETTLE_SCRIPT), Json(settle_whole));
      quiet_ms = q.is_number() ? q.get<double>() : 0;
    } catch (const core::Error& e) {
      std::string m = e.what();
      // A navigation destroys the context the script runs in. That means the page moved on, which
      // -1 records; other errors are real failures and go on up.
      if (m.find("context was destroyed") == std::string::npos &&
          core::text::lower(m).find("navigat") == std::string::npos)
        throw;
      quiet_ms = -1;
    }
    // The new document must have loaded before its HTML and measures are read.
    if (quiet_ms < 0) co_await page->wait_for_load_state("load", run.timeout * 1000.0);
    mode += settle_suffix(quiet_ms, static_cast<double>(settle_whole));
    try {
      own = settle_end(co_await page->evaluate(std::string(MEASURE_SCRIPT)));
    } catch (const std::exception&) {
      own.reset();
    }
    where = "reading the rendered HTML";
    body = co_await page->content();
    // A plain load is one navigation and keeps the address as it was asked for.
    final_url = d->nav.size() >= 2 ? page->url() : url;
    try {
      Json a = co_await page->evaluate("window.__vekraAsk || []");
      std::vector<std::string> items;
      if (a.is_array())
        for (const auto& x : a)
          if (x.is_string()) items.push_back(x.get<std::string>());
      asks = joined_once(items);
    } catch (const std::exception&) {
      asks.clear();
    }
    for (const auto& r : d->others) {
      try {
        if (sets_cross_site_cookie(co_await r->headers_array())) cookie_hosts.push_back(core::url::hostname(r->url()));
      } catch (const std::exception&) {
        // that response is skipped
      }
    }
    if (!own) {
      ms_render = static_cast<long long>((loop.now() - t0) * 1000);
    } else {
      // The time spent waiting for the pacer is taken off, as it is not the site's: an end at 900
      // ms with 0.25 s held gives 650 ms.
      double held = held_within(d->held, t0, t0 + *own / 1000);
      ms_render = std::max(0LL, static_cast<long long>(std::floor(*own - 1000 * held)));
    }
    // The audit clicks on things and so causes requests and console errors. The counts are saved
    // here and put back after it, whether it finishes or fails.
    counts_render = d->counts;
    d->ext_ended = true;
    if (run.audit && run.audit_page) {
      where = "audit";
      // The audit gets its own full limit, not what the page left of its time.
      deadline.move_to(loop.now() + L.audit_s);
      d->auditing = true;
      Json result = co_await run.audit_page(loop, *page, run.axe);
      report = core::json::dumps_compact(result);
    }
    d->counts = counts_render;
  };

  bool failed = false;
  std::string kind, message;
  try {
    co_await deadline.run(steps());
  } catch (const core::Error& e) {
    failed = true;
    kind = e.kind();
    message = e.what();
  } catch (const std::exception& e) {
    failed = true;
    kind = core::kind_of(e);
    message = e.what();
  }
  // 9.
  if (failed) {
    // The body, time and counts were taken before the audit, so its failure leaves the page
    // "rendered" and is told in the report alone.
    if (where == "audit" && !body.empty()) {
      d->counts = counts_render;
      report = core::json::dumps_compact(
          Json{{"v", 1}, {"error", "the page audit did not finish in " + core::text::format_g(L.audit_s, 6) + " s"}});
    } else {
      state = failure_state(kind, message);
      mode = failure_mode(mode, kind, message, L.page_s, where);
      if (const std::string cert = cert_error(message); !cert.empty() && run.untrusted) run.untrusted(cert);
    }
  }
  // 10.
  const long long ms = state == "rendered" ? ms_render : static_cast<long long>((loop.now() - t0) * 1000);
  const std::map<std::string, long long> counts = d->counts;
  std::vector<std::pair<std::string, std::string>> ext;
  for (const auto& e : d->ext)
    if (std::find(ext.begin(), ext.end(), e) == ext.end()) ext.push_back(e);
  // 11. Closing is bounded and its failure ignored; the page (and with it
  // every route handler still waiting) goes here.
  try {
    core::Deadline dl(loop, L.close_s);
    co_await dl.run(page->close());
  } catch (const std::exception&) {
  }
  page.reset();

  // 12-14.
  const std::string raw = core::text::valid_utf8(body);
  Json ext_json = Json::array();
  for (const auto& [u, t] : ext) ext_json.push_back(Json::array({u, t}));
  vekra_crawldb::stages::RenderedRow row{.url = url, .state = state, .wait_mode = mode, .ms = ms};
  row.console_errors = counts.at("console");
  row.same_host_requests = counts.at("same");
  row.third_party_requests = counts.at("third");
  row.blocked_requests = counts.at("blocked");
  // A page that failed before its HTML was read keeps its row, with neither body nor hash.
  if (!raw.empty()) {
    row.body_hash = vekra_bodies::sha1_hex(raw);
    row.body = compress(run.cctx, raw);
  }
  row.rendered_at = core::time::now();
  row.final_url = final_url;
  row.asks = asks;
  row.cookie_hosts = joined_once(cookie_hosts);
  row.audit = report;
  row.ext_resources = core::json::dumps(ext_json);
  vekra_crawldb::stages::put_rendered(*run.db, row);
  vekra_crawldb::crawler::ledger_event(*run.db, core::time::now(), url, state,
                                       state == "rendered" ? std::to_string(ms) + " ms" : mode);
  co_return state;
}

}  // namespace vekra_render
