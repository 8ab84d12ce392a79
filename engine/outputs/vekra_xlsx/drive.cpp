/*
 * Uploads a run's workbook to Google Drive as a Google Sheet and repairs its internal links.
 * send_drive picks the account and token, finds or creates the export folder, builds the workbook
 * in a temporary folder and hands it to _upload. Requests go through one Call, by default _call,
 * which throws DriveError on a status outside 2xx. A wrapped form of it turns that error into a
 * message for the user and serves the steps that must succeed; the link repair uses the plain
 * form, so its failure is just recorded.
 */
#include <openssl/rand.h>

#include <filesystem>

#include "core/fs.h"
#include "core/http.h"
#include "core/text.h"
#include "vekra_xlsx/vekra_xlsx_drive.h"

namespace vekra_xlsx {

namespace {

namespace fs = std::filesystem;

constexpr const char* FOLDER = "Vekra exports";
constexpr const char* FOLDER_TYPE = "application/vnd.google-apps.folder";
constexpr const char* SHEET_TYPE = "application/vnd.google-apps.spreadsheet";
constexpr const char* XLSX_TYPE = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";

// 32 lower-case hex digits of a fresh random (version 4) UUID.
std::string uuid_hex() {
  unsigned char b[16];
  if (RAND_bytes(b, sizeof b) != 1) throw core::Error("OSError", "no random bytes for an upload boundary");
  // Sets the version digit, the 13th, to 4. The next line sets the top two bits of byte 8 to 10,
  // so the 17th digit is 8, 9, a or b.
  b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char c : b) {
    out += hex[c >> 4];
    out += hex[c & 15];
  }
  return out;
}

// Tells failures of the network from other errors, so that send_drive replaces just the former
// with advice to check the connection and passes the rest on.
bool connection_error(const core::Error& e) {
  namespace k = core::http::kind;
  for (const char* kind : {k::kConnectTimeout, k::kConnectError, k::kNameResolutionError, k::kReadTimeout,
                           k::kReadError, k::kTLSError, k::kProtocolError})
    if (e.kind() == kind) return true;
  return false;
}

// A missing key, a value that is not a string and a non-object all give an empty string, so
// callers test for empty instead of catching exceptions.
std::string text_of(const Json& o, const char* key) {
  if (!o.is_object()) return "";
  auto it = o.find(key);
  return it != o.end() && it->is_string() ? it->get<std::string>() : "";
}

// Doubling is how both a quoted sheet name and a string in a formula escape their own quote:
// O'Brien's becomes O''Brien''s in a range.
std::string doubled(const std::string& s, char q) {
  std::string out;
  for (char c : s) {
    out += c;
    if (c == q) out += q;
  }
  return out;
}

// Neither argument is escaped here, so a label that may hold double quotes has to go through
// doubled first.
std::string hyperlink(const std::string& target, const std::string& label) {
  return "=HYPERLINK(\"" + target + "\",\"" + label + "\")";
}

}  // namespace

// With no accounts and no token, send_drive stops with the request to connect Google unless a call
// is passed in. The empty drive_said selects its general error sentence.
Google no_google() {
  Google g;
  g.store = [] { return Json::object(); };
  g.token = [](const std::string&) { return std::optional<std::string>(); };
  g.drive_said = [](int, const std::string&, const std::string&) { return std::string(); };
  return g;
}

std::string urllib_quote(const std::string& s) { return core::text::percent_encode(s, "/"); }

Json _call(const std::string& method, const std::string& url, const std::string& tok, const Body& body) {
  core::http::Request q;
  q.method = method;
  q.url = url;
  q.headers.add("Authorization", "Bearer " + tok);
  bool has_body = false;
  // Bytes win if both are set. With neither, the request carries no Content-Type.
  if (body.bytes) {
    q.body = *body.bytes;
    has_body = true;
  } else if (body.json) {
    q.body = core::json::dumps_compact(*body.json);
    has_body = true;
  }
  if (has_body) q.headers.add("Content-Type", body.ctype);
  // 180 s to connect and for each wait on data; no limit on the whole.
  q.connect_timeout = 180;
  q.read_timeout = 180;
  q.total_timeout = 0;
  // A redirect is not followed, so a 3xx status ends as a DriveError below.
  q.follow_redirects = false;
  q.max_body = 0;
  const core::http::Response r = core::http::request(q);
  if (r.status >= 200 && r.status < 300) return core::json::parse(r.body);
  // The text is made valid UTF-8 first because dumping a JSON string with broken bytes would throw
  // and hide the HTTP status.
  const std::string raw = core::text::valid_utf8(r.body);
  Json parsed = core::json::try_parse(raw);
  Json err;
  // An error object is used as it is, and an error of another type becomes the message, cut to
  // 200. Without an error key, err is an empty object and the message ends up as "{}". A body that
  // is not a JSON object is quoted, cut to 200.
  if (!parsed.is_discarded() && parsed.is_object()) {
    auto it = parsed.find("error");
    err = it == parsed.end() ? Json::object()
          : it->is_object()  ? *it
                             : Json{{"message", core::text::cut(it->is_string() ? it->get<std::string>()
                                                                                 : core::json::dumps_compact(*it),
                                                                200)}};
  } else {
    err = {{"message", core::text::cut(raw, 200)}};
  }
  std::string message = text_of(err, "message");
  if (message.empty()) message = core::text::cut(core::json::dumps_compact(err), 200);
  throw DriveError(r.status, message, raw);
}

Json _upload(const Json& r, const std::string& tok, const std::string& folder, const Call& drive, const Call& req,
             const Endpoints& e) {
  const std::string file = r.at("file").get<std::string>();
  const std::string name = fs::path(file).stem().string();
  const std::string boundary = uuid_hex();
  const std::string bytes = core::fs::read_file(file);
  Json meta = Json::object();
  meta["name"] = name;
  // Asking for the Sheet type while the second part is sent as XLSX makes Drive convert the
  // workbook on upload.
  meta["mimeType"] = SHEET_TYPE;
  meta["parents"] = Json::array({folder});
  // In multipart/related a blank line must separate a part's headers from its content, and a
  // boundary must start on a new line, hence the doubled and leading line breaks.
  std::string body = "--" + boundary + "\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n" +
                     core::json::dumps_compact(meta) + "\r\n--" + boundary + "\r\nContent-Type: " + XLSX_TYPE +
                     "\r\n\r\n";
  body += bytes;
  body += "\r\n--" + boundary + "--";
  const Json up = drive("POST", e.upload + "/upload/drive/v3/files?uploadType=multipart&fields=id,webViewLink", tok,
                        Body{.bytes = std::move(body), .ctype = "multipart/related; boundary=" + boundary});
  const std::string id = text_of(up, "id");
  std::string url = text_of(up, "webViewLink");
  if (url.empty()) url = e.docs + "/spreadsheets/d/" + id + "/edit";

  // The converted sheets have new identifiers: write the links between
  // sheets again. Any failure here leaves the Sheet standing and says so in
  // links_fixed, so a retry never makes a second copy.
  bool fixed = true;
  try {
    const std::string base = e.sheets + "/v4/spreadsheets/" + id;
    const Json info = req("GET", base + "?fields=sheets.properties(sheetId,title)", tok, {});
    // Maps sheet titles to the new identifiers. A link whose title is not found is skipped, so one
    // missing sheet does not stop the others.
    std::map<std::string, Json> gid;
    if (info.is_object() && info.contains("sheets") && info["sheets"].is_array())
      for (const Json& s : info["sheets"])
        if (s.is_object() && s.contains("properties")) gid[text_of(s["properties"], "title")] = s["properties"].value("sheetId", Json());
    Json entries = Json::array();
    const Json& links = r.at("links");
    for (const Json& l : links.at("summary")) {
      auto it = gid.find(l.at(1).get<std::string>());
      if (it == gid.end()) continue;
      Json v = Json::object();
      // Row 2 gives 'Summary'!B2.
      v["range"] = "'Summary'!B" + core::json::dumps(l.at(0));
      v["values"] = Json::array({Json::array({hyperlink("#gid=" + core::json::dumps(it->second),
                                                        doubled(l.at(2).get<std::string>(), '"'))})});
      entries.push_back(std::move(v));
    }
    // Falls back to identifier 0 if the converted file has no sheet called Summary.
    const std::string summary_gid = gid.count("Summary") ? core::json::dumps(gid["Summary"]) : "0";
    for (const auto& [title, row] : links.at("back").items()) {
      if (!gid.count(title)) continue;
      Json v = Json::object();
      v["range"] = "'" + doubled(title, '\'') + "'!A" + core::json::dumps(row);
      v["values"] = Json::array({Json::array({hyperlink("#gid=" + summary_gid, "\u2190 Back to Summary")})});
      entries.push_back(std::move(v));
    }
    // Sends at most 500 cells per request: 1,200 entries go as 500, 500 and 200, and none at all
    // sends nothing.
    for (size_t i = 0; i < entries.size(); i += 500) {
      Json batch = Json::object();
      // USER_ENTERED makes Sheets read the text as a formula; as raw input the cell would show
      // =HYPERLINK(...) itself.
      batch["valueInputOption"] = "USER_ENTERED";
      batch["data"] = Json(std::vector<Json>(entries.begin() + static_cast<std::ptrdiff_t>(i),
                                              entries.begin() + static_cast<std::ptrdiff_t>(std::min(i + 500, entries.size()))));
      req("POST", base + "/values:batchUpdate", tok, Body{.json = std::move(batch)});
    }
  } catch (const std::exception&) {
    fixed = false;
  }
  Json out = Json::object();
  out["url"] = url;
  out["name"] = name;
  out["flags"] = r.at("flags");
  out["rows"] = r.at("rows");
  out["listed"] = r.at("listed");
  out["left_out"] = r.at("left_out");
  out["links_fixed"] = fixed;
  out["compared_with"] = r.at("compared_with");
  return out;
}

Json send_drive(const std::string& run, const std::optional<std::string>& email, const std::optional<Call>& call,
                const DriveServices& s) {
  Json store = s.google.store ? s.google.store() : Json::object();
  Json accounts = store.is_object() && store.contains("accounts") && store["accounts"].is_object() ? store["accounts"]
                                                                                                   : Json::object();
  const std::string given = email.value_or("");
  if (!given.empty() && !accounts.contains(given))
    throw core::ExitRequest(given + " is not signed in to Vekra. In Settings, Connections, Sign in with Google with that account.");
  std::string account = given;
  // The order is the address given, then the store's default, then its first account.
  if (account.empty()) account = text_of(store, "default");
  if (account.empty() && !accounts.empty()) account = accounts.begin().key();

  std::optional<std::string> tok;
  // A call passed in replaces the token lookup, so this path works without an account.
  if (call) {
    tok = "x";
  } else if (!accounts.empty() && s.google.token) {
    try {
      tok = s.google.token(account);
    } catch (const core::Error& e) {
      if (!connection_error(e)) throw;
      throw core::ExitRequest("Google Drive is not reachable: check the internet connection, then try again.");
    }
  }
  // Stops here, before any request or build, so a missing sign-in leaves no _exports folder
  // behind.
  if (!tok || tok->empty()) throw core::ExitRequest("Connect Google in Settings, Connections first");

  const Call plain = call ? *call : Call(_call);
  const Call drive = [&](const std::string& m, const std::string& u, const std::string& t, const Body& b) {
    try {
      return plain(m, u, t, b);
    } catch (const DriveError& e) {
      std::string said = s.google.drive_said ? s.google.drive_said(e.code, e.raw, account) : "";
      if (said.empty())
        said = "Google Drive answered " + std::to_string(e.code) + " for " + account + ": " + e.what();
      throw core::ExitRequest(said);
    }
  };
  const Endpoints& ep = s.endpoints;
  const std::string q = urllib_quote(std::string("name='") + FOLDER + "' and mimeType='" + FOLDER_TYPE +
                                     "' and trashed=false");
  const Json found = drive("GET", ep.drive + "/drive/v3/files?q=" + q + "&fields=files(id)&spaces=drive", *tok, {});
  std::string folder;
  // If several folders match, the first in the answer is used; a new one is created only when none
  // is found.
  if (found.is_object() && found.contains("files") && found["files"].is_array() && !found["files"].empty()) {
    folder = text_of(found["files"][0], "id");
  } else {
    Json rec = Json::object();
    rec["name"] = FOLDER;
    rec["mimeType"] = FOLDER_TYPE;
    folder = text_of(drive("POST", ep.drive + "/drive/v3/files?fields=id", *tok, Body{.json = rec}), "id");
  }

  // The workbook goes to a file of its own in _exports, so two uploads at
  // once never delete each other's file; the Sheet keeps the usual name.
  fs::path p = fs::path(run).lexically_normal();
  // For "runs/now/" the normal form still ends in a separator and has no filename. Without this
  // step _exports would land inside the run instead of beside it.
  if (!p.has_filename()) p = p.parent_path();
  const fs::path exports = p.parent_path() / "_exports";
  fs::create_directories(exports);
  const fs::path temp = exports / ("." + uuid_hex());
  fs::create_directories(temp);
  Json result;
  try {
    const Json built = build(run, {.out = temp.string()}, s.pack);
    result = _upload(built, *tok, folder, drive, plain, ep);
  } catch (...) {
    // The error_code form does not throw, so a failed clean-up cannot replace the exception being
    // passed on. After a successful upload it likewise keeps the result.
    std::error_code ec;
    fs::remove_all(temp, ec);
    throw;
  }
  std::error_code ec;
  fs::remove_all(temp, ec);
  result["account"] = account;
  return result;
}

}  // namespace vekra_xlsx
