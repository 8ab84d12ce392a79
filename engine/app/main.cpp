// The engine entry. `vekra-engine WORD ARGS...` runs one command word;
// `vekra-engine vekra_MODULE ARGS...` runs that engine module as a child
// process. Both tables are explicit: a module or word exists when it is
// listed here.
#include <cstring>
#include <string>
#include <string_view>
#include <sys/utsname.h>
#include <vector>

#include "core/errors.h"
#include "core/json.h"
#include "core/out.h"

namespace {

using Args = std::vector<std::string>;
using Entry = int (*)(const Args&);

struct Module {
  std::string_view name;
  Entry entry;
};

// Engine modules that run as child processes, by module word.
const Module MODULES[] = {
    {"", nullptr},
};

int version_answer(const Args&) {
  struct utsname u {};
  uname(&u);
  core::out::answer(core::Json{{"name", "vekra-engine"},
                               {"version", VEKRA_VERSION},
                               {"system", std::string(u.sysname) + " " + u.release},
                               {"machine", u.machine}});
  return 0;
}

int usage(const Args&) {
  throw core::UsageError(
      "usage: vekra-engine WORD [ARGS...]\n"
      "Run vekra-engine --version to see which engine this is.");
}

}  // namespace

int main(int argc, char** argv) {
  core::init_process();
  Args args(argv + 1, argv + argc);
  const std::string word = args.empty() ? "" : args[0];
  Args rest = args.empty() ? Args{} : Args(args.begin() + 1, args.end());

  for (const auto& m : MODULES)
    if (m.entry && word == m.name) return core::run_guarded(word, [&] { return m.entry(rest); });
  if (word == "--version") return core::run_guarded(word, [&] { return version_answer(rest); });
  return core::run_guarded("vekra-engine", [&] { return usage(rest); });
}
