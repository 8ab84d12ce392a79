'use strict';
// Numbers in every language that ships: a count the screen composes keeps its
// number in the language's form where the translation's words equal the
// English ones, and a number a translator copied in English form from its key
// is written in the language's form; version numbers stay as they are.
process.env.TZ = 'America/Chicago';
const { test } = require('node:test');
const assert = require('assert');
const fs = require('fs');
const path = require('path');
const { load, UI } = require('./load');

const I18N = fs.readFileSync(path.join(UI, 'i18n.js'), 'utf8');
const FOREIGN = /var SHIPPED = \[([^\]]*)\]/.exec(I18N)[1].split(',').map((c) => c.trim().replace(/'/g, '')).filter((c) => c && c !== 'en');
const read = (f) => JSON.parse(fs.readFileSync(path.join(UI, 'lang', f), 'utf8'));
const EN_NUMBER = /(^|[\s(])(\d{1,3}(?:,\d{3})+(?:\.\d+)?|\d+\.\d+)(?=$|[\s),;:%!?…]|\.(?!\d))/g;
const VERSION = /\b(?:TLS|SSL|HTTP\/?|WCAG|macOS|iOS|Android|PHP|Python|Node|version|v)\s?\d+\.\d/i;

function language(code) {
  const table = { ...read(code + '.json'), ...read('checks-' + code + '.json') };
  const ctx = load(['kit.js', 'platform.js', 'i18n.js'], { storage: { 'vekra-lang': code } });
  ctx.VekraLang._build(table);
  const locale = ctx.VekraLang.locale();
  const nf = (s) => { const dec = (s.split('.')[1] || '').length; return new Intl.NumberFormat(locale, { minimumFractionDigits: dec, maximumFractionDigits: dec }).format(Number(s.replace(/,/g, ''))); };
  return { table, tr: ctx.VekraLang.tr, nf };
}

test('a count whose words read as in English keeps its number in the language\'s form', () => {
  const wrong = [];
  for (const code of FOREIGN) {
    const { tr, nf } = language(code);
    for (const [text, num] of [['12,345 URLs', '12,345'], ['16,486 MB', '16,486'], ['1,240 ms', '1,240'], ['14,000 bytes', '14,000'], ['7,200 MB', '7,200'],
      // Sizes and storage inside the sentences the screens build around them.
      ['Nearly full: 1.5 GB left.', '1.5'], ['The server has 12.5 GB free of 2,000 GB.', '12.5'], ['The server has 12.5 GB free of 2,000 GB.', '2,000'],
      ['2.4 GB on disk; the file is smaller: Vekra compresses it.', '2.4'], ['The Stored HTML of Every Page · 1.2 GB', '1.2'],
      ['A crawl takes about 1,200 MB here, 2,400 MB with rendering on: the most your latest crawls took, with a margin.', '2,400']]) {
      const got = tr(text) || text;
      if (!got.includes(nf(num))) wrong.push(`${code}: ${text} -> ${got}, want ${nf(num)}`);
    }
  }
  assert.deepStrictEqual(wrong, []);
});

test('a number of a key copied into its translation in English form reads in the language\'s form, a version as it is', () => {
  const wrong = [];
  let seen = 0;
  for (const code of FOREIGN) {
    const { table, tr, nf } = language(code);
    for (const key of Object.keys(table)) {
      if (/\{[A-Za-z0-9]+\}|@/.test(key) || VERSION.test(key)) continue;
      const nums = [...key.matchAll(EN_NUMBER)].map((m) => m[2]).filter((n) => nf(n) !== n);
      if (!nums.length) continue;
      seen++;
      const got = tr(key) || key;
      for (const n of nums) if (got.includes(n) && wrong.length < 20) wrong.push(`${code}: ${got}`);
    }
  }
  assert.ok(seen > 100, 'texts with numbers read: ' + seen);
  assert.deepStrictEqual(wrong, []);
  const { tr } = language('de');
  assert.strictEqual(tr('Switch off TLS 1.0 and 1.1 on the server and keep TLS 1.2 and 1.3.'), 'Schalten Sie TLS 1.0 und 1.1 auf dem Server ab, und behalten Sie TLS 1.2 und 1.3.');
});
