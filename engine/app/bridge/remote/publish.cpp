/*
 * Packs all crawls of one host into a locked copy, has a separate vekra_pack process upload it,
 * and reports selected fields of that process's summary as the job's result. Crawl names and the
 * upload route are checked first, so a job that can't go through stops before any packing. The
 * upload is made under a random id that belongs to the data folder: it is created on first need,
 * stored in a file there and read back on later runs.
 */
#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "app/bridge/base/base.h"
#include "app/bridge/jobs/jobs.h"
#include "app/bridge/lookups/lookups.h"
#include "app/bridge/remote/follow.h"
#include "app/bridge/remote/remote.h"
#include "core/env.h"
#include "core/errors.h"
#include "core/fs.h"
#include "core/out.h"
#include "core/text.h"
#include "vekra_mirror/vekra_mirror.h"
#include "vekra_pack/vekra_pack.h"
#include "vekra_secrets/vekra_secrets.h"

namespace bridge {

namespace fs = std::filesystem;

namespace {

constexpr const char* ID_FILE = "installation_id";

// An absent, unreadable or malformed file gives an empty string, so callers handle them alike.
// Only 32 lowercase hex digits on the first line count as an id.
std::string read_id(const fs::path& p) {
  std::ifstream in(p);
  std::string id;
  std::getline(in, id);
  id = core::text::strip(id);
  if (id.size() != 32 || id.find_first_not_of("0123456789abcdef") != std::string::npos) return "";
  return id;
}

}  // namespace

std::string installation_id(const std::string& data) {
  const fs::path path = fs::path(data) / ID_FILE;
  if (std::string id = read_id(path); !id.empty()) return id;
  unsigned char b[16];
  // Fewer than 16 bytes counts as failure too, since all of them are needed for the 32 digits
  // read_id demands.
  if (::getrandom(b, sizeof b, 0) != static_cast<ssize_t>(sizeof b))
    throw std::system_error(errno, std::generic_category(), "no random bytes for this installation's id");
  std::string id;
  for (unsigned char c : b) {
    // Two digits and the terminating zero.
    char two[3];
    std::snprintf(two, sizeof two, "%02x", c);
    id += two;
  }
  fs::create_directories(data);
  // Made beside the file and linked in: of two processes that make it at
  // once, the first one's id stands and the other reads it.
  const fs::path tmp = core::fs::part_path(path);
  core::fs::write_atomic(tmp, id + "\n");
  std::error_code ec;
  // A hard link never replaces an existing file. Its error is ignored on purpose, because reading
  // the file back decides what happened.
  fs::create_hard_link(tmp, path, ec);
  fs::remove(tmp, ec);
  // Returns what the file holds, not the id made above, so the process that lost the race uses the
  // winner's.
  if (std::string kept = read_id(path); !kept.empty()) return kept;
  core::fs::write_atomic(path, id + "\n");  // a damaged file is replaced
  return id;
}

void job_publish(const core::Json& opts) {
  const std::string host = opts.value("host", "");
  const RunsOf crawls = runs_of(host);
  for (const auto& l : crawls.labels)
    if (l.find(',') != std::string::npos)
      throw core::ExitRequest("a crawl name holds a comma, which vekra_pack --labels would split: " +
                              core::text::join(crawls.labels, "; "));
  const vekra_mirror::Setup setup = mirror_setup();
  if (!vekra_mirror::route(setup)) throw core::ExitRequest(std::string(vekra_mirror::NO_WAY));
  const auto token = vekra_mirror::direct_token(setup);
  const std::string out = (fs::path(ctx().RUNS) / ("site-" + host) / "mirror-app").string();
  step(1, 1,
       "packing " + std::to_string(crawls.folders.size()) + " crawls of " + host +
           " into one locked copy and uploading it to " + ctx().MIRROR);
  vekra_pack::Args pack;
  pack.runs = crawls.folders;
  // Joined with commas to match the split on the other side, which is why names holding one were
  // refused above.
  pack.labels = core::text::join(crawls.labels, ",");
  pack.upload = vekra_mirror::base(setup);
  pack.account = installation_id(ctx().DATA);
  pack.out = out;
  EngineOptions eo;
  // Handed over in the environment, since command-line arguments can be seen in process listings.
  if (token) eo.env["VEKRA_MIRROR_TOKEN"] = *token;
  const std::string tail = engine(module_argv("vekra_pack", pack.to_argv()), eo);
  // Anything printed before the first brace is skipped, so earlier output does no harm as long as
  // it holds no brace itself.
  const size_t brace = tail.find('{');
  if (brace == std::string::npos) throw core::Error("ValueError", "the pack process printed no summary");
  const core::Json summary = core::json::parse(std::string_view(tail).substr(brace));
  core::Json r = core::Json::object();
  // A field the summary lacks becomes null, so the result has the same keys each time.
  for (const char* k : {"link", "crawls", "pages", "findings", "tickets", "blob_bytes", "upload_seconds",
                        "upload_status"})
    r[k] = summary.is_object() && summary.contains(k) ? summary[k] : core::Json(nullptr);
  r["host"] = host;
  core::out::result(r);
}

}  // namespace bridge
