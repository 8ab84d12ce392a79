/*
 * Sends requests for the look-ups and turns the answers into text that is valid UTF-8 or decoded
 * by its declared charset. Failures of a request pass through send to the caller, who can sort
 * them with timed_out and shorten them with first_line. Pace keeps the time of its last call, so
 * one instance must be reused for its spacing to work.
 */
#include "app/bridge/lookups/net.h"

#include <chrono>
#include <thread>

#include "app/bridge/base/constants.h"
#include "core/text.h"
#include "core/time.h"
#include "vekra_crawl/vekra_crawl.h"

namespace bridge::lookups {

core::http::Response send(const Net& net, core::http::Request req) {
  if (net.prepare) net.prepare(req);
  return core::http::request(req);
}

bool timed_out(const core::Error& e) {
  return e.kind() == core::http::kind::kReadTimeout || e.kind() == core::http::kind::kConnectTimeout;
}

std::string first_line(std::string_view message) {
  const auto nl = message.find_first_of("\r\n");
  std::string line = core::text::cut(message.substr(0, nl), 160);
  return line.empty() ? "no answer" : line;
}

std::string utf8_text(std::string_view bytes) {
  if (core::text::is_utf8(bytes)) return std::string(bytes);
  return core::text::valid_utf8(bytes);
}

// Valid input is moved out rather than copied, which matters for large bodies.
std::string utf8_text(std::string&& bytes) {
  if (core::text::is_utf8(bytes)) return std::move(bytes);
  return core::text::valid_utf8(bytes);
}

// The label ends at the next ';' and loses its quotes. An unknown charset, or one that fails to
// decode, falls through to UTF-8.
std::string body_text(std::string_view body, std::string_view content_type) {
  const std::string ct = core::text::ascii_lower(content_type);
  const auto at = ct.find("charset=");
  if (at != std::string::npos) {
    std::string label = ct.substr(at + 8);
    label = label.substr(0, label.find(';'));
    label = core::text::strip(label, " \t\"'");
    if (const auto* codec = vekra_crawl::find_codec(label); codec && codec->name != "utf-8") {
      try {
        return vekra_crawl::decode_text(body, codec->name);
      } catch (const core::Error&) {
      }
    }
  }
  return utf8_text(body);
}

double Pace::next() {
  const double gap = 1.0 / bridge::MAX_RPS;
  const double wait = last_ + gap - core::time::now();
  if (last_ > 0 && wait > 0) std::this_thread::sleep_for(std::chrono::duration<double>(wait));
  last_ = core::time::now();
  return last_;
}

std::vector<std::pair<std::string, std::string>> header_pairs(const core::http::Headers& h) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& f : h) out.emplace_back(f.name, f.value);
  return out;
}

}  // namespace bridge::lookups
