// The all-flags workbook into Google Drive as a Google Sheet.
//
//   _call        one request to a Google interface with the user's token;
//                an error answer becomes DriveError
//   send_drive   picks the signed-in account, finds or makes the folder
//                "Vekra exports", builds the workbook into a file of its own
//                in the crawls folder's _exports, uploads it with conversion,
//                writes the links between sheets again, deletes the file
//   _upload      the upload and the link repair of a built workbook
//
// The Google sign-in (its store, tokens and the sentences that explain a
// Drive error) is reached through Google; no_google() is the stand-in that
// reports no account. The base addresses of the interfaces are settings
// (Endpoints), so tests point them at a loopback stand-in.
//
// Thread-safety: none needed; every call works on its own data.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/args.h"
#include "core/errors.h"
#include "core/json.h"
#include "vekra_xlsx/vekra_xlsx.h"

namespace vekra_xlsx {

// An error answer of a Google interface: its status, Google's message (or
// the first 200 characters of the answer) and the whole answer.
class DriveError : public core::Error {
 public:
  DriveError(int code, const std::string& message, std::string raw = "")
      : core::Error("DriveError", message), code(code), raw(std::move(raw)) {}
  int code;
  std::string raw;
};

// A request body: JSON, or raw bytes of a content type.
struct Body {
  std::optional<Json> json{};
  std::optional<std::string> bytes{};
  std::string ctype = "application/json";
};

// One HTTP exchange: returns the decoded JSON answer; throws DriveError for
// an error status, and the HTTP client's own error for a failed connection
// or a time-out (180 s to connect and 180 s for each wait on data).
Json _call(const std::string& method, const std::string& url, const std::string& tok, const Body& body = {});
using Call = std::function<Json(const std::string& method, const std::string& url, const std::string& tok,
                                const Body& body)>;

// Scheme and host of each interface.
struct Endpoints {
  std::string drive = "https://www.googleapis.com";
  std::string upload = "https://www.googleapis.com";
  std::string sheets = "https://sheets.googleapis.com";
  std::string docs = "https://docs.google.com";
};

struct Google {
  // {"accounts": {email: sign-in}, "default": email}; members may be missing.
  std::function<Json()> store;
  // A fresh access token of the account, or none. A network failure is a
  // core::Error of one of core::http's connection kinds.
  std::function<std::optional<std::string>(const std::string& account)> token;
  // The one sentence that explains a Drive error answer; "" when none.
  std::function<std::string(int code, const std::string& raw, const std::string& account)> drive_said;
};
// Until the Google sign-in is built: no account, no token.
Google no_google();

struct DriveServices {
  Packer pack;
  Google google = no_google();
  Endpoints endpoints{};
};

// RFC 3986 percent-encoding for a query ("/" kept).
std::string urllib_quote(const std::string& s);

// Returns url, name, flags, rows, links_fixed, compared_with and account.
// Throws core::ExitRequest with a sentence for the user when it stops.
Json send_drive(const std::string& run, const std::optional<std::string>& email, const std::optional<Call>& call,
                const DriveServices& s);
// Returns url, name, flags, rows, links_fixed and compared_with.
Json _upload(const Json& r, const std::string& tok, const std::string& folder, const Call& drive, const Call& req,
             const Endpoints& e);

}  // namespace vekra_xlsx

namespace vekra_xlsx {
// The module's command line: `vekra_xlsx RUN [--out OUT] [--name NAME]
// [--drive] [--html]`. to_argv() writes it, from_argv() reads it back and
// throws core::UsageError for a line that does not parse.
struct Args {
  std::string run;
  std::string out;   // "": the workbook's own place
  std::string name;  // "": the workbook's own name
  bool drive = false;
  bool html = false;
  std::string pack;    // "": ticket links into the crawl's tickets folder
  bool brief = false;  // the overview sheets only

  static const core::args::Table& table();
  std::vector<std::string> to_argv() const;
  static Args from_argv(const std::vector<std::string>& args);
  bool operator==(const Args&) const = default;
};

// The module: prints one JSON line.
int main(const std::vector<std::string>& args, const DriveServices& s);
}  // namespace vekra_xlsx
