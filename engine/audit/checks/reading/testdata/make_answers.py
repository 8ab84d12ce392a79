#!/usr/bin/env python3
"""Writes the recorded reader answers of the reading fixture crawl into
testdata/reading: one file per (rule, page path), named as the reader names
a request key (the rule, a hyphen and the first 12 hex digits of the SHA-1 of
"rule|path"). Questions without a file get no answer."""
import hashlib
import json
import os

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "reading")

ANSWERS = [
    ("CO-030", "/", {"applies": True, "problem": True, "why": "The word revolutionary is not backed by any fact.",
                     "quote": "revolutionary reading tools"}),
    ("CO-030", "/guide", {"applies": True, "problem": False, "why": "The claim is explained."}),
    ("CO-030", "/blog", {"applies": True, "problem": True, "why": "Calling every post revolutionary [sic] says nothing.",
                         "quote": "not on the page"}),
    # A text where a boolean belongs: read, but no finding.
    ("CO-030", "/p/01", {"applies": "true", "problem": True, "why": "Hype without a fact."}),
    ("CO-011", "/guide", {"applies": True, "problem": True,
                          "why": "The heading about cost is not answered in its first sentence.",
                          "quote": "See the pricing page."}),
    # Fewer than three words of reason: the fixed sentence.
    ("AC-043", "/table", {"applies": True, "problem": True, "why": "Bad caption."}),
    ("TE-019", "/video", {"applies": True, "problem": True, "why": "The tour video has no captions track.",
                          "quote": "Watch the"}),
    ("CO-003", "/", {"applies": True, "problem": False, "why": "The page is fine."}),
    ("CO-003", "/about", {"applies": True, "problem": True,
                          "why": "The about page says nothing of the team's skills.", "quote": "small team"}),
    ("CO-008", "/faq", {"applies": True, "problem": False, "why": "Each question is answered below it."}),
    ("TE-016B", "/pricing-2023", {"applies": True, "problem": True,
                                  "why": "The 2023 price list competes with the 2024 one.", "quote": "Plans for 2023"}),
    ("CO-018", "/guide", {"applies": True, "problem": False, "why": "A guide fits how-to queries."}),
    ("TE-021", "/tabs", {"applies": True, "problem": True, "why": "The plan details load only after a click."}),
    # Not an object: counted as not answered.
    ("CO-013", "/", [1, 2]),
]


def name(rule, path):
    key = rule + "-" + hashlib.sha1((rule + "|" + path).encode()).hexdigest()[:12]
    return key + ".json"


def main():
    os.makedirs(HERE, exist_ok=True)
    for f in os.listdir(HERE):
        if f.endswith(".json"):
            os.remove(os.path.join(HERE, f))
    for rule, path, answer in ANSWERS:
        with open(os.path.join(HERE, name(rule, path)), "w", encoding="utf-8") as f:
            json.dump(answer, f, indent=1)
            f.write("\n")


if __name__ == "__main__":
    main()
