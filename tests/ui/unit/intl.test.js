'use strict';
// The International and Local SEO views' pure parts: hreflang sets by
// union-find, the matrix's cells and code columns, the Served Where flag,
// the unit of distance by country, the grid's estimate and centre, the
// listings' rows and the stored view choice.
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
const S = 'https://s.example';
function app(pages, storage) {
  const g = load(['kit.js', 'info.js', 'engine.js', ...CORE, 'cols.js', 'intl-local.js'], { storage, globals: { document: stubDocument(), setInterval: () => 0, setTimeout: () => 0 } });
  const byUrl = {};
  for (const p of pages || []) byUrl[p.url] = { status: 200, indexability: 'Indexable', indexability_status: '', ...p };
  Object.assign(g.App, { run: 'r', byUrl, byCheck: {} });
  return g;
}
const plain = (v) => JSON.parse(JSON.stringify(v));
const page = (path, o = {}) => ({ url: S + path, ...o });

test('hreflang sets: pages that annotate each other are one set; an uncrawled target without annotations joins no set', () => {
  const g = app([page('/en'), page('/de'), page('/fr'), page('/es')]);
  const facts = { hreflang: {
    [S + '/en']: [['en', S + '/en'], ['de', S + '/de'], ['it', S + '/it']],
    [S + '/de']: [['en', S + '/en'], ['de', S + '/de']],
    [S + '/fr']: [['fr', S + '/fr'], ['es', S + '/es']],
  } };
  assert.deepStrictEqual(plain(g.VekraIntl.sets(facts)), [[S + '/en', S + '/de'], [S + '/fr', S + '/es']]);
  const m = g.VekraIntl.matrix(facts);
  const en = m.rows.find((r) => r.url === S + '/de');
  assert.strictEqual(en.cells.it.state, 'notcrawled', 'the uncrawled target still has its cell');
  assert.strictEqual(en.cells.en.state, 'ok');
  assert.strictEqual(en.cells.de.state, 'ok');
  assert.strictEqual(en.hm_langs, 3);
  assert.strictEqual(en.hm_issues, 1);
});

test('matrix cells: no return link with the first two targets named, a URL without its own hreflang, status, noindex and canonical, codes by case', () => {
  const g = app([page('/a'), page('/b'), page('/c'), page('/d'), page('/e'), page('/lonely'), page('/gone', { status: 404 }), page('/hidden', { indexability_status: 'Noindex', indexability: 'Non-Indexable' }),
    page('/canon', { indexability_status: 'Canonicalized', indexability: 'Non-Indexable' }), page('/x'), page('/y')]);
  const facts = { hreflang: {
    [S + '/a']: [['en', S + '/a'], ['de', S + '/b'], ['fr', S + '/c'], ['es', S + '/d']],
    [S + '/b']: [['de', S + '/b']], [S + '/c']: [['fr', S + '/c']], [S + '/d']: [['es', S + '/d']],
    [S + '/e']: [['en-GB', S + '/e'], ['en-gb', S + '/lonely'], ['EN-us', S + '/gone'], ['de', S + '/hidden'], ['fr', S + '/canon']],
    [S + '/x']: [['x-default', S + '/x'], ['en', S + '/y']],
  } };
  const m = g.VekraIntl.matrix(facts);
  const row = (name) => m.rows.find((r) => r.url === S + name);
  const a = row('/a');
  assert.deepStrictEqual(plain(a.cells.en), { url: S + '/a', state: 'noreturn', why: 'not listed back by ' + S + '/b, ' + S + '/c' });
  assert.strictEqual(a.cells.de.state, 'ok', '/b itself lists no other version, so nothing fails to return to it');
  const e = m.rows.find((r) => r.cells['en-gb']);
  assert.strictEqual(e.url, S + '/canon', 'without x-default the set is named by its alphabetically first member');
  assert.deepStrictEqual(Object.keys(e.cells), ['en-gb', 'en-us', 'de', 'fr'], 'codes lower-cased, the first URL of a code wins');
  assert.strictEqual(e.cells['en-us'].state, 'status');
  assert.strictEqual(e.cells['en-us'].status, 404);
  assert.strictEqual(e.cells.de.state, 'noindex');
  assert.strictEqual(e.cells.fr.state, 'canon');
  // A two-URL set, named by its x-default, in which the other URL carries no hreflang of its own.
  const x = row('/x');
  assert.ok(x, 'the set is named by its x-default URL');
  assert.deepStrictEqual(plain(x.cells.en), { url: S + '/y', state: 'noreturn', why: 'carries no hreflang of its own' });
});

test('code columns: x-default last, then the codes most sets use, at most 30 of 35', () => {
  const pages = [], hl = {};
  for (let i = 0; i < 35; i++) {
    const u = S + '/p' + i;
    pages.push(page('/p' + i));
    // Code c<i> is used by the sets of pages i..34: lower codes by more sets.
    hl[u] = [['c' + String(i).padStart(2, '0'), u]];
    for (let j = 0; j < i; j++) hl[u].push(['c' + String(j).padStart(2, '0'), u]);
    hl[u].push(['x-default', u]);
  }
  const g = app(pages);
  const m = g.VekraIntl.matrix({ hreflang: hl });
  assert.strictEqual(m.rows.length, 35);
  assert.strictEqual(m.cols.length, 30);
  assert.ok(!m.cols.includes('x-default'), 'x-default, ordered last, falls off');
  assert.deepStrictEqual(plain(m.cols.slice(0, 3)), ['c00', 'c01', 'c02']);
  assert.ok(!m.cols.includes('c34'));
  const few = g.VekraIntl.matrix({ hreflang: { [S + '/p0']: [['x-default', S + '/p0'], ['de', S + '/p1']], [S + '/p1']: [['de', S + '/p1'], ['x-default', S + '/p0']] } });
  assert.deepStrictEqual(plain(few.cols), ['de', 'x-default']);
});

test('Served Where: another version\'s market, own market from sessions or else clicks', () => {
  const g = app([]);
  const cases = [
    [{ sessions: 19, clicks: 500 }, {}, ''],
    [{ sessions: 0, clicks: 20 }, {}, 'Own Market'],
    [{ clicks: 19 }, {}, ''],
    [{ sessions: 20 }, {}, 'Own Market'],
    [{ sessions: 300, urls: [S + '/a'] }, { [S + '/a']: 1 }, 'Another Version\'s Market'],
  ];
  for (const [v, off, want] of cases) assert.strictEqual(g.VekraIntl.mkFlag(v, off), want, JSON.stringify(v));
  const rows = plain(g.VekraIntl.marketRows({ gsc: true, ga4: false, versions: [{ code: 'en-gb', region: 'gb', urls: [S + '/uk'], clicks: 200, own_clicks: 150, clicks_by: [['gb', 150], ['us', 40], ['ie', 10], ['de', 0]], sessions: 9 }] }));
  assert.strictEqual(rows[0].mk_top, 'GB 150, US 40, IE 10');
  assert.strictEqual(rows[0].mk_own, '75% (GB)');
  assert.strictEqual(rows[0].mk_sess, undefined, 'no sessions without GA4 data');
  assert.strictEqual(rows[0].mk_flag, 'Own Market', 'without GA4 sessions the clicks decide');
});

test('local: miles or kilometres by country, the estimate and its searches, the centre cell, listings rows, the queue', () => {
  const g = app([]);
  const I = g.VekraIntl;
  const units = [['US', 'mi'], [' united kingdom ', 'mi'], ['GB', 'mi'], ['lr', 'mi'], ['MM', 'mi'], ['Canada', 'km'], ['CA', 'km'], ['', 'km'], [null, 'km']];
  for (const [c, want] of units) assert.strictEqual(I.unitOf(c), want, String(c));
  const prices = { maps: { standard: 0.002, priority: 0.004, live: 0.01 } };
  const est = (f) => plain(I.gridEstimate(f, prices));
  assert.strictEqual(est({ size: 7, queue: 'standard', searches: 'plumber\nemergency plumber' }).calls, 98);
  assert.strictEqual(est({ size: 7, queue: 'standard', searches: 'plumber\nemergency plumber' }).cost.toFixed(3), '0.196');
  const six = est({ size: 5, queue: 'live', searches: 'a\nb\n\nc\nd\ne\nf' });
  assert.deepStrictEqual(six.searches, ['a', 'b', 'c', 'd', 'e']);
  assert.strictEqual(six.calls, 125);
  assert.strictEqual(est({ size: 9, queue: 'priority', searches: '  ' }).calls, 81, 'no search counts as one for the estimate');
  assert.deepStrictEqual(plain(I.centre(9)), { row: 4, col: 4 });
  assert.deepStrictEqual(plain(I.centre(7)), { row: 3, col: 3 });
  assert.strictEqual(I.listingQueue('live'), 'priority');
  assert.strictEqual(I.listingQueue('standard'), 'standard');
  const rows = plain(I.listingRows({ compare: { [S + '/b']: 'Differs: phone' }, listings: { locations: [
    { page: S + '/a', asked: 'A', answered: false }, { page: S + '/b', asked: 'B', answered: true, profile: { title: 'B', claimed: false } },
    { page: S + '/c', asked: 'C', answered: true, profile: null }, { page: S + '/d', asked: 'D', answered: true, profile: { title: 'D', claimed: true } }] } }));
  assert.deepStrictEqual(rows.map((r) => r.ls_match), ['Still Queued', 'Differs: phone', 'Not Found', 'Matches']);
  assert.deepStrictEqual(rows.map((r) => r.ls_claimed || ''), ['', 'Not Claimed', '', 'Claimed']);
});

test('the view choice: kept per section, an unknown or unreadable value gives the first view; the grid form merges over its defaults', () => {
  const g = app([], { 'vekra-view-hreflang': 'matrix', 'vekra-view-local': 'nonsense', 'vekra-grid-form': '{"size": 9, "bogus": 1' });
  const I = g.VekraIntl;
  assert.strictEqual(I.view('hreflang'), 'matrix');
  assert.strictEqual(I.view('local'), 'locations');
  I.setView('local', 'grid');
  assert.strictEqual(I.view('local'), 'grid');
  I.setView('local', 'matrix');
  assert.strictEqual(I.view('local'), 'grid', 'a view of another screen is not stored');
  assert.strictEqual(I.has('hreflang') && I.has('local') && !I.has('content'), true);
  assert.deepStrictEqual(plain(I.form()), { size: 7, spacing: 1, queue: 'standard', cap: 2, page: '', searches: '' }, 'an unreadable form is the defaults');
  g.localStorage.setItem('vekra-grid-form', '{"size": 9, "bogus": 1}');
  assert.strictEqual(I.form().size, 9);
  assert.strictEqual(I.form().bogus, undefined);
});

test('Locations: a page flagged LO-900 without markup is a row with markup None; markup words', () => {
  const g = app([page('/shop'), page('/contact')]);
  g.App.byCheck = { 'LO-900': [{ url: S + '/contact', check_id: 'LO-900' }] };
  const facts = { local: { [S + '/shop']: [{ name: 'Shop', req: ['address', 'telephone'], rec: [], lat: 1, lng: 2, has_hours: true }] } };
  const rows = plain(g.VekraIntl.locationRows(facts, null));
  assert.deepStrictEqual(rows.map((r) => [r.url.replace(S, ''), r.lb_markup, r.lb_gbp, r.lb_geo || '']), [['/shop', 'Lacks address and telephone', 'Not Checked', 'Given'], ['/contact', 'None', 'Not Checked', '']]);
});
