// The paced client of the bot view.
#include <chrono>
#include <exception>
#include <thread>

#include "core/errors.h"
#include "core/http.h"
#include "core/time.h"
#include "vekra_botview/vekra_botview.h"
#include "vekra_crawl/vekra_crawl.h"
#include "vekra_robots/vekra_robots.h"

namespace vekra_botview {

namespace {

class SteadyClock : public Clock {
 public:
  double monotonic() override { return core::time::monotonic(); }
  void sleep(double seconds) override {
    if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  }
};

// The headers every request of the run carries besides its User-Agent.
void fixed_headers(core::http::Request& req) {
  req.headers.set("Accept", "text/html,*/*");
  req.headers.set("Accept-Language", "en-US,en;q=0.8");
  req.headers.set(std::string(SIMULATION_NAME), SIMULATION_VALUE());
}

}  // namespace

Clock& steady_clock() {
  static SteadyClock clock;
  return clock;
}

Polite::Polite(double rps, Clock& c, Prepare prepare)
    : gap(0), max_body(vekra_crawl::TEXT_CAP), clock(c), prepare_(std::move(prepare)) {
  if (rps == 0) throw core::Error("ZeroDivisionError", "the request rate must not be 0");
  gap = 1.0 / rps;
  // core::http keeps no cookies between requests (no cookie store at all),
  // so no answer's Set-Cookie ever goes back to the site.
  client_ = std::make_unique<vekra_robots::HttpClient>(TIMEOUT, [this](core::http::Request& req) {
    fixed_headers(req);
    if (prepare_) prepare_(req);
  });
}

Polite::~Polite() = default;

vekra_robots::Client& Polite::client() { return *client_; }

Fetched Polite::get(const std::string& url, const std::string& ua) {
  const double wait = last + gap - clock.monotonic();
  if (wait > 0) clock.sleep(wait);
  last = clock.monotonic();
  starts.push_back(last);
  try {
    core::http::Request req;
    req.url = url;
    req.headers.add("User-Agent", ua);
    fixed_headers(req);
    req.follow_redirects = false;
    req.connect_timeout = TIMEOUT;
    req.read_timeout = TIMEOUT;
    // An endless or inflating body stops at the cap; the words of the part
    // read still count.
    req.max_body = max_body;
    req.truncate = true;
    if (prepare_) prepare_(req);
    const auto resp = core::http::request(req);
    Fetched f{resp.status, 0};
    if (resp.status == 200 && !resp.body.empty())
      f.words = words(resp.body, resp.headers.get("content-type").value_or(""));
    return f;
  } catch (const std::exception&) {
    return Fetched{0, 0};
  }
}

}  // namespace vekra_botview
