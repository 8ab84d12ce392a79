'use strict';
// The pet's rules: placement in the main window, the pet window's size, the
// pill's percent, the queue of 8 with its earlier-messages count, the
// show-or-hide key, the crawl-end words, the blocking notice from the crawl's
// latest wait and the disk warning, each once per crawl.
const { test } = require('node:test');
const assert = require('assert');
const { load } = require('./load');

function pets(storage, globals) {
  const g = load(['kit.js', 'pets.js'], { storage: { 'vekra-pet': 'webster', ...(storage || {}) }, globals: { setInterval: () => 0, ...(globals || {}) } });
  g.App = { lives: [] };
  g.K.toast = () => {};
  return g;
}
const plain = (v) => JSON.parse(JSON.stringify(v));

test('placement: kept 4 px inside the window; the bubble opens rightwards in the left half and above the figure when it sits low', () => {
  const P = pets().VekraPets;
  const cases = [
    [{ r: 24, b: 44 }, { r: 24, b: 44, left: false, low: true }],
    [{ r: 900, b: 44 }, { r: 900, b: 44, left: true, low: true }],
    [{ r: 24, b: 600 }, { r: 24, b: 600, left: false, low: false }],
    [{ r: -50, b: 5000 }, { r: 4, b: 668, left: false, low: false }],
    [{ r: 5000, b: 0 }, { r: 1308, b: 4, left: true, low: true }],
  ];
  for (const [pos, want] of cases) assert.deepStrictEqual(plain(P.placeOf(pos, 128, 1440, 800)), want, JSON.stringify(pos));
});

test('the pet window\'s size: the widest of figure, toolbar, bubble and pill, and their heights stacked', () => {
  const P = pets().VekraPets;
  const base = { size: 128, bar: 120, barH: 26, bubble: false, bubbleW: 260, bubbleH: 90, pill: false, pillW: 140, pillH: 20 };
  const cases = [
    [{}, { w: 168, h: 193 }],
    [{ bubble: true }, { w: 284, h: 295 }],
    [{ pill: true, pillW: 180 }, { w: 204, h: 217 }],
    [{ bubble: true, pill: true, extra: 10 }, { w: 304, h: 319 }],
    [{ size: 56, bar: 150 }, { w: 174, h: 114 }],
  ];
  for (const [o, want] of cases) assert.deepStrictEqual(plain(P.fitSize({ ...base, ...o })), want, JSON.stringify(o));
});

test('the pill: the share fetched of what was found, at most 100, and the other crawls counted', () => {
  const g = pets();
  const cases = [
    [[{ host: 'www.a.example', fetched: 45, found: 150 }], 'a.example 30%'],
    [[{ host: 'a.example', fetched: 0, found: 0 }], 'a.example 0%'],
    [[{ host: 'a.example', fetched: 200, found: 150 }], 'a.example 100%'],
    [[{ host: 'a.example', fetched: 1, found: 3 }, { host: 'b.example', fetched: 1, found: 1 }, { host: 'c.example', ended: true }], 'a.example 33% +1'],
    [[], ''],
  ];
  for (const [lives, want] of cases) { g.App.lives = lives; assert.strictEqual(g.VekraPets.pillText(), want); }
});

test('the queue keeps 8 messages, the oldest dropped; speech off or no pet says nothing', () => {
  const g = pets({ 'vekra-pet-hidden': '1' });
  const P = g.VekraPets;
  for (let i = 1; i <= 9; i++) assert.strictEqual(P.speak({ tone: 'info', lines: ['m' + i] }), true);
  assert.deepStrictEqual(Array.from(P.queue(), (m) => m.lines[0]), ['m2', 'm3', 'm4', 'm5', 'm6', 'm7', 'm8', 'm9']);
  assert.strictEqual(pets({ 'vekra-pet-speak': 'off' }).VekraPets.speak({ lines: ['x'] }), false);
  assert.strictEqual(pets({ 'vekra-pet': 'nobody' }).VekraPets.speak({ lines: ['x'] }), false, 'an unknown pet counts as none');
});

test('the show-or-hide key: the chosen modifiers exactly, never with Command, never off', () => {
  const P = pets().VekraPets;
  const ev = (o) => ({ key: 'p', altKey: false, shiftKey: false, ctrlKey: false, metaKey: false, ...o });
  const cases = [
    ['alt', ev({ altKey: true }), true], ['alt', ev({ altKey: true, shiftKey: true }), false], ['alt', ev({ key: 'P', altKey: true }), true],
    ['alt-shift', ev({ altKey: true, shiftKey: true }), true], ['alt-shift', ev({ altKey: true }), false], ['ctrl-alt', ev({ altKey: true, ctrlKey: true }), true],
    ['ctrl-alt', ev({ altKey: true, ctrlKey: true, metaKey: true }), false], ['alt', ev({ key: 'o', altKey: true }), false], ['off', ev({ altKey: true }), false],
  ];
  for (const [k, e, want] of cases) assert.strictEqual(P.keyMatch(e, k), want, k + ' ' + JSON.stringify(e));
  assert.deepStrictEqual(['alt', 'alt-shift', 'ctrl-alt', 'off', 'bogus'].map(P.keyName), ['Alt P', 'Alt Shift P', 'Ctrl Alt P', 'Off', 'Alt P']);
});

test('a crawl\'s end in words: done, stopped, Must Fix counts against the previous crawl, failed and blocked', () => {
  const g = pets({ 'vekra-pet-hidden': '1' });
  const P = g.VekraPets;
  const said = (e) => { P.event(e); const m = P.queue().pop(); return m ? [m.tone, Array.from(m.lines), m.act ? m.act[0] : null, !!m.keep] : null; };
  const cases = [
    [{ kind: 'done', urls: 1240, fix: 0, run: 'r' }, ['ok', ['Crawl finished: 1,240 URLs.', 'No Must Fix checks.'], 'Open the Crawl', false]],
    [{ kind: 'done', fix: 6, prevFix: 4, run: 'r' }, ['warn', ['Crawl finished.', 'Must Fix checks: 6, 2 new since the previous crawl.'], 'Open Must Fix', false]],
    [{ kind: 'done', urls: 3, fix: 2, prevFix: 5 }, ['warn', ['Crawl finished: 3 URLs.', 'Must Fix checks: 2, none new since the previous crawl.'], 'Open Must Fix', false]],
    [{ kind: 'stopped', urls: 10, fix: 1 }, ['warn', ['Crawl stopped at 10 URLs.', 'Must Fix checks: 1.'], 'Open Must Fix', true]],
    [{ kind: 'stopped' }, ['warn', ['The crawl stopped.'], null, true]],
    [{ kind: 'failed', reason: 'no answer', lines: ['x'] }, ['bad', ['The crawl stopped with an error.', 'no answer'], 'Show the Log', true]],
    [{ kind: 'blocked', status: 403, run: 'r' }, ['bad', ['The site blocked the crawler (status code 403).', 'The crawl’s Overview says what to try next.'], 'Open the Crawl', true]],
  ];
  for (const [e, want] of cases) assert.deepStrictEqual(said(e), want, JSON.stringify(e));
});

test('the disk warning comes once for each crawl, under 10 GB free', () => {
  const g = pets({ 'vekra-pet-hidden': '1' }, { engine: { store: () => Promise.resolve({ running: [] }) } });
  const P = g.VekraPets;
  const live = (run, free) => ({ host: 'a.example', run, fetched: 10, found: 20, disk: { free, estimate: 0, used: 0 } });
  g.App.lives = [live('r1', 9.5e9)];
  P.notices(); P.notices();
  g.App.lives = [live('r1', 9.4e9), live('r2', 20e9)];
  P.notices();
  g.App.lives = [live('r3', 9e9)];
  P.notices();
  const disk = Array.from(P.queue()).filter((m) => /disk is getting full/.test(m.lines[0])).map((m) => m.lines[0]);
  assert.deepStrictEqual(disk, ['The disk is getting full: 9.5 GB free.', 'The disk is getting full: 9.0 GB free.']);
});

test('the blocking notice: a refusal with a status 3 times in a row and no URL since, once for each crawl', () => {
  const g = pets({ 'vekra-pet-hidden': '1' }, { engine: { store: () => Promise.resolve({ running: [] }) } });
  const P = g.VekraPets;
  // The live record keeps the crawl's latest @WAIT line as wait = {status, secs, n, of, at} and the time of its latest URL as urlAt.
  const live = (run, wait, urlAt) => ({ host: 'a.example', run, fetched: 10, found: 20, wait, urlAt });
  const cases = [
    ['twice in a row', live('r1', { status: 429, secs: 45, n: 2, of: 6, at: 2000 }, 1000), null],
    ['no answer at all is no refusal', live('r2', { status: 0, secs: '', n: 4, of: 6, at: 2000 }, 1000), null],
    ['a URL came in since', live('r3', { status: 403, secs: 75, n: 5, of: 6, at: 2000 }, 2500), null],
    ['3 times, no URL yet', live('r4', { status: 403, secs: 60, n: 3, of: 6, at: 2000 }, undefined), 'The site is blocking the crawler: status code 403, 3 times in a row.'],
    ['1,200 times since the last URL', live('r5', { status: 503, secs: 120, n: 1200, of: 0, at: 9000 }, 8000), 'The site is blocking the crawler: status code 503, 1,200 times in a row.'],
  ];
  for (const [name, l, want] of cases) {
    g.App.lives = [l];
    const before = P.queue().length;
    P.notices();
    const said = P.queue().slice(before).map((m) => m.lines[0]);
    assert.deepStrictEqual(plain(said), want ? [want] : [], name);
    if (want) {
      const m = P.queue()[P.queue().length - 1];
      assert.deepStrictEqual(plain([m.tone, m.keep, m.lines[1], m.act && m.act[0]]), ['warn', true, 'The crawl waits and tries again; the live screen says when.', 'Open the Crawl'], name);
    }
  }
  // Once per crawl: the same crawl refusing more says nothing again.
  g.App.lives = [live('r4', { status: 403, secs: 75, n: 6, of: 6, at: 5000 }, 2000)];
  const n = P.queue().length;
  P.notices();
  assert.strictEqual(P.queue().length, n);
});
