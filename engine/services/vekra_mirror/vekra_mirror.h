// The share-service client: which route a blob takes (straight to the share
// service with a token of this computer, or through the user's online
// account), and the transfers over it (upload with a check that the blob
// is served, deletion, the text of a share link).
//
//   route(s)        "direct" (VEKRA_MIRROR_TOKEN, else the secret item
//                   "vekra-mirror-token") wins over "account" (the
//                   "vekra-online-token" secret and "server" of online.json
//                   in the data folder); none without either
//   put(s, id, b)   PUT route url + id, only 200 counts; then HEAD
//                   base + "/blob/" + id must answer 200 (no answer at all
//                   passes)
//   delete_blob     DELETE route url + id: 2xx, or 404 for a blob not there
//   link(s, k, id)  base + "/" + k + "/" + id [+ "#" + key]
//
// Every failure the user can act on is thrown as core::ExitRequest holding
// one whole sentence (NO_WAY, the refused-key text, "The share service
// answered 500." ...); a command's edge prints it alone and exits 1. Other
// failures (a malformed address) are ordinary errors.
//
// The route is worked out afresh on every call from the Setup's lookups, so
// a value put into the process environment before a call takes effect. A
// time-out is the wait for a connection and the wait for each piece of the
// answer, never a limit on the whole exchange.
//
// Thread-safety: no shared state; calls on different threads are independent
// as far as the Setup's lookups are.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/http.h"

namespace vekra_mirror {

// The maker's share service and online account service: settings, overridden
// by VEKRA_MIRROR (the share service) and online.json's "server".
inline constexpr std::string_view MIRROR = "https://mirror.vekra.app";
inline constexpr std::string_view ONLINE_SERVER = "https://account.vekra.app";
// Secret items of the direct token and of the online account's token.
inline constexpr std::string_view MIRROR_TOKEN_ITEM = "vekra-mirror-token";
inline constexpr std::string_view ONLINE_TOKEN_ITEM = "vekra-online-token";
inline constexpr std::string_view UA = "VekraSEOPlatform-Share/1";
inline constexpr int64_t VIA_ACCOUNT_MAX = 83886080;
inline constexpr int64_t DIRECT_MAX = 209715200;
inline constexpr std::string_view NO_WAY =
    "Share links go through your Vekra Online account: sign in to Vekra Online in Settings, then try again.";

// What the client reads, given by the program's edge.
struct Setup {
  // The environment, read at each call (VEKRA_MIRROR, VEKRA_MIRROR_TOKEN).
  std::function<std::optional<std::string>(const std::string&)> env;
  // The secret store; may throw, which counts as no secret.
  std::function<std::optional<std::string>(const std::string&)> secret;
  // The data folder, where online.json lies.
  std::string data;
  std::string mirror = std::string(MIRROR);
  std::string online_server = std::string(ONLINE_SERVER);
  // Applied to every request before it is sent (tests: loopback trust).
  std::function<void(core::http::Request&)> prepare;
};

// The process's own environment, secret store and data folder.
Setup process_setup();

struct Route {
  std::string how;  // "direct" or "account"
  std::string url;  // blob address prefix, ending in "/"
  std::string tok;
};

std::string base(const Setup& s);
std::optional<std::string> direct_token(const Setup& s);
// (account server without trailing slashes, online token).
std::optional<std::pair<std::string, std::string>> account(const Setup& s);
std::optional<Route> route(const Setup& s);
int64_t piece_max(const Setup& s);

// The status of a PUT or DELETE of `data` (none: no body) under `bid`.
int send(const Setup& s, const std::string& method, const std::string& bid,
         const std::optional<std::string_view>& data = std::nullopt, double timeout = 300);
int put(const Setup& s, const std::string& bid, std::string_view data, double timeout = 300);
int delete_blob(const Setup& s, const std::string& bid, double timeout = 60);
std::string link(const Setup& s, const std::string& kind, const std::string& bid, const std::string& key = "");

}  // namespace vekra_mirror
