#include <filesystem>

#include "core/errors.h"
#include "core/fs.h"
#include "core/out.h"
#include "core/text.h"
#include "vekra_crawl/run.h"
#include "vekra_crawl/vekra_crawl.h"

namespace vekra_crawl {

int main(const std::vector<std::string>& args) {
  CommandLine cl = parse_command_line(args);
  if (cl.help) {
    for (const auto& line : core::text::splitlines(help_text())) core::out::line(line);
    return 0;
  }
  Process proc;
  proc.opts = cl.opts;

  namespace fs = std::filesystem;
  const fs::path out = cl.run.out;
  const fs::path db = out / "crawl.sqlite";
  std::error_code ec;
  const bool present = fs::exists(db, ec);
  if (present && !cl.run.resume)
    throw core::UsageError("this crawl folder already holds a crawl: use --resume or a new folder");
  if (!present && cl.run.resume)
    throw core::UsageError("there is no crawl to resume in " + out.string() + ": it holds no crawl.sqlite");

  core::Loop loop;
  Crawl crawl(proc, cl.run, loop);
  // However the run ends (its result, a failure thrown through it, an error
  // of the loop), the tasks it left on the loop are destroyed before the
  // crawl whose store, permits and fetcher they use.
  struct TasksFirst {
    core::Loop& loop;
    ~TasksFirst() { loop.drop_tasks(); }
  } tasks_first{loop};
  return loop.run(crawl.main());
}

}  // namespace vekra_crawl
