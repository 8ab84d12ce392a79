// robots.txt over HTTP: redirects, retries and the rules for unavailable
// (4xx: allow everything) and unreachable (429, 5xx, no answer: disallow
// everything) files.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <thread>

#include "core/errors.h"
#include "core/text.h"
#include "vekra_robots/http_client.h"
#include "vekra_robots/vekra_robots.h"

namespace vekra_robots {

namespace {

// A Retry-After value in seconds when it is a plain decimal number
// (surrounding white space allowed); an HTTP date or anything else gives none.
std::optional<double> retry_after_seconds(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  const std::string v = core::text::strip(*value);
  // The sign is only stepped over here, so "-5" passes and strtod reads it as a negative number,
  // which the std::max in fetch then outweighs.
  size_t i = (!v.empty() && (v[0] == '+' || v[0] == '-')) ? 1 : 0;
  size_t digits = 0;
  bool dot = false;
  for (; i < v.size(); ++i) {
    if (v[i] >= '0' && v[i] <= '9') {
      ++digits;
    } else if (v[i] == '.' && !dot) {
      dot = true;
    } else {
      return std::nullopt;
    }
  }
  // Empty text, a lone sign and a lone dot all get this far without a digit, and none of them is a
  // number.
  if (digits == 0) return std::nullopt;
  return std::strtod(v.c_str(), nullptr);
}

void blocking_sleep(double seconds) {
  if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// The setting starts with UNAVAILABLE so that Robots::from_setting, given the text later, yields
// the same disallow-all rules as the Robots built here.
FetchResult unreachable(std::string status, std::string reason) {
  return FetchResult{std::move(status), std::string(UNAVAILABLE) + reason, Robots("", true)};
}

}  // namespace

// With repeated headers the first match in list order wins, and the value is returned as a copy.
std::optional<std::string> Reply::header(std::string_view name) const {
  const auto same = [&](std::string_view other) { return core::text::ascii_iequals(other, name); };
  for (const auto& [k, v] : headers)
    if (same(k)) return v;
  return std::nullopt;
}

std::string reason_for(int code, int n) {
  const std::string head = "answered " + std::to_string(code) + " after " + std::to_string(n) + " tries ";
  if (code == 429) return head + "(unreachable: everything disallowed; Google counts 429 as a server error)";
  return head + "(unreachable: everything disallowed, RFC 9309 2.3.1.4)";
}

// Each pass of the loop either returns an outcome or sleeps and goes on; the last pass cannot
// sleep, so n tries make at most n - 1 waits.
FetchResult fetch(const std::string& url, const std::string& ua, const FetchOptions& opts) {
  if (opts.tries < 1) throw std::invalid_argument("fetch: tries must be at least 1");
  if (opts.waits.empty()) throw std::invalid_argument("fetch: waits must not be empty");

  std::unique_ptr<Client> own;  // closed on every way out
  Client* client = opts.client;
  if (!client) {
    own = make_http_client(opts.timeout);
    client = own.get();
  }
  // Headers given by the caller replace the default list as a whole, so ua is then not sent unless
  // that list names it.
  const HeaderList headers = opts.headers.empty() ? HeaderList{{"User-Agent", ua}} : opts.headers;
  const auto& sleep = opts.sleep ? opts.sleep : std::function<void(double)>(blocking_sleep);
  // The index is held at the last entry: with waits {2, 6} the tries 0, 1, 2 and 3 wait 2, 6, 6
  // and 6. The check for empty waits above keeps size() - 1 from wrapping round.
  const auto wait_at = [&](int i) {
    return opts.waits[std::min(static_cast<size_t>(i), opts.waits.size() - 1)];
  };

  for (int i = 0; i < opts.tries; ++i) {
    const bool last = i == opts.tries - 1;
    std::optional<Reply> reply;
    std::string kind, message;
    try {
      reply = client->get(url, headers);
      // Thrown inside the try, so a client that followed too many hops ends in the same branch as
      // one that refused them itself.
      if (reply->redirects > MAX_HOPS)
        throw RequestFailed(std::string(TOO_MANY_REDIRECTS), "more than 5 redirects");
    } catch (const RequestFailed& e) {
      kind = e.kind();
      message = e.what();
      // The reply may already be set when the hop check throws; left in place, its status would be
      // judged below as a normal answer.
      reply.reset();
    } catch (const std::system_error& e) {
      kind = core::kind_of(e);
      message = e.what();
      reply.reset();
    }

    if (!reply) {
      // This comes before the retry test because a redirect overrun is final on any try and allows
      // everything instead of disallowing it.
      if (kind == TOO_MANY_REDIRECTS) return FetchResult{"too many redirects", "", Robots()};
      // The order matters: stop is asked only when another try would otherwise follow.
      if (last || message.find("CERTIFICATE_VERIFY_FAILED") != std::string::npos || (opts.stop && opts.stop())) {
        return unreachable("failed: " + kind, kind + ": " + core::text::cut(message, 160) +
                                                  " (no response after " + std::to_string(i + 1) + " tr" +
                                                  (i == 0 ? "y" : "ies") +
                                                  "; unreachable: everything disallowed, RFC 9309 2.3.1.4)");
      }
      sleep(wait_at(i));
      continue;
    }

    const int c = reply->status;
    if (c >= 200 && c < 300) {
      FetchResult result{std::to_string(c), strip_bom(reply->body), Robots()};
      // The rules are parsed from the stored setting, not the raw body, so both describe the same
      // text.
      result.robots = Robots(result.setting);
      result.robots.final_url = reply->url;
      return result;
    }
    if (c == 429 || c >= 500) {
      if (last || (opts.stop && opts.stop())) return unreachable(std::to_string(c), reason_for(c, i + 1));
      double wait = wait_at(i);
      // Retry-After can only lengthen the wait, and only up to the cap: with 2 planned, 1 stays 2,
      // 30 gives 30 and 120 gives 60.
      if (const auto asked = retry_after_seconds(reply->header("retry-after")))
        wait = std::max(wait, std::min(*asked, MAX_RETRY_AFTER));
      sleep(wait);
      continue;
    }
    // Whatever is left, such as 404 but also an unfollowed 301 or a 100, counts as no file: the
    // body is ignored and empty rules allow everything.
    return FetchResult{std::to_string(c), "", Robots()};
  }
  // Not reached: the last try always returns.
  throw std::logic_error("fetch: no try made");
}

}  // namespace vekra_robots
