#!/usr/bin/env python3
"""Checks that the Markdown documents point only at what exists.

Every relative link of README.md, CONTRIBUTING.md and docs/*.md must name a
file or folder of the tree (an anchor after # must name a heading of that
file), and every path in backticks that starts at one of the tree's top
folders must exist, unless it holds a placeholder (upper-case words such as
RUN or TARGET, <...>, * or ...). Prints each broken reference and exits 1.
"""
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TOP = ("engine/", "src/", "ui/", "tests/", "bench/", "scripts/", "docs/", "cmake/", ".ci/")
LINK = re.compile(r"(?<!!)\[[^\]]*\]\(([^)\s]+)\)|!\[[^\]]*\]\(([^)\s]+)\)")
TICK = re.compile(r"`([^`\n]+)`")
PLACEHOLDER = re.compile(r"[A-Z]{2,}|<|>|\*|\.\.\.|\{|\}|\$")


def slug(heading):
    s = heading.strip().lower()
    s = re.sub(r"[`*_]", "", s)
    s = re.sub(r"[^\w\- ]", "", s)
    return s.replace(" ", "-")


def headings(path):
    out = set()
    in_code = False
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.startswith("```"):
                in_code = not in_code
            elif not in_code and line.startswith("#"):
                out.add(slug(line.lstrip("#")))
    return out


def documents(root=None):
    root = root or ROOT
    docs = [os.path.join(root, n) for n in ("README.md", "CONTRIBUTING.md")]
    d = os.path.join(root, "docs")
    if os.path.isdir(d):
        for base, _, files in os.walk(d):
            docs += [os.path.join(base, f) for f in sorted(files) if f.endswith(".md")]
    return [p for p in docs if os.path.isfile(p)]


def check(path, root=None):
    root = root or ROOT
    bad = []
    rel = os.path.relpath(path, root)
    here = os.path.dirname(path)
    in_code = False
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    for no, line in enumerate(lines, 1):
        if line.startswith("```"):
            in_code = not in_code
            continue
        if in_code:
            continue
        for m in LINK.finditer(line):
            target = m.group(1) or m.group(2)
            if re.match(r"[a-z][a-z0-9+.-]*:", target):
                continue  # an address on the web or mailto:
            file_part, _, anchor = target.partition("#")
            dest = os.path.normpath(os.path.join(here, file_part)) if file_part else path
            if not os.path.exists(dest):
                bad.append(f"{rel}:{no}: link to a missing file: {target}")
            elif anchor and dest.endswith(".md") and anchor not in headings(dest):
                bad.append(f"{rel}:{no}: link to a missing heading: {target}")
        for m in TICK.finditer(line):
            word = m.group(1).strip()
            if not word.startswith(TOP) or " " in word or PLACEHOLDER.search(word):
                continue
            word = word.rstrip(".,;:")
            if not os.path.exists(os.path.join(root, word)):
                bad.append(f"{rel}:{no}: names a missing path: {word}")
    return bad


def self_test():
    """Plants each kind of broken reference beside sound ones and checks that
    exactly the broken ones are reported."""
    import tempfile
    with tempfile.TemporaryDirectory() as root:
        os.makedirs(os.path.join(root, "docs"))
        os.makedirs(os.path.join(root, "engine", "core"))
        open(os.path.join(root, "engine", "core", "json.h"), "w").close()
        with open(os.path.join(root, "docs", "a.md"), "w") as f:
            f.write("# A\n\n## Two words\n")
        with open(os.path.join(root, "README.md"), "w") as f:
            f.write("\n".join([
                "[a](docs/a.md) [b](docs/a.md#two-words) [web](https://example.com/x) ![p](docs/a.md)",
                "`engine/core/json.h` `tests/fuzz/TARGET/regress/` `engine/*.cpp` `a b` `engine/core/json.h`.",
                "```", "[in code](missing.md) `engine/none.h`", "```",
                "[gone](docs/gone.md)", "[anchor](docs/a.md#three)", "`engine/core/none.h`", "![pic](docs/none.png)",
            ]) + "\n")
        found = [b.split(": ", 1)[1] for b in check(os.path.join(root, "README.md"), root)]
    want = ["link to a missing file: docs/gone.md", "link to a missing heading: docs/a.md#three",
            "names a missing path: engine/core/none.h", "link to a missing file: docs/none.png"]
    if found != want:
        print("check_docs self-test: found", found, "wanted", want)
        return 1
    print("check_docs self-test: every planted fault found, nothing else")
    return 0


def main():
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    bad = []
    for p in documents():
        bad += check(p)
    for b in bad:
        print(b)
    if bad:
        print(f"{len(bad)} broken reference(s) in the documents")
        return 1
    print(f"checked {len(documents())} documents: every link and path exists")
    return 0


if __name__ == "__main__":
    sys.exit(main())
