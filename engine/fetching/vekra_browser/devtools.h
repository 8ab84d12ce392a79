// A DevTools-protocol connection over a pair of pipes: commands go out as
// NUL-terminated JSON texts, replies and events come back the same way. One
// reader thread splits the incoming stream, hands each reply to the caller
// waiting for its id and each event to the subscribed handlers.
//
// Thread-safety: call, call_async, post, subscribe and unsubscribe may be used from any
// thread. Event handlers run on the reader thread, one at a time, in arrival
// order; a handler may post but must never call (it would wait for a reply
// that only its own thread can deliver).
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "core/json.h"
#include "core/process.h"

namespace vekra_browser {

using core::Json;

// One protocol event: its method, parameters and the session it came on
// (empty for the browser itself).
struct Event {
  std::string method;
  Json params;
  std::string session;
};

class Connection {
 public:
  // `to_browser` is written, `from_browser` read; both are owned from now on.
  Connection(core::process::Fd to_browser, core::process::Fd from_browser);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Sends a command and waits up to `timeout` seconds for its reply; returns
  // the reply's result object. Throws core::Error with kind "TimeoutError"
  // (no reply in time), "ProtocolError" (the browser answered with an error:
  // its message) or "BrowserClosed" (the pipe ended).
  Json call(const std::string& method, const Json& params = Json::object(), const std::string& session = {},
            double timeout = 30);
  // Sends a command and returns at once; `reply` gets the result object, or
  // an error text ("ProtocolError: ..." is never prefixed: `error` holds the
  // browser's message, or the close reason with `closed` set). It runs on
  // the reader thread (or at once, here, when the pipe is already gone), so
  // it must only hand the outcome on (post it onto a loop), never call.
  struct Reply {
    Json result;
    std::string error;
    bool closed = false;
  };
  using ReplyFn = std::function<void(Reply)>;
  void call_async(const std::string& method, const Json& params, const std::string& session, ReplyFn reply);
  // Sends a command without waiting; its reply is dropped. Returns false
  // once the pipe is gone.
  bool post(const std::string& method, const Json& params = Json::object(), const std::string& session = {});

  using Handler = std::function<void(const Event&)>;
  int subscribe(Handler h);
  // After it returns, the handler is not running and never runs again
  // (unless called from the handler itself, which is then its last run).
  void unsubscribe(int id);

  bool closed() const { return closed_.load(); }
  // Why the pipe ended ("the browser closed the pipe", a read error).
  std::string close_reason() const;
  // Ends reading; pending and later calls fail with "BrowserClosed".
  void shutdown();

 private:
  struct Pending {
    bool done = false;
    Json result;
    std::string error;
    ReplyFn reply;  // set for call_async
  };
  long send(const std::string& method, const Json& params, const std::string& session, bool want_reply,
           ReplyFn reply = {});
  void read_loop();
  void dispatch(std::string_view text);
  void end(const std::string& why);

  core::process::Fd out_;
  core::process::Fd in_;
  core::process::Pipe wake_;  // written by shutdown to end a blocked read

  std::mutex write_mu_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  long next_id_ = 1;
  std::map<long, Pending> pending_;
  std::string close_reason_;
  std::atomic<bool> closed_{false};

  std::recursive_mutex handlers_mu_;  // held while a handler runs
  std::map<int, Handler> handlers_;
  int next_handler_ = 1;
  std::thread::id reader_id_;

  std::thread reader_;
};

}  // namespace vekra_browser
