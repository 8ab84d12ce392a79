#!/usr/bin/env python3
"""Builds the shipped check library files from the master tables.

Run by hand after editing a master table or a definitions table:

    scripts/gen_check_library.py          # writes the shipped files
    scripts/gen_check_library.py --check  # exits 1 when they are stale

Sources, in engine/audit/checks/data/master/:
  categories.txt   the category names, one per line, in the order summaries
                   show them ("#" starts a comment line)
  <group>.json     one master table per check group:
                   {"group": "<group>",
                    "checks": [{"id", "phrase", "severity", "title",
                                "category", "means", "fix",
                                optional "guess", "help",
                                "aliases": [alias ids]}],
                    "retired": [retired ids]}
                   "phrase" is the group's key phrase for the check (its
                   EXPECT text); the title must contain it.

Definitions, in engine/audit/checks/data/definitions/ (the checks' rules as
they are built and where they come from), one table per check group:
  <group>.json     {"group": "<group>",
                    "checks": [{"id", "title", "severity", "tier", "label",
                                "accept", "refA"}]}
                   every check of the group's master table and no other,
                   "title" equal to the master title; "accept" says what
                   passes and what fails, "refA" the standard or document the
                   rule rests on ("Vekra: ..." for a rule of this tool's
                   own); "tier" is "basic" or "labs", "label" the group label
                   the interface shows; "severity" is the word the check run
                   gives the check ("advisory" exactly for the checks whose
                   acceptance ends with TOOL_NOTE).

Outputs, in engine/audit/checks/data/: library.json (whose "rule" is the
definition's acceptance), library_addr.json, retired.json, checks.json (the
definitions file the check runner reads), tiers.csv (tier and group label of
every check) and definitions.xlsx (the same definitions as a workbook, sheet
"v13-5", from which the runner's --export-definitions makes checks.json).
"""
import csv
import io
import json
import os
import subprocess
import sys
import time
import zipfile
from xml.sax.saxutils import escape

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DATA = os.path.join(ROOT, "engine", "audit", "checks", "data")
MASTER = os.path.join(DATA, "master")
DEFINITIONS = os.path.join(DATA, "definitions")
SEVERITIES = {"fail", "review", "optional", "advisory"}
REQUIRED = ("id", "phrase", "severity", "title", "category", "means", "fix")
DEF_REQUIRED = ("id", "title", "severity", "tier", "label", "accept", "refA")
TIERS = ("basic", "labs")
# The group labels the interface shows (ui/wizard.js), which tiers.csv gives
# and VEKRA_SKIP_GROUPS names.
LABELS = ("Indexability", "Redirects", "Sitemaps", "International", "Links", "Content", "Images",
          "Accessibility", "Performance", "Security", "Structured Data", "AI Search", "Search Traffic",
          "Log Files", "Visitor Behavior", "Local SEO")
# The check runner's note for checks whose threshold is only a tool default.
TOOL_NOTE = "No search engine sets this limit. Other tools flag it as a prompt to look; Vekra does the same."
# The check groups in the runner's run order: checks.json lists the checks in
# this order, as the runner's export does.
RUN_ORDER = ("indexation", "page_signals", "markup_outline", "redirects", "hreflang", "sitemaps", "security",
             "links", "images", "duplicates", "schema_markup", "rendering", "amp", "performance",
             "accessibility", "emerging", "external", "browser", "lighthouse", "fetches", "validators",
             "language", "history", "rollups", "connected", "logs", "services", "answer_engines", "reading",
             "platforms", "clarity", "hybrid", "local")
WORKBOOK = "definitions.xlsx"
SHEET = "v13-5"
COLUMNS = ("type", "index", "id", "title", "category", "tags", "check", "business", "accept", "notes", "deps",
           "doc", "refA", "refB", "refC", "evidence", "status", "applies", "verdict")
REVIEW_WORDS = ("review", "informational", "info:", "flag", "warn", "no fail", "no numeric", "no engine",
                "no standard", "no official", "none official", "inventory", "tool default")


def fail(msg):
    sys.stderr.write("gen_check_library: " + msg + "\n")
    sys.exit(2)


def dump(obj):
    return json.dumps(obj, indent=1, ensure_ascii=False) + "\n"


def severity_of(accept):
    """The severity the runner reads from an acceptance text's wording."""
    t = accept.lower()
    if t.startswith(REVIEW_WORDS) or "review flag" in t[:60]:
        return "review"
    return "fail"


def read_tables(folder):
    tables = []
    for name in sorted(n for n in os.listdir(folder) if n.endswith(".json")):
        with open(os.path.join(folder, name), encoding="utf-8") as f:
            tables.append((name, json.load(f)))
    return tables


def read_definitions(master_rows):
    """The definitions tables, checked against the master tables: id to row."""
    defs = {}
    for name, table in read_tables(DEFINITIONS):
        group = table.get("group") or fail("definitions/" + name + ": no \"group\"")
        if name != group + ".json":
            fail("definitions/" + name + ": the file is not named after its group")
        for row in table.get("checks", []):
            where = "definitions/%s: %s" % (name, row.get("id", "?"))
            for key in DEF_REQUIRED:
                if not isinstance(row.get(key), str) or not row[key].strip():
                    fail(where + ": \"%s\" must be a non-empty text" % key)
            cid = row["id"]
            if cid in defs:
                fail(where + ": the id is defined twice")
            master = master_rows.get(cid)
            if master is None:
                fail(where + ": no master table lists the check")
            if master[0] != group:
                fail(where + ": the master table of group %s lists the check" % master[0])
            if row["title"] != master[1]["title"]:
                fail(where + ": the title differs from the master table's")
            if row["tier"] not in TIERS:
                fail(where + ": the tier must be basic or labs")
            if row["label"] not in LABELS:
                fail(where + ": unknown group label " + row["label"])
            sev = row["severity"]
            if sev not in SEVERITIES:
                fail(where + ": unknown severity " + sev)
            if (sev == "advisory") != row["accept"].endswith(TOOL_NOTE):
                fail(where + ": an advisory check's acceptance ends with the tool-default note, and only that")
            if sev in ("fail", "review") and severity_of(row["accept"]) != sev:
                fail(where + ": the acceptance text reads as %s, not %s" % (severity_of(row["accept"]), sev))
            defs[cid] = dict(row, group=group)
    for cid, (group, _) in master_rows.items():
        if cid not in defs:
            fail("definitions/%s.json: %s has no definition" % (group, cid))
    return defs


def run_order(defs):
    """Definitions in the runner's order: group run order, then table order."""
    rank = {g: i for i, g in enumerate(RUN_ORDER)}
    groups = sorted({d["group"] for d in defs.values()}, key=lambda g: (rank.get(g, len(rank)), g))
    return [d for g in groups for d in defs.values() if d["group"] == g]


def checks_json(defs, old_text):
    checks = {}
    for d in run_order(defs):
        checks[d["id"]] = {"id": d["id"], "title": d["title"], "accept": d["accept"], "refA": d["refA"],
                           "severity": d["severity"]}
    stamp = time.strftime("%Y-%m-%d %H:%M")
    try:
        old = json.loads(old_text) if old_text else {}
        if old.get("checks") == checks and old.get("exported_at"):
            stamp = old["exported_at"]
    except ValueError:
        pass
    doc = {"from": WORKBOOK + ", sheet " + SHEET, "exported_at": stamp, "fields": ["title", "accept", "refA"],
           "checks": checks}
    # The runner's export writes ASCII JSON indented by one space, no line
    # break at the end.
    return json.dumps(doc, indent=1, ensure_ascii=True)


def tiers_csv(defs):
    out = io.StringIO()
    w = csv.writer(out, lineterminator="\n")
    w.writerow(["id", "tier", "group"])
    for d in run_order(defs):
        w.writerow([d["id"], d["tier"], d["label"]])
    # The soft-404 pagination check has its definition built into the check
    # run and no master row, but a tier and a group like every other check.
    w.writerow(["D12", "basic", "Indexability"])
    return out.getvalue()


def column_name(i):
    name = ""
    i += 1
    while i:
        i, r = divmod(i - 1, 26)
        name = chr(65 + r) + name
    return name


def workbook(defs, categories):
    """The definitions as an XLSX workbook: one sheet, inline text cells."""
    rows = [list(COLUMNS)]
    for n, d in enumerate(run_order(defs), 1):
        rows.append(["check", str(n), d["id"], d["title"], categories.get(d["id"], ""), d["tier"] + ", " + d["label"],
                     d["group"], "", d["accept"], "", "", "", d["refA"], "", "", "", "implemented", "", "adopted"])
    sheet = ['<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
             '<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>']
    for r, cells in enumerate(rows, 1):
        sheet.append('<row r="%d">' % r)
        for c, text in enumerate(cells):
            if text:
                sheet.append('<c r="%s%d" t="inlineStr"><is><t xml:space="preserve">%s</t></is></c>'
                             % (column_name(c), r, escape(text)))
        sheet.append("</row>")
    sheet.append("</sheetData></worksheet>")
    ns = "http://schemas.openxmlformats.org"
    parts = [
        ("[Content_Types].xml",
         '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<Types xmlns="%s/package/2006/content-types">'
         '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
         '<Default Extension="xml" ContentType="application/xml"/>'
         '<Override PartName="/xl/workbook.xml" '
         'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
         '<Override PartName="/xl/worksheets/sheet1.xml" '
         'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/></Types>' % ns),
        ("_rels/.rels",
         '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<Relationships xmlns="%s/package/2006/relationships">'
         '<Relationship Id="rId1" Type="%s/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>'
         '</Relationships>' % (ns, ns)),
        ("xl/workbook.xml",
         '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<workbook xmlns="%s/spreadsheetml/2006/main" '
         'xmlns:r="%s/officeDocument/2006/relationships"><sheets><sheet name="%s" sheetId="1" r:id="rId1"/>'
         '</sheets></workbook>' % (ns, ns, SHEET)),
        ("xl/_rels/workbook.xml.rels",
         '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<Relationships xmlns="%s/package/2006/relationships">'
         '<Relationship Id="rId1" Type="%s/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>'
         '</Relationships>' % (ns, ns)),
        ("xl/worksheets/sheet1.xml", "".join(sheet)),
    ]
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        for name, text in parts:
            # A fixed time stamp keeps the file the same from run to run.
            info = zipfile.ZipInfo(name, date_time=(2020, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = 0o644 << 16
            z.writestr(info, text.encode("utf-8"))
    return out.getvalue()


def read_shipped(name):
    try:
        with open(os.path.join(DATA, name), encoding="utf-8") as f:
            return f.read()
    except OSError:
        return None


def build():
    with open(os.path.join(MASTER, "categories.txt"), encoding="utf-8") as f:
        categories = [ln.strip() for ln in f if ln.strip() and not ln.lstrip().startswith("#")]
    aliases, checks, addr, retired, master_rows = {}, {}, {}, set(), {}
    for name, table in read_tables(MASTER):
        group = table.get("group") or fail(name + ": no \"group\"")
        for row in table.get("checks", []):
            where = "%s: %s" % (name, row.get("id", "?"))
            for key in REQUIRED:
                if not isinstance(row.get(key), str) or not row[key]:
                    fail(where + ": \"%s\" must be a non-empty text" % key)
            cid = row["id"]
            if cid in checks or cid in aliases:
                fail(where + ": the id is listed twice")
            if "rule" in row:
                fail(where + ": the rule text is the definition's \"accept\", not a master field")
            if row["phrase"].casefold() not in row["title"].casefold():
                fail(where + ": the title does not contain the key phrase")
            if row["severity"] not in SEVERITIES:
                fail(where + ": unknown severity " + row["severity"])
            if row["category"] not in categories and row["category"] != "Other":
                fail(where + ": the category is not in categories.txt")
            master_rows[cid] = (group, row)
            entry = {"title": row["title"], "category": row["category"], "group": group,
                     "severity": row["severity"], "means": row["means"], "fix": row["fix"]}
            if row.get("guess"):
                entry["guess"] = True
            checks[cid] = entry
            if row.get("help"):
                if not row["help"].startswith("/"):
                    fail(where + ": the help path must begin with /")
                addr[cid] = row["help"]
            for alias in row.get("aliases", []):
                if alias in checks or alias in aliases:
                    fail(where + ": the alias %s is listed twice" % alias)
                aliases[alias] = cid
        retired.update(table.get("retired", []))
    for cid in retired:
        if cid in checks or cid in aliases:
            fail("%s is both retired and in the library" % cid)
    defs = read_definitions(master_rows)
    for cid, entry in checks.items():
        # The library's rule is the acceptance text the check run stores.
        rule = {"rule": defs[cid]["accept"]}
        keys = list(entry)
        at = keys.index("fix") + 1
        checks[cid] = dict(list(entry.items())[:at] + list(rule.items()) + list(entry.items())[at:])
    library = {"aliases": aliases, "checks": checks, "categories": categories}
    return {
        "library.json": dump(library),
        "library_addr.json": dump(addr),
        "retired.json": dump({"ids": sorted(retired)}),
        "checks.json": checks_json(defs, read_shipped("checks.json")),
        "tiers.csv": tiers_csv(defs),
        WORKBOOK: workbook(defs, {cid: e["category"] for cid, e in checks.items()}),
    }


def main():
    check = "--check" in sys.argv[1:]
    stale = []
    for name, text in build().items():
        path = os.path.join(DATA, name)
        data = text if isinstance(text, bytes) else text.encode("utf-8")
        try:
            with open(path, "rb") as f:
                old = f.read()
        except OSError:
            old = None
        if old == data:
            continue
        stale.append(name)
        if not check:
            with open(path + ".tmp", "wb") as f:
                f.write(data)
            os.replace(path + ".tmp", path)
    if check and stale:
        sys.stderr.write("stale shipped check data (run scripts/gen_check_library.py): %s\n"
                         % ", ".join(stale))
        return 1
    if not check:
        # The interface ships the library's texts and its map of checks too;
        # they follow the library.
        here = os.path.dirname(os.path.abspath(__file__))
        for script in ("gen_ui_lang.js", "gen_ui_library.js"):
            if os.path.exists(os.path.join(here, script)):
                subprocess.run(["node", os.path.join(here, script)], check=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
