// A stand-in for macOS's osascript in tests: a folder with an executable
// `osascript` (a Python script), a stand-in for tools/textcheck.js and
// script.json, the steps it plays, one per start (the last one repeats):
//   {"out": text}        writes out.json as given
//   {"answers": {id: result}, "default": result, "@grammar": value}
//                        writes an answer for the items of in.json
//   {"stderr": text, "code": n, "sleep": seconds}
// Every start is logged to calls.log (one JSON line: whether the arguments
// were right, the in.json path, whether it was ASCII, its items).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "checks/language/language.h"
#include "core/fs.h"
#include "core/json.h"
#include "tests/support/test_env.h"

namespace lang_test {

inline constexpr const char* FAKE = R"(#!/usr/bin/env python3
import json, os, sys, time
here = os.path.dirname(os.path.abspath(__file__))
args = sys.argv[1:]
calls = os.path.join(here, "calls.log")
n = 0
if os.path.exists(calls):
    with open(calls) as f:
        n = sum(1 for _ in f)
ok = (len(args) == 5 and args[0] == "-l" and args[1] == "JavaScript" and os.path.isfile(args[2])
      and os.path.isfile(args[3]) and os.path.basename(args[3]) == "in.json"
      and os.path.basename(args[4]) == "out.json"
      and os.path.dirname(args[3]) == os.path.dirname(args[4]) and not os.path.exists(args[4])
      and os.path.basename(os.path.dirname(args[3])).startswith("vekra-text-"))
raw = open(args[3], "rb").read() if len(args) == 5 and os.path.isfile(args[3]) else b""
entry = {"args_ok": ok, "in": args[3] if len(args) == 5 else "", "ascii": all(b < 128 for b in raw),
         "items": json.loads(raw) if raw else None}
with open(calls, "a") as f:
    f.write(json.dumps(entry) + "\n")
if not ok:
    sys.stderr.write("bad arguments\n")
    sys.exit(9)
steps = json.load(open(os.path.join(here, "script.json")))
step = steps[min(n, len(steps) - 1)]
if "sleep" in step:
    time.sleep(step["sleep"])
if "stderr" in step:
    sys.stderr.write(step["stderr"])
if "out" in step:
    with open(args[4], "w") as f:
        f.write(step["out"])
elif "answers" in step or "default" in step:
    out = {}
    for it in entry["items"]:
        a = step.get("answers", {}).get(it["id"], step.get("default"))
        if a is not None:
            out[it["id"]] = a
    if "@grammar" in step:
        out["@grammar"] = step["@grammar"]
    with open(args[4], "w") as f:
        json.dump(out, f)
sys.exit(step.get("code", 0))
)";

class FakeOsascript {
 public:
  explicit FakeOsascript(const std::string& name) : dir_(vekra_test::fresh_dir(name)) {
    core::fs::write_atomic(dir_ / "osascript", FAKE);
    std::filesystem::permissions(dir_ / "osascript", std::filesystem::perms::owner_all);
    core::fs::write_atomic(dir_ / "textcheck.js", "// stand-in\n");
    play(core::Json::array({core::Json::object()}));
  }
  void play(const core::Json& steps) { core::fs::write_atomic(dir_ / "script.json", core::json::dumps(steps)); }
  // Options that find this osascript and the stand-in script, with a limit.
  checks::language::Options options(size_t sample = 300, double timeout = 30) const {
    checks::language::Options o;
    o.sample = sample;
    o.tool = (dir_ / "textcheck.js").string();
    o.timeout = timeout;
    o.path = dir_.string();
    return o;
  }
  std::vector<core::Json> calls() const {
    std::vector<core::Json> out;
    auto text = core::fs::try_read(dir_ / "calls.log");
    if (!text) return out;
    for (const auto& line : core::text::splitlines(*text)) out.push_back(core::json::parse(line));
    return out;
  }
  void forget_calls() const { std::filesystem::remove(dir_ / "calls.log"); }
  const std::filesystem::path& dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
};

}  // namespace lang_test
