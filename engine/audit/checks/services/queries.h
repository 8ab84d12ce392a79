// The Search Console queries by page (source "gsc", kind "query_page"): read
// once in the group's run, where the question landing pages are chosen from
// them, and kept through the page pass for the query rules after it.
//
// A row's key is "QUERY|PAGE" (the query up to the first bar; no bar: the
// whole key is the query and the page is empty) and its data holds the
// impressions and clicks. The rows are taken in table order as the source
// tables give them: a repeated key keeps its first place and its last data.
// Then each query's page is the normal form of the row's page (the page as
// written when it has none), and rows of one query whose pages share a
// normal form are one row again: the first one's place, the last one's
// values.
//
// Sizes at the rules: a row 8 bytes (a page, and its impressions below
// 2^20 with its clicks below 2^11 in one word; a row whose values do not fit
// them 24 bytes beside), a query its text's bytes and 8 bytes of offsets, a
// page outside the crawl its text in a pool; a page of the crawl is its URL
// id. At 10,000 pages of five rows each (a query text about 25 bytes, 3.5
// distinct queries a page) that is about 40 bytes a page of rows and 120 of
// queries; the rows' JSON took about 500 bytes a row.
//
// Thread-safety: built on the group's run (the runner's main thread); only
// read after, from any one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "checks/base/base.h"
#include "core/pool.h"

namespace checks::services {

class QueryTable {
 public:
  // One row of a query and a page, as the rules read it (rebuilt from the
  // table's packed form).
  struct Row {
    uint32_t page = 0;   // see page()
    bool whole = true;   // impressions and clicks read from whole numbers
    bool bad = false;    // a value of the wrong form: left out of every sum
    double shown = 0;    // the impressions when they are a number (also in a bad row), else 0
    double clicked = 0;  // the clicks; 0 in a bad row
    // The impressions the sums count: 0 in a bad row.
    double impressions() const { return bad ? 0 : shown; }
    double clicks() const { return bad ? 0 : clicked; }
  };
  // The sums of a query's rows, added in row order, and whether all of its
  // rows are whole.
  struct Sums {
    double imp = 0, clicks = 0;
    bool whole = true;
  };

  // The table of the crawl's rows; empty when the crawl has none. Reads the
  // crawl's responses first, so every page of the crawl goes by its URL id.
  static std::shared_ptr<QueryTable> read(base::Crawl& c);

  // The queries are numbered 0 .. size() - 1 in the order of their first
  // rows; query q's rows are from(q) .. to(q) - 1, in first-row order.
  uint32_t size() const { return static_cast<uint32_t>(text_at_.size() - 1); }
  std::string_view text(uint32_t q) const {
    return std::string_view(texts_).substr(text_at_[q], text_at_[q + 1] - text_at_[q]);
  }
  uint32_t from(uint32_t q) const { return from_[q]; }
  uint32_t to(uint32_t q) const { return from_[q + 1]; }
  Row row(uint32_t i) const;
  Sums sums(uint32_t q) const;
  // The row of q with the most impressions (a bad row's count 0); the first
  // of equal ones.
  uint32_t top(uint32_t q) const;
  // The page of a row: a page of the crawl by its URL id, any other by a
  // number of the table's own.
  std::string_view page(uint32_t id) const;
  // The id page() gives for that (normal form of a) page, or none when no
  // row names it.
  std::optional<uint32_t> page_id(std::string_view page) const;
  // The message naming the first row, in table order, whose data is not an
  // object of numbers; "" when there is none.
  const std::string& first_error() const { return first_error_; }
  size_t rows() const { return rows_.size(); }
  // Bytes held.
  size_t bytes() const;

 private:
  static constexpr uint32_t OUTSIDE = 0x80000000u;  // the bit of a page not in the crawl
  // A row as kept: its impressions (the low SHOWN_BITS bits) and clicks
  // (the CLICKED_BITS above them) as whole numbers in `values`, or (values
  // = ODD | i) the row odd_[i] whole. 8 bytes.
  struct Packed {
    uint32_t page, values;
  };
  static constexpr uint32_t ODD = 0x80000000u;
  static constexpr int SHOWN_BITS = 20, CLICKED_BITS = 11;
  const base::Crawl* crawl_ = nullptr;
  std::vector<Packed> rows_;
  std::vector<Row> odd_;              // rows of fractions, large or negative values, or a wrong form
  std::vector<uint32_t> from_{0};     // each query's first row, then the number of rows
  std::string texts_;                 // the query texts one after the other
  std::vector<uint32_t> text_at_{0};  // where each query's text starts, then the texts' length
  core::text::Pool outside_;          // pages that are not the crawl's
  std::string first_error_;
};

// A question query of at least MIN_IMPRESSIONS impressions and the page it
// shows most (top's page). 8 bytes.
struct Question {
  uint32_t page = 0;   // a page id of the table
  uint32_t query = 0;  // a query of the table
};
// The question queries by page and then query, ascending; none when a query
// is too long for the question pattern (the rules then say so).
std::optional<std::vector<Question>> questions(const QueryTable& t);

// The landing pages of the question queries: for each of the most shown
// question queries (at most ASKED, by the sum of their impressions, most
// first, ties in ascending query order), its page with the most impressions
// (the smallest URL of equal ones). Impressions that are not a number count
// 0; a query's sum adds its pages in ascending URL order.
std::vector<std::string> question_landings(const QueryTable& t);

}  // namespace checks::services
