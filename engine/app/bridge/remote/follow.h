// Follow links: a crawl shared with someone else, who watches it live and
// for a week after it ends through an encrypted snapshot on the share
// service.
//
//   follow_state()           follow.json of the data folder ({"shares": []}
//                            when missing, damaged or not an object)
//   follow_save(st)          writes it atomically, then the marker
//                            follow-live ("live", "wait" or no file)
//   follow_key(fid, m, d)    a share's key: read, made (m) or dropped (d),
//                            in the secret store or VEKRA_FOLLOW_KEYFILE
//   job_paused(run)          the crawl folder's job process is stopped by
//                            job control (ps state T); false on any failure
//   follow_more(db, early)   live statistics of a crawl database
//   follow_bad(db, path)     its failing URLs per status class
//   follow_news()            recent search news from news.json
//   audit_list(tree, sw)     the checks a check run covers, grouped
//   follow_snapshot(run)     the snapshot of one crawl folder of RUNS, or
//                            null when its database cannot be read
//   follow_put(fid, obj)     seals and uploads a document; "" or the reason
//   follow_send(sh)          snapshot, state and upload of one share
//   follow_close(sh, why)    closing document, then the key is dropped
//   follow_prune(st)         closes shares ended more than 7 days ago
//   follow_wake(run)         sends every keyed share of one crawl folder
//   follow(action, arg)      the command word
//
// Writers of follow.json hold the data lock "follow" across the read, the
// change and the write; follow_wake and follow take it themselves.
// Everything runs on the calling thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/sqlite.h"
#include "vekra_mirror/vekra_mirror.h"

namespace bridge {

inline constexpr std::string_view NO_KEY = "no key: stop sharing, then share again";

// The share-service client set up from this process's environment, secret
// store, data folder and share-service address.
vekra_mirror::Setup mirror_setup();
// The share service's public address: VEKRA_MIRROR when set, else the
// default, without a trailing "/".
std::string companion_mirror();

core::Json follow_state();
void follow_save(const core::Json& st);
std::optional<std::string> follow_key(const std::string& fid, bool make = false, bool drop = false);

// ps's state letters for the process; seam of job_paused (tests).
bool job_paused(const std::string& run);

// A URL's path and, when not empty, "?" and its query.
std::string short_path(std::string_view url);
// The timing summary of a list of response times; null when empty.
core::Json follow_stats(std::vector<long long> times);
core::Json follow_more(core::sqlite::Db& db, bool early = false);
core::Json follow_bad(core::sqlite::Db& db, const std::function<std::string(std::string_view)>& path);

core::Json follow_news();
core::Json audit_list(const core::Json& tree, const std::optional<std::string>& switches = std::nullopt);
// The site's small cached icon as a data URL, or "".
std::string icon_small(const std::string& host);

core::Json follow_snapshot(const std::string& run);

std::string follow_put(const std::string& fid, const core::Json& obj);
void follow_send(core::Json& sh);
void follow_close(const core::Json& sh, const std::string& why);
bool follow_prune(core::Json& st);
void follow_wake(const std::string& run);
core::Json follow(const std::string& action, const std::string& arg = "");

}  // namespace bridge
