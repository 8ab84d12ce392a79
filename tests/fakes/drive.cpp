/*
 * Plays the Drive and Sheets HTTP API from a list of items in memory. The server hands a request
 * to answer(), which takes mu_, lets a queued fault go first, checks the token and then chooses
 * the route by path. An upload takes two requests: the first names or creates the item and opens a
 * session, and the PUT to that session fills in size, content and tabs, which the Sheets route
 * reads later. search(), put() and json() run inside answer()'s lock, so they must not call a
 * member that locks mu_ again.
 */
#include "tests/fakes/drive.h"

#include <algorithm>
#include <optional>

#include "core/text.h"
#include "core/xlsx.h"

namespace vekra_test::fakes {

namespace {

using core::Json;

const char* SHEET_TYPE = "application/vnd.google-apps.spreadsheet";

// A query parameter, "+" read as a space.
std::string param(const std::string& query, const std::string& key) {
  for (const auto& kv : core::text::split(query, "&")) {
    const auto eq = kv.find('=');
    if (eq != std::string::npos && kv.substr(0, eq) == key) {
      std::string v = kv.substr(eq + 1);
      // Plus signs are replaced before the percent decoding, so an encoded plus survives:
      // "a+b%2Bc" becomes "a b+c".
      std::replace(v.begin(), v.end(), '+', ' ');
      return core::text::percent_decode(v);
    }
  }
  return "";
}

// The clauses of a search, split at " and " outside quoted texts.
std::vector<std::string> clauses(const std::string& q) {
  // One empty clause is there from the start, so out.back() is valid at once; an empty search
  // yields just that clause, which search() answers with a 400.
  std::vector<std::string> out(1);
  bool quoted = false;
  for (size_t i = 0; i < q.size(); ++i) {
    const char c = q[i];
    // An escaped character inside quotes is copied with its backslash, so \' does not end the
    // quoted text and unquote() can still resolve it.
    if (quoted && c == '\\' && i + 1 < q.size()) {
      out.back() += c;
      out.back() += q[++i];
      continue;
    }
    if (c == '\'') quoted = !quoted;
    if (!quoted && q.compare(i, 5, " and ") == 0) {
      out.emplace_back();
      i += 4;
      continue;
    }
    out.back() += c;
  }
  return out;
}

// A quoted text whole ("'a\'b'" gives "a'b"); none when it is not one.
std::optional<std::string> unquote(std::string_view s) {
  if (s.size() < 2 || s.front() != '\'' || s.back() != '\'') return std::nullopt;
  std::string out;
  for (size_t i = 1; i + 1 < s.size(); ++i) {
    // The bound keeps a backslash just before the closing quote from skipping onto that quote;
    // there it stands for itself.
    if (s[i] == '\\' && i + 2 < s.size()) ++i;
    else if (s[i] == '\'') return std::nullopt;
    out += s[i];
  }
  return out;
}

}  // namespace

Drive::Drive() : ca_(dir_.path()), server_(ca_.issue("drive", {"drive.test", "sheets.test", "localhost"})) {
  server_.otherwise([this](farm::Exchange& x) { answer(x); });
}

std::string Drive::base() const { return "https://drive.test:" + std::to_string(server_.port()); }
std::string Drive::sheets_base() const { return "https://sheets.test:" + std::to_string(server_.port()); }
std::string Drive::local() const { return "https://localhost:" + std::to_string(server_.port()); }
std::filesystem::path Drive::ca() const { return ca_.ca_file(); }

void Drive::prepare(core::http::Request& r) const {
  r.ca_file = ca().string();
  const std::string port = std::to_string(server_.port());
  // An entry holds for one host and port pair, so each name needs its own with the server's port.
  r.resolve.push_back("drive.test:" + port + ":127.0.0.1");
  r.resolve.push_back("sheets.test:" + port + ":127.0.0.1");
  r.resolve.push_back("drive.test:1:127.0.0.1");  // nothing listens there
}

void Drive::fail(const std::string& prefix, std::vector<DriveFault> faults) {
  std::lock_guard<std::mutex> lock(mu_);
  for (auto& f : faults) faults_.emplace_back(prefix, std::move(f));
}

std::string Drive::add(DriveItem item) {
  std::lock_guard<std::mutex> lock(mu_);
  if (item.id.empty()) item.id = "f" + std::to_string(serial_++);
  items_.push_back(std::move(item));
  return items_.back().id;
}

std::vector<DriveItem> Drive::items() const {
  std::lock_guard<std::mutex> lock(mu_);
  return items_;
}

DriveItem Drive::find(const std::string& name, bool folder) const {
  std::lock_guard<std::mutex> lock(mu_);
  for (const auto& it : items_)
    if (it.name == name && it.folder() == folder && !it.trashed) return it;
  return {};
}

// The callback runs with mu_ held: it sees no half-done request, but calling add(), find() or
// another locking member from it would deadlock.
void Drive::edit(const std::function<void(std::vector<DriveItem>&)>& change) {
  std::lock_guard<std::mutex> lock(mu_);
  change(items_);
}

std::vector<Json> Drive::batches() const {
  std::lock_guard<std::mutex> lock(mu_);
  return batches_;
}

void Drive::no_location(bool v) {
  std::lock_guard<std::mutex> lock(mu_);
  no_location_ = v;
}
void Drive::lowercase_location(bool v) {
  std::lock_guard<std::mutex> lock(mu_);
  lowercase_location_ = v;
}
void Drive::with_link(bool v) {
  std::lock_guard<std::mutex> lock(mu_);
  with_link_ = v;
}
void Drive::keep_content(bool v) {
  std::lock_guard<std::mutex> lock(mu_);
  keep_content_ = v;
}

void Drive::json(farm::Exchange& x, int status, const Json& body, core::http::Headers h) {
  h.add("Content-Type", "application/json");
  x.respond(status, core::json::dumps(body), h);
}

// Turns the clauses into predicates first, so one bad clause refuses the whole search before an
// item is looked at; an item is listed when it passes them all. A clause with a known start but an
// unquoted value, such as name=x, falls through to the 400.
void Drive::search(farm::Exchange& x, const std::string& q) {
  std::vector<std::function<bool(const DriveItem&)>> tests;
  for (const auto& c : clauses(q)) {
    if (c == "trashed=false") {
      tests.push_back([](const DriveItem& it) { return !it.trashed; });
    } else if (auto v = c.starts_with("name=") ? unquote(std::string_view(c).substr(5)) : std::nullopt) {
      // The predicate copies the text, since v ends with this if chain while the tests run after
      // the loop.
      tests.push_back([v = *v](const DriveItem& it) { return it.name == v; });
    } else if (auto v = c.starts_with("name contains ") ? unquote(std::string_view(c).substr(14)) : std::nullopt) {
      tests.push_back([v = *v](const DriveItem& it) { return it.name.find(v) != std::string::npos; });
    } else if (auto v = c.starts_with("mimeType=") ? unquote(std::string_view(c).substr(9)) : std::nullopt) {
      tests.push_back([v = *v](const DriveItem& it) { return it.mime == v; });
    } else if (auto v = c.starts_with("mimeType!=") ? unquote(std::string_view(c).substr(10)) : std::nullopt) {
      tests.push_back([v = *v](const DriveItem& it) { return it.mime != v; });
    } else if (auto v =
                   c.ends_with(" in parents") ? unquote(std::string_view(c).substr(0, c.size() - 11)) : std::nullopt) {
      tests.push_back([v = *v](const DriveItem& it) { return it.parent == v; });
    } else {
      return json(x, 400, {{"error", {{"code", 400}, {"message", "Invalid Value: " + c}}}});
    }
  }
  Json files = Json::array();
  for (const auto& it : items_)
    if (std::all_of(tests.begin(), tests.end(), [&](const auto& t) { return t(it); }))
      files.push_back({{"id", it.id}, {"name", it.name}, {"webViewLink", "https://docs.test/" + it.id}});
  json(x, 200, {{"files", files}});
}

// Stores the bytes of one upload, replacing what an earlier PUT left. The id must belong to an
// item in the list, so a session opened by PATCH for an unknown id gets its 404 here.
void Drive::put(farm::Exchange& x, const std::string& id) {
  auto it = std::find_if(items_.begin(), items_.end(), [&](const DriveItem& i) { return i.id == id; });
  if (it == items_.end()) return json(x, 404, {{"error", {{"code", 404}, {"message", "no upload " + id}}}});
  const std::string& body = x.request().body;
  it->size = body.size();
  it->content = keep_content_ ? body : "";
  it->tabs.clear();
  if (it->mime == SHEET_TYPE) {
    // The conversion: one tab per worksheet, the first with id 0.
    try {
      int64_t n = 0;
      // n has already moved on when the right-hand value is worked out, so three worksheets get
      // the ids 0, 1014 and 1021.
      for (const auto& ws : core::xlsx::read(body, "upload.xlsx"))
        it->tabs.emplace_back(ws.title, n++ == 0 ? 0 : 1000 + 7 * n);
    } catch (const std::exception&) {
      return json(x, 400, {{"error", {{"code", 400}, {"message", "the upload is no workbook"}}}});
    }
  }
  Json a = {{"id", id}, {"name", it->name}};
  if (with_link_) a["webViewLink"] = "https://docs.test/put/" + id;
  json(x, 200, a);
}

void Drive::answer(farm::Exchange& x) {
  const auto& r = x.request();
  std::lock_guard<std::mutex> lock(mu_);
  // The first queued fault whose prefix fits is taken, even from behind others that do not fit:
  // with "/upload" queued before "", a search takes the second and leaves the first. This comes
  // ahead of the token check, so a fault also reaches a request without a token.
  for (auto f = faults_.begin(); f != faults_.end(); ++f) {
    if (!r.path.starts_with(f->first)) continue;
    const DriveFault fault = f->second;
    faults_.erase(f);
    if (fault.reset) return x.reset();
    return x.respond(fault.status, fault.body, {{"Content-Type", "application/json"}});
  }
  const auto auth = r.headers.get("Authorization");
  // "Bearer " has 7 characters, so that size means an empty token; any other token is accepted.
  if (!auth || !auth->starts_with("Bearer ") || auth->size() == 7)
    return json(x, 401, {{"error", {{"code", 401}, {"message", "Request had invalid authentication credentials."}}}});
  if (r.path == "/drive/v3/files" && r.method == "GET") return search(x, param(r.query, "q"));
  if (r.path == "/drive/v3/files" && r.method == "POST") {
    const Json b = core::json::parse(r.body);
    DriveItem it{"f" + std::to_string(serial_++), b.value("name", ""), b["parents"][0], b.value("mimeType", "")};
    items_.push_back(it);
    return json(x, 200, {{"id", it.id}});
  }
  // A PATCH takes the id from its path; another method creates the item now, so a search finds it
  // with size 0 before its bytes arrive.
  if (r.path.starts_with("/upload/drive/v3/files")) {
    std::string id;
    if (r.method == "PATCH") {
      id = r.path.substr(std::string("/upload/drive/v3/files/").size());
    } else {
      const Json b = core::json::parse(r.body);
      DriveItem it{"f" + std::to_string(serial_++), b.value("name", ""), b["parents"][0], b.value("mimeType", "")};
      items_.push_back(it);
      id = it.id;
    }
    core::http::Headers h;
    // The address is on localhost whichever host name the request used. local() takes no lock, so
    // it can be called here.
    if (!no_location_) h.add(lowercase_location_ ? "location" : "Location", local() + "/session/" + id);
    return json(x, 200, Json::object(), h);
  }
  if (r.path.starts_with("/session/") && r.method == "PUT") return put(x, r.path.substr(9));
  if (r.path.starts_with("/v4/spreadsheets/")) {
    std::string rest = r.path.substr(17);
    const bool write = rest.ends_with("/values:batchUpdate");
    if (write) rest.resize(rest.size() - 19);
    auto it = std::find_if(items_.begin(), items_.end(), [&](const DriveItem& i) { return i.id == rest; });
    if (it == items_.end() || it->mime != SHEET_TYPE)
      return json(x, 404, {{"error", {{"code", 404}, {"message", "Requested entity was not found."}}}});
    if (write && r.method == "POST") {
      const Json b = core::json::parse(r.body);
      // The body is only recorded; no item changes. The count returned is the number of entries in
      // data, not of cells.
      batches_.push_back(b);
      return json(x, 200, {{"spreadsheetId", rest}, {"totalUpdatedCells", b["data"].size()}});
    }
    if (!write && r.method == "GET") {
      Json sheets = Json::array();
      for (const auto& [title, gid] : it->tabs)
        sheets.push_back({{"properties", {{"sheetId", gid}, {"title", title}}}});
      return json(x, 200, {{"sheets", sheets}});
    }
  }
  json(x, 404, {{"error", {{"code", 404}, {"message", "no " + r.method + " " + r.path}}}});
}

}  // namespace vekra_test::fakes
