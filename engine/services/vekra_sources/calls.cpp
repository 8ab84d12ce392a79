// The JSON caller: one question at a time, a time limit per try, retries
// with pauses of 2 x 3^i seconds after a code of the retry set, one deadline
// per object, and replay of recorded answers.
#include <filesystem>
#include <thread>

#include "core/fs.h"
#include "core/text.h"
#include "core/time.h"
#include "vekra_sources/vekra_sources.h"

namespace vekra_sources {

Json error_answer(const Json& code, const std::string& message) {
  Json e = Json::object();
  e["code"] = code;
  e["message"] = message;
  Json a = Json::object();
  a["error"] = std::move(e);
  return a;
}

Calls::Calls(Options o)
    : recorded(o.recorded && !o.recorded->empty() ? o.recorded : std::nullopt),
      own_(!o.http),
      http_(o.http ? std::move(o.http) : Transport(&Calls::_http)),
      wait_(o.wait),
      tries_(o.tries),
      pause_(o.pause ? std::move(o.pause) : std::function<void(double)>([](double s) {
        std::this_thread::sleep_for(std::chrono::duration<double>(s));
      })),
      clock_(o.clock ? std::move(o.clock) : std::function<double()>(&core::time::monotonic)) {
  if (o.budget && *o.budget != 0) until_ = clock_() + *o.budget;
}

bool Calls::out_of_time() const { return until_ && clock_() >= *until_; }

Json Calls::_http(const std::string& url, const std::optional<Json>& body, const Headers& headers) {
  core::http::Request req;
  req.url = url;
  req.method = body ? "POST" : "GET";
  if (body) req.body = core::json::dumps(*body);
  req.headers.set("Content-Type", "application/json");
  for (const auto& [k, v] : headers) req.headers.set(k, v);
  // An access token goes to the address asked, never along a redirect.
  req.secret_headers = {"Authorization"};
  try {
    auto r = fetch(std::move(req), GOOGLE_WAIT + 5);
    return core::json::parse(r.body);
  } catch (const HttpError& e) {
    return error_answer(e.status, core::text::valid_utf8(std::string_view(e.body).substr(0, 300)));
  }
}

namespace {

// A failure before the request left this computer: asking again cannot
// send it twice.
bool before_sending(const std::exception& e) {
  auto* ce = dynamic_cast<const core::Error*>(&e);
  if (!ce) return false;
  namespace k = core::http::kind;
  return ce->kind() == k::kConnectError || ce->kind() == k::kConnectTimeout || ce->kind() == k::kNameResolutionError;
}

// An HTTP status of the retry set (429 and the server faults): the service
// said it did not do the work.
bool explicit_refusal(const Json& code) { return code.is_number_integer() && in_retry(code); }

}  // namespace

std::optional<Json> Calls::json(const std::string& name, const std::string& url, const std::optional<Json>& body,
                                const Headers& headers, bool paid) {
  if (recorded) {
    auto path = std::filesystem::path(*recorded) / (name + ".json");
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    return core::json::parse(core::fs::read_text(path));
  }
  std::optional<Json> last;
  for (int i = 0; i < tries_; ++i) {
    if (out_of_time()) {
      if (last) return last;
      return error_answer("time limit", "the step's time was up: not asked");
    }
    // The worker shares the transport and the question, so an abandoned try
    // still finds them when it ends.
    auto http = std::make_shared<Transport>(http_);
    auto q = std::make_shared<std::tuple<std::string, std::optional<Json>, Headers>>(url, body, headers);
    bool unsent = false;
    try {
      last = bounded([http, q] { return (*http)(std::get<0>(*q), std::get<1>(*q), std::get<2>(*q)); }, wait_);
    } catch (const core::json::ParseError& e) {
      last = error_answer("no answer", core::text::cut(e.what(), 200));
    } catch (const std::exception& e) {
      if (!is_network(e)) throw;
      unsent = before_sending(e);
      last = error_answer("no answer", core::text::cut(e.what(), 200));
    }
    if (!last->is_object()) last = error_answer("no answer", "no JSON in the answer");
    Json code;
    if (last->contains("error") && !(*last)["error"].empty() && (*last)["error"].is_object())
      code = (*last)["error"].value("code", Json());
    // A paid question that may have reached the service (a read time-out,
    // a cut answer) is not asked again: the service may have done and
    // billed the work.
    const bool again = paid ? unsent || explicit_refusal(code) : in_retry(code);
    if (!again || i == tries_ - 1) return last;
    double p = 2;
    for (int k = 0; k < i; ++k) p *= 3;
    pause_(p);
  }
  return last;
}

}  // namespace vekra_sources
