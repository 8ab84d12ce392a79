'use strict';
// The Property screen's pure pieces: change marks, Core Web Vitals grades at
// their limits, the readings in time order, and the earlier crawl a crawl's
// flags are compared with.
const { test } = require('node:test');
const assert = require('assert');
const { load, CORE } = require('./load');

function page() { return load(['kit.js', 'engine.js', ...CORE, 'sites.js', 'property.js'], { globals: { document: undefined } }); }

test('chg: missing and non-finite values, rounding, direction and the tooltip', () => {
  const P = page().VekraProperty;
  const cases = [
    [[5, null, 'down'], ''], [[undefined, 3, 'up'], ''], [['x', 3, 'up'], ''], [[Infinity, 3, 'up'], ''],
    [[8.2, 8.2, 'down'], '<span class="chg same">Same</span>'],
    [[12, 10, 'down'], '<span class="chg worse">▲ 2</span>'],
    [[10, 12, 'down'], '<span class="chg better">▼ 2</span>'],
    [[12, 10, 'up'], '<span class="chg better">▲ 2</span>'],
    [[12, 10], '<span class="chg same">▲ 2</span>'],
    [[1000.0004, 1000, 'up'], '<span class="chg same">Same</span>'],
    [[0.3337, 0.1, 'up'], '<span class="chg better">▲ 0.234</span>'],
    [[1234567, 0, 'down'], '<span class="chg worse">▲ 1,234,567</span>'],
    [['8', '9.5', 'down'], '<span class="chg better">▼ 1.5</span>'],
  ];
  for (const [args, want] of cases) assert.strictEqual(P.chg(...args), want, JSON.stringify(args));
  assert.strictEqual(P.chg(3, 1, 'down', '1 flag in the crawl of <b>Oct 20</b>'), '<span class="chg worse" title="1 flag in the crawl of &lt;b&gt;Oct 20&lt;/b&gt;">▲ 2</span>');
});

test('Core Web Vitals grades: a value at a limit takes the better grade', () => {
  const P = page().VekraProperty;
  const cases = [
    ['largest_contentful_paint', 2500, 'Good'], ['largest_contentful_paint', 2501, 'Needs Improvement'], ['largest_contentful_paint', 4000, 'Needs Improvement'],
    ['largest_contentful_paint', 4001, 'Poor'], ['interaction_to_next_paint', 200, 'Good'], ['interaction_to_next_paint', 500, 'Needs Improvement'],
    ['interaction_to_next_paint', 501, 'Poor'], ['cumulative_layout_shift', 0.1, 'Good'], ['cumulative_layout_shift', 0.25, 'Needs Improvement'],
    ['cumulative_layout_shift', 0.26, 'Poor'], ['cumulative_layout_shift', null, null], ['cumulative_layout_shift', '', null], ['first_paint', 1, null],
  ];
  for (const [k, v, want] of cases) { const g = P.grade(k, v); assert.strictEqual(g ? g.word : null, want, k + ' ' + v); }
  assert.deepStrictEqual(Array.from(P.CWV, (m) => m.fmt(m.k === 'cumulative_layout_shift' ? 0.256 : 2449)), ['2.4 s', '2449 ms', '0.26']);
});

test('readings: origin phone rows of snapshots and the crawls\' Lighthouse readings, oldest first', () => {
  const P = page().VekraProperty;
  const r = P.readings({
    snapshots: [
      { at: 300, rows: [{ kind: 'url', form: 'PHONE', metrics: { largest_contentful_paint: 1 } }, { kind: 'origin', form: 'DESKTOP', metrics: { largest_contentful_paint: 2 } },
        { kind: 'origin', form: 'PHONE', metrics: { largest_contentful_paint: 3 } }] },
      { at: 100, rows: [] },
    ],
    crawls: [{ at: 200, metrics: { cumulative_layout_shift: 0.2 } }],
  });
  assert.deepStrictEqual(JSON.parse(JSON.stringify(r.map((x) => [x.at, x.metrics, x.from]))), [
    [100, {}, 'a Core Web Vitals snapshot'], [200, { cumulative_layout_shift: 0.2 }, 'the crawl\'s Lighthouse step'], [300, { largest_contentful_paint: 3 }, 'a Core Web Vitals snapshot']]);
  assert.deepStrictEqual(JSON.parse(JSON.stringify(P.readings(null))), []);
});

test('the comparable crawl: the next older crawl, not an import, running, blocked or empty, with HTML pages within a factor of two', () => {
  const P = page().VekraProperty;
  const c = (run, at, html, more = {}) => ({ run, started_at: at, html200: html, state: 'done', ...more });
  const cases = [
    [[c('new', 9, 100), c('old', 8, 50)], 'old', 'exactly half'],
    [[c('new', 9, 100), c('old', 8, 49)], null, 'under half'],
    [[c('new', 9, 100), c('old', 8, 200)], 'old', 'exactly twice'],
    [[c('new', 9, 100), c('old', 8, 201)], null, 'over twice'],
    [[c('new', 9, 100), c('imp', 8, 100, { kind: 'import' }), c('old', 7, 90)], 'old', 'an import is passed over'],
    [[c('new', 9, 100), c('blk', 8, 0, { state: 'blocked' }), c('old', 7, 90)], 'old', 'a blocked crawl is passed over'],
    [[c('new', 9, 100), c('old', 8, 20), c('older', 7, 100)], null, 'only the next older one counts'],
    [[c('new', 9, 0), c('old', 8, 0)], null, 'no HTML pages'],
    [[c('new', 9, 100)], null, 'no earlier crawl'],
  ];
  for (const [crawls, want, why] of cases) { const e = P.comparableOf(crawls[0], crawls); assert.strictEqual(e ? e.run : null, want, why); }
});

test('For the Client: waiting for a live crawl, the checks not run, then the items with the crawl\'s counts; the branding overlays property on global on defaults', () => {
  const ctx = load(['kit.js', 'engine.js', ...CORE, 'sites.js', 'views.js', 'property.js'], { globals: { document: undefined },
    storage: { 'vekra-report': JSON.stringify({ agency: 'Green', color: '#118833' }), 'vekra-report:example.com': JSON.stringify({ agency: '', by: 'Ann' }) } });
  const P = ctx.VekraPack;
  const text = (h) => h.replace(/<[^>]+>/g, ' ').replace(/\s+/g, ' ').trim();
  ctx.App.data = { pages: [{ url: 'https://example.com/', status: 200 }], checks: [{ check_id: 'ON-004', state: 'cant' }], tickets: [] };
  assert.match(text(P.card('example.com')), /The PDF, the workbook and the tickets come from the checks: run them on this crawl first\./);
  ctx.liveOf = () => ({ fetched: 3 });
  assert.match(text(P.card('example.com')), /come when this crawl ends and its checks run\./);
  ctx.liveOf = () => null;
  ctx.App.data.checks = [{ check_id: 'ON-004', state: 'found' }];
  ctx.App.issues = [{ check_id: 'ON-004', count: 1 }];
  let h = text(P.card('example.com'));
  assert.ok(!/Client Pack \(ZIP\)/.test(h), 'no tickets: no pack and no sheet');
  assert.match(h, /1 flag: the Summary/);
  assert.match(h, /Tickets None in this crawl: Run the Checks writes them\./);
  ctx.App.data.tickets = [{ check_id: 'ON-004', state: 'open', urls: 2 }, { check_id: 'DU-006', state: 'open', urls: 1 }];
  h = text(P.card('example.com'));
  assert.match(h, /Client Pack \(ZIP\).*Google Sheet.*Branded Report \(PDF\).*All Flags Workbook \(Excel\).*Tickets 2 open tickets, one per check and page group\. Send them/);
  assert.deepStrictEqual(JSON.parse(JSON.stringify(P.brandOf('example.com'))), { agency: '', by: 'Ann', logo: '', color: '#118833', paper: 'Letter', top: 15, examples: 3 });
  assert.strictEqual(P.brandOf('other.example').agency, 'Green');
});
