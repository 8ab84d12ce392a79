// A crawl's tables as a folder of CSV files, and its pages as Markdown, in
// the Downloads folder.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/bridge/base/base.h"
#include "app/bridge/pages/pages.h"
#include "app/bridge/tools/tools.h"
#include "core/csv.h"
#include "core/errors.h"
#include "core/fs.h"
#include "core/json.h"
#include "core/json_members.h"
#include "core/number_text.h"
#include "core/sqlite.h"
#include "core/text.h"
#include "vekra_crawl/vekra_crawl.h"
#include "vekra_crawldb/vekra_crawldb.h"
#include "vekra_markdown/vekra_markdown.h"
#include "vekra_pack/vekra_pack.h"
#include "vekra_paths/vekra_paths.h"

namespace bridge {

namespace fs = std::filesystem;
using core::Json;

namespace {

// A cell of crawled text a spreadsheet must not run as a formula, or a
// plain cell (URLs, numbers, the system's own words).
using Cell = core::csv::Cell;

std::string plain(const Json& v) {
  if (v.is_null()) return "";
  if (v.is_string()) return v.get<std::string>();
  if (v.is_boolean()) return v.get<bool>() ? "True" : "False";
  if (v.is_number_integer()) return v.dump();
  if (v.is_number_float()) return core::json::float_repr(v.get<double>());
  return core::json::dumps(v);
}

Cell url_cell(const Json& v) { return {plain(v), false}; }
Cell text_cell(const Json& v) { return {plain(v), true}; }

Cell sql_cell(const core::sqlite::Value& v, bool crawled) {
  using T = core::sqlite::Type;
  switch (v.type()) {
    case T::Null:
      return {"", false};
    case T::Integer:
      return {std::to_string(std::get<int64_t>(v)), false};
    case T::Float:
      return {core::json::float_repr(std::get<double>(v)), false};
    case T::Text:
      return {std::get<std::string>(v), crawled};
    case T::Blob:
      return {std::get<core::sqlite::Blob>(v).bytes, crawled};
  }
  return {"", false};
}

// One CSV file of the export: header, then rows, CR LF after each, the
// byte-order mark first. Records itself in `files` once closed.
class CsvFile {
 public:
  // The file is made in `folder` (the export's part); its sentences name
  // that file, the one written, and `shown`, the folder it is for.
  CsvFile(const fs::path& folder, const fs::path& shown, std::string name, const std::vector<std::string>& head,
          Json& files)
      : path_(folder / name), shown_(shown), name_(std::move(name)), files_(files) {
    f_ = std::fopen(path_.c_str(), "wb");
    if (!f_) throw core::ExitRequest(refused("check that the folder is writable"));
    put(std::string(core::csv::BOM) + core::csv::row(head));
  }
  ~CsvFile() {
    if (f_) std::fclose(f_);
  }
  CsvFile(const CsvFile&) = delete;
  CsvFile& operator=(const CsvFile&) = delete;

  void add(const std::vector<Cell>& cells) {
    put(core::csv::sheet_row(cells));
    ++rows_;
  }
  void close() {
    // On the disk before the folder takes its name.
    const bool bad = std::ferror(f_) != 0 || std::fflush(f_) != 0 || ::fsync(::fileno(f_)) != 0;
    const int rc = std::fclose(f_);
    f_ = nullptr;
    if (bad || rc != 0) throw core::ExitRequest(refused("check the free disk space"));
    files_.push_back({{"name", name_}, {"rows", rows_}});
  }

 private:
  void put(const std::string& s) {
    if (std::fwrite(s.data(), 1, s.size(), f_) != s.size())
      throw core::ExitRequest(refused("check the free disk space"));
  }
  std::string refused(const std::string& then) const {
    return "cannot write " + path_.string() + " while making the export " + shown_.string() + ": " + then;
  }
  fs::path path_, shown_;
  std::string name_;
  Json& files_;
  std::FILE* f_ = nullptr;
  long long rows_ = 0;
};

// Writes the rows of a query straight from its cursor; `crawled` marks the
// columns of crawled text.
void query_file(core::sqlite::Stmt st, const fs::path& folder, const fs::path& shown, const std::string& name,
                const std::vector<std::string>& head, const std::vector<bool>& crawled, Json& files) {
  CsvFile out(folder, shown, name, head, files);
  std::vector<Cell> cells(head.size());
  while (st.step()) {
    for (size_t i = 0; i < head.size(); ++i) cells[i] = sql_cell(st.value(static_cast<int>(i)), crawled[i]);
    out.add(cells);
  }
  out.close();
}

// The member of a pack record, or null.
const Json& at(const Json& o, const char* key) { return core::json::member(o, key); }

// A pack record's member that must be there.
const Json& need(const Json& o, const char* key, const char* whose) {
  return core::json::required_member(o, key, whose);
}

const Json& list_of(const Json& pack, const char* key) {
  static const Json empty = Json::array();
  auto it = pack.find(key);
  return it != pack.end() && it->is_array() ? *it : empty;
}

// The extraction values of extractions.json: the names in stored order and
// for each its map from page URL to text. The maps are read unordered: an
// ordered read of a map of every page is slow.
struct Extractions {
  std::vector<std::string> names;
  std::vector<std::unordered_map<std::string, std::string>> values;
};

Extractions read_extractions(const fs::path& file) {
  Extractions ex;
  auto text = core::fs::try_read(file);
  if (!text) return ex;
  std::vector<std::string> order;
  std::string top_key;
  nlohmann::json::parser_callback_t cb = [&](int depth, nlohmann::json::parse_event_t ev, nlohmann::json& parsed) {
    if (ev == nlohmann::json::parse_event_t::key) {
      if (depth == 1) top_key = parsed.get<std::string>();
      else if (depth == 2 && top_key == "values") order.push_back(parsed.get<std::string>());
    }
    return true;
  };
  nlohmann::json doc;
  try {
    doc = nlohmann::json::parse(std::string(core::fs::strip_bom(*text)), cb);
  } catch (const nlohmann::json::exception& e) {
    throw core::ExitRequest("extractions.json of the crawl is not valid JSON (" + std::string(e.what()) +
                            "): run the extractions again");
  }
  if (!doc.is_object() || !doc.contains("values") || !doc["values"].is_object()) return ex;
  const auto& values = doc["values"];
  std::set<std::string> seen;
  for (const auto& name : order) {
    if (!seen.insert(name).second || !values.contains(name)) continue;
    ex.names.push_back(name);
    std::unordered_map<std::string, std::string> m;
    if (values[name].is_object())
      for (const auto& [u, v] : values[name].items()) m.emplace(u, v.is_string() ? v.get<std::string>() : v.dump());
    ex.values.push_back(std::move(m));
  }
  return ex;
}

// The export folder of a crawl: "PREFIX HOST RUN" in the Downloads folder,
// each colon of the host as an underscore.
fs::path export_folder(const std::string& prefix, const fs::path& crawl) {
  std::string host = host_of_run(crawl.string());
  for (auto& c : host)
    if (c == ':') c = '_';
  return fs::path(vekra_paths::downloads_dir()) / (prefix + host + " " + crawl.filename().string());
}

fs::path crawl_of(const std::string& run) { return fs::path(ctx().RUNS) / fs::path(run).filename(); }

// The part folder of an export; one that another run of the same export
// is writing is refused in a sentence.
core::fs::PartDir part_of(const fs::path& target, const std::string& what) {
  const std::string busy = what + " of this crawl is already being written: wait for it to end, then try again.";
  try {
    return core::fs::PartDir(target);
  } catch (const core::fs::PartBusy&) {
    throw core::ExitRequest(busy);
  } catch (const std::system_error& e) {
    // Another run put its part in place while this one cleared a leftover
    // of the same name: that part is being written, as above.
    const int err = e.code().value();
    if (err == ENOTEMPTY || err == ENOENT || err == EBUSY || err == EEXIST) throw core::ExitRequest(busy);
    throw;
  }
}

}  // namespace

Json export_all(const std::string& run, const Json& spec) {
  return export_all(run, spec, [](const std::string& crawl) { return vekra_pack::Stream::open(crawl); });
}

Json export_all(const std::string& run, const Json& /*spec*/,
                const std::function<vekra_pack::Stream(const std::string& crawl)>& open_pack) {
  const fs::path crawl = crawl_of(run);
  if (!fs::is_regular_file(crawl / "crawl.sqlite"))
    throw core::ExitRequest("no crawl named " + crawl.filename().string() + " in the crawls folder");
  const fs::path target = export_folder("Vekra export ", crawl);
  const vekra_pack::Stream pack = open_pack(crawl.string());
  auto db = core::sqlite::open_ro((crawl / "crawl.sqlite").string());
  fs::create_directories(target.parent_path());
  // The files are made in the folder's part and it takes its name once all
  // are whole: a run that fails or is killed leaves no folder cut short.
  core::fs::PartDir part = part_of(target, "An export");
  const fs::path folder = part.path();
  Json files = Json::array();

  // Each page's link score as its cell.
  std::unordered_map<std::string, std::string> scores;
  if (auto text = core::fs::try_read(crawl / "link_score.json")) {
    try {
      for (auto& [url, v] : core::json::parse_members(*text)) scores.emplace(url, plain(v));
    } catch (const core::json::ParseError& e) {
      throw core::ExitRequest("link_score.json of the crawl is not a valid JSON object (" + std::string(e.what()) +
                              "): open the crawl's link scores again to remake it");
    }
  }
  const Extractions ex = read_extractions(crawl / "extractions.json");
  if (!pack.has_pages()) throw core::ExitRequest("the crawl pack has no pages");
  const Json& checks = list_of(pack.head(), "checks");

  std::unordered_map<std::string, std::string> title, category;
  std::unordered_set<std::string> guess;
  for (const auto& c : checks) {
    const std::string id = plain(need(c, "check_id", "check"));
    title[id] = plain(need(c, "title", "check"));
    category[id] = plain(at(c, "category"));
    if (core::json::truthy(at(c, "guess"))) guess.insert(id);
  }

  // One pass over the findings writes flags.csv and counts what the other
  // files need: the findings of each URL, and the URLs each check flagged
  // (a check and a URL as one number each, the pairs made distinct after).
  struct Flagged {
    long long findings = 0;
    std::uint32_t index = 0;
  };
  std::unordered_map<std::string, Flagged> by_url;
  std::unordered_map<std::string, std::uint32_t> check_index;
  std::vector<std::uint64_t> pairs;
  pairs.reserve(static_cast<size_t>(std::max<std::int64_t>(pack.finding_count(), 0)));
  CsvFile flags_file(folder, target, "flags.csv", {"check_id", "check", "category", "severity", "url", "evidence", "ai_review"},
                     files);
  pack.each_finding([&](const Json& f) {
    const std::string id = plain(need(f, "check_id", "finding"));
    const Json& url = need(f, "url", "finding");
    auto t = title.find(id);
    auto c = category.find(id);
    flags_file.add({{id},
                    {t == title.end() ? "" : t->second},
                    {c == category.end() ? "" : c->second},
                    url_cell(need(f, "severity", "finding")),
                    url_cell(url),
                    text_cell(at(f, "evidence")),
                    {guess.count(id) ? "yes" : ""}});
    auto [u, fresh_url] = by_url.try_emplace(plain(url));
    if (fresh_url) u->second.index = static_cast<std::uint32_t>(by_url.size() - 1);
    ++u->second.findings;
    auto [k, fresh_check] = check_index.try_emplace(id, static_cast<std::uint32_t>(check_index.size()));
    pairs.push_back(std::uint64_t{k->second} << 32 | u->second.index);
  });
  std::sort(pairs.begin(), pairs.end());
  pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
  std::vector<long long> urls_flagged(check_index.size(), 0);
  for (const std::uint64_t p : pairs) ++urls_flagged[p >> 32];
  pairs = {};

  {
    static const char* const COLS[] = {"url",         "status", "content_type", "size", "depth",     "inlinks",
                                       "redirect_to", "title",  "description",  "h1",   "canonical", "robots"};
    static const bool CRAWLED[] = {false, false, true, false, false, false, false, true, true, true, false, true};
    std::vector<std::string> head(std::begin(COLS), std::end(COLS));
    head.push_back("link_score");
    head.push_back("flags");
    for (const auto& n : ex.names) head.push_back(n);
    CsvFile out(folder, target, "urls.csv", head, files);
    std::vector<Cell> cells;
    pack.each_page([&](const Json& p) {
      cells.clear();
      for (size_t i = 0; i < std::size(COLS); ++i) cells.push_back({plain(at(p, COLS[i])), CRAWLED[i]});
      const std::string url = plain(at(p, "url"));
      auto s = scores.find(url);
      cells.push_back({s == scores.end() ? "" : s->second, false});
      auto n = by_url.find(url);
      cells.push_back({std::to_string(n == by_url.end() ? 0 : n->second.findings), false});
      for (const auto& m : ex.values) {
        auto v = m.find(url);
        cells.push_back({v == m.end() ? "" : v->second, true});
      }
      out.add(cells);
    });
    out.close();
  }
  flags_file.close();
  {
    CsvFile out(folder, target, "checks.csv",
                {"check_id", "check", "category", "severity", "urls_flagged", "urls_checked", "what_it_means",
                 "how_to_fix", "flagged_when", "source", "ai_review"},
                files);
    for (const auto& c : checks) {
      const std::string id = plain(at(c, "check_id"));
      auto k = check_index.find(id);
      if (k == check_index.end() || urls_flagged[k->second] == 0) continue;
      out.add({{id},
               url_cell(at(c, "title")),
               url_cell(at(c, "category")),
               url_cell(at(c, "severity")),
               {std::to_string(urls_flagged[k->second])},
               url_cell(at(c, "pages_judged")),
               url_cell(at(c, "means")),
               url_cell(at(c, "fix")),
               url_cell(at(c, "rule")),
               url_cell(at(c, "source")),
               {core::json::truthy(at(c, "guess")) ? "yes" : ""}});
    }
    out.close();
  }
  // A checks or tickets step that did not finish left tickets that are not
  // the crawl's (an earlier run's, or a part): no tickets.csv is written,
  // and the answer says which step failed, as the report pack does.
  const Json& failed = at(pack.head(), "failed_step");
  if (!failed.is_object()) {
    CsvFile out(folder, target, "tickets.csv", {"key", "check_id", "page_group", "severity", "urls", "state", "summary"},
                files);
    for (const auto& t : list_of(pack.head(), "tickets"))
      out.add({url_cell(need(t, "key", "ticket")), url_cell(need(t, "check_id", "ticket")),
               text_cell(at(t, "template")), url_cell(at(t, "severity")), url_cell(at(t, "urls")),
               url_cell(at(t, "state")), text_cell(at(t, "summary"))});
    out.close();
  }
  const auto cols = db.columns_of("links");
  const bool has_pos = std::find(cols.begin(), cols.end(), "pos") != cols.end();
  namespace cx = vekra_crawldb::exports;
  // The status, type and size of every answer by its URL, the cells of a
  // link's destination and of a resource (empty when it was not fetched).
  struct Answer {
    Cell status, type, size;
  };
  std::unordered_map<std::string, Answer> answers;
  {
    auto st = cx::answers(db);
    while (st.step())
      if (st.type(0) == core::sqlite::Type::Text)
        answers.try_emplace(st.text(0), Answer{sql_cell(st.value(1), false), sql_cell(st.value(2), true),
                                               sql_cell(st.value(3), false)});
  }
  auto answer_of = [&](const core::sqlite::Stmt& st, int i) -> const Answer* {
    if (st.type(i) != core::sqlite::Type::Text) return nullptr;
    auto it = answers.find(std::string(st.text_view(i)));
    return it == answers.end() ? nullptr : &it->second;
  };
  const Cell none{"", false};
  {
    // Links between pages of the crawled site only, by the crawl's own rule
    // (the start URL's host and www twin on its port): the links table
    // keeps every link of a page, those to other sites too.
    const auto start = vekra_crawldb::settings::get(db, vekra_crawldb::settings::START);
    const auto site = start ? vekra_crawl::site_of(*start) : std::nullopt;
    static const std::vector<std::string> head = {"source", "destination",   "anchor",
                                                  "rel",    "link_position", "destination_status"};
    static const bool crawled[] = {false, false, true, true, false};
    CsvFile out(folder, target, "internal_links.csv", head, files);
    auto st = cx::links(db, has_pos);
    std::vector<Cell> cells(head.size());
    // The links of a page come together: its own test is made once.
    std::string src;
    bool src_held = false;
    while (st.step()) {
      if (!site) continue;
      if (st.text_view(0) != src) {
        src = st.text(0);
        src_held = site->holds(src);
      }
      if (!src_held || !site->holds(st.text(1))) continue;
      for (size_t i = 0; i < std::size(crawled); ++i) cells[i] = sql_cell(st.value(static_cast<int>(i)), crawled[i]);
      const Answer* a = answer_of(st, 1);
      cells[5] = a ? a->status : none;
      out.add(cells);
    }
    out.close();
  }
  query_file(cx::redirects(db), folder, target, "redirects.csv", {"url", "status", "redirects_to"}, {false, false, false},
             files);
  {
    CsvFile out(folder, target, "resources.csv", {"page", "resource", "status", "content_type", "size"}, files);
    auto st = cx::resources(db);
    std::vector<Cell> cells(5);
    while (st.step()) {
      cells[0] = sql_cell(st.value(0), false);
      cells[1] = sql_cell(st.value(1), false);
      const Answer* a = answer_of(st, 1);
      cells[2] = a ? a->status : none;
      cells[3] = a ? a->type : none;
      cells[4] = a ? a->size : none;
      out.add(cells);
    }
    out.close();
  }
  if (vekra_crawldb::has_table(db, "sitemaps")) {
    query_file(cx::sitemaps(db), folder, target, "sitemaps.csv", {"sitemap", "status", "kind", "urls", "error", "found_in"},
               {false, false, true, false, true, false}, files);
    query_file(cx::sitemap_urls(db), folder, target, "sitemap_urls.csv", {"sitemap", "url"}, {false, false}, files);
  }
  part.commit();
  Json answer{{"folder", target.string()}, {"files", std::move(files)}};
  if (failed.is_object()) answer["failed_step"] = failed;
  return answer;
}

Json export_markdown(const std::string& run) {
  const fs::path crawl = crawl_of(run);
  if (!fs::is_regular_file(crawl / "crawl.sqlite"))
    throw core::ExitRequest("no crawl named " + crawl.filename().string() + " in the crawls folder");
  const fs::path folder = export_folder("Vekra Markdown ", crawl);
  fs::create_directories(folder.parent_path());
  // Made whole in the folder's part, then put in the place of the last
  // export of the crawl: none of its pages (its ".md" files) stays, every
  // other file of the folder (one the user put there) does.
  core::fs::PartDir part = part_of(folder, "A Markdown export");
  const Json done = vekra_markdown::export_crawl(crawl, part.path().string(), vekra_markdown::progress_at_terminal());
  part.commit_keeping([](const fs::path& file) {
    const std::string name = file.filename().string();
    return name.size() >= 3 && core::text::ascii_iequals(std::string_view(name).substr(name.size() - 3), ".md");
  });
  Json answer = Json::object();
  for (const auto& [k, v] : done.items())
    answer[k] = k == "files" ? Json::array({{{"name", "_index.md"}, {"rows", done.value("pages", Json(0))}}}) : v;
  answer["folder"] = folder.string();
  return answer;
}

}  // namespace bridge
