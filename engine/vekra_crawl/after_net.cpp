/*
 * Pauses the calling thread and reduces a Content-Type value to its bare media type.
 */
#include "vekra_crawl/after_net.h"

#include <chrono>
#include <thread>

#include "core/text.h"

namespace vekra_crawl {

void sleep_seconds(double s) {
  if (s > 0) std::this_thread::sleep_for(std::chrono::duration<double>(s));
}

std::string media_type(const std::string& content_type, bool lower) {
  // With no ';' find gives npos, so substr keeps the whole value.
  const std::string t = core::text::strip(content_type.substr(0, content_type.find(';')));
  return lower ? core::text::lower(t) : t;
}

}  // namespace vekra_crawl
