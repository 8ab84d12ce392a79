'use strict';
// Schedules: the crawl arguments in their order, the first run of a weekly
// schedule, runs a month, the duplicate rule and the options a schedule drops.
const { test } = require('node:test');
const assert = require('assert');
const { load, CORE } = require('./load');

// Monday, October 26, 2026, in the test's time zone.
const MONDAY = (h, m) => new Date(2026, 9, 26, h, m).getTime();
function ctx(now) { return load(['kit.js', 'engine.js', ...CORE, 'extras.js', 'schedules.js'], { globals: { document: undefined }, now: now === undefined ? MONDAY(5, 59) : now }).VekraSchedule; }
const plain = (v) => JSON.parse(JSON.stringify(v));

test('crawl arguments: the URL, speed and limit first, then each option in its fixed order', () => {
  const S = ctx();
  assert.deepStrictEqual(plain(S.crawlArgs({ url: 'https://e.com/' })), ['https://e.com/', '--rps', '2', '--max', '0']);
  const all = S.crawlArgs({ url: 'https://e.com/', rps: 5, max: 1000, sample: 50, sections: ['/a/', '/b/'], render: 'all', external: true, lighthouse: true, aiReview: true, dataforseo: 3,
    agent: 'custom', ua: 'MyBot', chrome: true, fromSitemaps: true, seeds: '/s.txt', seedsTitle: true, onlyList: '/l.txt', listTitle: true, skipGroups: ['images', 'links'],
    scope: { include: ['/a/', '/b/'], exclude: ['/x/'], maxDepth: 4, skip: ['pdf', 'zip'], order: 'depth', dropParams: true, followNofollow: true, rewrite: ['a=>b'], lower: true,
      maxUrlLength: 300, maxQuery: 2, maxPerFolder: 500, robotsDraft: true, ignoreRobots: true, ownSite: true } });
  assert.deepStrictEqual(plain(all), ['https://e.com/', '--rps', '5', '--max', '1000', '--sample', '50', '--sections', '/a/,/b/', '--render', 'all', '--external', '--lighthouse',
    '--ai-review', '--dataforseo', '3', '--agent', 'custom', '--ua', 'MyBot', '--chrome', '--from-sitemaps', '--seeds', '/s.txt', '--seeds-title', '--only-list', '/l.txt', '--list-title',
    '--include', '/a/', '--include', '/b/', '--exclude', '/x/', '--max-depth', '4', '--skip', 'pdf,zip', '--order', 'depth', '--drop-params', '--follow-nofollow', '--rewrite', 'a=>b',
    '--lowercase', '--max-url-length', '300', '--max-query', '2', '--max-per-folder', '500', '--robots-draft', '--ignore-robots', '--own-site', '--skip-groups', 'images,links']);
  assert.deepStrictEqual(plain(S.crawlArgs({ url: 'u', render: 'off', agent: 'vekrabot', scope: { order: 'pages', maxDepth: 0 } })), ['u', '--rps', '2', '--max', '0']);
});

test('the first run of a weekly Monday 06:00 schedule: that day at 05:59, a week later at 06:01; daily and monthly roll over', () => {
  const cases = [
    [MONDAY(5, 59), { every: 'weekly', day: 0, time: '06:00' }, new Date(2026, 9, 26, 6, 0)],
    [MONDAY(6, 1), { every: 'weekly', day: 0, time: '06:00' }, new Date(2026, 10, 2, 6, 0)],
    [MONDAY(6, 1), { every: 'weekly', day: 2, time: '06:00' }, new Date(2026, 9, 28, 6, 0)],
    [MONDAY(6, 1), { every: 'daily', time: '06:00' }, new Date(2026, 9, 27, 6, 0)],
    [MONDAY(5, 0), { every: 'daily', time: '06:30' }, new Date(2026, 9, 26, 6, 30)],
    [MONDAY(6, 1), { every: 'monthly', day: 26, time: '06:00' }, new Date(2026, 10, 26, 6, 0)],
    [MONDAY(6, 1), { every: 'monthly', day: 28, time: '06:00' }, new Date(2026, 9, 28, 6, 0)],
  ];
  for (const [now, rec, want] of cases) assert.strictEqual(ctx(now).firstRun(rec, now).getTime(), want.getTime(), JSON.stringify([new Date(now), rec]));
});

test('runs a month: daily 30, weekly 4, every 2 weeks 2, every 3 weeks 1, monthly 1', () => {
  const S = ctx();
  const cases = [[{ every: 'daily' }, 30], [{ every: 'weekly' }, 4], [{ every: 'weeks', n: 2 }, 2], [{ every: 'weeks', n: 3 }, 1], [{ every: 'weeks', n: 12 }, 1], [{ every: 'monthly' }, 1]];
  for (const [rec, want] of cases) assert.strictEqual(S.runsAMonth(rec), want, JSON.stringify(rec));
});

test('the duplicate rule: same kind, frequency, day, time and weeks of one host', () => {
  const S = ctx();
  const list = [{ id: 'a', host: 'e.com', kind: 'crawl', every: 'daily', day: 0, time: '06:00' }, { id: 'b', host: 'e.com', every: 'weeks', n: 2, day: 1, time: '06:00' }];
  const cases = [
    [{ host: 'e.com', kind: 'cwv', every: 'daily', day: 0, time: '06:00' }, null],
    [{ host: 'www.e.com', every: 'daily', day: 0, time: '06:00' }, 'a'],
    [{ id: 'a', host: 'e.com', every: 'daily', day: 0, time: '06:00' }, null],
    [{ host: 'other.com', every: 'daily', day: 0, time: '06:00' }, null],
    [{ host: 'e.com', every: 'weeks', n: 3, day: 1, time: '06:00' }, null],
    [{ host: 'e.com', kind: 'crawl', every: 'weeks', n: 2, day: 1, time: '06:00' }, 'b'],
    [{ host: 'e.com', every: 'daily', day: 0, time: '06:30' }, null],
  ];
  for (const [rec, want] of cases) assert.strictEqual((S.duplicateOf(rec, list) || {}).id || null, want, JSON.stringify(rec));
});

test('a schedule always crawls the whole site without paid data', () => {
  const S = ctx();
  const o = plain(S.scheduleOpts('e.com', { url: 'https://e.com/', sample: 20, sections: ['/a/'], seeds: 'f', seedsTitle: 'x', onlyList: 'l', listTitle: 'y', dataforseo: 5, rps: 4 }));
  assert.deepStrictEqual(o, { url: 'https://e.com/', rps: 4 });
});
