#!/usr/bin/env python3
"""Writes the farm site pages of the markup outline fixture (testdata/farm/).

https://shop.test/ redirects to /home, whose icon robots.txt keeps from
Googlebot-Image; the other pages each carry a few deliberate markup faults.
farm.json adds the redirect, the icon and other responses, response headers
and rendered copies. After changing either, rerun the farm test with
VEKRA_REBASELINE=1 and review farm_expected.json."""
import os
OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "farm")
VP = '<meta name="viewport" content="width=device-width, initial-scale=1">\n'
TEXT = "<p>Hand thrown mugs, bowls and plates from our pottery by the harbour, glazed in small batches.</p>\n"

def page(title, body="", head_extra="", viewport=VP, html_attrs=' lang="en"', doctype="<!DOCTYPE html>\n"):
    return ("%s<html%s>\n<head>\n<meta charset=\"utf-8\">\n<title>%s</title>\n%s%s</head>\n<body>\n<h1>%s</h1>\n%s%s</body>\n</html>\n"
            % (doctype, html_attrs, title, viewport, head_extra, title, TEXT, body))

pages = {}
pages["home"] = page("Harbour Pottery", head_extra=
    '<link rel="icon" href="https://cdn.other.test/icon.png">\n'
    '<link rel="shortcut icon" href="/icons/site.png">\n'
    '<link rel="mask-icon" href="/icons/missing.svg">\n')
pages["clean"] = page("Clean page", body="<ul><li>Mugs</li><!-- more --> <li>Bowls</li></ul>\n"
                      "<table><tr><th>Item</th><th>Price</th></tr><tr><td>Mug</td><td>12</td></tr></table>\n")
pages["noscript-img"] = ("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n" + VP +
    "<noscript><img src=\"/px.gif\" alt=\"\"><iframe src=\"/frame\"></iframe></noscript>\n"
    "<title>Tracking pixel in the head</title>\n<meta name=\"description\" content=\"A pixel before the title\">\n"
    "<link rel=\"canonical\" href=\"https://shop.test/noscript-img\">\n</head>\n<body>\n" + TEXT + "</body>\n</html>\n")
pages["head-break"] = ("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n" + VP +
    "<div>Sale now on</div>\n<title>Head ended by a div</title>\n"
    "<meta name=\"robots\" content=\"noindex, nofollow\">\n</head>\n<body>\n" + TEXT + "</body>\n</html>\n")
pages["robots-mix"] = page("Nofollow in the meta, follow in the header", head_extra='<meta name="robots" content="nofollow">\n')
pages["quirks"] = page("HTML 4.01 transitional", html_attrs=' lang=" english us"', doctype='<!DOCTYPE HTML PUBLIC "-//W3C//DTD HTML 4.01 Transitional//EN">\n')
pages["limited"] = page("XHTML transitional", html_attrs=' lang="en" xml:lang="de"', doctype='<!DOCTYPE html PUBLIC "-//W3C//DTD XHTML 1.0 Transitional//EN" '
                        '"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd">\n')
pages["no-doctype"] = page("No doctype and no language", html_attrs="", doctype="")
pages["text-first"] = page("Text before everything", doctype="Warning: stray output\n<!DOCTYPE html>\n")
pages["zoom"] = page("No zoom", viewport='<meta name="viewport" content="width=device-width, initial-scale=1, '
                     'maximum-scale=1, user-scalable=NO">\n')
pages["viewports"] = page("Two viewports", viewport=
    '<meta name="viewport" content="width=1024PX; initial-scale=0.5; maximum-scale=3; minimum-scale=1">\n'
    '<meta name="VIEWPORT" content="width=device-width">\n')
pages["no-viewport"] = page("No viewport", viewport="")
pages["no-viewport-noindex"] = page("No viewport, not indexable", viewport="", head_extra='<meta name="robots" content="noindex">\n')
pages["vp-nowidth"] = page("Viewport without a width", viewport='<meta name="viewport" content="Width = device-width, initial-scale=2">\n')
pages["vp-empty"] = page("Empty viewport", viewport='<meta name="viewport" content="">\n')
pages["lists"] = page("Broken lists", body='<div><li>Loose item</li><li>Another</li></div>\n<div role="list"><li>Fine</li></div>\n'
                      '<ul role="tablist"><div>Tabs</div></ul>\n<ol><li>One</li><div>Stray</div></ol>\n<ul><li>A</li>stray text</ul>\n')
pages["tables"] = page("Tables", body=
    '<table><tr><th id="h1">Size</th><td headers="h1 h9">Large</td></tr></table>\n'
    '<table><tr><th>Only</th><th>Headers</th></tr></table>\n'
    '<table role="presentation"><tr><th>Layout</th></tr></table>\n'
    '<table>' + "".join("<tr><td>r%d</td><td>a</td><td>b</td><td>c</td></tr>" % i for i in range(5)) + '</table>\n')
pages["old"] = ("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n" + VP +
    "<title>Old markup</title>\n</head>\n<body aria-hidden=\"true\">\n<center><font color=\"red\">Welcome</font></center>\n"
    "<blink>New!</blink><blink>Hot!</blink>\n<marquee>Sale</marquee>\n<center>Bye</center>\n" + TEXT + "</body>\n</html>\n")
pages["frameset"] = ("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n" + VP +
    "<title>Frames</title>\n</head>\n<frameset cols=\"50%,50%\"><frame src=\"/left\"><frame src=\"/right\">"
    "<noframes>Your browser does not do frames.</noframes></frameset>\n</html>\n")
pages["iframe-only"] = ("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n" + VP +
    "<title>Only an iframe</title>\n</head>\n<body>\n<iframe src=\"https://other.test/ad\"></iframe>\n"
    "<iframe src=\"/track\" width=\"1px\" height=\"1\"></iframe>\n<iframe src=\"/hidden\" style=\"Display : None\"></iframe>\n"
    "<iframe src=\"https://www.shop.test/catalogue/" + "x" * 90 + "\"></iframe>\n</body>\n</html>\n")
pages["iframe-rendered"] = ("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n" + VP +
    "<title>An iframe, rendered</title>\n</head>\n<body>\n<div id=\"app\"></div>\n</body>\n</html>\n")
pages["no-head"] = ("<!DOCTYPE html>\n<html lang=\"en\">\n<p>Welcome</p>\n<title>No head tag</title>\n"
    "<meta name=\"description\" content=\"Described in the body\">\n" + TEXT + "</html>\n")
pages["amp"] = ("<!DOCTYPE html>\n<html \u26a1 lang=\"en\">\n<meta charset=\"utf-8\">\n"
    "<meta name=\"viewport\" content=\"width=device-width, minimum-scale=1, initial-scale=1\">\n"
    "<title>AMP page</title>\n<body>\n" + TEXT + "</body>\n</html>\n")
pages["empty-src"] = page("Empty sources", body='<img src="" alt="x"><script src="  "></script><img src="/mug.jpg" alt="Mug"><video src=""></video>\n')
os.makedirs(OUT, exist_ok=True)
for name, html in pages.items():
    open(os.path.join(OUT, name + ".html"), "w", encoding="utf-8").write(html)
print(len(pages))
