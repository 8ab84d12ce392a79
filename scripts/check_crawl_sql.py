#!/usr/bin/env python3
"""Checks who holds SQL over the crawl database's tables.

The crawl database (crawl.sqlite) has one owner, engine/vekra_crawldb: it
defines every table and index (tables.h, its DEFINITIONS register names them
all) and the operations other modules call. Besides it, SQL over the crawl's
tables may be written only in the rooms listed in ROOMS below: the crawler's
store and the modules that write their own tables. The check base, the check
groups and the program (engine/app) are not among them: the check base's
crawl object loads the crawl's tables through the module's readers (pages.h,
links.h, stages.h, source_rows.h), and the groups and the program read a
crawl through the check base or those readers (also settings.h, exports.h).
The program's bridge folders count as rooms of their own (app/bridge/NAME),
so one listed folder does not open the whole program. A room that
starts to hold such SQL fails the check, and so does a listed room that no
longer does (take it off the list).

Each table and index is defined once: a CREATE TABLE or CREATE INDEX of a
crawl table outside engine/vekra_crawldb fails the check.

Test files (*_test.cpp, test fixtures and support headers, testdata/) build
their own databases and are not looked at.

  check_crawl_sql.py [ENGINE_DIR]   check the tree (default: engine/ beside
                                    this script's folder); exit 1 on a fault
  check_crawl_sql.py --self-test    plant faults in a small temporary tree and
                                    show that each is caught
"""

import os
import re
import shutil
import sys
import tempfile

OWNER = "vekra_crawldb"

# The rooms that may hold SQL over the crawl's tables, with why.
ROOMS = {
    "vekra_crawldb": "the crawl database's owner",
    "vekra_crawl": "the crawler's store: the crawl's own tables",
    "vekra_bodies": "the body store, below vekra_crawldb (which reads bodies through it): it moves the "
                    "crawler's bodies_raw into bodies.zst and drops the table",
}

SOURCE_EXT = (".h", ".cpp", ".inc")
DEFINITION = re.compile(r'\{\s*"([a-z_]+)"\s*,\s*"([a-z_/]*)"\s*,')
STRING = re.compile(r'R"SQL\((.*?)\)SQL"|"((?:[^"\\\n]|\\.)*)"', re.S)
CREATE = re.compile(r'\bCREATE\s+(?:UNIQUE\s+)?(TABLE|INDEX)\s+(?:IF\s+NOT\s+EXISTS\s+)?([A-Za-z_][A-Za-z_0-9.]*)', re.I)


def room_of(rel):
    parts = rel.split("/")
    if len(parts) < 2:
        return None
    if parts[0] == "checks":
        return "checks/" + parts[1] if len(parts) > 2 else None
    if parts[0] == "app" and len(parts) > 3 and parts[1] == "bridge":
        return "app/bridge/" + parts[2]
    return parts[0]


def is_test_file(rel):
    name = os.path.basename(rel)
    return "test" in name or "fixture" in name or "/testdata/" in "/" + rel


def names_of(engine):
    """The tables and indexes of the crawl database, from the register."""
    with open(os.path.join(engine, OWNER, "tables.h"), encoding="utf-8") as fh:
        text = fh.read()
    start = text.find("DEFINITIONS")
    return sorted({m.group(1) for m in DEFINITION.finditer(text, start)})


def literal_text(text):
    """The string literals of a source file, joined as C++ joins adjacent
    ones (a statement is often split over several lines)."""
    out, last_end = [], -1
    for m in STRING.finditer(text):
        piece = m.group(1) if m.group(1) is not None else m.group(2)
        between = text[last_end:m.start()] if last_end >= 0 else ""
        if out and between.strip() == "":
            out[-1] += piece
        else:
            out.append(piece)
        last_end = m.end()
    return out


def sql_over(literals, names):
    """The crawl tables a file's literals read or write with SQL."""
    alt = "|".join(re.escape(n) for n in names)
    use = re.compile(r'\b(?:FROM|INTO|JOIN|UPDATE|TABLE(?:\s+IF\s+NOT\s+EXISTS)?|INDEX(?:\s+IF\s+NOT\s+EXISTS)?\s+\w+\s+ON)\s+'
                     r'(?:main\.)?(' + alt + r')\b')
    found = set()
    for lit in literals:
        for m in use.finditer(lit):
            found.add(m.group(1))
    return found


def check(engine):
    bad = []
    names = names_of(engine)
    holding = {}
    for top, dirs, files in os.walk(engine):
        dirs.sort()
        for f in sorted(files):
            if not f.endswith(SOURCE_EXT):
                continue
            full = os.path.join(top, f)
            rel = os.path.relpath(full, engine).replace(os.sep, "/")
            room = room_of(rel)
            if room is None or room == "core" or is_test_file(rel):
                continue
            with open(full, encoding="utf-8", errors="replace") as fh:
                text = fh.read()
            literals = literal_text(text)
            if sql_over(literals, names):
                holding.setdefault(room, []).append(rel)
            if room == OWNER:
                continue
            for lit in literals:
                for m in CREATE.finditer(lit):
                    name = m.group(2).split(".")[-1]
                    if name in names:
                        bad.append(f"{rel}: defines {m.group(1).lower()} {name}, which only {OWNER} defines")
    for room in sorted(holding):
        if room not in ROOMS:
            bad.append(f"{room} holds SQL over crawl tables ({', '.join(holding[room])}): "
                       f"call {OWNER} instead, or list the room in {os.path.basename(__file__)} with why")
    for room in sorted(ROOMS):
        if room not in holding:
            bad.append(f"{room} holds no SQL over crawl tables any more: take it off the list")
    return bad


def self_test():
    tmp = tempfile.mkdtemp()
    try:
        eng = os.path.join(tmp, "engine")

        def put(rel, text):
            path = os.path.join(eng, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as fh:
                fh.write(text)

        put("vekra_crawldb/tables.h",
            'inline constexpr std::array<Definition, 2> DEFINITIONS = {{\n'
            '    {"urls", "vekra_crawl", URLS},\n    {"probes", "vekra_crawl", PROBES},\n}};\n'
            'inline constexpr std::string_view URLS = "CREATE TABLE IF NOT EXISTS urls(url TEXT)";\n')
        put("vekra_crawl/store.cpp", 'db.exec("SELECT url FROM urls");\n')
        global ROOMS
        saved = ROOMS
        ROOMS = {"vekra_crawldb": "", "vekra_crawl": ""}
        cases = [
            ("a clean tree", None, None, []),
            ("SQL in a new room, split over lines", "vekra_send/send.cpp",
             'auto s = db.prepare("SELECT count(*) "\n    "FROM probes WHERE purpose=?");\n',
             ["vekra_send holds SQL over crawl tables"]),
            ("SQL in a bridge folder names that folder", "app/bridge/tools/site.cpp",
             'auto s = db.prepare("SELECT url FROM urls");\n',
             ["app/bridge/tools holds SQL over crawl tables"]),
            ("a raw-string statement in a new room", "checks/amp/run.cpp",
             'auto q = R"SQL(\nUPDATE urls SET state=\'queued\'\n)SQL";\n',
             ["checks/amp holds SQL over crawl tables"]),
            ("a statement naming the main schema in the check base", "checks/base/crawl_tables.cpp",
             'auto s = d.prepare("SELECT url, body FROM main.probes ORDER BY rowid");\n',
             ["checks/base holds SQL over crawl tables"]),
            ("a table defined a second time", "vekra_crawl/probes.cpp",
             'st.write("CREATE TABLE IF NOT EXISTS probes(url TEXT, "\n "status INT)");\n',
             ["vekra_crawl/probes.cpp: defines table probes"]),
            ("a listed room without SQL", "vekra_crawl/store.cpp", 'int x = 0;\n',
             ["vekra_crawl holds no SQL over crawl tables any more"]),
            ("a test file is not looked at", "vekra_send/send_test.cpp",
             'db.exec("CREATE TABLE probes(url TEXT); SELECT * FROM urls");\n', []),
            ("a word that only looks like a table", "vekra_send/texts.cpp",
             'out("read the urls from the list");\n', []),
        ]
        failed = 0
        for label, rel, text, expect in cases:
            backup = None
            if rel:
                path = os.path.join(eng, rel)
                backup = open(path).read() if os.path.exists(path) else None
                put(rel, text)
            got = check(eng)
            ok = len(got) == len(expect) and all(any(e in g for g in got) for e in expect)
            print(("ok   " if ok else "FAIL ") + label + ("" if ok else f": {got}"))
            failed += 0 if ok else 1
            if rel:
                if backup is None:
                    os.remove(os.path.join(eng, rel))
                else:
                    put(rel, backup)
        ROOMS = saved
        print(f"{len(cases) - failed} passed, {failed} failed")
        return 1 if failed else 0
    finally:
        shutil.rmtree(tmp)


def main(argv):
    if len(argv) > 1 and argv[1] == "--self-test":
        return self_test()
    engine = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "engine")
    bad = check(engine)
    for b in bad:
        print(b)
    if bad:
        print(f"{len(bad)} fault(s) in who holds SQL over the crawl database")
        return 1
    print("the crawl database's SQL is held by the listed rooms; each table is defined once")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
