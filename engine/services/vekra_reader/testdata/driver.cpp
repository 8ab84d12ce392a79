// A test program over the reader, as a check run uses it: the environment
// read at the edge, one Reader, a stop on SIGTERM, then one question or one
// embedding call, with the reader's words printed line by line.
//
//   vekra_reader_driver ask KEY PROMPT   the answer to one question
//   vekra_reader_driver embed TEXT...    the number of vectors, or none
#include <signal.h>

#include <cstdio>
#include <iostream>

#include "core/errors.h"
#include "vekra_reader/vekra_reader.h"

namespace {

vekra_reader::Stop g_stop;

extern "C" void on_term(int) { g_stop.asked.store(true); }

void line(const std::string& name, const std::optional<std::string>& value) {
  std::cout << name << ": " << value.value_or("none") << std::endl;
}

}  // namespace

int main(int argc, char** argv) {
  core::init_process();
  std::vector<std::string> args(argv + 1, argv + argc);
  return core::run_guarded("vekra_reader_driver", [&]() -> int {
    if (args.empty() || (args[0] != "ask" && args[0] != "embed") || (args[0] == "ask" && args.size() != 3))
      throw core::UsageError("usage: vekra_reader_driver ask KEY PROMPT | embed TEXT...");
    struct sigaction sa {};
    sa.sa_handler = on_term;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);

    auto setup = vekra_reader::setup(vekra_reader::SetupEnv::from_process(), g_stop);
    vekra_reader::Reader reader(setup, vekra_reader::ReaderEnv::from_process());
    line("describe", reader.describe());
    std::cout << "@ASKING" << std::endl;
    if (args[0] == "ask") {
      const core::Json schema = {{"type", "object"},
                                 {"properties", {{"applies", {{"type", "boolean"}}}, {"why", {{"type", "string"}}}}},
                                 {"required", {"applies", "why"}}};
      auto answer = reader.ask(args[1], "Judge the excerpt.", args[2], schema);
      line("answer", answer ? std::optional(core::json::dumps(*answer)) : std::nullopt);
    } else {
      auto v = reader.embed({args.begin() + 1, args.end()});
      line("vectors", v ? std::optional(std::to_string(v->size())) : std::nullopt);
    }
    line("stalled", reader.stalled);
    line("why_not", reader.why_not());
    return 0;
  });
}
