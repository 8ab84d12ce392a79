// The connectors: the connections to outside services that live in the
// secret store, and the commands that hand work to the modules that reach
// those services.
//
//   records        a connection record kept in one secret item: the Base64
//                  of its JSON text, counted as kept only when it reads back
//                  equal
//   tracker        the Jira connection (status, connect, forget), tested by
//                  a run of vekra_send before anything is stored; the sent
//                  map of a site; the send job and the after-crawl sync
//   server         the export server connection, tested by the export module
//   allowlist      a site's allowlist header (its name and a fresh secret)
//   migrate        the secret items of former names moved to their current
//   connections    the connections back end (vekra_connect) as a child
//   chat           the chat channels of the chat module
//   gsheet         the audit workbook of a crawl, delivered
//   links, link    the share links
//   sharefile, share, install   the portable share files
//
// Secrets (tokens, passwords, key paths, fingerprints, header values) reach
// a child only through its environment, never its command line, and never
// appear in an answer, except the allowlist value the site owner must paste.
//
// Thread-safety: each command runs on the main flow of its own process; the
// seams below are set before a command runs.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "vekra_chat/vekra_chat.h"
#include "vekra_online_sync/vekra_online_sync.h"
#include "vekra_secrets/vekra_secrets.h"

namespace bridge {

// ---- Secret records -------------------------------------------------------------------------

// The secret store the connectors use; system_secrets() unless a test puts
// its own store here.
vekra_secrets::Secrets& connector_secrets();

// The JSON value kept in the item as Base64 of its UTF-8 JSON text; none for
// a missing or empty item, bad Base64, bytes that are not UTF-8 or not JSON.
std::optional<core::Json> read_record(const std::string& item);
// Writes the record (", " and ": " separators, \u escapes) and reads it back;
// true only when the store reported success and the item reads back equal.
bool keep_record(const std::string& item, const std::string& label, const core::Json& record);

// Reads the input body when an action asks for it; the words pass
// standard input, tests a text of their own.
using BodyReader = std::function<std::string()>;

// ---- Jira -------------------------------------------------------------------------------------

// The Jira connection {site, email, token, project}, or none.
std::optional<core::Json> tracker_conf();
// The sent map of a site: RUNS/site-HOST/sent.json. Throws core::ExitRequest
// for a host that holds a path separator or "..", which would lead the
// path out of its folder.
std::string sent_map(const std::string& host);
// The tracker id vekra_send files a connection's issues under.
std::string tracker_id(const core::Json& conf);
// `tracker ACTION NAME` for an issue tracker: only "jira" is known; the
// body is read after the name test, for every action.
core::Json tracker(const std::string& action, const std::string& name, const BodyReader& body);

// The crawl's settings table as {key: text or null}.
core::Json crawl_settings_of(const std::string& folder);
// The after-crawl sync of the issues sent for the crawl's site.
void sync_trackers(const std::string& run, bool on);
// The send job: opts run, keys, preview.
void job_send(const core::Json& opts);

// ---- Export server ---------------------------------------------------------------------------

// Tests an export server record; the fields to add ({fingerprint} for SFTP).
// Throws core::ExitRequest with the stop sentence. The export module's check
// unless a test puts its own here.
using ServerCheck = std::function<core::Json(const core::Json& record)>;
ServerCheck& server_check();

std::optional<core::Json> server_conf();
// `tracker ACTION server`: the body is read by connect only.
core::Json server(const std::string& action, const BodyReader& body);

// ---- Allowlist header -------------------------------------------------------------------------

// "vekra-allow-" and the site's host.
std::string allow_item(const std::string& url_or_host);
// `tracker ACTION allowlist`: the body is read for every action.
core::Json allowlist(const std::string& action, const BodyReader& body);

// ---- Secret item moves ------------------------------------------------------------------------

// The current names of the items moved, in the order of KEYCHAIN_MOVES.
std::vector<std::string> migrate_keychain();

// ---- Connections back end --------------------------------------------------------------------

// Seconds the back end may take per action before it is ended: signing in
// with Google waits for the user in a browser.
struct ConnectLimits {
  double google_connect = 630;
  double other = 330;
};
// Runs vekra_connect with the action, the argument (when not empty) and
// --host HOST (when not empty); hands it the body for key-set and site-set.
// The answer is the JSON of its last output line, or {ok: false, error}
// when it printed nothing. Throws core::ExitRequest when vekra_connect is
// not in this build, core::Error "TimeoutError" when it ran past its limit.
core::Json connections(const std::string& action, const std::string& arg, const std::string& host,
                       const BodyReader& body, const ConnectLimits& limits = {});

// ---- Chat channels ------------------------------------------------------------------------------

// `chat ACTION ARG`: add and put read the body (not JSON counts as {}).
core::Json chat(const std::string& action, const std::string& arg, const BodyReader& body,
                const vekra_chat::Config& cfg);

// ---- Google Sheets ------------------------------------------------------------------------------

// Uploads a built workbook to the account's Drive as a Google Sheet; the
// answer record. Unset: that delivery is not in this build.
using SheetSend = std::function<core::Json(const core::Json& built, const std::string& account)>;
SheetSend& sheet_send();
// `gsheet make RUN` with the body's destination `to`.
core::Json gsheet(const std::string& run, const core::Json& request);

// ---- Share links ---------------------------------------------------------------------------------

core::Json links(const std::string& action, const std::string& arg, const std::string& body);
// The online-sync module set to the engine's own crawls and data folders,
// online.json in the data folder, every time it is taken; the `online` and
// `sync` words take it from here.
vekra_online_sync::Setup online_sync();
// The link job: the option holds the link request as JSON text.
void job_link(const core::Json& opts);
// VEKRA_MIRROR_TOKEN, when unset or empty, set from the secret item
// "vekra-mirror-token" when that holds a token; the share-link module and
// every process started from here find it there.
void take_mirror_token();

// ---- Share files ----------------------------------------------------------------------------------

core::Json sharefile(const std::string& action, const std::string& arg, const std::string& body);
// The label of a destination in the progress line.
std::string destination_label(const std::string& to);
// Where `share` writes: out (tilde expanded, absolute, normalised) or the
// name's last component made portable in the Downloads folder; ".vekra"
// added unless it ends so in any case.
std::string share_path(const std::string& out, const std::string& name, const std::string& downloads);
void job_share(const core::Json& opts);
void job_install(const core::Json& opts);

}  // namespace bridge
