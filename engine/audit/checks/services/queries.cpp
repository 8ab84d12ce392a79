// The Search Console queries by page as compact columns, read once.
#include "checks/services/queries.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "checks/services/after.h"

namespace checks::services {

namespace {

constexpr uint32_t NONE = std::numeric_limits<uint32_t>::max();

// A row as read (one a key), before the rows of one query and page are
// folded. 48 bytes, held only while the table is built.
struct Stored {
  int64_t place;     // the key's place in table order
  uint32_t query;    // a number of the table's query texts
  uint32_t page;     // a number of the rows' page texts (then a page id)
  uint32_t message;  // the row's entry in the messages, or NONE
  QueryTable::Row row;
};

static_assert(sizeof(Stored) == 48);

// The values of one row's data, as the query rules read them.
QueryTable::Row row_of(const core::Json& data, std::string_view key, std::string& message) {
  QueryTable::Row row;
  const core::Json& imp = member(data, "impressions");
  if (imp.is_number()) row.shown = imp.get<double>();
  const core::Json& clicks = member(data, "clicks");
  // The usual row, an object of numbers, needs no message worded.
  auto plain = [](const core::Json& v) { return v.is_null() || v.is_number(); };
  if (data.is_object() && plain(imp) && plain(clicks)) {
    row.clicked = clicks.is_null() ? 0 : clicks.get<double>();
    row.whole = !imp.is_number_float() && !clicks.is_number_float();
    return row;
  }
  const std::string where = "the Search Console row \"" + std::string(key) + "\"";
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
  core::text::Pool texts;  // the query texts by number while the rows are read
  core::text::Pool pages;  // the rows' pages as written, each after its bar ("" without one)
  // One row a key, in table order: its first place, its last data.
  c.each_source("gsc", "query_page", {"impressions", "clicks"}, [&](std::string_view kv, const core::Json& data) {
    const size_t bar = kv.find('|');
    Stored r{};
    r.place = static_cast<int64_t>(got.size());
    r.query = texts.add(kv.substr(0, bar));
    // "Q" and "Q|" are two keys of one query and one page: the bar tells them apart.
    r.page = pages.add(bar == std::string_view::npos ? std::string_view() : kv.substr(bar));
    std::string message;
    r.row = row_of(data, kv, message);
    r.message = NONE;
    if (!message.empty()) {
      r.message = static_cast<uint32_t>(messages.size());
      messages.push_back(std::move(message));
    }
    got.push_back(r);
  });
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
  std::sort(got.begin(), got.end(), [](const Stored& a, const Stored& b) {
    if (a.query != b.query) return a.query < b.query;
    if (a.page != b.page) return a.page < b.page;
    return a.place < b.place;
  });
  fold(got, [](const Stored& a, const Stored& b) { return a.query == b.query && a.page == b.page; });

  // The queries in the order of their first rows, each one's rows in theirs.
  std::vector<int64_t> first(texts.size(), std::numeric_limits<int64_t>::max());
  for (const Stored& r : got) first[r.query] = std::min(first[r.query], r.place);
  std::sort(got.begin(), got.end(), [&](const Stored& a, const Stored& b) {
    if (a.query != b.query) return first[a.query] < first[b.query];
    return a.place < b.place;
  });
  first = {};
  // Whole numbers that fit a packed row's bits are kept there.
  auto fits = [](double v, int bits) {
    return v >= 0 && v < static_cast<double>(uint32_t(1) << bits) && v == std::floor(v) && !std::signbit(v);
  };
  t->rows_.reserve(got.size());
  for (size_t i = 0; i < got.size();) {
    const uint32_t query = got[i].query;
    const std::string_view text = texts[query];
    if (t->texts_.size() + text.size() >= std::numeric_limits<uint32_t>::max())
      throw core::Error("RuntimeError", "too many Search Console query texts to keep");
    t->texts_.append(text);
    t->text_at_.push_back(static_cast<uint32_t>(t->texts_.size()));
    for (; i < got.size() && got[i].query == query; ++i) {
      Row row = got[i].row;
      row.page = got[i].page;
      if (row.whole && !row.bad && fits(row.shown, SHOWN_BITS) && fits(row.clicked, CLICKED_BITS)) {
        t->rows_.push_back(
            {row.page, static_cast<uint32_t>(row.shown) | static_cast<uint32_t>(row.clicked) << SHOWN_BITS});
      } else {
        if (t->odd_.size() >= ODD) throw core::Error("RuntimeError", "too many Search Console rows to keep");
        t->rows_.push_back({row.page, ODD | static_cast<uint32_t>(t->odd_.size())});
        t->odd_.push_back(row);
      }
    }
    t->from_.push_back(static_cast<uint32_t>(t->rows_.size()));
  }
  t->texts_.shrink_to_fit();
  t->text_at_.shrink_to_fit();
  t->from_.shrink_to_fit();
  t->odd_.shrink_to_fit();
  return t;
}

QueryTable::Row QueryTable::row(uint32_t i) const {
  const Packed& p = rows_[i];
  if (p.values & ODD) return odd_[p.values & ~ODD];
  Row r;
  r.page = p.page;
  r.shown = p.values & ((uint32_t(1) << SHOWN_BITS) - 1);
  r.clicked = p.values >> SHOWN_BITS;
  return r;
}

QueryTable::Sums QueryTable::sums(uint32_t q) const {
  Sums s;
  for (uint32_t i = from(q); i < to(q); ++i) {
    const Row r = row(i);
    s.imp += r.impressions();
    s.clicks += r.clicks();
    s.whole = s.whole && r.whole;
  }
  return s;
}

uint32_t QueryTable::top(uint32_t q) const {
  uint32_t best = from(q);
  double most = row(best).impressions();
  for (uint32_t i = best + 1; i < to(q); ++i)
    if (const double v = row(i).impressions(); v > most) best = i, most = v;
  return best;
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
  return rows_.capacity() * sizeof(Packed) + odd_.capacity() * sizeof(Row) + from_.capacity() * sizeof(uint32_t) +
         texts_.capacity() + text_at_.capacity() * sizeof(uint32_t) + outside_.bytes() + first_error_.capacity();
}

std::vector<std::string> question_landings(const QueryTable& t) {
  struct Asked {
    std::string_view text;
    double total;
    uint32_t q;
  };
  std::vector<Asked> asked;
  std::vector<QueryTable::Row> by_url;
  for (uint32_t q = 0; q < t.size(); ++q) {
    by_url.clear();
    for (uint32_t i = t.from(q); i < t.to(q); ++i) by_url.push_back(t.row(i));
    std::sort(by_url.begin(), by_url.end(),
              [&](const auto& a, const auto& b) { return t.page(a.page) < t.page(b.page); });
    double total = 0;
    for (const auto& r : by_url) total += r.shown;
    if (total >= MIN_IMPRESSIONS && QUESTION().match(t.text(q))) asked.push_back({t.text(q), total, q});
  }
  std::sort(asked.begin(), asked.end(), [](const Asked& a, const Asked& b) {
    if (a.total != b.total) return a.total > b.total;
    return a.text < b.text;
  });
  if (asked.size() > ASKED) asked.resize(ASKED);
  std::vector<std::string> out;
  for (const auto& a : asked) {
    std::optional<QueryTable::Row> best;
    for (uint32_t i = t.from(a.q); i < t.to(a.q); ++i) {
      const QueryTable::Row r = t.row(i);
      if (!best || r.shown > best->shown || (r.shown == best->shown && t.page(r.page) < t.page(best->page))) best = r;
    }
    if (best) out.emplace_back(t.page(best->page));
  }
  return out;
}

std::optional<std::vector<Question>> questions(const QueryTable& t) {
  std::vector<Question> out;
  try {
    for (uint32_t q = 0; q < t.size(); ++q) {
      if (t.sums(q).imp < MIN_IMPRESSIONS || !QUESTION().match(t.text(q))) continue;
      out.push_back({t.row(t.top(q)).page, q});
    }
  } catch (const core::regex::LimitError&) {
    return std::nullopt;
  }
  std::sort(out.begin(), out.end(), [](const Question& a, const Question& b) {
    return a.page != b.page ? a.page < b.page : a.query < b.query;
  });
  out.shrink_to_fit();
  return out;
}

}  // namespace checks::services
