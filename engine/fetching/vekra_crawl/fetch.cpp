#include "vekra_crawl/fetch.h"

#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

#include "core/http.h"
#include "core/out.h"
#include "core/text.h"
#include "core/time.h"
#include "core/url.h"
#include "vekra_access/vekra_access.h"
#include "vekra_crawl/consts.h"
#include "vekra_crawl/extract.h"
#include "vekra_crawl/request.h"
#include "vekra_crawl/urls.h"

namespace vekra_crawl {

namespace {

using core::Json;

bool is_redirect_status(int s) { return s == 301 || s == 302 || s == 303 || s == 307 || s == 308; }
bool refusal_status(int s) { return s == 403 || s == 429 || s == 503; }

// SHA-1's implementation, looked up once: a digest named by EVP_sha1() is
// looked up again in the library's tables by every context it starts.
const EVP_MD* sha1_method() {
  static EVP_MD* const md = EVP_MD_fetch(nullptr, "SHA1", nullptr);
  return md ? md : EVP_sha1();
}

// SHA-1 over the pieces of a body as they arrive.
class Sha1 {
 public:
  Sha1() : ctx_(EVP_MD_CTX_new()) {
    if (!ctx_ || EVP_DigestInit_ex(ctx_, sha1_method(), nullptr) != 1) throw std::runtime_error("SHA-1 is not available");
  }
  ~Sha1() { EVP_MD_CTX_free(ctx_); }
  Sha1(const Sha1&) = delete;
  Sha1& operator=(const Sha1&) = delete;
  void update(std::string_view s) {
    EVP_DigestUpdate(ctx_, s.data(), s.size());
    size_ += s.size();
  }
  std::size_t size() const { return size_; }
  std::string hex() {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_DigestFinal_ex(ctx_, md, &n);
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < n; ++i) {
      out += digits[md[i] >> 4];
      out += digits[md[i] & 15];
    }
    return out;
  }

 private:
  EVP_MD_CTX* ctx_;
  std::size_t size_ = 0;
};

vekra_access::Headers pairs(const core::http::Headers& h) {
  vekra_access::Headers out;
  out.reserve(h.size());
  for (const auto& x : h) out.emplace_back(x.name, x.value);
  return out;
}

// A refusal: 403, 429, 503, or an error answer that names a bot-protection
// service. (A 2xx or 3xx answer is the site's page, whatever CDN served it:
// vendor() also knows CDNs by their server header.)
std::optional<vekra_access::VendorHit> vendor_of(const Resp& r) {
  if (r.status_code < 400) return std::nullopt;
  vekra_access::VendorHit v = vekra_access::vendor(r.status_code, pairs(r.headers), r.content);
  if (!v.vendor) return std::nullopt;
  return v;
}

bool is_refusal(const Resp& r) { return refusal_status(r.status_code) || vendor_of(r).has_value(); }

// A numeric Retry-After in whole seconds.
std::optional<long> retry_after(const Resp& r) {
  auto v = r.get("retry-after");
  if (!v) return std::nullopt;
  // Digits only (no sign or digit grouping), fewer than ten of them.
  std::string s = core::text::strip(*v);
  if (s.empty() || s.size() > 9 || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  return static_cast<long>(*core::text::parse_int(s));
}

// "scheme://host:port" in lower case, the port given or the scheme's
// default; "" for an address that does not split.
std::string origin_of(const std::string& url) {
  const auto parts = core::url::split(url);
  if (!parts || !parts->has_authority) return "";
  const std::string scheme = core::text::lower(parts->scheme);
  std::string port = parts->has_port && !parts->port.empty() ? parts->port : scheme == "https" ? "443" : "80";
  return scheme + "://" + core::text::lower(parts->host) + ":" + port;
}

bool connection_kind(const std::string& k) {
  namespace kd = core::http::kind;
  return k == kd::kConnectError || k == kd::kConnectTimeout || k == kd::kNameResolutionError ||
         k == kd::kReadTimeout || k == kd::kReadError || k == kd::kTLSError || k == kd::kCertificateError;
}

// A request that timed out once its connection was made: that URL is slow,
// the site is not unreachable. It fails on its own, with its retries, and
// neither counts towards the failed connections that stop the crawl nor
// holds the other requests.
bool slow_answer(const std::string& k) { return k == core::http::kind::kReadTimeout; }

// The error as vekra_access_reason reads it: its kind in words, then curl's text.
std::string failure_text(const core::Error& e) {
  namespace kd = core::http::kind;
  const std::string& k = e.kind();
  std::string head = k == kd::kNameResolutionError                       ? "name resolution failed"
                     : k == kd::kReadTimeout || k == kd::kConnectTimeout ? "timed out"
                     : k == kd::kTLSError || k == kd::kCertificateError  ? "ssl error"
                                                                         : "connection failed";
  return head + ": " + e.what();
}

double median(std::vector<long> v) {
  std::sort(v.begin(), v.end());
  std::size_t n = v.size();
  return n % 2 ? static_cast<double>(v[n / 2]) : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

std::string whole(double x) { return std::to_string(static_cast<long long>(std::llround(x))); }

bool has_crlf(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

}  // namespace

std::optional<double> asked_wait(const core::http::Headers& headers, double now) {
  const auto v = headers.get("retry-after");
  if (!v) return std::nullopt;
  const std::string s = core::text::strip(*v);
  if (!s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return s.size() > 9 ? 1e9 : static_cast<double>(*core::text::parse_int(s));
  if (const auto at = core::time::parse_rfc5322(s)) return std::max(0.0, at->epoch - now);
  return std::nullopt;
}

core::Json come_back_later(core::Json diagnosis, const std::string& host, int status, double seconds, double now) {
  if (!diagnosis.is_object()) diagnosis = Json::object();
  const long long wait = std::llround(std::min(seconds, 1e9));
  const std::string when = core::time::format(core::time::utc(now + static_cast<double>(wait)), "%Y-%m-%d %H:%M UTC");
  if (!diagnosis.contains("code") || !diagnosis["code"].is_string())
    diagnosis["code"] = status == 503 ? "unavailable" : "rate_limited";
  diagnosis["evidence"] = host + " answered " + std::to_string(status) + " and asked to be asked again in " +
                          std::to_string(wait) + " seconds (Retry-After), longer than the crawl waits (" +
                          std::to_string(static_cast<long>(RETRY_AFTER_WAIT_MAX)) +
                          " s): nothing more was asked; resume the crawl after " + when;
  diagnosis["retry_after"] = wait;
  diagnosis["resume_after"] = core::time::iso_utc(now + static_cast<double>(wait));
  return diagnosis;
}

Resp::Resp(int status, core::http::Headers h, std::string body)
    : status_code(status), headers(std::move(h)), content(std::move(body)) {
  is_redirect = status >= 300 && status <= 399 && headers.has("location");
  size = content.size();
  if (!content.empty()) {
    Sha1 sha;
    sha.update(content);
    sha1 = sha.hex();
  }
}

bool text_like(std::string_view content_type) {
  const std::string t = core::http::media_type(content_type);
  for (std::string_view p : {"text/", "application/xhtml", "application/xml", "application/json",
                             "application/javascript", "application/ld+json"})
    if (t.rfind(p, 0) == 0) return true;
  return false;
}

void LowSpeed::got(std::size_t n, std::optional<double> at) {
  const double now = at.value_or(core::time::monotonic());
  if (gap_) {
    // The silence between the head and the body's first byte is left out:
    // the window and the span go on as if the body came right after.
    const double gap = now - last_;
    first_ += gap;
    if (slow_since_ >= 0) slow_since_ += gap;
    for (auto& piece : recent_) piece.first += gap;
    gap_ = false;
  }
  if (!started_) {
    started_ = true;
    first_ = now;
  }
  last_ = now;
  // Pieces within a thirtieth of the span of each other are kept as one:
  // a fast transfer keeps a few dozen entries, not one a piece.
  if (!recent_.empty() && now - recent_.back().first < span_ / 30) recent_.back().second += n;
  else recent_.emplace_back(now, n);
  recent_bytes_ += n;
  total_ += n;
  judge(now);
}

// At least a second beyond the read time-out, and a fifth more: both are
// judged as the transfer reports its progress, about once a second.
double low_speed_window(double read_timeout) { return std::max(read_timeout * 1.2, read_timeout + 1.0); }

void LowSpeed::judge(double now) {
  while (!recent_.empty() && recent_.front().first <= now - span_) {
    recent_bytes_ -= recent_.front().second;
    recent_.pop_front();
  }
  // Over the span, or over the time since the first byte while that is
  // shorter; not judged before a fifth of the span passed (curl's first
  // second), when one piece tells no speed.
  const double over = std::min(span_, now - first_);
  if (over < span_ / 5) return;
  if (static_cast<double>(recent_bytes_) < LOW_SPEED * over) {
    if (slow_since_ < 0) slow_since_ = now;
  } else {
    slow_since_ = -1;
  }
}

bool LowSpeed::too_slow(std::optional<double> at) {
  // Before any byte, and between a head and its body's first byte, only
  // the read time-out judges the silence.
  if (!started_ || gap_) return false;
  const double now = at.value_or(core::time::monotonic());
  if (stall_ > 0 && now - last_ >= stall_) return false;
  judge(now);
  return slow_since_ >= 0 && now - slow_since_ >= window_;
}

ChallengeStop::ChallengeStop(Json d)
    : core::Error("ChallengeStop", d.is_object() && d.contains("evidence") && d["evidence"].is_string()
                                       ? d["evidence"].get<std::string>()
                                       : std::string()),
      diagnosis(std::move(d)) {}

bool polite(SiteClock& clock, std::optional<double> rps, const SleepFn& sleep, const std::function<bool()>& stop) {
  double r = rps && *rps != 0 ? *rps : 0.1;
  double gap = 1.0 / std::max(r, 0.1);
  // Reserve the slot under the lock, wait outside it: callers on other
  // threads queue behind this one instead of sharing its slot.
  double slot;
  {
    std::lock_guard<std::mutex> g(clock.lock);
    slot = std::max(core::time::monotonic(), clock.last + gap);
    clock.last = slot;
  }
  double ahead = slot - core::time::monotonic();
  if (ahead > 0 && sleep) {
    sleep(ahead);
  } else {
    for (; ahead > 0; ahead = slot - core::time::monotonic()) {
      if (stop && stop()) return false;
      std::this_thread::sleep_for(std::chrono::duration<double>(std::min(ahead, POLITE_STEP)));
    }
  }
  if (stop && stop()) return false;
  std::lock_guard<std::mutex> g(clock.lock);
  if (clock.last == slot) clock.last = core::time::monotonic();
  return true;
}

std::string vekra_access_reason(std::string_view why) {
  const std::string w = core::text::lower(why);
  auto has = [&](const char* s) { return w.find(s) != std::string::npos; };
  if (has("nodename") || has("name or service") || has("getaddrinfo") || has("name resolution") ||
      has("nameresolutionerror") || has("could not resolve"))
    return "the domain does not resolve";
  if (has("timeout") || has("timed out")) return "no response before the timeout";
  if (has("ssl") || has("certificate")) return "the TLS connection failed";
  return "no response (the connection failed)";
}

namespace {

// A failure before any connection to the server was made.
bool no_connection(std::string_view kind) {
  namespace kd = core::http::kind;
  return kind == kd::kConnectError || kind == kd::kConnectTimeout || kind == kd::kNameResolutionError;
}

}  // namespace

bool origin_gone(std::string_view kind, bool answered_before) { return answered_before && no_connection(kind); }

Fetcher::Fetcher(core::Loop& loop, Process& proc, double r, double timeout, OnChange on_change, Stop stop)
    : rps(std::max(r, 0.1)),
      interval(1.0 / std::max(r, 0.1)),
      loop_(loop),
      proc_(proc),
      client_(loop),
      start_rps_(std::max(r, 0.1)),
      timeout_(timeout),
      on_change_(std::move(on_change)),
      stop_(std::move(stop)) {
  if (has_crlf(proc_.req.ua)) throw core::Error("ValueError", "the user agent holds a line break: it cannot be sent");
  for (const auto& [k, v] : proc_.req.secret.fields)
    if (has_crlf(k) || has_crlf(v))
      throw core::Error("ValueError", "the site header " + core::out::clean_field(k) +
                                          " holds a line break: it cannot be sent");
  // The crawl's requests beside its pages go on the pages' connections.
  proc_.pool.ride(&client_);
  // A kept connection's last answer is asked again to compare (send).
  client_.compare_last_answers();
  // An answer given on a kept connection that went out of step later may
  // be another URL's: its URL is fetched again.
  client_.on_settled([this](const std::vector<long>& answers, bool out_of_step) {
    for (long a : answers) {
      const auto it = answers_.find(a);
      if (it == answers_.end()) {
        if (out_of_step) others_taken_back_.insert(a);
        continue;
      }
      if (out_of_step) taken_back_.push_back(std::move(it->second));
      answers_.erase(it);
    }
  });
}

Fetcher::~Fetcher() { proc_.pool.stop_riding(&client_); }

core::Task<void> Fetcher::wait_until(double when) {
  for (;;) {
    if (stop_ && stop_()) throw UserStop();
    double left = when - loop_.now();
    if (left <= 0) co_return;
    co_await loop_.sleep(std::min(0.5, left));
  }
}

double catch_up_slot(SiteClock& clock, double now, double interval) {
  // Slots follow an even schedule (`due`), not the moment the last request
  // went out: time lost while no request was ready (a pause of the loop)
  // is won back by sending a little faster, at most 2 % (and never more
  // than one request a second) above the asked rate, so the rate over the
  // crawl is the asked one. At most CATCH_UP_S of lost time is owed.
  const double fastest = interval * std::max(0.98, 1.0 / (1.0 + interval));
  const double due = clock.due == 0 ? now : std::max(clock.due, now - CATCH_UP_S);
  const double slot = std::max(due, clock.last + fastest);
  clock.due = due + interval;
  // A slot already past goes out now: the next one is spaced from now.
  clock.last = std::max(slot, now);
  return slot;
}

core::Task<void> Fetcher::take_slot() {
  for (;;) {
    if (hold_until_ > loop_.now()) {
      co_await wait_until(hold_until_);
      // A hold is no lost time to win back.
      std::lock_guard<std::mutex> g(proc_.site_clock.lock);
      proc_.site_clock.due = std::max(proc_.site_clock.due, loop_.now());
    }
    double slot;
    {
      std::lock_guard<std::mutex> g(proc_.site_clock.lock);
      slot = catch_up_slot(proc_.site_clock, loop_.now(), interval);
    }
    co_await wait_until(slot);
    // A refusal that came in meanwhile holds every request behind it.
    if (hold_until_ > loop_.now()) continue;
    // The cap: requests that went out late (the loop was busy) must not
    // crowd the ones on time into one second beyond the asked rate.
    const auto cap = static_cast<std::size_t>(std::floor(1.0 / interval + 1e-9)) + 1;
    for (;;) {
      const double t = loop_.now();
      while (!sent_.empty() && sent_.front() <= t - WINDOW_S) sent_.pop_front();
      if (sent_.size() < cap) break;
      co_await wait_until(sent_.front() + WINDOW_S);
    }
    sent_.push_back(loop_.now());
    went_.push_back(loop_.now());
    while (went_.size() > 10 && went_.front() < loop_.now() - REACH_S) went_.pop_front();
    co_return;
  }
}

void Fetcher::hold_offline(const std::string& url) {
  const double now = loop_.now();
  if (offline_since_ < 0) {
    offline_since_ = now;
    offline_next_ = now;
    // Said once, in words, for whoever reads the lines or the log: the
    // "@OFFLINE" lines that follow only count the seconds.
    const std::string host = proc_.req.host.empty() ? core::url::hostname(start_url.empty() ? url : start_url)
                                                    : proc_.req.host;
    core::out::info(host + " stopped answering: no connection can be made to it since it answered earlier in this "
                           "crawl, so the crawl waits for it and goes on by itself once it answers (Stop keeps "
                           "everything fetched)");
  }
  if (now >= offline_next_) {
    core::out::tag("OFFLINE", {whole(std::floor((now - offline_since_) / time_scale))});
    while (offline_next_ <= now) offline_next_ += 10 * time_scale;
  }
  // Every worker waits; the first to go after the hold asks the origin again.
  hold_until_ = std::max(hold_until_, now + OFFLINE_RETRY * time_scale);
}

void Fetcher::origin_answers() {
  origin_answered_ = true;
  if (offline_since_ < 0) return;
  offline_since_ = -1;
  core::out::tag("OFFLINE", {"-1"});
}

namespace {

// Whether two sizes of one page are of one class: a page that changes at
// every ask (a time stamp, a token) keeps its size within a few per cent
// and a few hundred bytes; another page's answer rarely does so and keeps
// its title too.
bool size_class_alike(std::size_t a, std::size_t b) {
  const std::size_t lo = std::min(a, b), hi = std::max(a, b);
  return hi <= lo + lo / 4 + 512;
}

}  // namespace

// What a slip changes, not what a page that changes at every ask changes:
// status, media type, Location, size class, and for an HTML page its title
// and canonical.
bool alike_answers(const Resp& a, const Resp& b) {
  if (a.status_code != b.status_code || a.get("location") != b.get("location")) return false;
  const std::string ta = core::http::media_type(a.get("content-type").value_or(""));
  const std::string tb = core::http::media_type(b.get("content-type").value_or(""));
  if (ta != tb) return false;
  if (a.size == b.size && a.sha1 == b.sha1) return true;
  if (!size_class_alike(a.size, b.size)) return false;
  if (ta != "text/html" && ta != "application/xhtml+xml") return true;
  const PageFacts fa = extract(a.url, a.content, ta, a.get("content-type").value_or(""), a.status_code);
  const PageFacts fb = extract(b.url, b.content, tb, b.get("content-type").value_or(""), b.status_code);
  return fa.title == fb.title && fa.canonical == fb.canonical;
}

// Whether an answer to a check tells nothing of the page: a rate limit, a
// server busy or failing (a sound server may answer a repeated request so).
bool check_tells_nothing(const Resp& r) {
  return r.status_code == 408 || r.status_code == 429 || r.status_code >= 500 || is_refusal(r);
}

// The last answer of a kept connection carries nothing behind it that could
// tell whether it is its request's or one late: the request is asked again
// on a new connection (whose first answer is its own), in a slot of the
// pace, as a check. The check's answer replaces the first only when it
// proves a slip: it differs from the first in what a slip changes
// (alike_answers), and a third ask agrees with it. Anything else leaves
// the first answer standing and says nothing: answers alike, a third ask
// unlike the second (a page that changes its shape at every ask), and a
// check that failed or was refused (a 429 or 503 slows the pace as it
// asks). The connection's own rules still judge it.
core::Task<Resp> Fetcher::send(const std::string& url, const std::string& kind, bool alpn) {
  Resp first = co_await ask(url, kind, alpn, false);
  if (!client_.to_compare(first.answer)) co_return first;
  const long answer = first.answer;
  std::optional<Resp> second = co_await check(url, kind, alpn);
  if (!second || alike_answers(first, *second)) {
    client_.compared(answer, true);
    co_return first;
  }
  std::optional<Resp> third = co_await check(url, kind, alpn);
  if (!third || !alike_answers(*second, *third)) {
    client_.compared(answer, true);
    co_return first;
  }
  // The first answer was another request's: the page keeps the new one,
  // and is not fetched again for the first.
  answers_.erase(answer);
  client_.compared(answer, false);
  co_return std::move(*third);
}

// One check of a kept connection's last answer (`answer`): the check's
// answer, or none when it failed or told nothing.
core::Task<std::optional<Resp>> Fetcher::check(const std::string& url, const std::string& kind, bool alpn) {
  std::optional<Resp> got;
  try {
    co_await take_slot();
    got = co_await ask(url, kind, alpn, true);
  } catch (const core::Error&) {
    // A stop, a reset, a time-out: the check tells nothing.
    co_return std::nullopt;
  }
  if (got->in_doubt) co_return std::nullopt;
  if (check_tells_nothing(*got)) {
    slowed_by(*got);
    co_return std::nullopt;
  }
  co_return got;
}

// A check answered with a rate limit or a busy server: the pace goes as
// that answer asks (a wait its Retry-After names, within the crawl's
// longest, and half the asked pace), without counting it among the
// refusals that stop a crawl.
void Fetcher::slowed_by(const Resp& r) {
  if (r.status_code != 429 && r.status_code != 503) return;
  std::optional<long> ra = retry_after(r);
  if (ra) {
    ra = std::min(*ra, static_cast<long>(RETRY_AFTER_WAIT_MAX));
    hold_until_ = std::max(hold_until_, loop_.now() + static_cast<double>(*ra) * time_scale);
  }
  // Halved once from the asked pace: a server that answers every repeat so
  // is not slowed again at each, and the pace comes back as the site
  // answers calmly (answered).
  if (rps < start_rps_) return;
  std::string why = "returned " + std::to_string(r.status_code);
  if (ra) why += ", wait " + std::to_string(*ra) + " second(s)";
  set_pace(std::max(0.1, rps / 2), why);
}

core::Task<Resp> Fetcher::ask(const std::string& url, const std::string& kind, bool alpn, bool fresh) {
  Headers extra;
  extra.set("Accept", kind == "html" ? std::string(ACCEPT_HTML) : std::string("*/*"));
  extra.set("Accept-Encoding", "gzip, deflate, br");
  core::http::Request req;
  req.url = url;
  for (const auto& [k, v] : hdrs(proc_.req, url, extra).fields) req.headers.add(k, v);
  req.follow_redirects = false;
  req.alpn = alpn;
  req.fresh_connect = fresh;
  req.connect_timeout = timeout_;
  req.read_timeout = timeout_;
  req.total_timeout = deadline;
  // A stop ends the transfer in flight, not only the waits around it; so
  // does an answer that comes too slowly to finish (one trickling a byte a
  // second would hold its worker until the deadline, and every try again):
  // its head and body as one, from the head's first line, the silence
  // between them left out (LowSpeed::body_begins), so a head that trickles
  // in line by line, each within the read time-out, is as slow as a body
  // that does, and one that trickles into a trickling body is given up
  // within one window. The window is a little longer than the read
  // time-out, so an answer that stalls still ends as a read time-out,
  // first, and is asked again.
  const double window = low_speed_window(timeout_);
  auto speed = std::make_shared<LowSpeed>(window, timeout_);
  auto slow = std::make_shared<bool>(false);
  auto headed = std::make_shared<bool>(false);
  req.cancel = [stop = stop_, speed, slow] {
    if (stop && stop()) return true;
    *slow = *slow || speed->too_slow();
    return *slow;
  };
  req.on_head_bytes = [speed](std::size_t n) { speed->got(n); };
  req.on_sent = [this, url] {
    if (const auto it = sent_for_.find(url); it != sent_for_.end()) ++it->second;
  };
  req.max_body = 0;  // the plan caps text and images; other bodies are not kept
  if (prepare) prepare(req);

  // The hash of the answer taken: each plan starts it anew, since an answer
  // taken back (its connection out of step) is followed by the answer to
  // the same request asked again.
  auto sha = std::make_shared<std::unique_ptr<Sha1>>(std::make_unique<Sha1>());
  core::http::Planner plan = [sha, speed, headed](int, const core::http::Headers& h) {
    core::http::BodyPlan p;
    const std::string ctype = h.get("content-type").value_or("");
    p.keep = text_like(ctype);
    // A compressed body is inflated as it comes, on the loop every worker
    // shares: a few kilobytes may stand for gigabytes, so it stops at the
    // cap whether it is kept or only hashed. An image has the cap of a
    // stylesheet or a script: the crawl only hashes it, and a site's
    // gigabyte image would be downloaded whole, each try again. Any other
    // body sent as it stands costs no more than the bytes that arrive.
    const std::string coding = core::text::lower(core::text::strip(h.get("content-encoding").value_or("")));
    const bool inflated = !coding.empty() && coding != "identity";
    const bool image = core::http::media_type(ctype).starts_with("image/");
    p.max_body = p.keep || inflated || image ? TEXT_CAP : 0;
    *sha = std::make_unique<Sha1>();
    speed->body_begins();
    *headed = true;
    p.sink = [sha, speed](std::string_view piece) {
      (*sha)->update(piece);
      speed->got(piece.size());
    };
    return p;
  };
  core::http::Response got;
  try {
    got = co_await client_.fetch(std::move(req), plan);
  } catch (const core::Error& e) {
    if (e.kind() == core::http::kind::kAborted && stop_ && stop_()) throw UserStop();
    if (e.kind() == core::http::kind::kAborted && *slow)
      throw TooSlow(std::string(*headed ? "the body of " : "the head of the answer of ") + url + " came at less than " +
                    core::text::group_thousands(static_cast<int64_t>(LOW_SPEED)) + " bytes a second (" +
                    core::text::group_thousands(static_cast<int64_t>(speed->total())) +
                    " bytes in all): given up, not asked again");
    throw;
  }
  Resp r;
  r.status_code = got.status;
  r.headers = std::move(got.headers);
  r.content = std::move(got.body);
  r.is_redirect = is_redirect_status(r.status_code) && r.headers.has("location");
  r.size = (*sha)->size();
  if (r.size) r.sha1 = (*sha)->hex();
  r.url = url;
  r.http_version = got.http_version;
  r.answer = got.answer;
  r.in_doubt = got.in_doubt;
  if (got.answer) answers_[got.answer] = url;
  co_return r;
}

void Fetcher::set_pace(double r, const std::string& why) {
  rps = r;
  interval = 1.0 / r;
  calm_ = 0;
  last_ms_.clear();
  if (on_change_) on_change_(rps, why);
}

// The pace reached is the rate the requests went out at over the last
// REACH_S seconds (the last 10 requests at least), judged only while as
// many requests are asked as the crawl ever asked at once (not more than
// its workers): a crawl whose last URLs are few, or one at its start, is
// not slowed by the server. When that rate is below the asked pace (by a
// tenth), the crawl says what it reaches and why, once, and again when
// that moves by a fifth or the pace holds again. The asked pace is
// unchanged: it is the server's answers that hold it back.
void Fetcher::tell_reach(long ms) {
  reach_ms_.push_back(ms);
  if (reach_ms_.size() > 10) reach_ms_.pop_front();
  ++since_told_;
  if (reach_ms_.size() < 10 || went_.size() < 10 || !on_change_) return;
  if (asking_ < std::min(workers, std::max(1, most_asking_))) return;
  const double took = std::max(1.0, median(std::vector<long>(reach_ms_.begin(), reach_ms_.end())));
  // Requests in the last REACH_S seconds over those seconds, once the
  // sends kept go back that far (workers that go out together would make
  // the span between a first and a last send too short); before that, over
  // the span of the sends kept.
  const double now = loop_.now();
  double reach = 0;
  if (went_.front() <= now - REACH_S) {
    const auto recent = std::count_if(went_.begin(), went_.end(), [&](double t) { return t > now - REACH_S; });
    reach = static_cast<double>(recent) / REACH_S;
  } else {
    const double span = went_.back() - went_.front();
    if (span <= 0) return;
    reach = static_cast<double>(went_.size() - 1) / span;
  }
  const std::string asked = "asked " + core::text::format_g(rps, 6) + " a second, ";
  const std::string answers = ": the server's answers take " + whole(took) + " ms";
  if (reach < rps * 0.9) {
    const double shown = core::text::parse_number(core::text::format_g(reach, 2)).value_or(reach);
    // What the crawl says of its pace at the end is the pace reached then;
    // the lines in between come only as it moves by a fifth.
    short_of_pace_ = asked + "reaching " + core::text::format_g(shown, 2) + answers;
    if (told_reach_ > 0 && (since_told_ < 20 || std::abs(reach - told_reach_) < told_reach_ * 0.2)) return;
    told_reach_ = reach;
    since_told_ = 0;
    on_change_(shown, short_of_pace_);
  } else if (told_reach_ > 0 && reach >= rps * 0.95) {
    told_reach_ = 0;
    since_told_ = 0;
    short_of_pace_.clear();
    on_change_(rps, asked + "reaching it again" + answers);
  }
}

void Fetcher::answered(const Resp&, long ms) {
  refusals_ = 0;
  failures_ = 0;
  tell_reach(ms);
  if (first_ms_.size() < 10) first_ms_.push_back(ms);
  last_ms_.push_back(ms);
  if (last_ms_.size() > 10) last_ms_.pop_front();
  if (first_ms_.size() == 10 && last_ms_.size() == 10) {
    double before = median(first_ms_);
    double now = median(std::vector<long>(last_ms_.begin(), last_ms_.end()));
    if (now > 2 * before && now > 1000) {
      set_pace(std::max(0.1, rps * 0.75), "the response time rose to " + whole(now) + " ms");
      return;
    }
  }
  if (++calm_ >= 50 && rps < start_rps_) set_pace(std::min(start_rps_, rps * 1.25), "the site answers calmly again");
}

double Fetcher::refused(const Resp& r) {
  const int n = ++refusals_;
  if (n >= REFUSALS_MAX) throw ChallengeStop(refusal(r));
  std::optional<long> ra = retry_after(r);
  if (ra) ra = std::min(*ra, static_cast<long>(RETRY_AFTER_WAIT_MAX));
  const long wait = std::max(ra.value_or(0), std::min(15L * n, 120L));
  hold_until_ = std::max(hold_until_, loop_.now() + static_cast<double>(wait) * time_scale);
  core::out::tag("WAIT", {std::to_string(r.status_code), std::to_string(wait), std::to_string(n),
                          std::to_string(REFUSALS_MAX)});
  if (r.status_code == 429 || r.status_code == 503) {
    std::string why = "returned " + std::to_string(r.status_code);
    if (ra) why += ", wait " + std::to_string(*ra) + " second(s)";
    set_pace(std::max(0.1, rps / 2), why);
  }
  return static_cast<double>(wait);
}

void Fetcher::connection_failed(const core::Error& e) {
  const int n = ++failures_;
  const std::string why = failure_text(e);
  if (n >= REFUSALS_MAX) {
    const std::string host = proc_.req.host.empty() ? core::url::hostname(start_url) : proc_.req.host;
    namespace kd = core::http::kind;
    // A failed secure connection is named for what it was (the verify
    // result or the handshake's alert in curl's text), not as no answer.
    if (e.kind() == kd::kTLSError || e.kind() == kd::kCertificateError)
      throw ChallengeStop(vekra_access::tls_failure(e.what(), host + ": " + e.what()));
    Json d = vekra_access::diagnose(0, {}, "", proc_.req.name, false, why).value_or(Json::object());
    d["evidence"] = host + ": " + vekra_access_reason(why);
    throw ChallengeStop(std::move(d));
  }
  const long wait = std::min(15L * n, 120L);
  hold_until_ = std::max(hold_until_, loop_.now() + static_cast<double>(wait) * time_scale);
  core::out::tag("WAIT", {"0", "", std::to_string(n), std::to_string(REFUSALS_MAX)});
  throw e;
}

Json Fetcher::refusal(const Resp& resp) const {
  std::optional<Json> got = vekra_access::diagnose(resp.status_code, pairs(resp.headers), resp.content, proc_.req.name);
  Json d;
  if (got && got->is_object()) {
    d = std::move(*got);
  } else {
    d = Json::object();
    d["code"] = "refused";
    d["evidence"] = "status code " + std::to_string(resp.status_code);
    d["next"] = Json::array({"chrome", "agent", "allowlist"});
    d["agent"] = proc_.req.name;
  }
  if (proc_.platform.keys.count("shopify")) {
    if (!d.contains("next") || !d["next"].is_array()) d["next"] = Json::array();
    if (std::find(d["next"].begin(), d["next"].end(), Json("shopify")) == d["next"].end()) d["next"].push_back("shopify");
  }
  return d;
}

core::Task<std::optional<Resp>> Fetcher::try_no_alpn(std::string url, const Resp& refused_resp, std::string kind) {
  proc_.tls.tried = true;
  co_await take_slot();
  std::optional<Resp> again;
  try {
    again = co_await send(url, kind, false);
  } catch (const UserStop&) {
    throw;  // a stop during the second try: the URL stays queued
  } catch (const core::Error&) {
    // No answer on that connection either: the crawl stays as it was.
  }
  if (!again || is_refusal(*again)) co_return again;
  proc_.tls.alpn = false;
  const std::string host = proc_.req.host.empty() ? core::url::hostname(url) : proc_.req.host;
  const std::string note = host + " was refused (" + std::to_string(refused_resp.status_code) +
                           ") on Vekra's usual connection (TLS ALPN http/1.1) and answered " +
                           std::to_string(again->status_code) +
                           " to the same request on one with no ALPN: the crawl goes on that way";
  if (proc_.tls.on_switch) proc_.tls.on_switch(note);
  co_return again;
}

long Fetcher::take_sent(const std::string& url) {
  const auto it = sent_for_.find(url);
  if (it == sent_for_.end()) return 0;
  const long n = it->second;
  sent_for_.erase(it);
  return n;
}

core::Task<std::pair<Resp, long>> Fetcher::get(std::string url, std::string kind) {
  struct Asking {
    Fetcher& f;
    explicit Asking(Fetcher& x) : f(x) { f.most_asking_ = std::max(f.most_asking_, ++f.asking_); }
    ~Asking() { --f.asking_; }
  } asking(*this);
  sent_for_.insert_or_assign(url, 0);
  for (;;) {
    co_await take_slot();
    const double t0 = loop_.now();
    std::optional<Resp> got;
    std::optional<core::Error> failed;
    try {
      got = co_await send(url, kind, proc_.tls.alpn);
    } catch (const core::Error& e) {
      if (!connection_kind(e.kind())) throw;
      failed = e;
    }
    // Only the crawl's own origin tells whether the site is unreachable or
    // offline: a link to another port or host that refuses is that URL's
    // failure.
    const bool own = start_url.empty() || origin_of(url) == origin_of(start_url);
    if (failed) {
      if (!own) throw *failed;
      if (origin_gone(failed->kind(), origin_answered_)) {
        hold_offline(url);
        continue;  // held, not counted: asked again when the hold ends
      }
      if (!no_connection(failed->kind())) origin_answers();  // a connection was made: the origin is there
      if (slow_answer(failed->kind())) throw *failed;
      connection_failed(*failed);
    }
    if (own) origin_answers();
    long ms = static_cast<long>((loop_.now() - t0) * 1000);
    Resp r = std::move(*got);
    if (!is_refusal(r)) {
      answered(r, ms);
      co_return std::make_pair(std::move(r), ms);
    }

    // The site asks to be left alone for longer than the crawl ever waits:
    // every further request (another connection included) would go against
    // that, so the crawl stops here.
    if (start_url.empty() || origin_of(url) == origin_of(start_url))
      if (const auto later = asked_wait(r.headers, core::time::now()); later && *later > RETRY_AFTER_WAIT_MAX) {
        const std::string host = proc_.req.host.empty() ? core::url::hostname(url) : proc_.req.host;
        throw ChallengeStop(come_back_later(refusal(r), host, r.status_code, *later, core::time::now()));
      }
    const bool start_site = !proc_.req.host.empty() && same_site(url, proc_.req.host);
    if (refusal_status(r.status_code) && start_site && proc_.tls.alpn && !proc_.tls.tried &&
        url.rfind("https:", 0) == 0) {
      const double t1 = loop_.now();
      std::optional<Resp> again = co_await try_no_alpn(url, r, kind);
      if (again && !is_refusal(*again)) {
        long ms2 = static_cast<long>((loop_.now() - t1) * 1000);
        answered(*again, ms2);
        co_return std::make_pair(std::move(*again), ms2);
      }
    }
    if (auto v = vendor_of(r); v && (v->kind == "challenge" || v->kind == "interactive") && !start_url.empty()) {
      const std::string a = normalize(url).value_or(url), b = normalize(start_url).value_or(start_url);
      if (a == b) throw ChallengeStop(refusal(r));
    }
    refused(r);
    co_return std::make_pair(std::move(r), ms);
  }
}

}  // namespace vekra_crawl
