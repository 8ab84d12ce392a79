#include "vekra_crawl/after_net.h"

#include <chrono>
#include <thread>

#include "core/text.h"

namespace vekra_crawl {

void sleep_seconds(double s) {
  if (s > 0) std::this_thread::sleep_for(std::chrono::duration<double>(s));
}

}  // namespace vekra_crawl
