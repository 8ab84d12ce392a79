// Stand-ins of the paid services the data sources ask, and of the outside
// pages they read, all on loopback (tests/farm's TestServer on 127.0.0.1):
//
//   DataForSeo   every POST path of the DataForSEO run and the redirect-link
//                converter appendix/goto_url_converter, behind the Basic
//                login given at construction (a wrong one: HTTP 401 with the
//                service's 40100 body). Each path answers with a scripted
//                `cost`, a scripted result list (a function of the task) and
//                status 20000, or a scripted 40xxx at the top level or in
//                the task. env() moves VEKRA_DFS_ENDPOINT here.
//   Language     Natural Language's documents:analyzeEntities behind one API
//                key (`key` in the query; another key: HTTP 403). env()
//                moves VEKRA_NL_ENDPOINT here.
//   Pages        the farm's host names over HTTPS with the farm's test CA
//                (a valid certificate for site.test, www.site.test,
//                other.test and copy.test, an expired one for expired.test):
//                pages, redirects, resets and feeds scripted per host and
//                path. prepare() points a core::http request at them.
//
// Every request is recorded by its TestServer. The real services are never
// asked. Thread-safety: the setters may be called while the servers answer.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/http.h"
#include "core/json.h"
#include "tests/farm/pki.h"
#include "tests/farm/test_server.h"

namespace vekra_test::fakes {

class DataForSeo {
 public:
  using Result = std::function<core::Json(const core::Json& task)>;
  DataForSeo(std::string login = "api@vekra.test", std::string password = "secret-pw");
  farm::TestServer& server() { return server_; }
  std::map<std::string, std::string> env() const;
  // The stored login the stand-in takes ("login:password").
  std::string login() const;

  // The cost of every call of a path (default 0.001).
  void cost(const std::string& path, double c);
  // The result list a path answers with (default: an empty list).
  void result(const std::string& path, Result r);
  // The next `times` calls of a path answer with this status code at the top
  // level (no cost, no tasks) or, with in_task, in the task (cost charged).
  void status(const std::string& path, int code, bool in_task = false, int times = 1 << 30);
  // Every call of a path waits this long before it answers (after it is
  // recorded and charged), so requests overlap.
  void delay(const std::string& path, std::chrono::milliseconds d);
  // The next `times` calls of a path are recorded and then never answered
  // (held until the server stops): the service got the request.
  void hold(const std::string& path, int times = 1 << 30);
  // What the converter answers for one redirect link.
  void resolve(const std::string& go, const std::string& url);
  // The tasks asked of a path, in order.
  std::vector<core::Json> tasks(const std::string& path) const;
  // The answers given on a path, in order (to be kept as recordings).
  std::vector<core::Json> answers(const std::string& path) const;
  // Sum of the costs answered.
  double charged() const;

 private:
  void answer(farm::Exchange& ex);
  farm::TestServer server_;
  std::string auth_;
  std::string login_;
  mutable std::mutex mu_;
  std::map<std::string, double> cost_;
  std::map<std::string, Result> result_;
  struct Scripted {
    int code;
    bool in_task;
    int times;
  };
  std::map<std::string, Scripted> status_;
  std::map<std::string, std::string> real_;
  std::map<std::string, std::chrono::milliseconds> delay_;
  std::map<std::string, int> hold_;
  std::map<std::string, std::vector<core::Json>> tasks_;
  std::map<std::string, std::vector<core::Json>> answers_;
  double charged_ = 0;
};

class Language {
 public:
  using Entities = std::function<core::Json(const std::string& content)>;
  explicit Language(std::string key = "nl-key-123");
  farm::TestServer& server() { return server_; }
  std::map<std::string, std::string> env() const;
  // The entities answered for a text (default: none).
  void entities(Entities e);

 private:
  farm::TestServer server_;
  std::string key_;
  mutable std::mutex mu_;
  Entities entities_;
};

class Pages {
 public:
  explicit Pages(const std::filesystem::path& dir);
  // A page of a host: status, body and headers (Content-Type text/html
  // unless given).
  void page(const std::string& host, const std::string& path, int status, std::string body,
            core::http::Headers headers = {});
  // A connection reset instead of an answer.
  void reset(const std::string& host, const std::string& path);
  // An answer that never comes (held until the server stops).
  void hold(const std::string& host, const std::string& path);
  // Points the request at these servers and trusts their CA.
  void prepare(core::http::Request& req) const;
  // "https://host" + path.
  std::string url(const std::string& host, const std::string& path) const;
  std::vector<farm::RecordedRequest> requests() const;
  std::vector<farm::RecordedRequest> requests(const std::string& host, const std::string& path) const;

 private:
  void answer(farm::Exchange& ex, bool expired);
  farm::TestCa ca_;
  farm::TestServer valid_;
  farm::TestServer expired_;
  mutable std::mutex mu_;
  struct Page {
    int status = 200;
    std::string body;
    core::http::Headers headers;
    bool reset = false;
    bool hold = false;
  };
  std::map<std::string, Page> pages_;  // host + path
};

}  // namespace vekra_test::fakes
