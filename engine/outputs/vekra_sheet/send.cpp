// The audit workbook into Google Drive as a Google Sheet: the folder
// "Vekra exports", a title no file there has yet, one resumable upload that
// Drive converts, then the links between tabs written again with the
// converted sheet's tab ids.
#include <filesystem>
#include <map>
#include <set>

#include "core/errors.h"
#include "core/fs.h"
#include "core/regex.h"
#include "core/text.h"
#include "core/xlsx.h"
#include "vekra_sheet/vekra_sheet.h"
#include "vekra_sources/vekra_sources.h"

namespace vekra_sheet {
namespace {

namespace fs = std::filesystem;

const std::string FOLDER = "Vekra exports";
const std::string FOLDER_TYPE = "application/vnd.google-apps.folder";
const std::string SHEET_TYPE = "application/vnd.google-apps.spreadsheet";
const std::string XLSX_TYPE = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
const std::string NOT_REACHABLE = "Google Drive is not reachable: check the internet connection, then try again.";
constexpr size_t PER_WRITE = 500;

// A failed look-up in the link rewrite: an error answer of the Sheets API,
// or a member an answer lacks. It ends the rewrite, never the send.
class Lookup : public core::Error {
 public:
  explicit Lookup(const std::string& message) : core::Error("KeyError", message) {}
};

std::string quote(const std::string& s) { return core::text::percent_encode(s, "/"); }

std::string doubled(const std::string& s, char q) {
  std::string out;
  for (char c : s) {
    out += c;
    if (c == q) out += q;
  }
  return out;
}

std::string column_name(size_t col) {
  std::string out;
  for (size_t n = col + 1; n > 0; n = (n - 1) / 26) out.insert(out.begin(), static_cast<char>('A' + (n - 1) % 26));
  return out;
}

const Json& member(const Json& o, const char* key) {
  if (!o.is_object() || !o.contains(key)) throw Lookup(std::string("the answer lacks ") + key);
  return o[key];
}

std::string text_member(const Json& o, const char* key) {
  const Json& v = member(o, key);
  return v.is_string() ? v.get<std::string>() : core::json::dumps(v);
}

// The label of a link cell: its value as text; an empty, zero or false
// value gives none.
std::string label_of(const core::xlsx::Cell* c) {
  if (!c || c->text.empty() || c->text == "False") return "";
  if (c->number)
    if (auto v = core::text::parse_number(c->text); v && *v == 0) return "";
  return c->text;
}

struct Answer {
  Json json;
  core::http::Headers headers;
};

// One request with the account's token: JSON bodies sent as JSON, passing
// failures asked again, every other failure one sentence (a stop) or, for
// the Sheets API other than 401, a failed look-up.
struct Http {
  const SendServices& s;
  std::string email, token;

  Answer operator()(const std::string& method, const std::string& url, const std::optional<Json>& body = {},
                    const std::string& file = "", const std::vector<std::pair<std::string, std::string>>& extra = {},
                    bool sheets = false) const {
    core::http::Request req = vekra_sources::drive_request(method, url, token, body, file, extra);
    if (s.prepare) s.prepare(req);
    core::http::Response r;
    try {
      r = vekra_sources::drive_attempts(req, s.sleep);
    } catch (const core::Error& e) {
      if (vekra_sources::is_network(e)) throw core::ExitRequest(NOT_REACHABLE);
      throw;
    }
    if (r.status < 400) {
      Answer a;
      a.headers = std::move(r.headers);
      a.json = r.body.empty() || core::text::is_space(r.body) ? Json::object() : core::json::parse(r.body);
      return a;
    }
    const std::string text = core::text::valid_utf8(r.body);
    if (sheets && r.status != 401) throw Lookup(core::text::cut(text, 300));
    if (auto said = vekra_sources::drive_said(r.status, text, email)) throw core::ExitRequest(*said);
    throw core::ExitRequest("Google Drive answered " + std::to_string(r.status) + " for " + email + ".");
  }
};

// Steps of the link rewrite: the converted sheet's tab ids, the workbook's
// links to its own tabs, and their writes 500 at a time.
void rewrite_links(const Http& http, const std::string& sheet, const std::string& path) {
  const Answer tabs = http("GET", sheet + "?fields=" + quote("sheets.properties(sheetId,title)"), {}, "", {}, true);
  std::map<std::string, Json> gid;
  for (const Json& t : member(tabs.json, "sheets")) {
    const Json& p = member(t, "properties");
    gid[text_member(p, "title")] = member(p, "sheetId");
  }
  static const core::regex::Regex internal(R"(^#?'?([^'!]+)'?!([A-Z]+\d+)$)");
  const auto sheets = core::xlsx::read(core::fs::read_file(path), fs::path(path).filename().string());
  Json entries = Json::array();
  for (const auto& ws : sheets) {
    std::map<long, const core::xlsx::Row*> rows;
    for (const auto& row : ws.rows) rows[row.number] = &row;
    for (const auto& l : ws.links) {
      const std::string& text = !l.location.empty() ? l.location : l.target;
      const auto m = internal.match(text);
      if (!m) continue;
      const auto to = gid.find(m->group(1));
      if (to == gid.end()) continue;
      const core::xlsx::Cell* cell = nullptr;
      if (auto r = rows.find(l.row); r != rows.end() && l.col < r->second->cells.size())
        cell = &r->second->cells[l.col];
      const std::string formula = "=HYPERLINK(\"#gid=" + core::json::dumps(to->second) + "&range=" + m->group(2) +
                                  "\",\"" + doubled(label_of(cell), '"') + "\")";
      entries.push_back(
          Json{{"range", "'" + doubled(ws.title, '\'') + "'!" + column_name(l.col) + std::to_string(l.row)},
               {"values", Json::array({Json::array({formula})})}});
    }
  }
  for (size_t k = 0; k < entries.size(); k += PER_WRITE) {
    const auto from = entries.begin() + static_cast<std::ptrdiff_t>(k);
    const auto to = entries.begin() + static_cast<std::ptrdiff_t>(std::min(k + PER_WRITE, entries.size()));
    http("POST", sheet + "/values:batchUpdate",
         Json{{"valueInputOption", "USER_ENTERED"}, {"data", Json(std::vector<Json>(from, to))}}, "", {}, true);
  }
}

}  // namespace

Json send(const Json& r, const std::string& email, const SendServices& s) {
  const Json store = s.store ? s.store() : Json::object();
  const bool known = store.is_object() && store.contains("accounts") && store["accounts"].is_object() &&
                     store["accounts"].contains(email);
  if (!known)
    throw core::ExitRequest(email +
                            " is not signed in to Vekra. In Settings, Connections, Sign in with Google with that "
                            "account.");
  std::optional<std::string> token;
  try {
    token = s.token ? s.token(email) : std::nullopt;
  } catch (const core::Error& e) {
    if (vekra_sources::is_network(e)) throw core::ExitRequest(NOT_REACHABLE);
    throw;
  }
  if (!token || token->empty())
    throw core::ExitRequest(email +
                            " is not signed in to Vekra. In Settings, Connections, Sign in with Google with that "
                            "account.");
  const Http http{s, email, *token};
  const std::string D = s.hosts.drive + "/drive/v3/files";

  // The folder at the top of My Drive, found or made.
  const std::string folder_q =
      "name='" + FOLDER + "' and mimeType='" + FOLDER_TYPE + "' and trashed=false and 'root' in parents";
  const Answer found = http("GET", D + "?q=" + quote(folder_q) + "&fields=" + quote("files(id)") + "&spaces=drive");
  std::string folder;
  if (found.json.is_object() && found.json.contains("files") && found.json["files"].is_array() &&
      !found.json["files"].empty()) {
    folder = text_member(found.json["files"][0], "id");
  } else {
    const Answer made = http("POST", D + "?fields=id",
                             Json{{"name", FOLDER}, {"mimeType", FOLDER_TYPE}, {"parents", Json::array({"root"})}});
    folder = text_member(made.json, "id");
  }

  // A title that no file in the folder has yet.
  const std::string name = r.at("name").get<std::string>();
  const auto dot = name.rfind('.');
  const std::string base = dot == std::string::npos ? name : name.substr(0, dot);
  std::string escaped;
  for (char c : base) {
    if (c == '\'') escaped += '\\';
    escaped += c;
  }
  const std::string names_q = "'" + folder + "' in parents and trashed=false and name contains '" + escaped + "'";
  const Answer used = http("GET", D + "?q=" + quote(names_q) + "&fields=" + quote("files(name)") + "&spaces=drive");
  std::set<std::string> taken;
  if (used.json.is_object() && used.json.contains("files") && used.json["files"].is_array())
    for (const auto& f : used.json["files"])
      if (f.is_object() && f.contains("name") && f["name"].is_string()) taken.insert(f["name"].get<std::string>());
  std::string title = base;
  for (int n = 2; taken.count(title); ++n) title = base + " (" + std::to_string(n) + ")";

  // One resumable upload, converted into a Google Sheet.
  const std::string path = r.at("path").get<std::string>();
  const std::string size = std::to_string(fs::file_size(path));
  const Answer started =
      http("POST", s.hosts.upload + "/upload/drive/v3/files?uploadType=resumable&fields=id,webViewLink",
           Json{{"name", title}, {"mimeType", SHEET_TYPE}, {"parents", Json::array({folder})}}, "",
           {{"X-Upload-Content-Type", XLSX_TYPE}, {"X-Upload-Content-Length", size}});
  const auto location = started.headers.get("Location");
  if (!location || location->empty()) throw core::ExitRequest("Google Drive did not start the upload.");
  const Answer done =
      http("PUT", *location, std::nullopt, path, {{"Content-Type", XLSX_TYPE}, {"Content-Length", size}});
  const std::string id = text_member(done.json, "id");
  std::string url;
  if (done.json.contains("webViewLink") && done.json["webViewLink"].is_string())
    url = done.json["webViewLink"].get<std::string>();
  if (url.empty()) url = s.hosts.web + "/spreadsheets/d/" + id + "/edit";

  // The sheet now stands in Drive: whatever goes wrong while its links are
  // written again only says so in links_fixed, so the caller reports the
  // sheet that was made and a retry makes no second copy.
  bool fixed = true;
  try {
    rewrite_links(http, s.hosts.sheets + "/v4/spreadsheets/" + id, path);
  } catch (const std::exception&) {
    fixed = false;
  }

  Json out = Json::object();
  for (auto it = r.begin(); it != r.end(); ++it)
    if (it.key() != "path" && it.key() != "file") out[it.key()] = it.value();
  out["name"] = title;
  out["to"] = "gdrive";
  out["account"] = email;
  out["url"] = url;
  out["id"] = id;
  out["links_fixed"] = fixed;
  out["drive"] =
      Json::array({Json{{"name", title},
                        {"url", url},
                        {"remote", "Google Drive (" + email + ") \xE2\x80\xBA " + FOLDER + " \xE2\x80\xBA " + title}}});
  return out;
}

}  // namespace vekra_sheet
