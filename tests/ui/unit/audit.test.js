'use strict';
// The Full Audit's choices: which crawl it reads (20 hours and 2 days old, a
// stopped crawl, a crawl without checks), a crawl it cannot use, the limits
// of 5 primary and 7 secondary competitors, and the spending cap: every
// DataForSEO call is sent at most what is left of the cap.
const { test } = require('node:test');
const assert = require('assert');
const { load, CORE } = require('./load');

function stubDocument() {
  const el = { classList: { toggle() {}, add() {}, remove() {}, contains() { return false; } }, setAttribute() {}, getAttribute() { return null; } };
  return {
    readyState: 'complete', body: null, documentElement: el,
    getElementById() { return null; }, querySelector() { return null; }, querySelectorAll() { return []; },
    addEventListener() {}, removeEventListener() {}, createElement() { return { ...el, style: {}, appendChild() {}, addEventListener() {} }; },
  };
}
const NOW = Date.UTC(2026, 9, 28, 12, 0, 0);
function app(storage) {
  return load(['kit.js', 'info.js', 'engine.js', ...CORE, 'labs.js', 'analysis.js', 'action-plan.js', 'competitors.js', 'audit.js'], { now: NOW, storage, globals: { document: stubDocument(), setInterval: () => 0, setTimeout: () => 0 } });
}
const plain = (v) => JSON.parse(JSON.stringify(v));
const H = 3600;
const crawl = (o) => ({ kind: 'crawl', state: 'done', urls: 400, checks: 590, findings: 20, started_at: NOW / 1000 - H, ...o });

test('the crawl the audit reads: one from 20 hours ago is reused, one from 2 days ago only when chosen; never while a crawl runs or when asked to crawl again', () => {
  const A = app().VekraAudit;
  const at = NOW / 1000;
  const recent = [crawl({ run: 'r20h', started_at: at - 20 * H })];
  const old = [crawl({ run: 'r2d', started_at: at - 48 * H })];
  const cases = [
    [recent, {}, false, 'r20h'], [old, {}, false, null], [old, { use: true }, false, 'r2d'], [recent, { recrawl: true }, false, null], [recent, {}, true, null], [[], { use: true }, false, null],
  ];
  for (const [list, o, busy, want] of cases) assert.strictEqual((A.chooseCrawl(list, o, busy, at) || {}).run || null, want, JSON.stringify([list.map((c) => c.run), o, busy]));
});

test('usable crawls: full crawls that ended with their checks, a small stopped crawl left out, newest first', () => {
  const g = app();
  g.App.sites = [{ host: 'www.shop.example', crawls: [
    crawl({ run: 'big', urls: 1000, started_at: 100 }), crawl({ run: 'stopped-small', state: 'stopped', urls: 300, started_at: 500 }), crawl({ run: 'stopped-big', state: 'stopped', urls: 600, started_at: 400 }),
    crawl({ run: 'blocked', state: 'blocked', started_at: 900 }), crawl({ run: 'nochecks', checks: undefined, started_at: 800 }), crawl({ run: 'sample', kind: 'sample', started_at: 700 }), crawl({ run: 'newest', started_at: 600 })] }];
  assert.deepStrictEqual(plain(g.VekraAudit.usableCrawls('shop.example').map((c) => c.run)), ['newest', 'stopped-big', 'big']);
});

test('a crawl the audit cannot use says why', () => {
  const A = app().VekraAudit;
  const pages = [{ url: 'https://a.example/', status: 200, content_type: 'text/html' }];
  const cases = [
    [{ state: 'blocked', blocked_status: 403, urls: 1 }, { pages, checks: [{}] }, 'the crawl was blocked (status code 403)'],
    [{ state: 'empty', urls: 0 }, { pages: [], checks: [] }, 'the crawl fetched no URLs'],
    [{ state: 'interrupted', urls: 3 }, { pages, checks: [{}] }, 'the crawl was interrupted. Resume it first'],
    [{ state: 'done', urls: 3 }, { pages: [{ url: 'x', status: 404, content_type: 'text/html' }], checks: [{}] }, 'the crawl has no HTML pages with status 200'],
    [{ state: 'done', urls: 3 }, { pages, checks: [] }, 'checks Not run on this crawl'],
    [{ state: 'done', urls: 3 }, { pages, checks: [{}] }, ''],
  ];
  for (const [meta, d, want] of cases) assert.strictEqual(A.unusable(meta, d), want, JSON.stringify(meta));
});

test('competitor limits: with 6 primary the sixth becomes the first secondary; with 9 secondary the last ones are left out', () => {
  const A = app().VekraAudit;
  const p = ['p1', 'p2', 'p3', 'p4', 'p5', 'p6'], s = ['s1', 's2', 's3', 's4', 's5', 's6', 's7', 's8', 's9'];
  assert.deepStrictEqual(plain(A.limits(p, [])), { primary: ['p1', 'p2', 'p3', 'p4', 'p5'], secondary: ['p6'], dropped: [] });
  assert.deepStrictEqual(plain(A.limits(['p1'], s)), { primary: ['p1'], secondary: s.slice(0, 7), dropped: ['s8', 's9'] });
  assert.deepStrictEqual(plain(A.limits(p, s)), { primary: p.slice(0, 5), secondary: ['p6', 's1', 's2', 's3', 's4', 's5', 's6'], dropped: ['s7', 's8', 's9'] });
});

test('the spending cap: a call is sent what is left of the cap, none when less than $0.50 is left; the crawl\'s own share counts', () => {
  const A = app().VekraAudit;
  const cases = [[3, 0, 3], [3, 2.8, null], [3, 2.5, 0.5], [3, 1.25, 1.75], [0.5, 0, 0.5], [3, 3.4, null], [10, 0.333, 9.67]];
  for (const [cap, spent, want] of cases) assert.strictEqual(A.callCap({ cap, spent }), want, cap + ' - ' + spent);
  assert.strictEqual(A.crawlShare({ market: true, cap: 3 }), 1);
  assert.strictEqual(A.crawlShare({ market: true, cap: 1.5 }), 0.5);
  assert.strictEqual(A.crawlShare({ market: false, cap: 3 }), 0);
  // Charges that add up never pass the cap: each call gets at most what is left.
  let s = { cap: 3, spent: A.crawlShare({ market: true, cap: 3 }) };
  for (const cost of [0.9, 0.8, 0.7]) { const c = A.callCap(s); if (c === null) break; s.spent = Math.round((s.spent + Math.min(c, cost)) * 100) / 100; }
  assert.ok(s.spent <= 3, 'spent ' + s.spent);
  assert.strictEqual(A.callCap(s), null, 'then the cap is spent');
});

test('the state: the nine steps of a Full Audit, four of a Site Audit, the stored cap and URLs per competitor crawl with the one-time 500 to 750 upgrade', () => {
  const g = app({ 'vekra-audit-cap': '7', 'vekra-audit-compurls': '500' });
  const A = g.VekraAudit;
  const full = A.make('www.Shop.example', 'full', {});
  assert.deepStrictEqual(plain(full.steps.map((x) => x.k)), ['crawl', 'sources', 'cwv', 'competitors', 'compcrawl', 'market', 'plan', 'analysis', 'report']);
  assert.strictEqual(full.host, 'shop.example');
  assert.deepStrictEqual([full.cap, full.compUrls, full.discover, full.market, full.spent], [7, 750, 15, true, 0]);
  assert.strictEqual(g.localStorage.getItem('vekra-compurls-750'), '1');
  assert.deepStrictEqual(plain(A.make('x.example', 'audit', { cap: 99 }).steps.map((x) => x.k)), ['crawl', 'sources', 'cwv', 'plan']);
  assert.strictEqual(A.make('x.example', 'full', { cap: 99 }).cap, 50);
});

test('the crawl-again line: the largest full crawl\'s URLs and, when its finish is known, how long it took', () => {
  const g = app();
  const A = g.VekraAudit;
  const cases = [[0, '0 min'], [59, '1 min'], [59 * 60, '59 min'], [3600, '1 h 0 min'], [2 * 3600 + 14 * 60, '2 h 14 min'], [86400 + 5 * 3600 + 10, '1 d 5 h'], [3 * 86400, '3 d 0 h']];
  for (const [sec, want] of cases) assert.strictEqual(A.duration(sec), want, String(sec));
  g.App.sites = [{ host: 'www.shop.example', crawls: [crawl({ run: 'a', urls: 300 }), crawl({ run: 'b', urls: 1200, started_at: 1000, finished_at: 1000 + 3 * 3600 + 20 * 60 }), crawl({ run: 'c', kind: 'sample', urls: 5000 })] }];
  assert.strictEqual(A.againLine('shop.example'), 'Crawl shop.example again first: 1,200 URLs last time, it took 3 h 20 min. Other crawls wait until it ends.');
  g.App.sites[0].crawls[1].finished_at = undefined;
  assert.strictEqual(A.againLine('shop.example'), 'Crawl shop.example again first: 1,200 URLs last time. Other crawls wait until it ends.');
});
