// Key test: the stored key of one service tried against the service, with
// the verdict in words. Twelve services get one request from here; Bing,
// Clarity, Slack, Teams and SEO Gets go through the modules that own them.
// Nothing is stored.
#include <variant>

#include "core/json_members.h"
#include "core/json_text.h"
#include "core/number_text.h"
#include "core/regex.h"
#include "core/text.h"
#include "core/url.h"
#include "vekra_connect/vekra_connect.h"

namespace vekra_connect {

namespace {

using core::json::member;
using core::json::truthy;

// A string is taken as it is, without JSON quotes; other values get their text form.
std::string text_of(const Json& v) { return v.is_string() ? v.get<std::string>() : core::json::text_form(v); }
// For keys put into a query string, where a raw & or # would end the parameter early.
std::string enc(const std::string& s) { return core::text::percent_encode(s, "/"); }

// A member that may be missing, written as a question mark then.
std::string or_mark(const Json& o, const char* name) {
  // Only a missing member gives the mark; one that is present with the value 0 is written as its
  // value.
  const Json* v = core::json::find_member(o, name);
  return v ? core::json::scalar_text(*v) : "?";
}

// Each level of a nested look-up; a missing or empty level gives null.
Json dig(const Json& v, std::initializer_list<std::variant<const char*, size_t>> path) {
  // A pointer walks down inside v, so nothing is copied until the value found is returned.
  const Json* at = &v;
  for (const auto& step : path) {
    if (!truthy(*at)) return nullptr;
    if (std::holds_alternative<size_t>(step)) {
      size_t i = std::get<size_t>(step);
      // An index into something that is not an array, or past its end, gives null instead of an
      // error.
      if (!at->is_array() || at->size() <= i) return nullptr;
      at = &(*at)[i];
    } else {
      at = &member(*at, std::get<const char*>(step));
    }
  }
  // The last value is tested too, so a 0 or an empty string at the end of the path also comes back
  // as null. Callers that must tell 0 from missing stop one level higher and read the member
  // themselves.
  return truthy(*at) ? *at : Json(nullptr);
}

// The caller's headers are set after Content-Type, so they can replace it. A body that is not JSON
// raises a parse error, which key_test turns into a "No response" verdict.
Json post_json(const Services& sv, const std::string& url, const Json& body, const Headers& headers) {
  core::http::Request req;
  req.method = "POST";
  req.url = url;
  req.headers.set("Content-Type", "application/json");
  for (const auto& [k, v] : headers) req.headers.set(k, v);
  req.body = core::json::dumps(body);
  return core::json::parse(send(sv, std::move(req), sv.wait).body);
}

// The first bytes of an answer's body.
std::string head_of(const Services& sv, const std::string& url, double timeout) {
  core::http::Request req;
  req.url = url;
  // 200 bytes are enough for the callers: an IndexNow key has at most 128 characters, and Semrush
  // answers a valid key with one number.
  req.max_body = 200;
  req.truncate = true;
  return send(sv, std::move(req), timeout).body;
}

// Tries each stored key in turn and builds one summary, such as "Main: 1 site; Shop: API key not
// valid." The verdict is a failure only when no key works; a single bad key, or a host found in no
// account, lowers it to a warning.
[[noreturn]] void test_bing(const Services& sv, const std::string& host) {
  const Json keys = vekra_sources::bing_keys(sv.secrets());
  const std::string h = vekra_sources::bare_host(host);
  std::vector<std::string> pieces;
  size_t failed = 0;
  std::string account;
  for (const auto& e : keys) {
    const std::string name = core::json::text_member(e, "name");
    auto sites = vekra_sources::bing_sites(sv.sources, text_of(member(e, "key")), sv.wait);
    if (!sites) {
      // A refused key is counted and the loop goes on, so the accounts that still work are
      // reported as well.
      ++failed;
      pieces.push_back(name + ": API key not valid");
      continue;
    }
    // If several accounts hold the host, the last one in the list is named.
    if (!h.empty() && holds_site(*sites, h)) account = name;
    pieces.push_back(name + ": " + std::to_string(sites->size()) + " site" + (sites->size() == 1 ? "" : "s"));
  }
  const std::string summary = core::text::join(pieces, "; ") + ".";
  // out does not return, so below this line at least one key has worked.
  if (failed == keys.size()) out(Json{{"ok", false}, {"said", summary}});
  if (!h.empty() && account.empty())
    out(Json{{"ok", true},
             {"level", "warn"},
             {"said", summary + " " + h +
                          " is in none of these Bing accounts. Add an API key of the account that verified it, or "
                          "ask its owner to add you in Bing Webmaster Tools, Settings, User management."}});
  // The level stays empty when every key worked and the host, if one was given, was found.
  out(Json{{"ok", true},
           {"level", failed ? "warn" : ""},
           {"said", "Connected. " + (account.empty() ? "" : h + " uses " + account + ". ") + summary}});
}

[[noreturn]] void test_clarity(const Services& sv, const std::string& host) {
  const std::string h = vekra_clarity::bare(host);
  std::vector<std::string> pieces;
  for (const auto& t : vekra_clarity::tokens(sv.clarity)) {
    const std::string th = core::json::text_member(t, "host");
    std::string piece = core::json::text_member(t, "name") + ": " + (th.empty() ? "no site" : th) + ", ";
    // The archive's entries are counted as days, one per kept answer.
    if (!th.empty()) piece += std::to_string(vekra_clarity::archive(sv.clarity, th).size()) + " days archived";
    pieces.push_back(piece);
  }
  const std::string joined = core::text::join(pieces, "; ");
  // Without a host there is no site to look up, so the list of projects is the whole verdict.
  if (h.empty()) out(Json{{"ok", true}, {"said", "Connected. " + joined + "."}});
  // The projects themselves are fine here, so a host without a token is a warning and not a
  // failure.
  if (!vekra_clarity::token_for(sv.clarity, h))
    out(Json{{"ok", true}, {"level", "warn"}, {"said", joined + ". No Clarity project is connected for " + h + "."}});
  const Json d = vekra_clarity::get(sv.clarity, h);
  const Json& pages = member(d, "pages");
  // The count may be an integer, a floating-point number or something else, and each form has its
  // own way into text, so an odd value does not raise a type error.
  const std::string count = pages.is_number_integer() ? core::text::group_thousands(pages.get<int64_t>())
                            : pages.is_number()       ? core::text::whole_thousands(pages.get<double>())
                                                      : core::json::scalar_text(pages);
  // Only a JSON true counts as read today; a missing member gives "today not read yet."
  out(Json{{"ok", true},
           {"said", "Connected. " + joined + ". " + h + ": " + count + " pages with visits over " +
                        core::json::scalar_text(member(d, "days")) + " days, " +
                        (member(d, "today") == true ? "read today." : "today not read yet.")}});
}

// Each call posts a real message to the channel. A refusal is answered under "said" like the other
// verdicts here, whereas key_set reports it under "error".
[[noreturn]] void test_webhook(const Services& sv, const std::string& service, const std::string& url) {
  Json r = vekra_chat::post(sv.chat, service, "Vekra test message",
                            {"This channel receives Vekra's alerts and crawl ends."}, url);
  // Only a JSON true is success: a missing "ok" or another value leads to the refusal below.
  if (r.contains("ok") && r["ok"] == true)
    out(Json{{"ok", true}, {"said", "Connected. A test message was posted to the channel."}});
  const std::string why = core::json::text_member(r, "error");
  out(Json{{"ok", false}, {"said", why.empty() ? "The webhook did not accept the message." : why}});
}

[[noreturn]] void test_indexnow(const Services& sv, const std::string& key, const std::string& host) {
  static const core::regex::Regex form{"[A-Za-z0-9-]{8,128}"};
  // The key becomes part of a path further down. Letters, digits and dashes need no escaping
  // there, so this check has to come first. Seven characters are refused, eight pass.
  if (!core::regex::fullmatch_or_none(form, key))
    fail("Not a valid IndexNow key: use 8 to 128 letters, digits or dashes.");
  if (host.empty())
    out(Json{{"ok", true}, {"said", "Valid key format. Open a crawl to verify the site hosts the key file."}});
  // The host comes from the caller and becomes part of an address: only a
  // host name or address with its port may stand there.
  if (!plain_host(host)) fail("Not a host name: give the site's host, such as example.com.");
  const std::string file = "https://" + host + "/" + key + ".txt";
  std::string text;
  try {
    // Blanks and a line end around the key in the file are dropped before the comparison. The
    // request has its own time limit, key_file_wait.
    text = core::text::strip(core::text::valid_utf8(head_of(sv, file, sv.key_file_wait)));
  } catch (const StatusError& e) {
    // Caught here and not in key_test, which would call a 403 an invalid API key, while it is the
    // site that refused its file.
    out(Json{
        {"ok", false},
        {"said", file + " returned status code " + std::to_string(e.status) + ". Host the key file at that URL."}});
  }
  // The whole text has to equal the key; a file that holds the key among other text does not
  // count.
  if (text == key) out(Json{{"ok", true}, {"said", "Connected. " + file + " contains the key."}});
  out(Json{{"ok", false}, {"said", file + " does not contain the key."}});
}

// The probes that ask their service once with the key.
[[noreturn]] void probe(const Services& sv, const std::string& service, const std::string& key) {
  // Each branch ends in out or fail, so none runs on into the next. Refusals by status code and
  // network errors are not handled here but rise to key_test.
  const Endpoints& ep = sv.endpoints;
  if (service == "ahrefs") {
    Json a = get(sv, ep.ahrefs, {{"Authorization", "Bearer " + key}, {"Accept", "application/json"}}, sv.wait);
    Json u = dig(a, {"limits_and_usage"});
    std::string said = "Connected.";
    // The usage figures are an extra: an answer without them still proves the key.
    if (truthy(u))
      said += " " + or_mark(u, "units_usage_api_key") + " of " + or_mark(u, "units_limit_workspace") +
              " Ahrefs API units used.";
    out(Json{{"ok", true}, {"said", said}});
  }
  if (service == "semrush") {
    const std::string body = head_of(sv, ep.semrush + "?key=" + enc(key), sv.wait);
    // key_test shows the kind given here, so the verdict reads "No response: UnicodeDecodeError."
    if (!core::text::is_utf8(body)) throw core::Error("UnicodeDecodeError", "the answer is not UTF-8");
    const std::string t = core::text::strip(body);
    static const core::regex::Regex digits{"[0-9]+"};
    // A valid key is answered with a bare number. Any other text is taken as the service's reason
    // and cut to 120 characters.
    if (t.empty() || !core::regex::fullmatch_or_none(digits, t)) fail("API key not valid: " + core::text::cut(t, 120));
    auto n = core::text::parse_int(t);
    // A number too large to parse is shown with its digits as they came, not grouped.
    const std::string count = n ? core::text::group_thousands(*n) : t;
    out(Json{{"ok", true}, {"said", "Connected. " + count + " Semrush API units left."}});
  }
  if (service == "majestic") {
    Json a = get(sv, ep.majestic + "?app_api_key=" + core::text::percent_encode(key, "") + "&cmd=GetSubscriptionInfo",
                 {}, sv.wait);
    // The verdict stands in the body: an answer can arrive normally and still be a refusal. An
    // empty ErrorMessage is replaced by the code itself.
    if (member(a, "Code") != "OK") {
      const Json& m = member(a, "ErrorMessage");
      fail("API key not valid: " + core::text::cut(truthy(m) ? text_of(m) : text_of(member(a, "Code")), 120));
    }
    out(Json{{"ok", true}, {"said", "Connected."}});
  }
  if (service == "moz") {
    Json a = post_json(sv, ep.moz,
                       Json{{"jsonrpc", "2.0"},
                            {"id", "vekra-test"},
                            {"method", "quota.lookup"},
                            {"params", Json{{"data", Json{{"path", "api.limits.data.rows"}}}}}},
                       {{"x-moz-token", key}});
    // A JSON-RPC refusal is a member of the answer, so it has to be looked for even when the
    // request itself succeeded.
    const Json& err = member(a, "error");
    if (truthy(err)) {
      // An error without a message is shown whole, so the reason is not lost.
      const Json* m = core::json::find_member(err, "message");
      fail("API token not valid: " + core::text::cut(m ? text_of(*m) : text_of(err), 120));
    }
    Json q = dig(a, {"result", "quota"});
    std::string said = "Connected.";
    if (truthy(q)) said += " " + or_mark(q, "used") + " of " + or_mark(q, "limit") + " Moz API rows used.";
    out(Json{{"ok", true}, {"said", said}});
  }
  if (service == "anthropic") {
    // Listing models is enough to prove the key; a refused one comes back as a status code and is
    // worded in key_test.
    Json a = get(sv, ep.anthropic + "?limit=5", {{"x-api-key", key}, {"anthropic-version", "2023-06-01"}}, sv.wait);
    out(Json{{"ok", true}, {"said", "Connected. Models include " + core::text::join(first_model_ids(a), ", ") + "."}});
  }
  if (service == "openai" || service == "gemini") {
    // The two services take the key in different places, OpenAI in a header and Gemini in the
    // address, and name their lists differently. Gemini's count covers one page of at most 50.
    Json a = service == "openai" ? get(sv, ep.openai, {{"Authorization", "Bearer " + key}}, sv.wait)
                                 : get(sv, ep.gemini + "?pageSize=50&key=" + enc(key), {}, sv.wait);
    const Json& list = member(a, service == "openai" ? "data" : "models");
    // A list that is missing or has another type counts as 0 models; the key still passes.
    const size_t n = list.is_array() || list.is_object() ? list.size() : 0;
    out(Json{{"ok", true}, {"said", "Connected. " + std::to_string(n) + " models available."}});
  }
  if (service == "lumar") {
    // The split is at the first colon, so later ones stay in the secret: "12:ab:cd" gives the id
    // "12" and the secret "ab:cd".
    const auto colon = key.find(':');
    if (colon == std::string::npos) fail("a Lumar key is the key id and the secret, separated by a colon");
    Json a = post_json(
        sv, ep.lumar,
        Json{{"query",
              "mutation($i: CreateSessionUsingUserKeyInput!) { createSessionUsingUserKey(input: $i) { token } }"},
             {"variables", Json{{"i", Json{{"userKeyId", key.substr(0, colon)}, {"secret", key.substr(colon + 1)}}}}}},
        {});
    // GraphQL reports a refusal inside the answer, so only a token that is present proves the key.
    // The token itself is neither shown nor kept.
    Json token = dig(a, {"data", "createSessionUsingUserKey", "token"});
    if (truthy(token)) out(Json{{"ok", true}, {"said", "Connected."}});
    // The index is spelled size_t{0} because a step of the path is either a const char* or a
    // size_t, and a plain int is neither.
    Json m = dig(a, {"errors", size_t{0}, "message"});
    out(Json{{"ok", false}, {"said", "API key not valid: " + core::text::cut(truthy(m) ? text_of(m) : "", 120)}});
  }
  if (service == "dataforseo") {
    Json a = get(sv, ep.dataforseo, {{"Authorization", "Basic " + vekra_sources::dataforseo_auth(key)}}, sv.wait);
    // The look-up stops at "money" and not at "balance": dig would turn a balance of 0 into null,
    // while here it is shown as a number.
    Json money = dig(a, {"tasks", size_t{0}, "result", size_t{0}, "money"});
    // This alone decides the verdict; the balance only chooses the sentence.
    const bool ok = member(a, "status_code") == 20000;
    std::string said;
    if (truthy(money)) {
      const Json& b = member(money, "balance");
      said = "Connected. Balance " + (b.is_number() ? core::text::fixed_thousands(b.get<double>(), 2) : "?") +
             " USD (DataForSEO's own currency).";
    } else {
      said = core::json::text_member(a, "status_message");
    }
    out(Json{{"ok", ok}, {"said", said}});
  }
  if (service == "crux") {
    // The answer is not used. What counts is that the call returns, since a refused key raises an
    // error on the way.
    post_json(sv, ep.crux + "?key=" + enc(key), Json{{"origin", "https://www.google.com"}}, {});
    out(Json{{"ok", true}, {"said", "Connected."}});
  }
  if (service == "entities") {
    // As above, only the return matters; the short fixed text gives the service something to
    // analyse.
    post_json(sv, ep.entities + "?key=" + enc(key),
              Json{{"document", Json{{"type", "PLAIN_TEXT"}, {"content", "Vekra crawls websites."}}}}, {});
    out(Json{{"ok", true}, {"said", "Connected."}});
  }
  // Reached by a service that key_of knows but that has no branch here.
  fail("unknown service " + service);
}

// The SEO Gets client's own connection test, in this process: its record
// less the tool names, or its sentence as the failure.
[[noreturn]] void test_zuvurar(const Services& sv) {
  // A copy, because sv is const and the client has to work with the current secret store.
  vekra_zuvurar::Setup z = sv.zuvurar;
  z.secrets = sv.secrets();
  Json record;
  try {
    record = vekra_zuvurar::test(z);
  } catch (const vekra_zuvurar::Fail& f) {
    // Turned into a plain failure here, so that the client's own sentence is the answer and not a
    // "No response" from key_test.
    fail(f.what());
  }
  record.erase("tools");
  out(std::move(record));
}

// The Cloudflare token through the Cloudflare logs module: the token check,
// then the site's zone and whether its crawler requests are delivered.
void test_cloudflare(const Services& sv, const std::string& host) {
  Json v;
  try {
    v = vekra_cloudflare::verify(sv.cloudflare);
  } catch (const core::ExitRequest& e) {
    fail(e.what());
  }
  // The check went through but the token is not usable, so its status is the reason given.
  if (v["ok"] != Json(true)) fail("API token is " + core::json::scalar_text(v["status"]) + ".");
  // An empty host is not passed on to host_of; with no host the token check is the whole test.
  const std::string h = host.empty() ? std::string() : vekra_cloudflare::host_of(host);
  if (h.empty()) out(Json{{"ok", true}, {"said", "Connected."}});
  Json z;
  try {
    z = vekra_cloudflare::zone_of(sv.cloudflare, h);
  } catch (const core::ExitRequest& e) {
    // The token has already passed at this point, so a zone that cannot be found only lowers the
    // verdict to a warning.
    out(Json{{"ok", true}, {"level", "warn"}, {"said", "Connected. " + std::string(e.what())}});
  }
  // The saved state has to hold a non-empty entry for this host; a missing one means its logs are
  // off.
  const bool logged = truthy(member(vekra_cloudflare::load_state(sv.cloudflare), h));
  out(Json{{"ok", true},
           {"said",
            "Connected. " + h + " is in the zone " + core::json::scalar_text(z["zone"]) +
                (logged ? " and its crawler requests are logged." : ". Turn on its logs to read crawler requests.")}});
}

// Goes by the error's kind, not its class, and covers both a connection that was not made in time
// and an answer that did not come.
bool timed_out(const std::exception& e) {
  const std::string kind = core::kind_of(e);
  return kind == core::http::kind::kReadTimeout || kind == core::http::kind::kConnectTimeout;
}

// The short name of a failure's kind in a "No response" answer.
std::string short_kind(const std::exception& e) {
  // Parse errors are caught by class before the general look-up and get a fixed name, so a body
  // that is not JSON reads "No response: JSONDecodeError."
  if (dynamic_cast<const core::json::ParseError*>(&e)) return "JSONDecodeError";
  return core::kind_of(e);
}

}  // namespace

// Finds the service, then its stored key, then runs the one test that fits. Services with their
// own test are tried by name first and the rest go to probe. Each test ends by throwing its
// answer, so control does not come back here, and the handlers turn the errors that are left into
// a verdict.
void key_test(const Services& sv, const std::string& service, const std::string& host) {
  const Service* s = key_of(service);
  if (!s) fail("unknown service " + service);
  const auto key = sv.secrets().get(std::string(s->item));
  // An empty value counts as no key. For bing and clarity this only shows that something is
  // stored; their tests read the list themselves.
  if (!key || key->empty()) fail("No API key saved.");
  try {
    if (service == "bing") test_bing(sv, host);
    if (service == "clarity") test_clarity(sv, host);
    if (service == "slack" || service == "teams") test_webhook(sv, service, *key);
    if (service == "indexnow") test_indexnow(sv, *key, host);
    if (service == "cloudflare") test_cloudflare(sv, host);
    if (service == "zuvurar") test_zuvurar(sv);
    probe(sv, service, *key);
  } catch (const Answer&) {
    // A finished verdict passes through untouched. This handler stands first because handlers are
    // tried in order, and the general one below must not get hold of an answer.
    throw;
  } catch (const StatusError& e) {
    // These three are read as a refused key: 403 gives "Status code 403: API key not valid.",
    // while 500 gives just "Status code 500."
    const bool refused = e.status == 400 || e.status == 401 || e.status == 403;
    out(Json{{"ok", false},
             {"said", "Status code " + std::to_string(e.status) + (refused ? ": API key not valid." : ".")}});
  } catch (const std::exception& e) {
    if (timed_out(e)) out(Json{{"ok", false}, {"said", "No response: timeout."}});
    // Some timeouts arrive under another kind and can be told only by their message, so its text
    // is searched without regard to case.
    const bool says = core::text::lower(e.what()).find("timed out") != std::string::npos;
    out(Json{{"ok", false}, {"said", "No response: " + (says ? std::string("timeout") : short_kind(e)) + "."}});
  }
}

}  // namespace vekra_connect
