#!/usr/bin/env python3
"""Checks that the engine's wings and layers point one way.

The engine's module folders are grouped into wings, each a folder under
engine/ named for its role; every source file belongs to one room (a module
folder, a check folder, core or app) and every room to one wing, lowest first:

  0 core      engine/core: the common things, knowing nothing of crawls
  1 ground    engine/ground/vekra_*: paths, settings, secrets, the run log,
              the check library, the body store, the crawl database and the
              other facts every module reads
  2 fetching  engine/fetching/vekra_*: the crawler, the renderer, the browser,
              the extra requests, the bot view, Lighthouse, the page audit
  3 services  engine/services/vekra_*: the outside services (data sources,
              Clarity, Cloudflare, backlinks, chat, the market study, local
              search, the online sync, share files and links, tracker
              sending, alerts, the AI reader and prompts, server logs)
  4 audit     engine/audit: its modules (vekra_pages, vekra_reports,
              vekra_diagnose) <- the check base (checks/base, with its
              companions checks/redirects and checks/validators) <- the
              check groups (checks/<group>) <- the check runner
              (vekra_checks, which runs every group), vekra_tickets and
              vekra_pack (which read the check base's results after the
              runner) and vekra_pagefacts (which reads pages through the
              groups' readers)
  5 outputs   engine/outputs/vekra_*: reports, exports, workbooks, Markdown,
              extractions, imports, the agent server, the `vekra` command
  6 program   engine/app (the bridge and the engine program)

A file may include its own room, the rooms of lower wings, and within its wing
the rooms of lower layers. It fails the check when it includes a room of a
higher wing or layer, or a room that is none of these. Rooms of one wing and
layer may include each other, but the graph of those includes must have no
cycle. From another room, a room other than core is included only through its
main header, the one named after it ("vekra_crawl/vekra_crawl.h",
"checks/base/base.h"); its other headers are its own. Include texts name a
room by its folder alone, whichever wing holds it (every wing is an include
root). Inside the program, the bridge's folders (engine/app/bridge/<folder>)
include each other without a loop. "tests/..." (test support, outside the
layers) may be included only by test files: *_test.cpp, testdata/ and test
support headers (a file name holding "test"). Test files are not part of the
product: they may also reach up (a module's test that builds its input with
the check base), and their includes make no cycle.

  check_layers.py [ENGINE_DIR]   check the tree (default: engine/ beside this
                                 script's folder); exit 1 on a violation
  check_layers.py --self-test    plant faults in a small temporary tree and
                                 show that each is caught
"""

import os
import re
import shutil
import sys
import tempfile

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
SOURCE_EXT = (".h", ".cpp", ".inc")

WINGS = ["core", "ground", "fetching", "services", "audit", "outputs", "app"]
WING_NAMES = ["core", "ground", "fetching", "services", "audit", "outputs", "program"]
AUDIT = WINGS.index("audit")

# Within the audit wing, its layers, lowest first.
AUDIT_MODULE, CHECK_BASE, CHECK_GROUP, CHECK_RUNNER = range(4)
AUDIT_LAYER_NAMES = ["audit module", "check base", "check group", "check runner"]

# The check base and its companion modules, which every group may use
# (site_of of checks/redirects, the readers of checks/validators).
CHECK_BASE_ROOMS = ("checks/base", "checks/redirects", "checks/validators")

# Modules that stand on the check base: the runner, the tickets process, the
# crawl pack and the page facts (over the groups' readers).
CHECK_RUNNER_ROOMS = ("vekra_checks", "vekra_tickets", "vekra_pack", "vekra_pagefacts")


def place_of(path):
    """(wing, room) of a path relative to the engine folder, or None: the room
    is a folder name like "core", "vekra_crawl", "checks/base" or "app"."""
    parts = path.split("/")
    if len(parts) < 2:
        return None
    if parts[0] in ("core", "app"):
        return parts[0], parts[0]
    if parts[0] not in WINGS or len(parts) < 3:
        return None
    if parts[1] == "checks":
        return (parts[0], "checks/" + parts[2]) if len(parts) > 3 else None
    if parts[1].startswith("vekra_"):
        return parts[0], parts[1]
    return None


def room_of_include(inc):
    """The room an include text names ("vekra_crawl/x.h" -> "vekra_crawl")."""
    parts = inc.split("/")
    if len(parts) < 2:
        return None
    if parts[0] == "checks":
        return "checks/" + parts[1] if len(parts) > 2 else None
    if parts[0] in ("core", "app") or parts[0].startswith("vekra_"):
        return parts[0]
    return None


def rank_of(wing, room):
    """The place of a room in the order of wings and layers: (wing, layer)."""
    w = WINGS.index(wing)
    if w != AUDIT:
        return (w, 0)
    if room in CHECK_RUNNER_ROOMS:
        return (w, CHECK_RUNNER)
    if room in CHECK_BASE_ROOMS:
        return (w, CHECK_BASE)
    if room.startswith("checks/"):
        return (w, CHECK_GROUP)
    return (w, AUDIT_MODULE)


def rank_name(rank):
    w, layer = rank
    return AUDIT_LAYER_NAMES[layer] if w == AUDIT else WING_NAMES[w] + (" module" if 0 < w < len(WINGS) - 1 else "")


def rooms_of(engine):
    """Every room of the tree with the wing that holds it."""
    out = {}
    for rel, _ in sources(engine):
        place = place_of(rel)
        if place:
            out.setdefault(place[1], place[0])
    return out


def main_header(room):
    """The one header of a room that other rooms include."""
    return f"{room}/{room.split('/')[-1]}.h"


def is_test_file(rel):
    name = os.path.basename(rel)
    return "test" in name or "/testdata/" in "/" + rel


def sources(engine):
    for top, dirs, files in os.walk(engine):
        dirs.sort()
        for f in sorted(files):
            if f.endswith(SOURCE_EXT):
                full = os.path.join(top, f)
                yield os.path.relpath(full, engine).replace(os.sep, "/"), full


def check(engine):
    """The violations in the tree, as texts."""
    bad = []
    rooms = rooms_of(engine)
    peer_edges = {}
    bridge_edges = {}
    for rel, full in sources(engine):
        place = place_of(rel)
        if place is None:
            continue
        wing, room = place
        rank = rank_of(wing, room)
        with open(full, encoding="utf-8", errors="replace") as fh:
            text = fh.read()
        for n, inc in ((text.count("\n", 0, m.start()) + 1, m.group(1)) for m in INCLUDE.finditer(text)):
            where = f"{rel}:{n}: includes \"{inc}\""
            if inc.startswith("tests/"):
                if not is_test_file(rel):
                    bad.append(f"{where}: test support in a file that is not a test")
                continue
            if "/" not in inc:
                continue  # a file beside it, or a generated or system header
            if is_test_file(rel):
                continue
            target = room_of_include(inc)
            if target is None or target not in rooms:
                bad.append(f"{where}: names no room of the engine")
                continue
            if target == room:
                if room == "app":
                    note_bridge_edge(bridge_edges, rel, inc, where)
                continue
            target_rank = rank_of(rooms[target], target)
            if target != "core" and inc != main_header(target):
                bad.append(f"{where}: reaches an inner header of {target}; include {main_header(target)} "
                           f"(export what is needed there)")
            if target_rank[0] > rank[0]:
                bad.append(f"{where}: the {WING_NAMES[rank[0]]} wing's {room} reaches up to the "
                           f"{WING_NAMES[target_rank[0]]} wing's {target}")
            elif target_rank > rank:
                bad.append(f"{where}: the {rank_name(rank)} {room} reaches up to the "
                           f"{rank_name(target_rank)} {target}")
            elif target_rank == rank:
                peer_edges.setdefault(room, {}).setdefault(target, where)
    bad.extend(cycles(peer_edges))
    bad.extend("bridge " + c for c in cycles(bridge_edges))
    return bad


def bridge_folder(path):
    """The bridge folder of an engine path or include text ("app/bridge/jobs/x.h"
    -> "jobs"), or None."""
    parts = path.split("/")
    if len(parts) > 3 and parts[0] == "app" and parts[1] == "bridge":
        return parts[2]
    return None


def note_bridge_edge(edges, rel, inc, where):
    a, b = bridge_folder(rel), bridge_folder(inc)
    if a and b and a != b:
        edges.setdefault(a, {}).setdefault(b, where)


def cycles(edges):
    """One text per module include cycle found (each cycle once)."""
    out = []
    seen_cycles = set()
    state = {}

    def walk(node, stack):
        state[node] = 1
        stack.append(node)
        for nxt in sorted(edges.get(node, {})):
            if state.get(nxt) == 1:
                cyc = stack[stack.index(nxt):] + [nxt]
                key = frozenset(cyc)
                if key not in seen_cycles:
                    seen_cycles.add(key)
                    hops = [edges[a][b] for a, b in zip(cyc, cyc[1:])]
                    out.append("include cycle " + " -> ".join(cyc) + " (" + "; ".join(hops) + ")")
            elif state.get(nxt) is None:
                walk(nxt, stack)
        stack.pop()
        state[node] = 2

    for node in sorted(edges):
        if state.get(node) is None:
            walk(node, [])
    return out


def self_test():
    scratch = tempfile.mkdtemp(prefix="check_layers_")
    try:
        return planted_faults(scratch)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def planted_faults(scratch):
    def tree(files):
        root = tempfile.mkdtemp(dir=scratch)
        for rel, body in files.items():
            full = os.path.join(root, rel)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w", encoding="utf-8") as fh:
                fh.write(body)
        return root

    clean = {
        "core/text.h": "#pragma once\n#include <string>\n",
        "ground/vekra_a/vekra_a.h": '#include "core/text.h"\n#include "vekra_a/inner.h"\n',
        "ground/vekra_b/b.cpp": '#include "vekra_a/vekra_a.h"\n#include "core/text.h"\n#include "vekra_b/own.h"\n',
        "fetching/vekra_f/f.cpp": '#include "vekra_a/vekra_a.h"\n',
        "services/vekra_s/s.cpp": '#include "vekra_f/vekra_f.h"\n#include "vekra_b/vekra_b.h"\n',
        "audit/vekra_p/p.cpp": '#include "vekra_s/vekra_s.h"\n',
        "audit/checks/base/base.h": '#include "vekra_b/vekra_b.h"\n#include "vekra_p/vekra_p.h"\n',
        "audit/checks/g/g.cpp": '#include "checks/base/base.h"\n',
        "audit/checks/h/h.cpp": '#include "checks/g/g.h"\n',  # a group may use another's readers
        "audit/checks/g/g_test.cpp": '#include "tests/support/env.h"\n#include "vekra_checks/vekra_checks.h"\n',
        "ground/vekra_a/a_test.cpp": '#include "checks/base/base.h"\n#include "vekra_b/own.h"\n',  # a test may look inside
        "audit/vekra_checks/table.cpp": '#include "checks/g/g.h"\n',
        "outputs/vekra_o/o.cpp": '#include "vekra_checks/vekra_checks.h"\n#include "vekra_s/vekra_s.h"\n',
        "app/main.cpp": '#include "vekra_checks/vekra_checks.h"\n#include "checks/g/g.h"\n#include "vekra_o/vekra_o.h"\n',
        "app/bridge/base/base.h": '#include "core/text.h"\n',
        "app/bridge/jobs/jobs.cpp": '#include "app/bridge/base/base.h"\n',
        "app/bridge/state/state.cpp": '#include "app/bridge/jobs/jobs.h"\n',
        "app/bridge/base/base_test.cpp": '#include "app/bridge/state/state.h"\n',  # tests make no loop
    }
    planted = {
        "core/up.cpp": ('#include "vekra_a/a.h"\n', "reaches up"),
        "ground/vekra_a/up.cpp": ('#include "checks/base/base.h"\n', "reaches up"),
        "ground/vekra_b/wing.cpp": ('#include "vekra_f/vekra_f.h"\n', "ground wing's vekra_b reaches up to the fetching wing"),
        "services/vekra_s/wing.cpp": ('#include "vekra_o/vekra_o.h"\n', "services wing's vekra_s reaches up to the outputs"),
        "audit/vekra_p/up.cpp": ('#include "checks/base/base.h"\n', "reaches up"),
        "audit/checks/base/up.cpp": ('  #  include "checks/g/g.h"\n', "reaches up"),
        "audit/checks/g/up.cpp": ('#include "vekra_checks/vekra_checks.h"\n', "reaches up"),
        "audit/vekra_checks/up.cpp": ('#include "app/bridge/base/base.h"\n', "reaches up"),
        "audit/checks/g/back.cpp": ('#include "checks/h/h.h"\n', "cycle"),
        "ground/vekra_a/cycle.cpp": ('#include "vekra_b/vekra_b.h"\n', "cycle"),
        "ground/vekra_b/inside.cpp": ('#include "vekra_a/inner.h"\n', "inner header"),
        "audit/checks/h/inside.h": ('#include "checks/base/pages.h"\n', "inner header"),
        "ground/vekra_a/fixture.cpp": ('#include "tests/support/env.h"\n', "not a test"),
        "ground/vekra_a/odd.cpp": ('#include "elsewhere/x.h"\n', "no room"),
        "ground/vekra_a/gone.cpp": ('#include "vekra_gone/vekra_gone.h"\n', "no room"),
        "app/bridge/base/loop.cpp": ('#include "app/bridge/state/state.h"\n', "bridge include cycle"),
    }
    failures = []
    found = check(tree(clean))
    if found:
        failures.append("the clean tree was refused: " + "; ".join(found))
    for rel, (body, why) in planted.items():
        files = dict(clean)
        files[rel] = body
        found = check(tree(files))
        if not any(why in f and (rel in f or why.endswith("cycle")) for f in found):
            failures.append(f"a planted fault in {rel} was not caught ({why}): {found}")
    for f in failures:
        print("FAILED:", f)
    print(f"{len(planted) + 1 - len(failures)} passed, {len(failures)} failed")
    return 1 if failures else 0


def main(argv):
    if len(argv) > 1 and argv[1] in ("-h", "--help"):
        print(__doc__.strip())
        return 0
    if len(argv) > 1 and argv[1] == "--self-test":
        return self_test()
    engine = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "engine")
    bad = check(engine)
    for b in bad:
        print(b)
    if bad:
        print(f"{len(bad)} include(s) break the wings and layers (core <- ground <- fetching <- services "
              f"<- audit <- outputs <- program)")
        return 1
    print("the wings and layers point one way")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
