#include "vekra_checks/admission.h"

#include <algorithm>

namespace vekra_checks {

uint64_t page_bytes_estimate(int64_t body_bytes, bool rendered_copy) {
  // The body is held twice (as read and in the document's texts), the
  // document's nodes and the scan's rows take several times its bytes on
  // markup-dense pages, and every page holds some kilobytes of facts
  // whatever its size. Calibrated on a documentation crawl of pages up to
  // 6 MB (15 workers): with 8 bytes a body byte the peak rose 1.4 to 1.8 MB
  // for each MB of budget, so 12 makes an estimate's MB about one MB held.
  constexpr uint64_t PER_BODY_BYTE = 12;
  constexpr uint64_t PER_PAGE = 64 * 1024;
  const uint64_t body = static_cast<uint64_t>(std::max<int64_t>(body_bytes, 0));
  return PER_PAGE + body * PER_BODY_BYTE * (rendered_copy ? 2 : 1);
}

PageAdmission::PageAdmission(std::vector<uint64_t> cost, uint64_t budget, size_t window)
    : cost_(std::move(cost)), budget_(budget), window_(std::max<size_t>(window, 1)) {}

bool PageAdmission::can_start() const {
  if (next_ >= cost_.size() || next_ >= committed_ + window_) return false;
  const uint64_t c = cost_[next_];
  // With nothing held any page starts, so the pass always moves on.
  return held_ == 0 || (c <= budget_ && held_ <= budget_ - c);
}

std::optional<size_t> PageAdmission::start() {
  if (!can_start()) return std::nullopt;
  held_ += cost_[next_];
  return next_++;
}

void PageAdmission::committed(size_t upto) { committed_ = std::max(committed_, upto); }

void PageAdmission::release(size_t page) {
  if (page < cost_.size()) held_ -= std::min(held_, cost_[page]);
}

}  // namespace vekra_checks
