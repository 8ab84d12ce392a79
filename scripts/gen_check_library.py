#!/usr/bin/env python3
"""Builds the shipped check library files from the master tables.

Run by hand after editing a master table:

    scripts/gen_check_library.py          # writes the shipped files
    scripts/gen_check_library.py --check  # exits 1 when they are stale

Sources, in engine/audit/checks/data/master/:
  categories.txt   the category names, one per line, in the order summaries
                   show them ("#" starts a comment line)
  <group>.json     one master table per check group:
                   {"group": "<group>",
                    "checks": [{"id", "phrase", "severity", "title",
                                "category", "means", "fix",
                                optional "rule", "guess", "help",
                                "aliases": [alias ids]}],
                    "retired": [retired ids]}
                   "phrase" is the group's key phrase for the check (its
                   EXPECT text); the title must contain it.

Outputs, in engine/audit/checks/data/: library.json, library_addr.json and
retired.json.
"""
import json
import os
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DATA = os.path.join(ROOT, "engine", "audit", "checks", "data")
MASTER = os.path.join(DATA, "master")
SEVERITIES = {"fail", "review", "optional", "advisory"}
REQUIRED = ("id", "phrase", "severity", "title", "category", "means", "fix")


def fail(msg):
    sys.stderr.write("gen_check_library: " + msg + "\n")
    sys.exit(2)


def dump(obj):
    return json.dumps(obj, indent=1, ensure_ascii=False) + "\n"


def build():
    with open(os.path.join(MASTER, "categories.txt"), encoding="utf-8") as f:
        categories = [ln.strip() for ln in f if ln.strip() and not ln.lstrip().startswith("#")]
    aliases, checks, addr, retired = {}, {}, {}, set()
    names = sorted(n for n in os.listdir(MASTER) if n.endswith(".json"))
    for name in names:
        with open(os.path.join(MASTER, name), encoding="utf-8") as f:
            table = json.load(f)
        group = table.get("group") or fail(name + ": no \"group\"")
        for row in table.get("checks", []):
            where = "%s: %s" % (name, row.get("id", "?"))
            for key in REQUIRED:
                if not isinstance(row.get(key), str) or not row[key]:
                    fail(where + ": \"%s\" must be a non-empty text" % key)
            cid = row["id"]
            if cid in checks or cid in aliases:
                fail(where + ": the id is listed twice")
            if row["phrase"].casefold() not in row["title"].casefold():
                fail(where + ": the title does not contain the key phrase")
            if row["severity"] not in SEVERITIES:
                fail(where + ": unknown severity " + row["severity"])
            if row["category"] not in categories and row["category"] != "Other":
                fail(where + ": the category is not in categories.txt")
            entry = {"title": row["title"], "category": row["category"], "group": group,
                     "severity": row["severity"], "means": row["means"], "fix": row["fix"]}
            if row.get("rule"):
                entry["rule"] = row["rule"]
            if row.get("guess"):
                entry["guess"] = True
            checks[cid] = entry
            if row.get("help"):
                if not row["help"].startswith("/"):
                    fail(where + ": the help path must begin with /")
                addr[cid] = row["help"]
            for alias in row.get("aliases", []):
                if alias in checks or alias in aliases:
                    fail(where + ": the alias %s is listed twice" % alias)
                aliases[alias] = cid
        retired.update(table.get("retired", []))
    for cid in retired:
        if cid in checks or cid in aliases:
            fail("%s is both retired and in the library" % cid)
    library = {"aliases": aliases, "checks": checks, "categories": categories}
    return {
        "library.json": dump(library),
        "library_addr.json": dump(addr),
        "retired.json": dump({"ids": sorted(retired)}),
    }


def main():
    check = "--check" in sys.argv[1:]
    stale = []
    for name, text in build().items():
        path = os.path.join(DATA, name)
        try:
            with open(path, encoding="utf-8") as f:
                old = f.read()
        except OSError:
            old = None
        if old == text:
            continue
        stale.append(name)
        if not check:
            with open(path + ".tmp", "w", encoding="utf-8") as f:
                f.write(text)
            os.replace(path + ".tmp", path)
    if check and stale:
        sys.stderr.write("stale shipped check data (run scripts/gen_check_library.py): %s\n"
                         % ", ".join(stale))
        return 1
    if not check:
        # The interface ships the library's texts and its map of checks too;
        # they follow the library.
        here = os.path.dirname(os.path.abspath(__file__))
        for script in ("gen_ui_lang.js", "gen_ui_library.js"):
            if os.path.exists(os.path.join(here, script)):
                subprocess.run(["node", os.path.join(here, script)], check=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
