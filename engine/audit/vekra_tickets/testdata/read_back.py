"""Reads a tickets folder back with the standard json and csv modules and
prints what the tracker imports would see."""
import csv
import json
import sys
from pathlib import Path

out = Path(sys.argv[1])
tickets = json.loads((out / "tickets.json").read_text(encoding="utf-8"))
print("tickets", len(tickets), list(tickets[0].keys()))
with open(out / "jira-1.csv", newline="", encoding="utf-8") as f:
    raw = f.read()
    assert raw.endswith("\r\n"), "rows end with CR LF"
    rows = list(csv.reader(raw.splitlines(keepends=True)))
print("jira", rows[0], len(rows) - 1, rows[1][4:])
print("evidence", repr(rows[1][1].split("*Evidence (1 of 1):*\n")[1].split("\n\n")[0]))
with open(out / "linear.csv", newline="", encoding="utf-8") as f:
    lin = list(csv.reader(f))
print("linear", lin[0], repr(lin[1][3]), repr(lin[1][1].split("\n")[0]))
