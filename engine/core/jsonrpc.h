// JSON-RPC 2.0 messages, one per line: the framing of the Model Context
// Protocol over standard input and output, shared by the agent server and
// the clients the engine runs. A message is one JSON object on one line
// (the writers escape every line end inside strings), ended by "\n".
//
//   parse    one received line into a request, a notification, a response
//            or a fault with the JSON-RPC error code that answers it
//   request, notification, result, error
//            the line that carries each (its "\n" included)
//   read_line
//            the next received line, at most a given number of bytes held:
//            a longer one is read to its end and dropped as it comes; a line
//            may end in "\n" or "\r\n", neither counted in the line
//
// Thread-safety: pure functions.
#pragma once

#include <istream>
#include <string>
#include <string_view>

#include "core/json.h"

namespace core::jsonrpc {

// The standard error codes.
inline constexpr int PARSE_ERROR = -32700;
inline constexpr int INVALID_REQUEST = -32600;
inline constexpr int METHOD_NOT_FOUND = -32601;
inline constexpr int INVALID_PARAMS = -32602;
inline constexpr int INTERNAL_ERROR = -32603;

struct Message {
  enum class Kind { Request, Notification, Response, Fault } kind = Kind::Fault;
  Json id;             // requests and responses (a string or a number; null when a fault has none)
  std::string method;  // requests and notifications
  Json params;         // requests and notifications: an object, an array or null when absent
  Json result;         // responses that succeeded
  Json error;          // responses that failed: {code, message, data?}
  int fault_code = 0;  // a fault: the code to answer with
  std::string fault;   // a fault: why the line is no message
};

// A blank line is a fault with code 0 (nothing to answer). Bytes that are
// not JSON give PARSE_ERROR; JSON that is no message gives INVALID_REQUEST
// with the id when one could be read. A batch (an array) is refused as an
// invalid request: the protocol over stdio sends single messages.
Message parse(std::string_view line);

// What read_line found.
enum class Read {
  Line,      // `line` holds the next line, without its "\n" or "\r\n" (a last line without one counts)
  TooLarge,  // the next line was longer than `limit` bytes (its line end not counted): read to its "\n"
             // and dropped, `line` empty
  End,       // nothing is left
};
// The ends of a line read_line dropped for its size: its first and last
// CUT_KEEP bytes (fewer where the line held fewer past the limit), where a
// message's id is written.
struct Cut {
  std::string head, tail;
};
inline constexpr size_t CUT_KEEP = 4096;
// Reads the next line of `in`, holding at most `limit` bytes of it at any
// time, so a line without an end costs no more memory than the limit. With
// `cut`, a line dropped for its size leaves its ends there.
Read read_line(std::istream& in, std::string& line, size_t limit, Cut* cut = nullptr);
// The id of the message whose line was dropped, when its ends show it: an
// "id" member of the top-level object found reading from the start, or the
// object's last member when it is "id" (as many clients write it); a
// string or an integer. Null when neither end shows one.
Json cut_id(const Cut& cut);

std::string request(const Json& id, std::string_view method, const Json& params);
std::string notification(std::string_view method, const Json& params);
std::string result(const Json& id, const Json& result);
std::string error(const Json& id, int code, std::string_view message, const Json& data = Json());

}  // namespace core::jsonrpc
