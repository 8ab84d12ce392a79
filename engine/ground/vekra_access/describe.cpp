// The access report: a diagnosis explained in words, with the steps that fix
// it; and the diagnosis of a finished crawl from its stored statuses.
#include "core/errors.h"
#include "core/json_members.h"
#include "core/regex.h"
#include "vekra_access/vekra_access.h"

namespace vekra_access {

namespace {

// A map entry in words (text as it is, numbers as their digits), or the
// fallback when it is absent, null, false, 0 or "".
std::string text_or(const Json& d, const char* key, std::string_view fallback) {
  // A status of 0 comes out as the fallback too, which is how describe() turns "no response" into
  // an empty status text.
  const Json& v = core::json::member(d, key);
  return core::json::truthy(v) ? core::json::compact_text(v) : std::string(fallback);
}

// The host shown in the report. A non-empty start wins over the diagnosis's "url", even when no
// host can be read from it: "shop.example" without a scheme gives "The site", not the host of
// "url".
std::string site_name(std::string_view start, const Json& d) {
  const std::string src = !start.empty() ? std::string(start) : text_or(d, "url", "");
  static const core::regex::Regex host_rx("https?://([^/:]+)");
  std::string host;
  if (auto m = host_rx.match(src)) host = m->group(1);
  if (host.rfind("www.", 0) == 0) host.erase(0, 4);
  return host.empty() ? "The site" : host;
}

// The title and the explanation of a diagnosis; describe() stores them as "head" and "text".
struct Texts {
  std::string head, text;
};

// A failed secure connection, by its cause (tls_cause): what it was, and
// what it means for the crawl, in one sentence.
Texts tls_texts(const std::string& cause, const std::string& site) {
  // The common ending for the causes where a certificate was presented but not accepted. The
  // protocol case and the last one have their own ending, because there no secure connection came
  // about at all.
  const std::string untrusted = ", so the secure connection cannot be trusted and Vekra reads no page over it.";
  if (cause == "expired") return {"TLS certificate expired", site + "'s TLS certificate has expired" + untrusted};
  if (cause == "not_yet_valid")
    return {"TLS certificate not yet valid",
            site + "'s TLS certificate is not valid yet (or this computer's clock is wrong)" + untrusted};
  if (cause == "self_signed")
    return {"Self-signed TLS certificate",
            site + " presents a self-signed TLS certificate, which no certificate authority vouches for" + untrusted};
  if (cause == "untrusted")
    return {"Untrusted TLS certificate",
            site + "'s TLS certificate is not issued by an authority this computer trusts" + untrusted};
  if (cause == "name")
    return {"TLS certificate for another name",
            site + "'s TLS certificate is made out for another host name" + untrusted};
  // The cause strings compared here are the ones tls_cause() returns, so a new cause needs a
  // branch in both places. "other" and unknown causes reach the general handshake text at the end.
  if (cause == "protocol")
    return {"TLS version too old", site +
                                       " offers only a TLS version older than 1.2, which is no longer safe, so "
                                       "no secure connection was made and Vekra reads no page from it."};
  return {"TLS connection failed", "The TLS handshake with " + site +
                                       " failed, so no secure connection was made and Vekra reads no page from it."};
}

// Picks title and explanation by the diagnosis code. Empty vendor or status means unknown, and the
// wording then does without it. It covers the codes of diagnose() and a few more, such as
// "no_chrome" and "not_verified"; a code without a branch gets the general text at the end.
Texts texts(const std::string& code, const std::string& vendor, const std::string& status, const std::string& agent,
            const std::string& site) {
  // Status "403" gives the title ending " (403)"; an empty status adds nothing.
  const std::string suffix = status.empty() ? "" : " (" + status + ")";
  const std::string protection = vendor.empty() ? "Bot protection" : vendor;
  auto status_or = [&](const char* alt) { return status.empty() ? std::string(alt) : status; };
  if (code == "robots")
    return {"robots.txt disallows " + agent,
            "The start URL is disallowed for " + agent + " in robots.txt, so no URL was requested."};
  if (code == "blocked")
    return {(vendor.empty() ? "Blocked by bot protection" : "Blocked by " + vendor + " bot protection") + suffix,
            protection + " blocked the requests. No HTML page was read."};
  if (code == "challenge")
    return {protection + " shows a browser check" + suffix,
            protection + " responded with a browser check instead of the HTML page."};
  if (code == "interactive")
    return {protection + " shows a CAPTCHA" + suffix,
            protection + " responded with a CAPTCHA instead of the HTML page. Vekra does not solve CAPTCHAs."};
  if (code == "rate_limited")
    return {"Rate limited" + suffix, site + " returned 429 to the requests: too many requests for this speed."};
  if (code == "geo")
    return {"Blocked in this country or region" + suffix,
            site + " does not serve this country or region. The server decides which clients it serves."};
  if (code == "unavailable")
    return {"Site unavailable" + suffix,
            site + " returned 503: the server says it is unavailable for now, as in a maintenance or coming-soon "
                   "mode. robots.txt is not the cause."};
  if (code == "auth")
    return {"HTTP authentication required" + suffix,
            site + " requires a user name and password (HTTP authentication)."};
  if (code == "not_found")
    return {"Start URL not found" + suffix,
            "The start URL returned " + status_or("a not found status code") + ". No HTML page was read."};
  if (code == "server_error")
    return {"Server error" + suffix, site + " returned " + status_or("a server error") +
                                         " to the requests. The server is failing, not blocking this crawl."};
  if (code == "refused")
    return {"Blocked by the server" + suffix, site + " returned " + status_or("an error status code") + " to " +
                                                  agent + ". The response names no bot protection."};
  if (code == "unreachable")
    return {"No response from " + site, "No response from " + site + ": DNS, the connection or a timeout failed."};
  // Must come before the next branch, which has the same code: without a status robots.txt did not
  // arrive, with one the server answered with an error.
  if (code == "robots_unreachable" && status.empty())
    return {"robots.txt could not be read",
            "robots.txt of " + site +
                " did not arrive in time (the server stalled or sent it too slowly), so the crawl treats every URL "
                "as disallowed (RFC 9309) and requested none."};
  if (code == "robots_unreachable")
    return {"robots.txt could not be read",
            "robots.txt returned " + status_or("an error status code") +
                ", so the crawl treats every URL as disallowed (RFC 9309) and requested none."};
  if (code == "no_chrome")
    return {"Fetch with Chrome could not start",
            "Chrome could not be started on this computer, so no URL was requested."};
  if (code == "not_verified")
    return {"Browser check not completed", "Nobody completed the browser check in time, so the crawl stopped."};
  // For codes not listed above. Unlike "refused", it does not say that no bot protection was
  // named, since nothing is known about that here.
  return {"Blocked by the server" + suffix,
          site + " returned " + status_or("an error status code") + " to " + agent + "."};
}

// The sentence and button of a step key; false for keys without a step.
bool step(const std::string& key, const std::string& agent, const std::string& code, std::string& text,
          std::string& button) {
  // Several steps have no button, so the text is cleared first: a caller that reuses its string
  // would otherwise show the button of an earlier step.
  button.clear();
  if (key == "chrome") {
    text = "Fetch each URL with Chrome, as a visitor does.";
    button = "Crawl again with Chrome";
  } else if (key == "allowlist") {
    text = "Give the site's team a rule that allows Vekra.";
    button = "Open the allowlist kit";
  } else if (key == "agent") {
    // The advice depends on who was refused: VekraBot is told to try another user agent, any other
    // agent to go back to VekraBot. For "robots" the reason is different, because robots.txt has
    // its rules per user agent.
    if (agent == "VekraBot")
      text = code == "robots"
                 ? "Choose another user agent in New crawl. robots.txt is read for the user agent you choose."
                 : "Choose another user agent in New crawl. Some servers block one user agent and allow another.";
    else
      text = code == "robots" ? "Crawl again as VekraBot: robots.txt is read for the user agent you choose."
                              : agent + " may be blocked because it is not sent from " + agent +
                                    "'s own network. Crawl again as VekraBot.";
  } else if (key == "robots") {
    text = "Allow " + agent + " in robots.txt, or crawl with Ignore or a draft in New crawl, robots.txt.";
  } else if (key == "slower") {
    text = "Reduce the speed to 1 URL/s, then re-crawl.";
  } else if (key == "retry") {
    text = "Re-crawl when the site is live again.";
    button = "Re-crawl";
  } else if (key == "auth") {
    text = "Add the user name and password in New crawl, Authentication, then re-crawl.";
  } else if (key == "check_url") {
    text = "Check the start URL and the network of this computer, then re-crawl.";
  } else if (key == "none") {
    text = "Not fixable from the crawler: the server decides which clients it serves.";
  } else if (key == "shopify") {
    text =
        "The site runs on Shopify. In its Shopify admin, Online Store \u203A Preferences \u203A Crawler access, "
        "create a signature for this domain, then paste its three headers (Signature-Input, Signature, "
        "Signature-Agent) in New Crawl \u203A Authentication and Headers.";
    button = "Authentication and Headers\u2026";
  } else {
    // describe() leaves out a key that ends here. The text is not touched, so it must not be used
    // after false.
    return false;
  }
  return true;
}

// Brings evidence to the report's wording: "answer" becomes "response" and "status 403" becomes
// "status code 403". Cleaning a text that is already clean changes nothing, which lets describe()
// run on its own output.
std::string clean_evidence(std::string e) {
  // The word boundaries keep "answers" and "answered" as they are.
  static const core::regex::Regex answer_rx(R"(\banswer\b)");
  e = answer_rx.sub(e, "response");
  // Goes from left to right and continues after each match, so inserted text is not searched
  // again. from must not be empty: the position would then stop moving and the loop would not end.
  auto replace_all = [](std::string s, std::string_view from, std::string_view to) {
    std::string out;
    size_t i = 0;
    for (size_t j; (j = s.find(from, i)) != std::string::npos; i = j + from.size()) out.append(s, i, j - i) += to;
    return out.append(s, i);
  };
  // This pass also turns "status code 403" into "status code code 403"; the next line takes the
  // doubled word out again. The two belong together and in this order.
  e = replace_all(std::move(e), "status ", "status code ");
  return replace_all(std::move(e), "status code code", "status code");
}

}  // namespace

// Returns null when there is nothing to diagnose: no pages, or at least one page with an integer
// status below 400. Otherwise the most frequent status stands for the whole crawl and goes through
// diagnose().
Json from_responses(const Json& pages) {
  if (pages.is_null() || pages.empty()) return nullptr;
  if (!pages.is_array()) throw core::Error("TypeError", "the stored responses are not a list");
  // Each distinct status (null and texts included) with its count, in the
  // order first met; the first of equally frequent ones is taken.
  std::vector<std::pair<Json, int>> counts;
  for (const Json& page : pages) {
    if (!page.is_object()) throw core::Error("TypeError", "a stored response is not a map with a \"status\"");
    Json st = page.contains("status") ? page["status"] : Json(nullptr);
    // One such page is enough to end the search, whatever the others returned. Redirects, 0 and
    // negative numbers count as well, as they are integers below 400.
    if (st.is_number_integer() && st.get<int64_t>() < 400) return nullptr;
    // Statuses are compared as JSON values, so the number 403 and the text "403" are counted
    // apart.
    auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == st; });
    if (it == counts.end())
      counts.emplace_back(std::move(st), 1);
    else
      ++it->second;
  }
  const Json* top = &counts.front().first;
  // The strict comparison below keeps the earlier status on a tie: 403 and 503 with one page each
  // give 403.
  int best = counts.front().second;
  for (const auto& [st, n] : counts)
    if (n > best) top = &st, best = n;
  // Null or text as the top status becomes 0, which diagnose() reports as "unreachable".
  const int status = top->is_number_integer() ? int(top->get<int64_t>()) : 0;
  // Headers and body are left empty, so the diagnosis rests on the status alone.
  if (auto d = diagnose(status, {}, {})) return *d;
  return Json{{"code", "unreachable"}, {"vendor", nullptr}, {"status", 0},   {"kind", nullptr},
              {"evidence", "no response"}, {"next", Json::array({"check_url"})}};
}

// Works on a copy, so the caller's diagnosis stays as it was; its other keys, such as "code" and
// "next", pass through. Anything but a map is treated as an empty one and read as "refused".
// Describing the result again with the same start gives the same report.
Json describe(const Json& d, std::string_view start) {
  Json r = d.is_object() ? d : Json::object();
  const std::string code = text_or(r, "code", "refused");
  const std::string vendor = text_or(r, "vendor", "");
  const std::string status = text_or(r, "status", "");
  const std::string agent = text_or(r, "agent", "VekraBot");
  const std::string site = site_name(start, r);

  Texts t = code == "tls" ? tls_texts(text_or(r, "tls", "other"), site) : texts(code, vendor, status, agent, site);
  // For kind "client" the pace or the user agent is not the cause, so the usual explanation of
  // these three codes would mislead. The title stays; codes such as "blocked" keep their own text
  // even with this kind.
  if (text_or(r, "kind", "") == "client" && (code == "rate_limited" || code == "refused" || code == "unavailable")) {
    t.text = site + " returned " + (status.empty() ? std::string("an error status code") : status) +
             " to Vekra's requests while a plain request from this computer got 200 at the same moment: the site "
             "limits how Vekra's crawler connects, not the pace. A slower crawl is refused again; Chrome, as a "
             "visitor, gets through.";
  }

  std::vector<std::string> keys;
  // An absent, null or empty "next" simply means no steps; another value that is not a list
  // throws.
  if (core::json::truthy(core::json::member(r, "next"))) {
    const Json& next = r["next"];
    if (!next.is_array()) throw core::Error("TypeError", "the diagnosis's \"next\" is not a list of step keys");
    for (const Json& k : next) keys.push_back(core::json::compact_text(k));
  }
  // Allowing the agent in robots.txt is the direct remedy, so a robots diagnosis gets this step
  // first even if "next" lacks it. The search keeps it from appearing twice when it is already
  // there.
  if (code == "robots" && std::find(keys.begin(), keys.end(), "robots") == keys.end())
    keys.insert(keys.begin(), "robots");
  // No URL was requested, so a status of 0 or a missing one is stored as null.
  if (code == "robots" && status.empty()) r["status"] = nullptr;

  r["evidence"] = clean_evidence(text_or(r, "evidence", ""));
  Json steps = Json::array();
  // Unknown keys are dropped without an error; order and repeated keys are kept.
  for (const auto& key : keys) {
    std::string text, button;
    if (step(key, agent, code, text, button)) steps.push_back(Json{{"key", key}, {"text", text}, {"button", button}});
  }
  r["head"] = t.head;
  r["text"] = t.text;
  r["steps"] = std::move(steps);
  // Stores the name the texts were written with, so the default "VekraBot" is visible to readers
  // of the report too.
  r["agent"] = agent;
  return r;
}

}  // namespace vekra_access
