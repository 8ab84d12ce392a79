// The one way to the Mac's language tools: tools/textcheck.js run by
// osascript over in.json, answering in out.json, in a temporary folder of
// its own that is removed whatever happens.
#include <filesystem>

#include "checks/language/language.h"
#include "core/fs.h"
#include "core/process.h"
#include "core/text.h"

namespace checks::language {

namespace tx = core::text;

// Gives either the parsed answer with an empty string, or no answer with a phrase that names what
// was unavailable. Both lookups come before the temporary folder, so a missing osascript or script
// ends the call before anything is written.
std::pair<std::optional<core::Json>, std::string> textcheck(const core::Json& items, const Options& o) {
  const std::string macos(MACOS);
  auto osascript = core::process::which("osascript", o.path);
  if (!osascript) return {std::nullopt, macos};
  std::error_code ec;
  if (!std::filesystem::exists(o.tool, ec)) return {std::nullopt, std::string(NO_TOOL)};
  core::fs::TempDir dir("vekra-text-");
  const auto in = dir.path() / "in.json", out = dir.path() / "out.json";
  core::fs::write_atomic(in, core::json::dumps(items));
  core::process::Options p;
  p.argv = {*osascript, "-l", "JavaScript", o.tool, in.string(), out.string()};
  p.timeout = o.timeout;
  p.new_group = true;
  const core::process::Result r = core::process::run(p);
  if (r.timed_out) return {std::nullopt, "the Mac's language tools (they did not finish in 10 minutes)"};
  // Nothing here creates out.json, so its presence means the tool wrote it. Exit code 0 without
  // that file falls through to the error text below.
  if (r.code == 0 && std::filesystem::exists(out, ec)) {
    auto bytes = core::fs::try_read(out);
    if (bytes && tx::is_utf8(*bytes)) {
      core::Json j = core::json::try_parse(*bytes);
      if (!j.is_discarded()) return {std::move(j), ""};
    }
    return {std::nullopt, "the Mac's language tools (no readable answer)"};
  }
  // Stripping first drops the final newline, so "a\nb\n" reports "b", the last line, and blank
  // output reports "no message".
  auto lines = tx::splitlines(tx::strip(tx::valid_utf8(r.err)));
  const std::string last = lines.empty() ? std::string("no message") : tx::cut(lines.back(), 100);
  return {std::nullopt, "the Mac's language tools (they stopped with an error: " + last + ")"};
}

}  // namespace checks::language
