// The Google connection: the sign-in, the Search Console sites and
// Analytics 4 properties one account reads with a suggestion of each for a
// host, and disconnecting accounts.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <tuple>

#include "core/json_members.h"
#include "core/json_text.h"
#include "core/out.h"
#include "core/text.h"
#include "core/url.h"
#include "vekra_connect/vekra_connect.h"

namespace vekra_connect {

namespace fs = std::filesystem;

namespace {

// Standard output goes to standard error while it lives, so that the one
// JSON answer is all standard output carries.
struct OutputToStderr {
  OutputToStderr() { core::out::set_stream(stderr); }
  // Runs on an exception as well, so a failed sign-in does not leave later output redirected.
  ~OutputToStderr() { core::out::set_stream(nullptr); }
};

// Accepts values that are not strings, so an id sent as a number becomes its text instead of an
// error.
std::string text_of(const Json& v) { return v.is_string() ? v.get<std::string>() : core::json::text_form(v); }

// A member that must be there (an entry without it is a damaged answer).
std::string required(const Json& o, const char* name, const char* what) {
  const Json* v = core::json::find_member(o, name);
  // This is not a StatusError, so the handlers around the site and property requests let it
  // through and it ends the whole operation.
  if (!o.is_object() || !v) throw core::Error("KeyError", std::string(what) + " without \"" + name + "\"");
  return text_of(*v);
}

const Json& list_of(const Json& o, const char* name) {
  // Static because the function returns a reference, which must stay valid after the call. A
  // missing member or one that is no array thus reads as an empty list.
  static const Json empty = Json::array();
  const Json& v = core::json::member(o, name);
  return v.is_array() ? v : empty;
}

// An empty needle is found in any text; google_properties has to allow for that when the host is
// empty.
bool contains(const std::string& hay, const std::string& needle) { return hay.find(needle) != std::string::npos; }

}  // namespace

// The pages of account summaries asked at most; a service that keeps
// answering with a next page cannot hold the request for ever.
constexpr int MAX_PAGES = 20;
// Each property's streams cost one request of their own, so this also bounds the number of those
// requests.
constexpr size_t STREAMS = 25;

void google_connect(const Services& sv) {
  std::error_code ec;
  // Looks at the link itself, so a link whose target is missing still counts as present. The call
  // to out ends the operation by throwing, which is why no return follows.
  if (fs::symlink_status(sv.cfg.client, ec).type() == fs::file_type::not_found || ec)
    out(Json{{"ok", false}, {"setup", true}, {"error", "Google connection is being set up"}});
  std::string email;
  {
    // The inner block ends the redirection before the answer below is written; otherwise the
    // answer would go to standard error too.
    OutputToStderr to_stderr;
    email =
        vekra_sources::google_signin(sv.sources, sv.cfg.client, std::string(vekra_sources::SCOPES) + " openid email");
  }
  std::fflush(stderr);
  out(Json{{"ok", true}, {"email", email}});
}

void google_properties(const Services& sv, const std::string& host_in, const std::string& account_in) {
  // Reads the sites file anew on each call and returns a copy, since the parsed content ends with
  // the lambda. A host without a record gives an empty object.
  auto site_of = [&](const std::string& h) {
    auto [path, content] = sites_file(sv);
    const Json& sites = core::json::member(content, "sites");
    const Json& rec = core::json::member(sites, host_form(h));
    return rec.is_object() ? rec : Json::object();
  };
  std::string account = account_in;
  // The account passed in wins, then the one stored for the host. If both are empty, no name goes
  // to google_token and the store's default is reported at the end.
  if (account.empty()) account = core::json::text_member(site_of(host_in), "account");
  auto token = vekra_sources::google_token(sv.sources, account.empty() ? std::nullopt : std::optional(account));
  if (!token) fail("not connected");
  const Headers auth = {{"Authorization", "Bearer " + *token}};
  const std::string host = host_form(host_in);

  Json errors = Json::array();
  std::vector<std::string> gsc;
  try {
    Json a = get(sv, sv.endpoints.gsc_sites, auth, sv.wait);
    for (const auto& e : list_of(a, "siteEntry")) {
      // Such a site is listed for the account, but the account has no verified access to it. An
      // entry without a permission level is kept.
      if (core::json::text_member(e, "permissionLevel") == "siteUnverifiedUser") continue;
      gsc.push_back(required(e, "siteUrl", "a Search Console site"));
    }
  } catch (const StatusError& e) {
    // A refused site list becomes a line in errors, and the Analytics part still runs.
    errors.push_back("Google Search Console returned status code " + std::to_string(e.status));
    gsc.clear();
  }

  std::vector<Json> props;
  bool pages_ok = true;
  std::string next;
  for (int page = 0; page < MAX_PAGES; ++page) {
    std::string url = sv.endpoints.ga4_admin + "/accountSummaries?pageSize=200";
    // The token is opaque and may hold characters with a meaning in a query: "a+b/c==" goes out as
    // "a%2Bb%2Fc%3D%3D".
    if (page > 0) url += "&pageToken=" + core::text::percent_encode(next, "");
    Json a;
    try {
      a = get(sv, url, auth, sv.wait);
    } catch (const StatusError& e) {
      errors.push_back("Analytics 4 returned status code " + std::to_string(e.status));
      // Properties from earlier pages stay in the answer, but their streams are not asked for.
      pages_ok = false;
      break;
    }
    for (const auto& acc : list_of(a, "accountSummaries"))
      for (const auto& p : list_of(acc, "propertySummaries")) {
        std::string id = required(p, "property", "an Analytics 4 property");
        // Keeps what follows the last slash: in "properties/7" the slash is at index 10, so the id
        // is "7". Text without a slash is kept whole.
        id = id.substr(id.rfind('/') == std::string::npos ? 0 : id.rfind('/') + 1);
        props.push_back(Json{{"id", id},
                             {"name", core::json::text_member(p, "displayName")},
                             {"account", core::json::text_member(acc, "displayName")},
                             {"url", ""}});
      }
    next = core::json::text_member(a, "nextPageToken");
    if (next.empty()) break;
  }
  if (pages_ok) {
    // The limit applies in the order the service listed the properties, before sorting. One beyond
    // it can still match the host by its name, but not by its address.
    for (size_t i = 0; i < props.size() && i < STREAMS; ++i) {
      try {
        Json s = get(sv,
                     sv.endpoints.ga4_admin + "/properties/" +
                         core::text::percent_encode(props[i]["id"].get<std::string>(), "") + "/dataStreams",
                     auth, sv.wait);
        for (const auto& d : list_of(s, "dataStreams")) {
          std::string uri = core::json::text_member(core::json::member(d, "webStreamData"), "defaultUri");
          if (!uri.empty()) {
            props[i]["url"] = uri;
            break;
          }
        }
      } catch (const std::exception&) {
        // One property's streams unread: it keeps an empty url.
      }
    }
  }

  // False sorts before true, so the sites of the host lead, domain properties come first within
  // each group, and the text decides the rest. "http:" precedes "https:" because a colon sorts
  // before an "s".
  std::stable_sort(gsc.begin(), gsc.end(), [&](const std::string& a, const std::string& b) {
    return std::make_tuple(bare(a) != host, a.rfind("sc-domain:", 0) != 0, a) <
           std::make_tuple(bare(b) != host, b.rfind("sc-domain:", 0) != 0, b);
  });
  // Looks for the host within the address or the name, so "example.com" also matches
  // "myexample.com". With an empty host every property matches and the names alone set the order.
  auto matched = [&](const Json& p) {
    return contains(bare(p["url"].get<std::string>()) + " " + core::text::lower(p["name"].get<std::string>()), host);
  };
  std::stable_sort(props.begin(), props.end(), [&](const Json& a, const Json& b) {
    return std::make_tuple(!matched(a), core::text::lower(a["name"].get<std::string>())) <
           std::make_tuple(!matched(b), core::text::lower(b["name"].get<std::string>()));
  });

  const Json site = site_of(host);
  // A stored choice is suggested even when the account no longer lists it.
  std::string s_gsc = core::json::text_member(site, "gsc");
  // Looking at the first entry is enough, since the sort put any site of the host there.
  if (s_gsc.empty() && !gsc.empty() && bare(gsc[0]) == host) s_gsc = gsc[0];
  std::string s_ga4 = core::json::text_member(site, "ga4");
  // The check for an empty host is needed because matched would then accept the first property
  // whatever it is.
  if (s_ga4.empty() && !props.empty() && !host.empty() && matched(props[0])) s_ga4 = props[0]["id"];
  if (account.empty()) account = core::json::text_member(vekra_sources::google_store(sv.secrets()), "default");
  Json ga4 = Json::array();
  for (auto& p : props) ga4.push_back(std::move(p));
  out(Json{{"ok", true},
           {"account", account},
           {"gsc", gsc},
           {"ga4", ga4},
           {"suggest", Json{{"gsc", s_gsc}, {"ga4", s_ga4}}},
           {"errors", errors}});
}

void google_disconnect(const Services& sv, const std::string& account) {
  std::vector<std::string> tokens;
  Json left = Json::array();
  vekra_sources::google_store_update(sv.sources, [&](Json& store) {
    // A missing or damaged member is replaced before the reference below is taken, so the rest can
    // rely on an object.
    if (!store.contains("accounts") || !store["accounts"].is_object()) store["accounts"] = Json::object();
    Json& acc = store["accounts"];
    // The names are collected first because erasing from the object while walking it would
    // invalidate the iteration.
    std::vector<std::string> names;
    if (!account.empty()) names.push_back(account);
    else
      for (const auto& [name, rec] : acc.items()) names.push_back(name);
    for (const auto& n : names) {
      if (!acc.contains(n)) continue;
      // Must be read before the erase, as the record is gone afterwards.
      std::string rt = core::json::text_member(acc[n], "refresh_token");
      acc.erase(n);
      if (!rt.empty()) tokens.push_back(rt);
    }
    for (const auto& [name, rec] : acc.items()) left.push_back(name);
  });
  // Runs after the store has been updated, so a slow or failing revocation cannot keep an account
  // from being removed.
  for (const auto& rt : tokens) {
    try {
      core::http::Request req;
      req.method = "POST";
      req.url = sv.endpoints.revoke;
      req.headers.set("Content-Type", "application/x-www-form-urlencoded");
      req.body = "token=" + core::text::percent_encode(rt, "");
      req.total_timeout = sv.revoke_wait;
      send(sv, std::move(req), sv.revoke_wait);
    } catch (const std::exception&) {
      // Google forgets an unused refresh token by itself; the account is gone here.
    }
  }
  out(Json{{"ok", true}, {"accounts", left}});
}

}  // namespace vekra_connect
