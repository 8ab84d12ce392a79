// A stand-in of Cloudflare's client API, its Logpush jobs and an R2 bucket's
// S3 interface on one loopback server (tests/farm's TestServer on
// 127.0.0.1), filled from tables. The real services are never asked.
//
// api() is the client API's base ("/client/v4" on the server) and r2() the
// S3 endpoint (the server's root; the bucket is the first path segment).
// Every request is recorded whole by the TestServer (server()).
//
// Client API, each answer in Cloudflare's envelope:
//   GET  /user/tokens/verify                  the bearer token's record
//   GET  /zones?name=N&status=active          the active zones named N
//   POST /accounts/A/r2/buckets               {"name"}: 409 code 10004 when it exists
//   GET  /zones/Z/logpush/jobs                the zone's jobs
//   POST /zones/Z/logpush/jobs                a new job; refused for want of an
//                                             ownership challenge while ownership()
//                                             is on and the body holds none
//   GET, PUT, DELETE /zones/Z/logpush/jobs/ID one job (404 code 1003 when missing)
//   POST /zones/Z/logpush/ownership           writes a challenge file into the bucket
// A bearer token not given to token() is refused with 403 code 10000.
//
// R2: GET /BUCKET?list-type=2&prefix=P[&continuation-token=T] lists the
// objects under P, page_size() to a page (the tokens hold "/", "+" and
// "="); GET /BUCKET/KEY answers the object. A request whose authorization
// names an access key id other than a known token's id gets 403.
//
// fault(key, replies) answers the next requests of one route ("GET
// /zones", "POST /zones/Z/logpush/jobs", "GET /vekra-crawler-logs", ...:
// the method and the path) with the replies in order, then the route
// answers as usual again.
//
// Thread-safety: the setters may be called from the test's thread while the
// server answers on its own.
#pragma once

#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "tests/farm/test_server.h"

namespace vekra_test::fakes {

class Cloudflare {
 public:
  // A reply of a fault: a status and body, a connection reset, or a
  // connection reset after the answer's head.
  struct Reply {
    int status = 200;
    std::string body;
    std::string type = "application/json";
    bool reset = false;
    static Reply of(int status, std::string body, std::string type = "application/json") {
      return Reply{status, std::move(body), std::move(type), false};
    }
    // Cloudflare's refusal envelope with these (code, message) errors.
    static Reply refusal(int status, std::vector<std::pair<long long, std::string>> errors);
    static Reply cut() { return Reply{200, "", "", true}; }
  };

  Cloudflare();
  farm::TestServer& server() { return server_; }
  std::string api() const;
  std::string r2() const;

  // A token the API knows: its text, id and status ("active", "disabled").
  void token(const std::string& text, const std::string& id, const std::string& status = "active",
             const core::Json& expires_on = nullptr);
  // A zone: id, name, status, account id, plan record (null: none).
  void zone(const std::string& id, const std::string& name, const std::string& status, const std::string& account,
            const core::Json& plan = {{"name", "Free Website"}});
  // An existing Logpush job of a zone (the id is given to it when missing).
  void job(const std::string& zone_id, core::Json job);
  // Whether a job creation or change must carry an ownership challenge.
  void ownership(bool required);
  // An object of the bucket, and the listing page size.
  void object(const std::string& key, std::string bytes);
  void page_size(size_t n);
  void fault(const std::string& route, std::vector<Reply> replies);

  // What the stand-in holds now.
  core::Json jobs(const std::string& zone_id) const;
  bool has_bucket(const std::string& account, const std::string& name) const;
  std::vector<farm::RecordedRequest> requests(const std::string& method, const std::string& path) const;

 private:
  void handle(farm::Exchange& ex);
  void handle_api(farm::Exchange& ex, const std::string& path);
  void handle_r2(farm::Exchange& ex);
  std::optional<std::string> token_id_of(const std::string& key_id) const;

  farm::TestServer server_;
  mutable std::mutex mu_;
  std::map<std::string, core::Json> tokens_;  // text -> {id, status, expires_on}
  std::vector<core::Json> zones_;
  std::map<std::string, std::vector<std::string>> buckets_;  // account -> names
  std::map<std::string, core::Json> jobs_;                   // zone id -> list
  long long next_job_ = 1001;
  bool ownership_ = false;
  std::map<std::string, std::string> objects_;     // key -> bytes (sorted, as R2 lists)
  std::map<std::string, std::string> challenges_;  // challenge text by file key
  size_t page_size_ = 1000;
  std::map<std::string, std::deque<Reply>> faults_;
};

}  // namespace vekra_test::fakes
