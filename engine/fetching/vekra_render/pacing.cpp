// The run's request pacer and its shared cache of sub-resources.
#include <algorithm>

#include "core/text.h"
#include "vekra_render/renderer.h"

namespace vekra_render {

namespace {
Limiter::Clock loop_clock(core::Loop& loop) {
  return {[&loop] { return loop.now(); },
          [&loop](double s) -> Task<void> { co_await loop.sleep(s); }};
}

bool cached_kind(std::string_view type) {
  return std::find(std::begin(Shared::KINDS), std::end(Shared::KINDS), type) != std::end(Shared::KINDS);
}
}  // namespace

Limiter::Limiter(core::Loop& loop, double rps) : Limiter(loop, rps, loop_clock(loop)) {}

Limiter::Limiter(core::Loop& loop, double rps, Clock clock) : interval_(1.0 / rps), lock_(loop), clock_(std::move(clock)) {}

Task<std::pair<double, double>> Limiter::wait() {
  const double t = clock_.now();
  auto guard = co_await lock_.lock();
  // The sleep happens with the lock held: whoever asked later waits for
  // this turn, then for its own.
  const double w = last_ + interval_ - clock_.now();
  if (w > 0) co_await clock_.sleep(w);
  last_ = clock_.now();
  co_return std::make_pair(t, last_);
}

const Shared::Entry* Shared::get(const drv::Request& req) const {
  if (req.method != "GET" || !cached_kind(req.resource_type)) return nullptr;
  auto it = files_.find(req.url);
  return it == files_.end() ? nullptr : &it->second;
}

void Shared::keep(const drv::ResponsePtr& resp) {
  const drv::Request& req = resp->request();
  if (resp->status() != 200 || req.method != "GET" || !cached_kind(req.resource_type) || files_.count(req.url) ||
      !req.url.starts_with("http"))
    return;
  const drv::HeaderMap& h = resp->headers();
  auto header = [&](const char* name) -> std::string {
    auto it = h.find(name);
    return it == h.end() ? std::string() : it->second;
  };
  if (header("cache-control").find("no-store") != std::string::npos || h.count("set-cookie")) return;
  // A length that is not a whole number is left to the body's own size.
  const std::string cl = core::text::strip(header("content-length"));
  if (auto n = core::text::parse_int(cl); n && *n > static_cast<long long>(MAX_FILE)) return;
  loop_.spawn(read(resp, req.url, h));
}

Task<void> Shared::read(drv::ResponsePtr resp, std::string url, drv::HeaderMap h) {
  std::string body;
  try {
    body = co_await resp->body();
  } catch (...) {
    co_return;  // the page went, or the browser dropped the body: nothing kept
  }
  if (body.size() > MAX_FILE || size_ + body.size() > MAX_ALL) co_return;
  for (const char* drop : {"content-encoding", "content-length", "transfer-encoding"}) h.erase(drop);
  size_ += body.size();
  files_[url] = Entry{200, std::move(h), std::move(body)};
}

}  // namespace vekra_render
