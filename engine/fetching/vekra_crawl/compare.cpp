/*
 * Supplies the two halves of a comparison with an earlier crawl: a URL's old facts, read from that
 * crawl's database, and the rules that turn old and new facts into a list of changes. A failed
 * read counts as nothing to compare with, so no exception derived from std::exception leaves the
 * reading half.
 */
#include "vekra_crawl/compare.h"

#include "vekra_pagechanges/vekra_pagechanges.h"

namespace vekra_crawl {

namespace {
core::Json change_rules(const std::string& u, const core::Json& before, const core::Json& after) {
  core::Json out = core::Json::array();
  for (const auto& c : vekra_pagechanges::page_changes(u, before, after))
    out.push_back(core::Json::array({c.rule, c.before, c.after, c.message}));
  return out;
}
}  // namespace

// facts() reads these columns by position, so a change of order here must be made there too.
constexpr const char* FACTS_SQL =
    "SELECT status, redirect_to, content_type, title, canonical, robots, h1, size FROM responses WHERE url=?";

const PageChangesFn& page_changes() {
  static const PageChangesFn fn = change_rules;
  return fn;
}

std::unique_ptr<EarlierCrawl> EarlierCrawl::open(const std::filesystem::path& folder) {
  try {
    auto db = core::sqlite::open_ro((folder / "crawl.sqlite").string());
    db.prepare(FACTS_SQL);  // a database without the responses columns is no crawl to compare with
    // The constructor is private, which rules out make_unique.
    return std::unique_ptr<EarlierCrawl>(new EarlierCrawl(std::move(db)));
  } catch (const std::exception&) {
    return nullptr;
  }
}

std::optional<core::Json> EarlierCrawl::facts(const std::string& url) {
  try {
    auto s = db_.prepare_cached(FACTS_SQL);
    s->bind(1, url);
    if (!s->step()) return std::nullopt;
    // Keeps the stored type: a status of 200 stays a number and NULL becomes a JSON null, not an
    // empty string.
    auto val = [&](int i) -> core::Json {
      switch (s->type(i)) {
        case core::sqlite::Type::Integer: return s->int64(i);
        case core::sqlite::Type::Float: return s->real(i);
        case core::sqlite::Type::Null: return nullptr;
        default: return s->text(i);
      }
    };
    return core::Json{{"status", val(0)},    {"redirect_to", val(1)}, {"ctype", val(2)}, {"title", val(3)},
                      {"canonical", val(4)}, {"robots", val(5)},      {"h1", val(6)},    {"size", val(7)}};
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace vekra_crawl
