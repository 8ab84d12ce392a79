// Export files and folders into the "Vekra exports" folder of a Google
// Drive, with resumable uploads; and the signed-in accounts as places.
#include <algorithm>
#include <filesystem>

#include "core/http.h"
#include "core/text.h"
#include "vekra_export/vekra_export.h"
#include "vekra_sources/vekra_sources.h"

namespace vekra_export {
namespace {

namespace fs = std::filesystem;

// Sends local files and folders to Google Drive and reports where each one landed. drive_upload()
// obtains a token, finds or makes the export folder, then hands the items one by one to Upload,
// which walks folders and adds its results to one shared array. Requests go through a DriveCall,
// by default the one from drive_http(), which turns network failures and error statuses into a
// Stop with a message for the user. google_places() stands apart and makes no request: it only
// lists the signed-in accounts as destinations.
const std::string FOLDER_TYPE = "application/vnd.google-apps.folder";
const std::string NOT_REACHABLE = "Google Drive is not reachable: check the internet connection, then try again.";
const std::string SEP = " \xE2\x80\xBA ";  // " › "

// RFC 3986 unreserved characters stay, a space is "+", all else %XX.
std::string form_encode(std::string_view s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // The bytes are taken as unsigned, so the shift gives 0 to 15 for bytes above 0x7F as well. An
  // é, bytes C3 A9, becomes %C3%A9.
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') out += static_cast<char>(c);
    else if (c == ' ') out += '+';
    else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// Goes by the last extension in lower case: "a.tar.gz" counts as .gz. A name without a known
// extension, including a bare ".csv", which has none for std::filesystem, gets the general binary
// type.
std::string media_type(const std::string& name) {
  static const std::pair<const char*, const char*> types[] = {
      {".csv", "text/csv"},
      {".txt", "text/plain"},
      {".md", "text/markdown"},
      {".json", "application/json"},
      {".html", "text/html"},
      {".pdf", "application/pdf"},
      {".zip", "application/zip"},
      {".xml", "application/xml"},
      {".xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".gz", "application/gzip"},
  };
  const std::string ext = core::text::ascii_lower(fs::path(name).extension().string());
  for (const auto& [e, t] : types)
    if (ext == e) return t;
  return "application/octet-stream";
}

// State of one drive_upload() run. The token, the call and s must be set before a method is used;
// s is borrowed and must outlive the object. Results gather in out in the order in which uploads
// finish.
struct Upload {
  std::string email, token;
  DriveCall call;
  const DriveServices* s;
  Json out = Json::array();
  std::string top, home;

  std::string files() const { return s->api + "/drive/v3/files"; }
  std::string uploads() const { return s->api + "/upload/drive/v3/files"; }

  // Looks for an item by name directly inside the parent, ignoring the trash. Folders and files
  // are searched apart, so a folder called "a" is never taken for a file "a". Drive permits
  // several items of one name; the first in the answer is used.
  std::optional<Json> find(const std::string& name, const std::string& parent, bool folder) {
    // Both values pass through q(), because a quote in a name would otherwise end the text early.
    // Form encoding then covers the whole expression, so that spaces, quotes and signs such as &
    // survive in the address.
    const std::string search = "name=" + q(name) + " and " + q(parent) + " in parents and trashed=false and mimeType" +
                               (folder ? "=" : "!=") + "'" + FOLDER_TYPE + "'";
    const std::string url =
        files() + "?q=" + form_encode(search) + "&fields=" + form_encode("files(id,webViewLink)") + "&spaces=drive";
    const DriveAnswer a = call("GET", url, token, std::nullopt, "", {});
    // The answer is const, and reading an absent key from a const object is undefined, so
    // contains() must come before the brackets.
    if (!a.json.is_object() || !a.json.contains("files") || !a.json["files"].is_array() || a.json["files"].empty())
      return std::nullopt;
    return a.json["files"][0];
  }

  // Finds the folder before making one, so repeated exports share it. If the answer to the
  // creation has no id, at() throws.
  std::string folder(const std::string& name, const std::string& parent) {
    if (auto f = find(name, parent, true)) return f->at("id").get<std::string>();
    const Json body = {{"name", name}, {"mimeType", FOLDER_TYPE}, {"parents", Json::array({parent})}};
    const DriveAnswer a = call("POST", files() + "?fields=id", token, body, "", {});
    return a.json.at("id").get<std::string>();
  }

  // A resumable upload takes two requests: the first sends the metadata and gets a session address
  // in the Location header, the second sends the bytes there. A file of the same name is updated
  // in place and keeps its id; otherwise a new one is made.
  void put(const std::string& path, const std::string& name, const std::string& parent, const std::string& where) {
    const auto size = fs::file_size(path);
    const std::string type = media_type(name);
    const auto old = find(name, parent, false);
    const Headers start_headers = {{"X-Upload-Content-Type", type}, {"X-Upload-Content-Length", std::to_string(size)}};
    const std::string fields = "?uploadType=resumable&fields=id,name,webViewLink";
    // The update sends an empty object, since name and parent stay as they are; a new file needs
    // both.
    DriveAnswer started = old ? call("PATCH", uploads() + "/" + old->at("id").get<std::string>() + fields, token,
                                     Json::object(), "", start_headers)
                              : call("POST", uploads() + fields, token,
                                     Json{{"name", name}, {"parents", Json::array({parent})}}, "", start_headers);
    const auto location = started.headers.get("Location");
    if (!location || location->empty()) throw Stop("Google Drive did not start the upload of " + name + ".");
    const DriveAnswer done = call("PUT", *location, token, std::nullopt, path,
                                  {{"Content-Type", type}, {"Content-Length", std::to_string(size)}});
    // Prefers the link from the finished upload, then the one found by the search for the old
    // file. With neither, the address stays empty and the upload still counts as done.
    std::string url;
    if (done.json.is_object() && done.json.contains("webViewLink") && done.json["webViewLink"].is_string() &&
        !done.json["webViewLink"].get<std::string>().empty())
      url = done.json["webViewLink"].get<std::string>();
    else if (old && old->contains("webViewLink") && (*old)["webViewLink"].is_string())
      url = (*old)["webViewLink"].get<std::string>();
    out.push_back(Json{{"name", name}, {"url", url}, {"remote", where + SEP + name}});
  }

  // Returns the Drive id for a folder and nothing for a file, which is how drive_upload() tells
  // them apart. Ids of nested folders are dropped, so only their files appear in the results.
  std::optional<std::string> send(const std::string& path, const std::string& name, const std::string& parent,
                                  const std::string& where) {
    if (fs::is_directory(path)) {
      const std::string sub = folder(name, parent);
      std::vector<std::string> names;
      for (const auto& e : fs::directory_iterator(path)) names.push_back(e.path().filename().string());
      // Directory order is unspecified; sorting makes the order of uploads and results repeatable.
      // The comparison is by bytes, so "A.txt" comes before "b.txt".
      std::sort(names.begin(), names.end());
      // Names starting with a dot are skipped only inside folders. One that is asked for directly
      // is sent.
      for (const auto& n : names)
        if (!n.starts_with(".")) send((fs::path(path) / n).string(), n, sub, where + SEP + name);
      return sub;
    }
    put(path, name, parent, where);
    return std::nullopt;
  }
};

}  // namespace

// Quotes a text for a Drive search. The backslash is escaped as well as the quote, or a name
// ending in one would swallow the closing quote. The text it's becomes 'it\'s'.
std::string q(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\\') out += "\\\\";
    else if (c == '\'') out += "\\'";
    else out += c;
  }
  return out + "'";
}

std::string drive_home(const std::string& email) { return "Google Drive (" + email + ")" + SEP + std::string(FOLDER); }

// The returned function keeps a reference to s and a copy of the email, so s must live as long as
// the function is used.
DriveCall drive_http(const DriveServices& s, const std::string& email) {
  return [&s, email](const std::string& method, const std::string& url, const std::string& token,
                     const std::optional<Json>& body, const std::string& file, const Headers& extra) {
    core::http::Request req = vekra_sources::drive_request(method, url, token, body, file, extra);
    if (s.prepare) s.prepare(req);
    core::http::Response r;
    try {
      r = vekra_sources::drive_attempts(req, s.sleep);  // a body file is read again from its start
    } catch (const core::Error& e) {
      // Only network failures get the friendly text; other errors travel on unchanged.
      if (vekra_sources::is_network(e)) throw Stop(NOT_REACHABLE);
      throw;
    }
    if (r.status >= 200 && r.status <= 299) {
      DriveAnswer a;
      a.headers = std::move(r.headers);
      // A blank body becomes an empty object, so callers can test for keys without a special case.
      a.json = core::text::is_space(r.body) || r.body.empty() ? Json::object() : core::json::parse(r.body);
      return a;
    }
    // A specific explanation for the status is preferred; the bare status code is the fallback.
    if (auto said = vekra_sources::drive_said(r.status, core::text::valid_utf8(r.body), email)) throw Stop(*said);
    throw Stop("Google Drive returned status code " + std::to_string(r.status) + " for " + email + ".");
  };
}

// Takes records with a name and a path. Uploads finished before a Stop stay in Drive, and a later
// run finds them by name and replaces them. A given token skips the accounts record and the
// sign-in checks; a given call replaces the HTTP layer.
Json drive_upload(const Json& sends, const std::string& email, const DriveServices& s,
                  const std::optional<std::string>& token, const std::optional<DriveCall>& call) {
  Upload u;
  u.email = email;
  u.s = &s;
  if (token) {
    u.token = *token;
  } else {
    const Json store = s.store ? s.store() : Json::object();
    // An account that is not in the record stops here, before a token is asked for or a request is
    // made.
    const bool known = store.is_object() && store.contains("accounts") && store["accounts"].is_object() &&
                       store["accounts"].contains(email);
    if (!known)
      throw Stop(email +
                 " is not signed in to Vekra. In Settings, Connections, Sign in with Google with that account.");
    std::optional<std::string> got;
    try {
      got = s.token ? s.token(email) : std::nullopt;
    } catch (const core::Error& e) {
      // The cases differ in what the user can do: a lost connection calls for another try, a
      // refused refresh for a new sign-in. Other kinds are passed on.
      if (vekra_sources::is_network(e)) throw Stop(NOT_REACHABLE);
      // Google refused the refresh: the sign-in was revoked or has ended.
      if (e.kind() == "TokenError" || e.kind() == "HTTPError")
        throw Stop("Google ended the sign-in of " + email +
                   ". In Settings, Connections, Sign in with Google again with that account.");
      throw;
    }
    if (!got || got->empty()) throw Stop("Connect Google in Settings, Connections first.");
    u.token = *got;
  }
  u.call = call ? *call : drive_http(s, email);
  u.top = u.folder(std::string(FOLDER), "root");
  u.home = drive_home(email);
  for (const auto& rec : sends) {
    // Files were already recorded by put(). A folder's own record is added here, so it follows the
    // records of its contents.
    const std::string name = rec.at("name").get<std::string>();
    if (auto sub = u.send(rec.at("path").get<std::string>(), name, u.top, u.home))
      u.out.push_back(Json{{"name", name},
                           {"url", s.web + "/drive/folders/" + *sub},
                           {"remote", u.home + SEP + name},
                           {"folder", true}});
  }
  return u.out;
}

// A store passed in is used as it is. Otherwise the services supply one, and a store that cannot
// be read gives an empty list instead of an error, so places can still be shown without Google.
std::vector<Json> google_places(const std::optional<Json>& store, const DriveServices& s) {
  Json rec;
  if (store) {
    rec = *store;
  } else {
    // Checked before the store is touched, so with this flag set the accounts are not read at all.
    if (s.downloads_set) return {};
    try {
      rec = s.store ? s.store() : Json::object();
    } catch (const std::exception&) {
      return {};
    }
  }
  std::vector<Json> out;
  if (!rec.is_object() || !rec.contains("accounts") || !rec["accounts"].is_object()) return out;
  // Only the account names are used, in the order of the record; the values behind them are not
  // looked at.
  for (auto it = rec["accounts"].begin(); it != rec["accounts"].end(); ++it)
    out.push_back(Json{{"id", "gapi:" + it.key()},
                       {"name", "Google Drive (" + it.key() + ")"},
                       {"path", std::string(GDRIVE) + it.key()},
                       {"api", true}});
  return out;
}

}  // namespace vekra_export
