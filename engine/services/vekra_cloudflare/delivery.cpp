// The Logpush delivery of a site: the R2 bucket and the zone's job set up
// (with Logpush's proof that we own the destination when it asks for one),
// the job's status, and its removal.
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "core/json_members.h"
#include "core/text.h"
#include "vekra_cloudflare/vekra_cloudflare.h"

namespace vekra_cloudflare {

namespace {

using core::json::member;
using core::json::scalar_text;
using core::json::truthy;

// Cloudflare's codes for a bucket that is there already (the client API's
// and R2's own).
constexpr long long BUCKET_EXISTS = 10004;
constexpr long long BUCKET_CONFLICT = 10073;

// The codes decide first; the bare 409 status counts only when the refusal carries no code at all.
// A 409 with some other code is therefore a real refusal, and setup stops on it.
bool bucket_exists(const CFError& e) {
  if (e.has_code(BUCKET_EXISTS) || e.has_code(BUCKET_CONFLICT)) return true;
  return e.codes.empty() && e.status == 409;
}

// Goes by the wording of the refusal, in lower case, since no code is checked here. If the message
// lacks the word "ownership", send_proving passes the refusal on instead of proving anything.
bool asks_ownership(const CFError& e) { return core::text::lower(e.what()).find("ownership") != std::string::npos; }

std::string jobs_path(const Json& zone_id) { return "/zones/" + scalar_text(zone_id) + "/logpush/jobs"; }

// The job's settings as Logpush takes them.
Json job_settings(const std::string& dest) {
  // The name and dataset here are the pair by which setup finds its job again, so a change to
  // either makes the next setup create a second job. `dest` carries the R2 secret, so these
  // settings must stay out of answers and of the state file.
  return Json{{"name", JOB_NAME},
              {"dataset", "http_requests"},
              {"enabled", true},
              {"destination_conf", dest},
              {"filter", FILTER},
              {"output_options", {{"output_type", "ndjson"}, {"field_names", FIELDS}, {"timestamp_format", "rfc3339"}}},
              {"max_upload_interval_seconds", 300}};
}

// Sends `body` with `method` to `path`; when Logpush asks for proof that we
// own the destination, has it write a challenge into the bucket, reads it
// and sends the body again with it.
Json send_proving(const Config& c, const std::string& method, const std::string& path, Json body, const Json& zone,
                  const std::pair<std::string, std::string>& keys, const std::string& dest) {
  // The first try goes without proof. Falling out of the catch means that Logpush asked for it;
  // success returns here, and other refusals leave the function unchanged.
  try {
    return api(c, method, path, body);
  } catch (const CFError& e) {
    if (!asks_ownership(e)) throw;
  }
  const Json own =
      api(c, "POST", "/zones/" + scalar_text(zone["zone_id"]) + "/logpush/ownership", Json{{"destination_conf", dest}});
  // A leading slash would double the one put before the name in the bucket path below.
  const std::string file = core::text::lstrip(core::json::text_member(own, "filename"), "/");
  // The file's text goes into a JSON string, so it is made valid UTF-8, and the blanks and line
  // ends around it are cut off.
  const std::string challenge = core::text::strip(core::text::valid_utf8(
      r2_get(c, scalar_text(zone["account_id"]), keys.first, keys.second, "/" + std::string(BUCKET) + "/" + file)));
  // `body` is this function's own copy, so the challenge does not reach the caller's settings.
  body["ownership_challenge"] = challenge;
  // The second try stands outside the try block: if it is refused too, the caller gets that
  // refusal and there is no further round.
  return api(c, method, path, body);
}

// Counts regular files at any depth without throwing. A folder that does not exist yet sets `ec`
// and gives 0, which is what status shows before the first pull.
long long count_files(const std::filesystem::path& dir) {
  long long n = 0;
  std::error_code ec;
  auto it = std::filesystem::recursive_directory_iterator(
      dir, std::filesystem::directory_options::skip_permission_denied, ec);
  // An error while stepping ends the walk, and the files counted so far are returned.
  for (; !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code fe;
    // A separate error code keeps one unreadable entry from ending the whole walk through `ec`.
    if (it->is_regular_file(fe)) ++n;
  }
  return n;
}

}  // namespace

const std::vector<std::string> FIELDS = {"ClientIP",
                                         "ClientRequestHost",
                                         "ClientRequestMethod",
                                         "ClientRequestURI",
                                         "ClientRequestProtocol",
                                         "ClientRequestReferer",
                                         "ClientRequestUserAgent",
                                         "EdgeResponseStatus",
                                         "EdgeResponseBytes",
                                         "EdgeStartTimestamp",
                                         "CacheCacheStatus"};

// Parts of user agents, matched with "contains": "Claude-" takes agents that "ClaudeBot" does not.
// The list must stand above FILTER, which is built from it when the program starts.
const std::vector<std::string> BOTS = {"Googlebot",     "Google-InspectionTool", "bingbot",   "GPTBot",
                                       "OAI-SearchBot", "ChatGPT-User",          "ClaudeBot", "Claude-",
                                       "PerplexityBot", "Perplexity-User",       "Applebot",  "DuckDuckBot"};

// Joins the words with "or" in compact JSON. Each further word costs 66 characters plus its own
// length, so the twelve of BOTS make 941 and there is hardly room for one more.
std::string filter_of(const std::vector<std::string>& bots) {
  Json any = Json::array();
  for (const auto& b : bots)
    any.push_back(Json{{"key", "ClientRequestUserAgent"}, {"operator", "contains"}, {"value", b}});
  std::string text = core::json::dumps_compact(Json{{"where", {{"or", any}}}});
  // Exactly 1,000 characters still pass.
  if (text.size() > 1000)
    throw std::length_error("the Logpush filter is " + std::to_string(text.size()) +
                            " characters long, over Logpush's 1,000");
  return text;
}

// Built during start-up, in the order of definition within this file. A BOTS list over the limit
// would throw here, before main runs, and end the program.
const std::string FILTER = filter_of(BOTS);

// The values go in as they are, without percent-encoding, and {DATE} stays literal for Logpush to
// fill in. The result contains the secret key.
std::string destination(const std::string& account, const std::string& key_id, const std::string& secret,
                        const std::string& prefix) {
  return std::string("r2://") + BUCKET + "/" + prefix + "/{DATE}?account-id=" + account + "&access-key-id=" + key_id +
         "&secret-access-key=" + secret;
}

// Works byte by byte and keeps the length. Capitals are replaced rather than lowered: "Site_Test"
// becomes "-ite--est".
std::string prefix_of(const std::string& zone) {
  std::string out = zone;
  for (char& ch : out)
    if (!((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '.' || ch == '-')) ch = '-';
  return out;
}

// Token and zone are checked before anything is changed in Cloudflare, and the record is written
// last, so a refusal on the way leaves the state file as it was. A repeat is allowed: it reuses
// the bucket, the job and the record.
Json setup(const Config& c, const std::string& host) {
  const std::string h = host_of(host);
  const std::string tok = token(c);
  const Json v = verify(c);
  if (v["ok"] != Json(true)) throw CFError("the Cloudflare token is " + scalar_text(v["status"]));
  const Json z = zone_of(c, h);
  // The key pair is derived from the token and its id on each run, so it need not be stored.
  const auto keys = r2_keys(tok, scalar_text(v["id"]));
  const std::string account = scalar_text(z["account_id"]);
  try {
    // The bucket has to be there before the job is sent, because the ownership challenge is
    // written into it.
    api(c, "POST", "/accounts/" + account + "/r2/buckets", Json{{"name", BUCKET}});
  } catch (const CFError& e) {
    // Only Cloudflare's own "it is there" goes on; "does not exist" and
    // every other refusal stop here.
    if (!bucket_exists(e)) throw;
  }
  const std::string prefix = prefix_of(scalar_text(z["zone"]));
  const Json listed = api(c, "GET", jobs_path(z["zone_id"]));
  // Points into `listed`, which must stay alive and unchanged until the fallback after the PUT.
  const Json* existing = nullptr;
  if (listed.is_array())
    for (const auto& j : listed)
      if (j.contains("name") && j["name"] == JOB_NAME && j.contains("dataset") && j["dataset"] == "http_requests") {
        existing = &j;
        break;
      }
  const std::string dest = destination(account, keys.first, keys.second, prefix);
  const Json settings = job_settings(dest);
  Json job;
  if (!existing) {
    job = send_proving(c, "POST", jobs_path(z["zone_id"]), settings, z, keys, dest);
  } else {
    // A job found by name may be disabled or hold the key pair of an older
    // token: it gets the fresh settings (its dataset cannot change).
    Json change = settings;
    change.erase("dataset");
    job = send_proving(c, "PUT", jobs_path(z["zone_id"]) + "/" + scalar_text((*existing)["id"]), change, z, keys, dest);
    // The answer to the PUT may lack an id; the listed job then supplies the one for the record.
    if (!job.is_object() || !job.contains("id")) job = *existing;
  }

  Json state = load_state(c);
  if (!state.is_object()) state = Json::object();
  // Starts from the host's old record, so members that setup does not set, such as last_pull,
  // survive a repeat.
  Json rec = state.contains(h) && state[h].is_object() ? state[h] : Json::object();
  // The time of the first set-up is kept; a missing, null or zero value is replaced by the present
  // time.
  const Json since = rec.contains("since") && truthy(rec["since"]) ? rec["since"] : Json(c.now());
  for (const auto& [k, val] : z.items()) rec[k] = val;
  rec["job_id"] = member(job, "id");
  rec["bucket"] = BUCKET;
  rec["prefix"] = prefix;
  rec["since"] = since;
  state[h] = rec;
  save_state(c, state);
  return Json{{"ok", true},     {"host", h},   {"zone", z["zone"]}, {"plan", z["plan"]}, {"job_id", rec["job_id"]},
              {"since", since}, {"bots", BOTS}};
}

// The record is looked up first: a host without one is answered without a request to Cloudflare,
// and so without a token.
Json status(const Config& c, const std::string& host) {
  const std::string h = host_of(host);
  const Json state = load_state(c);
  const Json& rec = member(state, h);
  if (!truthy(rec)) return Json{{"ok", true}, {"set", false}, {"host", h}};
  const std::string whose = "Cloudflare record of " + h;
  const Json job = api(c, "GET",
                       jobs_path(core::json::required_member(rec, "zone_id", whose)) + "/" +
                           scalar_text(core::json::required_member(rec, "job_id", whose)));
  const Json& zone = core::json::required_member(rec, "zone", whose);
  return Json{{"ok", true},
              {"set", true},
              {"host", h},
              {"zone", zone},
              {"enabled", member(job, "enabled")},
              {"last_complete", member(job, "last_complete")},
              {"last_error", member(job, "last_error")},
              {"error_message", member(job, "error_message")},
              {"since", member(rec, "since")},
              {"last_pull", member(rec, "last_pull")},
              {"files", count_files(cache_dir(c, h))}};
}

// The record is erased only after the job is deleted, found gone or left to other hosts. A refusal
// before that keeps the record, so the removal can be tried again.
Json remove(const Config& c, const std::string& host) {
  const std::string h = host_of(host);
  Json state = load_state(c);
  const Json rec = member(state, h);
  if (!truthy(rec)) return Json{{"ok", true}, {"removed", false}};
  const std::string whose = "Cloudflare record of " + h;
  const Json zone_id = core::json::required_member(rec, "zone_id", whose);
  const Json job_id = core::json::required_member(rec, "job_id", whose);
  const std::string bucket = scalar_text(core::json::required_member(rec, "bucket", whose));
  // The zone's one job serves every set-up host of the zone.
  std::vector<std::string> sharing;
  // Hosts share the job when their records hold the same zone_id; their names go into the answer.
  for (const auto& [other, r] : state.items())
    if (other != h && truthy(r) && r.is_object() && r.contains("zone_id") && r["zone_id"] == zone_id)
      sharing.push_back(other);
  if (sharing.empty()) {
    const std::string path = jobs_path(zone_id) + "/" + scalar_text(job_id);
    try {
      api(c, "DELETE", path);
    } catch (const CFError& e) {
      // A 404 may name the zone or the account rather than the job: the
      // job is gone only when the zone's list no longer holds it.
      if (e.status != 404) throw;
      Json listed;
      try {
        listed = api(c, "GET", jobs_path(zone_id));
      } catch (const CFError&) {
        // Throws the refusal of the DELETE; a plain `throw;` here would pass on that of the list
        // instead.
        throw e;
      }
      // A list that is null rather than an array holds no job, so the deletion counts as done.
      if (listed.is_array())
        for (const auto& j : listed)
          if (j.contains("id") && j["id"] == job_id) throw e;
    }
  }
  state.erase(h);
  save_state(c, state);
  std::string kept = "the bucket " + bucket + " in Cloudflare and the files on this computer";
  if (!sharing.empty())
    kept += ", and the zone's Logpush job, which still delivers for " + core::text::join(sharing, ", ");
  return Json{{"ok", true}, {"removed", true}, {"kept", kept}};
}

}  // namespace vekra_cloudflare
