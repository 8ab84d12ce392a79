'use strict';
// The kit's formatters, crawl wording, resume rules, URL and code helpers, CSV
// cells, menu items and small-table ordering, as tables of cases.
process.env.TZ = 'America/Chicago';
const { test } = require('node:test');
const assert = require('assert');
const { load } = require('./load');

const NOW = Date.parse('2026-10-27T13:33:00-05:00');
const kit = (storage, globals, provide) => load(['kit.js'], { now: NOW, storage, globals, provide });

test('count and n: numeric test for one, US grouping in every language, a missing number is 0', () => {
  const { K } = kit({}, {}, { VekraLang: { get: () => 'fr' } });
  const cases = [
    [() => K.count(1, 'URL'), '1 URL'], [() => K.count('1', 'URL'), '1 URL'], [() => K.count(2, 'check'), '2 checks'],
    [() => K.count(0, 'entry', 'entries'), '0 entries'], [() => K.count(250, 'URL'), '250 URLs'],
    [() => K.n(undefined), '0'], [() => K.n(1234567), '1,234,567'], [() => K.n('12345'), '12,345'],
  ];
  for (const [f, want] of cases) assert.strictEqual(f(), want);
});

test('ago: just now, minutes, hours with two-digit minutes up to 48 h, then whole days', () => {
  const { K } = kit();
  const s = NOW / 1000;
  const cases = [[s - 30, 'just now'], [s - 59 * 60, '59 min ago'], [s - 3600 - 5 * 60, '1 h 05 min ago'],
    [s - (47 * 3600 + 59 * 60), '47 h 59 min ago'], [s - 48 * 3600, '2 days ago'], [s - 5 * 86400 - 100, '5 days ago']];
  for (const [at, want] of cases) assert.strictEqual(K.ago(at), want, want);
});

test('dates under auto, dmy, mdy and iso, with the clock preference; seconds against milliseconds', () => {
  const at = Date.parse('2026-10-27T13:33:00-05:00');
  const lastYear = Date.parse('2025-03-04T09:05:00-06:00');
  const cases = [
    // datefmt, clock, function, time, expected
    ['auto', 'auto', 'dt', at, 'Oct 27, 1:33 PM'],
    ['auto', 'auto', 'dt', lastYear, 'Mar 4, 2025, 9:05 AM'],
    ['auto', 'auto', 'day', at, 'Oct 27'],
    ['auto', '24', 'time', at, '13:33'],
    ['dmy', 'auto', 'time', at, '13:33'],
    ['dmy', 'auto', 'dt', at, '27/10/2026 13:33'],
    ['mdy', 'auto', 'time', at, '1:33 PM'],
    ['mdy', 'auto', 'day', at, '10/27/2026'],
    ['iso', 'auto', 'day', at, '2026-10-27'],
    ['iso', '12', 'time', lastYear, '9:05 am'],
    ['iso', 'auto', 'time', lastYear, '09:05'],
    ['auto', 'auto', 'longDay', at, 'Tuesday, October 27'],
    ['auto', 'auto', 'monthTitle', at, 'October 2026'],
    ['auto', 'auto', 'tz', at, 'CDT'],
    ['auto', 'auto', 'dtz', Date.parse('2026-12-01T08:00:00-06:00'), 'Dec 1, 8:00 AM CST'],
  ];
  for (const [fmt, clock, fn, t, want] of cases) {
    const { K } = kit({ 'vekra-datefmt': fmt, 'vekra-clock': clock });
    assert.strictEqual(K[fn](t).replace(/\u202f/g, ' '), want, `${fmt}/${clock} ${fn}`);
  }
  const { K } = kit({ 'vekra-datefmt': 'iso' });
  assert.strictEqual(K.day(1700000000), '2023-11-14', 'a number below 1e11 is seconds');
  assert.strictEqual(K.day(1700000000000), '2023-11-14', 'a larger number is milliseconds');
  assert.strictEqual(K.dt(null), '');
  assert.strictEqual(K.clock('9:05').replace(/\u202f/g, ' '), '09:05');
  assert.strictEqual(K.clock('soon'), 'soon');
  assert.strictEqual(kit({ 'vekra-datefmt': 'mdy' }).K.every({ every: 'weeks', day: 2, time: '18:30' }).replace(/\u202f/g, ' '), 'Every 2 weeks on Wednesday at 6:30 PM');
});

test('codeClass and code chips', () => {
  const { K } = kit();
  const cases = [[' 404 ', 'kc4'], ['4xx', 'kc4'], ['5XX', 'kc5'], ['429', 'kc429'], ['200', 'kc2'], ['301', 'kc3'], ['100', 'kc1'],
    ['600', 'kcx'], ['', 'kcx'], ['40', 'kcx'], [null, 'kcx']];
  for (const [code, want] of cases) assert.strictEqual(K.codeClass(code), want, JSON.stringify(code));
  assert.strictEqual(K.code(''), '<span class="kcode kcx">–</span>');
});

test('short: paths of the crawl origin, other hosts and look-alike hosts whole, the full form keeps everything', () => {
  const pages = [{ url: 'https://www.example.com/', status: 200, content_type: 'text/html; charset=utf-8' },
    { url: 'https://www.example.com/a', status: 200, content_type: 'text/html' },
    { url: 'http://cdn.example.com/x.js', status: 200, content_type: 'text/javascript' }];
  const ctx = kit({}, { App: { data: { pages }, lives: [] } });
  const { K } = ctx;
  const cases = [['https://www.example.com', '/'], ['https://www.example.com/', '/'], ['https://WWW.Example.com/b?x=1', '/b?x=1'],
    ['https://www.example.com.evil.net/p', 'https://www.example.com.evil.net/p'], ['https://other.org/p', 'https://other.org/p'],
    ['', '/'], ['https://www.example.com?q', '?q']];
  for (const [url, want] of cases) assert.strictEqual(K.short(url), want, url);
  ctx.localStorage.setItem('vekra-urlform', 'full');
  assert.strictEqual(K.short('https://www.example.com/b'), 'https://www.example.com/b');
});

test('crawl state, tone, saying and the resume rules over a table of crawl records', () => {
  const lives = [{ run: 'live-1', paused: true }];
  const { K } = kit({}, { App: { lives, live: { run: 'live-2' } } });
  const rows = [
    // record, state, tone, saying, resumable, resumeLabel
    [{ run: 'live-1', state: 'running' }, 'Paused', 'warn', '', false, 'Resume'],
    [{ run: 'r2', state: 'running' }, 'In Progress', 'live', '', false, 'Resume'],
    [{ state: 'empty', saving: true }, 'No URLs fetched', 'bad', 'Saving what it fetched: Resume once it is saved.', false, 'Resume'],
    [{ state: 'interrupted', saving: true, urls: 5 }, 'Saving', 'warn', 'Saving what it fetched: Resume once it is saved.', true, 'Resume'],
    [{ state: 'interrupted', urls: 250, left: 750 }, 'Interrupted', 'warn', 'Interrupted: 250 / 1,000 URLs fetched.', true, 'Resume'],
    [{ state: 'blocked', blocked_status: 403, urls: 1 }, 'Blocked', 'bad', 'Blocked: status code 403.', false, 'Resume'],
    [{ state: 'stopped', left: 0, urls: 1, stopped_stage: 'rendering', steps: { render: { done: 10, of: 40 } } }, 'Crawled, Rendering Stopped', 'part',
      'Stopped during Rendering in Chrome: all 1 URL fetched, 10 of 40 pages rendered.', true, 'Resume'],
    [{ state: 'stopped', left: 5, urls: 20, stopped_stage: 'rendering' }, 'Stopped', 'warn', 'Stopped: 20 / 25 URLs fetched.', true, 'Resume'],
    [{ state: 'stopped', left: 0, urls: 20 }, 'Stopped', 'warn', 'Stopped: 20 URLs fetched.', false, 'Resume'],
    [{ state: 'stopped', left: 0, urls: 9, stopped_stage: 'log file' }, 'Crawled, Server Log Stopped', 'part', 'Stopped during the Server Log: all 9 URLs fetched.', true, 'Resume'],
    // Stopped while the links to other sites were checked: every URL is fetched, and Resume checks the rest.
    [{ state: 'stopped', left: 0, urls: 200, stopped_stage: 'links to other sites' }, 'Crawled, Links to Other Sites Stopped', 'part',
      'Stopped during the check of the links to other sites: all 200 URLs fetched.', true, 'Resume'],
    [{ state: 'limit', left: 300, urls: 500 }, 'URL limit reached', 'warn', 'URL limit reached at 500 URLs.', true, 'Continue Past the Limit…'],
    [{ state: 'done', urls: 3, stalled: [{ step: 'data sources' }, { step: 'rendering', minutes: 10 }], render: { done: 1, of: 3 } }, 'Complete', 'live', '', true, 'Resume'],
    [{ kind: 'import', state: 'interrupted', left: 9 }, 'Interrupted', 'warn', 'Interrupted: 0 / 9 URLs fetched.', false, 'Resume'],
    [{ state: 'failed', failed_step: 'tickets', urls: 30 }, 'Tickets Not Made', 'bad', 'The tickets step did not finish, so this crawl has no tickets: Run the Checks again.', false, 'Resume'],
    [{ state: 'failed', failed_step: 'checks', urls: 30 }, 'Checks Not Finished', 'bad', 'The checks did not finish, so this crawl\'s flags and tickets are not all there: Run the Checks again.', false, 'Resume'],
    [null, 'Complete', 'live', '', false, 'Resume'],
  ];
  for (const [c, state, tone, say, res, label] of rows) {
    const name = JSON.stringify(c);
    assert.strictEqual(K.crawlState(c), state, name);
    assert.strictEqual(K.crawlTone(c), tone, name);
    assert.strictEqual(K.crawlSay(c), say, name);
    assert.strictEqual(K.resumable(c), res, name);
    assert.strictEqual(K.resumeLabel(c), label, name);
  }
  assert.strictEqual(K.resumeSay({ state: 'stopped', left: 5 }), 'Resume fetches the 5 URLs left in its queue, then runs the steps after the crawl and the checks.');
  assert.strictEqual(K.resumeSay({ state: 'done', stalled: [{ step: 'rendering' }], render: { done: 1, of: 3 } }), 'Resume renders the other 2 pages in Chrome, then runs the checks again.');
  assert.strictEqual(K.resumeSay({ state: 'stopped', stopped_stage: 'rendering', render: { done: 1, of: 2 } }), 'Resume renders the other 1 page in Chrome, then runs the steps left and the checks.');
  assert.strictEqual(K.resumeSay({ state: 'done', stalled: [{ step: 'Lighthouse' }] }), 'Resume runs the stuck step again, then the checks.');
  assert.strictEqual(K.resumeSay({ state: 'stopped', left: 0, stopped_stage: 'links to other sites' }),
    'Resume checks the links to other sites that were not checked, then runs the steps after the crawl and the checks.');
  const sample = { kind: 'sample', state: 'done', left: 40 };
  assert.strictEqual(K.sampleRest(sample), true);
  assert.strictEqual(K.sampleRestSay(sample), 'Fetches the 40 URLs this sample left out, then runs the checks again: the crawl becomes a full crawl.');
  assert.strictEqual(K.crawlType({ kind: 'import', label: 'Sitebulb export of Mar 3' }), 'Sitebulb Import');
  assert.strictEqual(K.crawlDate({ label: 'Vekra crawl of March 3' }), 'March 3');
  assert.strictEqual(K.notRun({ state: 'blocked', blocked_status: 503 }), 'Not run: the crawl was blocked (503)');
  assert.strictEqual(K.notRun({ state: 'done', findings: 4, checks: 120 }), '');
});

test('checkUrl: the identifier form without the library table, the table and its aliases with it', () => {
  const { K } = kit();
  assert.strictEqual(K.checkUrl(' IX-001 '), 'https://vekra.app/checks/id/IX-001');
  assert.strictEqual(K.checkUrl('A1-203'), 'https://vekra.app/checks/id/A1-203');
  assert.strictEqual(K.checkUrl('ix-001'), '');
  const withLib = kit({}, { VEKRA_LIBRARY: { 'IX-001': {} }, VEKRA_LIBRARY_ALIASES: { OLD: 'IX-001' }, VEKRA_LIBRARY_SITE: 'https://lib.test//' }).K;
  assert.strictEqual(withLib.checkUrl('OLD'), 'https://lib.test/checks/id/OLD');
  assert.strictEqual(withLib.checkUrl('IX-002'), '');
});

test('CSV cells: formula starts get an apostrophe, a TAB or CR start too; numbers stay; quotes doubled', () => {
  const { K } = kit();
  const cases = [['-5', '-5'], ['-x', "'-x"], ['=SUM(A1)', "'=SUM(A1)"], ['+1', "'+1"], ['@cmd', "'@cmd"], ['\tcalc', "'\tcalc"],
    ['\r=1', '"\'\r=1"'], ['a, b', '"a, b"'], ['say "hi"', '"say ""hi"""'], [null, ''], [7, '7'], ['-0.5', '-0.5']];
  for (const [v, want] of cases) assert.strictEqual(K.csvCell(v), want, JSON.stringify(v));
  assert.strictEqual(K.csvText(['URL', 'Title'], [['/a', 'x,y']]), 'URL,Title\n/a,"x,y"\n');
});

test('menu items: danger last behind one separator, no leading, trailing or doubled separators', () => {
  const { K } = kit();
  const labels = (items) => K.menuItems(items).map((i) => (i === 'sep' ? '-' : i.l)).join(' ');
  assert.strictEqual(labels([{ l: 'Delete', danger: true }]), 'Delete');
  assert.strictEqual(labels(['sep', { l: 'A' }, 'sep', 'sep', { l: 'B' }, 'sep']), 'A - B');
  assert.strictEqual(labels([{ l: 'Delete', danger: true }, { l: 'Open' }, null, { l: 'Copy' }]), 'Open Copy - Delete');
});

test('small table order: empty cells last both ways, numeric collation, top and pinned rows, children after parents', () => {
  const { K } = kit();
  const rows = [{ u: 'file10', v: 3 }, { u: 'file2', v: '' }, { u: 'file1', v: 10 }, { u: 'x', v: null }, { u: 'y', v: 1 }];
  const cols = [{ k: 'u', l: 'URL' }, { k: 'v', l: 'Value', n: true }];
  const order = (o) => K.sortRows({ id: 't', rows, cols, ...o }).rows.map((r) => r.u).join(' ');
  assert.strictEqual(order({ sort: { k: 'v', dir: 1 } }), 'y file10 file1 file2 x');
  assert.strictEqual(order({ sort: { k: 'v', dir: -1 } }), 'file1 file10 y file2 x');
  assert.strictEqual(order({ sort: { k: 'u', dir: 1 } }), 'file1 file2 file10 x y');
  assert.strictEqual(order({ sort: { k: 'u', dir: 1 }, top: (r) => r.u === 'y', pin: (r) => r.u === 'file1' }), 'y file2 file10 x file1');
  const fam = [{ h: 'b.example.com', p: 'example.com' }, { h: 'zeta.org' }, { h: 'example.com' }, { h: 'a.example.com', p: 'example.com' }];
  const tree = Array.from(K.sortRows({ id: 'p', rows: fam, cols: [{ k: 'h', l: 'Host' }], key: (r) => r.h, under: (r) => r.p }).rows, (r) => r.h);
  assert.deepStrictEqual(tree, ['example.com', 'a.example.com', 'b.example.com', 'zeta.org']);
});

test('small table markup: group heads with their counts, a folded group and hidden rows left out, pinned rows uncounted, no pager up to 10', () => {
  const { K } = kit();
  const rows = [{ u: '/a', g: 'x' }, { u: '/b', g: 'y' }, { u: '/c', g: 'x' }, { u: '/d', g: 'z' }, { u: '/e', g: 'y', hidden: true }, { u: '/total', g: 'x', pin: true }];
  const html = K.table({
    id: 'grp', rows, cols: [{ k: 'u', l: 'URL' }], count: ['URL', 'URLs'],
    group: { of: (r) => ({ id: r.g }), last: 'x', head: (gr, n) => `[${gr.id}:${n}]`, folded: { z: true } },
    hide: (r) => r.hidden, pin: (r) => r.pin,
  });
  assert.match(html, /<span class="kt-c">5 URLs<\/span>/);
  const order = [...html.matchAll(/<td[^>]*>([^<]+)<\/td>/g)].map((m) => m[1]);
  assert.deepStrictEqual(order, ['[y:2]', '/b', '[z:1]', '[x:2]', '/a', '/c', '/total']);
  assert.ok(!/kpager/.test(html));
  const empty = K.table({ id: 'none', rows: [], cols: [{ k: 'u', l: 'URL' }], count: ['URL', 'URLs'], file: 'x.csv' });
  assert.match(empty, /No URLs match/);
  assert.ok(!/Export CSV/.test(empty), 'no export without rows');
});

test('connection stamps remember when a service last worked; crawl options and service tags', () => {
  const ctx = kit();
  const { K } = ctx;
  assert.strictEqual(K.connStamp('gsc', 'Error'), '<div class="kstamp kwarn">Not seen working on this computer yet</div>');
  assert.strictEqual(K.connStamp('gsc', 'Connected'), '');
  assert.match(K.connStamp('gsc', 'Connected', NOW / 1000), /^<div class="kstamp">Verified Oct 27, 1:33\sPM<\/div>$/);
  assert.strictEqual(ctx.localStorage.getItem('vekra-conn-ok:gsc'), String(NOW));
  assert.match(K.connStamp('gsc', 'Partial'), /Last worked Oct 27/);
  assert.match(K.connStamp('gsc', 'Connected'), /Last verified Oct 27/);
  assert.strictEqual(K.connStamp('gsc', 'Not Needed'), '');
  const tones = [['Connected', 'live'], ['Choose an Account', 'warn'], ['Not verified', 'warn'], ['Not Connected', 'bad'], ['Not Needed', 'off'], ['Soon', 'off']];
  for (const [state, tone] of tones) assert.strictEqual(K.svcTag(state), `<span class="ktag ${tone}">${state}</span>`);
  const c = { run: 'r', host: 'example.com', kind: 'sample', started_at: NOW / 1000, urls: 1, state: 'limit', left: 3 };
  assert.strictEqual(K.crawlOption(c, true).replace(/\u202f/g, ' '), 'example.com · Oct 27, 1:33 PM · Sample Crawl · 1 URL · URL limit reached');
  assert.strictEqual(K.crawlOption({ label: 'Screaming Frog export of March 3', kind: 'import', state: 'done' }), 'March 3 · Screaming Frog Import');
  assert.match(K.kindMark(c), /class="kkind kk-sample" title="Sample Crawl"/);
  assert.match(K.kindMark({ kind: 'gsc' }, true), /<span>Google Search Console Archive<\/span>/);
  assert.strictEqual(K.esc(`<a href="x">'&'</a>`), '&lt;a href=&quot;x&quot;&gt;&#39;&amp;&#39;&lt;/a&gt;');
});
