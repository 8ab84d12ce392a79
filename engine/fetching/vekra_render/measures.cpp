// The settle measures, the cookie test, the wait-mode texts and the site's
// access headers.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <stdexcept>

#include "core/base64.h"
#include "core/json.h"
#include "core/json_members.h"
#include "core/text.h"
#include "vekra_render/renderer.h"

namespace vekra_render {

// Works in milliseconds and walks the end forward from the load time. A change within `quiet` of
// the end moves it there, and so does one at most `follow` after a response that was in flight at
// the end. With load 100, quiet 50 and changes at 120, 160 and 400, the end goes to 120, then 160,
// and stops there unless a response started by 160 ends at, say, 380 and follow is at least 20.
double render_end(double load, const std::optional<std::vector<double>>& muts_in, double last,
                  const std::vector<std::pair<double, double>>& res, double quiet, double follow) {
  if (!muts_in) return std::max(load, last);
  // Every comparison with NaN is false, so such a resource would silently drop out of the flight
  // test below. The throw makes render_one fall back to the clock instead.
  for (const auto& [s, e] : res)
    if (std::isnan(s) || std::isnan(e)) throw std::invalid_argument("a resource time is not a number");
  std::vector<double> muts = *muts_in;
  std::sort(muts.begin(), muts.end());
  double end = load;
  std::size_t i = 0;
  // Each round either returns or moves the end to a strictly later change, so the loop ends after
  // at most one round per change.
  for (;;) {
    while (i < muts.size() && muts[i] <= end) ++i;
    if (i < muts.size() && muts[i] - end <= quiet) {
      end = muts[i];
      continue;
    }
    std::vector<double> flight;
    for (const auto& [start, resp_end] : res)
      if (start <= end && resp_end > end) flight.push_back(resp_end);
    std::sort(flight.begin(), flight.end());
    std::optional<double> caused;
    for (double r : flight) {
      for (std::size_t j = i; j < muts.size(); ++j)
        if (muts[j] >= r && muts[j] - r <= follow) {
          caused = muts[j];
          break;
        }
      if (caused) break;
    }
    if (!caused) return end;
    end = *caused;
  }
}

// Clips the spans to the window from a to b and counts overlapping time once. Spans 0 to 4 and 3
// to 6 in the window 1 to 5 become 1 to 4 and 3 to 5, which add 3 and 1, so the total is 4.
double held_within(std::vector<std::pair<double, double>> spans, double a, double b) {
  std::vector<std::pair<double, double>> in;
  for (auto [s, e] : spans) {
    s = std::max(s, a);
    e = std::min(e, b);
    if (s <= e) in.emplace_back(s, e);
  }
  std::sort(in.begin(), in.end());
  double total = 0, covered = a;
  for (const auto& [s, e] : in) {
    // A span that ends inside covered time adds nothing, and skipping it keeps `covered` from
    // moving back.
    if (e <= covered) continue;
    total += e - std::max(s, covered);
    covered = e;
  }
  return total;
}

// Piece 0 is the cookie's own name and value, so attributes start at piece 1. "track=1;
// SameSite=None; Secure" passes, and adding "; Partitioned" makes it fail.
bool third_party_cookie(std::string_view header) {
  std::vector<std::string> pieces = core::text::split(header, ";");
  std::map<std::string, std::string> attrs;
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    const std::string& p = pieces[i];
    std::size_t eq = p.find('=');
    std::string name = core::text::ascii_lower(core::text::strip(eq == std::string::npos ? p : p.substr(0, eq)));
    // An attribute without "=" is stored with an empty value, since Secure and Partitioned count
    // by being there.
    std::string value = eq == std::string::npos ? "" : core::text::ascii_lower(core::text::strip(p.substr(eq + 1)));
    attrs[name] = value;
  }
  auto ss = attrs.find("samesite");
  return ss != attrs.end() && ss->second == "none" && attrs.count("secure") && !attrs.count("partitioned");
}

bool sets_cross_site_cookie(const drv::HeaderPairs& headers) {
  for (const auto& [name, value] : headers)
    if (core::text::ascii_lower(name) == "set-cookie" && third_party_cookie(value)) return true;
  return false;
}

// With settle_ms 1500, a quiet_ms of 320.7 gives "+quiet(320 ms)" and 1500 gives "+never quiet
// (1500 ms)". A negative value is render_one's mark for a page that navigated away while it was
// being measured.
std::string settle_suffix(double quiet_ms, double settle_ms) {
  if (quiet_ms >= 0 && quiet_ms < settle_ms)
    return "+quiet(" + std::to_string(static_cast<long long>(quiet_ms)) + " ms)";
  if (quiet_ms < 0) return "+redirected";
  return "+never quiet (" + std::to_string(static_cast<long long>(settle_ms)) + " ms)";
}

// An empty message is worded as the page's time limit running out, with the stage it had reached.
std::string failure_mode(const std::string& mode, const std::string& kind, const std::string& message, double page_s,
                         const std::string& stage) {
  std::string why = message.empty() ? "the page did not finish in " + core::text::format_g(page_s, 6) + " s (" + stage + ")"
                                    : core::text::cut(message, 120);
  return mode + ": " + kind + ": " + why;
}

std::string cert_error(std::string_view message) {
  const size_t at = message.find("ERR_CERT_");
  if (at == std::string_view::npos) return "";
  // The name runs on over capitals and underscores, so a blank or an address after it is left out.
  size_t end = at;
  while (end < message.size() && (std::isupper(static_cast<unsigned char>(message[end])) || message[end] == '_')) ++end;
  return "net::" + std::string(message.substr(at, end - at));
}

std::string failure_state(const std::string& kind, const std::string& message) {
  if (kind.find("Timeout") != std::string::npos || core::text::lower(message).find("timeout") != std::string::npos)
    return "render_timeout";
  return "render_error";
}

namespace {

// RFC 9110 token characters.
bool is_token(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s) {
    if (std::isalnum(c)) continue;
    if (std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) == std::string_view::npos) return false;
  }
  return true;
}

// Present and not empty: not null, false, 0, "", [] or {}.
bool truthy(const core::Json& o, const char* key) { return core::json::truthy(core::json::member(o, key)); }

}  // namespace

// Absent, empty or malformed settings give no headers. The later steps win: "cookies" replaces a
// cookie given under "headers", and "user" replaces an authorization given there.
drv::HeaderMap site_headers(const std::optional<std::string>& access) {
  drv::HeaderMap out;
  core::Json conf = core::json::try_parse(access && !access->empty() ? *access : "{}");
  if (conf.is_discarded() || !conf.is_object()) return out;
  if (auto h = conf.find("headers"); h != conf.end() && h->is_object()) {
    for (const auto& [name, value] : h->items()) {
      std::string v = core::json::as_text(value);
      // A name that is no token, or a value that could end the header line
      // or the header block, would let the settings inject other headers.
      if (core::text::strip(name).empty() || (name + v).find('\n') != std::string::npos) continue;
      if (!is_token(name) || v.find('\r') != std::string::npos || v.find('\0') != std::string::npos) continue;
      // Lower case makes two spellings of a name share one entry, and lets these entries replace
      // the request's own in route_request.
      out[core::text::ascii_lower(name)] = v;
    }
  }
  if (truthy(conf, "cookies")) {
    std::string c = core::text::strip(core::json::as_text(conf["cookies"]));
    if (c.find_first_of("\r\n") == std::string::npos && c.find('\0') == std::string::npos) out["cookie"] = c;
  }
  if (truthy(conf, "user")) {
    // A missing or null password becomes empty, so the user "ann" alone is encoded as "ann:".
    std::string pw = conf.contains("password") && !conf["password"].is_null() ? core::json::as_text(conf["password"]) : "";
    out["authorization"] = "Basic " + core::base64::encode(core::json::as_text(conf["user"]) + ":" + pw);
  }
  return out;
}

}  // namespace vekra_render
