'use strict';
// The Settings sheet's pure pieces: the Own Setting comparison, pattern
// validation, the speed clamp, the crawls-at-once memory table, the kept
// blocks of a note, the names a section is opened with, and the one-time
// Lighthouse move of older stored setups.
const { test } = require('node:test');
const assert = require('assert');
const { load, CORE } = require('./load');

const plain = (v) => JSON.parse(JSON.stringify(v));
function page(opts = {}) { return load(['kit.js', 'engine.js', ...CORE, 'wizard.js', 'settings.js'], { globals: { document: undefined }, ...opts }); }

test('Own Setting equality: empty forms are alike, lists compare sorted, numbers by value', () => {
  const { sameValue } = page().VekraSettings;
  const cases = [
    [undefined, '', true], [null, 0, true], [false, [], true], ['', [], true], [0, false, true],
    [['css', 'js'], ['js', 'css'], true], [['css'], ['css', 'js'], false], [[], undefined, true],
    [10, '10', true], [3, 3.5, false], [0, 1, false], ['/tag/', '/tag/', true], ['/tag/', '', false], [true, false, false],
  ];
  for (const [a, b, want] of cases) assert.strictEqual(sameValue(a, b), want, JSON.stringify([a, b]));
});

test('a pattern list names its first line that is not a regular expression', () => {
  const { badPattern } = page().VekraSettings;
  const cases = [['(', '('], ['/tag/\n(\n[', '('], ['/tag/\n\\?sort=\n^https://example\\.com/shop/', ''], ['', ''], ['  \n/a/\n', ''], ['ok\n  [a-  \n', '[a-']];
  for (const [text, want] of cases) assert.strictEqual(badPattern(text), want, JSON.stringify(text));
});

test('the speed clamp: at least 0.1, at most 50 for a property and 3 for the defaults', () => {
  const { clampSpeed } = page().VekraSettings;
  const cases = [[0.05, 50, 0.1], [60, 50, 50], [4, 3, 3], [10, 50, 10], [0.25, 3, 0.25], ['', 50, 3], ['x', 3, 3], [-2, 50, 0.1], [2.5, 3, 2.5]];
  for (const [v, max, want] of cases) assert.strictEqual(clampSpeed(v, max), want, `${v} within ${max}`);
});

test('the memory table: what n crawls take with rendering off and on, and whether that fits beside the reserve', () => {
  const { memTable, memFree } = page().VekraSettings;
  // 3,000 MB free, a running crawl holding 400 MB, 1,024 MB kept: 2,376 MB for crawls.
  const s = { free_mb: 3000, total_mb: 16000, reserve_mb: 1024, running: [{ mem_mb: 400 }], need: { off: 1000, on: 1800 } };
  assert.strictEqual(memFree(s), 2376);
  const rows = memTable(s, 4);
  assert.deepStrictEqual(plain(rows).map((r) => [r.n, r.off, r.on, r.fits, r.offOnly, r.current]), [
    [1, 1000, 1800, true, false, false], [2, 2000, 3600, true, true, false], [3, 3000, 5400, false, false, false], [4, 4000, 7200, false, false, true]]);
  assert.deepStrictEqual(plain(memTable({ free_mb: null, need: { off: 600, on: 1800 } }, 2)).map((r) => r.fits), [null, null, null, null], 'unknown free memory');
  assert.deepStrictEqual(plain(memTable({ free_mb: 5000 }, 2)), [], 'no need, no table');
});

test('a note keeps its warnings first, then its cautions and language notes, out of the folded part', () => {
  const S = page().VekraSettings;
  const note = '<p>How it works.</p>' + S.hint('', 'Keep it local.') + S.warn('Network folder.') + '<p class="lnote" data-keep="lang">Translated.</p>';
  const n = S.splitNote(note);
  assert.deepStrictEqual(plain(n.warns), ['<p class="swarn" data-keep="warn">Network folder.</p>']);
  assert.strictEqual(n.kept.length, 2);
  assert.match(n.kept[0], /<b>Caution<\/b> Keep it local\./);
  assert.match(n.rest, /^<p>How it works\.<\/p><p class="shint"><\/p>$/);
  assert.deepStrictEqual(S.splitNote(S.warn('Only a warning.')).rest, '', 'a note of kept blocks only has no "i"');
});

test('sections open by their names and by the short names other screens use; an unknown one is none', () => {
  const { sectionOf } = page().VekraSettings;
  const cases = [['crawl', 'Crawl'], ['companion', 'Vekra Go'], ['Data and Backups', 'Data and Backups'], ['connections', 'Connections'], ['vekra online', 'Vekra Online'], ['Gone Section', ''], ['', '']];
  for (const [name, want] of cases) assert.strictEqual(sectionOf(name), want, name);
});

test('a user agent that poses as a bot gets the warning; VekraBot and browsers do not', () => {
  const { impostor } = page().VekraSettings;
  const cases = [['vekrabot', false], ['googlebot', true], ['baiduspider', true], ['chatgpt-user', true], ['claude-user', true], ['perplexity-user', true],
    ['meta-externalagent', true], ['chrome', false], ['safari-iphone', false], ['custom', false]];
  for (const [a, want] of cases) assert.strictEqual(impostor(a), want, a);
});

test('the Lighthouse move turns a stored setup\'s Lighthouse on once, and never again', () => {
  const storage = { 'vekra-setup:acme.example': JSON.stringify({ speed: 2, lighthouse: false }), 'vekra-crawlopts:acme.example': JSON.stringify({ lighthouse: false, rps: 2 }),
    'vekra-setup:other.example': JSON.stringify({ lighthouse: true }) };
  const g = page({ storage });
  assert.deepStrictEqual(JSON.parse(g.localStorage.getItem('vekra-setup:acme.example')), { speed: 2, lighthouse: true });
  assert.strictEqual(JSON.parse(g.localStorage.getItem('vekra-crawlopts:acme.example')).lighthouse, true);
  assert.strictEqual(g.localStorage.getItem('vekra-lighthouse-d370'), '1');
  const again = page({ storage: { 'vekra-lighthouse-d370': '1', 'vekra-setup:acme.example': JSON.stringify({ lighthouse: false }) } });
  assert.strictEqual(JSON.parse(again.localStorage.getItem('vekra-setup:acme.example')).lighthouse, false, 'the marker stops a second move');
});

test('the crawl defaults other screens read: rendering with its older value, Lighthouse and external links', () => {
  const cases = [[{}, 'g5', true, true], [{ 'vekra-render': '100' }, 'g5', true, true], [{ 'vekra-render': 'junk' }, 'g5', true, true],
    [{ 'vekra-render': 'off', 'vekra-lighthouse': 'off', 'vekra-external': 'off' }, 'off', false, false], [{ 'vekra-render': 'g10' }, 'g10', true, true]];
  for (const [storage, render, lh, ext] of cases) {
    const g = page({ storage });
    assert.deepStrictEqual([g.VekraRender(), g.VekraLighthouse(), g.VekraExternal(), g.VekraSettings.crawlDefault('render')], [render, lh, ext, render], JSON.stringify(storage));
  }
  assert.strictEqual(page({ storage: { 'vekra-jira-autosync': 'on' } }).VekraSettings.jiraAuto(), true);
  assert.strictEqual(page().VekraSettings.jiraAuto(), false);
});
