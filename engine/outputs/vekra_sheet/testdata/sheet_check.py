#!/usr/bin/env python3
"""Reads a saved audit workbook back, for the tests.

  sheet_check.py FILE [EXPECTED [--write]] [--rows N]
  sheet_check.py FILE --big [--rows N]   a light read of a very big file

The same checks and dump as the all-flags workbook's checker
(engine/outputs/vekra_xlsx/testdata/workbook_check.py: xmllint on every part,
gnumeric's ssconvert, openpyxl, internal links reach their sheets), and per
sheet also: hidden gridlines, the row heights set, the head row's font
(face, size, bold, colour), the colour scales' ends, the validations'
operator, blank and error-alert settings; and per chart its kind, title,
anchor cell, grouping, overlap, gap, legend and series (formulas and
colours).
"""

import json
import os
import re
import sys
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "vekra_xlsx", "testdata"))
import workbook_check as wc  # noqa: E402


def colour_scale(rule):
    cs = rule.colorScale
    return [[c.type, c.val] for c in cs.cfvo] + [[wc.colour(c) for c in cs.color]]


def chart_dump(z):
    """The charts of the file, in the order of their part names."""
    charts = []
    anchors = {}
    for name in sorted(z.namelist()):
        if name.startswith("xl/drawings/drawing") and name.endswith(".xml"):
            x = z.read(name).decode("utf-8")
            for m in re.finditer(r"<xdr:from><xdr:col>(\d+)</xdr:col>.*?<xdr:row>(\d+)</xdr:row>.*?"
                                 r'r:id="(rId\d+)"', x, re.S):
                anchors.setdefault(name, []).append((int(m.group(1)), int(m.group(2))))
    cells = [a for k in sorted(anchors) for a in anchors[k]]
    names = sorted((n for n in z.namelist() if re.match(r"xl/charts/chart\d+\.xml$", n)),
                   key=lambda n: int(re.findall(r"\d+", n)[-1]))
    for i, name in enumerate(names):
        x = z.read(name).decode("utf-8")
        c = {"kind": "pie" if "<c:pieChart>" in x else "bar" if "<c:barChart>" in x else "?"}
        t = re.search(r"<c:title>.*?<a:t>(.*?)</a:t>", x, re.S)
        if t:
            c["title"] = t.group(1)
        if i < len(cells):
            col, row = cells[i]
            c["at"] = "%s%d" % (openpyxl_letter(col + 1), row + 1)
        for tag in ("barDir", "grouping", "overlap", "gapWidth", "legendPos"):
            m = re.search(r"<c:%s val=\"([^\"]+)\"" % tag, x)
            if m:
                c[tag] = m.group(1)
        series = []
        for s in re.findall(r"<c:ser>(.*?)</c:ser>", x, re.S):
            rec = {}
            tx = re.search(r"<c:tx><c:strRef><c:f>(.*?)</c:f>", s, re.S)
            if tx:
                rec["name"] = tx.group(1)
            cat = re.search(r"<c:cat>.*?<c:f>(.*?)</c:f>", s, re.S)
            val = re.search(r"<c:val>.*?<c:f>(.*?)</c:f>", s, re.S)
            rec["cat"] = cat.group(1) if cat else None
            rec["val"] = val.group(1) if val else None
            body = re.sub(r"<c:dPt>.*?</c:dPt>", "", s, flags=re.S)
            sp = re.search(r"<c:spPr>(.*?)</c:spPr>", body, re.S)
            if sp:
                rec["colors"] = re.findall(r'srgbClr val="([0-9A-Fa-f]{6})"', sp.group(1))
            pts = re.findall(r"<c:dPt>(.*?)</c:dPt>", s, re.S)
            if pts:
                rec["points"] = [re.findall(r'srgbClr val="([0-9A-Fa-f]{6})"', p) for p in pts]
            series.append(rec)
        c["series"] = series
        charts.append(c)
    return charts


def openpyxl_letter(n):
    from openpyxl.utils import get_column_letter
    return get_column_letter(n)


def extend(path, wb, d, max_rows):
    with zipfile.ZipFile(path) as z:
        d["charts"] = chart_dump(z)
        parts = sheet_parts(z)
    for ws in wb.worksheets:
        s = d["sheet"][ws.title]
        extra = {}
        if ws.sheet_view.showGridLines is False:
            extra["grid"] = False
        heights = {str(r): dim.height for r, dim in sorted(ws.row_dimensions.items())
                   if dim.height is not None and r <= max_rows}
        if heights:
            extra["heights"] = heights
        a1 = ws["A1"] if ws["A1"].value is not None else None
        if a1 is not None and a1.has_style:
            f = a1.font
            extra["head_font"] = "%s %g%s %s" % (f.name, f.sz or 0, " b" if f.b else "", wc.colour(f.color))
        borders = {}
        aligned = {}
        for row in ws.iter_rows(max_row=min(ws.max_row, max_rows)):
            for c in row:
                if not c.has_style:
                    continue
                sides = []
                for name in ("left", "right", "top", "bottom"):
                    side = getattr(c.border, name)
                    if side is not None and side.style:
                        sides.append("%s %s %s" % (name, side.style, wc.colour(side.color)))
                if sides:
                    borders[c.coordinate] = ", ".join(sides)
                a = c.alignment
                if a is not None and (a.indent or a.vertical):
                    aligned[c.coordinate] = "%s indent %d" % (a.vertical or "-", a.indent or 0)
        if borders:
            extra["borders"] = borders
        if aligned:
            extra["aligned"] = aligned
        scales = []
        for cf in ws.conditional_formatting:
            for rule in cf.rules:
                if rule.type == "colorScale":
                    scales.append([str(cf.sqref)] + colour_scale(rule))
        if scales:
            extra["scales"] = scales
        if ws.data_validations.dataValidation:
            extra["validations"] = validations(parts[ws.title])
        s.update(extra)
        rows = s.pop("rows")
        more = s.pop("more_rows", None)
        s["rows"] = rows
        if more is not None:
            s["more_rows"] = more


def sheet_parts(z):
    """Sheet title to the XML text of its part."""
    wbx = z.read("xl/workbook.xml").decode("utf-8")
    rels = z.read("xl/_rels/workbook.xml.rels").decode("utf-8")
    targets = {}
    for rel in re.findall(r"<Relationship [^>]*>", rels):
        rid = re.search(r'Id="([^"]+)"', rel).group(1)
        targets[rid] = re.search(r'Target="([^"]+)"', rel).group(1)
    out = {}
    for tag in re.findall(r"<sheet [^>]*>", wbx):
        title = re.search(r'name="([^"]+)"', tag).group(1)
        title = title.replace("&amp;", "&").replace("&apos;", "'").replace("&quot;", '"')
        rid = re.search(r'r:id="([^"]+)"', tag).group(1)
        out[title] = z.read("xl/" + targets[rid].lstrip("/").replace("xl/", "", 1)).decode("utf-8")
    return out


def validations(x):
    """The data validations of a sheet's XML as written: range, type,
    operator, first formula, blanks allowed, error alert shown."""
    out = []
    for attrs, body in re.findall(r"<dataValidation ([^>]*)>(.*?)</dataValidation>", x, re.S):
        a = dict(re.findall(r'(\w+)="([^"]*)"', attrs))
        f = re.search(r"<formula1>(.*?)</formula1>", body, re.S)
        formula = f.group(1).replace("&quot;", '"').replace("&apos;", "'").replace("&amp;", "&") if f else None
        out.append([a.get("sqref"), a.get("type"), a.get("operator"), formula, a.get("allowBlank") == "1",
                    a.get("showErrorMessage") == "1"])
    return out


def big(path, max_rows):
    """For a file too big for openpyxl's full load: every part through
    xmllint, then per sheet its hyperlinks, its last row and the values of
    its first rows (openpyxl's read-only mode)."""
    import openpyxl
    problems = []
    with zipfile.ZipFile(path) as z:
        import subprocess
        import tempfile
        with tempfile.TemporaryDirectory() as tmp:
            for name in z.namelist():
                if name.endswith((".xml", ".rels", ".vml")):
                    part = os.path.join(tmp, "part.xml")
                    with open(part, "wb") as f:
                        f.write(z.read(name))
                    r = subprocess.run(["xmllint", "--noout", "--huge", part], capture_output=True, text=True)
                    if r.returncode:
                        problems.append("xmllint: %s: %s" % (name, r.stderr.strip()[:300]))
        sheets = {}
        for title, x in sheet_parts(z).items():
            last = re.findall(r'<row r="(\d+)"', x)
            sheets[title] = {"links": x.count("<hyperlink "), "last_row": int(last[-1]) if last else 0}
    wb = openpyxl.load_workbook(path, read_only=True)
    for ws in wb.worksheets:
        sheets[ws.title]["rows"] = [list(r) for r in ws.iter_rows(max_row=max_rows, values_only=True)]
    return problems, {"sheets": wb.sheetnames, "sheet": sheets}


def main():
    if "--big" in sys.argv:
        args = [a for a in sys.argv[1:] if not a.startswith("--")]
        rows = int(sys.argv[sys.argv.index("--rows") + 1]) if "--rows" in sys.argv else 3
        problems, d = big(args[0], rows)
        sys.stdout.write(json.dumps(d, ensure_ascii=False, default=str) + "\n")
        for p in problems:
            print(p, file=sys.stderr)
        return 1 if problems else 0
    return wc.main(extend)


if __name__ == "__main__":
    sys.exit(main())
