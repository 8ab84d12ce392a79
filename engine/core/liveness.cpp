#include "core/liveness.h"

#include <dirent.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/types.h>

namespace core::process {

namespace {

Probe probed(int rc) {
  if (rc == 0) return Probe::Exists;
  return errno == EPERM ? Probe::NoPermission : Probe::Gone;
}

// The state letter and process group of /proc/PID/stat; false where the
// system has no such file (another system, or the process is gone). The
// command name is in parentheses and may itself hold ") ", so the fields
// are read after the last closing parenthesis.
bool proc_stat(long long pid, char& state, long long& pgrp) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%lld/stat", pid);
  std::FILE* f = std::fopen(path, "re");
  if (!f) return false;
  char buf[1024];
  size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  buf[n] = '\0';
  std::string s(buf, n);
  size_t close = s.rfind(')');
  if (close == std::string::npos || close + 2 >= s.size()) return false;
  state = s[close + 2];
  long long ppid = 0;
  if (std::sscanf(s.c_str() + close + 3, "%lld %lld", &ppid, &pgrp) != 2) return false;
  return true;
}

// A process that has ended but is not yet reaped by its parent still takes
// the null signal; it runs nothing and holds no file, so it is gone.
bool finished(char state) { return state == 'Z' || state == 'X' || state == 'x'; }

}  // namespace

bool signalable(long long id) { return id > 1 && id <= 0x7fffffffLL; }

Probe probe_process(long long pid) {
  if (!signalable(pid)) return Probe::Gone;
  Probe p = probed(::kill(static_cast<pid_t>(pid), 0));
  char state = 0;
  long long pgrp = 0;
  if (p != Probe::Gone && proc_stat(pid, state, pgrp) && finished(state)) return Probe::Gone;
  return p;
}

Probe probe_group(long long pgid) {
  if (!signalable(pgid)) return Probe::Gone;
  Probe p = probed(::killpg(static_cast<pid_t>(pgid), 0));
  if (p == Probe::Gone) return p;
  // A group whose members have all ended, but are not yet reaped, is gone
  // too. Without /proc the null signal's answer stands.
  DIR* d = ::opendir("/proc");
  if (!d) return p;
  bool member_runs = false, member_seen = false;
  while (dirent* e = ::readdir(d)) {
    char* end = nullptr;
    long long pid = std::strtoll(e->d_name, &end, 10);
    if (end == e->d_name || *end != '\0' || pid <= 0) continue;
    char state = 0;
    long long pgrp = 0;
    if (!proc_stat(pid, state, pgrp) || pgrp != pgid) continue;
    member_seen = true;
    if (!finished(state)) {
      member_runs = true;
      break;
    }
  }
  ::closedir(d);
  return member_seen && !member_runs ? Probe::Gone : p;
}

}  // namespace core::process
