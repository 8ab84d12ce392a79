#!/usr/bin/env python3
"""Recomputes four connected-data rules from a crawl's own rows and compares
them with the findings the check runner stored in that crawl.

    recompute.py CRAWL_FOLDER

OR-026 (daily organic sessions), TE-027 (scroll depth), CO-002 (Bing AI
citations by day) and TE-006 (grounding queries against page titles) are
worked out from source_rows, settings and responses with the standard
library only; exit 0 when every stored finding (url, evidence) matches, in
order, else 1 with the differences. Page keys of the fixture's rows are
already in the crawl's normal form, so they are used as they are.
"""
import datetime
import json
import re
import sqlite3
import sys
from urllib.parse import urlsplit, urlunsplit


def rows(db, source, kind):
    out = {}
    for key, data in db.execute(
            "SELECT key, data FROM source_rows WHERE source=? AND kind=? ORDER BY rowid", (source, kind)):
        out[key] = json.loads(data)
    return out


def setting(db, key):
    r = db.execute("SELECT value FROM settings WHERE key=?", (key,)).fetchone()
    return r[0] if r else ""


def num(row, name):
    v = row.get(name)
    if v is None or v == "":
        return None
    t = str(v).replace(",", "").rstrip("%").strip()
    try:
        x = float(t)
    except ValueError:
        return None
    return x if x == x and abs(x) != float("inf") else None


def norm(u):
    p = urlsplit(u)
    host = (p.hostname or "").lower()
    port = p.port
    if port and not ((p.scheme == "https" and port == 443) or (p.scheme == "http" and port == 80)):
        host += ":%d" % port
    return urlunsplit((p.scheme.lower(), host, p.path or "/", p.query, ""))


def or026(db, home):
    why = setting(db, "source_ga4")
    got = {k: (r.get("sessions") or 0) for k, r in rows(db, "ga4", "daily_organic").items()}
    m = re.search(r"(\d{4}-\d{2}-\d{2}) to (\d{4}-\d{2}-\d{2})", why)
    if got and m:
        d = datetime.datetime.strptime(min(got), "%Y%m%d").date()
        end = datetime.date.fromisoformat(m.group(2))
        while d <= end:
            got.setdefault(d.strftime("%Y%m%d"), 0)
            d += datetime.timedelta(days=1)
    days = [v for _, v in sorted(got.items())]
    if len(days) < 47:
        return []
    last = sum(days[-7:]) / 7
    before = sum(days[-47:-7]) / 40
    if before and last < 0.7 * before:
        return [(home, "organic sessions averaged %s a day over the last 7 days, against %s over the 40 before (%s%%)"
                 % (f"{last:,.0f}", f"{before:,.0f}", f"{(last / before - 1) * 100:.0f}"))]
    return []


def te027(db):
    scroll = rows(db, "ga4", "scroll")
    views = rows(db, "ga4", "views")
    sr = {}
    for page, r in views.items():
        v = r.get("screenPageViews") or 0
        if v >= 50:
            sr[page] = (scroll.get(page, {}).get("eventCount") or 0) / v
    vals = sorted(sr.values())
    n = len(vals)
    med = 0 if not n else (vals[n // 2] if n % 2 else (vals[n // 2 - 1] + vals[n // 2]) / 2)
    if not med:
        return []
    return [(p, f"{r * 100:.0f}% of views reach 90% of the page, against {med * 100:.0f}% for the site")
            for p, r in sorted(sr.items()) if r < med / 2]


def co002(db, home):
    day = rows(db, "bing", "ai_day")
    days = []
    for k, r in day.items():
        c = num(r, "citations")
        if c is not None:
            days.append((datetime.date.fromisoformat(k.split(" ")[0].split("T")[0]), c))
    days.sort()
    if len(days) < 56:
        return []
    a = sum(c for _, c in days[-28:])
    b = sum(c for _, c in days[-56:-28])
    if b and a < 0.7 * b:
        return [(home, "Bing AI citations: %s in the last 28 days, %s in the 28 before (%s%%)"
                 % (f"{a:,.0f}", f"{b:,.0f}", f"{(a / b - 1) * 100:.0f}"))]
    return []


def indexable(db):
    out = []
    for url, status, ctype, canonical, robots in db.execute(
            "SELECT url, status, content_type, canonical, robots FROM responses ORDER BY url"):
        if status != 200 or not (ctype or "").startswith("text/html"):
            continue
        if "noindex" in (robots or "").lower():
            continue
        if canonical and norm(canonical) != url:
            continue
        out.append(url)
    return out


def te006(db):
    titles = {}
    for u in indexable(db):
        t = db.execute("SELECT title FROM responses WHERE url=?", (u,)).fetchone()[0] or ""
        titles[u] = set(t.lower().split())
    out = []
    for q, r in sorted(rows(db, "bing", "ai_query").items()):
        page = r.get("page") or r.get("url") or ""
        if not page:
            continue
        page = norm(page)
        words = set(q.lower().split())
        best, shared = None, -1
        for u, w in titles.items():
            if len(words & w) > shared:
                best, shared = u, len(words & w)
        if best and best != page and shared >= max(2, 0.6 * len(words)):
            out.append((page, f'Bing cites this page for "{q}", which {best} targets by its title'))
    return out


def main():
    db = sqlite3.connect(sys.argv[1] + "/crawl.sqlite")
    home = norm(setting(db, "start"))
    want = {"OR-026": or026(db, home), "TE-027": te027(db), "CO-002": co002(db, home), "TE-006": te006(db)}
    bad = 0
    for rule, findings in want.items():
        stored = [tuple(r) for r in db.execute(
            "SELECT url, evidence FROM findings WHERE check_id=? ORDER BY rowid", (rule,))]
        if stored != findings:
            bad += 1
            print("%s: stored %r, recomputed %r" % (rule, stored, findings))
        elif not findings:
            bad += 1
            print("%s: no finding to compare; the fixture should give one" % rule)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
