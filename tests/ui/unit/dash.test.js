'use strict';
// The dashboard builder's pure pieces: the drop index among the canvas blocks,
// the span of a width in four and two columns, and the preset blocks kept;
// the 28-day sums, the weighted positions, the clicks around an update, and
// the blocks drawn on small crawls and property data.
const { test } = require('node:test');
const assert = require('assert');
const { load, CORE } = require('./load');

function page() { return load(['kit.js', 'engine.js', ...CORE, 'sites.js', 'property.js', 'dash.js'], { globals: { document: undefined } }); }
const R = (left, top, right, bottom) => ({ left, top, right, bottom });

test('the drop index: none outside the widened canvas, 0 on an empty one, else before or after the nearest block by dx² + 9·dy²', () => {
  const { dropIndex } = page().SIP;
  const canvas = R(100, 100, 700, 400);
  const row = [R(100, 100, 300, 200), R(310, 100, 510, 200), R(100, 210, 700, 300)];
  const cases = [
    [[50, 150, row], null, 'more than 40 px left'], [[61, 150, row], 0, 'within 40 px left'], [[400, 479, row], 2, 'within 80 px below'], [[400, 481, row], null, 'over 80 px below'],
    [[400, 59, row], null, 'over 40 px above'], [[400, 150, []], 0, 'an empty canvas'],
    [[150, 150, row], 0, 'left half of the first'], [[250, 150, row], 1, 'right half of the first'], [[480, 150, row], 2, 'right half of the second'],
    [[305, 150, row], 1, 'in the gap, the nearer block by dx'], [[650, 150, row], 2, 'beside the second, 9·dy² keeps the row'], [[600, 250, row], 3, 'right half of the last'],
  ];
  for (const [[x, y, rects], want, why] of cases) assert.strictEqual(dropIndex(x, y, rects, canvas), want, why);
});

test('widths: six columns keep the width, four and two columns span as the layout does; presets keep only built blocks with their widths', () => {
  const { spanOf, built, PRESETS, B } = page().SIP;
  assert.deepStrictEqual([1, 2, 3, 4, 5, 6].map((w) => spanOf(w, 6)), [1, 2, 3, 4, 5, 6]);
  assert.deepStrictEqual([1, 2, 3, 4, 5, 6].map((w) => spanOf(w, 4)), [1, 1, 2, 2, 4, 4]);
  assert.deepStrictEqual([1, 2, 3, 4, 5, 6].map((w) => spanOf(w, 2)), [1, 2, 2, 2, 2, 2]);
  const summary = JSON.parse(JSON.stringify(built(PRESETS.exec.blocks)));
  assert.deepStrictEqual(summary.map((x) => [x.b, x.size]), [['k-pages', 1], ['k-fix', 1], ['k-review', 1], ['k-errors', 1], ['k-ai', 1], ['k-complete', 1], ['fix-first', 6], ['families', 3], ['status-mix', 3]]);
  assert.strictEqual(Object.keys(B).length, 44);
  for (const p of Object.values(PRESETS)) assert.strictEqual(built(p.blocks).length, p.blocks.length, p.id + ' keeps every block');
});

const day = (i) => { const d = new Date(2026, 0, 1, 12); d.setDate(d.getDate() + i); return d.toISOString().slice(0, 10); };
const daily = (n, f) => Array.from({ length: n }, (_, i) => [day(i), ...f(i)]);

test('28-day sums: 27 days give no figure before, 56 days give one; positions are weighted by impressions', () => {
  const { windowSums, weightedPos } = page().SIP;
  const cases = [
    [daily(27, () => [2, 10]), 1, { now: 54, before: null }],
    [daily(55, () => [2, 10]), 1, { now: 56, before: null }],
    [daily(56, (i) => [i < 28 ? 1 : 3, 10]), 1, { now: 84, before: 28 }],
    [daily(60, (i) => [0, i]), 2, { now: 28 * 45.5, before: 28 * 17.5 }],
  ];
  for (const [list, col, want] of cases) assert.deepStrictEqual(JSON.parse(JSON.stringify(windowSums(list, col, 28))), want);
  assert.strictEqual(weightedPos([['d', 0, 100, 2], ['d', 0, 300, 6]]), 5);
  assert.strictEqual(weightedPos([['d', 0, 0, 2], ['d', 0, 0, 6]]), null, 'no impression: not shown');
  assert.strictEqual(weightedPos([['d', 0, 10, null], ['d', 0, 30, 4]]), 4);
});

test('clicks around an update: 21 present days of 28 count, scaled to 28; before the archive or not ended is unknown', () => {
  const { algoWindows } = page().SIP;
  const days = daily(120, (i) => [i < 60 ? 10 : 20, 100]);
  const near = (a, b) => a !== null && b !== null && Math.abs(a - b) < 1e-9;
  let w = algoWindows({ begin: day(40), end: day(70) }, days);
  assert.ok(near(w.before, 280) && near(w.after, 560) && near(w.change, 1), JSON.stringify(w));
  w = algoWindows({ begin: day(20) }, days);
  assert.ok(w.before === null && w.after === null && w.change === null, 'began 20 days into the list: 20 days before are kept, too few; not ended');
  w = algoWindows({ begin: day(-20), end: day(-5) }, days);
  assert.strictEqual(w.before, null, 'began 20 days before the first archived day');
  const gappy = days.filter((r, i) => !(i >= 12 && i < 19));
  w = algoWindows({ begin: day(40), end: day(100) }, gappy);
  assert.ok(near(w.before, 280), '21 of 28 days present still counts');
  w = algoWindows({ begin: day(40), end: day(100) }, days.filter((r, i) => !(i >= 12 && i < 20)));
  assert.strictEqual(w.before, null, '20 of 28 days present does not');
  assert.strictEqual(algoWindows({ begin: day(40), end: day(100) }, days).after, null, 'ended too recently: fewer than 21 days after');
});

// The blocks on small crawls: each case a block, crawl data, property data and what its output holds.
test('blocks on small crawls: empty states, not-run checks, thresholds, page groups and lead colours', () => {
  const ctx = page();
  const { render } = ctx.SIP;
  const html = (status, extra) => ({ url: 'https://www.example.com/' + Math.random().toString(36).slice(2), status, content_type: 'text/html', ...extra });
  const crawl = { pages: [html(200, { group: 'post' }), html(200, { group: 'post' }), html(404, { group: 'post' }), html(200, { group: 'page' }), html(500, { group: 'page' }), { url: 'https://www.example.com/x', status: 0 }] };
  const T = (n) => Array.from({ length: n }, (_, i) => ['2026-01-01', i + 1, 10]);
  const gsc = (n) => ({ conn: { sites: {} }, gsc: { property: 'sc-domain:example.com', days: daily(n, (i) => [i + 1, 10]) } });
  const mk = { connected: true, latest: { host: 'example.com', domains: { 'example.com': { top10: 5, keywords: 9 }, 'a.example': { top10: 5, keywords: 4 }, 'b.example': { top10: 2, keywords: 1 } }, market: { name: 'United States' }, at: 1793000000 } };
  const cases = [
    ['k-fix', crawl, {}, /Not Run/, 'no checks: Must Fix says Not Run'],
    ['k-review', crawl, {}, /Not Run/],
    ['fix-first', crawl, {}, /The checks did not run on this crawl: Run the Checks, on Overview, writes the tickets\./],
    ['social', crawl, {}, /reads the Open Graph and X card tags/],
    ['k-fix', { ...crawl, tickets: [{ state: 'open', severity: 'fail', check_id: 'ON-004', urls: 3 }, { state: 'open', severity: 'warn', check_id: 'DU-006', urls: 1 }] }, {}, /<b>1<\/b>.*of 2 open tickets/],
    ['k-errors', crawl, {}, /<b>2<\/b>.*of 6 URLs.*4xx 1 · 5xx 1 · No Response 1/],
    ['status-mix', crawl, {}, /Success \(2xx\).*<em[^>]*>3<\/em> \/ 6/],
    ['gsc', crawl, gsc(27), /Clicks, Last 28 Days/],
    ['clarity', { pages: [html(200, { cl_sessions: 29, cl_friction: 30 }), html(200, { cl_sessions: 30, cl_friction: 12, cl_scroll: 40 })], clarity: { pages: 2 } }, {}, /Friction per 100 Sessions.*<b>12\.0<\/b>|<b>12\.0<\/b>.*Friction per 100 Sessions/],
    ['competitors', crawl, { mk }, /<span class="dlead">5<\/span>.*<span class="dlead">5<\/span>.*<span class="dtrail">2<\/span>/],
    ['keywords', crawl, { ...gsc(3), tr: { queries: ['garden tools'], days: { 'garden tools': daily(10, () => [0, 0, 5]) }, max: 25 } }, /Not Shown.*Same/],
    ['mk-gaps', crawl, { mk: { connected: false } }, null, 'Connect DataForSEO, then run a Full Audit. DataForSEO is in'],
    ['cwv', crawl, { cwv: { key: false } }, null, 'Add a Chrome UX Report key in'],
    ['algo', crawl, { news: { history: [], error: 'timed out' } }, /could not be read \(timed out\)\. Vekra reads it again within 6 hours\./],
  ];
  for (const [b, d, pd, want, how] of cases) {
    const out = render({ b, size: 1 }, d, pd);
    if (want) assert.match(String(out.html || ''), want, b + ': ' + (how || JSON.stringify(out).slice(0, 300)));
    else assert.strictEqual(out.empty && out.empty.how, how, b);
  }
  const g27 = render({ b: 'gsc', size: 2 }, crawl, gsc(27)).html, g56 = render({ b: 'gsc', size: 2 }, crawl, gsc(56)).html;
  assert.ok(!/class="chg/.test(g27) && /class="chg/.test(g56), '27 days: no change mark; 56 days: one');
  const one = render({ b: 'status-mix', size: 3, group: 'page' }, crawl, {}).html;
  assert.match(one, /Server Error \(5xx\).*<em[^>]*>1<\/em> \/ 2/, 'restricted to a page group: only its URLs count');
  assert.match(render({ b: 'clarity', size: 4 }, { pages: [html(200, { cl_sessions: 29, cl_friction: 30 })], clarity: { pages: 1 } }, {}).html, /No page with 30 sessions or more/, 'min unset: 30');
  assert.match(render({ b: 'k-pages', size: 1 }, crawl, null).html || '', /HTML Pages|of 6 URLs/);
  assert.ok(render({ b: 'gsc', size: 2 }, crawl, null).busy, 'property data still on its way: the busy line');
});

test('the largest n of a list: largest first, ties in list order, fewer than n kept whole', () => {
  const { topN } = page().SIP;
  const list = [5, 1, 9, 5, 7, 0, 9].map((v, i) => ({ v, i }));
  assert.deepStrictEqual(JSON.parse(JSON.stringify(topN(list, 'v', 3))).map((x) => x.i), [2, 6, 4]);
  assert.deepStrictEqual(JSON.parse(JSON.stringify(topN(list, 'v', 5))).map((x) => x.i), [2, 6, 4, 0, 3]);
  assert.strictEqual(topN(list.slice(0, 2), 'v', 50).length, 2);
});

// A ticket's share of its page group: the group's pages its check flagged, each once, of them all; the
// style sheet it also flags is no page of the group, so 45 URLs on a group of 3 pages read 2 / 3.
test('top tickets: the share of the page group counts only the group\'s pages, never past the whole', () => {
  const ctx = load(['kit.js', 'engine.js', ...CORE, 'views.js', 'sites.js', 'property.js', 'dash.js'], { globals: { document: undefined } });
  const { render } = ctx.SIP;
  const p = (i) => ({ url: 'https://www.example.com/p' + i, status: 200, content_type: 'text/html', group: 'post' });
  const f = (url) => ({ check_id: 'SE-007', url, severity: 'review' });
  const d = {
    pages: [p(0), p(1), p(2), { url: 'https://www.example.com/site.css', status: 200, content_type: 'text/css' }],
    templates: [{ name: 'post', pages: 3 }],
    findings: [f('https://www.example.com/p0'), f('https://www.example.com/p1'), f('https://www.example.com/p1'), f('https://www.example.com/site.css')],
    tickets: [{ state: 'open', severity: 'review', check_id: 'SE-007', template: 'post', urls: 45 }],
  };
  const html = String(render({ b: 'fix-first', size: 6 }, d, {}).html || '');
  assert.match(html, /2 \/ 3 /, html);
  assert.match(html, /Open the 45 URLs/, html);
});
