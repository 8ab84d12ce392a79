#!/usr/bin/env python3
"""bench/fuzz/run keeps every find under its output folder.

The runner is copied into a scratch tree with a stand-in fuzz program that
behaves as a libFuzzer program does where it matters here: it writes each
find to its -artifact_prefix (the current folder when none is given). In its
fork run it finds a time-out; run again alone on that input it crashes. The
test fails when any file lands outside build-fuzz/runs/TARGET/finds/.
"""
import os
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

FAKE = r"""#!/usr/bin/env bash
prefix=./
inputs=()
fork=
for a in "$@"; do
  case "$a" in
    -artifact_prefix=*) prefix="${a#-artifact_prefix=}" ;;
    -fork=*) fork=1 ;;
    -*) ;;
    *) inputs+=("$a") ;;
  esac
done
if [ -n "$fork" ]; then
  printf 'x' >"${prefix}timeout-0123456789abcdef"
  echo '#100	DONE   cov: 5 ft: 6 corp: 1/1b exec/s: 100'
  exit 0
fi
# Alone on one input: it crashes again.
printf 'x' >"${prefix}crash-fedcba9876543210"
echo '==1==ERROR: deadly signal' >&2
exit 1
"""


def main():
    with tempfile.TemporaryDirectory() as tmp:
        os.makedirs(os.path.join(tmp, "bench", "fuzz"))
        os.makedirs(os.path.join(tmp, "tests", "fuzz"))
        os.makedirs(os.path.join(tmp, "build-fuzz", "fuzz"))
        shutil.copy(os.path.join(ROOT, "bench", "fuzz", "run"), os.path.join(tmp, "bench", "fuzz", "run"))
        shutil.copy(os.path.join(ROOT, "tests", "fuzz", "seeds"), os.path.join(tmp, "tests", "fuzz", "seeds"))
        prog = os.path.join(tmp, "build-fuzz", "fuzz", "fuzz_fake")
        with open(prog, "w") as f:
            f.write(FAKE)
        os.chmod(prog, 0o755)
        # Started from elsewhere, as from the tree's root by hand.
        r = subprocess.run([os.path.join(tmp, "bench", "fuzz", "run"), "--time", "1", "--jobs", "1", "fake"],
                           cwd=tmp, capture_output=True, text=True, timeout=300)
        if r.returncode != 0:
            print(r.stdout, r.stderr, sep="\n")
            return 1
        finds = os.path.join("build-fuzz", "runs", "fake", "finds")
        outside = []
        for d, _, names in os.walk(tmp):
            rel = os.path.relpath(d, tmp)
            for n in names:
                if n.startswith(("crash-", "timeout-", "leak-", "oom-", "slow-unit-")) and rel != finds:
                    outside.append(os.path.join(rel, n))
        kept = sorted(os.listdir(os.path.join(tmp, finds)))
        problems = []
        if outside:
            problems.append("finds outside %s: %s" % (finds, ", ".join(sorted(outside))))
        if kept != ["crash-fedcba9876543210", "timeout-0123456789abcdef", "unconfirmed"]:
            problems.append("finds kept: %s" % kept)
        last = r.stdout.strip().splitlines()[-1].split()
        if last[0] != "fake" or last[-1] != "2":
            problems.append("the runner's line for the target: %s" % r.stdout.strip())
        for p in problems:
            print(p)
        if problems:
            return 1
        print("1 passed, 0 failed")
        return 0


if __name__ == "__main__":
    sys.exit(main())
