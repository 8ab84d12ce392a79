// The ledger of a client's kept HTTP connections (core::http::Client holds
// one): what each connection it made has carried, which of its answers
// stand and which are in doubt, and the reuse limits it learned per origin.
// Every rule of kept connections lives here; Client only feeds it the
// events libcurl reports and acts on its verdicts.
//
// The contract:
//   - An answer stands, is in doubt, or is replaced. The first answer of a
//     connection stands (no request was out before it). A later answer on a
//     kept HTTP/1.x connection is given a number and stays in doubt until
//     its connection shows whether it is in step; a finding then names it
//     as standing or as not to be trusted (in doubt for good: its caller
//     asks again). An answer whose connection turned out of step under it
//     is replaced: its request is asked again on a new connection at once
//     (Step::kAskAgain).
//   - A slip: the connection is out of step (a server sent an answer nobody
//     asked for, which a request out on it takes for its own, every later
//     answer there one request late). It shows as bytes past an answer's
//     end (Content-Length or chunked), bytes while no request is out, bytes
//     waiting as the next request would go out, unread bytes when it is
//     closed or looked over, bytes on a new connection before its first
//     request went out, or an answer whose first byte came sooner after its
//     request than the connection's round trip allows (the kernel's least
//     round trip, when that is 10 ms at least). The connection is shut, the
//     answers it gave are named in doubt (its first too, when the client
//     compares last answers: a page's first answer followed by bytes
//     nobody asked for is out of step from that answer), with the origin's
//     unproven answers, and the origin's requests go one to a new
//     connection each from then on.
//   - A notice: what comes on an idle connection and says the server is
//     closing it (a TLS close_notify or other alert, a 408 however its body
//     ends), or its close or reset while idle. Any other answer there is a
//     slip, whatever its headers and whenever it is looked at. The connection is dropped, nothing is in doubt, and
//     its answers stand.
//   - A last answer: a later answer on a kept connection that ends it (it
//     says so, or the server closes the connection after it) leaves nothing
//     behind it on a connection one request late (a late answer that closes
//     its connection looks like a sound one). The close is no evidence, nor
//     a reset after it (a sound server ends its connections after so many
//     requests, and may reset once it closed). Its request may be asked
//     again on a new connection to compare (Verdict::compare): the
//     connection slipped only when the caller says the answers disagree. A
//     sound server is asked again so at most a few times and 5% of its
//     other answers. A connection that ended so without a comparison leaves
//     its answers unproven: they stand at the end of the run of fetches
//     (let_go_all), unless a slip of the origin is seen first, which names
//     them in doubt with its own.
//   - A clean end: a connection that closes, or shows nothing for a late
//     answer's time after its last request, settles its answers as
//     standing. While it stays open they can still be taken back: a slip
//     seen on it before the end of the run of fetches (let_go_all) names
//     them too, and they are named standing for good only then or once the
//     connection is gone. A kept connection carries at most kMaxAnswers
//     requests, so one slip puts at most kMaxAnswers - 1 answers in doubt.
//   - A kept connection idle longer than its server keeps it (its
//     Keep-Alive timeout, else 4 seconds) carries no more requests; nor
//     does one made for a single request, nor any of an origin that slipped.
//   - Reuse limits per origin: the slowest start of an answer seen (the wait
//     for a late answer is 1.5 times it and 50 ms; a request on a kept
//     connection whose answer has not begun within 4 times it, 2 seconds at
//     least, is taken for dead; after an idle longer than any seen to
//     survive, and 0.25 s, within 3 times it, 0.5 s at least, so that a
//     connection dropped without a word costs little), and the idle seen:
//     the longest idle after which a kept connection still answered, and,
//     once a request died on one that had sat idle longer, the idle within
//     which its connections are reused (half the idle that died, never
//     below what survived).
// Sockets are read without being taken (MSG_PEEK; over TLS decrypted with
// SSL_peek while libcurl holds the connection). A ledger belongs to its
// client's loop thread; the sockets libcurl still holds once it is gone are
// closed as libcurl lets go of them.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace core::http {

class Ledger {
 public:
  // The most requests a kept HTTP/1.x connection carries.
  static constexpr long kMaxAnswers = 100;

  // `round_trip` reads a connected socket's round trip (seconds; 0:
  // unknown); the kernel's smoothed or least one unless given.
  explicit Ledger(std::function<double(int fd)> round_trip = {});
  ~Ledger();
  Ledger(const Ledger&) = delete;
  Ledger& operator=(const Ledger&) = delete;

  // This ledger's number, for libcurl's close callback, which may come after
  // the ledger is gone: find(id) is then null.
  long id() const { return id_; }
  static Ledger* find(long id);

  // One end of a connection: address and port.
  struct End {
    std::string ip;
    int port = 0;
    bool operator==(const End&) const = default;
  };

  // One request's turn on a connection, from the look before it goes out
  // to the end of its transfer.
  struct Turn {
    std::string key;      // keep_key of the request (its origin and choices)
    bool single = false;  // its origin's requests go one to a new connection each
    long socket = 0;      // serial number of its connection's entry; 0: none
    long turn = 0;        // which request it is on that connection
    bool on_it = false;   // counted busy on its connection
    double idle = 0;      // how long its kept connection had sat idle
    // Its answer was its connection's first, and bytes came past its end:
    // it stands for a page, but an answer used at once is asked again.
    bool first_slipped = false;
    // Its caller uses the answer at once (a robots.txt's rules): its
    // connection's first answer is numbered too, and stands only once
    // nothing followed it for a while (in_doubt).
    bool number_first = false;
  };

  // A socket libcurl opened for a new connection.
  void opened(int fd);
  // libcurl closes a socket: whether the ledger holds it open (it then
  // closes it itself once it has judged it).
  bool closed(int fd);

  // The look before a request goes out on the connection with these ends
  // (`made`: libcurl made it for this request). Refused: it is not to go on
  // that connection (which libcurl then closes), but on another or a new
  // one. Else, on a kept connection idle before it, how long its answer may
  // take to begin before the connection is taken for dead.
  struct Go {
    bool refused = false;
    // Refused: bytes waited on the new connection before its first request
    // went out (a server that speaks first): it is out of step.
    bool spoke_first = false;
    std::optional<double> answer_wait;
  };
  // `tls`: the connection's OpenSSL object (SSL*), null over plain HTTP; its
  // idle bytes are then read decrypted.
  Go before(Turn& t, const End& local, const End& peer, bool made, void* tls = nullptr);
  // The head of the turn's answer came, over HTTP/1.x or not.
  void head(const Turn& t, bool http1);

  // What the end of a transfer tells.
  struct Ended {
    bool reused = false;     // it went on a kept connection
    bool ok = false;         // it ended with an answer (head whole, no failure)
    bool head_done = false;  // its answer's head came whole
    bool http1 = false;
    bool truncated = false;            // cut at its body cap on purpose
    bool closes = false;               // its head closed the connection
    bool leftover = false;             // bytes past its end (last chunk, declared length) in that read
    bool began = false;                // a byte of its answer came
    bool died = false;                 // it died on a kept connection before its answer began
    double first_byte = 0;             // seconds from the request out to the answer's first byte
    double handshake = 0;              // seconds its new connection took to be made (TCP and TLS)
    std::optional<double> keep_alive;  // its server's Keep-Alive timeout
  };
  enum class Step {
    kStands,    // the answer is its request's, as far as can be told now
    kAskAgain,  // its kept connection turned out of step under it: replaced
  };
  struct Verdict {
    Step step = Step::kStands;
    long answer = 0;  // its number while it is in doubt (a later answer on a kept connection)
    // Its kept connection ended with it, and nothing on the connection can
    // tell whether it is its request's (a late answer that closes its
    // connection leaves nothing behind it): its caller asks the same
    // request again on a new connection and tells compared() whether the
    // two answers agree. Until then its connection's answers stay in doubt.
    bool compare = false;
  };
  Verdict after(Turn& t, const Ended& e);
  // What asking an answer's request again on a new connection showed (see
  // Verdict::compare): the answers agreed, or they differ, and its
  // connection was out of step (its answers are named so).
  void compared(long answer, bool agree);
  // Whether this answer is waited on so (Verdict::compare, compared() not
  // told yet).
  bool comparing(long answer) const;
  // Whether last answers are to be compared at all (their caller asks
  // again and tells compared()); off unless set.
  void compare_last_answers(bool on) { compare_last_ = on; }
  // Whether every connection's first answer is numbered, as a later one is
  // (a page's: bytes nobody asked for that follow it take it back too);
  // off unless set.
  void number_first_answers(bool on) { number_first_all_ = on; }

  // What became of a connection's numbered answers.
  struct Finding {
    std::string key;
    std::vector<long> answers;
    bool out_of_step = false;
  };
  std::vector<Finding> take_findings();

  // Settles what the idle connections with answers in doubt show now (and
  // those that carried their last request and stayed quiet for a late
  // answer's time); whether any is left to watch.
  bool watch();
  // When a look over the connections may end: the last answer's time plus a
  // late answer's time (5 seconds from now at most), and, for a kept
  // connection that carried two answers or more and a page's answer since
  // the last look over ended (let_go_all), that answer's time plus the
  // longest its server took to begin one and half as long again (0.75 to 2
  // seconds): answers used at once were waited on as they came, so a run
  // of fetches after a look over that asked only those waits no second
  // time, and the wait after the last pages goes on beside them.
  double look_over_until() const;
  // One look over every idle connection: what each shows, or its quiet
  // past a late answer's time, settles it; whether answers in doubt are left.
  bool look();
  // Settles every connection held open for a late answer at once.
  void settle_all_held();
  // The end of a run of fetches: the answers that stood on connections
  // still open stand for good (named as standing now).
  void let_go_all();
  // Settles and shuts every idle connection.
  void close_idle();
  // Waits until the connections that gave these answers (number, connection)
  // show whether they are in step, for a late answer's time after their last
  // answer (5 seconds at most); whether the answers are in doubt.
  bool in_doubt(const std::string& key, const std::vector<std::pair<long, long>>& given);

  // Whether a connection of `key` could carry one more request now, beside
  // the `pending` requests that went for a free one and are not on one yet:
  // an HTTP/2 one (for a request asking for HTTP/2), or an idle HTTP/1.x one.
  bool free_connection(const std::string& key, bool wants_h2, int pending) const;
  // Whether an answer of `key` came on some connection (its TLS session is
  // in the cache for new connections to resume).
  bool answered(const std::string& key) const { return answered_keys_.contains(key); }
  // Whether a slip was seen on a connection of `key`.
  bool out_of_step(const std::string& key) const { return out_of_step_keys_.contains(key); }
  // The longest a request of `key` waited for its answer to begin (seconds).
  double slowest(const std::string& key) const;
  // How long after its last answer a late answer may still come on a
  // connection of `key`.
  double late_window(const std::string& key) const;
  // Whether a request whose answer is used at once (Client::request) gets
  // it sooner on a new connection than on a kept HTTP/1.x one of `key`: an
  // answer on a kept one is handed on after a late answer's time, a new
  // one's first after twice its making (0.15 s at least), and a new one
  // costs its making first (the last one made to `key`). So with a server
  // slow to begin its answers near by, not with one a long round trip away.
  bool sooner_on_a_new_connection(const std::string& key) const;

  // What waits on an idle connection's socket: nothing, bytes (of an answer
  // nobody asked for, or the start of one), a notice, or its end (the peer
  // closed it, or it is no socket).
  enum class Waiting { kNothing, kBytes, kNotice, kEnd };
  // Whether bytes read off an idle connection are a notice: whole TLS
  // records none of which can carry an answer, or a 408 (whatever its body;
  // nothing after it when it declares a length). Any other answer there is
  // one nobody asked for. `tls`: read as they came off a TLS connection
  // whose TLS layer is gone, where the rest of a short record that layer had
  // begun to read (a close_notify split between two segments) is one too.
  static bool notice(std::string_view bytes, bool tls = false);

 private:
  struct Socket;
  Socket* socket_of(const End& local, const End& peer);
  Socket* socket_by_id(long id);
  Socket* held_by_id(long id);
  Socket* kept_or_held(long id);
  Waiting waiting(Socket& s) const;
  bool quiet_past(const Socket& s) const;
  void settle(Socket& s, bool out_of_step);
  void let_go(Socket& s);
  void unprove(Socket& s);
  bool settle_held(bool now);
  bool sooner_than_round_trip(double first_byte, double rtt) const;
  bool may_compare(const std::string& key) const;

  long id_;
  std::function<double(int)> round_trip_;
  long last_socket_id_ = 0;
  long last_answer_ = 0;
  // The sockets of the connections libcurl keeps; those it closed while a
  // transfer was on them (that transfer's end tells why); those it closed
  // idle while a late answer may still come on them.
  std::vector<Socket> sockets_, closed_under_transfer_, held_open_;
  std::vector<Finding> findings_;
  std::set<std::string> out_of_step_keys_;
  // Per origin, the number of the last answer given when its last slip was
  // seen.
  std::map<std::string, long> slipped_at_;
  std::map<std::string, double> slowest_answers_;
  // Per origin, how long its last new connection took to be made.
  std::map<std::string, double> handshakes_;
  // Per origin, the longest idle after which a kept connection still
  // answered, and the shortest above it after which one had died: the idle
  // its connections survive lies between, and a connection is reused only
  // within the middle of the two (reuse_within), which each answer and
  // each death after an idle between them brings closer.
  struct IdleSeen {
    double survived = 0;
    std::optional<double> died;
    std::optional<double> reuse_within() const;
  };
  std::map<std::string, IdleSeen> idle_seen_;
  std::set<std::string> answered_keys_;
  // Per origin, the answers it gave and the comparisons asked for.
  std::map<std::string, long> answers_seen_, compares_asked_;
  bool compare_last_ = false;
  bool number_first_all_ = false;
  // By origin, the answers of its connections that ended with an answer
  // that closed them, neither proven nor disproven (unprove).
  std::map<std::string, std::vector<long>> unproven_;
};

}  // namespace core::http
