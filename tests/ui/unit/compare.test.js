'use strict';
// Compare Crawls: the comparison of two small crawls, the judgement of a
// change and the per-day change of traffic over periods of different lengths.
const { test } = require('node:test');
const assert = require('assert');
const { load, CORE } = require('./load');

const C = load(['kit.js', 'engine.js', ...CORE, 'compare.js'], { globals: { document: undefined } }).VekraCompare;
const plain = (v) => JSON.parse(JSON.stringify(v));

const U = (p) => 'https://www.example.com' + p;
const page = (p, o = {}) => ({ url: U(p), status: 200, content_type: 'text/html', title: 'T ' + p, description: 'D', canonical: U(p), robots: '', h1: 'H', depth: 1, inlinks: 3, ...o });
const check = (id, o = {}) => ({ check_id: id, title: id + ' title (origin rule)', state: 'found', pages_judged: 3, not_checkable: 0, guess: false, needs: '', ...o });
const full = { state: 'done', kind: 'crawl' };
const sample = { state: 'done', kind: 'sample' };

const A = {
  pages: [page('/'), page('/a'), page('/old'), page('/x', { inlinks: 9 })],
  checks: [check('ON-1'), check('ON-2'), check('ON-3')],
  findings: [
    { check_id: 'ON-1', url: U('/a'), severity: 'fail', evidence: 'one' },
    { check_id: 'ON-1', url: U('/a'), severity: 'fail', evidence: 'two' },
    { check_id: 'ON-2', url: U('/old'), severity: 'warn', evidence: 'gone page' },
    { check_id: 'ON-3', url: U('/'), severity: 'warn', evidence: 'A only check' },
  ],
};
const B = {
  pages: [page('/'), page('/a', { title: '' }), page('/new'), page('/x', { inlinks: 4, status: 404 })],
  checks: [check('ON-1'), check('ON-2'), check('ON-3', { state: 'cant' })],
  findings: [
    { check_id: 'ON-1', url: U('/a'), severity: 'fail', evidence: 'two' },
    { check_id: 'ON-2', url: U('/new'), severity: 'warn', evidence: 'new page' },
    { check_id: 'ON-2', url: U('/'), severity: 'warn', evidence: 'fresh' },
  ],
};

test('two full crawls: URLs new, removed and changed; a flag twice in A and once in B with one equal evidence; a check run on one crawl only', () => {
  const d = C.build(A, B, full, full);
  assert.deepStrictEqual(plain(d.neu.map((p) => p.url)), [U('/new')]);
  assert.deepStrictEqual(plain(d.gone.map((p) => p.url)), [U('/old')]);
  assert.deepStrictEqual(plain(d.changed.map((c) => [c.url, c.k, c.a, c.b])), [
    [U('/a'), 'title', 'T /a', ''], [U('/x'), 'status', '200', '404'], [U('/x'), 'indexability', 'Indexable', 'Non-Indexable'], [U('/x'), 'inlinks', '9', '4']]);
  assert.strictEqual(d.flagsOK, true);
  assert.strictEqual(d.oneSide, 1, 'ON-3 could not run on B');
  assert.strictEqual(d.same, 1);
  assert.deepStrictEqual(plain(d.fres.map((f) => [f.check, f.evidence, f.title])), [['ON-1', 'one', 'ON-1 title']], 'the flag whose evidence found no equal');
  assert.deepStrictEqual(plain(d.fnew.map((f) => [f.check, f.url])), [['ON-2', U('/')]]);
  assert.deepStrictEqual(plain(d.fgone.map((f) => f.url)), [U('/old')]);
  assert.deepStrictEqual(plain(d.fonly.map((f) => f.url)), [U('/new')]);
  assert.deepStrictEqual(plain(d.sev), { a: { fix: 2, rev: 1, all: 3 }, b: { fix: 1, rev: 2, all: 3 }, a2: { fix: 2, rev: 0, all: 2 }, b2: { fix: 1, rev: 1, all: 2 } });
});

test('the swap turns new URLs into removed ones and new flags into resolved ones', () => {
  const d = C.build(B, A, full, full);
  assert.deepStrictEqual(plain(d.neu.map((p) => p.url)), [U('/old')]);
  assert.deepStrictEqual(plain(d.gone.map((p) => p.url)), [U('/new')]);
  assert.deepStrictEqual(plain(d.fnew.map((f) => f.evidence)), ['one']);
  assert.deepStrictEqual(plain(d.fres.map((f) => f.evidence)), ['fresh']);
});

test('a sample A against a full B: depth and inlinks not compared; a blocked crawl or one without checks leaves flags uncompared', () => {
  const d = C.build(A, B, sample, full);
  assert.deepStrictEqual(plain(d.changed.map((c) => c.k)), ['title', 'status', 'indexability']);
  assert.strictEqual(C.partial(sample), true);
  assert.strictEqual(C.partial({ state: 'limit', kind: 'crawl' }), true);
  assert.strictEqual(C.partial(full), false);
  assert.strictEqual(C.build(A, B, full, { state: 'interrupted' }).flagsOK, false);
  assert.strictEqual(C.build(A, { pages: B.pages }, full, full).flagsOK, false);
  assert.strictEqual(C.build(A, B, full, { state: 'done', checks: 0 }).flagsOK, false);
});

test('a check counts when it ran and is not an AI guess', () => {
  const cases = [
    [{ state: 'found' }, true], [{ state: 'cant' }, false], [{ pages_judged: 0, not_checkable: 4 }, false], [{ pages_judged: 2, not_checkable: 4 }, true],
    [{ state: 'found', guess: true }, false], [{ state: 'found', needs: 'the AI reader' }, false], [{ state: 'found', needs: 'a local model' }, false],
    [{ state: 'found', needs: 'embeddings of the pages' }, false], [{ state: 'found', needs: 'rendering' }, true],
  ];
  for (const [c, want] of cases) assert.strictEqual(C.counts(c), want, JSON.stringify(c));
});

test('judgements of a change', () => {
  const cases = [
    ['status', '404', '200', 'better'], ['status', '200', '301', 'worse'], ['status', '', '500', 'better'], ['status', '404', '500', ''],
    ['indexability', 'Non-Indexable', 'Indexable', 'better'], ['indexability', 'Indexable', 'Non-Indexable', 'worse'],
    ['depth', '4', '2', 'better'], ['depth', '', '2', ''], ['inlinks', '4', '2', 'worse'],
    ['robots', 'noindex', 'index', 'better'], ['robots', '', 'noindex, follow', 'worse'],
    ['title', '', 'A', 'better'], ['h1', 'A', '', 'worse'], ['title', 'A', 'B', ''], ['redirect_to', '', 'https://x/', ''],
  ];
  for (const [k, a, b, want] of cases) assert.strictEqual(C.judge({ k, a, b }), want, [k, a, b].join(' '));
});

test('traffic: periods of 28 and 90 days compare per day; no change from 0 or a missing value; overlap', () => {
  const p28 = C.periodOf({ from: '2026-09-27', to: '2026-10-24' }), p90 = C.periodOf('2026-07-27/2026-10-24');
  assert.strictEqual(p28.days, 28);
  assert.strictEqual(p90.days, 90);
  assert.strictEqual(C.change(90, 28, p90, p28), 0, 'the same clicks a day');
  assert.strictEqual(C.change(10, 20, p28, p28), 1);
  assert.strictEqual(C.change(0, 20, p28, p28), null);
  assert.strictEqual(C.change(null, 20, p28, p28), null);
  assert.strictEqual(C.overlap(p28, p90), 28);
  assert.strictEqual(C.overlap(C.periodOf('2026-01-01 to 2026-01-10'), C.periodOf('2026-02-01 to 2026-02-10')), 0);
  assert.strictEqual(C.periodOf('2026-01-10 to 2026-01-01'), null);
});
