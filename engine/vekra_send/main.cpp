// The vekra_send process: one tracker command per run.
#include <iostream>

#include "core/errors.h"
#include "core/out.h"
#include "core/text.h"
#include "vekra_send/vekra_send.h"

namespace vekra_send {

namespace {

constexpr const char* USAGE =
    "usage: vekra_send {check,send,sync} [RUN] [--map FILE] [--keys KEYS] [--label LABEL] [--dry-run]";

struct CommandLine {
  std::vector<std::string> pos;
  // Optional, so that main can tell a missing --map from one given an empty value.
  std::optional<std::string> map;
  std::string keys;
  std::string label = "latest crawl";
  bool dry = false;
};

// Returns the exit status instead of throwing, so each caller has to return it to stop the run.
int usage_error(const std::string& why) {
  std::cerr << USAGE << "\nvekra_send: error: " << why << "\n";
  return 2;
}

}  // namespace

// Returns 0 when the command or the help is done, 1 when the connection or the command fails, and
// 2 for wrong arguments.
int main(const std::vector<std::string>& args, const std::optional<std::string>& tracker) {
  CommandLine cl;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-h" || a == "--help") {
      std::cout << USAGE << "\n\n  check      test the connection\n  send       send tickets of RUN as issues\n"
                << "  sync       keep the sent issues in step with RUN\n"
                << "  --dry-run  sync: say what would change, write nothing\n";
      return 0;
    }
    if (a == "--dry-run") {
      cl.dry = true;
      continue;
    }
    bool matched = false;
    for (auto [opt, slot] : {std::pair<const char*, int>{"--map", 0}, {"--keys", 1}, {"--label", 2}}) {
      const std::string o = opt;
      std::optional<std::string> value;
      if (a == o) {
        if (i + 1 >= args.size()) return usage_error("argument " + o + ": expected one argument");
        value = args[++i];
      } else if (a.rfind(o + "=", 0) == 0) {
        // The "=" is part of the match, so "--mapping=x" is not read as --map and ends as
        // unrecognized.
        value = a.substr(o.size() + 1);
      }
      if (!value) continue;
      matched = true;
      if (slot == 0) cl.map = *value;
      else if (slot == 1) cl.keys = *value;
      else cl.label = *value;
      break;
    }
    if (matched) continue;
    if (a.size() > 1 && a[0] == '-') return usage_error("unrecognized arguments: " + a);
    cl.pos.push_back(a);
  }
  // The empty test comes first because the others read pos[0].
  if (cl.pos.empty() || (cl.pos[0] != "check" && cl.pos[0] != "send" && cl.pos[0] != "sync") || cl.pos.size() > 2)
    return usage_error("the command is one of check, send, sync");
  const std::string cmd = cl.pos[0];
  if (cmd != "check" && (cl.pos.size() < 2 || !cl.map))
    return usage_error(cmd + " needs the crawl folder RUN and --map FILE");

  std::optional<Jira> jira;
  try {
    // An unset tracker gives null and a malformed one a discarded value; both end in the same
    // error as JSON that is no object.
    const Json c = tracker ? core::json::try_parse(*tracker) : Json();
    if (c.is_discarded() || !c.is_object()) throw core::Error("KeyError", "no connection");
    jira.emplace(c);
  } catch (const core::Error& e) {
    // A ValueError, such as the one for a site that is not https, explains itself; other kinds
    // share one fixed message.
    if (e.kind() == "ValueError") std::cerr << e.what() << "\n";
    else std::cerr << "no tracker connection in VEKRA_TRACKER\n";
    return 1;
  }
  try {
    Json r;
    if (cmd == "check") {
      r = jira->who();
    } else if (cmd == "send") {
      std::vector<std::string> keys;
      // "A,,B" gives the keys A and B, and without --keys the list stays empty.
      for (auto& k : core::text::split(cl.keys, ","))
        if (!k.empty()) keys.push_back(k);
      r = send(*jira, cl.pos[1], *cl.map, keys);
    } else {
      r = sync(*jira, cl.pos[1], *cl.map, cl.label, cl.dry);
    }
    core::out::result(r);
    return 0;
  } catch (const TrackerError& e) {
    // TrackerError derives from std::runtime_error, so this handler must stay ahead of the general
    // one, which would otherwise catch it and lose the status wording.
    std::cerr << Jira::name << " answered " << e.text() << "\n";
    return 1;
  } catch (const std::exception& e) {
    std::cerr << "vekra_send " << cmd << " failed: " << core::kind_of(e) << ": " << e.what() << "\n";
    return 1;
  }
}

}  // namespace vekra_send
