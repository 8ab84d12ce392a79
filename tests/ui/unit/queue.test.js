'use strict';
// The crawl queue's decisions (free slots, a site already crawling, memory with
// its reserve, the sentences it says), the planned days of schedules, the
// postpone choices, and competitor crawl sizing.
const { test } = require('node:test');
const assert = require('assert');
const { load, CORE } = require('./load');

const plain = (v) => JSON.parse(JSON.stringify(v));
function page(o = {}) {
  const g = load(['kit.js', 'engine.js', ...CORE, 'rendering.js', 'home.js', 'calendar.js', 'sizing.js'],
    { storage: o.storage || {}, globals: { document: undefined }, now: o.now, language: o.language });
  return g;
}
const live = (url, run) => ({ url, run, ended: false, log: [], rows: [] });
const SLOTS = { at_once: 2, running: [], free_mb: 16000, reserve_mb: 2048, need: { off: 600, on: 1800 }, critical: false };

test('queue: an entry starts when the interface is free, a slot is free and its site is not crawling', () => {
  const cases = [
    // name, crawls at once, live crawls, other running crawls, busy job, host, can start, free slots
    ['nothing runs', '2', [], [], '', 'a.example', true, 2],
    ['one of two slots taken', '2', ['https://www.b.example/'], [], '', 'a.example', true, 1],
    ['both slots taken, one by a scheduled crawl', '2', ['https://b.example/'], [{ run: 'c.example-1', host: 'c.example' }], '', 'a.example', false, 0],
    ['the site crawls in this window', '3', ['https://www.a.example/'], [], '', 'a.example', false, 2],
    ['the site crawls in the background', '3', [], [{ run: 'a-1', host: 'www.a.example' }], '', 'a.example', false, 2],
    ['a slot entry of this window\'s own crawl counts once', '2', [['https://b.example/', 'b-1']], [{ run: 'b-1', host: 'b.example' }], '', 'a.example', true, 1],
    ['another job holds the runner', '2', [], [], 'import', 'a.example', false, 2],
    ['checks beside a crawl do not hold it', '2', [], [], 'recheck', 'a.example', true, 2],
    ['an unreadable setting counts as 2', 'lots', ['https://b.example/'], [], '', 'a.example', true, 1],
  ];
  for (const [name, atOnce, lives, others, busy, host, can, free] of cases) {
    const g = page({ storage: { 'vekra-crawls-at-once': atOnce } });
    g.App.lives = lives.map((l) => (Array.isArray(l) ? live(l[0], l[1]) : live(l, '')));
    g.App.slots = { ...SLOTS, running: others };
    g.App.busy = !!busy; g.App.busyKind = busy;
    assert.deepStrictEqual([g.VekraQueue.canStart(host), g.VekraQueue.freeSlots()], [can, free], name);
  }
});

test('queue: memory fits when free memory less the crawl\'s need keeps the reserve; critical memory never fits', () => {
  const cases = [
    ['no memory figure', { free_mb: null }, { opts: { render: 'off' } }, true],
    ['plenty', {}, { opts: { render: 'off' } }, true],
    ['exactly the reserve left', { free_mb: 2648 }, { opts: { render: 'off' } }, true],
    ['one MB under the reserve', { free_mb: 2647 }, { opts: { render: 'off' } }, false],
    ['rendering needs more', { free_mb: 3000 }, { opts: { render: 'g5' } }, false],
    ['Fetch With Chrome renders', { free_mb: 3000 }, { opts: { render: 'off', chrome: true } }, false],
    ['a resume never renders here', { free_mb: 3000 }, { resume: 'r-1' }, true],
    ['without options the rendering setting decides', { free_mb: 3000 }, {}, false],
    ['critical', { critical: true }, { opts: { render: 'off' } }, false],
    ['no reserve given', { free_mb: 600, reserve_mb: undefined }, { opts: { render: 'off' } }, true],
  ];
  for (const [name, slots, entry, fits] of cases) {
    const g = page();
    g.App.slots = { ...SLOTS, ...slots };
    assert.strictEqual(g.VekraQueue.memFits({ host: 'a.example', ...entry }), fits, name);
  }
});

test('queue: the sentence of an added entry with its position, and the wait texts', () => {
  const g = page();
  const Q = g.VekraQueue;
  g.App.slots = { ...SLOTS };
  const e = (host) => ({ id: host, host, at: 0, form: { kind: 'all' }, opts: null });
  g.App.queue = [e('a.example')];
  assert.strictEqual(Q.said(g.App.queue[0]), 'Added to the queue (1st): a.example. Start the queue when you are ready.', 'nothing runs and the queue was not started');
  g.App.lives = [live('https://x.example/'), live('https://y.example/')];
  const words = [];
  for (const [n, sfx] of [[1, 'st'], [2, 'nd'], [3, 'rd'], [4, 'th'], [11, 'th']]) {
    g.App.queue = Array.from({ length: n }, (_, i) => e('q' + i + '.example'));
    words.push([n, Q.said(g.App.queue[n - 1])]);
    assert.strictEqual(words[words.length - 1][1], `Added to the queue (${n}${sfx}): q${n - 1}.example. It starts when the crawl running now ends.`);
  }
  g.App.lives = [live('https://x.example/')];
  g.App.queue = [e('a.example')];
  assert.strictEqual(Q.said(g.App.queue[0]), 'Starting beside the crawl running now: a.example.');
  const waits = [
    [{ why: 'memory', free: 1234.4, need: 1800, reserve: 2048 }, 'Waiting for memory: 1,234 MB free, this crawl needs about 1,800 MB. Vekra keeps 2,048 MB free for this computer and the crawls running now. It starts when there is enough.'],
    [{ why: 'slots', running: 2, at: 2 }, 'Waiting for a free slot: 2 crawls running, Crawls at Once is 2. It starts when one ends.'],
    [{ why: 'site', host: 'www.a.example' }, 'Waiting for the crawl of a.example running now: never two crawls of one site at once. It starts when that one ends.'],
    [{ why: 'gate', host: 'a.example' }, 'Waiting for you: the connections of a.example need a look. Start Now tries again.'],
    [{ why: 'busy' }, 'Waiting for the current job to end. It starts then.'],
    [null, ''],
  ];
  for (const [w, text] of waits) assert.strictEqual(Q.waitSay(w, e('a.example')), text, JSON.stringify(w));
});

test('queue: an entry from start fields takes the options\' speed and limit, then the given fields; its host; two of one site are refused', () => {
  const g = page();
  const Q = g.VekraQueue;
  g.K.toast = () => {};
  const a = Q.fromForm({ rps: 1.5, max: 300 }, { scheme: 'https://', sub: 'other', subname: ' blog.. ', name: 'shop.example/x?y=1', kind: 'sample', scope: '7' });
  assert.deepStrictEqual([a.host, a.form.rps, a.form.max, a.form.kind, a.form.scope], ['blog.shop.example', '1.5', '300', 'sample', '7']);
  assert.match(a.id, /^[0-9a-z]+$/);
  const b = Q.fromForm(null, { sub: 'www.', name: 'shop.example:8080/a', rps: '2' });
  assert.deepStrictEqual([b.host, b.form.rps, b.form.max], ['www.shop.example:8080', '2', '']);
  assert.strictEqual(Q.add(b), true);
  assert.strictEqual(Q.add(Q.fromForm(null, { name: 'shop.example:8080' })), false, 'the same site key is queued once');
  assert.strictEqual(Q.kindOf(a), 'Sample Crawl: 7 URLs per page group');
  assert.strictEqual(Q.kindOf({ form: { kind: 'sections', sections: 'blog shop.html' } }), 'Specific Folders Crawl: /blog/, /shop.html');
  assert.strictEqual(Q.kindOf({ form: { kind: 'all' }, opts: { onlyList: '/tmp/u.txt' } }), 'URL List');
});

test('planned days: weekly, every 2 weeks with and without an anchor, monthly on day 28, daily', () => {
  const g = page();
  const C = g.VekraCalendar;
  const days = (s, from, to) => C.plannedDays(s, new Date(from + 'T00:00:00'), new Date(to + 'T00:00:00')).map((d) => d.toISOString().slice(0, 10) && g.K.fmtDate ? `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}` : '');
  // 2026-11-04 is a Wednesday (Monday = 0, so day 2).
  const anchor = Date.parse('2026-11-04T09:00:00-06:00') / 1000;
  const cases = [
    ['every Wednesday', { every: 'weekly', day: 2 }, '2026-11-01', '2026-11-30', ['2026-11-04', '2026-11-11', '2026-11-18', '2026-11-25']],
    ['every 2 weeks on Wednesday with an anchor', { every: 'weeks', n: 2, day: 2, anchor }, '2026-10-01', '2026-12-10', ['2026-11-04', '2026-11-18', '2026-12-02']],
    ['every 2 weeks without an anchor: every Wednesday', { every: 'weeks', n: 2, day: 2 }, '2026-11-01', '2026-11-20', ['2026-11-04', '2026-11-11', '2026-11-18']],
    ['every 3 weeks across the change of clocks', { every: 'weeks', n: 3, day: 6, anchor: Date.parse('2026-10-18T12:00:00-05:00') / 1000 }, '2026-10-01', '2026-11-30', ['2026-10-18', '2026-11-08', '2026-11-29']],
    ['monthly on day 28 in February', { every: 'monthly', day: 28 }, '2027-02-01', '2027-03-31', ['2027-02-28', '2027-03-28']],
    ['daily', { every: 'daily' }, '2026-11-01', '2026-11-03', ['2026-11-01', '2026-11-02', '2026-11-03']],
  ];
  for (const [name, s, from, to, want] of cases) assert.deepStrictEqual(plain(days(s, from, to)), want, name);
});

test('the month grid starts on the locale\'s first day of the week; the weekday numbering stays Monday = 0', () => {
  for (const [lang, first, gridStart] of [['en-US', 0, '2026-11-01'], ['de-DE', 1, '2026-10-26'], ['en-GB', 1, '2026-10-26']]) {
    const g = page({ language: lang, now: Date.parse('2026-10-27T13:33:00-05:00') });
    assert.strictEqual(g.VekraCalendar.firstDay(lang), first, lang);
    g.App.sites = [];
    g.VekraCalendar._cache.ans = { schedules: [{ id: 'w', host: 'a.example', every: 'weekly', day: 0, time: '06:00', on: true }] };
    const b = g.VekraCalendar.build('2026-11');
    const d = b.from;
    assert.strictEqual(`${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`, gridStart, lang);
    assert.deepStrictEqual(Object.keys(b.days).filter((k) => k.startsWith('2026-11')).sort(), ['2026-11-02', '2026-11-09', '2026-11-16', '2026-11-23', '2026-11-30'], `${lang}: Mondays`);
  }
});

test('the month: a postponed run moves to its new day, a skipped run is marked, past plans are not shown, a failed archive run shows on its day', () => {
  const now = Date.parse('2026-10-27T13:33:00-05:00');
  const g = page({ now });
  g.App.sites = [];
  const at = (iso) => Date.parse(iso) / 1000;
  g.VekraCalendar._cache.ans = { schedules: [
    { id: 'p', host: 'a.example', every: 'weekly', day: 2, time: '06:00', on: true, moved: { from: at('2026-10-28T06:00:00-05:00'), to: at('2026-10-30T09:00:00-05:00') }, skipped: [at('2026-11-04T06:00:30-06:00')] },
    { id: 'g', host: 'b.example', kind: 'gsc', every: 'monthly', day: 1, time: '05:00', on: true, last: { at: at('2026-10-01T05:00:00-05:00'), ok: false, error: 'quota' } },
    { id: 'm', host: 'c.example', every: 'daily', time: '06:00', on: true, moved: { from: at('2026-10-20T06:00:00-05:00'), to: at('2026-10-21T06:00:00-05:00') } },
  ] };
  const b = g.VekraCalendar.build('2026-10');
  const kinds = (k) => plain((b.days[k] || []).map((x) => [x.s.id, x.kind, !!x.from]));
  assert.deepStrictEqual(kinds('2026-10-28').filter((x) => x[0] === 'p'), [], 'the postponed run leaves its old day');
  assert.deepStrictEqual(kinds('2026-10-30').filter((x) => x[0] === 'p'), [['p', 'plan', true]], 'and shows on the new one');
  const nov = g.VekraCalendar.build('2026-11');
  assert.deepStrictEqual(plain(nov.days['2026-11-04'].filter((x) => x.s.id === 'p').map((x) => x.kind)), ['skipped'], 'the skipped run, 30 s off its moment');
  assert.deepStrictEqual(plain(nov.days['2026-11-11'].filter((x) => x.s.id === 'p').map((x) => x.kind)), ['plan']);
  assert.deepStrictEqual(kinds('2026-10-21'), [], 'a move whose new time passed shows nowhere, nor do past plans');
  assert.deepStrictEqual(kinds('2026-10-27'), [], 'today\'s runs at 06:00 passed');
  assert.deepStrictEqual(kinds('2026-10-28'), [['m', 'plan', false]], 'tomorrow the daily run is planned, the weekly one moved away');
  assert.deepStrictEqual(kinds('2026-10-01'), [['g', 'ran', false]], 'the failed archive run on the day of its last run');
  assert.deepStrictEqual(plain(g.VekraCalendar.csvRows(b).filter((r) => r[0] === '2026-10-01')), [['2026-10-01', '5:00 AM', 'b.example', 'Google Search Console Archive', 'Failed: quota']]);
});

test('postpone choices: from a scheduled time in the future, or from now', () => {
  const g = page();
  const base = 1800000000;
  assert.deepStrictEqual(plain(g.VekraHome.postponeChoices(base + 0.7, base - 100)).map((c) => [c.label, c.until - base]),
    [['1 Hour Later', 3600], ['3 Hours Later', 10800], ['6 Hours Later', 21600], ['9 Hours Later', 32400]]);
  assert.deepStrictEqual(plain(g.VekraHome.postponeChoices(base, base)).map((c) => c.label), ['In 1 Hour', 'In 3 Hours', 'In 6 Hours', 'In 9 Hours']);
});

test('Home: a schedule due in 59 minutes is a "Starts at" row, one in 61 minutes is not; a wait noted over 180 s ago is not shown', () => {
  const now = Date.parse('2026-10-27T13:33:00-05:00');
  const g = page({ now });
  const t = now / 1000;
  const ans = { schedules: [
    { id: 'a', host: 'a.example', every: 'daily', time: '14:32', on: true, next: t + 59 * 60 },
    { id: 'b', host: 'b.example', every: 'daily', time: '14:34', on: true, next: t + 61 * 60 },
    { id: 'c', host: 'c.example', every: 'daily', time: '13:00', on: true, next: t - 600, waiting: { at: t - 170, why: 'slots', running: 2, at_once: 2 } },
    { id: 'd', host: 'd.example', every: 'daily', time: '13:00', on: true, next: t - 600, waiting: { at: t - 200, why: 'slots', running: 2, at_once: 2 } },
    { id: 'e', host: 'e.example', every: 'daily', time: '14:00', on: false, next: t + 60 },
    { id: 'f', host: 'f.example', kind: 'gsc', every: 'daily', time: '14:00', on: true, next: t + 60 },
  ], running: [{ host: 'www.g.example' }] };
  g.engine.store = () => Promise.resolve(ans);
  return g.VekraHome.readSchedules(true).then(() => {
    const rows = g.VekraHome.scheduledRows(t).map((r) => [r.kind, r.host, r.tag, r.line]);
    assert.deepStrictEqual(plain(rows), [
      ['running', 'g.example', 'In Progress (Scheduled)', 'Runs in the background, also with the window closed.'],
      ['soon', 'a.example', 'Starts at 2:32 PM', 'Full Site Crawl · Every day at 2:32 PM'],
      ['waiting', 'c.example', 'Waiting', 'Waiting for a free slot: 2 crawls running, Crawls at Once is 2. It starts when one ends.'],
    ]);
  });
});

test('competitor sizing: 750 URLs cover up to 625 sitemap URLs; bigger sites get the next step, the biggest a sample', () => {
  const g = page();
  const S = g.VekraSizing;
  const cases = [
    // sitemap URLs, proposal, plan within the proposal (or 750), sentence ending
    [0, 0, 'sample', 'No XML Sitemap found: the crawl is a sample of 750 URLs, 5 per page group.'],
    [600, 0, 'all', 'Its XML Sitemap declares 600 URLs: 750 URLs cover them, so the site is crawled in full.'],
    [625, 0, 'all', null],
    [626, 1000, 'all', null],
    [700, 1000, 'all', 'Its XML Sitemap declares 700 URLs. Increase the crawl to 1,000 URLs?'],
    [2000, 2500, 'all', null],
    [4166, 5000, 'all', null],
    [5000, 0, 'sample', 'Its XML Sitemap declares 5,000 URLs: too many to crawl in full here, so the crawl is a sample of 750 URLs, 5 per page group.'],
  ];
  for (const [n, step, kind, say] of cases) {
    const a = { sitemap_urls: n, sitemaps: ['https://c.example/sitemap.xml'] };
    assert.strictEqual(S.propose(a), step, String(n));
    assert.strictEqual(S.planWithin(a, step || S.BASE).kind, kind, String(n));
    if (say) assert.strictEqual(S.sentence(a), say, String(n));
  }
  assert.strictEqual(S.sentence({ error: 'timed out' }), 'Its XML Sitemaps could not be read (timed out): the crawl is a sample of 750 URLs, 5 per page group.');
  assert.strictEqual(S.count({ error: 'x', sitemap_urls: 40 }), 0);
  const e = S.form('www.c.example', { kind: 'sample', max: 750 });
  assert.deepStrictEqual(plain([e.host, e.form, e.opts.render, e.opts.lighthouse, e.opts.external]),
    ['c.example', { scheme: 'https://', sub: '', subname: '', name: 'c.example', rps: '1', max: '750', kind: 'sample', sections: '', scope: '5' }, 'off', true, false]);
});
