'use strict';
// Every language that ships, read on every screen: the language menu offers
// each with its name, the note counts them; switched to a language, each
// sidebar screen of the recorded crawl, the inspector, each Settings section,
// the export sheet and the wizard's steps show at most 5% of their text nodes
// still in English and none in a heading, a button or a menu item, and,
// judged against the same screen drawn in English, at most 2% of their text
// nodes and no heading, button or menu item read as they do there (what the
// crawled site says, marked translate="no", is not the screen's own text); in German and Russian, at 1,024 × 700, nothing
// is cut or pushed out of its box that English keeps whole, and at 1,440 × 900
// and 1,024 × 700 no label of the toolbar, the sidebar or a tag is cut where
// English shows it whole. No tooltip, accessible name or placeholder of a
// screen may still be an English source text or read as it does on the
// English screen. The English texts and values left on each screen are
// written to tests/ui/artifacts/english-left-<code>.txt for the translators,
// the texts as drawn in English to same-as-english-<code>.txt.
const { test, before, after } = require('node:test');
const assert = require('assert');
const fs = require('fs');
const path = require('path');
const h = require('./harness');
const screens = require('./screens');
const { faults, cutLabels } = require('./layout-faults');

const { LANG, SHIPPED, FOREIGN, NAMES, read, SOURCE, CODE, englishKey, shownNodes, shownValues, NAMES_KEPT } = require('./english');

// The text nodes each screen shows in English, by screen, and its tooltips, accessible names and
// placeholders: a translated screen is judged against them.
const ENGLISH = new Map(), ENGLISH_VALUES = new Map();
// A text a screen shows unchanged from English, that the language would write otherwise: not a code, a
// number, an address or a name (a grid's cells and marked data are left out by shownNodes), nor a
// text its table keeps as it is (a glossary term, a product name).
// The recorded crawls' own check texts that the engine's library no longer writes (the recording keeps
// its old names) and the stand-in engine's own messages: data of the recording, not the screen's words.
const SOURCE_SET = new Set(SOURCE);
const RECORDED = new Set();
for (const f of ['crawl-data', 'crawl-data-logs', 'crawl-data-import', 'crawl-data-blocked', 'crawl-data-empty']) {
  for (const c of h.fixture(f).checks || []) for (const k of ['title', 'means', 'fix', 'acceptance']) if (c[k] && !SOURCE_SET.has(c[k])) RECORDED.add(String(c[k]).replace(/\s+/g, ' ').trim());
}
function unchanged(s, table) {
  if (!/\p{L}{2}/u.test(s) || CODE.test(s)) return false;
  if (RECORDED.has(s) || /^no recorded answer for /.test(s)) return false;
  if (table[s] === s || table[s + '@action'] === s || /^\dxx$/.test(s)) return false;
  // A text whose source key the table keeps with its words as they are ("{n} URLs" in Spanish).
  const key = englishKey(s);
  if (key && table[key] === key) return false;
  // Product, service and protocol names the glossaries keep in every language.
  if (NAMES_KEPT.test(s)) return false;
  return true;
}

let B;
before(async () => {
  B = await h.open();
  const t = await screens.booted(B, { width: 1440, height: 900 });
  await screens.walk(t, async (screen) => {
    const seen = ENGLISH.get(screen) || new Set();
    for (const [s] of await t.page.evaluate(shownNodes)) seen.add(s);
    ENGLISH.set(screen, seen);
    const values = ENGLISH_VALUES.get(screen) || new Set();
    for (const [s] of await t.page.evaluate(shownValues)) values.add(s);
    ENGLISH_VALUES.set(screen, values);
  }, { runs: [screens.RUN] });
  await t.clean();
});
after(async () => { if (B) await B.close(); });

test('the language menu offers every language that ships, each by its own name, and the note counts them', async () => {
  const t = await screens.booted(B);
  await t.page.evaluate(() => VekraSettings.open({ section: 'General' }));
  await t.page.waitForSelector('#ssheet .lnote');
  const menu = await t.page.$$eval('#ssheet select[data-sel="lang"] option', (o) => o.map((x) => [x.value, x.textContent]));
  assert.deepStrictEqual(menu, SHIPPED.map((c) => [c, NAMES[c]]));
  assert.match(await t.page.innerText('#ssheet .lnote'), new RegExp(`Vekra is available in ${SHIPPED.length} languages\\.`));
  // Each language that ships has both of its tables in the program's assets.
  for (const c of FOREIGN) for (const f of [c + '.json', 'checks-' + c + '.json']) assert.ok(fs.existsSync(path.join(LANG, f)), f);
  await t.clean();
});

for (const code of FOREIGN) {
  test(`${NAMES[code]} (${code}): every screen shows at most 5% of its text in English, none in its headings, buttons and menu items, and at most 2% as drawn in English, none of those in its headings, buttons and menu items`, async (ctx) => {
    const table = { ...read(code + '.json'), ...read('checks-' + code + '.json') };
    const t = await screens.booted(B, { width: 1440, height: 900, storage: { 'vekra-lang': code } });
    await t.page.waitForFunction(() => document.body.hasAttribute('data-vekra-tr'));
    assert.strictEqual(await t.page.getAttribute('html', 'lang'), code);
    const report = [], faultsFound = [], same = [], values = [];
    let valuesRead = 0, valuesEnglish = 0;
    let worst = { share: 0, screen: '' }, worstSame = { share: 0, screen: '' }, sameControls = 0;
    await screens.walk(t, async (screen) => {
      const nodes = await t.page.evaluate(shownNodes);
      const words = nodes.filter(([s]) => /\p{L}{2}/u.test(s));
      // The screen judged against its English drawing: the visible texts that read the same in both.
      const english = ENGLISH.get(screen) || new Set();
      const kept = words.filter(([s]) => english.has(s) && unchanged(s, table));
      const sameShare = words.length ? kept.length / words.length : 0;
      if (sameShare > worstSame.share) worstSame = { share: sameShare, screen };
      sameControls += kept.filter(([, p]) => p !== 'text').length;
      for (const [x, p] of kept) if (p !== 'text') faultsFound.push(`${screen}: ${p} as drawn in English: ${x}`);
      if (sameShare > 0.02) faultsFound.push(`${screen}: ${(100 * sameShare).toFixed(1)}% of ${words.length} text nodes as drawn in English`);
      if (kept.length) same.push(`${screen}: ${kept.length} of ${words.length} text nodes as in English (${(100 * sameShare).toFixed(1)}%)\n` + kept.map(([x, p]) => `  [${p}] ${x}`).join('\n'));
      const left = [];
      for (const [s, place] of words) {
        const key = englishKey(s);
        // A text the table keeps as it is (a name, a code) was read by its translator.
        if (key && table[key] !== key) left.push([s, place]);
      }
      const share = words.length ? left.length / words.length : 0;
      if (share > worst.share) worst = { share, screen };
      if (left.length) report.push(`${screen}: ${left.length} of ${words.length} text nodes in English (${(100 * share).toFixed(1)}%)\n` + left.map(([s, p]) => `  [${p}] ${s}`).join('\n'));
      if (share > 0.05) faultsFound.push(`${screen}: ${(100 * share).toFixed(1)}% of ${words.length} text nodes in English`);
      for (const [s, p] of left) if (p !== 'text') faultsFound.push(`${screen}: ${p} in English: ${s}`);
      // The screen's tooltips, accessible names and placeholders, each read as a control's text is: none
      // may still be an English source text, nor read as it does on the English screen.
      const englishValues = ENGLISH_VALUES.get(screen) || new Set();
      const valuesLeft = [];
      const shownVals = await t.page.evaluate(shownValues);
      valuesRead += shownVals.length;
      for (const [s, a] of shownVals) {
        const key = englishKey(s);
        if (key && table[key] !== key) valuesLeft.push(`[${a}] ${s}`);
        else if (englishValues.has(s) && unchanged(s, table)) valuesLeft.push(`[${a}] as drawn in English: ${s}`);
      }
      if (valuesLeft.length) values.push(`${screen}: ${valuesLeft.length} tooltips, accessible names and placeholders in English\n` + valuesLeft.map((x) => `  ${x}`).join('\n'));
      valuesEnglish += valuesLeft.length;
      for (const x of valuesLeft) faultsFound.push(`${screen}: ${x}`);
    }, { runs: [screens.RUN] });
    fs.mkdirSync(path.join(h.ROOT, 'tests/ui/artifacts'), { recursive: true });
    fs.writeFileSync(path.join(h.ROOT, 'tests/ui/artifacts', `english-left-${code}.txt`),
      `${NAMES[code]}: worst screen ${worst.screen || '(none)'} at ${(100 * worst.share).toFixed(1)}% of its text nodes in English; ${valuesEnglish} of ${valuesRead} tooltips, accessible names and placeholders in English\n\n` + report.join('\n') + '\n'
      + (values.length ? '\n' + values.join('\n') + '\n' : ''));
    fs.writeFileSync(path.join(h.ROOT, 'tests/ui/artifacts', `same-as-english-${code}.txt`),
      `${NAMES[code]}: worst screen ${worstSame.screen || '(none)'} at ${(100 * worstSame.share).toFixed(1)}% of its text nodes as drawn in English; ${sameControls} in headings, buttons and menus\n\n` + same.join('\n') + '\n');
    ctx.diagnostic(`${code}: worst screen ${worst.screen || '(none)'}, ${(100 * worst.share).toFixed(1)}% of its text nodes in English; ${valuesEnglish} of ${valuesRead} values in English`);
    ctx.diagnostic(`${code}: against the English drawing, worst screen ${worstSame.screen || '(none)'} at ${(100 * worstSame.share).toFixed(1)}%, ${sameControls} in headings, buttons and menus`);
    assert.deepStrictEqual(faultsFound, []);
    await t.clean();
  });
}

// The layout faults and the cut labels of each screen at a window size, walked once for each language and size.
const LAYOUTS = new Map();
function layoutOf(B, code, width, height) {
  const key = `${code} ${width}`;
  if (!LAYOUTS.has(key)) LAYOUTS.set(key, (async () => {
    const t = await screens.booted(B, { width, height, storage: { 'vekra-lang': code } });
    if (code !== 'en') await t.page.waitForFunction(() => document.body.hasAttribute('data-vekra-tr'));
    const found = new Map();
    // The property switcher and the palette are pop-ups, not modals: what lies under them is no fault.
    await screens.walk(t, async (screen) => {
      if (/^(property switcher|palette)$/.test(screen)) return;
      found.set(screen, { faults: await t.page.evaluate(faults), cut: await t.page.evaluate(cutLabels) });
    }, { runs: [screens.RUN, screens.RUNS[2], screens.RUNS[4]] });
    await t.clean();
    return found;
  })());
  return LAYOUTS.get(key);
}
// A fault without the texts that name its box, so that two languages compare.
const box = (f) => f.replace(/ "[^"]*"/g, '');

for (const code of ['de', 'ru'].filter((c) => FOREIGN.includes(c))) {
  test(`${NAMES[code]} at 1,024 × 700: no text cut, overflowing or pushed out of the window where English is whole`, async () => {
    const english = await layoutOf(B, 'en', 1024, 700);
    const there = await layoutOf(B, code, 1024, 700);
    const found = [];
    for (const [screen, { faults: list }] of there) {
      const known = new Set(((english.get(screen) || {}).faults || []).map(box));
      for (const f of list) if (!known.has(box(f))) found.push(screen + ': ' + f);
    }
    assert.deepStrictEqual(found, []);
  });
  // The toolbar (its heading, the crawl's host, date and state), the sidebar's sections and every tag: what
  // English shows whole is whole here too, at the smallest supported window and at a common laptop's.
  test(`${NAMES[code]} at 1,440 × 900 and 1,024 × 700: no label of the toolbar, the sidebar or a tag is cut where English shows it whole`, async () => {
    const found = [];
    for (const [w, hh] of [[1440, 900], [1024, 700]]) {
      const english = await layoutOf(B, 'en', w, hh);
      const there = await layoutOf(B, code, w, hh);
      for (const [screen, { cut }] of there) {
        const cutInEnglish = new Set(((english.get(screen) || {}).cut || []).map((c) => c.place));
        for (const c of cut) if (!cutInEnglish.has(c.place)) found.push(`${w} × ${hh} ${screen}: "${c.text}" cut (${c.place})`);
      }
    }
    assert.deepStrictEqual([...new Set(found)], []);
  });
}
