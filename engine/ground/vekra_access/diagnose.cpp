// The diagnosis of a refused or failed crawl start.
#include "core/text.h"
#include "vekra_access/body.h"
#include "vekra_access/vekra_access.h"

namespace vekra_access {

namespace {

// An absent value becomes null, so its key stays in the diagnosis.
Json opt(const std::optional<std::string>& s) { return s ? Json(*s) : Json(nullptr); }

// Builds the six keys that every diagnosis has, in a fixed order that shows in the JSON text.
// Extra keys such as "agent" and "tls" are added by the callers and so come last.
Json make(std::string_view code, const Json& vendor, int status, const Json& kind, std::string_view evidence,
          std::initializer_list<const char*> next) {
  Json d = Json::object();
  d["code"] = code;
  d["vendor"] = vendor;
  d["status"] = status;
  d["kind"] = kind;
  d["evidence"] = evidence;
  Json steps = Json::array();
  for (const char* k : next) steps.push_back(k);
  d["next"] = std::move(steps);
  return d;
}

}  // namespace

// The first matching check decides, so their order is part of the rules: robots.txt, no response,
// vendor marks, then the bare status from special to general. No value means that nothing here
// counts as a refusal.
std::optional<Json> diagnose(int status, const Headers& headers, std::string_view body, std::string_view agent_name,
                             bool robots_blocked, std::string_view error) {
  const std::string st = std::to_string(status);
  if (robots_blocked) {
    Json d = make("robots", nullptr, status, nullptr, "robots.txt disallows " + std::string(agent_name),
                  {"robots", "agent", "allowlist"});
    d["agent"] = agent_name;
    return d;
  }
  if (status == 0) {
    return make("unreachable", nullptr, 0, nullptr, error.empty() ? std::string_view("no response") : error,
                {"check_url"});
  }
  // Asked for every status other than 0, because a challenge page can arrive with status 200.
  const VendorHit v = vendor(status, headers, body);
  // With a vendor named, a 429 goes on to the vendor branch and becomes "blocked", where slowing
  // down is not the advice.
  if (status == 429 && !v.vendor) {
    return make("rate_limited", nullptr, 429, nullptr, "status code 429", {"slower", "allowlist"});
  }
  // Must precede the vendor branch: a country ban can name a vendor too, but neither Chrome nor an
  // allowlist step is offered for it.
  if (v.kind == "geo") return make("geo", opt(v.vendor), status, "geo", v.evidence.value_or(""), {"none"});
  if (v.vendor) {
    const std::string code = v.kind == "challenge" || v.kind == "interactive" ? *v.kind : "blocked";
    return make(code, *v.vendor, status, opt(v.kind), v.evidence.value_or(""), {"chrome", "allowlist"});
  }
  // Ahead of the general check for 500 and above, which would call it a server error.
  if (status == 503) {
    std::string evidence = "status code 503";
    static const core::regex::Regex phrase_rx("coming soon|maintenance|under construction|back soon",
                                              core::regex::IGNORECASE);
    const std::string b = prepare_body(body);
    if (auto m = phrase_rx.search(b)) evidence += ", the HTML says \"" + core::text::lower(m->view()) + "\"";
    return make("unavailable", nullptr, 503, nullptr, evidence, {"retry"});
  }
  if (status == 401 || status == 407) {
    return make("auth", nullptr, status, nullptr,
                "status code " + st + ": the server asks for a user name and password", {"auth"});
  }
  if (status == 404 || status == 410) {
    return make("not_found", nullptr, status, nullptr, "status code " + st + " on the start URL", {"check_url"});
  }
  if (status >= 500) return make("server_error", nullptr, status, nullptr, "status code " + st, {"retry"});
  // What is left of the 4xx codes, such as 403 and 418.
  if (status >= 400) {
    const HeaderMap h = header_map(headers);
    const auto& server = values(h, "server");
    const bool cdn = !server.empty() && core::text::lower(server.front()).rfind("cloudflare", 0) == 0;
    Json d = make("refused", nullptr, status, nullptr,
                  "status code " + st +
                      (cdn ? " through Cloudflare's CDN, with no Cloudflare block or challenge page"
                           : ", no bot protection named in the response"),
                  {"chrome", "agent", "allowlist"});
    d["agent"] = agent_name;
    return d;
  }
  return std::nullopt;
}

// Sorts the error text by known phrases; the first hit wins. Both spellings of "self-signed" are
// checked because OpenSSL has used both.
std::string tls_cause(std::string_view error) {
  const std::string e = core::text::lower(error);
  auto has = [&](std::string_view w) { return e.find(w) != std::string::npos; };
  if (has("certificate has expired")) return "expired";
  if (has("certificate is not yet valid")) return "not_yet_valid";
  if (has("self-signed certificate") || has("self signed certificate")) return "self_signed";
  if (has("unable to get local issuer certificate") || has("unable to get issuer certificate") ||
      has("unable to verify the first certificate") || has("certificate signature failure"))
    return "untrusted";
  if (has("subject name") || has("hostname mismatch") || has("host name mismatch")) return "name";
  if (has("protocol version") || has("unsupported protocol") || has("no protocols available")) return "protocol";
  return "other";
}

// error is read for the cause, while evidence is what the report shows; describe() chooses its
// text by "tls".
Json tls_failure(std::string_view error, std::string_view evidence) {
  Json d = make("tls", nullptr, 0, nullptr, evidence, {"check_url"});
  d["tls"] = tls_cause(error);
  return d;
}

}  // namespace vekra_access
