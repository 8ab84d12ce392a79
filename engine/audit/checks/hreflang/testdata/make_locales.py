#!/usr/bin/env python3
"""Writes locales.json: a shop site in en, de and fr plus an x-default home,
with deliberate hreflang faults, for the hreflang group's expected-findings
test. After changing it, rerun the test with VEKRA_REBASELINE=1 and
review locales_expected.json."""
import json, os

S = "https://shop.test"
HERE = os.path.dirname(os.path.abspath(__file__))
SET3 = [("en", "/en/"), ("de", "/de/"), ("fr", "/fr/"), ("x-default", "/")]


def alt(code, path, rel="alternate"):
    href = path if path.startswith("http") else S + path
    return '<link rel="%s" hreflang="%s" href="%s">\n' % (rel, code, href)


def alts(pairs):
    return "".join(alt(c, p) for c, p in pairs)


def doc(head, body="<p>Shop text.</p>", lang="en", canonical=None, robots=None):
    h = "<title>Shop</title>\n"
    if canonical:
        h += '<link rel="canonical" href="%s">\n' % (S + canonical)
    if robots:
        h += '<meta name="robots" content="%s">\n' % robots
    la = ' lang="%s"' % lang if lang is not None else ""
    return "<!doctype html>\n<html%s>\n<head>\n%s%s</head>\n<body>\n%s\n</body>\n</html>\n" % (la, h, head, body)


def link_header(pairs):
    return ", ".join('<%s>; rel="alternate"; hreflang="%s"' % (S + p, c) for c, p in pairs)


pages = []


def page(path, body="", status=200, links=(), headers=(), redirect_to="", ctype="text/html"):
    pages.append({"url": S + path, "status": status, "ctype": ctype, "body": body,
                  "redirect_to": S + redirect_to if redirect_to else "",
                  "headers": [list(h) for h in headers], "links": [S + l for l in links]})


NAV = ["/", "/en/", "/de/", "/fr/", "/en/shoes", "/de/shoes", "/fr/shoes", "/en/boots", "/de/boots",
       "/en/sale", "/de/sale", "/en/about", "/de/about", "/fr/about", "/en/contact", "/de/contact", "/en/help",
       "/fr/boots", "/de/angebote"]

# Home and the locale roots: /fr/ forgets de, so /de/ misses a return link.
page("/", doc(alts(SET3)), links=NAV)
page("/en/", doc(alts(SET3)), links=NAV)
page("/de/", doc(alts(SET3), lang="de"), links=NAV)
page("/fr/", doc(alts([("en", "/en/"), ("fr", "/fr/"), ("x-default", "/")]), lang="fr"), links=NAV)

# Shoes: /de/shoes declares its set in the Link header only (and its html
# lang disagrees); /fr/shoes has markup and a header that adds an Italian
# page the crawl never fetched.
SHOES = [("en", "/en/shoes"), ("de", "/de/shoes"), ("fr", "/fr/shoes")]
page("/en/shoes", doc(alts(SHOES)), links=NAV)
page("/de/shoes", doc(""), headers=[("link", link_header(SHOES))], links=NAV)
page("/fr/shoes", doc(alts(SHOES), lang="fr"),
     headers=[("link", link_header(SHOES + [("it", "/it/shoes")]))], links=NAV)

# Boots: an underscore code and a region alone; /fr/boots has no html lang
# and lists only itself.
page("/en/boots", doc(alt("en_GB", "/en/boots") + alt("gb", "/de/boots")), links=NAV)
page("/de/boots", doc(alt("de", "/de/boots") + alt("en-GB", "/en/boots"), lang="de"), links=NAV)
page("/fr/boots", doc(alt("fr", "/fr/boots"), lang=None), links=NAV)

# Sale: the de target canonicalises elsewhere, the fr target is noindex and
# linked from nowhere, the es target is disallowed by robots.txt.
SALE = [("en", "/en/sale"), ("de", "/de/sale"), ("fr", "/fr/sale"), ("es", "/es/sale")]
page("/en/sale", doc(alts(SALE), lang="english"), links=NAV)
page("/de/sale", doc(alts(SALE), lang="de", canonical="/de/angebote"), links=NAV)
page("/de/angebote", doc("", lang="de"), links=NAV)
page("/fr/sale", doc(alts(SALE), lang="fr", robots="noindex"), links=NAV)

# About: /en/about has a link that text in the head pushes into the body;
# /de/about writes a relative href; the fr target redirects.
page("/en/about", doc(alt("en", "/en/about") + "<p>Welcome</p>\n" + alt("de", "/de/about")), links=NAV)
page("/de/about", doc(alt("de", "/de/about") + '<link rel="alternate" hreflang="en" href="/en/about">\n' +
                      alt("fr", "/fr/about"), lang="de"), links=NAV)
page("/fr/about", status=301, redirect_to="/fr/a-propos")
page("/fr/a-propos", doc(alts([("fr", "/fr/a-propos")]), lang="fr"), links=NAV)

# Help: the de target failed to answer.
page("/en/help", doc(alts([("en", "/en/help"), ("de", "/de/help")])), links=NAV)

# Locale twins without annotations.
page("/en/contact", doc(""), links=NAV)
page("/de/contact", doc("", lang="de"), links=NAV)

# Two HTML pages without a stored body: no parsed document.
page("/en/nobody")
page("/de/nobody")

manifest = {
    "start": S + "/",
    "settings": {"robots_txt": "User-agent: *\nDisallow: /es/\n", "robots_status": "200", "links_done": "1"},
    "pages": pages,
    "states": [[S + "/de/help", "failed", "timeout after 30 s"], [S + "/es/sale", "blocked", "robots.txt"]],
}
with open(os.path.join(HERE, "locales.json"), "w", encoding="utf-8") as f:
    json.dump(manifest, f, indent=1, ensure_ascii=False)
    f.write("\n")
