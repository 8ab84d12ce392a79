// A small command run by the run log's process test: it starts the run log
// as the engine's command entry does, prints secrets and progress lines
// through core::out before and after attaching, and ends the chosen way.
//
//   vekra_runlog_probe RUN_FOLDER LINES ENDING [ARGS...]
//   ENDING: done | exit2 | interrupt | crash
#include <csignal>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/out.h"
#include "vekra_runlog/vekra_runlog.h"

int main(int argc, char** argv) {
  core::init_process();
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() < 3) return 2;
  vekra_runlog::init();
  auto& log = vekra_runlog::start("crawl", args, "0.1.0");
  const std::string ending = args[2];
  return core::run_guarded("crawl", [&] {
    try {
      core::out::line("waiting before attach: https://crawler:hunter2pass@site.test/login");
      core::out::tag("Q", {"queued", "https://site.test/"});
      vekra_runlog::attach(args[0]);
      core::out::line("Authorization: Bearer abcdefghijklmnop");
      core::out::info("fetch https://site.test/search?q=shoes&api_key=SECRETKEY123&page=2");
      core::out::tag("URL", {"200", "text/html", "900", "31", "0", "https://site.test/"});
      vekra_runlog::write_stderr("warning: slow host\n");
      const int lines = std::stoi(args[1]);
      for (int i = 0; i < lines; ++i) core::out::step(i + 1, lines, "crawling page " + std::to_string(i));
      if (ending == "exit2") throw core::ExitRequest(std::nullopt, 2);
      if (ending == "interrupt") std::raise(SIGINT);
      if (ending == "crash") std::raise(SIGSEGV);
      log.note("=== done");
      log.flush();
      return 0;
    } catch (...) {
      log.failed(std::current_exception());
      log.flush();
      throw;
    }
  });
}
