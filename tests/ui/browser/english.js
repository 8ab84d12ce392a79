'use strict';
// How a browser test tells the interface's own English texts on a screen: the
// source texts of the language tables, exact or as patterns around their
// values, the screen's visible text nodes with their place (heading, control
// or text) leaving out what the crawled site says (grid cells, marked data),
// and the names every language keeps (products, services, protocols).
const fs = require('fs');
const path = require('path');
const h = require('./harness');

const LANG = path.join(h.UI, 'lang');
const I18N = fs.readFileSync(path.join(h.UI, 'i18n.js'), 'utf8');
const SHIPPED = /var SHIPPED = \[([^\]]*)\]/.exec(I18N)[1].split(',').map((c) => c.trim().replace(/'/g, '')).filter(Boolean);
const FOREIGN = SHIPPED.filter((c) => c !== 'en');
const NAMES = { en: 'English', fr: 'Français', de: 'Deutsch', es: 'Español', pt: 'Português (Brasil)', it: 'Italiano', nl: 'Nederlands', pl: 'Polski', tr: 'Türkçe',
  ru: 'Русский', ja: '日本語', ko: '한국어', zh: '中文（简体）', id: 'Bahasa Indonesia', vi: 'Tiếng Việt' };
const read = (f) => JSON.parse(fs.readFileSync(path.join(LANG, f), 'utf8'));

// The English source texts: exact ones, and those with placeholders as patterns, each placeholder
// matching what it stands for as the translation script reads it.
const SOURCE = [...read('en.json'), ...read('checks-en.json')].filter((k) => !/@(action|step|dash|maplayout|info)$/.test(k));
const EXACT = new Set(SOURCE.filter((k) => !/\{[A-Za-z0-9]+\}/.test(k)));
// A name in a shown text holds no separator dot: that keeps "{n} URLs · {name}" from reading a whole translated line as English.
const KINDS = { name: /[^·]*?/.source, path: /\/[^ ,]*/.source, host: /[a-z0-9-]+(?:\.[a-z0-9-]+)+/.source, url: /https?:\/\/[^ ]*/.source,
  // A date holds no quotation mark and no semicolon: "… 4; zgłasza to test „…”" is no "{date} to {date}".
  date: /[^·()“”„";]*?\d[^·()“”„";]*?/.source, time: /\d{1,2}:\d{2}:\d{2}/.source, size: /[\d.,\s\u00a0\u202f\u2019']*\d(?:[.,]\d+)? ?(?:bytes|[KMGT]B)/.source };
// A number as English writes it or as the language re-wrote it.
const NUM = /[\d.,\s\u00a0\u202f\u2019']*\d(?:[.,]\d+)?\s?%?/.source;
const esc = (p) => p.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
const PATTERNS = SOURCE.filter((k) => /\{[A-Za-z0-9]+\}/.test(k)).map((k) => {
  let src = '', last = 0;
  k.replace(/\{([A-Za-z0-9]+)\}/g, (m, name, at) => { src += esc(k.slice(last, at)) + '(?:' + (KINDS[name] || NUM) + ')'; last = at + m.length; return m; });
  return { key: k, re: new RegExp('^' + src + esc(k.slice(last)) + '$') };
});
// A code, a number or an address reads the same in every language.
const CODE = /^[\p{Lu}\d\s.,:;+\-_/%()&|·×#@'"’*=<>!?]+$|^(?:Ctrl|Alt|Shift|⌘|⇧|⌥)\+?\s?\S{0,3}$|^https?:\/\/\S+$|^[a-z0-9-]+(\.[a-z0-9-]+)+$|^\/\S*$/u;
// The source key a shown text still reads as, or null when it is not an English source text.
function englishKey(s) {
  if (!/\p{L}{2}/u.test(s) || CODE.test(s)) return null;
  if (EXACT.has(s)) return s;
  const p = PATTERNS.find((x) => x.re.test(s));
  return p ? p.key : null;
}

// Each visible text node of the screen with its place: heading, control (button, menu item, tab) or text.
function shownNodes() {
  const DATA = 'script, style, svg, pre, code, textarea, [contenteditable], table[data-grid] td, .kmono, [translate="no"], .notranslate, [data-sel="lang"]';
  const out = [];
  const tw = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let n = tw.nextNode(); n; n = tw.nextNode()) {
    const el = n.parentElement, s = n.nodeValue.replace(/\s+/g, ' ').trim();
    if (!s || !el || el.closest(DATA) || el.closest('[hidden], [inert]')) continue;
    const c = getComputedStyle(el);
    if (c.display === 'none' || c.visibility === 'hidden' || !el.getClientRects().length) continue;
    const r = el.getBoundingClientRect();
    if (r.bottom < 0 || r.right < 0 || r.top > innerHeight * 4 || r.left > innerWidth) continue;
    const place = el.closest('h1, h2, h3, h4, h5, h6, [role="heading"]') ? 'heading'
      : el.closest('button, [role="button"], [role="menuitem"], [role="tab"], [role="option"], option') ? 'control' : 'text';
    out.push([s, place]);
  }
  return out;
}

// Each value a reader meets on the screen beside its text: the tooltip (title), the name a screen reader
// says (aria-label) and the hint of an empty field (placeholder), of every element drawn on the screen,
// with its attribute; what the crawled site says (marked data) is left out, as its text is.
function shownValues() {
  const DATA = '[translate="no"], .notranslate, [data-sel="lang"]';
  const ATTRS = ['title', 'aria-label', 'placeholder'];
  const out = [];
  for (const el of document.body.querySelectorAll('[title], [aria-label], [placeholder]')) {
    if (el.closest(DATA) || el.closest('[hidden], [inert]')) continue;
    const c = getComputedStyle(el);
    if (c.display === 'none' || c.visibility === 'hidden' || !el.getClientRects().length) continue;
    const r = el.getBoundingClientRect();
    if (r.bottom < 0 || r.right < 0 || r.top > innerHeight * 4 || r.left > innerWidth) continue;
    for (const a of ATTRS) {
      const v = el.getAttribute(a);
      const s = v === null ? '' : v.replace(/\s+/g, ' ').trim();
      if (s) out.push([s, a + (el.closest('table[data-grid] td') ? ' in a grid cell' : '')]);
    }
  }
  return out;
}

// Product, service and protocol names the glossaries keep in every language.
const NAMES_KEPT = /^(?:Vekra(?: [A-Z][a-z]+)*|Google(?: [A-Z][\w-]*)*|Bing(?: [A-Z][\w-]*)*|Microsoft Clarity|Chrome(?: [A-Z][a-z]+)*|DataForSEO|Cloudflare|Slack|Teams|Jira|Linear|OneDrive|kDrive|Dropbox|OpenAI|Anthropic|VekraBot|ChatGPT|Claude|Perplexity|Meta AI|Gemini|Copilot|IndexNow|Core Web Vitals|Liquid Glass|hreflang|noindex|nofollow|robots\.txt|JavaScript|CSS|HTML|PDF|XML|JSON|CSV|URL|URLs|MCP|API|OK)$/;

module.exports = { LANG, SHIPPED, FOREIGN, NAMES, read, SOURCE, EXACT, PATTERNS, CODE, englishKey, shownNodes, shownValues, NAMES_KEPT };
