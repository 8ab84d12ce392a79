#!/usr/bin/env python3
"""Writes site.json: the fixture crawl of the group's tests.

A small https site with a canonical graph (a loop, chains, targets that
redirect, fail, slow down or were never fetched), http variants known from
probes, robots.txt verdicts, link graphs reached only through canonicals,
redirects, noindex pages or nofollow links, two pages over 2 MiB, broken and
failed link targets and links to staging hosts. The test builds the crawl
from it and runs the group over several variants of it.
"""
import json
import os

S = "https://farm.test"
pages, links, states, probes = [], [], [], []


def page(path, status=200, ctype="text/html", canonical=None, robots=None, redirect_to="", headers=None, big=None,
         size=None, linked=True, body=None):
    url = path if path.startswith("http") else S + path
    p = {"url": url, "status": status, "ctype": ctype}
    if canonical is not None:
        p["canonical"] = canonical if canonical.startswith("http") else S + canonical
    if robots is not None:
        p["robots"] = robots
    if redirect_to:
        p["redirect_to"] = redirect_to
    if headers:
        p["headers"] = headers
    if big:
        p["big"] = big
    if size:
        p["size"] = size
    if body is not None:
        p["body"] = body
    pages.append(p)
    if linked:
        links.append([S + "/", url, ""])
    return url


def link(src, dst, rel=""):
    links.append([src if src.startswith("http") else S + src, dst if dst.startswith("http") else S + dst, rel])


page("/", linked=False)
# A canonical loop, and chains: nine steps back to the start, and ten.
page("/a", canonical="/b")
page("/b", canonical="/a")
for i in range(1, 10):
    page("/d%d" % i, canonical="/d%d" % (i % 9 + 1))
for i in range(1, 11):
    page("/e%d" % i, canonical="/e%d" % (i % 10 + 1))
# Canonical targets that redirect, fail, slow down or were never fetched.
for code, target in ((301, "/moved"), (302, "/temp"), (307, "/temp7"), (404, "/gone"), (429, "/slow"),
                     (503, "/busy")):
    page("/t%d" % code, canonical=target)
    page(target, status=code, redirect_to=(S + "/" if 300 <= code < 400 else ""))
page("/tnever", canonical="/never-fetched")
page("/tn", canonical="/noindexed")
page("/noindexed", robots="noindex")
page("/ext", canonical="https://other.example/x")
page("/about", canonical="/")
page("/index.php", canonical="/")
page("/p?page=3", canonical="/p")
page("/p?page=1", canonical="/p")
page("/p")
page("/q?ref=mail", canonical="/q")
page("/q")
page("/blocked-canon", canonical="/private/page")
page("/gb-canon", canonical="/gb-only/x")
page("/sub", canonical="https://shop.farm.test/x")
page("/http-canon", canonical="http://farm.test/http-canon")
page("/hdr-canon", headers=[["link", "<http://farm.test/hdr-canon>; rel=\"canonical\""]])
page("/both", robots="noindex", headers=[["x-robots-tag", "nofollow"]], canonical="/p")
# http variants: a probe that answers 200, one that moves with a 307, and an
# http address the crawl met that answers 302 and that pages link to.
probes.append([S.replace("https", "http") + "/", 301, "http variant of the start URL", S + "/"])
probes.append(["http://farm.test/about", 200, "http variant", ""])
probes.append(["http://farm.test/contact", 307, "http variant", S + "/contact"])
page("http://farm.test/old-http", status=302, redirect_to=S + "/", linked=False)
link("/a", "http://farm.test/old-http")
link("/b", "http://farm.test/old-http")
# robots.txt: fetched though Googlebot may not, and skipped.
page("/gb-only/page")
states.append([S + "/private/secret", "skipped", "robots"])
states.append([S + "/gb-only/skipped", "skipped", "robots"])
# Reachability: a canonical target nobody links to, a page linked only from
# noindex pages, one reached only through a redirect, nofollow-only pages
# and a page linked only from an isolated one.
page("/dup", canonical="/orphan-canon")
page("/orphan-canon", linked=False)
page("/iso-child", linked=False)
link("/orphan-canon", "/iso-child")
page("/nsrc1", robots="noindex, follow")
page("/nsrc2", robots="noindex, follow")
page("/only-noindex", linked=False)
link("/nsrc1", "/only-noindex")
link("/nsrc2", "/only-noindex")
page("/old-url", status=301, redirect_to=S + "/redirected-to", linked=False)
page("/redirected-to", linked=False)
page("/nf-only", linked=False)
link("/", "/nf-only", "nofollow")
link("/nf-only", "/nf-only", "nofollow")
link("/", "/nf-never", "nofollow")
# Pages over 2 MiB, cut inside a comment and inside a script, and a big script.
page("/big-comment", big="comment")
page("/big-script", big="script")
page("/app.js", ctype="application/javascript", big="js")
page("/small.css", ctype="text/css")
# Broken and failed link targets; links to staging and local hosts.
link("/about", "/")
link("/about", "/gone")
link("/p", "/gone")
link("/q", "/gone")
link("/about", "/busy")
link("/about", "/slow")
page("/contact")
states.append([S + "/timeout", "failed", "timeout: ", 3])  # the tries made
link("/contact", "/timeout")
link("/contact", "/timeout")
link("/", "https://staging.farm.test/preview")
link("/contact", "http://localhost:3000/")
link("/contact", "https://dev2.example.com/a")
link("/contact", "https://dev2.example.com/a")
link("/contact", "http://[broken/")
link("/contact", "https://www.farm.test/ok")
link("/contact", "https://devices.example.com/")

# Heads as a parser without scripting reads them, and canonicals as written.
def html(head, body="<p>x</p>", before=""):
    return "<!DOCTYPE html><html>" + before + "<head>" + head + "</head><body>" + body + "</body></html>"


page("/h-noscript-img", body=html("<noscript><img src=/px.gif></noscript><title>T</title>"
                                  "<meta name=description content=d>"))
page("/h-noscript-div", body=html("<noscript><div>x</div><iframe></iframe></noscript>"
                                  "<link rel=canonical href=/h-noscript-div><meta name=robots content=noindex>"))
page("/h-noscript-text", body=html("<noscript>hello</noscript><meta name=description content=d>"))
page("/h-noscript-ok", body=html("<noscript><link rel=stylesheet href=/a.css><style>p{}</style></noscript>"
                                 "<title>T</title>"))
page("/h-div", body=html("<title>T</title><div>stray</div><meta><link rel=canonical href=/h-div>"))
page("/h-two-titles", body=html("<title>One</title><title>Two</title><title>Three</title>"))
page("/h-before", body="<!DOCTYPE html><html><meta charset=utf-8><head><title>T</title></head><body>x</body></html>")
page("/h-no-head", body="<!DOCTYPE html><html><title>T</title><body>x</body></html>")
page("/h-base-ftp", body=html("<base href=\"ftp://host/\"><title>T</title>"))
page("/h-base-bad", body=html("<base href=\"/dir/\"><base href=\" https:host \"><title>T</title>"))
page("/h-base-empty", body=html("<base href=\"https://farm.test/\"><base href=\"  \"><title>T</title>"))
page("/h-rel-canon", body=html("<link rel=canonical href=\"//farm.test/h-rel-canon\"><title>T</title>"))
page("/h-bad-canon", body=html("<link rel=canonical href=\"/a b\"><title>T</title>"))
page("/h-empty-canon", body=html("<link rel=canonical href=\"\"><link rel=canonical href=\"http:/x\">"))
page("/h-hdr-canon", body=html("<link rel=canonical href=\"https://farm.test/h-hdr-canon\">"),
     headers=[["link", "< /h-hdr-canon >; REL=Canonical, </next>; rel=next"]])

# Declarations of the head and the headers, and head elements given twice.
page("/d-meta-body", body=html("<title>T</title><div>x</div><meta name=robots content=noindex>"))
page("/d-canon-differ", body=html("<link rel=canonical href=/d-canon-differ><title>T</title>"),
     headers=[["link", "<https://farm.test/d-canon-differ/>; rel=canonical"]])
page("/d-canon-same", body=html("<link rel=canonical href=/d-canon-same><title>T</title>"),
     headers=[["link", "<https://farm.test/d-canon-same>; rel=canonical"]])
page("/d-xr-noindex", body=html("<meta name=robots content=follow><title>T</title>"),
     headers=[["x-robots-tag", "noindex"], ["x-robots-tag", "noarchive"]])
page("/d-no-body", body="<!DOCTYPE html><html><head></head><title>T</title><link rel=canonical href=/d-no-body><p>x</p></html>")
page("/d-no-head", body="<!DOCTYPE html><html lang=en><p>x</p><meta name=description content=d></html>")
page("/d-no-charset", body="<html lang=\" \"><head><title>T</title></head><body>x</body></html>",
     headers=[["content-type", "text/html"]])
page("/d-bom", body="\ufeff<html lang=en><head><title>T</title><meta name=viewport content=\"width=device-width\">"
     "</head><body>x</body></html>", headers=[["content-type", "text/html"]])
page("/d-late-charset", body="<html><head><title>T</title>" + "<!--" + "x" * 1100 + "--><meta charset=utf-8></head>"
     "<body>x</body></html>", headers=[["content-type", "text/html"]])
page("/d-two-bodies", body=html("<title>T</title>", "<p>x</p></body><body><p>y</p>"))
page("/d-two-heads", body=html("<title>T</title>", "x", "") .replace("<body>", "<head><title>U</title>"
     "<meta name=robots content=noindex></head><body>"))
page("/d-two-bases", body=html("<base href=\" /a/ \"><base href=/b/><base><title>T</title>"))

# Robots directives in meta tags and headers, and repeated pagination links.
def robots_page(path, content, headers=None, extra=""):
    page(path, body=html("<meta name=robots content=\"" + content + "\"><title>T</title>" + extra), headers=headers)


robots_page("/r-none", "none")
robots_page("/r-dup", "noindex, none")
robots_page("/r-spaced", "noindex nofollow")
robots_page("/r-bad", "otherbot: noindex, max-snippet, noarchiv, foo, bar, baz, max-snippet:50")
robots_page("/r-unav-past", "unavailable_after: Fri, 25 Jun 2010 15:00:00 PST")
robots_page("/r-unav-bad", "unavailable_after: tomorrow")
robots_page("/r-unav-future", "unavailable_after: 2099-01-01, max-image-preview:large")
robots_page("/r-unav-other", "otherbot: unavailable_after: 1 Jan 2020 00:00:00 GMT")
robots_page("/r-both", "noindex,follow", headers=[["x-robots-tag", "NOINDEX"], ["x-robots-tag", "nofollow"]])
robots_page("/r-misc", "NoImageIndex, nosnippet, notranslate, noodp, noydir")
robots_page("/r-next", "all", extra="<link rel=next href=/p2><link rel=NEXT href=/p3><link rel=next href=/p4>"
            "<link rel=next><link rel=prev href=/p0>")

# Languages, and resources robots.txt keeps out.
def lang_page(path, lang, head="", headers=None, more=""):
    page(path, body="<!DOCTYPE html><html lang=\"" + lang + "\"" + more + "><head><title>T</title>" + head +
         "</head><body>x</body></html>", headers=headers)


lang_page("/l-xml", "en", more=" xml:lang=\"en-US\"")
lang_page("/l-xml-same", "en", more=" xml:lang=\"EN\"")
lang_page("/l-cl", "en-US", headers=[["content-language", "en-GB"]])
lang_page("/l-cl-list", "en-US", headers=[["content-language", "de, fr"]])
lang_page("/l-own", "en-US", head="<link rel=alternate hreflang=en-GB href=/l-own><link rel=alternate hreflang=de href=/l-own>")
lang_page("/l-own-ok", "en-US", head="<link rel=alternate hreflang=en-GB href=/l-own-ok><link rel=alternate hreflang=en "
          "href=/l-own-ok>", headers=[["content-language", "de"]])
lang_page("/l-en", "en-GB")
lang_page("/l-de", "de", head="<link rel=canonical href=/l-en>")
page("/res", body=html("<title>T</title><link rel=\"alternate stylesheet\" href=/gb-only/s.css>"
                       "<script src=/gb-only/x.js></script>",
                       "<img src=/private/a.png><img src=/private/a.png><img src=https://cdn.example.com/private/b.png>"))

# What pages show: error output, template code, placeholders, labels and gates.
page("/s-php", body=html("<title>T</title>", "<div>Warning: include(x.php): failed to open stream in /var/www/a.php "
                                            "on line 12</div>"))
page("/s-tpl", body=html("<title>T</title>", "<div>Hello {{ user.name }}</div><span>undefined</span>"))
page("/s-ng", body="<!DOCTYPE html><html ng-app><head><title>T</title></head><body><div>{{ cart.total }}</div>"
     "</body></html>")
page("/s-adult", body=html("<meta name=rating content=adult><title>T</title>"),
     headers=[["rating", "RTA-5042-1996-1400-1577-RTA"]])
page("/s-gate", body=html("<title>T</title>", "<p> Are you 21 or older? Enter</p>"))
page("/s-404", body=html("<title>Page Not Found</title>"))
page("/s-frag", body=html("<meta name=fragment content=!><title>T</title>"))
# A series: page 2 links to a failing page 3, canonicalizes to page 1 and is
# linked by nothing; two pages whose rel=next point at each other.
page("/g", body=html("<title>T</title>"))
page("/g?page=2", body=html("<title>T</title><link rel=prev href=/g><link rel=next href=\"/g?page=3\">"
                            "<link rel=canonical href=\"https://farm.test/g\">", "<a href=\"/g?page=3\">3</a>"),
     linked=False)
page("/g?page=3", status=404)
page("/loop1", body=html("<title>T</title><link rel=next href=/loop2>"))
page("/loop2", body=html("<title>T</title><link rel=next href=/loop1>", "<a href=/loop1>1</a>"))
# URL forms.
page("/u?a=1?b=2")
page("/u?a&b&c&d")
page("/u?page=2&sort=asc&q=x&sid=1&q=y")
page("/u//double")
page("/shop/shop/item")
page("/snake_case")
page("/Shoes")
page("/shoes")
page("/" + "long-path-" * 12)
page("/a,b")
page("/-bad-")
# Link forms, fragments, canonical attributes, tags, a search form, a base.
page("/k", body=html("<title>T</title>", "<a href=\"/x?utm_source=m\">t</a><a href=\"/x?gclid=1\">g</a>"
                     "<a href=\"/caf\u00e9\">c</a><a href=\"/a b\">w</a><a href=\"/#!/shop\">h</a>"
                     "<a href=#nope>f</a><a href=#top>t</a><p id=here>x</p><a href=#here>h</a>"))
page("/c-attrs", body=html("<link rel=canonical href=\"https://farm.test/c-attrs#top\" hreflang=en id=c><title>T</title>"),
     headers=[["link", "<https://farm.test/c-attrs>; rel=canonical; type=\"text/html\""]])
page("/t-ga", body=html("<title>T</title><script>gtag('config', 'G-AB12CD34');\ngtag('config', 'UA-1234567-1');"
                        "</script>"))
page("/t-gtm", body=html("<title>T</title><script src=\"https://www.googletagmanager.com/gtm.js?id=GTM-AB12CD\">"
                         "</script><script src=\"https://www.googletagmanager.com/gtm.js?id=GTM-AB12CD\"></script>"))
page("/f-search", body=html("<title>T</title>", "<form action=/search><input name=q></form>"))
page("/b/base", body=html("<base href=\"/\"><title>T</title>"))


robots = ("\ufeffUser-agent: *\nDisallow: /private/\nCrawl-delay: 10\nDisalow: /typo\n\n"
          "User-agent: Googlebot\nDisallow: /gb-only/\n")
site = {
    "start": S + "/",
    "now": "2025-06-15T00:00:00Z",
    "settings": {"robots_txt": robots, "robots_status": "200", "user_agent": "VekraBot/1.0", "links_done": "1",
                 "robots_url": S + "/robots.txt"},
    "pages": pages, "links": links, "states": states, "probes": probes,
    # Variants: settings set ("" removes), tables emptied.
    "variants": {
        "full": {},
        "no_headers": {"empty": ["headers"]},
        "no_robots_txt": {"settings": {"robots_txt": None, "robots_status": None}},
        "robots_503": {"settings": {"robots_status": "503", "robots_txt": "unavailable: 503"}},
        "robots_429": {"settings": {"robots_status": "429", "robots_txt": "unavailable: 429"}},
        "robots_failed": {"settings": {"robots_status": "failed: connection refused", "robots_txt": "unavailable: failed"}},
        "import_without_meta_robots": {"settings": {"mode": "import", "source_fields": "[\"url\", \"title\"]"}},
        "import_with_meta_robots": {"settings": {"mode": "import", "source_fields": "[\"url\", \"meta robots\"]"}},
        "partial_graph": {"settings": {"links_done": None}},
    },
}
here = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(here, "site.json"), "w", encoding="utf-8") as f:
    f.write(json.dumps(site, indent=1, ensure_ascii=False) + "\n")
