#!/usr/bin/env python3
"""Checks a Markdown export against its crawl with outside tools.

  check_export.py RUN OUT RESULT_JSON

- the pages written equal sqlite3's count of the crawl's stored 200 HTML
  pages, and so do the .md files below OUT and the index's page lines;
- python3-yaml reads each file's front matter, whose url is one of those
  pages;
- cmark-gfm renders each file (raw HTML passed through, so any markup the
  export let out shows), and xmllint --html finds no script element, no
  on... attribute and no javascript: address in the result;
- every file's real path stays inside OUT.

Prints one line per fault and "N files checked" at the end; exit 1 on a fault.
"""

import json
import os
import subprocess
import sys

import yaml

QUERY = ("SELECT url FROM responses WHERE status=200 AND content_type LIKE 'text/html%' "
         "AND body_hash IS NOT NULL AND body_hash <> '' ORDER BY url")
LOWER = "translate({}, 'ABCDEFGHIJKLMNOPQRSTUVWXYZ', 'abcdefghijklmnopqrstuvwxyz')"
FOUND = ("count(//script) + count(//@*[starts-with({name}, 'on')]) + "
         "count(//@*[starts-with({value}, 'javascript:')])").format(
             name=LOWER.format("name()"), value=LOWER.format("normalize-space(.)"))


def main(run, out, result_text):
    faults = []
    result = json.loads(result_text)
    urls = subprocess.run(["sqlite3", "-readonly", os.path.join(run, "crawl.sqlite"), QUERY],
                          check=True, capture_output=True, text=True).stdout.splitlines()
    if result["pages"] != len(urls):
        faults.append(f"pages {result['pages']}, but the crawl stores {len(urls)} HTML pages")
    root = os.path.realpath(out)
    files = []
    for folder, _, names in os.walk(out):
        files += [os.path.join(folder, n) for n in names if n.endswith(".md")]
    pages = [f for f in files if os.path.relpath(f, out) != "_index.md"]
    if len(pages) != len(urls):
        faults.append(f"{len(pages)} page files for {len(urls)} pages")
    with open(os.path.join(out, "_index.md"), encoding="utf-8") as f:
        lines = [line for line in f.read().split("\n") if line.startswith("- [")]
    if len(lines) != len(urls):
        faults.append(f"the index lists {len(lines)} pages of {len(urls)}")
    known = set(urls)
    for path in sorted(files):
        name = os.path.relpath(path, out)
        if not os.path.realpath(path).startswith(root + os.sep):
            faults.append(f"{name}: outside the output folder")
        with open(path, encoding="utf-8") as f:
            text = f.read()
        if path in pages:
            if not text.startswith("---\n") or "\n---\n" not in text:
                faults.append(f"{name}: no front matter")
            else:
                try:
                    front = yaml.safe_load(text[4:text.index("\n---\n") + 1])
                    if not isinstance(front, dict) or front.get("url") not in known:
                        faults.append(f"{name}: front matter {front!r} names no page of the crawl")
                except yaml.YAMLError as e:
                    faults.append(f"{name}: front matter is no YAML: {e}")
        html = subprocess.run(["cmark-gfm", "--unsafe", "-e", "table", "-e", "autolink"], input=text,
                              check=True, capture_output=True, text=True).stdout
        found = subprocess.run(["xmllint", "--html", "--xpath", FOUND, "-"], input="<html><body>" + html + "</body></html>",
                               capture_output=True, text=True).stdout.strip()
        if found != "0":
            faults.append(f"{name}: {found} script elements, on... attributes or javascript: addresses:\n{html}")
    for f in faults:
        print(f)
    print(f"{len(files)} files checked")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:4]))
