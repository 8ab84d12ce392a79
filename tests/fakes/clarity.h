// A stand-in of Microsoft Clarity's data export and AI Visibility lists on
// one loopback server (tests/farm's TestServer on 127.0.0.1), reached
// through the addresses api() and ai_api(). The real services are never
// asked. Every request is recorded whole by the TestServer (server()).
//
// The data export answers GET API?numOfDays=N&dimension1=...: with the
// blocks given by answer() (by_device() when a dimension is "Device"), or
// with 401 for a token it was not given. The AI lists answer POST
// AI_API/citations/pages and AI_API/bot-activity/paths, paged by the body's
// skip and limit, as {"total": N, "rows": [...]}.
//
// fault(path, replies) answers the next requests to a path ("/export" for
// the data export, "/citations/pages" or "/bot-activity/paths") with the
// replies in order (a status and body, HTML with 200, a UTF-16 body, a
// stall until the server stops); then the path answers as usual again. A
// reply of type "utf-16" sends its (ASCII) body as UTF-16LE with a mark.
//
// Thread-safety: the setters may be called from the test's thread while the
// server answers on its own.
#pragma once

#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/json.h"
#include "tests/farm/test_server.h"

namespace vekra_test::fakes {

struct Reply {
  int status = 200;
  std::string body;
  std::string type = "application/json";
  bool stall = false;
  static Reply of(int status, std::string body = "{\"error\": \"stand-in refusal\"}",
                  std::string type = "application/json") {
    return Reply{status, std::move(body), std::move(type), false};
  }
  static Reply stalled() { return Reply{200, "", "application/json", true}; }
};

class Clarity {
 public:
  Clarity();
  farm::TestServer& server() { return server_; }
  std::string base() const;
  std::string api() const;     // the data export's address
  std::string ai_api() const;  // the AI Visibility service's address

  // A project token the stand-in accepts (any other gets 401).
  void token(const std::string& key);
  // The metric blocks of the data export, by URL and by URL and device.
  void answer(core::Json blocks);
  void by_device(core::Json blocks);
  // The rows of the two AI lists.
  void citations(core::Json rows);
  void bots(core::Json rows);
  void fault(const std::string& path, std::vector<Reply> replies);

  // The data-export requests so far, and the AI requests to one list.
  std::vector<farm::RecordedRequest> exports() const;
  std::vector<farm::RecordedRequest> ai_requests(const std::string& list) const;

  // Metric blocks for a site's pages: Traffic, DeadClickCount and
  // ScrollDepth rows for `pages` pages of `site` ("https://site.test/p0" ...).
  static core::Json blocks_for(const std::string& site, int pages, bool devices = false);

 private:
  void handle(farm::Exchange& ex);

  farm::TestServer server_;
  mutable std::mutex mu_;
  std::set<std::string> tokens_;
  core::Json answer_ = core::Json::array();
  core::Json by_device_;
  core::Json citations_ = core::Json::array();
  core::Json bots_ = core::Json::array();
  std::map<std::string, std::deque<Reply>> faults_;
};

}  // namespace vekra_test::fakes
