// An answer's head as the HTTP clients read it, line by line as libcurl
// hands the lines over: the status line and fields, the end of the head,
// the Content-Length checks, the declared length the body plan caps, the
// keep-or-close choice of the connection, and the media type and charset
// of its Content-Type. The input is the raw answer; what follows the head
// is its body and is not read here.
#include <string>
#include <string_view>

#include "core/charset.h"
#include "core/http.h"
#include "core/text.h"
#include "fuzz.h"

namespace http = core::http;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::string_view rest = fuzz::bytes(data, size);
  http::HeadState head;
  bool ended = false;
  while (!rest.empty() && !ended) {
    const std::size_t nl = rest.find('\n');
    const std::string_view line = rest.substr(0, nl == std::string_view::npos ? rest.size() : nl + 1);
    rest.remove_prefix(line.size());
    switch (http::read_head_line(head, line)) {
      case http::HeadLine::kStatus:
        fuzz::check(head.headers.empty() && !head.headers_done, "a status line kept fields or an ended head");
        fuzz::check(!head.http11 || head.http1, "HTTP/1.1 not counted as HTTP/1");
        break;
      case http::HeadLine::kEnd:
        fuzz::check(head.headers_done && head.status >= 200, "a head ended before a final status");
        ended = true;
        break;
      case http::HeadLine::kField:
        fuzz::check(!head.headers.empty() && !head.headers.back().name.empty(), "a field without a name");
        fuzz::check(head.headers.back().name.find(':') == std::string::npos, "a field name holding a colon");
        break;
      case http::HeadLine::kIgnored: break;
    }
  }
  bool lengths_agree = false;
  fuzz::guarded([&] {
    http::check_length_fields(head.headers, "http://fuzz.test/");
    lengths_agree = true;
  });
  const auto declared = http::declared_length(head.headers);
  const http::Headers fields(head.headers);
  const bool coded = fields.has("transfer-encoding");
  if (lengths_agree && !coded && declared) {
    // Every length item agrees, so the first field's number is the length.
    const std::string first = core::text::strip(fields.get("content-length").value_or(""));
    fuzz::check(first.find_first_not_of("0123456789, \t") == std::string::npos, "a length that is no number passed",
                first);
  }
  for (bool head_request : {false, true}) {
    if (!http::keeps_connection(head, head_request)) continue;
    fuzz::check(ended && head.http11, "a connection kept after an unended or non-1.1 head");
    fuzz::check(!(coded && fields.has("content-length")), "a connection kept after two framings");
    if (!head_request && !coded && head.status != 204 && head.status != 304)
      fuzz::check(declared.has_value(), "a connection kept after a body without a length");
  }
  const std::string type = fields.get("content-type").value_or("");
  fuzz::guarded([&] { http::media_type(type); });
  fuzz::guarded([&] { core::charset::content_type_codec(type); });
  return 0;
}
