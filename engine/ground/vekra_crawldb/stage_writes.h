// The writes of the later stages that own a table of the crawl database:
// the extra requests' probes rows, the renderer's rendered rows, and the
// Lighthouse stage's lighthouse and crux rows. Each stage calls only its own
// writers; what others read of these tables is in stages.h.
//
// The rows go in as the stages always wrote them (the same statements, the
// same column order, a NULL where a stage stored none), so the stored crawl
// is the same byte for byte. The writers that run row after row in one
// transaction (probes, lighthouse, crux) keep their statement prepared on the
// connection; none of them begins or commits: the caller's transaction holds.
//
// Thread-safety: the functions use the caller's connection. Each throws
// core::sqlite::Error when its table is missing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/sqlite.h"

namespace vekra_crawldb::stages {

// ---- probes (the extra requests' rows; the crawler writes its own) ---------

// One probes row with all six columns; a body of none is stored as NULL.
void put_probe(core::sqlite::Db& db, const std::string& url, int64_t status, const std::string& redirect_to,
               std::string_view purpose, const std::string& content_type, std::optional<std::string_view> body);
// Deletes every row of the given purposes (nothing for an empty list), so a
// writer clears only its own.
void clear_probes(core::sqlite::Db& db, const std::vector<std::string_view>& purposes);

// ---- rendered (the renderer) -----------------------------------------------

// One page's render as the renderer stores it. body is the packed HTML
// (NULL when the page gave none); audit is the in-page audit's record (NULL
// when none ran); ext_resources the JSON list of the outside resources.
struct RenderedRow {
  std::string url{}, state{}, wait_mode{};
  int64_t ms = 0;
  int64_t console_errors = 0, same_host_requests = 0, third_party_requests = 0, blocked_requests = 0;
  std::string body_hash{};
  std::optional<std::string> body{};
  double rendered_at = 0;
  std::string final_url{}, asks{}, cookie_hosts{};
  std::optional<std::string> audit{};
  std::string ext_resources{};
};
// Writes the page's row, replacing an earlier render of the same URL. The
// table needs its later columns (tables.h RENDERED_LATER_COLUMNS).
void put_rendered(core::sqlite::Db& db, const RenderedRow& row);

// ---- lighthouse and crux (the Lighthouse stage) ----------------------------

// One page's Lighthouse run: state "ok" with its compacted report (the
// stored blob), or "error: …" with none (NULL).
struct LighthouseRow {
  std::string url{}, family{}, state{}, final_url{}, version{}, form_factor{};
  int64_t ms = 0;
  std::optional<std::string> report{};
  double ran_at = 0;
};
// Writes the page's row, replacing an earlier run of the same URL.
void put_lighthouse(core::sqlite::Db& db, const LighthouseRow& row);

// One field-data row: the origin's or a page's p75 metrics (JSON text) for
// one form factor, with the answer's state.
void put_crux(core::sqlite::Db& db, const std::string& key, const std::string& kind, const std::string& form_factor,
              const std::string& metrics, const std::string& state, double fetched_at);

}  // namespace vekra_crawldb::stages
