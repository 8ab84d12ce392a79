#!/usr/bin/env python3
"""Reads a saved workbook back the way other programs do, for the tests.

  workbook_check.py FILE                 check FILE, print its dump
  workbook_check.py FILE EXPECTED        check FILE and compare its dump with
                                         the JSON file EXPECTED (exit 1 on a
                                         difference, showing it)
  workbook_check.py FILE EXPECTED --write   write the dump to EXPECTED

Checking means: every XML part of the zip is well-formed (xmllint --noout),
gnumeric's ssconvert opens the file, openpyxl loads it, and every link to a
place in the workbook names a sheet that exists.

The dump holds, per sheet in tab order: its title, tab colour, frozen cell,
filter, conditional formats (range, kind, operator, formulas, font and fill)
and its rows; a cell is its value, or, when it is styled or linked, a record
of its value, font ("b", "i", "u" and a colour), fill, number format and
link ("#'Sheet'!A1" for a place in the workbook). Rows past `--rows N`
(default 60) are left out of the dump and counted in "more_rows"; "links"
counts every hyperlink of the sheet.
"""

import difflib
import json
import os
import subprocess
import sys
import tempfile
import zipfile

import openpyxl
from openpyxl.packaging.relationship import RelationshipList


# openpyxl finds each hyperlink's relationship by a walk over all of them,
# which takes minutes on a sheet of 65,000 links; look them up by id.
def _rel_by_id(self, key):
    cache = getattr(self, "_by_id", None)
    if cache is None or len(cache) != len(self.Relationship):
        cache = {r.Id: r for r in self.Relationship}
        self._by_id = cache
    return cache[key]


RelationshipList.__getitem__ = _rel_by_id


def colour(c):
    if c is None or c.type != "rgb" or not isinstance(c.rgb, str):
        return None
    return c.rgb[-6:]


def font_of(cell):
    f = cell.font
    bits = []
    if f.b:
        bits.append("b")
    if f.i:
        bits.append("i")
    if f.u:
        bits.append("u")
    c = colour(f.color)
    if c:
        bits.append(c)
    return " ".join(bits)


def cell_dump(cell):
    v = cell.value
    rec = {}
    font = font_of(cell)
    if font:
        rec["font"] = font
    if cell.fill is not None and cell.fill.fill_type == "solid":
        rec["fill"] = colour(cell.fill.fgColor) or colour(cell.fill.bgColor)
    if cell.number_format and cell.number_format != "General":
        rec["fmt"] = cell.number_format
    a = cell.alignment
    if a is not None and a.horizontal:
        rec["align"] = a.horizontal
    if cell.hyperlink is not None:
        h = cell.hyperlink
        rec["link"] = ("#" + h.location) if h.location else h.target
    if not rec:
        return v
    rec["v"] = v
    return rec


def rule_dump(rng, rule):
    r = {"range": rng, "type": rule.type}
    if rule.operator:
        r["op"] = rule.operator
    if rule.formula:
        r["formula"] = list(rule.formula)
    if rule.dxf is not None:
        if rule.dxf.font is not None:
            f = rule.dxf.font
            bits = (["b"] if f.b else []) + ([colour(f.color)] if colour(f.color) else [])
            r["font"] = " ".join(bits)
        if rule.dxf.fill is not None:
            fl = rule.dxf.fill
            c = colour(fl.bgColor) or colour(fl.fgColor)
            if c:
                r["fill"] = c
    if rule.dataBar is not None:
        db = rule.dataBar
        r["bar"] = [db.cfvo[0].type, db.cfvo[0].val, db.cfvo[1].type, db.cfvo[1].val, colour(db.color)]
    return r


def dump(path, max_rows):
    wb = openpyxl.load_workbook(path)
    with zipfile.ZipFile(path) as z:
        charts = sum(1 for n in z.namelist() if n.startswith("xl/charts/chart"))
    fonts = set()
    for ws in wb.worksheets:
        for row in ws.iter_rows(max_row=min(ws.max_row, max_rows)):
            for c in row:
                if c.has_style:
                    fonts.add("%s %g" % (c.font.name, c.font.sz or 0))
    out = {"sheets": wb.sheetnames, "active": wb.active.title if wb.active is not None else None,
           "fonts": sorted(fonts), "charts": charts, "sheet": {}}
    for ws in wb.worksheets:
        s = {}
        tab = colour(ws.sheet_properties.tabColor) if ws.sheet_properties.tabColor is not None else None
        if tab:
            s["tab"] = tab
        if ws.freeze_panes:
            s["freeze"] = ws.freeze_panes
        if ws.auto_filter.ref:
            s["filter"] = ws.auto_filter.ref
        rules = []
        for cf in ws.conditional_formatting:
            for rule in cf.rules:
                rules.append((rule.priority, rule_dump(str(cf.sqref), rule)))
        if rules:
            s["cf"] = [r for _, r in sorted(rules, key=lambda x: x[0])]
        links = 0
        rows = []
        for i, row in enumerate(ws.iter_rows(), start=1):
            cells = [cell_dump(c) for c in row]
            links += sum(1 for c in row if c.hyperlink is not None)
            while cells and cells[-1] is None:
                cells.pop()
            if i <= max_rows:
                rows.append(cells)
        s["links"] = links
        if ws.merged_cells.ranges:
            s["merged"] = sorted(str(r) for r in ws.merged_cells.ranges)
        comments = {c.coordinate: [c.comment.author, c.comment.text] for row in ws.iter_rows() for c in row
                    if c.comment is not None}
        if comments:
            s["comments"] = comments
        if ws.data_validations.dataValidation:
            s["validations"] = [[str(v.sqref), v.type, v.formula1] for v in ws.data_validations.dataValidation]
        if ws.print_title_rows:
            s["print_rows"] = ws.print_title_rows
        if ws.page_setup.orientation:
            s["orientation"] = ws.page_setup.orientation
        s["rows"] = rows
        if ws.max_row > max_rows:
            s["more_rows"] = ws.max_row - max_rows
        out["sheet"][ws.title] = s
    return wb, out


def render(d, depth=0):
    """JSON with one line per row, rule and record of scalars."""
    pad = " " * (depth + 1)
    flat = lambda v: json.dumps(v, ensure_ascii=False, default=str)
    if isinstance(d, dict) and d and any(isinstance(v, (dict, list)) and v for v in d.values()) and depth < 3:
        items = ["%s%s: %s" % (pad, flat(k), render(v, depth + 1)) for k, v in d.items()]
        return "{\n" + ",\n".join(items) + "\n" + " " * depth + "}"
    if isinstance(d, list) and d and depth < 3 and any(isinstance(v, (dict, list)) for v in d):
        return "[\n" + ",\n".join(pad + flat(v) for v in d) + "\n" + " " * depth + "]"
    return flat(d)


def check(path):
    problems = []
    with zipfile.ZipFile(path) as z, tempfile.TemporaryDirectory() as tmp:
        for name in z.namelist():
            if name.endswith((".xml", ".rels", ".vml")):
                part = os.path.join(tmp, "part.xml")
                with open(part, "wb") as f:
                    f.write(z.read(name))
                r = subprocess.run(["xmllint", "--noout", part], capture_output=True, text=True)
                if r.returncode:
                    problems.append("xmllint: %s: %s" % (name, r.stderr.strip()[:300]))
        r = subprocess.run(["ssconvert", path, os.path.join(tmp, "out.csv")], capture_output=True, text=True,
                           env=dict(os.environ, HOME=tmp))
        if r.returncode or not os.path.exists(os.path.join(tmp, "out.csv")):
            problems.append("ssconvert could not open it: " + r.stderr.strip()[:300])
    return problems


def main(extend=None):
    """Checks and dumps the workbook named first; extend(path, wb, d, max_rows)
    adds a caller's own entries to the dump before it is compared."""
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    write = "--write" in sys.argv
    max_rows = 60
    if "--rows" in sys.argv:
        max_rows = int(sys.argv[sys.argv.index("--rows") + 1])
        args = [a for a in args if a != str(max_rows)]
    path = args[0]
    if not path.endswith(".xlsx"):  # openpyxl goes by the extension
        tmp = tempfile.mkdtemp()
        copy = os.path.join(tmp, "copy.xlsx")
        with open(path, "rb") as src, open(copy, "wb") as dst:
            dst.write(src.read())
        path = copy
    problems = check(path)
    wb, d = dump(path, max_rows)
    if extend is not None:
        extend(path, wb, d, max_rows)
    for ws in wb.worksheets:
        for row in ws.iter_rows():
            for c in row:
                h = c.hyperlink
                if h is not None and h.location:
                    sheet = h.location.split("!")[0]
                    if sheet.startswith("'"):
                        sheet = sheet[1:-1].replace("''", "'")
                    if sheet not in wb.sheetnames:
                        problems.append("%s!%s links to a missing sheet: %s" % (ws.title, c.coordinate, h.location))
    text = render(d) + "\n"
    if len(args) < 2:
        sys.stdout.write(text)
    elif write:
        with open(args[1], "w", encoding="utf-8") as f:
            f.write(text)
    else:
        with open(args[1], encoding="utf-8") as f:
            want = f.read()
        if want != text:
            diff = difflib.unified_diff(want.splitlines(), text.splitlines(), "expected", "saved", lineterm="", n=2)
            problems.append("the workbook differs from %s:\n%s" % (args[1], "\n".join(list(diff)[:80])))
    for p in problems:
        print(p, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
