"""Runs the cases of the pattern tests through Python's re module.

Reads a JSON list of {"pattern", "ignore_case", "text"} on standard input
and writes a JSON list: for each case the groups (0 to n) of the first
search, null for a group that did not take part, or null for no match.
"""
import json
import re
import sys

out = []
for case in json.load(sys.stdin):
    rx = re.compile(case["pattern"], re.IGNORECASE if case["ignore_case"] else 0)
    m = rx.search(case["text"])
    out.append(None if m is None else [m.group(0)] + list(m.groups()))
json.dump(out, sys.stdout, ensure_ascii=True)
