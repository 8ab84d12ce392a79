// The DataForSEO run: one run state shared by nine stages in a fixed order,
// every paid call through post() under one spending cap, and the search
// engine's redirect links in Google results turned back into addresses.
//
// The old rows of the source are deleted in the transaction that writes the
// new ones, so a run that fails leaves the previous rows; an unexpected
// failure of one stage is recorded and the later stages still run, so the
// summary is written and what was paid always reaches the cost ledger.
#include <algorithm>
#include <exception>
#include <filesystem>
#include <map>
#include <set>

#include "core/base64.h"
#include "core/fs.h"
#include "core/http.h"
#include "core/number_text.h"
#include "core/regex.h"
#include "core/text.h"
#include "core/url.h"
#include "vekra_crawl/vekra_crawl.h"
#include "vekra_crawldb/vekra_crawldb.h"
#include "vekra_sources/dfs_json.h"
#include "vekra_sources/vekra_sources.h"

namespace vekra_sources {

namespace fs = std::filesystem;
namespace settings = vekra_crawldb::settings;
namespace source_rows = vekra_crawldb::source_rows;

namespace {

using namespace dfs;

// Looked for anywhere in a result's address to recognise a redirect link, and quoted in the text
// about links that stayed hidden.
constexpr std::string_view GOTO = "google.com/goto";
// The paths also serve as keys in Run::errors, so a stage must ask error_of() with the very path
// it gave to post(). The Google index check builds this same path from the engine's name, and the
// brand search and the AI Overview runs share SERP_ADVANCED.
constexpr const char* SERP_REGULAR = "serp/google/organic/live/regular";
constexpr const char* SERP_ADVANCED = "serp/google/organic/live/advanced";
constexpr const char* BUSINESS = "business_data/google/my_business_info/live";

// Python's str() of a value as the service's texts hold it: None for a
// missing value, a whole number without a point.
std::string py_str(const Json* v) {
  // A status code 40100 becomes "40100" and a missing one "None", so a failure text can be built
  // from an answer that lacks members. Lists and objects are written as JSON.
  if (!v || v->is_null()) return "None";
  if (v->is_string()) return v->get<std::string>();
  if (v->is_boolean()) return v->get<bool>() ? "True" : "False";
  if (v->is_number_integer() || v->is_number_unsigned()) return core::json::dumps(*v);
  if (v->is_number_float()) return core::json::float_repr(v->get<double>());
  return core::json::dumps(*v);
}

// Takes 20000 as a whole number or a float; a missing value or a text is no success. post() asks
// this twice, for the answer and for the task inside it.
bool is_20000(const Json* v) { return v && v->is_number() && v->get<double>() == 20000; }

std::string without_www(std::string h) {
  if (h.rfind("www.", 0) == 0) h.erase(0, 4);
  return h;
}

std::string rstrip_slashes(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

// The error kind's name for the call-failed text.
std::string kind_of(const std::exception& e) {
  // The service's texts name a core error by its own kind; an exception of any other type is just
  // "Error".
  if (auto* ce = dynamic_cast<const core::Error*>(&e)) return ce->kind();
  return "Error";
}

// What the stages share. They do not call each other: choose_key_pages() fills key_pages for the
// index checks and the sentence copies, ai_answers() stores rows that cited_pages() reads back,
// and post() keeps spent, dearest, costs, errors, answered and refused for all of them. The first
// five members are references to the arguments of dataforseo(), so a Run must not outlive that
// call.
struct Run {
  Run(const Services& s, core::sqlite::Db& d, const std::string& f, const PullOptions& o, Calls& k)
      : sv(s), db(d), folder(f), a(o), calls(k) {}
  const Services& sv;
  core::sqlite::Db& db;
  const std::string& folder;
  const PullOptions& a;
  Calls& calls;
  // True when the answers come from a recorded folder: then no login is needed and the cost ledger
  // is left alone.
  bool replay = false;
  Headers hdr;
  std::string start, host, brand;
  std::vector<std::string> prompts;
  // The sum of the reported costs and the highest single one; next_cost() uses the second as a
  // floor for the price of the next call.
  double spent = 0.0, dearest = 0.0;
  // Request path -> the latest failure text, paths in the order they first
  // failed.
  std::vector<std::pair<std::string, std::string>> errors;
  RunCosts costs;
  // Each kind's expected price of one call: the ledger's median or the list
  // price, whichever is higher.
  std::map<std::string, double> units;
  CrawlView c;
  // Addresses the crawl already fetched; cited_pages() does not request them again.
  std::set<std::string> fetched;
  std::vector<std::string> key_pages;
  // AI calls that returned at least one result; ai_status() chooses between "answers" and "failed"
  // by it.
  int n_answers = 0;
  int answered = 0;                  // calls the service took (status 20000)
  std::optional<std::string> refused;  // the first refusal of the login
  std::vector<std::string> broken;  // stages that stopped on an unexpected failure

  // One text per path: a later failure replaces the text but keeps the path's place, so the
  // combined AI status keeps a steady order.
  void fail(const std::string& path, const std::string& text) {
    for (auto& [p, t] : errors)
      if (p == path) {
        t = text;
        return;
      }
    errors.emplace_back(path, text);
  }
  std::optional<std::string> error_of(const std::string& path) const {
    for (const auto& [p, t] : errors)
      if (p == path) return t;
    return std::nullopt;
  }

  // Names the cap, not the amount spent, because a call can be held back for its expected price
  // while money is still left.
  std::string not_asked() const {
    return "not asked: Vekra stopped at your cost limit ($" + core::text::format_f(a.max_cost, 2) + ")";
  }

  // The price the next call of this kind is taken to cost: the dearest call
  // so far, the kind's ledger median and its list price, whichever is most.
  double next_cost(const std::string& kind) const {
    double n = dearest;
    if (auto it = units.find(kind); it != units.end()) n = std::max(n, it->second);
    return n;
  }

  // Asks one task and returns its result, or nothing. A call held back, an exception, an empty
  // answer and a refusal by the service or by the task each leave a text under the path, which the
  // stages put into their rows. Nothing is thrown for a failed call, so a stage can go on with its
  // next page or prompt.
  std::optional<Json> post(const std::string& name, const std::string& path, const Json& task,
                           const std::string& kind = "") {
    // A cap of 0 or below buys nothing; otherwise a call is made only when
    // its expected price still fits under the cap.
    if (a.max_cost <= 0 || spent + next_cost(kind) > a.max_cost) {
      fail(path, not_asked());
      return std::nullopt;
    }
    std::optional<Json> ans;
    try {
      // A paid question: never asked again once it may have reached the service.
      ans = calls.json("dfs-" + name, sv.endpoints.dfs + path, Json::array({task}), hdr, true);
    } catch (const std::exception& e) {
      fail(path, "the call failed (" + kind_of(e) + ": " + core::text::cut(e.what(), 120) + ")");
      return std::nullopt;
    }
    if (!ans || !ans->is_object() || ans->empty()) {
      fail(path, "DataForSEO did not answer");
      return std::nullopt;
    }
    const Json& r = *ans;
    // An answer refused as a whole is charged nothing here; the cost is read only after this
    // check.
    if (!is_20000(member(r, "status_code"))) {
      // Failures come in two shapes: an "error" object with a message, or a status code with a
      // status message. An error that is null, an empty object or an empty text counts as no
      // error, and the second shape is used.
      const Json* err = member(r, "error");
      std::string detail;
      if (err && !err->is_null() && !(err->is_object() && err->empty()) && !(err->is_string() && err->get<std::string>().empty())) {
        const Json* m = member(*err, "message");
        detail = m ? py_str(m) : "";
        if (m && m->is_null()) detail.clear();
      } else {
        const Json* msg = member(r, "status_message");
        detail = py_str(member(r, "status_code")) + " " + (msg && !msg->is_null() ? py_str(msg) : "");
      }
      fail(path, "DataForSEO answered " + core::text::cut(detail, 160));
      // A refused login or account: the HTTP status, or the service's own
      // 401xx to 403xx code.
      int refusal = 0;
      // The code inside "error" is taken as it is, 401 for example, while a status code such as
      // 40100 is divided by 100 to give the same 401. Only the first refusal is kept, and
      // dataforseo() acts on it only if no call was answered at all.
      if (const Json* code = err ? member(*err, "code") : nullptr; code && code->is_number_integer())
        refusal = code->get<int>();
      else if (const Json* sc = member(r, "status_code"); sc && sc->is_number_integer())
        refusal = sc->get<int>() / 100;
      if (refusal >= 401 && refusal <= 403 && !refused) refused = "DataForSEO answered " + std::to_string(refusal);
      return std::nullopt;
    }
    // Counted, and the cost added, before the task's own status is looked at: a task can fail and
    // still have been charged.
    ++answered;
    double cost = 0.0;
    if (const Json* cv = member(r, "cost"); cv && cv->is_number()) cost = cv->get<double>();
    if (cost < 0) cost = 0;  // the service never pays back; a negative figure would lift the cap
    spent += cost;
    dearest = std::max(dearest, cost);
    // Kept per kind for the ledger, kinds in the order of their first paid call. A call without a
    // kind counts towards the cap but not in the ledger.
    if (!kind.empty()) {
      auto it = std::find_if(costs.begin(), costs.end(), [&](const auto& p) { return p.first == kind; });
      if (it == costs.end()) costs.emplace_back(kind, std::vector<double>{cost});
      else it->second.push_back(cost);
    }
    const Json& tasks = list_member(r, "tasks");
    // Each request carries one task, so only the first is read. A missing task becomes an empty
    // object, which then fails the status check with "None" as its code.
    const Json t = !tasks.empty() && tasks[0].is_object() ? tasks[0] : Json::object();
    if (!is_20000(member(t, "status_code"))) {
      const Json* msg = member(t, "status_message");
      fail(path, "DataForSEO answered " + core::text::cut(py_str(member(t, "status_code")) + " " +
                                                              (msg && !msg->is_null() ? py_str(msg) : ""),
                                                          160));
      return std::nullopt;
    }
    const Json* res = member(t, "result");
    // A task that went well but has no result gives nothing and records no failure.
    if (!res || res->is_null()) return std::nullopt;
    Json out = *res;
    // Done before a stage sees the result, so the stages compare real addresses and need only look
    // at the "hidden" mark.
    if (path.rfind("serp/google/", 0) == 0) unhide(name, out);
    return out;
  }

  // Google's redirect links inside a result, resolved through the converter
  // 100 at a time; a link that stays unresolved is marked hidden.
  void unhide(const std::string& name, Json& res) {
    // Pointers into res itself. Nothing may be added to or removed from the result while they are
    // being collected, or they could point at moved memory.
    std::vector<Json*> nodes;
    // Goes through objects and lists at any depth and notes an object before its children, the
    // order the loop at the end relies on.
    std::function<void(Json&)> walk = [&](Json& v) {
      if (v.is_object()) {
        const Json* u = member(v, "url");
        if (u && u->is_string() && u->get<std::string>().find(GOTO) != std::string::npos) nodes.push_back(&v);
        for (auto& [k, child] : v.items()) walk(child);
      } else if (v.is_array()) {
        for (auto& child : v) walk(child);
      }
    };
    walk(res);
    if (nodes.empty()) return;
    std::vector<std::string> links;
    std::set<std::string> seen;
    for (Json* n : nodes) {
      // The same link in several results is sent once; all nodes that hold it are resolved from
      // the one answer.
      std::string u = (*n)["url"].get<std::string>();
      if (seen.insert(u).second) links.push_back(u);
    }
    std::map<std::string, std::string> real;
    for (size_t k = 0; k * 100 < links.size(); ++k) {
      Json batch = Json::array();
      for (size_t i = k * 100; i < links.size() && i < (k + 1) * 100; ++i) batch.push_back(links[i]);
      // 250 links make batches of 100, 100 and 50; the first record has no number, the next ones
      // end in "-1" and "-2".
      std::string rec = "dfs-goto-" + name + (k ? "-" + std::to_string(k) : "");
      std::optional<Json> ans;
      try {
        // Goes straight to the call layer and not through post(): it is not weighed against the
        // cap, adds nothing to spent and leaves no failure text.
        ans = calls.json(rec, sv.endpoints.dfs + "appendix/goto_url_converter",
                         Json::array({Json{{"goto_urls", batch}}}), hdr);
      } catch (const std::exception&) {
        ans.reset();  // counts as no answer: the batch's links stay hidden
      }
      // A batch without an answer does not stop the next ones; its links are missing from the map
      // and get the hidden mark below.
      if (!ans) continue;
      const Json& tasks = list_member(*ans, "tasks");
      if (tasks.empty()) continue;
      for (const auto& e : list_member(tasks[0], "result")) {
        std::string g = text_member(e, "goto"), u = text_member(e, "url");
        if (!g.empty() && !u.empty()) real[g] = u;
      }
    }
    // Last first: a node's own new members move the maps inside it, and the
    // nodes within it come after it in the walk.
    for (auto n_it = nodes.rbegin(); n_it != nodes.rend(); ++n_it) {
      Json* n = *n_it;
      // A copy, because the address in the node is overwritten while the old one is still needed
      // for "goto_url".
      const std::string old = (*n)["url"].get<std::string>();
      auto it = real.find(old);
      if (it != real.end() && !it->second.empty()) {
        (*n)["goto_url"] = old;
        (*n)["url"] = it->second;
        (*n)["domain"] = core::url::hostname(it->second);
      } else {
        (*n)["hidden"] = true;
      }
    }
  }

  Json located(Json task) const {
    task["location_code"] = a.location;
    task["language_code"] = a.language;
    return task;
  }

  // ---- stages 1 to 4 ----

  void choose_key_pages() { key_pages = c.most_linked(a.pages); }

  // Asks both engines for "site:" and the page, two calls a page, and stores one row per page and
  // engine. A row holds either "found" or "failed", never both, so that a question nobody answered
  // is not read as a page missing from the index.
  void index_checks() {
    for (const auto& u : key_pages) {
      for (const std::string engine : {"google", "bing"}) {
        const std::string path = "serp/" + engine + "/organic/live/regular";
        Json task = located(Json{{"keyword", "site:" + u}});
        task["depth"] = 10;
        auto res = post(engine + "-index-" + page_name(u), path, task, "index-" + engine);
        Json row = Json::object();
        if (!res) {
          row["failed"] = error_of(path).value_or("no answer");
        } else {
          bool found = false;
          int hidden = 0;
          // Taken from the page once, with slashes cut as they are from each result below.
          const std::string want = rstrip_slashes(u);
          for (const auto& entry : as_list(*res))
            for (const auto& item : list_member(entry, "items")) {
              if (rstrip_slashes(text_member(item, "url")) == want) found = true;
              if (true_member(item, "hidden")) ++hidden;
            }
          // A match settles it, and so does a miss with nothing hidden. With no match and 2 hidden
          // results, either of them could be the page, so the row says failed instead of "found":
          // false.
          if (found || hidden == 0) row["found"] = found;
          else
            row["failed"] = "DataForSEO hid " + std::to_string(hidden) + " result(s) as " + std::string(GOTO) +
                            " links it could not resolve";
        }
        put(db, "dataforseo", "index_" + engine, u, row);
      }
    }
  }

  // Writes a row on whether the search was answered before looking at the results, so that a
  // missing knowledge graph can be told from a missing answer. Each knowledge graph item is then
  // stored as the service sent it.
  void brand_search() {
    Json task = located(Json{{"keyword", brand}});
    task["depth"] = 10;
    auto res = post("google-brand", SERP_ADVANCED, task, "brand");
    put(db, "dataforseo", "brand_search", brand,
        Json{{"answered", res.has_value()}, {"error", error_of(SERP_ADVANCED).value_or("")}});
    if (!res || !res->is_array()) return;
    for (const auto& entry : *res)
      for (const auto& item : list_member(entry, "items"))
        if (text_member(item, "type") == "knowledge_graph") put(db, "dataforseo", "knowledge_graph", brand, item);
  }

  // Built like brand_search(): first the row on the answer, then one row for each business found,
  // under its title.
  void business_info() {
    auto res = post("business-info", BUSINESS, located(Json{{"keyword", brand}}), "business");
    put(db, "dataforseo", "business_search", brand,
        Json{{"answered", res.has_value()}, {"error", error_of(BUSINESS).value_or("")}});
    if (!res || !res->is_array()) return;
    for (const auto& entry : *res)
      for (const auto& item : list_member(entry, "items")) {
        Json row = Json::object();
        for (const char* f : {"title", "address", "phone", "url", "domain", "category", "work_time", "rating"}) {
          // A field the service left out is stored as null, so each business row has the same
          // eight members.
          const Json* v = member(item, f);
          row[f] = v ? *v : Json();
        }
        put(db, "dataforseo", "business", text_member(item, "title"), row);
      }
  }

  // ---- stages 5 and 6 ----

  void sentence_copies() {
    // Splits at the white space after a full stop, exclamation or question mark and leaves the
    // mark with its sentence: "One. Two!" gives "One." and "Two!".
    static const core::regex::Regex split_at("(?<=[.!?])\\s+");
    for (const auto& u : key_pages) {
      // Without a crawl view there is no text; the page then gets the "no_sentence" row and no
      // paid call.
      const std::string text = c.text ? c.text(u) : "";
      std::string sentence;
      for (const auto& piece : split_at.split(text)) {
        const size_t words = core::text::split(piece).size();
        // The first piece of 12 to 30 words is used, both ends included; a page whose sentences
        // are all shorter or longer has none to search for.
        if (words >= 12 && words <= 30) {
          sentence = core::text::strip(piece);
          break;
        }
      }
      if (sentence.empty()) {
        put(db, "dataforseo", "copies", u, Json{{"no_sentence", true}});
        continue;
      }
      // The quotation marks ask for the sentence word for word.
      Json task = located(Json{{"keyword", "\"" + sentence + "\""}});
      task["depth"] = 20;
      auto res = post("copies-" + page_name(u), SERP_REGULAR, task, "copies");
      if (!res) {
        put(db, "dataforseo", "copies", u, Json{{"failed", error_of(SERP_REGULAR).value_or("no answer")}});
        continue;
      }
      std::vector<std::string> candidates;
      for (const auto& entry : as_list(*res))
        for (const auto& item : list_member(entry, "items")) {
          // Only ordinary results count, and a hidden one has no real address to fetch.
          if (text_member(item, "type") != "organic" || true_member(item, "hidden")) continue;
          if (text_member(item, "domain").find(host) != std::string::npos) continue;
          candidates.push_back(text_member(item, "url"));
        }
      // Cut once per page and handed to each comparison; its size is also stored with the row.
      const std::vector<std::string> sents = sentences(text);
      Json copies = Json::array();
      // At most the first five candidates are examined, in the order the search gave them.
      for (size_t i = 0; i < candidates.size() && i < 5; ++i) {
        Json entry = Json{{"url", candidates[i]}};
        const Json facts = copy_facts(sv, candidates[i], u, calls, sents);
        for (const auto& [k, v] : facts.items()) entry[k] = v;
        copies.push_back(std::move(entry));
      }
      Json row = Json::object();
      row["sentence"] = sentence;
      row["sentences"] = sents.size();
      row["copies"] = std::move(copies);
      put(db, "dataforseo", "copies", u, row);
    }
  }

  void ai_answers() {
    struct Engine {
      const char* name;
      const char* path;
    };
    // The names are part of the cost kinds "ai-chatgpt" and "ai-perplexity"; a changed name would
    // no longer find its price in units.
    const Engine engines[] = {{"chatgpt", "ai_optimization/chat_gpt/llm_responses/live"},
                              {"perplexity", "ai_optimization/perplexity/llm_responses/live"}};
    // A negative limit means none; cast directly, it would turn into a huge count.
    const size_t most = a.max_prompts < 0 ? 0 : static_cast<size_t>(a.max_prompts);
    for (size_t i = 0; i < prompts.size() && i < most; ++i) {
      const std::string& prompt = prompts[i];
      for (const auto& e : engines) {
        const std::string name = e.name;
        // Only the question sent is cut to 500; the row keeps the whole prompt.
        Json task = Json{{"user_prompt", core::text::cut(prompt, 500)}};
        if (name == "chatgpt") {
          task["model_name"] = a.chatgpt_model;
          task["web_search"] = true;
        } else {
          task["model_name"] = a.perplexity_model;
        }
        // The prompt's index is part of the record name, so two prompts to one engine do not share
        // a recorded answer.
        auto res = post("ai-" + name + "-" + std::to_string(i), e.path, task, "ai-" + name);
        if (res && res->is_array() && !res->empty()) ++n_answers;
        if (!res || !res->is_array()) continue;
        for (const auto& r : *res) {
          std::vector<std::string> texts, cites;
          for (const auto& item : list_member(r, "items")) {
            // A model's reasoning is not part of its answer, so neither its text nor its links are
            // kept.
            if (text_member(item, "type") == "reasoning") continue;
            for (const auto& section : list_member(item, "sections")) {
              texts.push_back(text_member(section, "text"));
              for (const auto& ann : list_member(section, "annotations")) {
                const std::string url = text_member(ann, "url");
                // Tracking parameters are dropped first, so two links that differ only in
                // utm_source count as one citation below.
                if (!url.empty()) cites.push_back(clean(url));
              }
            }
          }
          std::vector<std::string> citations;
          std::set<std::string> had;
          // Keeps the first 50 different addresses in the order they were cited.
          for (const auto& x : cites)
            if (had.insert(x).second && citations.size() < 50) citations.push_back(x);
          Json row = Json::object();
          row["engine"] = name;
          row["prompt"] = prompt;
          row["text"] = core::text::cut(core::text::join(texts, "\n"), 20000);
          row["citations"] = citations;
          // "found" is written only when the service sent the member, so an empty list means that
          // a search found nothing and no member means that none was reported.
          if (member(r, "search_results")) {
            Json found = Json::array();
            std::set<std::string> keys;
            for (const auto& sr : list_member(r, "search_results")) {
              const std::string url = text_member(sr, "url");
              if (url.empty()) continue;
              const std::string k = clean(url);
              if (!keys.insert(k).second) continue;
              Json f = Json{{"url", k}};
              for (const char* field : {"title", "date", "snippet"}) {
                const Json* v = member(sr, field);
                // Null and empty fields are left out, so a field that is present in the row has a
                // value.
                if (v && !v->is_null() && !(v->is_string() && v->get<std::string>().empty())) f[field] = *v;
              }
              if (found.size() < 50) found.push_back(std::move(f));
            }
            row["found"] = std::move(found);
          }
          // The key joins engine and prompt index: "chatgpt|0" is the first prompt's answer.
          put(db, "dataforseo", "ai_answer", name + "|" + std::to_string(i), row);
        }
      }
    }
  }

  // ---- stages 7 to 9 ----

  // The status of one cited page: its first answer, no redirect followed,
  // certificates verified; 0 when there is no answer.
  int cited_status(const std::string& u) const {
    core::http::Request req;
    req.url = u;
    // A redirect is reported with its own status and not with that of the page it leads to.
    req.follow_redirects = false;
    req.headers.set("User-Agent", vekra_crawl::UA);
    req.connect_timeout = 20;
    req.read_timeout = 20;
    req.total_timeout = 20;
    req.max_body = 1;  // the body is not read: its first byte ends the transfer
    req.truncate = true;
    // Called last, so the hook sees the finished request and can still change any of the settings
    // above.
    if (sv.prepare) sv.prepare(req);
    try {
      return core::http::request(req).status;
    } catch (const std::exception&) {
      // A timeout, a failed connection or a bad certificate all count as no answer; the probe is
      // stored with 0 and the next page is tried.
      return 0;
    }
  }

  // Checks the site's own pages that the AI answers cited but the crawl did not fetch. It reads
  // the citations back from the rows ai_answers() has just stored, so it must come after that
  // stage. The earlier cited probes are cleared first, also when nothing is cited this time.
  void cited_pages() {
    begin(db);
    db.exec(vekra_crawldb::PROBES);
    vekra_crawldb::stages::clear_probes(db, {source_rows::CITED_PURPOSE});
    std::set<std::string> cited;
    for (auto r = source_rows::of(db, "dataforseo", "ai_answer"); r.step();) {
      if (r.type(1) != core::sqlite::Type::Text) continue;
      Json d = core::json::parse(r.text(1));
      for (const auto& x : list_member(d, "citations")) {
        if (!x.is_string()) continue;
        const std::string u = x.get<std::string>();
        if (without_www(core::url::hostname(u)) != host) continue;
        // Brought into the crawl's own form so that the lookup in fetched can match; an address
        // that cannot be normalised is dropped.
        if (auto n = vekra_crawl::normalize(clean(u)); n && !n->empty()) cited.insert(*n);
      }
    }
    std::vector<std::string> targets;
    for (const auto& u : cited)
      if (!fetched.count(u)) targets.push_back(u);
    // At most 50 requests, the first 50 by address.
    if (targets.size() > 50) targets.resize(50);  // the set is already in ascending order
    for (const auto& u : targets) source_rows::put_cited_probe(db, u, cited_status(u));
  }

  // The list named on the command line wins; a recorded run falls back on searches.txt in its
  // folder, and otherwise read_searches() gets no path.
  std::vector<std::string> searches() const {
    std::optional<std::string> file;
    if (a.searches && !a.searches->empty()) file = a.searches;
    else if (calls.recorded) file = (fs::path(*calls.recorded) / "searches.txt").string();
    return read_searches(file);
  }

  // Counts the searches begun, not those answered, for the status text.
  size_t searches_run = 0;

  // Asks each search ai_runs times and stores every run under its own key, "shoes|0", "shoes|1"
  // and so on, so that runs can be compared. 25 searches with 3 runs are 75 paid calls, each
  // weighed against the cap by post().
  void ai_overviews() {
    const auto list = searches();
    const size_t most = a.max_searches < 0 ? 0 : static_cast<size_t>(a.max_searches);
    for (size_t s = 0; s < list.size() && s < most; ++s) {
      ++searches_run;
      const std::string& q = list[s];
      for (int r = 0; r < a.ai_runs; ++r) {
        Json task = located(Json{{"keyword", q}});
        task["depth"] = 10;
        task["load_async_ai_overview"] = true;
        auto res = post("aio-" + page_name(q) + "-" + std::to_string(r), SERP_ADVANCED, task, "ai-overview");
        Json row = Json{{"query", q}, {"run", r}};
        if (!res) {
          // A failed run still gets its row, so the number of rows equals the number of runs
          // planned.
          row["failed"] = error_of(SERP_ADVANCED).value_or("no answer");
        } else {
          const Json facts = ai_overview_facts(*res, host);
          for (const auto& [k, v] : facts.items()) row[k] = v;
        }
        put(db, "dataforseo", "ai_overview", q + "|" + std::to_string(r), row);
      }
    }
  }

  void summary() {
    // The smaller of the prompts given and the limit: 30 prompts with a limit of 20 are reported
    // as 20, and a negative limit as 0.
    const size_t asked = std::min(prompts.size(), static_cast<size_t>(std::max(a.max_prompts, 0)));
    std::string status = brand + ", " + std::to_string(key_pages.size()) + " key pages, " + std::to_string(asked) +
                         " prompts, " + std::to_string(searches_run) + " tracked searches x " +
                         std::to_string(a.ai_runs) + " with the AI Overview, $" + core::text::format_f(spent, 2) +
                         " spent";
    // Names the stages that broke off, so a summary with low counts is not taken for a complete
    // run.
    if (!broken.empty()) status += "; stopped early: " + core::text::join(broken, "; ");
    setting(db, settings::SOURCE_DATAFORSEO, status);
  }

  // Built from the failures of the AI paths alone; those of the searches have their place in their
  // own rows. No prompts is said first, then any number of answers with the failures in brackets,
  // and "failed" only when prompts were given and none was answered.
  void ai_status() {
    std::vector<std::string> parts;
    for (const auto& [path, text] : errors) {
      if (path.rfind("ai_optimization/", 0) != 0) continue;
      // "ai_optimization/chat_gpt/llm_responses/live" gives "chat_gpt" as the engine's name in the
      // text.
      auto segs = core::text::split(path, "/");
      parts.push_back((segs.size() > 1 ? segs[1] : path) + ": " + text);
    }
    const std::string ai_err = core::text::join(parts, "; ");
    std::string text;
    if (prompts.empty()) text = "no prompts";
    else if (n_answers > 0) text = std::to_string(n_answers) + " answers" + (ai_err.empty() ? "" : " (" + ai_err + ")");
    else text = "failed: " + (ai_err.empty() ? std::string("DataForSEO returned no answer text") : ai_err);
    setting(db, settings::SOURCE_DATAFORSEO_AI, text);
  }
};

// One prompt a line; surrounding white space is cut and blank lines do not count, so they do not
// use up --max-prompts.
std::vector<std::string> read_prompts(const std::string& path) {
  std::vector<std::string> out;
  for (const auto& line : core::text::splitlines(core::fs::read_text(path))) {
    std::string t = core::text::strip(line);
    if (!t.empty()) out.push_back(std::move(t));
  }
  return out;
}

}  // namespace

// Takes the login as "name:password" or as the Base64 text of that and returns Base64 in both
// cases. "a:b" and "YTpi" both give "YTpi".
std::string dataforseo_auth(const std::optional<std::string>& stored) {
  std::string s = core::text::strip(stored.value_or(""));
  if (s.find(':') == std::string::npos) {
    // Base64 copied without its closing "=" is filled up to a multiple of four first. The decoded
    // text is used only if it is valid UTF-8 with a colon in it; otherwise the stored text is
    // encoded as it stands.
    std::string padded = s;
    while (padded.size() % 4 != 0) padded += '=';
    if (auto d = core::base64::decode_strict(padded); d && core::text::is_utf8(*d) && d->find(':') != std::string::npos)
      s = *d;
  }
  return core::base64::encode(s);
}

// Prepares the run state, replaces the source's rows in one transaction, runs the stages in order
// and then settles statuses and costs. Without a login it returns before any row is deleted.
void dataforseo(const Services& sv, core::sqlite::Db& db, const std::string& folder, const PullOptions& a,
                Calls& calls) {
  Run r{sv, db, folder, a, calls};
  r.replay = calls.recorded.has_value();
  std::optional<std::string> login;
  if (!r.replay) {
    login = sv.secrets.get ? sv.secrets.get(std::string(DFS_ITEM)) : std::nullopt;
    if (!login || core::text::strip(*login).empty()) {
      setting(db, settings::SOURCE_DATAFORSEO,
              "not connected: needs a DataForSEO login (add it in Settings, Connections, More connections)");
      return;
    }
    r.hdr = {{"Authorization", "Basic " + dataforseo_auth(login)}};
  }
  r.start = site_of(db);
  r.host = without_www(core::url::hostname(r.start));
  if (a.brand && !a.brand->empty()) r.brand = *a.brand;
  else r.brand = r.host.substr(0, r.host.find('.'));
  if (a.prompts && !a.prompts->empty()) r.prompts = read_prompts(*a.prompts);
  // The recorded folder's prompts are used only when none were given; a folder without the file
  // leaves the list empty.
  if (r.replay && r.prompts.empty()) {
    const fs::path p = fs::path(*calls.recorded) / "prompts.txt";
    std::error_code ec;
    if (fs::is_regular_file(p, ec)) r.prompts = read_prompts(p.string());
  }
  for (const auto& [kind, price] : DFS_LIST()) r.units[kind] = price.first;
  // Only ever raises the list price: with a list price of 0.02 and a median of 0.006 the unit
  // stays at 0.02, so the cap is guarded with the higher figure.
  for (const auto& [kind, unit] : dfs_units(sv.data_dir)) r.units[kind] = std::max(r.units[kind], unit);

  // The crawl view reads committed data on its own connection.
  commit(db);
  r.c = sv.crawl ? sv.crawl(folder) : CrawlView{};
  r.fetched.insert(r.c.fetched.begin(), r.c.fetched.end());
  begin(db);
  source_rows::clear(db, "dataforseo");

  struct Stage {
    const char* name;
    void (Run::*fn)();
  };
  // The order carries data: key pages come before the two stages that go through them, and AI
  // answers before the cited pages. Later stages also get only what the earlier ones left of the
  // cost cap.
  const Stage stages[] = {
      {"key pages", &Run::choose_key_pages},  {"index checks", &Run::index_checks},
      {"brand search", &Run::brand_search},   {"business information", &Run::business_info},
      {"sentence copies", &Run::sentence_copies}, {"AI answers", &Run::ai_answers},
      {"cited pages", &Run::cited_pages},     {"AI Overview runs", &Run::ai_overviews},
  };
  // Held back instead of thrown at once, so that the ledger is written first.
  std::exception_ptr database_failure;
  for (const auto& s : stages) {
    try {
      (r.*s.fn)();
    } catch (const core::sqlite::Error&) {
      // The database no longer takes rows: nothing more can be stored, but
      // what was paid still goes into the ledger below.
      database_failure = std::current_exception();
      break;
    } catch (const std::exception& e) {
      // Noted twice: in broken for the summary, and under the stage's name among the errors.
      r.broken.push_back(std::string(s.name) + " (" + kind_of(e) + ": " + core::text::cut(e.what(), 120) + ")");
      r.fail(s.name, r.broken.back());
    }
  }
  std::exception_ptr late;
  // A single answered call rules this branch out, because then something may have been paid for
  // and the new rows count. The rollback brings back the rows cleared at the start, and the status
  // is set after it, or it would be undone as well.
  if (!database_failure && r.refused && r.answered == 0) {
    // The service refused the login on every call: nothing was bought, so
    // the rows of the last run stay as they were and the status says why.
    db.exec("ROLLBACK");
    setting(db, settings::SOURCE_DATAFORSEO,
            "failed: " + *r.refused +
                " (check the DataForSEO login in Settings, Connections, More connections; the rows of the last "
                "run are kept)");
  } else if (!database_failure) {
    try {
      r.summary();
    } catch (...) {
      // A failure to write the summary also waits until the costs are in the ledger.
      late = std::current_exception();
    }
  }
  // A replay pays nothing, so its recorded costs must not enter the ledger a second time. This
  // line has to come before both rethrows.
  if (!r.replay) dfs_costs_keep(sv.data_dir, r.costs);
  if (database_failure) std::rethrow_exception(database_failure);
  if (late) std::rethrow_exception(late);
  // Also reached after a refused login, where the AI status then says "no prompts" or gives the
  // failure.
  r.ai_status();
}

}  // namespace vekra_sources
