// A stand-in of the SEO Gets MCP endpoint on a loopback TestServer
// (tests/farm), at POST /mcp: initialize (its serverInfo name, a session id
// in the Mcp-Session-Id header), notifications (202, no body), tools/list
// (the scripted pages, each but the last with a nextCursor "page-N") and
// tools/call (a scripted result per call). A bearer other than the key set
// gets 401. With stream(true) every answer is a text/event-stream whose
// response event follows a notification event, lines ended by `eol`.
// Every request is recorded by the server. Thread-safety: the setters may
// be called while the server answers.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/json.h"
#include "tests/farm/test_server.h"

namespace vekra_test::fakes {

class SeoGets {
 public:
  using Result = std::function<core::Json(const core::Json& params)>;
  explicit SeoGets(std::string key = "sg-key");
  farm::TestServer& server() { return server_; }
  // "http://127.0.0.1:PORT/mcp".
  std::string url() const;

  void name(std::string n);
  void pages(std::vector<core::Json> tool_pages);
  void call(Result r);
  void stream(bool on, std::string eol = "\n");
  // The JSON-RPC bodies received, in order.
  std::vector<core::Json> bodies() const;

 private:
  void answer(farm::Exchange& ex);
  farm::TestServer server_;
  mutable std::mutex mu_;
  std::string key_;
  std::string name_ = "SEO Gets MCP";
  std::vector<core::Json> pages_;
  Result call_;
  bool stream_ = false;
  std::string eol_ = "\n";
};

}  // namespace vekra_test::fakes
