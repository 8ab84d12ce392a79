// IndexNow: after a complete full crawl, the HTML pages that changed or
// appeared since the previous complete full crawl are sent to the IndexNow
// service with the user's own key. Every outcome is one record
// (indexnow.json) and one info line; no outcome fails the job.
#include <filesystem>
#include <set>
#include <system_error>

#include "app/bridge/base/base.h"
#include "app/bridge/base/constants.h"
#include "app/bridge/orchestration/orchestration.h"
#include "core/fs.h"
#include "core/http.h"
#include "core/out.h"
#include "core/sqlite.h"
#include "core/text.h"
#include "core/time.h"
#include "core/url.h"
#include "vekra_crawldb/vekra_crawldb.h"
#include "vekra_secrets/vekra_secrets.h"

namespace bridge {
namespace {

namespace fs = std::filesystem;
using core::Json;

// A longer list goes out in several requests: 10001 pages make one request of 10000 addresses and
// one of 1.
constexpr size_t BATCH = 10000;
// The record keeps at most this many addresses, while "sent" counts all that were accepted.
constexpr size_t KEEP_URLS = 50;
constexpr const char* DOCS = "https://www.indexnow.org/documentation";

// A mode that the table does not list is shown as it is stored, so the message still names
// something.
std::string kind_name(const std::string& mode) {
  for (auto [m, name] : INDEXNOW_KINDS)
    if (m == mode) return std::string(name);
  return mode;
}

// A status outside the table still gives the user a place to look.
std::string refusal_text(int status) {
  for (auto [code, text] : INDEXNOW_CODES)
    if (code == status) return std::string(text);
  return std::string("see ") + DOCS;
}

// host serves for comparing pages and as the request's host field; netloc keeps a port, which the
// address of the key file needs.
struct Parts {
  std::string scheme, host, netloc;
};
// The scheme, the lower-case host name without port, and the network
// location as written. Texts that do not split give empty parts.
Parts split_url(const std::string& url) {
  Parts p;
  auto colon = url.find("://");
  if (colon == std::string::npos) return p;
  p.scheme = url.substr(0, colon);
  std::string rest = url.substr(colon + 3);
  p.netloc = rest.substr(0, rest.find_first_of("/?#"));
  p.host = core::url::hostname(url);
  return p;
}

}  // namespace

// Turns an error into the short word shown in brackets in a message. The error's kind is tested
// before its C++ type, and a kind without a word of its own is shown as it is.
std::string failure_word(const std::exception& e) {
  std::string k = core::kind_of(e);
  if (k == core::http::kind::kConnectTimeout || k == core::http::kind::kReadTimeout) return "timeout";
  if (k == core::http::kind::kConnectError) return "connection";
  if (k == core::http::kind::kNameResolutionError) return "DNS";
  if (k == core::http::kind::kTLSError || k == core::http::kind::kCertificateError) return "TLS";
  if (k == core::http::kind::kReadError || k == core::http::kind::kProtocolError) return "protocol";
  if (k == core::http::kind::kInvalidURL) return "address";
  if (dynamic_cast<const core::sqlite::Error*>(&e)) return "database";
  if (dynamic_cast<const std::system_error*>(&e)) return "file";
  if (dynamic_cast<const core::json::ParseError*>(&e)) return "JSON";
  return k.empty() ? "error" : k;
}

// A missing key and one made of blanks both become the empty text, so callers have one case to
// test.
std::string indexnow_key() { return core::text::strip(vekra_secrets::secret_get("vekra-indexnow-key").value_or("")); }

// Without a key this returns nullopt and writes nothing. Otherwise each return goes through end(),
// which stores the record. Errors other than a failed request, such as an unreadable database or a
// record that cannot be written, reach the caller as exceptions.
std::optional<Json> indexnow_submit(const std::string& run, const std::optional<Json>& prev) {
  const std::string key = indexnow_key();
  if (key.empty()) return std::nullopt;

  // These defaults give a skipped outcome the same basic fields as a sent one; "status" is added
  // only after the service has refused or accepted.
  Json rec = {{"at", core::time::now()}, {"sent", 0}, {"urls", Json::array()}};
  // Fields in more replace those already in rec. The file is written before the line is printed,
  // so a failed write announces no outcome.
  auto end = [&](const std::string& state, const std::string& why, const Json& more = Json::object()) {
    rec["state"] = state;
    rec["why"] = why;
    for (auto it = more.begin(); it != more.end(); ++it) rec[it.key()] = it.value();
    core::fs::write_atomic(fs::path(run) / "indexnow.json", core::json::dumps_indent(rec, 1));
    core::out::info("IndexNow: " + why);
    return rec;
  };

  std::map<std::string, std::string> st;
  std::set<std::string> html;
  std::vector<std::string> send;
  bool hosted = false;
  Parts start;
  std::string mode;
  {
    auto db = core::sqlite::open_ro((fs::path(run) / "crawl.sqlite").string());  // closed on every way out
    st = vekra_crawldb::settings::all(db);
    // A crawl that stored no mode, or an empty one, counts as a full crawl.
    mode = st.count("mode") && !st["mode"].empty() ? st["mode"] : "full";
    if (mode != "full")
      return end("skipped", "not sent: IndexNow is sent after a Full Site Crawl only, and this is a " + kind_name(mode));
    // Indexing the map gives an empty text for an absent setting, so a missing "stopped" or
    // "capped" reads as not set.
    if (!st["stopped"].empty()) return end("skipped", "not sent: the crawl was stopped");
    if (!st["capped"].empty())
      return end("skipped", "not sent: the crawl stopped at its URL limit, so it is not the whole site");
    if (!prev || prev->value("kind", Json("")) != "crawl" || prev->value("state", Json("")) != "done")
      return end("skipped", "not sent: no earlier complete Full Site Crawl of this site to tell what changed");
    const Json& prev_run = prev->at("run");  // a record without a run is no outcome: it fails
    // A missing file, or one that holds no JSON object, leaves this empty and ends in the skip
    // below.
    Json changes = Json::object();
    if (auto text = core::fs::try_read(fs::path(run) / "changes.json")) {
      Json v = core::json::try_parse(*text);
      if (v.is_object()) changes = v;
    }
    // The list of changes must be measured against the very run that prev names; against another
    // run it would report the wrong pages.
    if (!changes.contains("compared_with") || changes["compared_with"] != prev_run)
      return end("skipped", "not sent: this crawl was not compared with the earlier one");

    start = split_url(st["start"]);
    // A database without this table has the same outcome as a site without the key file.
    if (db.table_exists("probes")) {
      // The answer must have status 200. Its body is trimmed, so a final newline is accepted, but
      // letter case counts: "K123" does not match "k123".
      for (const auto& a : vekra_crawldb::stages::probe_answers(db, "indexnow key file"))
        if (a.status == 200 && core::text::strip(core::text::valid_utf8(a.body)) == key) hosted = true;
    }
    if (!hosted)
      return end("skipped", "not sent: " + start.host +
                                " does not host your key file at its root, so IndexNow would refuse its URLs");
    for (auto& u : vekra_crawldb::pages::html_urls(db)) html.insert(std::move(u));

    // The candidates: changed pages in stored order, then new ones, once each.
    std::vector<std::string> candidates;
    std::set<std::string> seen;
    // insert() reports true only for a first sight, so an address in both lists keeps its place
    // among the changed ones.
    auto add = [&](const std::string& u) {
      if (seen.insert(u).second) candidates.push_back(u);
    };
    // "changed" is an object with addresses as its keys, while "new" is an array of texts. A
    // missing list or one of another shape adds nothing.
    if (auto c = changes.find("changed"); c != changes.end() && c->is_object())
      for (auto it = c->begin(); it != c->end(); ++it) add(it.key());
    if (auto n = changes.find("new"); n != changes.end() && n->is_array())
      for (const auto& u : *n)
        if (u.is_string()) add(u.get<std::string>());
    for (const auto& u : candidates)
      if (html.count(u) && split_url(u).host == start.host) send.push_back(u);
    for (size_t i = 0; i < send.size() && i < KEEP_URLS; ++i) rec["urls"].push_back(send[i]);
  }
  // The database was closed with the block above, so the requests below do not hold it open.
  if (send.empty()) return end("nothing", "nothing to send: no HTML page changed or appeared since the previous crawl");

  const std::string endpoint = env("VEKRA_INDEXNOW_ENDPOINT").value_or(ctx().INDEXNOW_ENDPOINT);
  Parts ep = split_url(endpoint);
  // TLS is always verified; plain http only reaches a service on this computer.
  if (ep.scheme != "https" && !(ep.scheme == "http" && core::url::loopback_host(ep.host)))
    return end("failed", "not sent: the IndexNow address " + endpoint +
                             " is not https (plain http is allowed only on this computer)");
  // Built from netloc and not host, so a site on port 8443 names its key file with that port.
  const std::string location = start.scheme + "://" + start.netloc + "/" + key + ".txt";
  long sent = 0;
  int status = 0;
  for (size_t at = 0; at < send.size(); at += BATCH) {
    Json body = {{"host", start.host}, {"key", key}, {"keyLocation", location}, {"urlList", Json::array()}};
    for (size_t i = at; i < send.size() && i < at + BATCH; ++i) body["urlList"].push_back(send[i]);
    core::http::Request req;
    req.method = "POST";
    req.url = endpoint;
    req.headers.add("Content-Type", "application/json; charset=utf-8");
    req.body = core::json::dumps(body);
    req.total_timeout = 30;
    req.read_timeout = 30;
    // A redirect therefore counts as a refusal, and the key is not carried on to an address that
    // skipped the https check above.
    req.follow_redirects = false;
    core::http::Response r;
    try {
      r = core::http::request(req);
    } catch (const core::Error& e) {
      return end("failed", "not sent: IndexNow could not be reached (" + failure_word(e) + ")",
                 {{"sent", sent}, {"urls", rec["urls"]}});
    }
    status = r.status;
    // The first refusal ends the loop and later batches are not tried; "sent" then holds the
    // number accepted before it.
    if (status != 200 && status != 202)
      return end("failed",
                 "refused by IndexNow (status code " + std::to_string(status) + "): " + refusal_text(status),
                 {{"sent", sent}, {"status", status}, {"urls", rec["urls"]}});
    sent += static_cast<long>(body["urlList"].size());
  }
  return end("sent",
             core::text::group_thousands(sent) + " changed or new HTML page" + (sent == 1 ? "" : "s") + " sent",
             {{"sent", sent}, {"status", status}, {"urls", rec["urls"]}});
}

}  // namespace bridge
