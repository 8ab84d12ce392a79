// Stream over a document held whole: the records moved out of the head into
// lists of their own.
#include "vekra_pack/stream.h"

#include <utility>
#include <vector>

#include "vekra_pack/vekra_pack.h"

namespace vekra_pack {

struct Stream::Source {
  Json head;
  bool pages = false, findings = false;
  std::vector<Json> page_list, finding_list;
  std::vector<std::function<void(Json&)>> steps;
};

namespace {
// The array under `key` moved out, an empty array left in its place.
bool take(Json& head, const char* key, std::vector<Json>& into) {
  if (!head.is_object()) return false;
  auto it = head.find(key);
  if (it == head.end()) return false;
  if (it->is_array()) {
    into.reserve(it->size());
    for (Json& v : *it) into.push_back(std::move(v));
    *it = Json::array();
    return true;
  }
  return false;
}
}  // namespace

Stream::Stream(std::unique_ptr<Source> src) : src_(std::move(src)) {}
Stream::Stream(Stream&&) noexcept = default;
Stream& Stream::operator=(Stream&&) noexcept = default;
Stream::~Stream() = default;

Stream Stream::of(Json doc) {
  auto s = std::make_unique<Source>();
  s->head = std::move(doc);
  s->pages = take(s->head, "pages", s->page_list);
  s->findings = take(s->head, "findings", s->finding_list);
  return Stream(std::move(s));
}

Stream Stream::open(const std::string& run) { return of(pack_document(run)); }

const Json& Stream::head() const { return src_->head; }
Json& Stream::edit_head() { return src_->head; }
void Stream::on_page(std::function<void(Json&)> step) { src_->steps.push_back(std::move(step)); }
bool Stream::has_pages() const { return src_->pages; }
bool Stream::has_findings() const { return src_->findings; }
std::int64_t Stream::page_count() const { return static_cast<std::int64_t>(src_->page_list.size()); }
std::int64_t Stream::finding_count() const { return static_cast<std::int64_t>(src_->finding_list.size()); }

void Stream::each_page(const std::function<void(const Json&)>& fn) const {
  for (const Json& p : src_->page_list) {
    if (src_->steps.empty()) {
      fn(p);
      continue;
    }
    Json copy = p;
    for (const auto& step : src_->steps) step(copy);
    fn(copy);
  }
}

void Stream::each_finding(const std::function<void(const Json&)>& fn) const {
  for (const Json& f : src_->finding_list) fn(f);
}

Json Stream::whole() const {
  Json d = src_->head;
  if (src_->pages) {
    Json pages = Json::array();
    each_page([&](const Json& p) { pages.push_back(p); });
    d["pages"] = std::move(pages);
  }
  if (src_->findings) d["findings"] = Json(src_->finding_list);
  return d;
}

void Stream::write_compact(const std::function<void(std::string&&)>& emit, std::size_t piece) const {
  core::json::dumps_compact_pieces(whole(), piece, emit);
}

}  // namespace vekra_pack
