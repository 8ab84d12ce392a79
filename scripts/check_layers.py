#!/usr/bin/env python3
"""Checks that the engine's layers point one way.

Every source file under engine/ belongs to one room, and every room to one
layer, lowest first:

  0 core           engine/core
  1 module         engine/vekra_* (the engine modules)
  2 check base     engine/checks/base, with its companions checks/redirects
                   and checks/validators
  3 check group    engine/checks/<group>
  4 check runner   engine/vekra_checks (it runs every group, so it stands
                   above them), engine/vekra_tickets and engine/vekra_pack,
                   which read the check base's results after the runner, and
                   engine/vekra_pagefacts, which reads pages through the
                   groups' readers
  5 program        engine/app (the bridge and the engine program)

A file may include its own room and the rooms of lower layers. It fails the
check when it includes a room of a higher layer or a room that is none of
these. Modules may include each other, and so may check groups (a group's
shared readers, such as which site a host belongs to), but within each of
the two layers the graph of includes must have no cycle. From another room, a
room other than core is included only through its main header, the one named
after it ("vekra_crawl/vekra_crawl.h", "checks/base/base.h"); its other headers
are its own. "tests/..." (test support, outside the
layers) may be included only by test files: *_test.cpp, testdata/ and test
support headers (a file name holding "test"). Test files are not part of the
product: they may also reach up (a module's test that builds its input with
the check base), and their includes make no module cycle.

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

CORE, MODULE, CHECK_BASE, CHECK_GROUP, CHECK_RUNNER, PROGRAM = range(6)
LAYER_NAMES = ["core", "module", "check base", "check group", "check runner", "program"]


def room_of(path):
    """The room (a folder name like "core", "vekra_crawl", "checks/base",
    "app") of a path relative to the engine folder, or None."""
    parts = path.split("/")
    if len(parts) < 2:
        return None
    if parts[0] == "checks":
        return "checks/" + parts[1] if len(parts) > 2 else None
    return parts[0]


# The check base and its companion modules, which every group may use
# (site_of of checks/redirects, the readers of checks/validators).
CHECK_BASE_ROOMS = ("checks/base", "checks/redirects", "checks/validators")


# Modules that stand on the check base: the runner, the tickets process, the
# crawl pack and the page facts (over the groups' readers).
CHECK_RUNNER_ROOMS = ("vekra_checks", "vekra_tickets", "vekra_pack", "vekra_pagefacts")


def layer_of(room):
    if room is None:
        return None
    if room == "core":
        return CORE
    if room in CHECK_RUNNER_ROOMS:
        return CHECK_RUNNER
    if room.startswith("vekra_"):
        return MODULE
    if room in CHECK_BASE_ROOMS:
        return CHECK_BASE
    if room.startswith("checks/"):
        return CHECK_GROUP
    if room == "app":
        return PROGRAM
    return None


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
    module_edges = {}
    for rel, full in sources(engine):
        room = room_of(rel)
        layer = layer_of(room)
        if layer is None:
            continue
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
            target = room_of(inc)
            target_layer = layer_of(target)
            if target_layer is None:
                bad.append(f"{where}: names no room of the engine")
                continue
            if target == room:
                continue
            if target != "core" and inc != main_header(target):
                bad.append(f"{where}: reaches an inner header of {target}; include {main_header(target)} "
                           f"(export what is needed there)")
            if target_layer > layer:
                bad.append(f"{where}: the {LAYER_NAMES[layer]} {room} reaches up to the "
                           f"{LAYER_NAMES[target_layer]} {target}")
            elif target_layer == layer and layer in (MODULE, CHECK_GROUP):
                module_edges.setdefault(room, {}).setdefault(target, where)
    bad.extend(cycles(module_edges))
    return bad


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
        "vekra_a/vekra_a.h": '#include "core/text.h"\n#include "vekra_a/inner.h"\n',
        "vekra_b/b.cpp": '#include "vekra_a/vekra_a.h"\n#include "core/text.h"\n#include "vekra_b/own.h"\n',
        "checks/base/base.h": '#include "vekra_b/vekra_b.h"\n',
        "checks/g/g.cpp": '#include "checks/base/base.h"\n',
        "checks/h/h.cpp": '#include "checks/g/g.h"\n',  # a group may use another's readers
        "checks/g/g_test.cpp": '#include "tests/support/env.h"\n#include "vekra_checks/vekra_checks.h"\n',
        "vekra_a/a_test.cpp": '#include "checks/base/base.h"\n#include "vekra_b/own.h"\n',  # a test may look inside
        "vekra_checks/table.cpp": '#include "checks/g/g.h"\n',
        "app/main.cpp": '#include "vekra_checks/vekra_checks.h"\n#include "checks/g/g.h"\n',
    }
    planted = {
        "core/up.cpp": ('#include "vekra_a/a.h"\n', "reaches up"),
        "vekra_a/up.cpp": ('#include "checks/base/base.h"\n', "reaches up"),
        "checks/base/up.cpp": ('  #  include "checks/g/g.h"\n', "reaches up"),
        "checks/g/up.cpp": ('#include "vekra_checks/vekra_checks.h"\n', "reaches up"),
        "vekra_checks/up.cpp": ('#include "app/bridge/base/base.h"\n', "reaches up"),
        "checks/g/back.cpp": ('#include "checks/h/h.h"\n', "cycle"),
        "vekra_a/cycle.cpp": ('#include "vekra_b/vekra_b.h"\n', "cycle"),
        "vekra_b/inside.cpp": ('#include "vekra_a/inner.h"\n', "inner header"),
        "checks/h/inside.h": ('#include "checks/base/pages.h"\n', "inner header"),
        "vekra_a/fixture.cpp": ('#include "tests/support/env.h"\n', "not a test"),
        "vekra_a/odd.cpp": ('#include "elsewhere/x.h"\n', "no room"),
    }
    failures = []
    found = check(tree(clean))
    if found:
        failures.append("the clean tree was refused: " + "; ".join(found))
    for rel, (body, why) in planted.items():
        files = dict(clean)
        files[rel] = body
        found = check(tree(files))
        if not any(why in f and (rel in f or why == "cycle") for f in found):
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
        print(f"{len(bad)} include(s) break the layers (core <- modules <- check base <- check groups "
              f"<- check runner <- program)")
        return 1
    print("the layers point one way")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
