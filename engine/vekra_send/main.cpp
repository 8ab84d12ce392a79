// The vekra_send process: one tracker command per run.
#include <iostream>

#include "core/errors.h"
#include "vekra_send/vekra_send.h"

namespace vekra_send {

namespace {

constexpr const char* USAGE =
    "usage: vekra_send {check,send,sync} [RUN] [--map FILE] [--keys KEYS] [--label LABEL] [--dry-run]";

}  // namespace

int main(const std::vector<std::string>& args, const std::optional<std::string>& tracker) {
  std::vector<std::string> pos;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-h" || a == "--help") {
      std::cout << USAGE << "\n\n  check      test the connection\n  send       send tickets of RUN as issues\n"
                << "  sync       keep the sent issues in step with RUN\n"
                << "  --dry-run  sync: say what would change, write nothing\n";
      return 0;
    }
    if (a == "--dry-run") continue;
    if (a == "--map" || a == "--keys" || a == "--label") {
      if (i + 1 >= args.size()) {
        std::cerr << USAGE << "\nvekra_send: error: argument " << a << ": expected one argument\n";
        return 2;
      }
      ++i;
      continue;
    }
    if (a.rfind("--map=", 0) == 0 || a.rfind("--keys=", 0) == 0 || a.rfind("--label=", 0) == 0) continue;
    if (a.size() > 1 && a[0] == '-') {
      std::cerr << USAGE << "\nvekra_send: error: unrecognized arguments: " << a << "\n";
      return 2;
    }
    pos.push_back(a);
  }
  if (pos.empty() || (pos[0] != "check" && pos[0] != "send" && pos[0] != "sync") || pos.size() > 2) {
    std::cerr << USAGE << "\nvekra_send: error: the command is one of check, send, sync\n";
    return 2;
  }
  std::optional<Jira> jira;
  try {
    const Json c = tracker ? core::json::try_parse(*tracker) : Json();
    if (c.is_discarded() || !c.is_object()) throw core::Error("KeyError", "no connection");
    jira.emplace(c);
  } catch (const core::Error& e) {
    if (e.kind() == "ValueError") std::cerr << e.what() << "\n";
    else std::cerr << "no tracker connection in VEKRA_TRACKER\n";
    return 1;
  }
  if (pos[0] != "check") {
    std::cerr << "vekra_send " << pos[0] << " is not in this build yet; only check is\n";
    return 1;
  }
  try {
    const Json r = jira->who();
    std::cout << "RESULT " << core::json::dumps(r) << "\n" << std::flush;
    return 0;
  } catch (const TrackerError& e) {
    std::cerr << Jira::name << " answered " << e.text() << "\n";
    return 1;
  }
}

}  // namespace vekra_send
