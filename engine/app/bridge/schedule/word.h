// The scheduler's seams filled from this engine's context: the data folder,
// the engine program and folder, the running jobs, process-group signals,
// the clock and the detached start of an engine process.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/bridge/schedule/schedule.h"
#include "app/bridge/state/app_state.h"

namespace bridge::schedule {

Agent engine_agent();
Word engine_word();
// The scheduler's records (schedules.json in the data folder) as the deletion
// of a property uses them: listed and deleted through the `schedule` word,
// whose save installs or removes the system job.
Schedules& schedules_file();
// The scheduled run over this engine: `data` (when given) becomes the data
// folder, the crawls folder is chosen, and the run's seams are this
// engine's orchestration. `poll` is VEKRA_SCHED_POLL's text, `notice_log`
// VEKRA_NOTIFY_LOG's and `env_runs` VEKRA_RUNS's, read at the edge.
Run engine_run(const std::string& data, const std::optional<std::string>& poll, const std::string& notice_log,
               const std::optional<std::string>& env_runs);

// Starts argv in the engine folder as a process of its own session, with
// standard output and error in `out` (appended to, or emptied), standard
// input empty and `env` over our environment; nobody waits for it.
void start_detached(const std::vector<std::string>& argv, const std::string& out, bool append,
                    const std::map<std::string, std::optional<std::string>>& env = {});

}  // namespace bridge::schedule
