#include "core/liveness.h"

#include <cerrno>
#include <csignal>

#include <sys/types.h>

namespace core::process {

namespace {

Probe probed(int rc) {
  if (rc == 0) return Probe::Exists;
  return errno == EPERM ? Probe::NoPermission : Probe::Gone;
}

}  // namespace

bool signalable(long long id) { return id > 1 && id <= 0x7fffffffLL; }

Probe probe_process(long long pid) {
  if (!signalable(pid)) return Probe::Gone;
  return probed(::kill(static_cast<pid_t>(pid), 0));
}

Probe probe_group(long long pgid) {
  if (!signalable(pgid)) return Probe::Gone;
  return probed(::killpg(static_cast<pid_t>(pgid), 0));
}

}  // namespace core::process
