'use strict';
// The tool hooks and helpers: folders of a URL, the first segment that
// matches, extraction values as numbers or text, and a stored answer kept
// whole with its list shortened rather than cut into unreadable JSON.
const { test } = require('node:test');
const assert = require('assert');
const { load, CORE } = require('./load');

function ctx(storage) { return load(['kit.js', 'engine.js', ...CORE, 'extras.js', 'site-structure.js', 'external-links.js', 'backlinks.js', 'ai-prompts.js'], { globals: { document: undefined }, storage }); }

test('the folder of a URL at a level', () => {
  const X = ctx().VekraStructure;
  const cases = [
    ['https://e.com/blog/', 1, '/blog/'], ['https://e.com/blog/post', 1, '/blog/'], ['https://e.com/about', 1, '/'], ['https://e.com/', 1, '/'],
    ['https://e.com/a/b/c/page', 2, '/a/b/'], ['https://e.com/a//b/', 3, '/a/b/'], ['https://e.com/a/b/?q=1', 5, '/a/b/'], ['not a url', 1, '/'],
  ];
  for (const [url, level, want] of cases) assert.strictEqual(X.folderOf(url, level), want, url);
});

test('segments: the first stored match wins, a pattern that does not compile is skipped, no match is null', () => {
  const g = ctx({ 'vekra-segments:': JSON.stringify([{ name: 'Bad', rx: '(' }, { name: 'Blog', rx: '/blog/' }, { name: 'Posts', rx: 'POST' }]) });
  g.App.data = { pages: [{ url: 'https://e.com/blog/post-1' }, { url: 'https://e.com/post/2' }, { url: 'https://e.com/about' }] };
  g.VekraExtras.applySegments();
  assert.deepStrictEqual(g.App.data.pages.map((p) => p.segment), ['Blog', 'Posts', null]);
});

test('extraction values: digits with an optional decimal part become numbers, the rest stays text', () => {
  const X = ctx().VekraExtras;
  const cases = [['12', 12], ['3.5', 3.5], ['12a', '12a'], ['-4', '-4'], ['.5', '.5'], ['', '']];
  for (const [v, want] of cases) assert.strictEqual(X.numberish(v), want, v);
});

test('a stored answer is kept whole: its hit list is shortened until it fits and says so; one that never fits is not stored', () => {
  const g = ctx();
  const hits = Array.from({ length: 50 }, (_, i) => ({ url: 'https://e.com/' + i, count: 1, values: ['x'.repeat(80)] }));
  assert.strictEqual(g.VekraExtras.storeWhole('k', { mode: 'extract', hits }, 'hits', 2000), true);
  const back = JSON.parse(g.localStorage.getItem('k'));
  assert.ok(g.localStorage.getItem('k').length <= 2000);
  assert.ok(back.hits.length > 0 && back.hits.length < 50);
  assert.deepStrictEqual(back.shortened, { kept: back.hits.length, of: 50 });
  assert.strictEqual(back.hits[0].url, 'https://e.com/0', 'the first hits are kept');
  assert.strictEqual(g.VekraExtras.storeWhole('k2', { mode: 'x', hits: [{ url: 'y' }] }, 'hits', 1e6), true);
  assert.strictEqual(JSON.parse(g.localStorage.getItem('k2')).shortened, undefined, 'a result that fits is stored as it is');
  assert.strictEqual(g.VekraExtras.storeWhole('k3', { mode: 'x'.repeat(300), hits }, 'hits', 100), false);
  assert.strictEqual(g.localStorage.getItem('k3'), null);
});

test('segN: counts grouped en-US, a zero marked, the current value on', () => {
  const X = ctx().VekraExtras;
  const h = X.segN([['a', 'All', 1234], ['b', 'B <x>', 0], ['c', 'C', null]], 'a', 'cptab');
  assert.match(h, /data-cptab="a" class="on" aria-pressed="true">All <small>1,234<\/small>/);
  assert.match(h, /class=" kzero"[^>]*>B &lt;x&gt; <small>0<\/small>/);
  assert.match(h, /data-cptab="c" class="" aria-pressed="false">C<\/button>/);
});

test('External Links: a URL on a subdomain of the crawl host', () => {
  const X = ctx().VekraExternalLinks;
  const cases = [['https://www.shop.example/x', 'example', true], ['https://www.example/x', 'example', false], ['https://shop.example.com/', 'www.example.com', true],
    ['https://notexample.com/', 'example.com', false], ['https://example.com/', 'example.com', false], ['bad', 'example.com', false]];
  for (const [url, host, want] of cases) assert.strictEqual(X.onSub(url, host), want, url + ' ' + host);
});

test('AI answers as shown: trimmed, wrapping quotes removed, line breaks joined', () => {
  const P = ctx().VekraPrompts;
  const cases = [
    ['  \u201CInformational\u201D  ', 'Informational'], ['"quoted"', 'quoted'], ["'single'", 'single'], ['\u2018curly\u2019', 'curly'],
    ['First line\nsecond line', 'First line. second line'], ['Intent:\ninformational', 'Intent: informational'], ['Done.\nNext', 'Done. Next'],
    ['a\r\n\r\nb', 'a. b'], ['', ''], [null, ''],
  ];
  for (const [input, want] of cases) assert.strictEqual(P.clean(input), want, JSON.stringify(input));
});

test('Backlinks: a crawl of 450 URLs offers 100 and all of them', () => {
  const g = ctx();
  g.App.data = { pages: Array.from({ length: 450 }, (_, i) => ({ url: 'https://e.com/' + i })) };
  assert.deepStrictEqual(JSON.parse(JSON.stringify(g.VekraBacklinks.choices())), [[100, '100 URLs'], [0, 'All 450 URLs']]);
});
