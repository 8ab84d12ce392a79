'use strict';
// The live crawl screen's figures, drawn from a record: totals, left figures,
// bar widths, the rate, the status words and the wait notices.
const { test } = require('node:test');
const assert = require('assert');
const { load, CORE } = require('./load');

const T = 1_800_000_000_000;
const g = load(['kit.js', 'engine.js', ...CORE, 'views.js'], { now: T });
function rec(o) { return Object.assign(g.newLive({ url: 'https://www.example.com/', now: T - 60000 }), o || {}); }
const plain = (v) => JSON.parse(JSON.stringify(v));

test('progress figures: the limit caps the total; check progress drives the bar; a paused record stops its clock', () => {
  const lim = g.liveFigures(rec({ max: 500, fetched: 400, queued: 300 }), T);
  assert.deepStrictEqual([lim.total, lim.left, lim.leftWords, Math.round(lim.width)], [500, 100, 'URLs left to fetch', 80]);
  const chk = g.liveFigures(rec({ phase: 'Checks', step: 3, steps: 4, fetched: 1000, chk: { st: 'pages', p: [250, 1000] } }), T);
  assert.strictEqual(chk.width, (2 + 0.15 + 0.85 * 0.25) / 4 * 100);
  assert.deepStrictEqual([chk.count + chk.unit, chk.left, chk.leftWords], ['250 of 1,000 URLs checked', 750, 'URLs left to check']);
  const prep = g.liveFigures(rec({ phase: 'Checks', step: 2, steps: 3, chk: { st: 'prep', prep: [3, 15] } }), T);
  assert.deepStrictEqual([prep.count + prep.unit, prep.left, Math.round(prep.width * 100) / 100], ['Preparing the checks: 3 of 15 parts ready', null, 34.33]);
  const saving = g.liveFigures(rec({ phase: 'Tickets', step: 3, steps: 3, fetched: 40, lastSaid: 'Writing 12 of 48 HTML pages' }), T);
  assert.strictEqual(saving.line, '12 of 48 HTML pages · step 3 of 3 · 00:01:00');
  const p = rec({ paused: true, pauseStart: T - 30000, pausedMs: 10000 });
  assert.strictEqual(g.liveFigures(p, T).active, 20000);
  assert.strictEqual(g.liveFigures(p, T + 60000).active, 20000, 'the active time stops growing while paused');
  assert.strictEqual(g.liveRateWords(p, T), 'Paused');
});

test('rate now from the latest arrivals, and the speed words when the engine slowed the crawl', () => {
  const r = rec({ ticks: [T - 2000, T - 1500, T - 1000, T - 500], asked: 3 });
  assert.strictEqual(g.liveRateWords(r, T), '2 URL/s now');
  assert.strictEqual(g.liveRateWords(r, T + 5000), 'Waiting for the next URL', 'too old for a rate');
  assert.strictEqual(g.liveRateWords(rec({ ticks: [T - 100] }), T), 'Waiting for the next URL');
  const cases = [[{ rps: 1.5, rateWhy: 'returned 429, wait 30 seconds' }, 'Slowed to 1.5 URL/s (limit 3 URL/s): status code 429'],
    [{ rps: 0.75, rateWhy: 'slow answers' }, 'Slowed to 0.8 URL/s (limit 3 URL/s): slow answers'],
    [{ rps: 3 }, '2 URL/s now · Limit 3 URL/s']];
  for (const [o, want] of cases) assert.strictEqual(g.liveSpeedWords(Object.assign(rec({ ticks: r.ticks, asked: 3 }), o), T), want);
});

test('status words and the live state tag', () => {
  const cases = [[{}, 'Crawling', 'In Progress'], [{ paused: true }, 'Paused', 'Paused'], [{ stopping: true }, 'Stopping', 'Stopping'],
    [{ rps: 1, asked: 3, urlAt: T }, 'Crawling, slowed', 'In Progress'], [{ phase: 'Rendering' }, 'Rendering in Chrome', 'Rendering'],
    [{ phase: 'Tickets' }, 'Creating tickets', 'Running the Checks'], [{ offline: { since: T } }, 'Crawling', 'Offline'],
    [{ urlAt: T - 121000 }, 'Crawling', 'Waiting for the Site']];
  for (const [o, word, tag] of cases) {
    const r = rec(Object.assign({ urlAt: T }, o));
    assert.deepStrictEqual([g.liveStatusWord(r), g.liveTag(r, T).text], [word, tag], JSON.stringify(o));
  }
});

test('wait notices, first match', () => {
  const cases = [
    [{ wait: { status: 403, secs: 30, n: 2, of: 6, at: T } }, 'wait', 'example.com blocked VekraBot (status code 403), 2 times in a row. Next request in 30 s. The crawl stops after 6 blocked requests in a row and says why.'],
    [{ wait: { status: 0, secs: '', n: 1, of: 5, at: T - 1000 }, urlAt: T - 2000 }, 'wait', 'No response from example.com (timeout or network error). The crawl stops after 5 in a row and says why.'],
    [{ wait: { status: 403, secs: 30, n: 1, of: 6, at: T - 5000 }, urlAt: T - 1000 }, null, null],
    [{ stopping: true, fetched: 0 }, 'slow', 'Stopping: no URLs fetched, no checks to run.'],
    [{ stopping: true, fetched: 40, stops: 2 }, 'slow', 'Stopping: skipping the checks. The crawl keeps 40 URLs.'],
    [{ stopping: true, later: true, fetched: 40 }, 'slow', 'Pausing: saving the 40 URLs fetched for Resume. The checks run then.'],
    [{ stopping: true, fetched: 40, stoppedAt: 'starting' }, 'slow', 'Stopped starting: running the checks on what is stored. Stop again to skip them.'],
    [{ offline: { since: T - 5000 } }, 'wait', 'example.com stopped answering: the crawl waits for it and goes on by itself.'],
    [{ rps: 1, asked: 3, rateWhy: 'returned 429, wait 30 second(s)', rates: [{ rps: 1, at: T - 10000 }], urlAt: T - 12000 }, 'wait', 'Waiting: example.com returned status code 429; next request in 20 s'],
    [{ ext: { done: 1, total: 9 } }, 'slow', 'Checking the links to other sites: 1 of 9 addresses'],
    [{ urlAt: T - 25000, lineAt: T - 2000, lastSaid: 'reading robots.txt' }, 'wait', 'No URL fetched for 25 s: the crawler says "reading robots.txt"'],
    [{ urlAt: T - 600000, lineAt: T - 300000 }, 'wait', 'No URL fetched for 10 min: nothing from the crawler for 300 s. If this continues, stop the crawl and start it again.'],
    [{ phase: 'Checks', phaseAt: T - 10000 }, null, null],
    [{ phase: 'Checks', phaseAt: T - 30000, fetched: 40, lastSaid: 'group links' }, 'slow', 'Fetching ended with 40 URLs · Running checks · 00:00:30 elapsed · group links'],
  ];
  for (const [o, kind, text] of cases) {
    const w = g.liveWait(rec(Object.assign({ urlAt: T }, o)), T);
    assert.deepStrictEqual(w && plain(w), kind ? { kind, text } : null, JSON.stringify(o));
  }
});

test('the map places each URL at a fixed spot on its ring', () => {
  const a = g.liveMapSpot({ url: 'https://www.example.com/a', depth: 1 });
  assert.deepStrictEqual(plain(g.liveMapSpot({ url: 'https://www.example.com/a', depth: 1 })), plain(a));
  assert.ok(a.rad >= 46 && a.rad <= 70 && a.ang >= 0 && a.ang < 360);
  const deep = g.liveMapSpot({ url: 'https://www.example.com/a', depth: 7 });
  assert.strictEqual(deep.rad - a.rad, 136 - 58, 'the same URL one ring out');
  const sm = g.liveMapSpot({ url: 'https://www.example.com/a', depth: 1, sm: true });
  assert.ok(sm.rad >= 156 && sm.rad <= 164);
  assert.strictEqual(g.liveHash(''), g.liveHash(''));
  assert.notStrictEqual(g.liveHash('/a'), g.liveHash('/b'));
});

test('a connections note is shown as its sentence; only a sitemap note says the sitemap was not read', () => {
  const slip = 'www.example.com:443 sent answers nobody asked for on a kept connection: its 3 pages were fetched again, one connection a request.';
  const r = rec({ urlAt: T });
  g.readLine(r, '@NOTE\tconnections\t' + slip, { now: T, current: true });
  assert.deepStrictEqual(plain(r.notes), [{ kind: 'connections', text: slip }]);
  assert.ok(!/XML Sitemap not read/.test(g.liveStatus(r, T).text), g.liveStatus(r, T).text);
  assert.strictEqual(g.logRow('@NOTE\tconnections\t' + slip), '<div class="lrow warn">' + slip + '</div>');
  assert.strictEqual(g.logRow('@NOTE\tconnections\t'), '');
  g.readLine(r, '@NOTE\tsitemap\tThe XML Sitemap https://www.example.com/s.xml could not be read: a 404.', { now: T, current: true });
  assert.ok(/XML Sitemap not read/.test(g.liveStatus(r, T).text), g.liveStatus(r, T).text);
});
