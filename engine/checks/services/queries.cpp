// The Search Console queries by page as compact columns, read once.
#include "checks/services/queries.h"

#include <algorithm>
#include <array>
#include <limits>
#include <map>

#include "checks/services/after.h"
#include "core/json_stream.h"
#include "vekra_crawldb/vekra_crawldb.h"

namespace checks::services {

namespace {

constexpr uint32_t NONE = std::numeric_limits<uint32_t>::max();

// A stored row as read, before the repeats are folded. 56 bytes, held only
// while the table is built.
struct Stored {
  int64_t place;  // the rowid of the key's first row, once keys are folded
  int64_t rowid;
  uint32_t query;    // a number of the table's query texts
  uint32_t page;     // a number of the rows' page texts (then a page id)
  uint32_t message;  // the row's entry in the messages, or NONE
  QueryTable::Row row;
};

static_assert(sizeof(Stored) == 56);
static_assert(sizeof(QueryTable::Row) == 24 && sizeof(QueryTable::Query) == 32, "the sizes the header gives");

// The values of one row's data, as the query rules read them.
QueryTable::Row row_of(const core::Json& data, const std::string& key, std::string& message) {
  QueryTable::Row row;
  const core::Json& imp = member(data, "impressions");
  if (imp.is_number()) row.shown = imp.get<double>();
  const std::string where = "the Search Console row \"" + key + "\"";
  try {
    object_of(data, where);
    number(data, "impressions", where);
    row.clicked = number(data, "clicks", where);
    row.whole = !imp.is_number_float() && !member(data, "clicks").is_number_float();
  } catch (const ShapeError& e) {
    message = e.what();
    row.bad = true;
    row.clicked = 0;
    row.whole = true;
  }
  return row;
}

// Folds runs of rows that sort equal under `same` (sorted by it and then by
// place): the first row's place, the last row's values.
template <class Same>
void fold(std::vector<Stored>& rows, const Same& same) {
  size_t out = 0;
  for (size_t i = 0; i < rows.size();) {
    size_t j = i + 1;
    while (j < rows.size() && same(rows[i], rows[j])) ++j;
    Stored kept = rows[j - 1];
    kept.place = rows[i].place;
    rows[out++] = kept;
    i = j;
  }
  rows.resize(out);
}

}  // namespace

std::shared_ptr<QueryTable> QueryTable::read(base::Crawl& c) {
  auto t = std::make_shared<QueryTable>();
  t->crawl_ = &c;
  if (!c.has_table("source_rows")) return t;
  c.html();  // every page with a response record has its URL id from here on

  std::vector<Stored> got;
  std::vector<std::string> messages;
  core::text::Pool pages;  // the rows' pages as written, each after its bar ("" without one)
  static constexpr std::array<std::string_view, 2> MEMBERS{"impressions", "clicks"};
  auto s = vekra_crawldb::source_rows::numbered(base::read_db(c), "gsc", "query_page");
  while (s.step()) {
    // A row whose data is no JSON text is left out rather than read as null.
    const core::Json data = s.is_null(2) ? core::Json() : core::json::members_of(s.text_view(2), MEMBERS);
    if (data.is_discarded()) continue;
    const std::string key(s.text_view(1));
    const size_t bar = key.find('|');
    const std::string_view kv(key);
    Stored r{};
    r.rowid = s.int64(0);
    r.place = r.rowid;
    r.query = t->texts_.add(kv.substr(0, bar));
    // "Q" and "Q|" are two keys of one query and one page: the bar tells them apart.
    r.page = pages.add(bar == std::string_view::npos ? std::string_view() : kv.substr(bar));
    std::string message;
    r.row = row_of(data, key, message);
    r.message = NONE;
    if (!message.empty()) {
      r.message = static_cast<uint32_t>(messages.size());
      messages.push_back(std::move(message));
    }
    got.push_back(r);
  }

  // One row a key: its first place, its last data.
  std::sort(got.begin(), got.end(), [](const Stored& a, const Stored& b) {
    if (a.query != b.query) return a.query < b.query;
    if (a.page != b.page) return a.page < b.page;
    return a.rowid < b.rowid;
  });
  fold(got, [](const Stored& a, const Stored& b) { return a.query == b.query && a.page == b.page; });
  std::sort(got.begin(), got.end(), [](const Stored& a, const Stored& b) { return a.place < b.place; });
  for (const Stored& r : got)
    if (r.row.bad) {
      t->first_error_ = messages[r.message];
      break;
    }
  messages = {};

  // Each page as the rules name it: its normal form, a page of the crawl by
  // its URL id.
  std::vector<uint32_t> page_of(pages.size(), NONE);
  for (Stored& r : got) {
    uint32_t& id = page_of[r.page];
    if (id == NONE) {
      const std::string_view written = pages[r.page].empty() ? std::string_view() : pages[r.page].substr(1);
      std::string page = base::normalize(written);
      if (page.empty()) page = std::string(written);
      if (auto in = c.id_of(page); in && *in < OUTSIDE) id = *in;
      else id = OUTSIDE | t->outside_.add(page);
    }
    r.page = id;
  }
  pages = {};

  // One row a query and page: the first place, the last values.
  for (size_t i = 0; i < got.size(); ++i) got[i].rowid = static_cast<int64_t>(i);  // the key's place in order
  std::sort(got.begin(), got.end(), [](const Stored& a, const Stored& b) {
    if (a.query != b.query) return a.query < b.query;
    if (a.page != b.page) return a.page < b.page;
    return a.rowid < b.rowid;
  });
  fold(got, [](const Stored& a, const Stored& b) { return a.query == b.query && a.page == b.page; });

  // The queries in the order of their first rows, each one's rows in theirs.
  std::vector<int64_t> first(t->texts_.size(), std::numeric_limits<int64_t>::max());
  for (const Stored& r : got) first[r.query] = std::min(first[r.query], r.place);
  std::sort(got.begin(), got.end(), [&](const Stored& a, const Stored& b) {
    if (a.query != b.query) return first[a.query] < first[b.query];
    return a.place < b.place;
  });
  t->rows_.reserve(got.size());
  for (size_t i = 0; i < got.size();) {
    Query q;
    q.text = got[i].query;
    q.from = static_cast<uint32_t>(t->rows_.size());
    for (; i < got.size() && got[i].query == q.text; ++i) {
      const Row& row = got[i].row;
      q.imp += row.impressions();
      q.clicks += row.clicks();
      q.whole = q.whole && row.whole;
      t->rows_.push_back(row);
      t->rows_.back().page = got[i].page;
    }
    q.to = static_cast<uint32_t>(t->rows_.size());
    t->queries_.push_back(q);
  }
  t->queries_.shrink_to_fit();
  return t;
}

const QueryTable::Row& QueryTable::top(const Query& q) const {
  const Row* best = begin(q);
  for (const Row* r = best + 1; r != end(q); ++r)
    if (r->impressions() > best->impressions()) best = r;
  return *best;
}

std::string_view QueryTable::page(uint32_t id) const {
  return id & OUTSIDE ? outside_[id & ~OUTSIDE] : std::string_view(crawl_->url_of(id));
}

std::optional<uint32_t> QueryTable::page_id(std::string_view page) const {
  // A page kept as outside was not the crawl's when the table was read,
  // whatever the crawl has interned since.
  if (auto out = outside_.find(page)) return OUTSIDE | *out;
  if (!crawl_) return std::nullopt;
  if (auto in = crawl_->id_of(page); in && *in < OUTSIDE) return *in;
  return std::nullopt;
}

size_t QueryTable::bytes() const {
  return rows_.capacity() * sizeof(Row) + queries_.capacity() * sizeof(Query) + texts_.bytes() + outside_.bytes() +
         first_error_.capacity();
}

std::vector<std::string> question_landings(const QueryTable& t) {
  struct Asked {
    std::string_view text;
    double total;
    const QueryTable::Query* q;
  };
  std::vector<Asked> asked;
  std::vector<const QueryTable::Row*> by_url;
  for (const auto& q : t.queries()) {
    by_url.clear();
    for (const auto* r = t.begin(q); r != t.end(q); ++r) by_url.push_back(r);
    std::sort(by_url.begin(), by_url.end(),
              [&](const auto* a, const auto* b) { return t.page(a->page) < t.page(b->page); });
    double total = 0;
    for (const auto* r : by_url) total += r->shown;
    if (total >= MIN_IMPRESSIONS && QUESTION().match(t.text(q))) asked.push_back({t.text(q), total, &q});
  }
  std::sort(asked.begin(), asked.end(), [](const Asked& a, const Asked& b) {
    if (a.total != b.total) return a.total > b.total;
    return a.text < b.text;
  });
  if (asked.size() > ASKED) asked.resize(ASKED);
  std::vector<std::string> out;
  for (const auto& a : asked) {
    const QueryTable::Row* best = nullptr;
    for (const auto* r = t.begin(*a.q); r != t.end(*a.q); ++r)
      if (!best || r->shown > best->shown || (r->shown == best->shown && t.page(r->page) < t.page(best->page)))
        best = r;
    if (best) out.emplace_back(t.page(best->page));
  }
  return out;
}

std::optional<std::vector<std::string>> question_tops(const QueryTable& t) {
  std::vector<std::string> out;
  try {
    for (const auto& q : t.queries()) {
      if (q.imp < MIN_IMPRESSIONS || !QUESTION().match(t.text(q))) continue;
      out.emplace_back(t.page(t.top(q).page));
    }
  } catch (const core::regex::LimitError&) {
    return std::nullopt;
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace checks::services
