// The entity analysis: the visible text of each key page sent to the
// Natural Language API's analyzeEntities with the user's API key, the 20
// most salient entities kept per page with its title and first heading.
//
// The key travels in the query string; it never enters a status, a row or a
// message. A key the service refuses on every page is a failure to say, and
// the rows of the last run stay.
#include <algorithm>

#include "core/text.h"
#include "core/url.h"
#include "vekra_sources/dfs_json.h"
#include "vekra_sources/vekra_sources.h"

namespace vekra_sources {

namespace settings = vekra_crawldb::settings;

using namespace dfs;

std::vector<std::string> CrawlView::most_linked(int64_t n) const {
  std::vector<std::pair<int64_t, std::string>> order;
  for (const auto& u : indexable) {
    auto it = inlinks.find(u);
    order.emplace_back(it == inlinks.end() ? 0 : it->second, u);
  }
  std::sort(order.begin(), order.end(), [](const auto& x, const auto& y) {
    if (x.first != y.first) return x.first > y.first;
    return x.second < y.second;
  });
  const size_t most = n < 0 ? 0 : static_cast<size_t>(n);
  if (order.size() > most) order.resize(most);
  std::vector<std::string> out;
  out.reserve(order.size());
  for (auto& [count, u] : order) out.push_back(std::move(u));
  return out;
}

namespace {

Json entity_record(const Json& e) {
  const Json* meta = member(e, "metadata");
  auto meta_text = [&](const char* name) -> Json {
    if (!meta || !meta->is_object()) return "";
    const Json* v = member(*meta, name);
    return v ? *v : Json("");
  };
  const Json* name = member(e, "name");
  const Json* type = member(e, "type");
  const Json* salience = member(e, "salience");
  Json rec = Json::object();
  rec["name"] = name ? *name : Json();
  rec["type"] = type ? *type : Json();
  rec["salience"] = salience ? *salience : Json(0);
  rec["mid"] = meta_text("mid");
  rec["wikipedia"] = meta_text("wikipedia_url");
  rec["mentions"] = list_member(e, "mentions").size();
  return rec;
}

double salience_of(const Json& e) {
  const Json* s = member(e, "salience");
  return s && s->is_number() ? s->get<double>() : 0.0;
}

}  // namespace

void entities(const Services& sv, core::sqlite::Db& db, const std::string& run, const PullOptions& a, Calls& calls) {
  std::string key;
  if (!calls.recorded) {
    key = core::text::strip(sv.secrets.get ? sv.secrets.get(std::string(GOOGLE_KEY_ITEM)).value_or("") : "");
    if (key.empty()) {
      setting(db, settings::SOURCE_ENTITIES,
              "not connected: needs a Google Cloud API key with the Natural Language API (Settings, Connections, "
              "More connections)");
      return;
    }
  }
  // The crawl view reads committed data on its own connection.
  commit(db);
  const CrawlView c = sv.crawl ? sv.crawl(run) : CrawlView{};

  const std::string address = sv.endpoints.nl + "?key=" + core::url::quote(key, "-._~");
  std::vector<std::pair<std::string, Json>> rows;
  std::optional<std::string> refused;  // the first refusal of the key
  for (const auto& u : c.most_linked(a.pages)) {
    const std::string text = core::text::cut(c.text ? c.text(u) : "", 20000);
    if (text.empty()) continue;
    Json body = Json::object();
    body["document"] = Json{{"type", "PLAIN_TEXT"}, {"content", text}};
    body["encodingType"] = "UTF8";
    auto ans = calls.json("entities-" + page_name(u), address, body);
    if (!ans || !ans->is_object() || ans->empty()) continue;
    if (const Json* err = member(*ans, "error")) {
      const Json* code = member(*err, "code");
      if (code && code->is_number_integer() && !refused) {
        const int status = code->get<int>();
        if (status == 400 || status == 401 || status == 403)
          refused = "Natural Language answered " + std::to_string(status);
      }
      continue;
    }
    std::vector<Json> list;
    for (const auto& e : list_member(*ans, "entities")) list.push_back(e);
    std::stable_sort(list.begin(), list.end(),
                     [](const Json& x, const Json& y) { return salience_of(x) > salience_of(y); });
    if (list.size() > 20) list.resize(20);
    Json records = Json::array();
    for (const auto& e : list) records.push_back(entity_record(e));
    auto [title, h1] = c.heads ? c.heads(u) : std::pair<std::string, std::string>{};
    Json row = Json::object();
    row["entities"] = std::move(records);
    row["title"] = title;
    row["h1"] = h1;
    rows.emplace_back(u, std::move(row));
  }
  if (rows.empty() && refused) {
    // Every page the service was asked about was refused: the key is at
    // fault, and the rows of the last run stay.
    setting(db, settings::SOURCE_ENTITIES,
            "failed: Google Natural Language on 0 key pages (" + *refused +
                "; check the API key in Settings, Connections, More connections)");
    return;
  }
  begin(db);
  vekra_crawldb::source_rows::clear(db, "entities");
  for (const auto& [u, row] : rows) put(db, "entities", "page", u, row);
  setting(db, settings::SOURCE_ENTITIES, "Google Natural Language on " + std::to_string(rows.size()) + " key pages");
}

}  // namespace vekra_sources
