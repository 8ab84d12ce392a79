'use strict';
// Dates in every language that ships: a screen writes a date in the
// language's form and the translation keeps it as it is; a date in English
// (as the engine writes some) is written in the language's form; every day of
// every month, through the texts of the screens that carry a date.
process.env.TZ = 'America/Chicago';
const { test } = require('node:test');
const assert = require('assert');
const fs = require('fs');
const path = require('path');
const { load, UI } = require('./load');

const I18N = fs.readFileSync(path.join(UI, 'i18n.js'), 'utf8');
const FOREIGN = /var SHIPPED = \[([^\]]*)\]/.exec(I18N)[1].split(',').map((c) => c.trim().replace(/'/g, '')).filter((c) => c && c !== 'en');
const NOW = Date.parse('2027-01-02T08:54:00Z');
const read = (f) => JSON.parse(fs.readFileSync(path.join(UI, 'lang', f), 'utf8'));
const DAYS = [];
for (let m = 0; m < 12; m++) for (let day = 1; day <= 31; day++) {
  const d = new Date(2026, m, day, 3 + (day % 12), (day * 7) % 60);
  if (d.getMonth() === m) DAYS.push(d);
}
// The texts of the toolbar, the Overview, Property, an empty crawl, the export sheet and Delete This Crawl.
const SCREENS = ['Started {date}', 'From the crawl of {date}. Each file is saved in Downloads and opens.', 'Crawl of {date}',
  'Move the crawl of {date} to the Trash? Put Back in the Trash restores it.', 'This is the crawl of {date}.', 'The crawl of {date} is in the Trash.',
  'Settings from the crawl of {date}.', 'Previous crawl: {date}'];

function language(code, storage = {}) {
  const ctx = load(['kit.js', 'platform.js', 'i18n.js'], { now: NOW, storage: { 'vekra-lang': code, ...storage } });
  ctx.VekraLang._build({ ...read(code + '.json'), ...read('checks-' + code + '.json') });
  return ctx;
}
// A key's translation with each of its placeholders filled: dates with the given text, numbers and
// names with values that read the same in every language.
const SAMPLE = { n: '12', price: '12', host: 'example.com', name: 'Shop', url: 'https://example.com/a', path: '/a', time: '0:01:02' };
function fill(s, date) { return s.replace(/\{([A-Za-z0-9]+)\}/g, (m, k) => (k === 'date' ? date : SAMPLE[k] || (/^\d+$/.test(k) ? String(Number(k) + 2) : m))); }

test('every day of the year in each language: a date written in the language\'s form comes out of the translation whole', () => {
  const wrong = [];
  for (const code of FOREIGN) {
    for (const datefmt of ['auto', 'dmy']) {
      const { K, VekraLang } = language(code, { 'vekra-datefmt': datefmt });
      const table = { ...read(code + '.json'), ...read('checks-' + code + '.json') };
      const keys = SCREENS.filter((k) => table[k] && table[k] !== k);
      // Each day in each way the screens write it, through two of the screens' texts in turn.
      DAYS.forEach((d, i) => {
        if (datefmt !== 'auto' && i % 7) return;
        for (const write of [K.dtz, K.dt, K.longDay, (x) => K.fmtDate(x, { long: true, year: true, time: true })]) {
          const date = write(d);
          for (const key of [keys[i % keys.length], keys[(i + 3) % keys.length]]) {
            const got = VekraLang.tr(fill(key, date)), want = fill(table[key], date);
            if (got !== want && wrong.length < 20) wrong.push(`${code} ${datefmt}: ${JSON.stringify(got)}, want ${JSON.stringify(want)}`);
          }
        }
      });
    }
  }
  assert.deepStrictEqual(wrong, []);
});

test('every text with a date in each table keeps a date of every month as the kit wrote it', () => {
  const wrong = [];
  for (const code of FOREIGN) {
    const { K, VekraLang } = language(code);
    const table = { ...read(code + '.json'), ...read('checks-' + code + '.json') };
    // One {date} and no other placeholder beside it, so that the key reads back one way only.
    const keys = Object.keys(table).filter((k) => table[k] && table[k] !== k && (k.match(/\{date\}/g) || []).length === 1 && !/\{[^}]+\}\s*\{|\}\s*\{date\}|\{date\}\s*\{/.test(k));
    for (let m = 0; m < 12; m++) {
      const date = K.dt(new Date(2026, m, 1 + m * 2, 15, 40));
      for (const key of keys) {
        const got = VekraLang.tr(fill(key, date)), want = fill(table[key], date);
        if (!String(got).includes(date) && wrong.length < 20) wrong.push(`${code}: ${key}: ${JSON.stringify(got)}, want ${JSON.stringify(want)}`);
      }
    }
  }
  assert.deepStrictEqual(wrong, []);
});

test('a date in English, as the engine writes it, is written once in the language\'s form; other texts in a date\'s place are kept', () => {
  const en = load(['kit.js'], { now: NOW });
  const wrong = [];
  for (const code of FOREIGN) {
    const { K, VekraLang } = language(code);
    const table = read(code + '.json');
    for (const d of DAYS) {
      const english = en.K.fmtDate(d, { year: true, time: true }).replace(/\s+/g, ' ') + ' CST';
      // The crawl's start in the toolbar, and the log period of an inspected URL that no bot visited.
      for (const key of ['Started {date}', 'No verified bot visit from {date} to {date}']) {
        const got = VekraLang.tr(fill(key, english)), want = fill(table[key], K.fmtDate(d, { year: true, time: true, long: true }) + ' CST');
        if (got !== want && wrong.length < 20) wrong.push(`${code}: ${JSON.stringify(got)}, want ${JSON.stringify(want)}`);
      }
    }
    // A day number, a text in another language's form: as they are.
    for (const kept of ['Montag, 1. November 2026', '1 listopada 2026']) {
      const got = VekraLang.tr('Started ' + kept);
      if (got !== fill(table['Started {date}'], kept)) wrong.push(`${code}: ${JSON.stringify(got)}`);
    }
  }
  assert.deepStrictEqual(wrong, []);
});

test('a date the kit wrote is written again from its value when the date format changed', () => {
  const { K, VekraLang } = language('de');
  const d = new Date(2026, 10, 1, 3, 0);
  const before = K.dt(d);
  K.lsSet('vekra-datefmt', 'iso');
  assert.strictEqual(VekraLang.tr(before), '2026-11-01 03:00');
  assert.strictEqual(VekraLang.tr('Started ' + before), 'Gestartet am 2026-11-01 03:00');
});
