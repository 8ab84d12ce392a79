#!/usr/bin/env python3
"""Writes the farm site pages of the page signals fixture (testdata/farm/).

Each page carries deliberate faults; after changing it, rerun the farm test
with VEKRA_REBASELINE=1 and review farm_expected.json."""
import json, os
OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "farm")
BASE = "https://farm.test"
SIMPLE = ("We grow fresh food on our small farm by the river. The hens lay eggs each day and we sell them at the gate. "
          "Kids can feed the goats on a Sunday. Our bees make honey in the old apple trees. "
          "You can pick your own berries in June and July. We use no sprays on the fields. "
          "The shop is open from nine to five and we take cards. Come and see the new lambs in spring. ")
HARD = ("Agricultural sustainability necessitates comprehensive consideration of interdependent environmental, "
        "economic and sociological determinants, particularly regarding intergenerational resource availability "
        "and biodiversity conservation across heterogeneous landscapes. ")
MEDIUM = ("Seasonal vegetables need careful planning and steady work. Growers rotate the crops to protect the soil. "
          "Summer weather can be difficult, so irrigation matters a lot. Experienced farmers understand these problems well. ")

def words_of(text, n):
    w = []
    while len(w) < n:
        w += text.split()
    out = " ".join(w[:n])
    return out if out.endswith(".") else out + "."

def paras(text, n, per=80):
    ws = words_of(text, n).split()
    return "".join("<p>" + " ".join(ws[i:i+per]) + "</p>\n" for i in range(0, len(ws), per))

def head(path, title="Fresh eggs and honey from River Farm", desc=None, og=True, card=True, extra=""):
    url = BASE + path
    h = ""
    if title is not None:
        h += "<title>%s</title>\n" % title
    if desc is None:
        desc = "River Farm sells fresh eggs, honey and seasonal vegetables at the farm gate and the Saturday market."
    if desc is not False:
        h += '<meta name="description" content="%s">\n' % desc
    if og:
        h += ('<meta property="og:title" content="River Farm">\n<meta property="og:type" content="website">\n'
              '<meta property="og:image" content="%s/img/farm.jpg">\n<meta property="og:url" content="%s">\n'
              '<meta property="og:description" content="Fresh food from the farm">\n') % (BASE, url)
    if card:
        h += '<meta name="twitter:card" content="summary">\n'
    return h + extra

def page(head_html, body, lang="en"):
    la = ' lang="%s"' % lang if lang else ""
    return "<!doctype html>\n<html%s>\n<head>\n<meta charset=\"utf-8\">\n%s</head>\n<body>\n%s</body>\n</html>\n" % (la, head_html, body)

STD_BODY = lambda h1="River Farm shop and market days": (
    "<header><nav><a href=\"/\">Home</a> <a href=\"/about\">About</a></nav></header>\n<main>\n<h1>%s</h1>\n<h2>What we grow</h2>\n%s<h2>Visit us</h2>\n%s</main>\n<footer><p>River Farm, Mill Lane</p></footer>\n"
    % (h1, paras(SIMPLE, 150), paras(SIMPLE, 120)))

pages = {}
pages["index"] = page(head("/"), STD_BODY() + '<img src="/img/farm.jpg" alt="The farm house by the river">\n')
pages["about"] = page(head("/about", title=None, desc=False), STD_BODY("About River Farm and the family"))
pages["contact"] = page(head("/contact", title="", desc=""), STD_BODY("Contact the farm shop team"))
pages["long-title"] = page(head("/long-title", title="Free range eggs, raw honey and vegetables from River Farm UK!", 
                                desc="Our hens roam the orchard all day, our bees work the apple blossom and the river meadows, and every box of eggs is packed by hand at the farm gate each day."),
                           STD_BODY("Free range eggs from happy hens"))
pages["short"] = page(head("/short", title="Honey from River Farm's bees!", desc="Raw honey from our own bees, sold by the jar at the farm shop."),
                      "<main><h1>Raw honey from our hives</h1><h2>Jars</h2>%s</main>\n" % paras(SIMPLE, 120))
pages["two-titles"] = page(head("/two-titles", extra='<title>Second title</title>\n<meta name="description" content="">\n<meta name="robots" content="noindex">\n'),
                           STD_BODY("Archive of farm news and notes"))
pages["no-h1"] = page(head("/no-h1"), "<main><h2>Our goats</h2>%s<img src=\"/img/goat.jpg\">\n<img src=\"/img/kid.jpg\" alt=\"%s\">\n</main>\n"
                      % (paras(SIMPLE, 260), "A young goat standing on a bale of straw in the barn while the morning sun comes in through the open door behind"))
pages["empty-h1"] = page(head("/empty-h1"), "<main><h1></h1><h2></h2><h2>%s</h2>%s</main>\n"
                         % ("How we look after the soil, the hedges and the ponds on every part of the farm", paras(SIMPLE, 260)))
pages["long-h1"] = page(head("/long-h1"), STD_BODY("Everything you need to know about buying fresh eggs and honey directly from our farm"))
pages["eggs"] = page(head("/eggs", title="Fresh eggs from River Farm hens", desc="Boxes of six or twelve fresh eggs, laid by our free range hens and packed the same day."), STD_BODY("Eggs"))
pages["logo"] = page(head("/logo", title="Pick your own berries | River Farm"),
                     "<header><h1><img src=\"/img/logo.png\" alt=\"River Farm\"></h1></header>\n<main><h1>Pick your own berries</h1><h2>When</h2>%s</main>\n" % paras(SIMPLE, 260))
pages["essay"] = page(head("/essay"), "<main><h1>Why sustainable farming matters to us</h1>\n%s</main>\n" % paras(HARD, 1200))
pages["seasons"] = page(head("/seasons"), "<main><h1>Growing through the seasons</h1><h2>Rotation</h2>\n%s</main>\n" % paras(MEDIUM, 300))
pages["blank"] = page(head("/blank"), "<div class=\"app\"></div>\n")
pages["lorem"] = page(head("/lorem"), STD_BODY("Our new farm cafe").replace("</main>", "<p>Lorem ipsum dolor sit amet, consectetur adipiscing elit.</p></main>"))
pages["head-break"] = ("<!doctype html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>Farm walks and open days at River Farm</title>\n"
                       "<div class=\"banner\">Open day this Sunday</div>\n"
                       "<meta name=\"description\" content=\"Join a guided walk around the fields, the orchard and the river meadows on our open days.\">\n"
                       + head("/head-break", title=None, desc=False) + "</head>\n<body>\n" + STD_BODY("Farm walks and open days") + "</body>\n</html>\n")
same = "Fresh vegetables every week from River Farm"
pages["same"] = page(head("/same", title=same, desc=same), STD_BODY(same))
pages["stars"] = page(head("/stars", title="\u2605 Best farm shop in the valley \u2605"),
                      STD_BODY("Best farm shop in the valley").replace("<h2>Visit us</h2>", "<h2>Visit us</h2><p>\u2714 Free parking \u2714 Dogs welcome \u2192 open daily!!!</p>"))
pages["social"] = page(head("/social", og=False, card=False,
                            extra='<meta property="og:title" content="River Farm social page with a title that runs on too long for cards">\n'
                                  '<meta property="og:url" content="https://farm.test/">\n'
                                  '<meta name="twitter:title" content="River Farm on social media: follow the hens, the bees and the goats all year">\n'),
                       STD_BODY("Follow River Farm online"))
pages["offers"] = page(head("/offers", title="Spring sale 2024 at River Farm"),
                       STD_BODY("Spring offers at the farm shop").replace("<h2>Visit us</h2>", "<h2>Visit us</h2><p>Offer ends March 5, 2024 while stocks last.</p>"))
pages["ratio"] = page(head("/ratio"), "<main><h1>Farm map</h1><p>Use the map to find the fields.</p></main>\n<script>var map = %s;</script>\n" % json.dumps(["x" * 40] * 300))
pages["tome"] = page(head("/tome"), "<main><h1>The complete River Farm diary</h1><h2>Every day</h2>\n%s</main>\n" % paras(SIMPLE, 5200))
pages["fr"] = page(head("/fr", title="Oeufs frais et miel de la ferme du moulin"),
                   "<main><h1>La ferme du moulin</h1><h2>Nos produits</h2>%s</main>\n" % paras("Nous vendons des oeufs frais et du miel de nos abeilles chaque jour au marché du village. ", 260), lang="fr")
pages["thai"] = page(head("/thai", title="ฟาร์มริมแม่น้ำ ไข่สด และน้ำผึ้งจากฟาร์มของเรา"),
                     "<main><h1>ฟาร์ม</h1><h2>ไข่</h2><p>%s</p></main>\n" % ("เราขายไข่สดและน้ำผึ้งจากฟาร์มของเราทุกวันที่ตลาดในหมู่บ้าน" * 30), lang="th")
os.makedirs(OUT, exist_ok=True)
for name, html in pages.items():
    open(os.path.join(OUT, name + ".html"), "w", encoding="utf-8").write(html)
print(len(pages))
