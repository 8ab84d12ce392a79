#!/usr/bin/env python3
"""Writes the two generated documents: docs/cli.md from the programs' own
help, and docs/crawl-database.md from the crawl database's register.

docs/cli.md:

Runs `vekra --help` and `vekra COMMAND --help` for every command it lists,
`vekra-engine --help` and `vekra-engine WORD --help` for every command word,
and `vekra-engine MODULE --help` for every engine module of the module table
(engine/app/main.cpp), each with a fresh HOME and data folders, and writes
their texts as they stand.

docs/crawl-database.md: every table and index of crawl.sqlite with its owner
and its statement, and the columns added later, as the register in
engine/ground/vekra_crawldb/tables.h holds them.

With --check it writes nothing and exits 1 when a document differs from what
it would write now, so a changed --help or table cannot leave them behind.

  scripts/gen_docs.py [--bin build/bin] [--check]
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CLI = os.path.join(ROOT, "docs", "cli.md")
DB = os.path.join(ROOT, "docs", "crawl-database.md")
TABLES = os.path.join(ROOT, "engine", "ground", "vekra_crawldb", "tables.h")

HEAD = """# The command line

Vekra's two command-line programs and every engine module, each with the
help it prints. `vekra` is the tool for people and scripts: the stored
crawls, a new crawl, the gate for continuous integration, views and exports,
and the agent server. `vekra-engine` is the engine program: one command word
of the engine a run (the desktop program, `vekra` and the scheduler all start
it), or one engine module run as a process of its own (`vekra-engine
vekra_crawl ...`, as a job starts its steps).

This file is made by `scripts/gen_docs.py` from the programs' own
`--help` output; do not edit it by hand. The test `docs_generated` fails when a
program's help and this file differ: run the script again after changing a
command's options.
"""


def run(argv, env):
    p = subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                       env=env, timeout=60)
    text = p.stdout.decode("utf-8", "replace").rstrip("\n")
    if p.returncode != 0:
        raise SystemExit(f"gen_cli_docs: {' '.join(argv[-2:])} exited {p.returncode}:\n{text}")
    return text


def block(title, text):
    return f"### {title}\n\n```\n{text}\n```\n"


def engine_modules():
    with open(os.path.join(ROOT, "engine", "app", "main.cpp"), encoding="utf-8") as f:
        return sorted(set(re.findall(r'\{"(vekra_[a-z_]+)",', f.read())))


def listed(text, start, stop=None):
    """The words a help text lists below the line `start` (and above `stop`)."""
    lines = text.split("\n")
    i = next(n for n, l in enumerate(lines) if l.strip() == start) + 1
    words = []
    for l in lines[i:]:
        if stop is not None and l.strip() == stop:
            break
        if not l.strip():
            if words:
                break
            continue
        words.append(l)
    return words


def generate(bindir):
    vekra = os.path.join(bindir, "vekra")
    engine = os.path.join(bindir, "vekra-engine")
    with tempfile.TemporaryDirectory(prefix="vekra-cli-docs-") as tmp:
        env = {k: v for k, v in os.environ.items() if not k.startswith("VEKRA_")}
        env.update({"HOME": os.path.join(tmp, "home"), "VEKRA_DATA": os.path.join(tmp, "data"),
                    "VEKRA_RUNS": os.path.join(tmp, "runs"), "XDG_CONFIG_HOME": os.path.join(tmp, "config"),
                    "XDG_DATA_HOME": os.path.join(tmp, "share"), "COLUMNS": "100", "LC_ALL": "C.UTF-8"})
        os.makedirs(env["HOME"])
        top = run([vekra, "--help"], env)
        commands = []
        for l in listed(top, "<command>"):
            m = re.match(r"\s{4}(\S+)\s", l)
            if m:
                commands.append(m.group(1))
        etop = run([engine, "--help"], env)
        words = " ".join(listed(etop, "command words:")).split()
        parts = [HEAD, "## Contents\n",
                 "- [`vekra`](#vekra), the command-line tool: " + ", ".join(f"`{c}`" for c in commands),
                 "- [`vekra-engine` command words](#vekra-engine-command-words): " + str(len(words)) + " words",
                 "- [Engine modules](#engine-modules): " + str(len(engine_modules())) + " modules\n",
                 "## `vekra`\n", block("vekra --help", top)]
        for c in commands:
            parts.append(block(f"vekra {c}", run([vekra, c, "--help"], env)))
        parts += ["## `vekra-engine` command words\n", block("vekra-engine --help", etop)]
        for w in words:
            parts.append(block(f"vekra-engine {w}", run([engine, w, "--help"], env)))
        parts.append("## Engine modules\n\nEach runs as `vekra-engine MODULE ARGS...`; a job starts them with the "
                     "arguments its step needs.\n")
        for m in engine_modules():
            parts.append(block(f"vekra-engine {m}", run([engine, m, "--help"], env)))
    return "\n".join(parts)


DB_HEAD = """# The crawl database

Each crawl keeps what it fetched and what later stages made of it in one
SQLite file, `crawl.sqlite`, in the crawl's folder; the page bodies sit beside
it in `bodies.zst`. Every table and index has one owner, the module that
creates and writes it; every other module only reads it. The tables are
defined once, in the crawl database's owner module,
`engine/ground/vekra_crawldb/`, and read and written through it; `ctest -R
engine_crawl_sql` checks who else holds SQL over them (the crawler's store
and the modules that write their own tables). The statements below are the file format: earlier crawls were written
in it and every later stage reads it, so a table changes only by a later
column, added where a table lacks it.

This file is made by `scripts/gen_docs.py` from the register in
`engine/ground/vekra_crawldb/tables.h`; do not edit it by hand. The test
`docs_generated` fails when the two differ.
"""


def literal_text(chunk):
    """The value of adjacent C++ string literals (with their escapes)."""
    out = []
    for m in re.finditer(r'"((?:[^"\\]|\\.)*)"', chunk):
        out.append(bytes(m.group(1), "utf-8").decode("unicode_escape"))
    return "".join(out)


def crawl_database():
    with open(TABLES, encoding="utf-8") as f:
        src = f.read()
    consts = {}
    for m in re.finditer(r"inline constexpr std::string_view ([A-Z_]+) =\s*(.*?);\n", src, re.S):
        if m.group(2).lstrip().startswith('"'):
            consts[m.group(1)] = literal_text(m.group(2))
    reg = re.search(r"std::array<Definition, \d+> DEFINITIONS = \{\{(.*?)\}\};", src, re.S).group(1)
    rows = []
    for m in re.finditer(r'\{"([a-z_]+)", "([^"]+)", ([A-Z_]+)\}', reg):
        name, owner, const = m.groups()
        stmt = consts[const]
        kind = "index" if stmt.startswith("CREATE INDEX") else "table"
        rows.append((name, kind, owner, stmt))
    later = []
    for m in re.finditer(r"std::array<LaterColumn, \d+> ([A-Z_]+) = \{\{(.*?)\}\};", src, re.S):
        for c in re.finditer(r'\{"([a-z_]+)", "([a-z_]+)", "([A-Z]+)"\}', m.group(2)):
            later.append(c.groups())
    parts = [DB_HEAD, "## Tables and indexes\n", "| name | kind | owner | statement |", "|---|---|---|---|"]
    for name, kind, owner, stmt in rows:
        parts.append(f"| `{name}` | {kind} | {owner.replace(' + ', ', ')} | `{stmt.replace('|', '&#124;')}` |")
    parts += ["", "## Columns added later\n",
              "A crawl made before one of these columns existed lacks it until its owner opens the crawl again "
              "and adds it.\n", "| table | column | type |", "|---|---|---|"]
    for table, column, typ in later:
        parts.append(f"| `{table}` | `{column}` | {typ} |")
    return "\n".join(parts) + "\n"


def main():
    ap = argparse.ArgumentParser(description="Write docs/cli.md and docs/crawl-database.md.")
    ap.add_argument("--bin", default=os.path.join(ROOT, "build", "bin"), help="the folder of vekra and vekra-engine")
    ap.add_argument("--check", action="store_true", help="compare with the documents instead of writing them")
    a = ap.parse_args()
    docs = [(CLI, generate(a.bin)), (DB, crawl_database())]
    bad = 0
    for path, text in docs:
        rel = os.path.relpath(path, ROOT)
        if a.check:
            try:
                with open(path, encoding="utf-8") as f:
                    old = f.read()
            except FileNotFoundError:
                old = ""
            if old != text:
                import difflib
                sys.stdout.writelines(difflib.unified_diff(old.splitlines(True), text.splitlines(True), rel,
                                                           "as made now", n=1))
                print(f"\n{rel} differs from what it is made from: run scripts/gen_docs.py and commit it")
                bad = 1
            else:
                print(f"{rel} is up to date")
        else:
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
            print(f"wrote {rel}")
    return bad


if __name__ == "__main__":
    sys.exit(main())
