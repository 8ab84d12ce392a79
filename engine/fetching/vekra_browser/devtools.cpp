/*
 * Carries commands from many threads to the browser and brings replies and events back through one
 * reader thread. send() registers an id in pending_ before it writes, so even an immediate reply
 * finds its entry; dispatch() then either fills that entry and wakes call(), or takes it out and
 * runs its reply function. end() marks the connection closed and answers or wakes those still
 * waiting. Separate locks guard the pending replies, the writing of whole messages and the running
 * of handlers, and reply functions run with the lock on pending_ released.
 */
#include "vekra_browser/devtools.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "core/errors.h"

namespace vekra_browser {

namespace {

// Blocks SIGPIPE in this thread while the pipe is written, so a browser that
// has gone gives EPIPE instead of ending us; a SIGPIPE raised meanwhile is
// consumed. Nothing to do when SIGPIPE is ignored (the engine's programs).
class SigpipeGuard {
 public:
  SigpipeGuard() {
    struct sigaction sa;
    // A null new action only reads the current one. If the signal is ignored, active_ stays false
    // and the destructor has nothing to undo.
    if (::sigaction(SIGPIPE, nullptr, &sa) == 0 && sa.sa_handler == SIG_IGN) return;
    sigemptyset(&set_);
    sigaddset(&set_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    // A SIGPIPE that was already pending belongs to someone else and must survive this guard.
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
    active_ = pthread_sigmask(SIG_BLOCK, &set_, &old_) == 0;
  }
  ~SigpipeGuard() {
    if (!active_) return;
    sigset_t pending;
    sigpending(&pending);
    if (!was_pending_ && sigismember(&pending, SIGPIPE) == 1) {
      // A zero timeout takes the pending signal without waiting, and an interrupted attempt is
      // repeated.
      timespec zero{0, 0};
      while (sigtimedwait(&set_, nullptr, &zero) < 0 && errno == EINTR) {
      }
    }
    // Comes after the signal was consumed; unblocking first would deliver it.
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  SigpipeGuard(const SigpipeGuard&) = delete;
  SigpipeGuard& operator=(const SigpipeGuard&) = delete;

 private:
  bool active_ = false, was_pending_ = false;
  sigset_t set_, old_;
};

}  // namespace

Connection::Connection(core::process::Fd to_browser, core::process::Fd from_browser)
    : out_(std::move(to_browser)), in_(std::move(from_browser)), wake_(core::process::make_pipe()) {
  // Started in the constructor's body, when the pipes, locks and maps the thread uses already
  // exist.
  reader_ = std::thread([this] { read_loop(); });
  reader_id_ = reader_.get_id();
}

Connection::~Connection() {
  // The reader has to be woken before it can be joined. A connection must not be destroyed from a
  // handler, which would make the reader join itself.
  shutdown();
  if (reader_.joinable()) reader_.join();
}

void Connection::shutdown() {
  if (wake_.write) {
    // One byte is enough: read_loop() does not read it, but leaves as soon as poll reports the
    // wake pipe.
    char b = 'x';
    [[maybe_unused]] ssize_t n = ::write(wake_.write.get(), &b, 1);
  }
  end("the connection to the browser was shut down");
}

std::string Connection::close_reason() const {
  std::lock_guard lk(mu_);
  return close_reason_;
}

void Connection::end(const std::string& why) {
  std::vector<ReplyFn> orphans;
  {
    std::lock_guard lk(mu_);
    // Only the first cause is kept, so a shutdown after a broken pipe does not hide why it broke.
    if (!closed_.exchange(true)) close_reason_ = why;
    // Entries with a reply function are taken out and answered below. Those of a blocked call()
    // stay, because call() looks up and erases its own.
    for (auto it = pending_.begin(); it != pending_.end();) {
      if (it->second.reply) {
        orphans.push_back(std::move(it->second.reply));
        it = pending_.erase(it);
      } else {
        ++it;
      }
    }
    cv_.notify_all();
  }
  std::string reason = close_reason();
  for (auto& r : orphans) r(Reply{Json(), reason, true});
}

long Connection::send(const std::string& method, const Json& params, const std::string& session,
                      bool want_reply, ReplyFn reply) {
  long id;
  {
    std::lock_guard lk(mu_);
    if (closed_) return -1;
    id = next_id_++;
    // Done under the same lock as the closed check, so end() cannot slip in between: a reply
    // function is either refused here or found by end().
    if (want_reply) pending_[id].reply = std::move(reply);
  }
  Json msg = {{"id", id}, {"method", method}, {"params", params.is_null() ? Json::object() : params}};
  if (!session.empty()) msg["sessionId"] = session;
  std::string text = core::json::dumps_compact(msg);
  // The NUL marks the end of a message on the pipe.
  text.push_back('\0');

  // Held for the whole message, since a long one may take several writes and another thread's text
  // must not land in the middle.
  std::lock_guard wl(write_mu_);
  SigpipeGuard guard;
  size_t off = 0;
  while (off < text.size()) {
    ssize_t n = ::write(out_.get(), text.data() + off, text.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      end(std::string("writing to the browser failed: ") + std::strerror(errno));
      return -1;
    }
    // The pipe may take only a part: of 100000 bytes it may accept 65536, and the next write goes
    // on from there.
    off += static_cast<size_t>(n);
  }
  return id;
}

void Connection::call_async(const std::string& method, const Json& params, const std::string& session,
                            ReplyFn reply) {
  // Answered once: by the reader, by end() when the pipe breaks, or here
  // when the command was never sent.
  auto once = std::make_shared<ReplyFn>(std::move(reply));
  auto answer = [once](Reply r) {
    ReplyFn f = std::exchange(*once, {});
    if (f) f(std::move(r));
  };
  // If the write failed, end() has already answered with its reason and this does nothing; if the
  // connection was closed beforehand, this is the only answer.
  if (send(method, params, session, true, answer) < 0) answer(Reply{Json(), method + ": " + close_reason(), true});
}

bool Connection::post(const std::string& method, const Json& params, const std::string& session) {
  return send(method, params, session, false) >= 0;
}

Json Connection::call(const std::string& method, const Json& params, const std::string& session,
                      double timeout) {
  // Sent before the lock is taken, because send() locks mu_ itself.
  long id = send(method, params, session, true);
  std::unique_lock lk(mu_);
  // Reads the field directly: close_reason() would lock mu_ a second time.
  if (id < 0) throw core::Error("BrowserClosed", method + ": " + close_reason_);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout);
  bool ok = cv_.wait_until(lk, deadline, [&] { return pending_[id].done || closed_.load(); });
  // The entry goes away whatever the outcome, so a reply that comes after the timeout finds no id
  // and is dropped.
  Pending p = std::move(pending_[id]);
  pending_.erase(id);
  // Looked at before closed_, so a reply that arrived just before the pipe ended still counts.
  if (p.done) {
    if (!p.error.empty()) throw core::Error("ProtocolError", method + ": " + p.error);
    return std::move(p.result);
  }
  if (closed_) throw core::Error("BrowserClosed", method + ": " + close_reason_);
  (void)ok;
  throw core::Error("TimeoutError", method + ": no answer from the browser within " +
                                        std::to_string(static_cast<int>(timeout)) + " s");
}

int Connection::subscribe(Handler h) {
  std::lock_guard lk(handlers_mu_);
  int id = next_handler_++;
  handlers_[id] = std::move(h);
  return id;
}

void Connection::unsubscribe(int id) {
  // Waits for a handler running on the reader thread. The mutex is recursive, so a handler that
  // unsubscribes itself gets through at once.
  std::lock_guard lk(handlers_mu_);
  handlers_.erase(id);
}

void Connection::dispatch(std::string_view text) {
  Json msg = core::json::try_parse(text);
  if (msg.is_discarded() || !msg.is_object()) return;
  auto id = msg.find("id");
  if (id != msg.end() && id->is_number_integer()) {
    std::unique_lock lk(mu_);
    auto it = pending_.find(id->get<long>());
    if (it == pending_.end()) return;  // a posted command's reply, or the caller gave up
    if (it->second.reply) {
      // Taken out and erased before unlocking, so end() cannot answer the same command again.
      ReplyFn reply = std::move(it->second.reply);
      pending_.erase(it);
      lk.unlock();
      Reply r;
      if (auto e = msg.find("error"); e != msg.end()) {
        r.error = e->is_object() && e->contains("message") && (*e)["message"].is_string()
                      ? (*e)["message"].get<std::string>()
                      : core::json::dumps_compact(*e);
        // An empty text would read as success, since callers tell failure by a non-empty error.
        if (r.error.empty()) r.error = "error";
      } else if (auto res = msg.find("result"); res != msg.end()) {
        r.result = std::move(*res);
      } else {
        r.result = Json::object();
      }
      reply(std::move(r));
      return;
    }
    it->second.done = true;
    if (auto e = msg.find("error"); e != msg.end()) {
      std::string m = e->is_object() && e->contains("message") && (*e)["message"].is_string()
                          ? (*e)["message"].get<std::string>()
                          : core::json::dumps_compact(*e);
      it->second.error = m.empty() ? "error" : m;
    } else if (auto r = msg.find("result"); r != msg.end()) {
      it->second.result = std::move(*r);
    } else {
      it->second.result = Json::object();
    }
    cv_.notify_all();
    return;
  }
  auto m = msg.find("method");
  if (m == msg.end() || !m->is_string()) return;
  Event ev;
  ev.method = m->get<std::string>();
  if (auto p = msg.find("params"); p != msg.end()) ev.params = std::move(*p);
  else ev.params = Json::object();
  if (auto s = msg.find("sessionId"); s != msg.end() && s->is_string()) ev.session = s->get<std::string>();

  // The ids are copied because handlers may be added or removed while the event is handed round;
  // each is looked up again before it runs.
  std::vector<int> ids;
  {
    std::lock_guard lk(handlers_mu_);
    for (const auto& [hid, _] : handlers_) ids.push_back(hid);
  }
  for (int hid : ids) {
    std::lock_guard lk(handlers_mu_);
    auto it = handlers_.find(hid);
    if (it == handlers_.end()) continue;
    Handler h = it->second;  // a handler may unsubscribe itself
    try {
      h(ev);
    } catch (...) {
      // A failing handler must not end the reader; its owner sees the state.
    }
  }
}

void Connection::read_loop() {
  std::string buf;
  std::vector<char> chunk(1 << 16);
  for (;;) {
    pollfd fds[2] = {{in_.get(), POLLIN, 0}, {wake_.read.get(), POLLIN, 0}};
    int r = ::poll(fds, 2, -1);
    if (r < 0) {
      if (errno == EINTR) continue;
      end(std::string("waiting for the browser failed: ") + std::strerror(errno));
      return;
    }
    // Checked before the input, so a shutdown takes effect even while data is waiting.
    if (fds[1].revents) return;
    ssize_t n = ::read(in_.get(), chunk.data(), chunk.size());
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {
      end(n == 0 ? "the browser closed the pipe" : std::string("reading from the browser failed: ") + std::strerror(errno));
      return;
    }
    // Bytes left from earlier reads hold no NUL, so the search starts at the new ones. With "ab"
    // left and "c", NUL, "de" read, "abc" is dispatched and "de" stays.
    size_t scan = buf.size();
    buf.append(chunk.data(), static_cast<size_t>(n));
    size_t start = 0;
    for (size_t z = buf.find('\0', scan); z != std::string::npos; z = buf.find('\0', start)) {
      dispatch(std::string_view(buf).substr(start, z - start));
      start = z + 1;
    }
    buf.erase(0, start);
  }
}

}  // namespace vekra_browser
