#!/usr/bin/env python3
"""Checks who holds SQL over the crawl database's tables.

The crawl database (crawl.sqlite) has one owner, engine/ground/vekra_crawldb: it
defines every table and index (tables.h, its DEFINITIONS register names them
all, each with the rooms that own it) and the operations other modules call.
Besides it, SQL over the crawl's tables may be written only in the rooms
listed in ROOMS below: the crawler's store and the modules that write their
own tables. A room listed in ROOM_TABLES may touch only those tables, and the
register names it among their owners. Whether a table exists is asked of the
owner (vekra_crawldb::has_table): no other room reads sqlite_master. The check base, the check
groups and the program (engine/app) are not among them: the check base's
crawl object loads the crawl's tables through the module's readers (pages.h,
links.h, stages.h, source_rows.h), and the groups and the program read a
crawl through the check base or those readers (also settings.h, exports.h).
The program's bridge folders count as rooms of their own (app/bridge/NAME),
so one listed folder does not open the whole program. A room that
starts to hold such SQL fails the check, and so does a listed room that no
longer does (take it off the list).

Each table and index is defined once: a CREATE TABLE or CREATE INDEX of a
crawl table outside engine/ground/vekra_crawldb fails the check.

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

# Listed rooms that own only some tables: each may touch only these, and the
# register names it among their owners.
ROOM_TABLES = {
    "vekra_bodies": {"bodies_raw"},
}

# The engine's wing folders: a module's room is its folder, whichever wing
# holds it.
WINGS = ("ground", "fetching", "services", "audit", "outputs")

SOURCE_EXT = (".h", ".cpp", ".inc")
MASTER = re.compile(r'\bsqlite_master\b')
DEFINITION = re.compile(r'\{\s*"([a-z_]+)"\s*,\s*"([a-z_/ +]*)"\s*,')
STRING = re.compile(r'R"SQL\((.*?)\)SQL"|"((?:[^"\\\n]|\\.)*)"', re.S)
CREATE = re.compile(r'\bCREATE\s+(?:UNIQUE\s+)?(TABLE|INDEX)\s+(?:IF\s+NOT\s+EXISTS\s+)?([A-Za-z_][A-Za-z_0-9.]*)', re.I)


def room_of(rel):
    parts = rel.split("/")
    if parts and parts[0] in WINGS:
        parts = parts[1:]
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


def register_of(engine):
    """The tables and indexes of the crawl database with their owners' text,
    from the register."""
    for wing in WINGS + ("",):
        path = os.path.join(engine, wing, OWNER, "tables.h")
        if os.path.exists(path):
            break
    with open(path, encoding="utf-8") as fh:
        text = fh.read()
    start = text.find("DEFINITIONS")
    return {m.group(1): m.group(2) for m in DEFINITION.finditer(text, start)}


def names_of(engine):
    """The tables and indexes of the crawl database, from the register."""
    return sorted(register_of(engine))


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
    register = register_of(engine)
    names = sorted(register)
    holding = {}
    touched = {}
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
            over = sql_over(literals, names)
            if over:
                holding.setdefault(room, []).append(rel)
                touched.setdefault(room, set()).update(over)
            if room == OWNER:
                continue
            if any(MASTER.search(lit) for lit in literals):
                bad.append(f"{rel}: reads sqlite_master; ask {OWNER}::has_table whether a crawl table exists")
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
    for room, allowed in sorted(ROOM_TABLES.items()):
        extra = sorted(touched.get(room, set()) - allowed)
        if extra:
            bad.append(f"{room} touches {', '.join(extra)}, which it does not own (it owns {', '.join(sorted(allowed))})")
        for table in sorted(allowed):
            if room not in register.get(table, "").replace("+", " ").split():
                bad.append(f"the register does not name {room} among the owners of {table}")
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

        put("ground/vekra_crawldb/tables.h",
            'inline constexpr std::array<Definition, 3> DEFINITIONS = {{\n'
            '    {"urls", "vekra_crawl", URLS},\n    {"probes", "vekra_crawl", PROBES},\n'
            '    {"bodies_raw", "vekra_crawl + vekra_bodies", BODIES_RAW},\n}};\n'
            'inline constexpr std::string_view URLS = "CREATE TABLE IF NOT EXISTS urls(url TEXT)";\n')
        put("fetching/vekra_crawl/store.cpp", 'db.exec("SELECT url FROM urls");\n')
        put("ground/vekra_bodies/writer.cpp", 'db.exec("DROP TABLE bodies_raw"); db.prepare("SELECT body FROM bodies_raw");\n')
        global ROOMS, ROOM_TABLES
        saved = ROOMS, ROOM_TABLES
        ROOMS = {"vekra_crawldb": "", "vekra_crawl": "", "vekra_bodies": ""}
        ROOM_TABLES = {"vekra_bodies": {"bodies_raw"}}
        cases = [
            ("a clean tree", None, None, []),
            ("SQL in a new room, split over lines", "services/vekra_send/send.cpp",
             'auto s = db.prepare("SELECT count(*) "\n    "FROM probes WHERE purpose=?");\n',
             ["vekra_send holds SQL over crawl tables"]),
            ("SQL in a bridge folder names that folder", "app/bridge/tools/site.cpp",
             'auto s = db.prepare("SELECT url FROM urls");\n',
             ["app/bridge/tools holds SQL over crawl tables"]),
            ("a raw-string statement in a new room", "audit/checks/amp/run.cpp",
             'auto q = R"SQL(\nUPDATE urls SET state=\'queued\'\n)SQL";\n',
             ["checks/amp holds SQL over crawl tables"]),
            ("a statement naming the main schema in the check base", "audit/checks/base/crawl_tables.cpp",
             'auto s = d.prepare("SELECT url, body FROM main.probes ORDER BY rowid");\n',
             ["checks/base holds SQL over crawl tables"]),
            ("a table defined a second time", "fetching/vekra_crawl/probes.cpp",
             'st.write("CREATE TABLE IF NOT EXISTS probes(url TEXT, "\n "status INT)");\n',
             ["fetching/vekra_crawl/probes.cpp: defines table probes"]),
            ("a listed room without SQL", "fetching/vekra_crawl/store.cpp", 'int x = 0;\n',
             ["vekra_crawl holds no SQL over crawl tables any more"]),
            ("a room that owns one table touching another", "ground/vekra_bodies/writer.cpp",
             'db.exec("SELECT body FROM bodies_raw JOIN urls USING(url)");\n',
             ["vekra_bodies touches urls, which it does not own"]),
            ("a table-existence check outside the owner", "audit/vekra_pack/pack.cpp",
             'db.scalar("SELECT 1 FROM sqlite_master WHERE name=?", "headers");\n',
             ["audit/vekra_pack/pack.cpp: reads sqlite_master"]),
            ("a test file is not looked at", "services/vekra_send/send_test.cpp",
             'db.exec("CREATE TABLE probes(url TEXT); SELECT * FROM urls");\n', []),
            ("a word that only looks like a table", "services/vekra_send/texts.cpp",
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
        ROOMS, ROOM_TABLES = saved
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
