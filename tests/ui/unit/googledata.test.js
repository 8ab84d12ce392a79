'use strict';
// The Search Console and Analytics reports' pure pieces: change marks, country
// and device names, the page-group rollup and its lead line, and the rule of
// what keeps a page out of AI answers.
const { test } = require('node:test');
const assert = require('assert');
const { load, CORE } = require('./load');

function page() { return load(['kit.js', 'engine.js', ...CORE, 'googledata.js'], { globals: { document: undefined } }); }

test('change marks: New from 0, percent rounded, = under half a percent, positions in tenths with a fall as good', () => {
  const { markOf } = page().VekraGoogleData;
  const cases = [
    [[10, 0], { text: 'New', cls: 'up' }], [[0, 0], null], [[5, null], null], [[null, 5], null],
    [[150, 100], { text: '+50%', cls: 'up' }], [[50, 100], { text: '-50%', cls: 'down' }], [[1004, 1000], { text: '=', cls: '' }], [[1006, 1000], { text: '+1%', cls: 'up' }],
    [[8.2, 8.4, true], { text: '-0.2', cls: 'up' }], [[8.4, 8.2, true], { text: '+0.2', cls: 'down' }], [[8.44, 8.4, true], { text: '=', cls: '' }],
  ];
  for (const [[now, before, pos], want] of cases) assert.deepStrictEqual(JSON.parse(JSON.stringify(markOf(now, before, pos))), want, `${now} vs ${before}`);
});

test('country and device names: alpha-3 to the region name, Kosovo, the unknown region, codes not in the table in capitals', () => {
  const { countryName, deviceName } = page().VekraGoogleData;
  assert.deepStrictEqual(['usa', 'deu', 'xkk', 'zzz', 'qqq'].map(countryName), ['United States', 'Germany', 'Kosovo', 'Unknown Region', 'QQQ']);
  assert.deepStrictEqual(['DESKTOP', 'mobile', 'TABLET', 'smart_tv', 'WATCH'].map(deviceName), ['Desktop', 'Mobile', 'Tablet', 'Smart TV', 'WATCH']);
});

test('rollup: URLs matched with or without a trailing slash and by relative path, outside the crawl and without a group; the lead line', () => {
  const ctx = page();
  const { rollup, rollupLead } = ctx.VekraGoogleData;
  const S = 'https://www.example.com';
  const crawl = {
    site: S + '/', templates: [{ name: 'post', pages: 2 }, { name: 'page', pages: 1 }],
    pages: [{ url: S + '/blog/a', status: 200, content_type: 'text/html', group: 'post' }, { url: S + '/blog/b/', status: 200, content_type: 'text/html', group: 'post' },
      { url: S + '/about', status: 200, content_type: 'text/html', group: 'page' }, { url: S + '/loose', status: 200, content_type: 'text/html' }],
    tickets: [{ state: 'open', severity: 'fail', check_id: 'ON-004', template: 'post' }, { state: 'open', severity: 'warn', check_id: 'DU-006', template: 'post' },
      { state: 'open', severity: 'warn', check_id: 'DU-006', template: 'post' }, { state: 'closed', severity: 'fail', check_id: 'ON-036', template: 'page' }],
  };
  const R = rollup([{ u: S + '/blog/a/', c: 30, i: 300 }, { u: S + '/blog/b', c: 10, i: 100 }, { u: '/about', c: 5, i: 50 }, { u: 'https://elsewhere.example/x', c: 50, i: 10 },
    { u: S + '/loose', c: 5, i: 5 }], crawl);
  const by = Object.fromEntries(R.rows.map((r) => [r.label, r]));
  assert.deepStrictEqual(Object.keys(by).sort(), ['No Page Group', 'Not in This Crawl', 'page', 'post']);
  assert.deepStrictEqual([by.post.n, by.post.c, by.post.fix, by.post.rev, by.post.pages, by.post.crawl], [2, 40, 1, 1, 2, true]);
  assert.deepStrictEqual([by.page.n, by.page.c, by.page.fix, by.page.rev], [1, 5, 0, 0], 'a relative path joins the site; a closed ticket does not count');
  assert.strictEqual(by['Not in This Crawl'].crawl, false);
  assert.strictEqual(by['No Page Group'].pages, undefined);
  assert.deepStrictEqual(JSON.parse(JSON.stringify(R.T)), { n: 5, c: 100, i: 465, s: 0, ke: 0 });
  // The lead is the crawl group with most clicks, not the URLs outside the crawl.
  assert.strictEqual(rollupLead(R, 'c', 'clicks').replace(/<[^>]+>/g, ''), 'post: 40% of clicks, 1 Must Fix check, 1 Review check');
  assert.strictEqual(rollupLead(R, 's', 'organic sessions'), '', 'no sessions: no lead');
});

test('blockers: status, indexability, each AI crawler blocked, restricted snippets, JavaScript', () => {
  const { blockers } = page().VekraGoogleData;
  const ok = { status: 200, indexability: 'Indexable', robots: 'index, follow', render_need: 'server' };
  const cases = [
    [ok, []],
    [{ ...ok, status: 404 }, [['Answers 404', 'bad']]],
    [{ ...ok, status: 0 }, [['No Response', 'bad']]],
    [{ ...ok, indexability: 'Non-Indexable' }, [['Not Indexable', 'bad']]],
    [{ ...ok, ai_blocked: ['GPTBot', 'ClaudeBot'] }, [['Blocks GPTBot', 'bad'], ['Blocks ClaudeBot', 'bad']]],
    [{ ...ok, robots: 'NOSNIPPET' }, [['Snippets Restricted', 'warn']]],
    [{ ...ok, robots: 'max-snippet : 0' }, [['Snippets Restricted', 'warn']]],
    [{ ...ok, robots: 'max-snippet:-1' }, []],
    [{ ...ok, robots: 'max-snippet:50' }, []],
    [{ ...ok, render_need: 'javascript' }, [['Needs JavaScript', 'warn']]],
  ];
  for (const [p, want] of cases) assert.deepStrictEqual(JSON.parse(JSON.stringify(blockers(p))), want, JSON.stringify(p));
});
