/*
 * Checks that parsing sorts lines into the right kinds, that written messages survive a round
 * trip, and that the reader keeps to its byte limit. A table of raw lines fixes the kind, fault
 * code and id expected from each. The reader runs over short texts in memory, then over a stream
 * that makes its bytes on demand, so one line can be 64 MiB long without being stored anywhere.
 */
#include "core/jsonrpc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <streambuf>
#include <utility>
#include <vector>

using core::Json;
using core::jsonrpc::Message;

TEST(JsonRpc, ParseTellsTheKindsAndTheFaults) {
  struct Case {
    const char* name;
    std::string line;
    Message::Kind kind;
    int code;
    // Compared for faults too: {"id":1,"method":"ping"} is refused for its missing version, yet
    // must still yield id 1 so the answer can name the request. A nullptr here stands for a null
    // id.
    Json id;
  };
  const Case cases[] = {
      {"request", R"({"jsonrpc":"2.0","id":7,"method":"ping"})", Message::Kind::Request, 0, 7},
      {"request with a text id", R"({"jsonrpc":"2.0","id":"a","method":"x","params":{}})", Message::Kind::Request, 0,
       "a"},
      {"notification", R"({"jsonrpc":"2.0","method":"notifications/initialized"})", Message::Kind::Notification, 0,
       nullptr},
      {"response", R"({"jsonrpc":"2.0","id":3,"result":{}})", Message::Kind::Response, 0, 3},
      {"error response", R"({"jsonrpc":"2.0","id":3,"error":{"code":1,"message":"m"}})", Message::Kind::Response, 0, 3},
      {"blank", "  \r", Message::Kind::Fault, 0, nullptr},
      {"not JSON", "{\"jsonrpc\":", Message::Kind::Fault, core::jsonrpc::PARSE_ERROR, nullptr},
      {"array", "[1]", Message::Kind::Fault, core::jsonrpc::INVALID_REQUEST, nullptr},
      {"no version", R"({"id":1,"method":"ping"})", Message::Kind::Fault, core::jsonrpc::INVALID_REQUEST, 1},
      {"method no text", R"({"jsonrpc":"2.0","id":2,"method":5})", Message::Kind::Fault, core::jsonrpc::INVALID_REQUEST,
       2},
      {"params a number", R"({"jsonrpc":"2.0","id":2,"method":"m","params":3})", Message::Kind::Fault,
       core::jsonrpc::INVALID_REQUEST, 2},
      {"id an object", R"({"jsonrpc":"2.0","id":{},"method":"m"})", Message::Kind::Fault,
       core::jsonrpc::INVALID_REQUEST, nullptr},
      {"neither", R"({"jsonrpc":"2.0","id":4})", Message::Kind::Fault, core::jsonrpc::INVALID_REQUEST, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Message m = core::jsonrpc::parse(c.line);
    EXPECT_EQ(m.kind, c.kind);
    EXPECT_EQ(m.fault_code, c.code);
    EXPECT_EQ(m.id, c.id);
  }
}

TEST(JsonRpc, WrittenLinesAreOneLineEachAndReadBack) {
  // The line break inside the text must leave the writer escaped, or the message would be split in
  // two; the two bytes after it are one UTF-8 character and must come back unchanged.
  const std::string r = core::jsonrpc::result(1, {{"text", "two\nlines \xc3\xa9"}});
  ASSERT_EQ(r.back(), '\n');
  EXPECT_EQ(r.find('\n'), r.size() - 1);
  const Message m = core::jsonrpc::parse(r);
  EXPECT_EQ(m.kind, Message::Kind::Response);
  EXPECT_EQ(m.result["text"], "two\nlines \xc3\xa9");
  const Message e = core::jsonrpc::parse(core::jsonrpc::error("x", -32601, "Method not found"));
  EXPECT_EQ(e.error["code"], -32601);
  EXPECT_EQ(e.id, "x");
  const Message n = core::jsonrpc::parse(core::jsonrpc::notification("notifications/progress", {{"progress", 1}}));
  EXPECT_EQ(n.kind, Message::Kind::Notification);
  EXPECT_EQ(n.params["progress"], 1);
  const Message q = core::jsonrpc::parse(core::jsonrpc::request(5, "ping", Json()));
  EXPECT_EQ(q.kind, Message::Kind::Request);
  EXPECT_TRUE(q.params.is_null());
}

namespace {

// A stream of `n` bytes of 'x', then a line end and "ok", made as it is
// read: a line far past the limit without the test holding it.
class Endless : public std::streambuf {
 public:
  explicit Endless(size_t n) : left_(n) {}

 protected:
  // Refills the buffer each time the reader has used it up: 64 MiB comes as 1024 blocks of 65536
  // bytes, then the three bytes of the tail, then end of file on every later call. The returned
  // byte is only shown, not consumed, as streambuf requires.
  int_type underflow() override {
    if (left_ > 0) {
      const size_t k = std::min(left_, sizeof buf_);
      std::fill(buf_, buf_ + k, 'x');
      left_ -= k;
      setg(buf_, buf_, buf_ + k);
      return traits_type::to_int_type(buf_[0]);
    }
    if (!tail_done_) {
      tail_done_ = true;
      // Three bytes, which leaves out the terminating NUL of TAIL.
      std::copy(TAIL, TAIL + 3, buf_);
      setg(buf_, buf_, buf_ + 3);
      return traits_type::to_int_type(buf_[0]);
    }
    return traits_type::eof();
  }

 private:
  static constexpr char TAIL[] = "\nok";
  size_t left_;
  bool tail_done_ = false;
  char buf_[65536];
};

}  // namespace

TEST(JsonRpc, ReadLineHoldsAtMostTheLimit) {
  using core::jsonrpc::Read;
  struct Case {
    const char* name;
    std::string text;
    // The expected outcome of successive calls, with what `line` must hold after each.
    std::vector<std::pair<Read, std::string>> reads;
  };
  // All rows run with a limit of 2. In "ab\r\n" the CR is a third byte but belongs to the line
  // end, so "ab" fits; in "ab\rc\n" the same CR turns out to be content, which makes four bytes
  // and drops the line.
  const Case cases[] = {
      {"lines at the limit", "ab\ncd", {{Read::Line, "ab"}, {Read::Line, "cd"}, {Read::End, ""}}},
      {"one byte past it", "abc\nd\n", {{Read::TooLarge, ""}, {Read::Line, "d"}, {Read::End, ""}}},
      {"a blank line", "\n", {{Read::Line, ""}, {Read::End, ""}}},
      {"nothing", "", {{Read::End, ""}}},
      {"a last line past it without an end", "a\nabc", {{Read::Line, "a"}, {Read::TooLarge, ""}, {Read::End, ""}}},
      {"lines at the limit ended by CR LF",
       "ab\r\ncd\r\n\r\n",
       {{Read::Line, "ab"}, {Read::Line, "cd"}, {Read::Line, ""}, {Read::End, ""}}},
      {"a CR past the limit that ends no line", "ab\rc\nd\n", {{Read::TooLarge, ""}, {Read::Line, "d"}}},
      {"one byte past it and CR LF", "abc\r\nd\n", {{Read::TooLarge, ""}, {Read::Line, "d"}}},
      {"a last line at the limit ended by a CR alone", "ab\r", {{Read::Line, "ab"}, {Read::End, ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::istringstream in(c.text);
    // Shared by all reads of a row, so text left over from an earlier line would show up after a
    // TooLarge or End.
    std::string line;
    for (const auto& [kind, text] : c.reads) {
      EXPECT_EQ(core::jsonrpc::read_line(in, line, 2), kind);
      EXPECT_EQ(line, text);
    }
  }
  // 64 MiB without a line end: dropped as it comes, never held.
  Endless source(64u << 20);
  std::istream in(&source);
  std::string line;
  EXPECT_EQ(core::jsonrpc::read_line(in, line, 1024), Read::TooLarge);
  // Capacity, not size: the dropped line leaves the string empty, but its capacity would still
  // betray a buffer that had grown with the input.
  EXPECT_LE(line.capacity(), 4096u);
  // Shows that dropping stopped right after the line end and left "ok" unread.
  EXPECT_EQ(core::jsonrpc::read_line(in, line, 1024), Read::Line);
  EXPECT_EQ(line, "ok");
  EXPECT_EQ(core::jsonrpc::read_line(in, line, 1024), Read::End);
}
