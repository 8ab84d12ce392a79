// What the site look-ups share about requests: sending through the Net's
// prepare, the failure kinds, the page text of a body, the pace between
// requests of one run. Only the files of this folder include it.
#pragma once

#include <string>
#include <string_view>

#include "app/bridge/lookups/site_lookups.h"
#include "core/errors.h"
#include "core/http.h"

namespace bridge::lookups {

// Sends the request through net.prepare.
core::http::Response send(const Net& net, core::http::Request req);

// A read or connect time-out.
bool timed_out(const core::Error& e);
// The first line of a failure's message, cut to 160 characters; "no answer"
// when it is empty.
std::string first_line(std::string_view message);

// The body as text: decoded with the charset of the Content-Type when it
// names one, else as UTF-8; undecodable bytes become U+FFFD.
std::string body_text(std::string_view body, std::string_view content_type);
// UTF-8 with bad sequences replaced, without a copy's worth of work when it
// is valid already.
std::string utf8_text(std::string_view bytes);
std::string utf8_text(std::string&& bytes);

// Starts of the requests of one run at least 1 / MAX_RPS seconds apart.
class Pace {
 public:
  // Waits as long as needed, then notes the start; returns the start time.
  double next();

 private:
  double last_ = 0;
};

// The headers as (name, value) pairs for the platform detection.
std::vector<std::pair<std::string, std::string>> header_pairs(const core::http::Headers& h);

}  // namespace bridge::lookups
