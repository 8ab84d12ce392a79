// The module's constants, the endpoint table and the time-bounded calls.
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "core/text.h"
#include "core/url.h"
#include "vekra_crawldb/vekra_crawldb.h"
#include "vekra_sources/vekra_sources.h"

namespace vekra_sources {

// Holds the tables and helpers the sources share. Constant tables are built on first use and
// returned by reference. Endpoint addresses start from their defaults and take scheme, login, host
// and port from override variables, keeping their own paths. A request goes from fetch through
// bounded_void to bounded, which runs it on a separate thread and stops waiting at the limit;
// is_network and in_retry then sort failures for the callers.
const std::string& SCHEMA() {
  // The tables are the crawl database's (vekra_crawldb); the script keeps
  // its leading line break.
  static const std::string s = "\n" + std::string(vekra_crawldb::SOURCES_SCHEMA);
  return s;
}

// Takes an error code either as an HTTP-like integer or as the text "no answer", the code given to
// a call without a reply. 501 is left out, and a number stored as floating point, such as 429.0,
// does not match.
bool in_retry(const Json& code) {
  if (code.is_number_integer()) {
    auto c = code.get<int64_t>();
    return c == 429 || c == 500 || c == 502 || c == 503 || c == 504;
  }
  return code.is_string() && code.get<std::string>() == "no answer";
}

// Compared as exact, case-sensitive strings, unlike the numeric codes of in_retry.
const std::set<std::string>& DRIVE_RETRY() {
  static const std::set<std::string> s = {"userRateLimitExceeded", "rateLimitExceeded", "backendError",
                                          "internalError"};
  return s;
}

// The number is an estimated charge in dollars and the text says how it comes about: index-google
// is 5 × 0.002 = 0.01, copies 2 × 5 × 0.002 = 0.02. Change both together, and keep the keys equal
// to those of DFS_KINDS.
const std::map<std::string, std::pair<double, std::string>>& DFS_LIST() {
  static const std::map<std::string, std::pair<double, std::string>> m = {
      {"index-google", {0.01, "Live search with the site: operator, 5 \xC3\x97 $0.002"}},
      {"index-bing", {0.01, "Live search with the site: operator, 5 \xC3\x97 $0.002"}},
      {"copies", {0.02, "Live search, 20 results, quoted: 2 \xC3\x97 5 \xC3\x97 $0.002 at most"}},
      {"brand", {0.002, "Live search, 10 results"}},
      {"business", {0.0054, "Google My Business Info, Live"}},
      {"ai-chatgpt", {0.03, "$0.0006 plus the model's cost, a rough figure of ours"}},
      {"ai-perplexity", {0.015, "$0.0006 plus the model's cost, a rough figure of ours"}},
      {"ai-overview",
       {0.003,
        "Live search, 10 results, with the AI Overview loaded: $0.002 plus the Overview's own charge, a rough "
        "figure of ours"}},
  };
  return m;
}

// A vector and not a map, so the kinds keep this order; DFS_LIST holds the same eight keys sorted
// by name.
const std::vector<std::pair<std::string, std::string>>& DFS_KINDS() {
  static const std::vector<std::pair<std::string, std::string>> k = {
      {"index-google", "Google searches: is each key page indexed"},
      {"index-bing", "Bing searches: is each key page indexed"},
      {"copies", "Google searches for copies of each key page"},
      {"brand", "Google search for the brand"},
      {"business", "Google business listing"},
      {"ai-chatgpt", "ChatGPT answers to your prompts"},
      {"ai-perplexity", "Perplexity answers to your prompts"},
      {"ai-overview", "Google searches with the AI Overview, " + std::to_string(AI_RUNS) + " per tracked search"},
  };
  return k;
}

// ---- endpoints ------------------------------------------------------------

const std::vector<std::pair<std::string, std::string Endpoints::*>>& endpoint_variables() {
  // Pairs each variable with a pointer to the member it overrides. An endpoint without an entry
  // here cannot be redirected by endpoints_from.
  static const std::vector<std::pair<std::string, std::string Endpoints::*>> v = {
      {"VEKRA_GOOGLE_AUTH_ENDPOINT", &Endpoints::google_auth},
      {"VEKRA_GOOGLE_TOKEN_ENDPOINT", &Endpoints::google_token},
      {"VEKRA_GOOGLE_USERINFO_ENDPOINT", &Endpoints::google_userinfo},
      {"VEKRA_GSC_ENDPOINT", &Endpoints::gsc},
      {"VEKRA_GSC_INSPECT_ENDPOINT", &Endpoints::inspect},
      {"VEKRA_GA4_ENDPOINT", &Endpoints::ga4},
      {"VEKRA_BING_ENDPOINT", &Endpoints::bing},
      {"VEKRA_DFS_ENDPOINT", &Endpoints::dfs},
      {"VEKRA_NL_ENDPOINT", &Endpoints::nl},
  };
  return v;
}

std::string rebase(const std::string& address, const std::string& base) {
  auto a = core::url::split(address);
  auto b = core::url::split(base);
  if (!a || !b) return address;
  a->scheme = b->scheme;
  a->has_authority = b->has_authority;
  a->userinfo = b->userinfo;
  a->has_userinfo = b->has_userinfo;
  a->host = b->host;
  a->port = b->port;
  a->has_port = b->has_port;
  std::string out = core::url::join(*a);
  // Placeholders stay as written (the splitter keeps braces in the path).
  return out;
}

Endpoints endpoints_from(const std::map<std::string, std::string>& vars) {
  Endpoints e;
  for (const auto& [name, slot] : endpoint_variables()) {
    auto it = vars.find(name);
    // An empty variable counts as unset and keeps the default.
    if (it == vars.end() || it->second.empty()) continue;
    const std::string& v = it->second;
    // The check comes before the value is stored, because tokens and keys will be sent to that
    // server.
    core::url::require_secret_safe(name, v, "sign-ins and keys go");
    e.*slot = rebase(e.*slot, v);
  }
  return e;
}

// ---- time-bounded calls ----------------------------------------------------

std::string timeout_text(double secs) { return "no whole answer in " + core::text::format_g(secs) + " s"; }

// Tells failures of the exchange from errors in handling its answer. A core::Error counts only
// when its kind is listed, so a ValueError from a malformed number gives false.
bool is_network(const std::exception& e) {
  if (dynamic_cast<const GoogleTimeout*>(&e)) return true;
  if (dynamic_cast<const HttpError*>(&e)) return true;
  if (auto* ce = dynamic_cast<const core::Error*>(&e)) {
    namespace k = core::http::kind;
    for (const char* kind : {k::kReadTimeout, k::kConnectTimeout, k::kConnectError, k::kNameResolutionError,
                             k::kTLSError, k::kCertificateError, k::kReadError, k::kProtocolError, k::kTooManyRedirects,
                             k::kInvalidURL, k::kInvalidHeader, k::kTooLarge, k::kAborted, k::kRequestError})
      if (ce->kind() == kind) return true;
  }
  return false;
}

namespace {

// The slot a worker fills once and its waiting caller reads; both hold it.
struct Slot {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  Json value;
  std::exception_ptr failure;
};

}  // namespace

// Returns the result of fn, rethrows its exception, or throws GoogleTimeout after secs; a negative
// limit counts as 0. A timeout does not stop the detached thread, which may go on after the caller
// has left. So fn must own what it uses, or share it, and not refer to the caller's locals.
Json bounded(std::function<Json()> fn, double secs) {
  auto slot = std::make_shared<Slot>();
  auto work = std::make_shared<std::function<Json()>>(std::move(fn));
  std::thread([slot, work] {
    Json v;
    std::exception_ptr f;
    try {
      v = (*work)();
    } catch (...) {
      f = std::current_exception();
    }
    // The lock is taken after the work is done; holding it during the call would keep the waiting
    // caller from waking at its limit.
    std::lock_guard lock(slot->mu);
    slot->value = std::move(v);
    slot->failure = f;
    slot->done = true;
    slot->cv.notify_all();
  }).detach();
  std::unique_lock lock(slot->mu);
  auto limit = std::chrono::duration<double>(secs < 0 ? 0 : secs);
  // The predicate covers a worker that finished before the wait began, as well as spurious
  // wake-ups.
  if (!slot->cv.wait_for(lock, limit, [&] { return slot->done; })) throw GoogleTimeout(timeout_text(secs));
  if (slot->failure) std::rethrow_exception(slot->failure);
  return std::move(slot->value);
}

void bounded_void(std::function<void()> fn, double secs) {
  bounded(
      [fn = std::move(fn)] {
        fn();
        return Json();
      },
      secs);
}

// Caps a single connect or read at 30 seconds: a limit of 10 stays 10, one of 120 gives 30.
double socket_timeout(double secs) { return secs < 30 ? secs : 30; }

// Returns only 2xx answers; other statuses become an HttpError with headers and body, so the
// caller can read the service's reason. With secs at 45, connect and read get 30 each and the
// exchange 45.
Fetched fetch(core::http::Request req, double secs) {
  req.connect_timeout = socket_timeout(secs);
  req.read_timeout = socket_timeout(secs);
  req.total_timeout = secs;
  // Request and result live in shared pointers because the worker may still use them after a
  // timeout has ended this function.
  auto shared = std::make_shared<core::http::Request>(std::move(req));
  auto out = std::make_shared<Fetched>();
  bounded_void(
      [shared, out] {
        auto r = core::http::request(*shared);
        if (r.status < 200 || r.status > 299) throw HttpError(r.status, r.headers, r.body);
        out->status = r.status;
        out->headers = std::move(r.headers);
        out->body = std::move(r.body);
      },
      secs);
  return std::move(*out);
}

}  // namespace vekra_sources
