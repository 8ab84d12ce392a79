'use strict';
// The command palette's search: every word anywhere in an item, items whose
// text begins with the search first and checks last, 8 kept plus up to 3
// pages from 3 characters, the recent list of at most 6 without repeats.
const { test } = require('node:test');
const assert = require('assert');
const { load, CORE } = require('./load');

function app(storage) {
  // A fixed clock in the crawl's year, so its label reads the same in any year the test runs.
  const g = load(['kit.js', 'platform.js', 'engine.js', ...CORE, 'palette.js'], { storage, now: Date.parse('2026-11-20T12:00:00-06:00') });
  g.App.sites = [{ host: 'www.shop.example', crawls: [{ run: 'shop-1', host: 'shop.example', kind: 'crawl', state: 'done', started_at: 1793523600, urls: 40, label: 'Vekra crawl of Oct 27' }] }];
  g.App.data = { checks: [{ check_id: 'ON-036', title: 'Title Tag Is Missing' }, { check_id: 'ON-037', title: 'Page Title Over 60 Characters' }],
    pages: ['/', '/titles/a', '/titles/b', '/titles/c', '/titles/d'].map((p) => ({ url: 'https://www.shop.example' + p, status: 200 })) };
  return g;
}
const shown = (r) => Array.from(r.list, (x) => x.kind + ': ' + x.text);

test('matching and order: words in any order, the text that begins with the search first, checks after the rest, pages added after 8', () => {
  const P = app().VekraPalette;
  const cases = [
    ['titles page', ['Technical: Page Titles']],
    ['Page Title', ['Technical: Page Titles', 'Check: Page Title Over 60 Characters']],
    ['title', ['Check: Title Tag Is Missing', 'Technical: Page Titles', 'Check: Page Title Over 60 Characters', 'Page: /titles/a', 'Page: /titles/b', 'Page: /titles/c']],
    ['on-036', ['Check: Title Tag Is Missing']],
    ['shop', ['Site: shop.example', 'Crawl: shop.example · Crawl of Nov 1, 7:00 AM', 'Page: /', 'Page: /titles/a', 'Page: /titles/b']],
    // Two characters: no pages; the texts that begin with "ti" first, a check among them, then the rest in building order, checks last.
    ['ti', ['Technical: Tickets', 'Check: Title Tag Is Missing', 'Technical: Page Titles', 'Technical: Meta Description', 'Technical: Directives', 'Open: Settings', 'Open: Connections',
      'Check: Page Title Over 60 Characters']],
    ['nothing like it', []],
  ];
  for (const [q, want] of cases) assert.deepStrictEqual(shown(P.search(q)).map((s) => s.replace(/\d+:\d+ [AP]M/, '7:00 AM')), want, q);
  assert.strictEqual(P.search('title').last, 'Enter with nothing picked asks the crawl: "title"');
  assert.ok(P.search('s').list.length <= 8, 'at most 8 without pages');
});

test('recent: the stored ids that still name an item, at most 6, under "Recent"; none gives the hint', () => {
  const ids = ['tab:titles', 'gone:thing', 'check:ON-036', 'view:overview', 'tab:h1', 'tab:desc', 'tab:canon', 'tab:dir'];
  const P = app({ 'vekra-palette-recent': JSON.stringify(ids) }).VekraPalette;
  const r = P.search('  ');
  assert.strictEqual(r.head, 'Recent');
  assert.deepStrictEqual(Array.from(r.list, (x) => x.id), ['tab:titles', 'check:ON-036', 'view:overview', 'tab:h1', 'tab:desc', 'tab:canon']);
  const none = app({ 'vekra-palette-recent': 'not json' }).VekraPalette.search('');
  assert.deepStrictEqual([none.head, none.list.length], ['Type a check, a page, a view or a site, or ask the crawl in plain words', 0]);
  assert.deepStrictEqual(['a b c d', 'a b c d e', '  one  '].map(P.words), [4, 5, 1]);
});
