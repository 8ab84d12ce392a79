// The ledger of kept connections on its own: real loopback TCP connections
// (no HTTP server, no crawl), the events a client would report fed in by
// hand, and the verdicts it gives: what stands, what is asked again, what is
// in doubt and how it settles, what is a notice, and the reuse limits.
#include "core/http_ledger.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/time.h"

namespace http = core::http;
using Ledger = http::Ledger;

namespace {

// A connected pair of loopback TCP sockets: ours (the client's) and
// theirs (the server's end, written to by the test).
struct Pair {
  int ours = -1, theirs = -1;
  bool ours_closed = false;  // handed to the ledger, or closed
  Ledger::End local, peer;
  Pair() {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    EXPECT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(::listen(listener, 1), 0);
    EXPECT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len), 0);
    ours = ::socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_EQ(::connect(ours, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    theirs = ::accept(listener, nullptr, nullptr);
    ::close(listener);
    sockaddr_in l{};
    len = sizeof l;
    ::getsockname(ours, reinterpret_cast<sockaddr*>(&l), &len);
    local = {"127.0.0.1", ntohs(l.sin_port)};
    peer = {"127.0.0.1", ntohs(a.sin_port)};
  }
  ~Pair() {
    if (ours >= 0 && !ours_closed) ::close(ours);
    if (theirs >= 0) ::close(theirs);
  }
  Pair(const Pair&) = delete;
  Pair& operator=(const Pair&) = delete;
  void send(const std::string& bytes) const {
    ASSERT_EQ(::send(theirs, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
  }
};

const std::string KEY = "http://site.test:80 h1";

// Until the bytes sent on loopback are there to be read on our end.
void arrived(const Pair& p) {
  for (int i = 0; i < 500; ++i) {
    char c;
    if (::recv(p.ours, &c, 1, MSG_PEEK | MSG_DONTWAIT) != -1) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// One step of a case.
struct Event {
  enum Kind {
    kAsk,     // a request looks at the connection before it goes out
    kAnswer,  // its transfer ends with a whole HTTP/1.1 answer
    kSend,    // the server writes bytes
    kClose,   // the server closes its end
    kSleep,   // time passes
    kDrop,    // libcurl closes the socket under the transfer
    kLook,    // the connections are looked over (a run's end)
    kGlance,  // one look over the connections, within the run's end wait
    kReset,   // the server resets the connection
    kAgree,   // the last answer's request, asked again to compare, agreed
    kDiffer,  // ... differed
  } kind = kAsk;
  std::string bytes;   // kSend
  double seconds = 0;  // kSleep
  // kAsk: whether the request is refused the connection.
  bool refused = false;
  // kAnswer: the transfer's report, and whether it is asked again and
  // whether the answer is numbered (in doubt for now).
  bool leftover = false;
  bool closes = false;
  bool died = false;
  double first_byte = 0.025;
  std::optional<double> keep_alive;
  bool again = false;
  bool numbered = false;
  bool compare = false;  // it is to be asked again to compare
};

Event ev(Event::Kind kind) {
  Event e;
  e.kind = kind;
  return e;
}
Event ask(bool refused = false) {
  Event e = ev(Event::kAsk);
  e.refused = refused;
  return e;
}
Event answer(bool numbered, bool again = false) {
  Event e = ev(Event::kAnswer);
  e.numbered = numbered;
  e.again = again;
  return e;
}
Event send(std::string bytes) {
  Event e = ev(Event::kSend);
  e.bytes = std::move(bytes);
  return e;
}
Event sleep_for(double s) {
  Event e = ev(Event::kSleep);
  e.seconds = s;
  return e;
}
Event look() { return ev(Event::kLook); }
Event glance() { return ev(Event::kGlance); }

std::string whole(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Runs a case's events on one connection; what the ledger found.
struct Found {
  long standing = 0, in_doubt = 0;
  bool out_of_step = false;
};
Found play(Ledger& ledger, Pair& pair, const std::vector<Event>& events) {
  Found run;
  ledger.opened(pair.ours);
  Ledger::Turn turn;
  turn.key = KEY;
  int asked = 0;
  bool reused = false;
  long last = 0;  // the last numbered answer
  int step = 0;
  for (const Event& e : events) {
    SCOPED_TRACE("event " + std::to_string(step++));
    switch (e.kind) {
      case Event::kAsk: {
        turn.on_it = false;
        reused = asked++ > 0;
        const Ledger::Go go = ledger.before(turn, pair.local, pair.peer, !reused);
        EXPECT_EQ(go.refused, e.refused);
        if (!go.refused) ledger.head(turn, true);
        break;
      }
      case Event::kAnswer: {
        Ledger::Ended end;
        end.reused = reused;
        // A request that died on its kept connection got no answer.
        end.ok = end.head_done = end.http1 = end.began = !e.died;
        end.leftover = e.leftover;
        end.closes = e.closes;
        end.died = e.died;
        end.first_byte = e.first_byte;
        end.keep_alive = e.keep_alive;
        const Ledger::Verdict v = ledger.after(turn, end);
        EXPECT_EQ(v.step == Ledger::Step::kAskAgain, e.again);
        EXPECT_EQ(v.answer != 0, e.numbered);
        EXPECT_EQ(v.compare, e.compare);
        if (v.answer) last = v.answer;
        break;
      }
      case Event::kReset: {
        linger l{1, 0};
        ::setsockopt(pair.theirs, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        ::close(pair.theirs);
        pair.theirs = -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        break;
      }
      case Event::kAgree:
      case Event::kDiffer:
        ledger.compared(last, e.kind == Event::kAgree);
        break;
      case Event::kSend:
        pair.send(e.bytes);
        arrived(pair);
        break;
      case Event::kClose:
        ::shutdown(pair.theirs, SHUT_WR);
        arrived(pair);
        break;
      case Event::kDrop:
        // Held open by the ledger, which closes it itself; else closed as
        // libcurl's close callback does.
        if (!ledger.closed(pair.ours)) ::close(pair.ours);
        pair.ours_closed = true;
        break;
      case Event::kSleep:
        std::this_thread::sleep_for(std::chrono::duration<double>(e.seconds));
        break;
      case Event::kLook:
        while (ledger.look()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ledger.settle_all_held();
        break;
      case Event::kGlance:
        ledger.look();
        break;
    }
  }
  // The run ends: what stood stands for good.
  ledger.let_go_all();
  for (const Ledger::Finding& f : ledger.take_findings()) {
    EXPECT_EQ(f.key, KEY);
    (f.out_of_step ? run.in_doubt : run.standing) += static_cast<long>(f.answers.size());
  }
  run.out_of_step = ledger.out_of_step(KEY);
  return run;
}

}  // namespace

TEST(HttpLedger, EventsOnAKeptConnectionGiveTheirVerdicts) {
  const std::string close_notify("\x15\x03\x03\x00\x02\x01\x00", 7);
  const std::string timeout = "HTTP/1.1 408 Request Timeout\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
  Event early = answer(false, true);
  early.first_byte = 0.001;
  Event early_but_past_half = answer(false, true);
  early_but_past_half.first_byte = 0.015;
  Event in_time = answer(true);
  in_time.first_byte = 0.03;
  Event chunked_leftover = answer(false, true);
  chunked_leftover.leftover = true;
  Event closing = answer(false);
  closing.closes = true;
  // A kept connection's last answer: numbered, to be asked again to compare.
  Event closing_last = closing;
  closing_last.numbered = closing_last.compare = true;
  Event again = answer(false, true);
  Event closing_stray = closing;
  closing_stray.again = true;
  struct Case {
    const char* name;
    std::vector<Event> events;
    long standing, in_doubt;
    bool out_of_step;
  };
  const Case cases[] = {
      {"a clean run, then the server's close: every later answer stands",
       {ask(), answer(false), ask(), answer(true), ask(), answer(true), ev(Event::kClose), look()},
       2,
       0,
       false},
      {"a clean run looked over once a late answer's time passed: its answers stand",
       {ask(), answer(false), ask(), answer(true), sleep_for(0.1), look()},
       1,
       0,
       false},
      {"bytes past an answer's end: it is asked again, the answers before it in doubt",
       {ask(), answer(false), ask(), answer(true), ask(), send(whole("stray")), answer(false, true)},
       0,
       1,
       true},
      {"bytes while idle: the next request is refused, the answers in doubt",
       {ask(), answer(false), ask(), answer(true), send(whole("stray")), ask(true)},
       0,
       1,
       true},
      {"bytes while idle found by a look over",
       {ask(), answer(false), ask(), answer(true), send(whole("stray")), look()},
       0,
       1,
       true},
      {"a 408 while idle is a notice: refused, nothing in doubt",
       {ask(), answer(false), ask(), answer(true), send(timeout), ask(true), look()},
       1,
       0,
       false},
      {"a TLS close_notify while idle is a notice",
       {ask(), answer(false), ask(), answer(true), send(close_notify), ask(true), look()},
       1,
       0,
       false},
      {"a close while idle: refused, the answers stand",
       {ask(), answer(false), ask(), answer(true), ev(Event::kClose), ask(true), look()},
       1,
       0,
       false},
      {"an answer whose first byte came sooner than the round trip allows",
       {ask(), answer(false), ask(), answer(true), ask(), early},
       0,
       1,
       true},
      {"an answer that began past half the round trip but within it",
       {ask(), answer(false), ask(), answer(true), ask(), early_but_past_half},
       0,
       1,
       true},
      {"bytes on a new connection before its first request: refused, out of step",
       {send(whole("spoken first")), ask(true)},
       0,
       0,
       true},
      {"a 408 on a new connection before its first request is no notice",
       {send(timeout), ask(true)},
       0,
       0,
       true},
      {"bytes after the answers stood, within the run's end wait: they are taken back",
       {ask(), answer(false), ask(), answer(true), sleep_for(0.1), glance(), send(whole("late")), glance()},
       0,
       1,
       true},
      {"a 200 saying Connection: close while idle past a late answer's time is a slip",
       {ask(), answer(false), ask(), answer(true), sleep_for(0.1),
        send("HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 2\r\n\r\nok"), ask(true)},
       0,
       1,
       true},
      {"a 408 whose body ends at the close, while idle, is a notice",
       {ask(), answer(false), ask(), answer(true),
        send("HTTP/1.1 408 Request Timeout\r\nConnection: close\r\n\r\n<html>timeout</html>"), ev(Event::kClose),
        ask(true), look()},
       1,
       0,
       false},
      {"an answer that began within the round trip stands",
       {ask(), answer(false), ask(), in_time, look()},
       1,
       0,
       false},
      {"bytes after a chunked answer's last chunk in its read",
       {ask(), answer(false), ask(), answer(true), ask(), chunked_leftover},
       0,
       1,
       true},
      {"a first answer with bytes past its end is no other request's",
       {ask(), send(whole("stray")), answer(false), ask(true)},
       0,
       0,
       true},
      {"a first answer that closes stands, nothing asked again",
       {ask(), closing},
       0,
       0,
       false},
      {"a kept connection's last answer, asked again, agrees: it stands with the ones before",
       {ask(), answer(false), ask(), answer(true), ask(), closing_last, ev(Event::kAgree), look()},
       2,
       0,
       false},
      {"a kept connection's last answer, asked again, differs: its connection was out of step",
       {ask(), answer(false), ask(), answer(true), ask(), closing_last, ev(Event::kDiffer), look()},
       0,
       2,
       true},
      {"libcurl closes under a last answer: held while it is compared, then all stand",
       {ask(), answer(false), ask(), answer(true), ask(), ev(Event::kDrop), closing_last, sleep_for(0.1), glance(),
        ev(Event::kAgree), look()},
       2,
       0,
       false},
      {"a reset after a last answer that agreed accuses nothing",
       {ask(), answer(false), ask(), answer(true), ask(), ev(Event::kDrop), closing_last, ev(Event::kReset),
        ev(Event::kAgree), look()},
       2,
       0,
       false},
      {"bytes behind a last answer being compared: out of step whatever it shows",
       {ask(), answer(false), ask(), answer(true), ask(), ev(Event::kDrop), closing_last, send(whole("late")),
        glance(), ev(Event::kAgree), look()},
       0,
       2,
       true},
      {"libcurl closes under an answer with bytes past it: asked again",
       {ask(), answer(false), ask(), answer(true), ask(), send(whole("stray")), ev(Event::kDrop), again},
       0,
       1,
       true},
      {"an answer that closes with bytes past it is judged like any other",
       {ask(), answer(false), ask(), answer(true), ask(), send(whole("stray")), closing_stray},
       0,
       1,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A round trip of 20 ms, for the judgement of how soon answers begin.
    Ledger ledger([](int) { return 0.02; });
    ledger.compare_last_answers(true);
    Pair pair;
    const Found run = play(ledger, pair, c.events);
    EXPECT_EQ(run.standing, c.standing);
    EXPECT_EQ(run.in_doubt, c.in_doubt);
    EXPECT_EQ(run.out_of_step, c.out_of_step);
  }
}

// With every first answer numbered (a crawl's pages), bytes nobody asked
// for behind a connection's first answer take that answer back too; a
// quiet first answer stands.
TEST(HttpLedger, APagesFirstAnswerFollowedByUnaskedBytesIsInDoubt) {
  struct Case {
    const char* name;
    std::vector<Event> events;
    long standing, in_doubt;
    bool out_of_step;
  };
  const Case cases[] = {
      {"its own answer comes behind it while idle", {ask(), answer(true), send(whole("own")), look()}, 0, 1, true},
      {"found as the next request would go out",
       {ask(), answer(true), send(whole("own")), ask(true)},
       0,
       1,
       true},
      {"nothing behind it", {ask(), answer(true), ask(), answer(true), sleep_for(0.1), look()}, 2, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ledger ledger([](int) { return 0.02; });
    ledger.compare_last_answers(true);
    ledger.number_first_answers(true);
    Pair pair;
    const Found run = play(ledger, pair, c.events);
    EXPECT_EQ(run.standing, c.standing);
    EXPECT_EQ(run.in_doubt, c.in_doubt);
    EXPECT_EQ(run.out_of_step, c.out_of_step);
  }
}

// A sound origin whose kept connections each end with an answer that
// closes them: the first few last answers are asked again to compare, and
// past those at most a twentieth of its answers; the others stand at once.
TEST(HttpLedger, ASoundOriginsLastAnswersAreComparedAFewTimesAndAtMostATwentiethOfItsAnswers) {
  constexpr int CONNECTIONS = 40;
  Ledger ledger([](int) { return 0.0; });
  ledger.compare_last_answers(true);
  std::vector<std::unique_ptr<Pair>> pairs;
  int compared = 0;
  for (int i = 0; i < CONNECTIONS; ++i) {
    Pair& pair = *pairs.emplace_back(std::make_unique<Pair>());
    ledger.opened(pair.ours);
    Ledger::Turn turn;
    turn.key = KEY;
    for (int k = 0; k < 2; ++k) {
      turn.on_it = false;
      ASSERT_FALSE(ledger.before(turn, pair.local, pair.peer, k == 0).refused);
      ledger.head(turn, true);
      Ledger::Ended end;
      end.reused = k > 0;
      end.ok = end.head_done = end.http1 = end.began = true;
      end.closes = k > 0;
      end.first_byte = 0.001;
      const Ledger::Verdict v = ledger.after(turn, end);
      if (v.compare) {
        ++compared;
        ledger.compared(v.answer, true);
      }
    }
  }
  EXPECT_GE(compared, 3);
  EXPECT_LE(compared, 3 + (2 * CONNECTIONS) / 20 + 1);
  ledger.let_go_all();
  for (const Ledger::Finding& f : ledger.take_findings()) EXPECT_FALSE(f.out_of_step);
  EXPECT_FALSE(ledger.out_of_step(KEY));
}

// The end of a run of fetches waits for a late answer on a kept connection
// that carried two answers or more, however quick its server was (at least
// 0.75 s after its last answer), and not on one that carried one; nor on
// one whose answers since the last look over were all used at once
// (robots.txt, a sitemap: each waited on as it came), so a run after a
// look over that asked only those waits no second time.
TEST(HttpLedger, TheEndOfARunWaitsOnConnectionsThatCarriedTwoAnswers) {
  struct Case {
    const char* name;
    int pages;    // answers of pages first
    bool looked;  // then a look over ended
    int at_once;  // then answers used at once
    double wait_at_least, wait_at_most;
    double first_byte = 0.001;  // how long each answer took to begin
  } cases[] = {
      {"one answer", 1, false, 0, 0, 0.05},
      {"two answers", 2, false, 0, 0.7, 0.8},
      {"five answers", 5, false, 0, 0.7, 0.8},
      {"two answers used at once", 0, false, 2, 0, 0.1},
      {"two pages, then an answer used at once", 2, false, 1, 0.7, 0.8},
      {"two pages, a look over, then an answer used at once", 2, true, 1, 0, 0.1},
      {"two pages, a look over, then a page", 3, true, 0, 0.7, 0.8},
      // A first answer used at once was waited on as it came for a first
      // answer's time, not a late answer's: the look over waits no longer.
      {"a slow server's answer used at once, its connection's first", 0, false, 1, 0.1, 0.2, 0.3},
      {"a slow server's two answers used at once", 0, false, 2, 0.45, 0.55, 0.3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ledger ledger([](int) { return 0.0; });
    Pair pair;
    ledger.opened(pair.ours);
    Ledger::Turn turn;
    turn.key = KEY;
    const int before_look = c.looked && c.at_once == 0 ? c.pages - 1 : c.pages;
    for (int i = 0; i < c.pages + c.at_once; ++i) {
      if (c.looked && i == before_look) ledger.let_go_all();
      turn.on_it = false;
      turn.number_first = i >= c.pages;
      ASSERT_FALSE(ledger.before(turn, pair.local, pair.peer, i == 0).refused);
      ledger.head(turn, true);
      Ledger::Ended end;
      end.reused = i > 0;
      end.ok = end.head_done = end.http1 = end.began = true;
      end.first_byte = c.first_byte;
      ledger.after(turn, end);
    }
    const double now = core::time::monotonic();
    const double wait = ledger.look_over_until() - now;
    EXPECT_GE(wait, c.wait_at_least);
    EXPECT_LE(wait, c.wait_at_most);
  }
}

// A request whose answer is used at once waits a late answer's time on a
// kept HTTP/1.x connection, twice a new one's making on a new one: it takes
// a new one where that is the sooner, which is for a server slow to begin
// its answers near by, never for one a long round trip away or over HTTP/2.
TEST(HttpLedger, AnAnswerUsedAtOnceGoesOnANewConnectionWhereItsWaitIsTheShorter) {
  struct Case {
    const char* name;
    double first_byte;  // the slowest start of an answer seen
    double handshake;   // how long the connection took to be made
    bool http1;
    bool answered;  // the connection carried an answer
    bool sooner;
  } cases[] = {
      {"a slow server near by", 0.3, 0.001, true, true, true},
      {"a fast server near by", 0.001, 0.001, true, true, false},
      {"a slow server far away", 0.3, 0.2, true, true, false},
      {"a very slow server far away", 1.0, 0.2, true, true, true},
      {"a slow server over HTTP/2", 0.3, 0.001, false, true, false},
      {"no connection answered yet", 0.3, 0.001, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ledger ledger([](int) { return 0.0; });
    Pair pair;
    ledger.opened(pair.ours);
    Ledger::Turn turn;
    turn.key = KEY;
    if (c.answered) {
      ASSERT_FALSE(ledger.before(turn, pair.local, pair.peer, true).refused);
      ledger.head(turn, c.http1);
      Ledger::Ended end;
      end.ok = end.head_done = end.began = true;
      end.http1 = c.http1;
      end.first_byte = c.first_byte;
      end.handshake = c.handshake;
      ledger.after(turn, end);
    }
    EXPECT_EQ(ledger.sooner_on_a_new_connection(KEY), c.sooner);
  }
}

// A kept connection carries at most kMaxAnswers requests: the next one is
// refused it, and the answers it gave stand once a late answer's time
// passed with nothing on it.
TEST(HttpLedger, AConnectionCarriesAtMostItsCapOfRequests) {
  Ledger ledger;
  Pair pair;
  std::vector<Event> events;
  for (long i = 0; i < Ledger::kMaxAnswers; ++i) {
    events.push_back(ask());
    events.push_back(answer(i > 0));
  }
  events.push_back(ask(true));
  const Found run = play(ledger, pair, events);
  EXPECT_EQ(run.in_doubt, 0);
  EXPECT_EQ(run.standing, 0);  // not settled yet: a late answer may still come
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  while (ledger.watch()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  long standing = 0;
  for (const Ledger::Finding& f : ledger.take_findings()) {
    EXPECT_FALSE(f.out_of_step);
    standing += static_cast<long>(f.answers.size());
  }
  EXPECT_EQ(standing, Ledger::kMaxAnswers - 1);
}

// Idle limits: a connection idle past its server's Keep-Alive timeout is
// not reused; once a request died on a connection that had sat idle longer
// than any idle seen to survive, the origin's connections are reused only
// within the middle of the idle that survived and the one that died, which
// an answer after a longer idle than any before raises again.
TEST(HttpLedger, ADeathAfterAnIdleBoundsTheIdleAfterWhichConnectionsAreReused) {
  {
    SCOPED_TRACE("past its server's Keep-Alive timeout");
    Ledger ledger;
    Pair pair;
    Event kept = answer(false);
    kept.keep_alive = 0.05;
    play(ledger, pair, {ask(), kept, sleep_for(0.2), ask(true)});
  }
  {
    SCOPED_TRACE("a death after 0.4 s idle");
    Ledger ledger;
    Pair first, second, third;
    Event died = answer(false);
    died.died = true;
    play(ledger, first, {ask(), answer(false), sleep_for(0.4), ask(), died});
    // Within 0.2 s of idle: reused; past it: refused.
    play(ledger, second, {ask(), answer(false), ask(), answer(true)});
    play(ledger, third, {ask(), answer(false), sleep_for(1.0), ask(true)});
  }
  {
    SCOPED_TRACE("a death after 2 s idle, then an answer after 0.8 s");
    Ledger ledger;
    Pair first, second, third, fourth;
    Event died = answer(false);
    died.died = true;
    play(ledger, first, {ask(), answer(false), sleep_for(2.0), ask(), died});
    // Within 1 s: reused, and it survives 0.8 s, so the bound is 1.4 s.
    play(ledger, second, {ask(), answer(false), sleep_for(0.8), ask(), answer(true)});
    play(ledger, third, {ask(), answer(false), sleep_for(1.2), ask(), answer(true)});
    play(ledger, fourth, {ask(), answer(false), sleep_for(1.8), ask(true)});
  }
}

// A connection this ledger did not make (another client's, on the same
// loop) carries none of its requests, and a slip there is not its own.
TEST(HttpLedger, AConnectionAnotherLedgerMadeIsRefused) {
  Ledger mine, other;
  Pair pair;
  other.opened(pair.ours);
  Ledger::Turn turn;
  turn.key = KEY;
  EXPECT_FALSE(other.before(turn, pair.local, pair.peer, true).refused);
  Ledger::Turn again;
  again.key = KEY;
  EXPECT_TRUE(mine.before(again, pair.local, pair.peer, false).refused);
  EXPECT_FALSE(mine.out_of_step(KEY));
}

TEST(HttpLedger, NoticesAreToldFromAnswers) {
  struct Case {
    const char* name;
    std::string bytes;
    bool notice;
    bool tls = false;  // read off a TLS connection whose TLS layer is gone
  };
  const Case cases[] = {
      // The rest of a close_notify whose first 13 bytes the TLS layer read
      // before libcurl closed the connection (nginx closing after its 10th
      // answer, behind 200 ms).
      {"the rest of a TLS record, off TLS", std::string("\x66\x3a\x42\x94\xe1\xb9\x55\x21\x8c\x65\x65", 11), true, true},
      {"the same bytes off a plain connection", std::string("\x66\x3a\x42\x94\xe1\xb9\x55\x21\x8c\x65\x65", 11), false},
      {"bytes too many for the rest of a short record, off TLS", std::string(30, 'x'), false, true},
      {"an answer's record off TLS", std::string("\x17\x03\x03\x00\x40", 5) + std::string(64, 'x'), false, true},
      {"TLS close_notify", std::string("\x15\x03\x03\x00\x02\x01\x00", 7), true},
      {"a short TLS 1.3 record", std::string("\x17\x03\x03\x00\x13", 5) + std::string(19, 'x'), true},
      {"a TLS record long enough for an answer", std::string("\x17\x03\x03\x00\x40", 5) + std::string(64, 'x'),
       false},
      {"a 408", "HTTP/1.1 408 Request Timeout\r\nContent-Length: 0\r\n\r\n", true},
      {"a 408 with more after it", "HTTP/1.1 408 Request Timeout\r\nContent-Length: 0\r\n\r\nHTTP/1.1", false},
      {"a 408 whose body ends at the close",
       "HTTP/1.1 408 Request Timeout\r\nConnection: close\r\n\r\n<html><body>Request Timeout</body></html>", true},
      {"a 408 whose body is still coming", "HTTP/1.1 408 Request Timeout\r\nContent-Length: 40\r\n\r\n<html>", true},
      {"a 408 whose head is still coming", "HTTP/1.0 408 Request Time-out\r\nContent-Ty", true},
      {"a status line still coming", "HTTP/1.1 40", false},
      {"a 200 that closes", "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 2\r\n\r\nok", false},
      {"a 503 that closes, its body to the close", "HTTP/1.1 503 Busy\r\nConnection: close\r\n\r\nbusy", false},
      {"a 200 that keeps", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Ledger::notice(c.bytes, c.tls), c.notice);
  }
}
