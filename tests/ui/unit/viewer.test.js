'use strict';
// The share-link viewer's pure pieces: the key of a link, the percentages of
// its figures, its Markdown subset and the addresses it links.
const { test } = require('node:test');
const assert = require('assert');
const { load } = require('./load');

function viewer() { return load(['viewer.js'], { globals: { document: undefined, atob: (s) => Buffer.from(s, 'base64').toString('binary') } }).VekraViewer; }

test('the key after the #: base64url of 32 bytes, any other length or alphabet opens nothing', () => {
  const V = viewer();
  const key = Buffer.alloc(32); for (let i = 0; i < 32; i++) key[i] = 250 - i * 7;
  const text = key.toString('base64url');
  assert.deepStrictEqual(Array.from(V.keyBytes(text)), Array.from(key));
  assert.ok(/[-_]/.test(text), 'the fixture key uses both url-safe characters');
  const cases = [[text.slice(0, -1), null], ['', null], [text + 'AA', null], [text.replace(/.$/, '!'), null], [key.toString('base64'), null]];
  for (const [t, want] of cases) assert.strictEqual(V.keyBytes(t), want, t);
});

test('percentages are whole numbers except from 99.5 up to 100, which keep two decimals', () => {
  const V = viewer();
  const cases = [[99.6, '99.60'], [100, '100'], [42.4, '42'], [99.5, '99.50'], [99.499, '99'], [99.9999, '99.99'], [0, '0'], [42.5, '43']];
  for (const [p, want] of cases) assert.strictEqual(V.pctText(p), want, String(p));
  assert.strictEqual(V.pct(5, 0), '0', 'nothing of nothing');
});

test('the Markdown of an analysis: headings, lists, bold and http links; a script and a javascript: link stay text', () => {
  const V = viewer();
  const md = '# Title\n## Part\n- one **bold**\n- two\n\n1. first\n2) second\nA [site](https://example.com/a?b=1) and [bad](javascript:alert(1)).\n<script>alert(1)</script>';
  const html = V.markdown(md);
  assert.strictEqual(html, '<h3>Title</h3><h4>Part</h4><ul><li>one <b>bold</b></li><li>two</li></ul><ol><li>first</li><li>second</li></ol>' +
    '<p>A <a href="https://example.com/a?b=1" target="_blank" rel="noopener noreferrer">site</a> and [bad](javascript:alert(1)).</p><p>&lt;script&gt;alert(1)&lt;/script&gt;</p>');
  assert.strictEqual(V.urlCell('javascript:alert(1)'), 'javascript:alert(1)', 'a URL that is not http or https is shown unlinked');
  assert.strictEqual(V.urlCell('https://example.com/'), '<a href="https://example.com/" target="_blank" rel="noopener noreferrer">/</a>');
  assert.strictEqual(V.safeUrl('data:text/html,x'), '');
});

test('the 43 notes of the column heads and figures each have a title and one sentence; a check not run is told apart from one that ran clean', () => {
  const V = viewer();
  const keys = Object.keys(V.NOTES);
  assert.strictEqual(keys.length, 43);
  for (const k of keys) {
    const [title, text] = V.NOTES[k];
    assert.ok(title && /^[A-Z]/.test(title), k);
    assert.match(text, /^[A-Z].*[.]$/, k);
  }
  assert.strictEqual(V.NOTES.colPerCrawl[0], 'Flags on Each Crawl');
  const cases = [[{ state: 'cant', pages_judged: 5 }, true], [{ state: 'ran', pages_judged: 0, not_checkable: 4 }, false], [{ pages_judged: 0, not_checkable: 4 }, true],
    [{ pages_judged: 0, not_checkable: 0 }, false], [{ pages_judged: 3, not_checkable: 4 }, false]];
  for (const [ck, want] of cases) assert.strictEqual(V.notRun(ck), want, JSON.stringify(ck));
});
