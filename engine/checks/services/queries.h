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
// Sizes at the rules: a row 24 bytes, a query 32 bytes and its text in a
// pool (its bytes and 32 to 48 of view and index), a page outside the crawl
// its text in another pool; a page of the crawl is its URL id. So 100,000
// pages of five queries each, among 20,000 distinct queries, hold about 14
// MB; the rows' JSON took about 500 bytes a row.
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
  // One row of a query and a page. 24 bytes.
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
  // One query: its rows rows()[from, to) in first-row order, the sums of
  // their impressions and clicks, and whether all of them are whole. 32
  // bytes.
  struct Query {
    uint32_t text = 0;  // see text()
    uint32_t from = 0, to = 0;
    bool whole = true;
    double imp = 0, clicks = 0;
  };

  // The table of the crawl's rows; empty when the crawl has none. Reads the
  // crawl's responses first, so every page of the crawl goes by its URL id.
  static std::shared_ptr<QueryTable> read(base::Crawl& c);

  // The queries in the order of their first rows.
  const std::vector<Query>& queries() const { return queries_; }
  const Row* begin(const Query& q) const { return rows_.data() + q.from; }
  const Row* end(const Query& q) const { return rows_.data() + q.to; }
  std::string_view text(const Query& q) const { return texts_[q.text]; }
  // The row of q with the most impressions (a bad row's count 0); the first
  // of equal ones.
  const Row& top(const Query& q) const;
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
  const base::Crawl* crawl_ = nullptr;
  std::vector<Row> rows_;
  std::vector<Query> queries_;
  core::text::Pool texts_;    // query texts
  core::text::Pool outside_;  // pages that are not the crawl's
  std::string first_error_;
};

// The landing pages of the question queries: for each of the most shown
// question queries (at most ASKED, by the sum of their impressions, most
// first, ties in ascending query order), its page with the most impressions
// (the smallest URL of equal ones). Impressions that are not a number count
// 0; a query's sum adds its pages in ascending URL order.
std::vector<std::string> question_landings(const QueryTable& t);

// The pages that the question queries of at least MIN_IMPRESSIONS show
// most (the first of equal ones; a row of the wrong form counts 0), as the
// query rules pick them, ascending, each once; none when a query is too
// long for the question pattern (the rules then say so).
std::optional<std::vector<std::string>> question_tops(const QueryTable& t);

}  // namespace checks::services
