#include "src/core/engine.h"

#include <filesystem>

#include "core/json.h"
#include "core/text.h"

namespace shell {

namespace fs = std::filesystem;

Location locate(const LocationInput& in) {
  Location loc;
  if (in.vekra_home) {
    loc.dev = true;
    loc.engine_dir = *in.vekra_home;
    loc.engine_program = (fs::path(*in.vekra_home) / "build" / "bin" / "vekra-engine").string();
    return loc;
  }
  fs::path here = in.self_exe.empty() ? fs::path() : fs::path(in.self_exe).parent_path();
  std::error_code ec;
  // Installed, the engine has a folder of its own beside the shell; in the
  // build folder both programs lie side by side, and the engine runs in that
  // folder. When neither is there the installed paths stand, and starting the
  // engine names the folder that is missing.
  const bool installed = fs::is_regular_file(here / "engine" / "vekra-engine", ec);
  if (!installed && fs::is_regular_file(here / "vekra-engine", ec)) {
    loc.engine_dir = here.string();
    loc.engine_program = (here / "vekra-engine").string();
  } else {
    loc.engine_dir = (here / "engine").string();
    loc.engine_program = (here / "engine" / "vekra-engine").string();
  }
  fs::path data(in.app_data);
  loc.data_dir = data.string();
  if (!fs::exists(data, ec) && !ec) {
    fs::path old = data.parent_path() / "SEO Tarnwick";
    if (fs::is_directory(old / "runs", ec)) fs::rename(old, data, ec);  // a failed move is ignored
  }
  return loc;
}

std::string crawls_folder(const std::string& data_dir) {
  fs::path data(data_dir);
  std::string text;
  try {
    core::Json j = core::json::load_file((data / "location.json").string());
    if (j.is_object() && j.contains("runs") && j["runs"].is_string()) {
      std::string runs = j["runs"].get<std::string>();
      std::error_code ec;
      if (!runs.empty() && fs::is_directory(runs, ec)) return runs;
    }
  } catch (const std::exception&) {
  }
  return (data / "runs").string();
}

core::process::Options command_line(const Location& loc, const std::vector<std::string>& words) {
  core::process::Options o;
  o.argv.reserve(words.size() + 1);
  o.argv.push_back(loc.engine_program);
  o.argv.insert(o.argv.end(), words.begin(), words.end());
  o.cwd = loc.engine_dir;
  if (loc.data_dir) {
    o.env["VEKRA_RUNS"] = crawls_folder(*loc.data_dir);
    o.env["VEKRA_DATA"] = *loc.data_dir;
  }
  o.stdin_from = core::process::Stream::Null;
  return o;
}

namespace {

Answer finish(const core::process::Result& r) {
  if (r.code == 0) return {true, core::text::valid_utf8(r.out)};
  return {false, core::text::strip(core::text::valid_utf8(r.err))};
}

Answer run_engine(core::process::Options o) {
  core::process::Result r;
  try {
    r = core::process::run(o);
  } catch (const std::exception& e) {
    return {false, std::string("cannot start the engine: ") + e.what()};
  }
  return finish(r);
}

}  // namespace

Answer run_answer(const Location& loc, const std::vector<std::string>& words) {
  return run_engine(command_line(loc, words));
}

Answer run_answer_with_input(const Location& loc, const std::vector<std::string>& words,
                             const std::string& body) {
  auto o = command_line(loc, words);
  o.stdin_data = body;  // fed from its own thread while stdout and stderr drain
  return run_engine(std::move(o));
}

void background_run(const Location& loc, const std::vector<std::string>& words) {
  (void)run_engine(command_line(loc, words));
}

}  // namespace shell
