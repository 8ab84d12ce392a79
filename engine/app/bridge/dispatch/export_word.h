// The `export` word: one crawl's export for an outside tool, written into a
// folder on this computer or sent to the export server or a Google Drive;
// with --list, the tools, the places and the export server.
//
// The deliveries and the records that other words keep are reached through
// ExportServices, so the word runs in tests against stand-ins; the
// environment's services are built by export_services().
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "vekra_export/vekra_export.h"

namespace bridge::dispatch {

struct ExportServices {
  vekra_export::Services exp;  // the crawl pack and the clock
  std::string runs;            // the crawls folder
  std::string downloads;       // the operating system's Downloads folder
  // The answer of `drives get`: {"places": [{..., "on"}], ...}.
  std::function<core::Json()> drives;
  // The export server's status as the connections show it.
  std::function<core::Json()> server_status;
  // The stored export-server record; none when no server is set up.
  std::function<std::optional<core::Json>()> server_conf;
  // Sends file records ({name, path, ...}) to the server; returns them with
  // "remote".
  std::function<core::Json(const core::Json& files, const core::Json& conf)> upload;
  // Sends {name, path} records to the account's Drive; returns {name, url,
  // remote} entries.
  std::function<core::Json(const core::Json& sends, const std::string& account)> drive_upload;
  // Records a delivery with the crawl and answers the record.
  std::function<core::Json(const std::vector<std::string>& runs, const std::string& kind, const core::Json& rec)> filed;
};

// The export-server record kept in the secret store item `item` (the base64
// text of its JSON); none when the item is missing or does not decode.
std::optional<core::Json> stored_server(const std::string& item);
// Points the bridge's deliveries at the export module: the server record of
// the secret store item `item`, FTP and FTPS, Google Drive.
void bind_destinations(const std::string& item);
// The services of this engine: places from the export module, deliveries
// and the ledger of the bridge's tools.
ExportServices export_services();

// opts: run, dest, list, to (the command table's members).
core::Json export_word(const core::Json& opts, const ExportServices& s);

}  // namespace bridge::dispatch
