// Whether a process or a process group still exists, by the null signal
// (signal 0, which delivers nothing). Ids of 1 or less are never signalled:
// 0, 1 and negative ids address this process's own group, init or every
// process, and would make a dead job look alive. Thread-safe.
#pragma once

namespace core::process {

enum class Probe { Exists, NoPermission, Gone };

// An id the null signal may be sent to: above 1, within the platform's range.
bool signalable(long long id);
// The null signal to the process, or to the process group; Gone for an id
// that is not signalable and for every failure but a refused permission.
Probe probe_process(long long pid);
Probe probe_group(long long pgid);

}  // namespace core::process
