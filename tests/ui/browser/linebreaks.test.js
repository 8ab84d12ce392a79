'use strict';
// Where the sidebar's labels take a second line, in every language that
// ships, at 1,440 × 900 and at 1,024 × 700 (the drawer open): a line ends
// between words, at a hyphen, or at a soft hyphen the browser draws as one,
// never between two letters of a word. Measured by the layout: the box of
// each character of the sidebar's text.
const { test, before, after } = require('node:test');
const assert = require('assert');
const fs = require('fs');
const path = require('path');
const h = require('./harness');
const screens = require('./screens');

const I18N = fs.readFileSync(path.join(h.UI, 'i18n.js'), 'utf8');
const SHIPPED = /var SHIPPED = \[([^\]]*)\]/.exec(I18N)[1].split(',').map((c) => c.trim().replace(/'/g, '')).filter(Boolean);

// Each word of the sidebar whose letters the layout set on two lines, as "Besucherverh|alten".
function brokenWords() {
  const out = [];
  const side = document.querySelector('aside.side');
  const tw = document.createTreeWalker(side, NodeFilter.SHOW_TEXT);
  const r = document.createRange();
  for (let n = tw.nextNode(); n; n = tw.nextNode()) {
    const el = n.parentElement, s = n.nodeValue;
    if (!el || el.closest('svg, [hidden]') || !el.getClientRects().length || getComputedStyle(el).visibility === 'hidden') continue;
    let prev = null;
    for (let i = 0; i < s.length; i++) {
      r.setStart(n, i);
      r.setEnd(n, i + 1);
      const box = r.getClientRects()[0];
      if (!box) continue;
      if (prev && box.top >= prev.bottom - 1 && /\p{L}/u.test(s[i]) && /\p{L}/u.test(s[i - 1])) {
        const a = s.lastIndexOf(' ', i) + 1, b = s.indexOf(' ', i);
        out.push(s.slice(a, i) + '|' + s.slice(i, b < 0 ? s.length : b));
      }
      prev = box;
    }
  }
  return out;
}

let B;
before(async () => { B = await h.open(); });
after(async () => { if (B) await B.close(); });

test('no word of the sidebar is broken between two letters, at 1,440 and 1,024 wide, in any language', async () => {
  const left = [];
  for (const code of SHIPPED) {
    for (const [width, height] of [[1440, 900], [1024, 700]]) {
      const t = await screens.booted(B, { width, height, storage: { 'vekra-lang': code } });
      await t.page.evaluate((r) => { loadCrawl(r); }, screens.RUN);
      await t.page.waitForFunction((r) => App.data && App.run === r && document.querySelector('#nav [data-sec]'), screens.RUN);
      if (code !== 'en') await t.page.waitForFunction(() => document.body.hasAttribute('data-vekra-tr'));
      if (width <= 1024) await t.page.evaluate(() => document.documentElement.classList.add('side-open'));
      await screens.settle(t.page);
      const words = await t.page.evaluate(brokenWords);
      if (words.length) left.push(`${code} at ${width}: ${words.join(', ')}`);
      await t.clean();
    }
  }
  assert.deepStrictEqual(left, []);
});
