#!/usr/bin/env node
// Walks every screen of the recorded crawls in chromium with the fake shell
// (tests/ui/browser/screens.js: the screens, the dashboard editor, a live crawl,
// the crawl tools, Settings on its own recorded rows, and every screen with the
// engine failing) and writes scripts/ui_lang_seen.json: each text a screen
// showed or showed for a moment (text nodes and the placeholder, title and
// aria-label values), with its numbers, hosts, URLs, dates, times, paths and the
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

// What the page showed for a moment since the last call: a watcher (installed on the first call)
// keeps every text added or changed and every placeholder, title and aria-label written, so toasts,
// progress lines, busy and failure states that pass before a screen settles are read too.
function passing() {
  const DATA = 'script, style, svg, pre, code, textarea, [contenteditable], table[data-grid] td, .kmono, [translate="no"], .notranslate';
  const ATTRS = ['placeholder', 'title', 'aria-label'];
  if (!window.__vekraPassing) {
    const rec = window.__vekraPassing = { list: [], seen: new Set() };
    const where = (el) => {
      const c = el.closest('[data-i18n]');
      const a = el.closest('button, [role="button"], [role="menuitem"]');
      return [!!a && !a.closest('nav, [role="tablist"], [role="navigation"], [data-sec]'), c ? c.getAttribute('data-i18n') : ''];
    };
    const put = (v, el, attr) => {
      if (!v || !v.trim() || !el || el.closest(DATA)) return;
      const e = attr ? [v, false, ''] : [v, ...where(el)];
      const k = JSON.stringify(e);
      if (rec.seen.has(k) || rec.seen.size > 200000) return;
      rec.seen.add(k);
      rec.list.push(e);
    };
    const node = (n) => {
      if (n.nodeType === 3) { put(n.nodeValue, n.parentElement); return; }
      if (n.nodeType !== 1 || n.closest(DATA)) return;
      const tw = document.createTreeWalker(n, NodeFilter.SHOW_TEXT);
      for (let t = tw.nextNode(); t; t = tw.nextNode()) put(t.nodeValue, t.parentElement);
      for (const el of [n, ...n.querySelectorAll('[placeholder], [title], [aria-label]')]) for (const a of ATTRS) if (el.hasAttribute(a)) put(el.getAttribute(a), el, a);
    };
    new MutationObserver((list) => {
      for (const m of list) {
        if (m.type === 'characterData') node(m.target);
        else if (m.type === 'attributes') put(m.target.getAttribute(m.attributeName), m.target, m.attributeName);
        else m.addedNodes.forEach(node);
      }
    }).observe(document.documentElement, { subtree: true, childList: true, characterData: true, attributes: true, attributeFilter: ATTRS });
  }
  const out = window.__vekraPassing.list;
  window.__vekraPassing.list = [];
  return out;
}

// What the engine answers every call with on the walk of failures.
const FAILURE = 'the stand-in engine failed on purpose';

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
  // The failure every engine call answers on the failing walk: what the engine says stands as a name.
  const names = [...recordedNames(), FAILURE, FAILURE[0].toUpperCase() + FAILURE.slice(1)].sort((a, b) => b.length - a.length);
  const crawled = crawledTexts();
  const texts = new Map(); // pattern -> { action, plain, ctx:Set }
  const B = await h.open();
  let screensSeen = 0;
  try {
    // A Mac's wording is the source the other systems' wording is made from.
    const t = await screens.booted(B, { width: 1440, height: 900, ua: 'mac' });
    const take = (list) => {
      for (let [raw, action, ctx] of list) {
        if (crawled.has(raw.replace(/\s+/g, ' ').trim())) continue;
        // A call the recordings do not answer fails as any engine call can: its failure is a name.
        raw = raw.replace(/no recorded answer for (?:store [\w-]+ [\w-]+|[\w-]+(?: [^\s,;()·]*[^\s.,;()·])?)/g, FAILURE);
        const p = toPattern(raw, names);
        if (!/[A-Za-z]{2}/.test(p.replace(/\{[a-z0-9]+\}/g, ''))) continue;
        const e = texts.get(p) || { action: false, plain: false, ctx: new Set() };
        if (action) e.action = true; else e.plain = true;
        if (ctx) e.ctx.add(ctx);
        texts.set(p, e);
      }
    };
    const visit = async () => { screensSeen++; take(await t.page.evaluate(shown)); take(await t.page.evaluate(passing)); };
    await screens.walk(t, visit);
    await screens.walkStates(t, visit);
    await t.context.close();
    const visitOn = async (name, other) => { screensSeen++; take(await other.page.evaluate(shown)); take(await other.page.evaluate(passing)); };
    await screens.walkLive(B, visitOn, { ua: 'mac' });
    await screens.walkTools(B, visitOn, { ua: 'mac' });
    await screens.walkFailing(B, visitOn, { ua: 'mac', error: FAILURE });
    await screens.walkSettings(B, visitOn, { ua: 'mac' });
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
