#!/usr/bin/env node
// Walks every screen of the recorded crawls in chromium with the fake shell
// (tests/ui/browser/screens.js) and writes scripts/ui_lang_seen.json: each text
// a screen showed (text nodes and the placeholder, title and aria-label
// values), with its numbers, hosts, URLs, dates, times, paths and the
// recorded property names turned into placeholders. gen_ui_lang.js merges it
// into the English source list, so the list holds the texts the screens build
// from parts and stays the same without a browser.
//
//   node scripts/collect_ui_texts.js [--out FILE]   (needs `npm ci` in tests/ui and chromium)
'use strict';
const fs = require('fs');
const path = require('path');
const ROOT = path.resolve(__dirname, '..');
const h = require(path.join(ROOT, 'tests/ui/browser/harness'));
const screens = require(path.join(ROOT, 'tests/ui/browser/screens'));
const { toPattern } = require('./ui_lang_source');

// What a screen shows, read in the page: [text, in a button or menu item, context of the nearest data-i18n].
// Data the crawl holds (grid cells, code, source views, typed values) is not interface text.
function shown() {
  const out = [];
  const DATA = 'script, style, svg, pre, code, textarea, [contenteditable], table[data-grid] td, .kmono, [translate="no"], .notranslate';
  const visible = (el) => {
    if (!el || el.closest('[hidden]')) return false;
    const c = getComputedStyle(el);
    return c.display !== 'none' && c.visibility !== 'hidden' && el.getClientRects().length > 0;
  };
  const c0 = (el) => { const c = el.closest('[data-i18n]'); return c ? c.getAttribute('data-i18n') : ''; };
  const where = (el) => {
    // A command: a button or menu item, not a section of a navigation list (those name places).
    const a = el.closest('button, [role="button"], [role="menuitem"]');
    if (a && a.closest('nav, [role="tablist"], [role="navigation"], [data-sec]')) return [false, c0(el)];
    return [!!a, c0(el)];
  };
  const tw = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let n = tw.nextNode(); n; n = tw.nextNode()) {
    const el = n.parentElement;
    if (!n.nodeValue.trim() || !el || el.closest(DATA) || !visible(el)) continue;
    out.push([n.nodeValue, ...where(el)]);
  }
  for (const el of document.body.querySelectorAll('[placeholder], [title], [aria-label]')) {
    if (el.closest(DATA) || !visible(el)) continue;
    for (const a of ['placeholder', 'title', 'aria-label']) { const v = el.getAttribute(a); if (v && v.trim()) out.push([v, false, '']); }
  }
  for (const o of document.body.querySelectorAll('select option')) if (!o.closest(DATA) && visible(o.parentElement)) out.push([o.textContent, false, '']);
  out.push([document.title, false, '']);
  return out;
}

// Names the recorded answers give properties, portfolios and crawls.
function recordedNames() {
  const names = new Set();
  const take = (v) => {
    if (Array.isArray(v)) v.forEach(take);
    else if (v && typeof v === 'object') for (const [k, x] of Object.entries(v)) { if (['name', 'label', 'portfolio', 'title_of'].includes(k) && typeof x === 'string' && x.length > 2) names.add(x); else take(x); }
  };
  take(h.fixture('audit-sites'));
  return [...names].filter((n) => !/^Vekra crawl/.test(n)).sort((a, b) => b.length - a.length);
}

// What the recorded crawls hold of the sites themselves (titles, descriptions, headings, anchors): the site's words, not the program's.
function crawledTexts() {
  const out = new Set();
  const take = (v) => {
    if (typeof v === 'string') out.add(v.replace(/\s+/g, ' ').trim());
    else if (Array.isArray(v)) v.forEach(take);
    else if (v && typeof v === 'object') Object.values(v).forEach(take);
  };
  // The recorded checks' texts stand in for the library's, which the check list holds.
  for (const f of ['crawl-data', 'crawl-data-logs', 'crawl-data-blocked', 'crawl-data-import', 'crawl-data-empty']) { take(h.fixture(f).pages || []); take(h.fixture(f).checks || []); }
  take(h.fixture('page-data'));
  // The recorded crawl's lines: each URL with its title.
  const tr = JSON.parse(fs.readFileSync(path.join(h.UI, 'test/transcripts/crawl.json'), 'utf8'));
  for (const e of tr.events || []) if (typeof e.line === 'string') take(e.line.split('\t'));
  return out;
}

async function main() {
  const argv = process.argv.slice(2);
  if (argv.includes('--help')) { process.stdout.write('usage: node scripts/collect_ui_texts.js [--out FILE]\nWrites the texts the screens show, as placeholder patterns (default scripts/ui_lang_seen.json).\n'); return; }
  const out = argv.includes('--out') ? argv[argv.indexOf('--out') + 1] : path.join(__dirname, 'ui_lang_seen.json');
  const names = recordedNames();
  const crawled = crawledTexts();
  const texts = new Map(); // pattern -> { action, plain, ctx:Set }
  const B = await h.open();
  let screensSeen = 0;
  try {
    // A Mac's wording is the source the other systems' wording is made from.
    const t = await screens.booted(B, { width: 1440, height: 900, ua: 'mac' });
    const take = (list) => {
      for (const [raw, action, ctx] of list) {
        if (crawled.has(raw.replace(/\s+/g, ' ').trim()) || /no recorded answer/.test(raw)) continue;
        const p = toPattern(raw, names);
        if (!/[A-Za-z]{2}/.test(p.replace(/\{[a-z0-9]+\}/g, ''))) continue;
        const e = texts.get(p) || { action: false, plain: false, ctx: new Set() };
        if (action) e.action = true; else e.plain = true;
        if (ctx) e.ctx.add(ctx);
        texts.set(p, e);
      }
    };
    await screens.walk(t, async () => { screensSeen++; take(await t.page.evaluate(shown)); });
    await t.context.close();
    await screens.walkLive(B, async (name, live) => { screensSeen++; take(await live.page.evaluate(shown)); }, { ua: 'mac' });
    await screens.walkTools(B, async (name, tt) => { screensSeen++; take(await tt.page.evaluate(shown)); }, { ua: 'mac' });
  } finally { await B.close(); }
  const all = [...texts.keys()].sort();
  const seen = {
    texts: all,
    // Texts shown both as a command and as plain text: their command form is a key of its own.
    actions: all.filter((k) => texts.get(k).action && texts.get(k).plain && k.split(' ').length <= 3),
    contexts: all.flatMap((k) => [...texts.get(k).ctx].map((c) => k + '@' + c)).sort(),
  };
  fs.writeFileSync(out, JSON.stringify(seen, null, 1) + '\n');
  console.log(`${screensSeen} screens, ${all.length} texts, ${seen.actions.length} command forms, ${seen.contexts.length} context keys: ${path.relative(ROOT, out)}`);
}
main().catch((e) => { console.error(e && e.stack || e); process.exit(1); });
