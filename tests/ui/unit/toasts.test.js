'use strict';
// Toasts composed of the screen's words and a value (an engine's message, a
// file or a property's name) in every language that ships: the words are
// translated, the value is kept as it came.
const { test } = require('node:test');
const assert = require('assert');
const fs = require('fs');
const path = require('path');
const { load, UI } = require('./load');
const src = require(path.join(UI, '../scripts/ui_lang_source'));

const I18N = fs.readFileSync(path.join(UI, 'i18n.js'), 'utf8');
const FOREIGN = /var SHIPPED = \[([^\]]*)\]/.exec(I18N)[1].split(',').map((c) => c.trim().replace(/'/g, '')).filter((c) => c && c !== 'en');
const read = (f) => JSON.parse(fs.readFileSync(path.join(UI, 'lang', f), 'utf8'));

// Every toast of the scripts written as words joined to a value, as its key.
function toastKeys() {
  const keys = new Set();
  for (const f of fs.readdirSync(UI).filter((x) => x.endsWith('.js'))) {
    const js = fs.readFileSync(path.join(UI, f), 'utf8');
    for (const m of js.matchAll(/\btoast\(\s*'[^'\n]*'\s*\+[^;\n]*/g)) for (const k of src.composedPieces(m[0] + ');').filter(src.composedIsText)) if (/\{name\}/.test(k)) keys.add(k);
  }
  return [...keys];
}
const VALUES = { name: 'engine: disk full (errno 28)', host: 'example.com', n: '3' };

test('a toast of words and a value: the words in the language, the value as it came', () => {
  const keys = toastKeys();
  assert.ok(keys.length >= 40, 'toasts found: ' + keys.length);
  const left = [];
  for (const code of FOREIGN) {
    const ctx = load(['kit.js', 'platform.js', 'i18n.js'], { storage: { 'vekra-lang': code } });
    ctx.VekraLang._build({ ...read(code + '.json'), ...read('checks-' + code + '.json') });
    let english = [];
    for (const k of keys) {
      const shown = k.replace(/\{([a-z0-9]+)\}/g, (m, kind) => VALUES[kind] || '4');
      const got = ctx.VekraLang.tr(shown);
      // A text whose words read the same in the language (Vekra Go: …) needs no translation.
      if (read(code + '.json')[k] === k) continue;
      if (!got || got === shown) english.push(k);
      else if (/\{name\}/.test(k) && !got.includes(VALUES.name)) left.push(`${code}: ${k}: the value is lost: ${got}`);
    }
    if (english.length > 1) left.push(`${code}: ${english.length} of ${keys.length} toasts in English: ${english.join(' | ')}`);
  }
  assert.deepStrictEqual(left, []);
});
