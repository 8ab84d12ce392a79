// A Google Drive and Sheets stand-in over TLS on the farm's TestServer: it
// keeps files and folders, so a search finds what an earlier request made;
// takes resumable uploads (POST or PATCH for the session, PUT for the
// bytes); converts an upload made as a Google Sheet by reading the
// workbook's tabs, which the Sheets API then lists with their ids; and keeps
// every values:batchUpdate body. Searches understand the clauses
// name='…', name contains '…', '…' in parents, trashed=false and
// mimeType='…' / mimeType!='…' joined by " and "; anything else is a 400.
//
// Faults: fail(prefix, faults) answers the next requests whose path begins
// with prefix ("" for any) with the faults in order (a status with a body,
// or a connection reset), then the routes answer as usual again.
//
// The certificate names drive.test, sheets.test and localhost: prepare()
// makes a request of this process trust it and find both test names on
// 127.0.0.1 (port 1 of drive.test refuses, a host with nothing listening);
// another process reaches local() with SSL_CERT_FILE set to ca().
//
// Thread-safety: every member may be called from the test's thread while
// the server answers on its own.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/fs.h"
#include "core/http.h"
#include "core/json.h"
#include "tests/farm/pki.h"
#include "tests/farm/test_server.h"

namespace vekra_test::fakes {

struct DriveItem {
  std::string id, name, parent, mime;
  bool trashed = false;
  std::string content{};  // the PUT bytes (empty when not kept)
  uint64_t size = 0;      // their count
  // A converted Google Sheet's tabs: title and sheet id, in workbook order.
  std::vector<std::pair<std::string, int64_t>> tabs{};
  bool folder() const { return mime == "application/vnd.google-apps.folder"; }
};

struct DriveFault {
  int status = 500;
  std::string body = "{}";
  bool reset = false;  // a TCP reset instead of an answer
};

class Drive {
 public:
  Drive();
  Drive(const Drive&) = delete;
  Drive& operator=(const Drive&) = delete;

  // "https://drive.test:PORT" and "https://sheets.test:PORT" (for this
  // process, through prepare()), "https://localhost:PORT" (for another).
  std::string base() const;
  std::string sheets_base() const;
  std::string local() const;
  std::filesystem::path ca() const;
  void prepare(core::http::Request& r) const;

  farm::TestServer& server() { return server_; }
  std::vector<farm::RecordedRequest> requests() const { return server_.requests(); }

  void fail(const std::string& prefix, std::vector<DriveFault> faults);
  // Adds an item (a file "x" in the folder "p": {"", "x", "p", "text/csv"});
  // an empty id gets the next free one, which is returned.
  std::string add(DriveItem item);
  std::vector<DriveItem> items() const;
  // The first item of that name that is not trashed (none: empty id).
  DriveItem find(const std::string& name, bool folder = false) const;
  void edit(const std::function<void(std::vector<DriveItem>&)>& change);
  std::vector<core::Json> batches() const;

  void no_location(bool v);
  void lowercase_location(bool v);
  void with_link(bool v);
  // false: PUT bytes are counted, not kept (uploads of hundreds of MB).
  void keep_content(bool v);

 private:
  void answer(farm::Exchange& x);
  void json(farm::Exchange& x, int status, const core::Json& body, core::http::Headers h = {});
  void search(farm::Exchange& x, const std::string& q);
  void put(farm::Exchange& x, const std::string& id);

  core::fs::TempDir dir_{"vekra-drive-ca-"};
  farm::TestCa ca_;
  farm::TestServer server_;
  mutable std::mutex mu_;
  std::vector<DriveItem> items_;
  std::deque<std::pair<std::string, DriveFault>> faults_;
  std::vector<core::Json> batches_;
  int serial_ = 0;
  bool no_location_ = false, lowercase_location_ = false, with_link_ = true, keep_content_ = true;
};

}  // namespace vekra_test::fakes
