// The crawl pack read as a stream: the document's small members held whole,
// its page records and findings handed out one at a time, so that a reader
// of a crawl of any size holds one record at a time instead of the whole
// document.
//
//   Stream::open(run)   the crawl folder's document, read from its database
//   Stream::open(run, Inlinks::by_caller)
//                       the same, each page record's "inlinks" left 0 for a
//                       step of the caller's to set (a caller that reads
//                       every link anyway counts them in its own pass)
//   Stream::of(doc)     a document already whole (tests, hand-made packs)
//   head()              every member but the records, in the document's order;
//                       "pages" and "findings" stand there as empty arrays
//                       (where the document has them) to keep their places
//   each_page(fn)       the page records in the document's order, each with
//                       every key pack_document gives it; a record without
//                       a text "url" is left out, and the head's
//                       "pages_without_url" counts it
//   each_finding(fn)    the findings in the document's order
//   write_compact(emit) the compact ASCII JSON text of the whole document in
//                       pieces, byte for byte what core::json::dumps_compact
//                       makes of pack_document's value
//   write_text(emit, f) the same text in either form: compact, or spaced as
//                       core::json::dumps writes it
//   edit_head()         the head to change in place (a caller's own members
//                       go after the document's, as on the whole value)
//   on_page(step)       a step applied, in the order added, to every page
//                       record before each_page or write_compact hands it out
//
// A record handed to fn lives only for that call; copy what must outlive it.
// each_page and each_finding may be called any number of times, each call
// reading the records again from the start. An exception thrown by fn ends
// the pass and reaches the caller.
//
// Thread-safety: a Stream is used by one thread at a time; separate Streams
// of the same crawl may be used side by side.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/json.h"

namespace vekra_pack {

using core::Json;

class Stream {
 public:
  // Throws what pack_document throws for the same folder.
  enum class Inlinks { counted, by_caller };
  static Stream open(const std::string& run, Inlinks inlinks = Inlinks::counted);
  static Stream of(Json doc);

  Stream(Stream&&) noexcept;
  Stream& operator=(Stream&&) noexcept;
  ~Stream();

  const Json& head() const;
  Json& edit_head();
  void on_page(std::function<void(Json& page)> step);
  bool has_pages() const;
  bool has_findings() const;
  std::int64_t page_count() const;
  std::int64_t finding_count() const;
  // The page records left out for want of an address (a text "url"), which
  // the head counts as "pages_without_url" when there are any.
  std::int64_t pages_without_url() const;

  void each_page(const std::function<void(const Json& page)>& fn) const;
  void each_finding(const std::function<void(const Json& finding)>& fn) const;

  // Pieces of about `piece` bytes, in order.
  enum class Form { compact, spaced };
  void write_text(const std::function<void(std::string&&)>& emit, Form form,
                  std::size_t piece = std::size_t{1} << 20) const;
  void write_compact(const std::function<void(std::string&&)>& emit, std::size_t piece = std::size_t{1} << 20) const {
    write_text(emit, Form::compact, piece);
  }

  // The whole document as one value, for callers whose output is that value
  // (small crawls, tests). Holds every record at once.
  Json whole() const;

  struct Source;

 private:
  explicit Stream(std::unique_ptr<Source> src);
  std::unique_ptr<Source> src_;
};

}  // namespace vekra_pack
