// The page audit on a real headless Chromium (skipped when none is
// installed), one small loopback page per finding kind. The browser is
// confined to the farm: its names map to loopback, every other name
// resolves nowhere and a dead proxy catches the rest.
#include <gtest/gtest.h>

#include <chrono>

#include "core/json.h"
#include "core/sync.h"
#include "tests/support/test_env.h"
#include "vekra_audit/vekra_audit.h"
#include "vekra_browser/test_browser.h"

namespace farm = vekra_test::farm;
namespace drv = vekra_browser::driver;
using core::Json;

namespace {

farm::FarmOptions no_nginx() {
  farm::FarmOptions o;
  o.nginx = false;
  return o;
}

std::string html(const std::string& body, const std::string& head = "") {
  return "<!DOCTYPE html><html lang=en><head><meta charset=utf-8><title>t</title>" + head + "</head><body>" + body +
         "</body></html>";
}
const std::string VIEWPORT = "<meta name=viewport content=\"width=device-width\">";

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int k = 0; k < n; ++k) out += s;
  return out;
}

class AuditPage : public ::testing::Test {
 protected:
  void SetUp() override {
    VEKRA_NEED_BROWSER();
    f = std::make_unique<farm::Farm>(vekra_test::fresh_dir("audit-farm"), no_nginx());
    driver = std::make_unique<drv::Driver>(loop, vekra_browser::testing::confined(*f));
    ctx = loop.run(driver->new_context({}));
  }
  void TearDown() override {
    ctx.reset();
    if (driver) driver->close();
    driver.reset();
  }
  // Serves `body` at `path` and opens it in a fresh page.
  std::unique_ptr<drv::Page> open(const std::string& path, const std::string& body) {
    f->server().on(path, farm::handlers::status(200, body, {{"Content-Type", "text/html; charset=utf-8"}}));
    auto page = loop.run(ctx->new_page());
    loop.run(page->goto_(f->server_url("site.test", path), 20000));
    return page;
  }
  Json audit(const std::string& path, const std::string& body, const std::optional<std::string>& axe = std::nullopt) {
    auto page = open(path, body);
    Json doc = loop.run(vekra_audit::audit_page(loop, *page, axe));
    loop.run(page->close());
    return doc;
  }
  Json eval(drv::Page& page, std::string_view script, const std::optional<Json>& arg = std::nullopt) {
    return loop.run(page.evaluate(std::string(script), arg));
  }

  core::Loop loop;
  std::unique_ptr<farm::Farm> f;
  std::unique_ptr<drv::Driver> driver;
  std::unique_ptr<drv::Context> ctx;
};

std::string items(const Json& doc, const std::string& key) {
  return doc.contains(key) ? doc[key]["items"].dump() : "<none>";
}

// An image of w x h shown at 300 x 200: a PNG drawn on a canvas, so its file
// size is exact.
std::string canvas_image(int w, int h) {
  return "<img id=i width=300 height=200><script>var c = document.createElement('canvas'); c.width = " +
         std::to_string(w) + "; c.height = " + std::to_string(h) +
         "; document.getElementById('i').src = c.toDataURL('image/png');</script>";
}

}  // namespace

TEST_F(AuditPage, ProbeFindingsOnePagePerKind) {
  const std::string p39(39, 'x'), p40(40, 'x');
  // A transparent layer over the whole page covers every link under it.
  const std::string cover = "<div style=\"position:fixed;inset:0;z-index:9\"></div>";
  struct Case {
    std::string name, body, key;
    long long n;  // 0: the key is absent
    std::string first;
  } cases[] = {
      {"para39", "<p style=\"text-align:justify\">" + p39 + "</p>", "AC-050", 0, ""},
      {"para40", "<p style=\"text-align:justify\">" + p40 + "</p>", "AC-050", 1, "p \"" + p40 + "\": justified text"},
      {"tight", "<p style=\"font-size:16px;line-height:20px\">" + p40 + "</p>", "AC-050", 1,
       "p \"" + p40 + "\": line height 20px for 16px text"},
      {"caps", "<p class=\"a b c\" style=\"text-transform:uppercase\">" + p40 + "</p>", "AC-054", 1,
       "p.a.b \"" + std::string(40, 'X') + "\": all capitals (text-transform: uppercase)"},
      {"paste", "<input id=q value=v onpaste=\"event.preventDefault()\"><input type=checkbox onpaste=\"return false\">",
       "AC-060", 1, "input#q \"v\": pasting is blocked"},
      {"distorted", canvas_image(300, 210), "IM-009", 1, ""},
      {"nearly", canvas_image(300, 201), "IM-009", 0, ""},
      {"tabindex", "<button tabindex=3 style=\"cursor:pointer\">Go</button>", "AC-065", 1,
       "button \"Go\": tabindex=3 puts it ahead of the page order"},
      {"invisible", "<button style=\"opacity:0;width:40px;height:20px\">Buy</button>", "TE-047", 1,
       "button \"Buy\": not visible (40x20 px, opacity 0)"},
      {"cursor", "<button>Buy</button>", "TE-047~", 1, "button \"Buy\": cursor is default, not pointer"},
      {"covered", "<a href=/x>one</a>" + cover, "TE-049", 1, "a \"one\" is covered by an invisible div"},
      {"capped", repeat("<a href=/x style=\"display:block\">l</a>", 160) + cover, "TE-049", 150, ""},
      {"reversed", "<div id=row style=\"display:flex;flex-direction:row-reverse\"><span>a</span><span>b</span></div>",
       "AC-068", 1, "div#row \"a b\": flex-direction row-reverse shows children in another order than the HTML"},
      {"live", "<div aria-live=assertive><span>saved</span></div>", "AC-052", 1, ""},
  };
  for (const auto& c : cases) {
    Json doc = audit("/" + c.name, html(c.body));
    SCOPED_TRACE(c.name + " " + vekra_audit::dumps(doc));
    EXPECT_FALSE(doc.contains("error"));
    if (c.n == 0) {
      EXPECT_FALSE(doc.contains(c.key));
      continue;
    }
    ASSERT_TRUE(doc.contains(c.key));
    EXPECT_EQ(doc[c.key]["n"], c.n);
    if (!c.first.empty()) {
      EXPECT_EQ(doc[c.key]["items"][0], c.first);
    }
  }
}

TEST_F(AuditPage, NarrowWindowAndSmallText) {
  // WIDE on its own: a box of 321 px in a 320 px window is not reported, one
  // of 322 px is.
  for (int width : {321, 322}) {
    auto page = open("/wide" + std::to_string(width),
                     html("<div id=w style=\"width:" + std::to_string(width) + "px;height:10px\">w</div>",
                          "<style>body{margin:0}</style>"));
    loop.run(page->set_viewport_size(320, 640));
    eval(*page, vekra_audit::COMMON);
    Json w = eval(*page, vekra_audit::WIDE, Json(320));
    if (width == 321) {
      EXPECT_TRUE(w.is_null()) << w.dump();
    } else {
      EXPECT_EQ(w, (Json{{"width", 322}, {"culprit", "div#w \"w\""}, {"locked", false}}));
    }
    loop.run(page->close());
  }
  // Images are media, left out as the rule says: a page wide only by a
  // 600 px image, bare, in a link or in a figure with a caption, is not
  // reported; a wide box beside one is, by its own name.
  const std::string wide_img = "<img alt=Accounts style=\"width:600px;height:40px\" src=\"data:image/gif;base64,"
                               "R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw==\">";
  const struct {
    std::string name, body, want;
  } images[] = {
      {"bare", "<p>" + wide_img + "</p>", ""},
      {"linked", "<p><a href=/big>" + wide_img + "</a></p>", ""},
      {"figure", "<div class=figure><div class=mediaobject>" + wide_img + "</div><p>Figure 1. Accounts</p></div>", ""},
      {"beside-a-wide-box", wide_img + "<div id=w style=\"width:500px\">wide</div>",
       R"j(["at 320 px wide the page is 608 px wide and scrolls sideways (div#w \"wide\" sticks out)"])j"},
  };
  for (const auto& c : images) {
    SCOPED_TRACE(c.name);
    Json doc = audit("/img-" + c.name, html(c.body, VIEWPORT));
    EXPECT_FALSE(doc.contains("error")) << vekra_audit::dumps(doc);
    if (c.want.empty()) EXPECT_FALSE(doc.contains("HT-016")) << vekra_audit::dumps(doc);
    else EXPECT_EQ(items(doc, "HT-016"), c.want);
  }
  // Through the whole audit: the 320 px text, small text only with a
  // viewport tag, two-letter texts never judged; the viewport is put back.
  const std::string body = "<div id=w style=\"width:500px\">wide</div><p style=\"font-size:11.5px\">tiny text</p>"
                           "<span style=\"font-size:8px\">ab</span>";
  Json doc = audit("/small", html(body, VIEWPORT));
  EXPECT_EQ(items(doc, "HT-016"), R"j(["at 320 px wide the page is 508 px wide and scrolls sideways (div#w \"wide\" sticks out)"])j");
  EXPECT_EQ(items(doc, "MO-001"), R"j(["p \"tiny text\": 11.5 px text"])j");
  Json bare = audit("/bare", html(body));
  EXPECT_FALSE(bare.contains("MO-001"));
  auto page = open("/after", html(body, VIEWPORT));
  loop.run(vekra_audit::audit_page(loop, *page, std::nullopt, {1000, 700}));
  EXPECT_EQ(eval(*page, "[innerWidth, innerHeight]"), Json::parse("[1000,700]"));
  loop.run(page->close());
}

TEST_F(AuditPage, KeyboardWalkFindsARingAndStopsAtSixtyPresses) {
  // Three links pass the focus round among themselves; Escape does not help.
  const std::string ring =
      "<a id=a1 href=#1>one</a><a id=a2 href=#2>two</a><a id=a3 href=#3>three</a>"
      "<button>b1</button><button>b2</button><script>"
      "var ids = ['a1', 'a2', 'a3'];"
      "ids.forEach(function (id, k) { document.getElementById(id).addEventListener('keydown', function (e) {"
      "  if (e.key === 'Tab') { e.preventDefault(); document.getElementById(ids[(k + 1) % 3]).focus(); } }); });"
      "</script>";
  Json doc = audit("/ring", html(ring));
  EXPECT_EQ(items(doc, "AC-062"),
            R"j(["the keyboard focus goes round a#a1 \"one\", a#a2 \"two\", a#a3 \"three\" and never leaves)j"
            R"j( (the other 2 controls are never reached); Escape does not free it"])j");
  EXPECT_EQ(doc["tab_reached"], 3);
  EXPECT_EQ(doc["tabbable"], 5);

  Json many = audit("/many", html(repeat("<a href=/x style=\"outline:none\">l</a> ", 100)));
  EXPECT_EQ(many["tab_reached"], 60);
  EXPECT_FALSE(many.contains("AC-062"));
  ASSERT_TRUE(many.contains("AC-053"));
  // Sixty elements of one name: the repeats go, the count of elements stays.
  EXPECT_EQ(many["AC-053"], (Json{{"n", 60}, {"items", {"a \"l\": no visible change when it has the keyboard focus"}}}));

  Json none = audit("/none", html("<p>nothing to tab to</p>"));
  EXPECT_EQ(none["tabbable"], 0);
  EXPECT_FALSE(none.contains("tab_reached"));
}

TEST_F(AuditPage, DialogsOpenedThroughTheirTriggers) {
  // The dialog takes the focus, but Tab walks out of it.
  const std::string leaky =
      "<button id=t aria-haspopup=dialog onclick=\"var d = document.getElementById('d'); d.hidden = false;"
      " document.getElementById('in').focus()\">Open</button>"
      "<div id=d role=dialog aria-modal=true hidden><button id=in>Inside</button></div>" +
      repeat("<a href=/x>after</a>", 20);
  // The dialog opens, the focus stays on the trigger.
  const std::string behind =
      "<button id=t aria-haspopup=dialog onclick=\"document.getElementById('d').hidden = false\">Open</button>"
      "<div id=d role=dialog aria-modal=true hidden><button>Inside</button></div>";
  // Escape closes the dialog and drops the focus on the body.
  const std::string lost =
      "<button id=t aria-haspopup=dialog onclick=\"var d = document.getElementById('d'); d.hidden = false;"
      " document.getElementById('in').focus()\">Open</button>"
      "<div id=d role=dialog aria-modal=true hidden><button id=in>Inside</button></div><script>"
      "document.addEventListener('keydown', function (e) {"
      "  if (e.key === 'Tab' && document.activeElement.id === 'in') e.preventDefault();"
      "  if (e.key === 'Escape') { document.activeElement.blur(); document.getElementById('d').hidden = true; } });"
      "</script>";
  // The first trigger shrinks to nothing once marked, so it cannot be
  // clicked; the second is tested all the same.
  const std::string stuck =
      "<button id=s aria-haspopup=dialog>Stuck</button>" + behind +
      "<script>new MutationObserver(function () { var s = document.getElementById('s');"
      " if (s.hasAttribute('data-vekra-trigger')) s.style.display = 'none'; })"
      ".observe(document.getElementById('s'), {attributes: true});</script>";
  struct Case {
    std::string name, body, want;
  } cases[] = {
      {"leaky", leaky, R"j(["div#d \"Inside\": Tab moves the focus out of the open dialog"])j"},
      {"behind", behind, R"j(["button#t \"Open\" opens div#d \"Inside\", but the focus stays behind it"])j"},
      {"lost", lost,
       R"j(["div#d \"Inside\": when it closes, the focus is lost (sent to the top of the page) instead of back to button#t \"Open\""])j"},
      {"stuck", stuck, R"j(["button#t \"Open\" opens div#d \"Inside\", but the focus stays behind it"])j"},
  };
  for (const auto& c : cases) {
    Json doc = audit("/" + c.name, html(c.body));
    EXPECT_EQ(items(doc, "AC-057"), c.want) << c.name << " " << vekra_audit::dumps(doc);
    EXPECT_FALSE(doc.contains("error")) << c.name;
  }
}

TEST_F(AuditPage, TheEngineKeysAndAFailedProbe) {
  const std::string page = html("<main><h1>Title</h1><p>text</p></main>");
  Json without = audit("/plain", page);
  EXPECT_TRUE(without["axe"].is_null());
  EXPECT_FALSE(without.contains("axe_version"));
  EXPECT_FALSE(without.contains("axe_rules"));
  EXPECT_EQ(without["v"], 1);

  // PROBES fails on its first query: the document keeps what came before.
  const std::string broken = html(
      "<p>x</p><script>var q = Document.prototype.querySelectorAll;"
      "Document.prototype.querySelectorAll = function (s) { if (s === 'p') throw new Error('no paragraphs here');"
      " return q.call(this, s); };</script>");
  Json failed = audit("/broken", broken);
  std::vector<std::string> keys;
  for (auto it = failed.begin(); it != failed.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"v", "axe", "error"}));
  EXPECT_TRUE(failed["error"].get<std::string>().starts_with("Error: ")) << failed["error"];
  EXPECT_NE(failed["error"].get<std::string>().find("no paragraphs here"), std::string::npos);

  auto axe = vekra_audit::axe_source();
  if (!axe) GTEST_SKIP() << "axe-core not installed (scripts/deps runs npm ci)";
  Json clean = audit("/clean", page, axe);
  EXPECT_EQ(clean["axe"], Json::object()) << vekra_audit::dumps(clean);
  EXPECT_EQ(clean["axe_version"], "4.14.1");
  ASSERT_EQ(clean["axe_rules"].size(), 16u);
  EXPECT_EQ(clean["axe_rules"][0], "color-contrast");
  Json grey = audit("/grey", html("<main><h1>Title</h1><p style=\"color:#bbb;background:#fff\">faint</p></main>"), axe);
  ASSERT_TRUE(grey["axe"].contains("color-contrast")) << vekra_audit::dumps(grey);
  EXPECT_EQ(grey["axe"]["color-contrast"]["n"], 1);
  EXPECT_TRUE(grey["axe"]["color-contrast"]["items"][0].get<std::string>().starts_with("p: ")) << grey["axe"];
  Json failed_too = audit("/broken2", broken, axe);
  keys.clear();
  for (auto it = failed_too.begin(); it != failed_too.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"v", "axe", "axe_version", "axe_rules", "error"}));
}

// The engine's script goes into each frame under a deadline of its own: a
// frame that never finishes taking it is passed over once the deadline is
// up, and the other frames still get it. The script is a stand-in for the
// engine: in the frame of another site (a process of its own) it waits on a
// synchronous request the server never answers; everywhere else it defines
// an engine that finds nothing.
TEST_F(AuditPage, AFrameThatNeverTakesTheEngineIsPassedOverAtItsDeadline) {
  f->server().on("/never", farm::handlers::stall("", 10));
  f->server().on("/stuck", farm::handlers::status(200, html("<p>stuck frame</p>"),
                                                  {{"Content-Type", "text/html; charset=utf-8"}}));
  f->server().on("/fine", farm::handlers::status(200, html("<p>fine frame</p>"),
                                                 {{"Content-Type", "text/html; charset=utf-8"}}));
  const std::string engine =
      "if (location.pathname === '/stuck') {"
      " var x = new XMLHttpRequest(); x.open('GET', '/never', false); x.send(); }"
      "window.axe = {version: 'stand-in', run: function () { return Promise.resolve({violations: []}); }};";
  // Frames are not tabbable here, so the keyboard walk never sends a key to
  // the stuck frame's process.
  auto page = open("/framed", html("<main><h1>Framed</h1><iframe tabindex=-1 src=\"" +
                                   f->server_url("other.test", "/stuck") +
                                   "\"></iframe><iframe tabindex=-1 src=\"/fine\"></iframe></main>"));
  // The two frames found by their addresses: the other site's frame has a
  // process of its own and may be attached before or after the page's own.
  const auto frames = page->frames();
  ASSERT_EQ(frames.size(), 3u);
  const auto frame_at = [&](std::string_view path) {
    for (const auto& fr : frames)
      if (fr.url.ends_with(path)) return fr;
    ADD_FAILURE() << "no frame at " << path;
    return frames[0];
  };
  const auto stuck = frame_at("/stuck"), fine = frame_at("/fine");
  ASSERT_NE(stuck.id, fine.id);

  // Bounded well under the driver's own 30 s limit on a browser call, which
  // would end the frame's wait too: only the frame's deadline gets the audit
  // through in time.
  Json doc;
  auto audit = [&]() -> core::Task<void> { doc = co_await vekra_audit::audit_page(loop, *page, engine); };
  auto bounded = [&]() -> core::Task<void> {
    core::Deadline dl(loop, vekra_audit::FRAME_S + 15);
    co_await dl.run(audit());
  };
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_NO_THROW(loop.run(bounded())) << "the audit still waited on the stuck frame 15 s after its deadline";
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

  EXPECT_FALSE(doc.contains("error")) << vekra_audit::dumps(doc);
  EXPECT_EQ(doc["axe"], Json::object());
  EXPECT_EQ(doc["axe_version"], "stand-in");
  // The stuck frame really asked and waited: the audit sat out its deadline
  // (a frame whose script fails at once would not have made it wait).
  EXPECT_EQ(f->server().hits("/never"), 1);
  EXPECT_GE(took, vekra_audit::FRAME_S - 0.5);
  EXPECT_EQ(eval(*page, "() => typeof window.axe"), "object");
  EXPECT_EQ(loop.run(page->evaluate_in(fine.id, "() => window.axe && window.axe.version")), "stand-in");
  loop.run(page->close());
}
