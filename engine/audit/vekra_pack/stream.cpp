// The crawl pack as a stream: the head held whole, the records read from
// the crawl database pass after pass (or, for a document handed in whole,
// from lists of their own).
#include "vekra_pack/stream.h"

#include <utility>
#include <vector>

#include "vekra_pack/detail.h"
#include "vekra_pack/vekra_pack.h"

namespace vekra_pack {

struct Stream::Source {
  Json head;
  bool pages = false, findings = false;
  std::int64_t page_count = 0, finding_count = 0;
  std::unique_ptr<detail::Records> records;  // none: the lists below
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
// The page records the head already counts as left out.
std::int64_t head_count(const Json& head) {
  const auto it = head.find("pages_without_url");
  return it != head.end() && it->is_number_integer() ? it->get<std::int64_t>() : 0;
}
}  // namespace

std::int64_t Stream::pages_without_url() const { return src_->head.is_object() ? head_count(src_->head) : 0; }

Stream::Stream(std::unique_ptr<Source> src) : src_(std::move(src)) {}
Stream::Stream(Stream&&) noexcept = default;
Stream& Stream::operator=(Stream&&) noexcept = default;
Stream::~Stream() = default;

Stream Stream::of(Json doc) {
  auto s = std::make_unique<Source>();
  s->head = std::move(doc);
  s->pages = take(s->head, "pages", s->page_list);
  // As from a crawl's database: a page record without an address is left
  // out, and the head counts it.
  const auto no_url = std::erase_if(s->page_list, [](const Json& p) {
    const auto u = p.is_object() ? p.find("url") : p.end();
    return !p.is_object() || u == p.end() || !u->is_string();
  });
  if (no_url > 0 && s->head.is_object())
    s->head["pages_without_url"] = static_cast<std::int64_t>(no_url) + head_count(s->head);
  s->findings = take(s->head, "findings", s->finding_list);
  s->page_count = static_cast<std::int64_t>(s->page_list.size());
  s->finding_count = static_cast<std::int64_t>(s->finding_list.size());
  return Stream(std::move(s));
}

Stream Stream::open(const std::string& run, Inlinks inlinks) {
  detail::Opened o = detail::open_crawl(run, inlinks == Inlinks::counted);
  auto s = std::make_unique<Source>();
  s->head = std::move(o.head);
  s->pages = o.pages;
  s->findings = o.findings;
  s->page_count = o.page_count;
  s->finding_count = o.finding_count;
  s->records = std::move(o.records);
  return Stream(std::move(s));
}

const Json& Stream::head() const { return src_->head; }
Json& Stream::edit_head() { return src_->head; }
void Stream::on_page(std::function<void(Json&)> step) { src_->steps.push_back(std::move(step)); }
bool Stream::has_pages() const { return src_->pages; }
bool Stream::has_findings() const { return src_->findings; }
std::int64_t Stream::page_count() const { return src_->page_count; }
std::int64_t Stream::finding_count() const { return src_->finding_count; }

void Stream::each_page(const std::function<void(const Json&)>& fn) const {
  if (!src_->pages) return;
  if (src_->records) {
    src_->records->pages([&](Json& p) {
      for (const auto& step : src_->steps) step(p);
      fn(p);
    });
    return;
  }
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
  if (!src_->findings) return;
  if (src_->records) {
    src_->records->findings([&](Json& f) { fn(f); });
    return;
  }
  for (const Json& f : src_->finding_list) fn(f);
}

Json Stream::whole() const {
  Json d = src_->head;
  if (src_->pages) {
    Json pages = Json::array();
    pages.get_ref<Json::array_t&>().reserve(static_cast<size_t>(src_->page_count));
    each_page([&](const Json& p) { pages.push_back(p); });
    d["pages"] = std::move(pages);
  }
  if (src_->findings) {
    Json findings = Json::array();
    findings.get_ref<Json::array_t&>().reserve(static_cast<size_t>(src_->finding_count));
    each_finding([&](const Json& f) { findings.push_back(f); });
    d["findings"] = std::move(findings);
  }
  return d;
}

void Stream::write_text(const std::function<void(std::string&&)>& emit, Form form, std::size_t piece) const {
  if (!piece) piece = 1;
  const bool spaced = form == Form::spaced;
  const Json& head = src_->head;
  if (!head.is_object()) {
    if (spaced) emit(core::json::dumps(head));
    else core::json::dumps_compact_pieces(head, piece, emit);
    return;
  }
  const char* comma = spaced ? ", " : ",";
  const char* colon = spaced ? ": " : ":";
  // The head's members in order, each record list written as its records
  // are read; a piece is handed out once it holds `piece` bytes.
  std::string out;
  auto flush = [&] {
    if (out.size() >= piece) {
      emit(std::move(out));
      out.clear();
    }
  };
  auto records = [&](auto&& pass) {
    out += '[';
    bool first = true;
    pass([&](const Json& r) {
      if (!first) out += comma;
      first = false;
      core::json::append_dumps(out, r, spaced);
      flush();
    });
    out += ']';
  };
  out += '{';
  bool first = true;
  for (auto it = head.begin(); it != head.end(); ++it) {
    if (!first) out += comma;
    first = false;
    core::json::append_string(out, it.key());
    out += colon;
    if (it.key() == "pages" && src_->pages)
      records([&](const auto& fn) { each_page(fn); });
    else if (it.key() == "findings" && src_->findings && src_->records) {
      // Written by the records themselves, straight from what they read.
      out += '[';
      src_->records->write_findings(out, spaced, flush);
      out += ']';
    } else if (it.key() == "findings" && src_->findings) records([&](const auto& fn) { each_finding(fn); });
    else core::json::append_dumps(out, it.value(), spaced);
    flush();
  }
  out += '}';
  emit(std::move(out));
}

}  // namespace vekra_pack
