// The state of one crawl folder, read afresh on every call:
//
//   open_start     the crawl's start URL from its ledger.json, or from the
//                  ledger of the newest other crawl of the same name stem
//   recover_store  rolls back the hot journal a dead writer left beside a
//                  crawl database, so read-only readers can open it again
//   job_alive      whether the process that job.json names still runs
//   job_saving     whether that process is still saving the page bodies
//
// A missing or damaged file gives the neutral answer (false, ""), never a
// failure. Only recover_store writes, and only through SQLite's own rollback
// of an interrupted transaction, never while the folder's job is alive.
//
// Liveness: the null signal reaches a process id above 1 and a process group
// above 1 only; 0, 1 and negative ids would address this process's own
// group, init or every process, and so make a dead job look alive.
//
// Thread-safety: no state and no locks of their own; any thread may call
// them (the fake seams of the tests belong to the calling test).
#pragma once

#include <optional>
#include <string>

#include "core/json.h"
#include "vekra_paths/vekra_paths.h"

namespace bridge {

std::string open_start(const std::string& name);
bool recover_store(const std::string& f);
bool job_alive(const std::string& run);
bool job_saving(const std::string& run);

// What the null signal (signal 0) met at a process or a process group.
enum class Sent { Accepted, NoPermission, Failed };

// The null-signal seam of job_alive; the real one calls kill and killpg.
class NullSignal {
 public:
  virtual ~NullSignal() = default;
  virtual Sent process(long pid) = 0;
  virtual Sent group(long pgid) = 0;
};
NullSignal& null_signal();

// job_alive over explicit seams: the machine (platform, tasklist, process
// start times for the stale-job test) and the null signal.
bool job_alive(const std::string& run, vekra_paths::Host& h, NullSignal& s);

// A JSON value that converts to a whole number the way a job record's pid
// does: an integer, a finite number cut to its whole part, or a text that
// spells a whole number (blanks around it allowed).
std::optional<long long> whole_number(const core::Json& v);

}  // namespace bridge
