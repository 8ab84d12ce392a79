/*
 * Stores one row per call for the extra requests, the renderer and the Lighthouse stage. Probes
 * rows pile up until clear_probes removes them by purpose, while the other tables replace a row
 * that collides on their unique key. Optional values are bound apart from the rest, so that a
 * missing one becomes NULL.
 */
#include "vekra_crawldb/stage_writes.h"

namespace vekra_crawldb::stages {

void put_probe(core::sqlite::Db& db, const std::string& url, int64_t status, const std::string& redirect_to,
               std::string_view purpose, const std::string& content_type, std::optional<std::string_view> body) {
  auto st = db.prepare_cached("INSERT INTO probes VALUES(?,?,?,?,?,?)");
  // Fills parameters 1 to 5; the body follows as a blob, so an empty body is stored as X'' and
  // only a missing one as NULL.
  st->bind_all(url, status, redirect_to, purpose, content_type);
  if (body) st->bind_blob(6, *body);
  else st->bind_null(6);
  st->run();
}

void clear_probes(core::sqlite::Db& db, const std::vector<std::string_view>& purposes) {
  if (purposes.empty()) return;
  // Three purposes make "?, ?, ?": only marks enter the SQL, so a quote inside a purpose stays
  // part of its value.
  std::string marks;
  for (size_t i = 0; i < purposes.size(); ++i) marks += i ? ", ?" : "?";
  auto st = db.prepare("DELETE FROM probes WHERE purpose IN (" + marks + ")");
  for (size_t i = 0; i < purposes.size(); ++i) st.bind_text(static_cast<int>(i) + 1, purposes[i]);
  st.run();
}

void put_rendered(core::sqlite::Db& db, const RenderedRow& r) {
  // A repeated url drops the old row whole, so a field left at its default overwrites what an
  // earlier render stored.
  auto ins = db.prepare(
      "INSERT OR REPLACE INTO rendered(url, state, wait_mode, ms, console_errors, same_host_requests, "
      "third_party_requests, blocked_requests, body_hash, body, rendered_at, final_url, asks, cookie_hosts, audit, "
      "ext_resources) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
  ins.bind(1, r.url).bind(2, r.state).bind(3, r.wait_mode).bind_int64(4, r.ms);
  ins.bind_int64(5, r.console_errors).bind_int64(6, r.same_host_requests);
  ins.bind_int64(7, r.third_party_requests).bind_int64(8, r.blocked_requests);
  ins.bind(9, r.body_hash);
  if (r.body) ins.bind_blob(10, *r.body);
  else ins.bind_null(10);
  ins.bind_double(11, r.rendered_at).bind(12, r.final_url).bind(13, r.asks).bind(14, r.cookie_hosts);
  if (r.audit) ins.bind(15, *r.audit);
  else ins.bind_null(15);
  ins.bind(16, r.ext_resources);
  ins.run();
}

void put_lighthouse(core::sqlite::Db& db, const LighthouseRow& r) {
  auto s = db.prepare_cached("INSERT OR REPLACE INTO lighthouse VALUES(?,?,?,?,?,?,?,?,?)");
  s->bind_all(r.url, r.family, r.state, r.final_url, r.version, r.form_factor, r.ms);
  // Parameter 8 sits between the seven bound above and ran_at, following the table's column order.
  if (r.report) s->bind_blob(8, *r.report);
  else s->bind_null(8);
  s->bind(9, r.ran_at);
  s->run();
}

void put_crux(core::sqlite::Db& db, const std::string& key, const std::string& kind, const std::string& form_factor,
              const std::string& metrics, const std::string& state, double fetched_at) {
  // The later answer replaces the earlier one whatever its state.
  db.run("INSERT OR REPLACE INTO crux VALUES(?,?,?,?,?,?)", key, kind, form_factor, metrics, state, fetched_at);
}

}  // namespace vekra_crawldb::stages
