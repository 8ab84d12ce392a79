#include "vekra_crawl/chrome_fetch.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "core/out.h"
#include "core/text.h"
#include "core/time.h"
#include "core/url.h"
#include "vekra_access/vekra_access.h"
#include "vekra_crawl/store.h"
#include "vekra_render/vekra_render.h"

namespace vekra_crawl {

namespace {

bool is_check(const std::optional<std::string>& kind) {
  return kind && (*kind == "challenge" || *kind == "interactive");
}

vekra_access::VendorHit vendor_of(const vekra_browser::Response& r, const std::string& html) {
  return vekra_access::vendor(r.status, r.headers, html);
}

}  // namespace

std::string net_error_kind(const std::string& error) {
  std::string e = core::text::lower(error);
  if (e.find("name_not_resolved") != std::string::npos || e.find("name_resolution") != std::string::npos)
    return "NameResolutionError";
  if (e.find("timed_out") != std::string::npos || e.find("timeout") != std::string::npos) return "ReadTimeout";
  if (e.find("cert") != std::string::npos || e.find("ssl") != std::string::npos) return "TLSError";
  if (e.find("crash") != std::string::npos || e.find("browser") != std::string::npos) return "BrowserError";
  return "ConnectError";
}

core::Json no_chrome(const std::string& evidence) {
  return {{"code", "no_chrome"}, {"evidence", evidence}, {"next", core::Json::array({"none"})}};
}

void record_no_chrome(Store& st, const std::string& evidence) {
  const std::string value = core::json::dumps(no_chrome(evidence));
  st.setting("access", value);
  st.commit();
  core::out::tag("BLOCK", {value});
}

ChromeFetcher::ChromeFetcher(Process& proc, double rps_, std::function<bool()> stop, ChromeOptions opts)
    : rps(rps_), proc_(proc), stop_(std::move(stop)), opts_(std::move(opts)) {
  browser_ = std::make_unique<vekra_browser::Browser>(opts_.launch);
  try {
    tab_ = browser_->new_tab();
    tab_->block_requests([](const std::string& url) { return vekra_render::is_tracker_url(url); });
  } catch (const core::Error& e) {
    std::string why = browser_->crash_reason();
    throw core::Error("BrowserStartError",
                      std::string("the browser started but gave no page: ") + e.what() + (why.empty() ? "" : "; " + why));
  }
}

ChromeFetcher::~ChromeFetcher() {
  tab_.reset();
  if (browser_) browser_->close();
}

long ChromeFetcher::blocked() const { return tab_ ? tab_->blocked() : 0; }

void ChromeFetcher::sleep_polling(double seconds) {
  const double until = core::time::monotonic() + seconds;
  for (;;) {
    if (stop_ && stop_()) throw ChromeUserStop();
    double left = until - core::time::monotonic();
    if (left <= 0) return;
    std::this_thread::sleep_for(std::chrono::duration<double>(std::min(left, 0.5)));
  }
}

// The site's one pace, shared with the crawl's other requests: the next
// request is due 1/max(rps, 0.1) s after the last one stamped on the clock.
void ChromeFetcher::pace() {
  std::lock_guard lk(proc_.site_clock.lock);
  const double due = proc_.site_clock.last + 1.0 / std::max(rps, 0.1);
  const double now = core::time::monotonic();
  if (due > now) sleep_polling(due - now);
  proc_.site_clock.last = core::time::monotonic();
}

void ChromeFetcher::fail(const std::string& url, const std::string& error) {
  std::string why = browser_->crash_reason();
  if (!why.empty()) throw core::Error("BrowserError", url + ": " + why);
  throw core::Error(net_error_kind(error), error);
}

core::Json ChromeFetcher::not_verified(const ChromeResult& r, const std::string& url, const std::string& vendor_name,
                                       const std::string& vendor_kind, double waited) {
  auto d = vekra_access::diagnose(r.resp.status, r.resp.headers, r.rendered.value_or(r.resp.body), proc_.req.name);
  core::Json out = d ? *d : core::Json::object();
  out["code"] = "not_verified";
  out["vendor"] = vendor_name.empty() ? core::Json() : core::Json(vendor_name);
  out["status"] = r.resp.status;
  out["kind"] = vendor_kind;
  out["evidence"] = (vendor_name.empty() ? std::string("a browser check") : "the " + vendor_name + " browser check") +
                    " on " + core::url::hostname(url) + " was not completed within " +
                    std::to_string(static_cast<long>(waited)) + " s";
  if (!out.contains("next")) out["next"] = core::Json::array({"none"});
  return out;
}

void ChromeFetcher::await_check(ChromeResult& r, const std::string& url, std::string kind, std::string name) {
  const std::string host = core::url::hostname(url);
  bool human = false;
  double waited = 0;
  double start = core::time::monotonic();
  for (;;) {
    if (kind == "interactive" && !human) {
      // A person has to act; the interface tells the user and waits with us.
      human = true;
      start = core::time::monotonic();
      core::out::tag("HUMAN", {core::json::dumps({{"host", host}, {"wait", static_cast<long>(opts_.human_wait)}})});
    } else if (kind == "challenge" && waited == 0) {
      core::out::info((name.empty() ? std::string("A browser check") : name + " check") + " on " + host +
                      ": letting Chrome finish it");
    }
    const double limit = human ? opts_.human_wait : opts_.challenge_wait;
    waited = core::time::monotonic() - start;
    if (waited >= limit) {
      if (human) core::out::tag("HUMAN-END", {"timeout"});
      throw ChromeChallengeStop(not_verified(r, url, name, kind, limit));
    }
    try {
      sleep_polling(std::min(human ? opts_.human_poll : opts_.challenge_poll, limit - waited));
    } catch (const ChromeUserStop&) {
      if (human) core::out::tag("HUMAN-END", {"skipped"});
      throw;
    }
    waited = std::max(waited, 1e-9);
    auto doc = tab_->current_document();
    std::string html;
    try {
      html = tab_->dom(10);
    } catch (const core::Error&) {
      continue;  // the page is between documents
    }
    if (!doc) continue;
    auto hit = vendor_of(*doc, html);
    if (!is_check(hit.kind)) {
      if (human) core::out::tag("HUMAN-END", {"solved"});
      r.resp = std::move(*doc);
      r.rendered = std::move(html);
      tab_->wait_idle(opts_.idle_limit);
      r.rendered = tab_->dom();
      return;
    }
    if (*hit.kind == "interactive") kind = "interactive";
    if (hit.vendor) name = *hit.vendor;
  }
}

ChromeResult ChromeFetcher::get(const std::string& url, const std::string& kind) {
  const double t0 = core::time::monotonic();
  pace();
  ChromeResult r;
  if (kind == "resource") {
    vekra_browser::Navigation nav = tab_->fetch_resource(url, opts_.page_timeout);
    if (!nav.answered) fail(url, nav.error);
    r.resp = std::move(nav.response);
    r.ms = static_cast<long long>((core::time::monotonic() - t0) * 1000);
    return r;
  }

  vekra_browser::Navigation nav = tab_->navigate(url, opts_.page_timeout);
  if (!nav.answered) fail(url, nav.error);
  r.resp = std::move(nav.response);
  if (!r.resp.is_redirect()) {
    tab_->wait_idle(opts_.idle_limit);
    r.rendered = tab_->dom();
    if (!nav.has_body) r.resp.body = *r.rendered;
    auto hit = vendor_of(r.resp, nav.has_body ? r.resp.body : *r.rendered);
    if (is_check(hit.kind)) {
      await_check(r, url, *hit.kind, hit.vendor.value_or(""));
      if (r.resp.body.empty()) r.resp.body = *r.rendered;
    }
  }
  r.ms = static_cast<long long>((core::time::monotonic() - t0) * 1000);
  return r;
}

}  // namespace vekra_crawl
