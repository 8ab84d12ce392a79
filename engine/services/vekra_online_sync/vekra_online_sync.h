// The online sync: this computer's project folders, per-site connections
// and crawl settings kept in step with the user's online account, the
// account's link, carried connection keys, the account's API keys, and
// finished crawls sent to the account and brought back as tar streams.
//
//   config   the folders, online.json (conf, conf_update), the three data
//            parts and their stored JSON form, the run-name rule
//   parts    fp (SHA-256 of the canonical text), load, save, backup
//   merge    the per-part rules that join two copies
//   status   the status object, summary counts, empty, subset
//   client   Online: the account service's requests and their failures
//   account  first_look, start, link, unlink, sync, API keys and storage,
//            carried keys (keys, offered, bring, send)
//   crawls   the crawl list, push and pull
//   command  the module's command line and the engine's online/sync words
//
// Every failure the user can act on is a core::ExitRequest with one whole
// sentence; other failures are ordinary exceptions. Everything read from
// outside (folders, secret store, the Google client file, the device name,
// the disk floor) comes in a Setup filled at the program's edge.
//
// Several engine processes use online.json at once: every read, change and
// write of it holds the data folder's "online" lock (conf_update), never
// across a request. Thread-safety: one operation at a time per Setup.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.h"
#include "core/http.h"
#include "core/json.h"
#include "vekra_connect/vekra_connect.h"
#include "vekra_mirror/vekra_mirror.h"
#include "vekra_secrets/vekra_secrets.h"

namespace vekra_online_sync {

using core::Json;

// ---- settings -----------------------------------------------------------------------

// The online account service when neither the caller nor online.json names
// one: the same setting as the share client's account route.
inline constexpr std::string_view DEFAULT_SERVER = vekra_mirror::ONLINE_SERVER;
inline constexpr std::string_view TOKEN = vekra_mirror::ONLINE_TOKEN_ITEM;
inline constexpr std::string_view TOKEN_LABEL = "Vekra Online, this Mac's key";
inline constexpr std::string_view UA = "VekraMac-Sync/1";
inline constexpr std::int64_t PART = 33554432;  // one upload part of a crawl stream (32 MiB)
inline constexpr std::size_t BACKUPS_KEPT = 30;
inline constexpr double DEFAULT_TIMEOUT = 120;
inline constexpr double PART_TIMEOUT = 600;

// Whether a run name is 1 to 160 characters, the first an ASCII letter or
// digit, the rest letters, digits, '.', '_', ':' or '-'.
bool run_ok(std::string_view run);

struct Setup {
  std::string runs;  // the crawls folder (_projects.json, _connections.json, crawls)
  std::string data;  // the data folder (crawl-settings.json, sync-backups, the lock)
  std::string conf;  // online.json, in data
  std::string default_server = std::string(DEFAULT_SERVER);
  // The connections back end's services: the secret store every operation
  // uses, the Google OAuth client file, the webhook check of carried keys.
  vekra_connect::Services connect{};
  // This computer's name, sent with a link request without a device.
  std::string device;
  // The free bytes a pull leaves on the crawls folder's volume at least.
  std::int64_t disk_floor = 0;
  // Upload part size (tests make it small) and request time-outs.
  std::int64_t part = PART;
  double timeout = DEFAULT_TIMEOUT;
  double part_timeout = PART_TIMEOUT;
  // Applied to every request before it is sent (tests: loopback trust).
  std::function<void(core::http::Request&)> prepare{};

  const vekra_secrets::Secrets& secrets() const { return connect.secrets(); }
};

// The process's own folders, secret store, Google client file and device
// name; `here` is the engine folder.
Setup process_setup(const std::string& here);
// Sets runs, data and conf (online.json in data).
void set_folders(Setup& s, const std::string& runs, const std::string& data);

// ---- online.json ----------------------------------------------------------------------

// The configuration object; an empty object for a missing, unreadable or
// broken file (a leading byte-order mark is accepted).
Json conf(const Setup& s);
// Writes c whole in the stored form through online.json.tmp and a rename.
void conf_save(const Setup& s, const Json& c);
// conf, change, conf_save under the data folder's "online" lock.
void conf_update(const Setup& s, const std::function<void(Json& c)>& change);

// ---- data parts -----------------------------------------------------------------------

// projects, connections, crawlsettings: always in this order.
const std::vector<std::string>& PARTS();
std::string part_path(const Setup& s, const std::string& part);  // throws for an unknown part
Json empty_form(const std::string& part);

// The stored text: one space per level, ASCII only, no final line break.
std::string stored_text(const Json& v);
// Sorted members at every depth, "," and ":", raw UTF-8.
std::string canonical(const Json& v);
std::string fp(const Json& v);

// This computer's copy: the empty form for a missing file; a file that
// cannot be read or is not valid UTF-8 JSON is a core::ExitRequest naming it.
Json load(const Setup& s, const std::string& part);
void save(const Setup& s, const std::string& part, const Json& v);
// {"this_mac": mine, "online": theirs} into sync-backups, keeping the newest
// BACKUPS_KEPT of the part. `stamp` empty: the local time now.
void backup(const Setup& s, const std::string& part, const Json& mine, const Json& theirs,
            const std::string& stamp = "");

Json merge(const std::string& part, const Json& mine, const Json& theirs);

// ---- status ----------------------------------------------------------------------------

std::optional<std::int64_t> free_bytes(const Setup& s);
Json status(const Setup& s);
Json summary(const std::string& part, const Json& data);
bool empty(const std::string& part, const Json& data);
bool subset(const Json& a, const Json& b);

// ---- the account client ---------------------------------------------------------------

struct Answer {
  int status = 0;
  core::http::Headers headers;
  std::string body;
};

class Online {
 public:
  // server empty: online.json's "server", else the default; token nullopt:
  // the stored token; token "": no token.
  Online(const Setup& s, const std::string& server = "", const std::optional<std::string>& token = std::nullopt);
  const std::string& server() const { return server_; }
  const std::optional<std::string>& token() const { return token_; }

  // One request; an answer outside 200-299 and no answer at all are
  // core::ExitRequest. on_data, when given, takes the body in pieces.
  Answer call(const std::string& method, const std::string& path, const std::optional<Json>& body = std::nullopt,
              std::optional<std::string> raw = std::nullopt, const core::http::Headers& headers = {},
              double timeout = 0, std::function<bool(std::string_view)> on_data = {},
              std::function<void(const core::http::Headers&, int)> on_head = {}) const;
  // The envelope's data (null when absent); ok not true is the envelope's
  // error or "Vekra Online did not answer".
  Json json(const std::string& method, const std::string& path, const std::optional<Json>& body = std::nullopt) const;

 private:
  const Setup& s_;
  std::string server_;
  std::optional<std::string> token_;
};

// Percent-encoding of a query value (letters, digits, "_.-~/" stay).
std::string quote(std::string_view v);

// ---- the account -----------------------------------------------------------------------

Json first_look(const Setup& s, const Online& on);
Json start(const Setup& s, const std::string& choice);
Json link(const Setup& s, const Json& request);
Json unlink(const Setup& s);
Json sync(const Setup& s);

Json apikeys(const Setup& s);
Json storage(const Setup& s);
Json apikey_create(const Setup& s, const Json& request);
Json apikey_revoke(const Setup& s, const std::string& id);

std::string google_client_id(const Setup& s);
Json keys(const Setup& s);
Json offered(const Setup& s);
Json bring(const Setup& s, const Json& request);
Json send(const Setup& s, const Json& request);

// ---- crawls ------------------------------------------------------------------------------

using Say = std::function<void(const std::string& line)>;
Json local_crawls(const Setup& s);
Json crawls(const Setup& s);
// The files of a crawl folder that travel, in stream order: each folder's
// files by code point, then its subfolders the same way; names ending in
// ".tmp" or starting with ".", symbolic links and the database's -wal,
// -shm and -journal files are left out.
std::vector<std::string> members(const std::string& root);
Json push(const Setup& s, const std::string& run, const Say& say);
Json pull(const Setup& s, const std::string& run, const Say& say);
// "1,234.6": bytes as decimal megabytes.
std::string megabytes(std::int64_t bytes);

// ---- the command line and the engine's words ----------------------------------------------

// One online action (the sixteen of the engine's `online` word); the body
// is read only by link, bring, send and apikey-create. Unknown actions are
// core::ExitRequest "unknown: " + action. A failed sync records last_error.
Json action(const Setup& s, const std::string& action, const std::string& arg,
            const std::function<std::string()>& body);
// `vekra-engine vekra_online_sync ACTION [ARG]`; the exit status.
int main(const std::vector<std::string>& args, const Setup& s);

}  // namespace vekra_online_sync
