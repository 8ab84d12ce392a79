#!/usr/bin/env python3
"""Tests of the shipped check definitions.

    definitions_test.py library          # library.json and definitions/ agree
    definitions_test.py export ENGINE    # the runner's export of the shipped
                                         # workbook gives the shipped checks.json

"library" fails on a check that library.json or the definitions tables lack,
or whose titles differ between them. "export" runs
`ENGINE vekra_checks --export-definitions` (which reads definitions.xlsx in
place of the shipped checks.json) and compares what it writes with the shipped
checks.json: every record, field by field, in the same order, the severities
the runner works out included.
"""
import glob
import json
import os
import subprocess
import sys
import tempfile

DATA = os.path.dirname(os.path.abspath(__file__))


def load(path):
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def definitions():
    out = {}
    for path in sorted(glob.glob(os.path.join(DATA, "definitions", "*.json"))):
        for row in load(path).get("checks", []):
            out[row["id"]] = row
    return out


def check_library():
    lib = load(os.path.join(DATA, "library.json"))["checks"]
    defs = definitions()
    problems = []
    for cid in sorted(set(lib) | set(defs)):
        if cid not in defs:
            problems.append("%s: in library.json, without a definition" % cid)
        elif cid not in lib:
            problems.append("%s: defined, but not in library.json" % cid)
        elif lib[cid].get("title") != defs[cid].get("title"):
            problems.append("%s: library title %r, definition title %r" % (cid, lib[cid].get("title"), defs[cid].get("title")))
        elif lib[cid].get("rule") != defs[cid].get("accept"):
            problems.append("%s: the library's rule is not the definition's acceptance text" % cid)
    # Acceptance texts that once said another thing than their rule: each
    # names what its rule judges.
    says = {
        "PE-038": ["above 0 seconds", "A 0-second refresh (a redirect) passes"],
        "TE-017B": ["an HTML page over 2 MB", "LCP", "INP", "CLS"],
    }
    for cid, phrases in sorted(says.items()):
        for phrase in phrases:
            if phrase not in defs.get(cid, {}).get("accept", ""):
                problems.append("%s: the acceptance text does not say %r" % (cid, phrase))
    return problems, "%d checks, library and definitions agree" % len(lib)


def check_export(engine):
    shipped = load(os.path.join(DATA, "checks.json"))
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "exported.json")
        env = dict(os.environ)
        env.pop("VEKRA_CHECKS", None)
        env["VEKRA_CHECKS_DIR"] = DATA
        run = subprocess.run([engine, "vekra_checks", "--export-definitions", out], capture_output=True, text=True,
                             env=env, timeout=300)
        if run.returncode != 0:
            return ["the export failed (%d): %s" % (run.returncode, run.stderr.strip()[-2000:])], ""
        got = load(out)
    problems = []
    for key in ("from", "fields"):
        if got.get(key) != shipped.get(key):
            problems.append("%s: exported %r, shipped %r" % (key, got.get(key), shipped.get(key)))
    want, have = shipped.get("checks", {}), got.get("checks", {})
    if list(want) != list(have) and set(want) == set(have):
        problems.append("the exported checks stand in another order than the shipped ones")
    for cid in sorted(set(want) | set(have)):
        if cid not in have:
            problems.append("%s: shipped, but the export leaves it out" % cid)
        elif cid not in want:
            problems.append("%s: exported, but not in the shipped checks.json" % cid)
        elif want[cid] != have[cid]:
            fields = [k for k in set(want[cid]) | set(have[cid]) if want[cid].get(k) != have[cid].get(k)]
            for k in sorted(fields):
                problems.append("%s.%s: exported %r, shipped %r" % (cid, k, have[cid].get(k), want[cid].get(k)))
    return problems, run.stdout.strip()


def main(argv):
    if argv[:1] == ["library"]:
        problems, note = check_library()
    elif argv[:1] == ["export"] and len(argv) == 2:
        problems, note = check_export(argv[1])
    else:
        sys.stderr.write(__doc__)
        return 2
    for p in problems[:200]:
        print(p)
    if problems:
        print("%d problems" % len(problems))
        return 1
    print(note)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
